#pragma once

#include "app/panels/SampleSource.h"
#include "app/theme/ZorvanLookAndFeel.h"

#include <array>
#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace zorvan
{
class TrackLibrary;
}

// The application's one window and the sole owner of the engine. The constructor builds
// the window, shows the splash, builds the engine objects, opens the library (taking a
// backup when one is due), runs the start-up self-test switches and builds the main
// screen, then posts the engine start so that no device opens before the window shows.
// The destructor takes the screens down first, then audio, then the engine.
//
// Threading: message thread, except renderAudio, which runs on the main device's audio
// thread; what the two share is atomic (the members marked so below).
class MainWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    explicit MainWindow(const juce::String& name);
    ~MainWindow() override;

    void closeButtonPressed() override;

    // A backup is due when there is none, when the newest is 24 hours old or more, or when
    // the newest is dated in the future: a clock that once ran ahead must not stop backups
    // for good. Any thread.
    static bool libraryBackupIsDue(int backupCount, juce::Time newestBackup, juce::Time now);
    static constexpr int libraryBackupsKept = 10;

private:
    friend class MainWindowTestAccess;

    void timerCallback() override;

    void openLibrary();
    void readStartupSwitches();
    void showTheMainScreen();
    void postEngineStart();

    std::array<juce::AudioBuffer<float>, 4> deckBuffers;
    std::atomic<float> outputPeak{0.0f};
    std::atomic<float> masterPeak{0.0f};
    std::atomic<int> renderedBlocks{0};
    double lastCpuSeconds = 0.0;
    double lastCpuClockSeconds = 0.0;
    bool pitchTestActive = false;
    int pitchTestStep = -1;
    double sampleRate = 48000.0;
    double pitchTestLastPosition = 0.0;
    juce::int64 pitchTestLastTimeMs = 0;
    std::atomic<int> pitchTestZeroCrossings{0};
    std::atomic<int> pitchTestSamples{0};
    float pitchTestLastSample = 0.0f;
    bool cueLoopTestActive = false;
    int cueLoopTestStep = -1;
    std::array<std::atomic<int>, 5> alignDelays{};
    juce::String alignState;
    std::unique_ptr<zorvan::TrackLibrary> library;
    std::atomic<int> masterDeck{1};
    std::unique_ptr<juce::Component> view;
    std::array<std::atomic<bool>, 2> followTimecode{};
    bool dvsWatch = false;
    std::atomic<int> masterInputChannels{0};
    std::array<std::atomic<float>, 4> inputPeaks{};
    std::atomic<float> renderLoad{0.0f};
    std::atomic<int> overloadedBlocks{0};
    std::atomic<int> captureInput{0};
    int secondaryDeviceId = -1;
    int activeRig = 0;
    bool engineStarted = false;
    std::atomic<zorvan::SampleSource> sampleSource{zorvan::sampleFromMaster};
    bool renderLogged = false;
    zorvan::theme::ZorvanLookAndFeel lookAndFeel;

    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<zorvan::SampleSource>::is_always_lock_free);

    JUCE_DECLARE_WEAK_REFERENCEABLE(MainWindow)
    JUCE_DECLARE_NON_COPYABLE(MainWindow)
};
