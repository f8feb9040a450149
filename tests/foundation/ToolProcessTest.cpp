#include "engine/foundation/ToolProcess.h"
#include "tests/support/TestSupport.h"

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
