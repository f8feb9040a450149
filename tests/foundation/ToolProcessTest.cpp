/*
 * Runs small system programs as child processes and checks how their output, errors and end are
 * reported. A child is started from a list of arguments, its output is collected by reads that do
 * not wait, and waiting is a separate call. The exit code is checked once the child has ended, by
 * itself or by a kill.
 */
#include "engine/foundation/ToolProcess.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <thread>

using namespace zorvan;

TEST(ToolProcess, CapturesOutputAndErrorAndExitCode)
{
    ToolProcess process;
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}));
    ASSERT_TRUE(process.waitForExit(5000));
    juce::MemoryBlock output;
    // The child is already gone here; what it wrote before exiting can still be read. Without a
    // second argument to start, its standard error arrives in the same output.
    process.readAvailable(output);
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_TRUE(output.toString().contains("out"));
    EXPECT_TRUE(output.toString().contains("err"));
}

TEST(ToolProcess, KeepsStandardErrorApartWhenAsked)
{
    ToolProcess process;
    // With true, standard error gets a stream of its own, so the output compares exactly although
    // the error was written between its two lines.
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
    // A shell would run touch and create the marker, and would replace $(id) with that command's
    // output. Here echo prints both as plain text.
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
    // The child writes nothing for 30 seconds, so a read that waited would break the time limit
    // below.
    EXPECT_EQ(process.readAvailable(output), 0u);
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 1000u);
    EXPECT_TRUE(process.isRunning());
    process.kill();
    EXPECT_FALSE(process.isRunning());
    // An end by signal is reported the way shells do it, as 128 plus the signal number: 9 is
    // SIGKILL, giving 137.
    EXPECT_EQ(process.exitCode(), 128 + 9);
}

TEST(ToolProcess, MissingProgramDoesNotStart)
{
    ToolProcess process;
    EXPECT_FALSE(process.start(juce::StringArray{"/nonexistent/program"}));
    // An empty list names no program and is refused like a missing one.
    EXPECT_FALSE(process.start(juce::StringArray{}));
}

TEST(ToolProcess, DiscardsStandardErrorWhenAskedAndTellsASignalFromAnExit)
{
    ToolProcess process;
    // $$ is the shell's own process id, so the child ends itself by signal after writing.
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/sh", "-c", "echo out; echo err >&2; kill -9 $$"},
                              ToolProcess::Errors::discarded));
    juce::MemoryBlock output;
    // At most 2 bytes are taken at a time, so the 4 bytes of output need several reads. The loop
    // waits only after a read that brought nothing.
    while (process.isRunning())
        if (process.readSome(output, 2) == 0)
            process.waitForOutput(1000);
    // The child may end with output still unread, so the rest is collected after the loop.
    process.readAvailable(output);
    EXPECT_EQ(output.toString(), "out\n");
    EXPECT_EQ(process.exitCode(), 137);
    EXPECT_TRUE(process.endedBySignal());

    ToolProcess exiting;
    // A plain exit can give the same 137 as a SIGKILL; only endedBySignal tells the two apart.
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
            // Gives the main thread time to enter its wait, so that the kill arrives from another
            // thread during it.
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

TEST(ToolProcess, ReadsRecordsStraightIntoTheCallersBufferAndTellsTheEnd)
{
    // 3 records of 100000 bytes, more than a pipe holds at once.
    ToolProcess process;
    // The zeros become z because the record buffer starts out as zeros, which could otherwise pass
    // for data.
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' 'z'"},
                              ToolProcess::Errors::separate));
    std::vector<char> record(100000);
    int records = 0;
    size_t filled = 0;
    const auto started = juce::Time::getMillisecondCounter();
    // The 10 second limit keeps a missing end of output from hanging the test.
    while (!process.hasOutputEnded() && juce::Time::getMillisecondCounter() - started < 10000)
    {
        // A read may bring only part of a record. After 65536 bytes, for example, the next one
        // asks for the remaining 34464, so no read runs into the following record.
        const auto n = process.readInto(record.data() + filled, record.size() - filled);
        filled += n;
        if (filled == record.size())
        {
            EXPECT_EQ(std::count(record.begin(), record.end(), 'z'), (long)record.size());
            ++records;
            filled = 0;
        }
        if (n == 0)
            process.waitForOutput(20);
    }
    EXPECT_TRUE(process.hasOutputEnded());
    EXPECT_EQ(records, 3);
    EXPECT_EQ(filled, 0u);
    EXPECT_EQ(process.readInto(record.data(), record.size()), 0u) << "nothing after the end";
    // The end of the output and the end of the process are separate events, so the exit is awaited
    // before the code is read.
    EXPECT_TRUE(process.waitForExit(5000));
    EXPECT_EQ(process.exitCode(), 0);
}
