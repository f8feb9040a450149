#include "app/shell/QuitSignals.h"

#include "engine/foundation/DataFolders.h"
#include "engine/foundation/ToolProcess.h"
#include "tests/support/Processes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavSizes.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <thread>

namespace juce
{
// The framework's own dispatch step on this platform (defined in juce_events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using namespace zorvan;

namespace
{
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

juce::StringArray logLines()
{
    auto lines = juce::StringArray::fromLines(dataDirectory().getChildFile("zorvan-deck.log").loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

// Reads the program's output as it comes, so a full pipe never stalls it, until the
// condition holds.
bool waitWhileReading(ToolProcess& program, const std::function<bool()>& condition, int timeoutMs)
{
    juce::MemoryBlock output;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        program.readAvailable(output, 65536);
        output.reset();
        juce::Thread::sleep(50);
    }
    return true;
}
} // namespace

// A signal queues the quit; the message loop turns it into the callback with the
// signal's name, on the message thread.
TEST(QuitSignals, ASignalBecomesAQuitOnTheMessageThread)
{
    juce::MessageManager::getInstance();
    std::vector<std::string> received;
    std::thread::id calledOn;
    ASSERT_TRUE(quitSignals::install(
        [&](const char* name)
        {
            received.push_back(name);
            calledOn = std::this_thread::get_id();
        }));
    std::raise(SIGTERM);
    EXPECT_TRUE(received.empty()) << "nothing runs inside the signal handler";
    ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }, 2000));
    EXPECT_EQ(received, std::vector<std::string>{"SIGTERM"});
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    quitSignals::install([](const char*) {});
}

// The user pressing Ctrl+C again while the program closes means it: the second signal
// ends the process by that signal.
TEST(QuitSignals, ASecondSignalEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            juce::MessageManager::getInstance();
            quitSignals::install([](const char*) {});
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

// A stop is honoured even when the message loop never comes back to the signal's pipe
// (an endless stream of posted messages once held it, and SIGTERM was ignored for
// minutes): the quit reaches the message thread through the queue itself, and when the
// program has still not ended after the grace, a line says so and the signal ends it.
TEST(QuitSignals, AStopIsHonouredWhenTheMessageLoopIsHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            juce::MessageManager::getInstance();
            quitSignals::install([](const char* name) { std::fprintf(stderr, "quit asked by %s\n", name); }, 1500);
            std::function<void()> again;
            again = [&again] { juce::MessageManager::callAsync(again); };
            again();
            std::raise(SIGTERM);
            for (;;)
                juce::dispatchNextMessageOnSystemQueue(false);
        },
        testing::KilledBySignal(SIGTERM),
        "quit asked by SIGTERM.*signal: SIGTERM - the program did not end within 1.5 s, ending it now");
}

// Ctrl+C in the terminal of a running program with a recording under way: the normal
// teardown runs (the shutdown line last in the log, exit code 0) and the recording's
// header tells exactly how much audio it holds.
TEST(QuitSignals, CtrlCEndsARunWithItsShutdownLineAndAWholeRecording)
{
    testkit::expectPrivateHome();
    dataDirectory().deleteRecursively();
    ToolProcess program;
    ASSERT_TRUE(program.start({executableDirectory().getChildFile("zorvan-deck-recording").getFullPathName()}));

    juce::String recordingPath;
    const auto recordingStarted = [&]
    {
        for (const auto& line : logLines())
            if (line.startsWith("recorder: started "))
            {
                // "recorder: started " + path + " (rate, channels, bits)"
                recordingPath = line.fromFirstOccurrenceOf("recorder: started ", false, false)
                                    .upToLastOccurrenceOf(" (", false, false);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(waitWhileReading(program, recordingStarted, 60000)) << logLines().joinIntoString("\n");
    // A few seconds of audio, so the file holds far more than its header.
    waitWhileReading(
        program, [] { return false; }, 3000);
    ASSERT_TRUE(program.isRunning());

    ASSERT_EQ(::kill(program.processId(), SIGINT), 0);
    ASSERT_TRUE(waitWhileReading(
        program, [&] { return !program.isRunning(); }, 30000))
        << "still running";
    EXPECT_EQ(program.exitCode(), 0);

    const auto lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[lines.size() - 1], "ZORVAN DECK shutting down") << lines.joinIntoString("\n");
    EXPECT_TRUE(lines.contains("signal: SIGINT - quitting")) << lines.joinIntoString("\n");
    bool stoppedLine = false;
    for (const auto& line : lines)
        stoppedLine = stoppedLine || line.startsWith("recorder: stopped after ");
    EXPECT_TRUE(stoppedLine) << lines.joinIntoString("\n");

    const juce::File recording(recordingPath);
    const auto sizes = fixtures::readWavSizes(recording);
    ASSERT_TRUE(sizes.parsed) << recordingPath;
    EXPECT_EQ(sizes.riffSize, sizes.fileSize - 8);
    EXPECT_EQ(sizes.dataStart + sizes.dataSize, sizes.fileSize);
    ASSERT_GT(sizes.blockAlign, 0);
    const double headerSeconds = (double)sizes.dataSize / sizes.blockAlign / sizes.sampleRate;
    EXPECT_GT(headerSeconds, 2.0);

    // ffprobe, a reader apart from ours, reads the same length from the header.
    const auto probe = fixtures::runProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                             "default=noprint_wrappers=1:nokey=1", recordingPath},
                                            30000);
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NEAR(probe.output.trim().getDoubleValue(), headerSeconds, 0.01) << probe.output;
}
