#include "app/shell/ZorvanDeckApplication.h"
#include "tests/shell/MainWindowTestAccess.h"

// zorvan-deck as a user runs it, except that the master recording starts as soon as the
// engine runs: the program the quit-on-a-signal test sends its signals to.
class RecordingDeckApplication : public ZorvanDeckApplication, private juce::Timer
{
public:
    void initialise(const juce::String& commandLine) override
    {
        ZorvanDeckApplication::initialise(commandLine);
        startTimer(100);
    }

    void shutdown() override
    {
        stopTimer();
        ZorvanDeckApplication::shutdown();
    }

private:
    void timerCallback() override
    {
        auto* window = getMainWindow();
        if (window == nullptr)
            return;
        MainWindowTestAccess engine(*window);
        auto& recorder = engine.masterRecorder();
        if (!recorder.isPrepared() || engine.renderedBlocks() == 0)
            return;
        stopTimer();
        recorder.start(zorvan::Recorder::makeTimestampedFile());
    }
};

START_JUCE_APPLICATION(RecordingDeckApplication)
