#include "engine/foundation/ToolProcess.h"
#include "tests/support/TestSupport.h"

#include <thread>

using namespace zorvan;

TEST(ToolProcess, CapturesOutputAndErrorAndExitCode)
{
    ToolProcess process;
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}));
    ASSERT_TRUE(process.waitForExit(5000));
    juce::MemoryBlock output;
    process.readAvailable(output);
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_TRUE(output.toString().contains("out"));
    EXPECT_TRUE(output.toString().contains("err"));
}

TEST(ToolProcess, KeepsStandardErrorApartWhenAsked)
{
    ToolProcess process;
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/sh", "-c", "echo out; echo err >&2; echo out2; exit 4"}, true));
    ASSERT_TRUE(process.waitForExit(5000));
    juce::MemoryBlock output, errors;
    process.readAvailable(output);
    process.readAvailableErrors(errors);
    EXPECT_EQ(process.exitCode(), 4);
    EXPECT_EQ(output.toString(), "out\nout2\n");
    EXPECT_EQ(errors.toString(), "err\n");
}

TEST(ToolProcess, ArgumentsAreNeverInterpretedByAShell)
{
    testkit::TempFolder folder;
    const auto marker = folder.file("marker");
    ToolProcess process;
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/echo", "; touch " + marker.getFullPathName(), "$(id)"}));
    ASSERT_TRUE(process.waitForExit(5000));
    juce::MemoryBlock output;
    process.readAvailable(output);
    EXPECT_FALSE(marker.exists());
    EXPECT_TRUE(output.toString().contains("$(id)"));
}

TEST(ToolProcess, ReadingASilentHungChildNeverBlocksAndKillEndsIt)
{
    ToolProcess process;
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/sleep", "30"}));
    juce::MemoryBlock output;
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EQ(process.readAvailable(output), 0u);
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 1000u);
    EXPECT_TRUE(process.isRunning());
    process.kill();
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.exitCode(), 128 + 9);
}

TEST(ToolProcess, MissingProgramDoesNotStart)
{
    ToolProcess process;
    EXPECT_FALSE(process.start(juce::StringArray{"/nonexistent/program"}));
    EXPECT_FALSE(process.start(juce::StringArray{}));
}

TEST(ToolProcess, DiscardsStandardErrorWhenAskedAndTellsASignalFromAnExit)
{
    ToolProcess process;
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/sh", "-c", "echo out; echo err >&2; kill -9 $$"},
                              ToolProcess::Errors::discarded));
    juce::MemoryBlock output;
    while (process.isRunning())
        if (process.readSome(output, 2) == 0)
            process.waitForOutput(1000);
    process.readAvailable(output);
    EXPECT_EQ(output.toString(), "out\n");
    EXPECT_EQ(process.exitCode(), 137);
    EXPECT_TRUE(process.endedBySignal());

    ToolProcess exiting;
    ASSERT_TRUE(exiting.start(juce::StringArray{"/bin/sh", "-c", "exit 137"}));
    ASSERT_TRUE(exiting.waitForExit(5000));
    EXPECT_EQ(exiting.exitCode(), 137);
    EXPECT_FALSE(exiting.endedBySignal());
}

TEST(ToolProcess, WaitingForOutputEndsWithTheOutputOrAKill)
{
    ToolProcess process;
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/sleep", "30"}));
    std::thread killer(
        [&process]
        {
            juce::Thread::sleep(50);
            process.kill();
        });
    // Far shorter than the wait: the kill ends it.
    const auto start = juce::Time::getMillisecondCounter();
    process.waitForOutput(60000);
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 30000u);
    killer.join();
    EXPECT_FALSE(process.isRunning());
}
