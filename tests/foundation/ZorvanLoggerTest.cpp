/*
 * Checks the program's log file byte by byte, together with its echo on standard output. Creating
 * a logger makes the data folder and empties the log; each message then goes to the file with CR
 * LF endings and to standard output with plain line feeds. The tests share one log path in the
 * data folder, so they rely on each new logger starting from an empty file.
 */
#include "app/foundation/ZorvanLogger.h"
#include "engine/foundation/DataFolders.h"
#include "tests/support/TestSupport.h"

#include <thread>

using namespace zorvan;

namespace
{
juce::File logFile()
{
    return dataDirectory().getChildFile("zorvan-deck.log");
}

juce::MemoryBlock logBytes()
{
    juce::MemoryBlock bytes;
    logFile().loadFileAsData(bytes);
    return bytes;
}
} // namespace

TEST(ZorvanLogger, EveryStartBeginsWithAnEmptyLogAndRecreatesTheDataFolder)
{
    testkit::expectPrivateHome();
    // With the folder gone, the logger's constructor has to make it before it can open the file.
    dataDirectory().deleteRecursively();
    {
        ZorvanLogger logger;
        EXPECT_TRUE(dataDirectory().isDirectory());
        EXPECT_EQ(logger.getLogFile(), logFile());
        for (int i = 0; i < 100; ++i)
            logger.logMessage("line " + juce::String(i));
    }
    // Shows that the first logger did write, so the empty file below is the work of the second
    // one's start.
    EXPECT_GT(logFile().getSize(), 0);
    ZorvanLogger second;
    EXPECT_EQ(logFile().getSize(), 0);
}

TEST(ZorvanLogger, LinesEndInCrLfAndLoneLineFeedsBecomeCrLf)
{
    // Each message gets one line ending of its own, even if it already ends in a line feed:
    // "trailing\n" is stored with two. A CR LF is not doubled, and a carriage return by itself
    // stays as it is.
    struct Case
    {
        const char* message;
        const char* stored;
    } cases[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"", "\r\n"},
        {"already\r\nfine", "already\r\nfine\r\n"},
        {"trailing\n", "trailing\r\n\r\n"},
        {"lone\rcarriage", "lone\rcarriage\r\n"},
    };
    for (const auto& c : cases)
    {
        ZorvanLogger logger;
        logger.logMessage(juce::String::fromUTF8(c.message));
        // Read while the logger still exists, so the message must have reached the file by the
        // time logMessage returns.
        const auto bytes = logBytes();
        EXPECT_EQ(std::string((const char*)bytes.getData(), bytes.getSize()), std::string(c.stored))
            << "message: " << c.message;
    }
}

TEST(ZorvanLogger, WritesUtf8WithoutByteOrderMark)
{
    ZorvanLogger logger;
    logger.logMessage(juce::String::fromUTF8("Deck 1: Beyoncé – Ωmega"));
    const auto bytes = logBytes();
    const std::string text((const char*)bytes.getData(), bytes.getSize());
    // The text begins directly with the D of Deck. The accented e and the omega take two bytes
    // each, the dash three.
    EXPECT_EQ(text, "Deck 1: Beyonc\xc3\xa9 \xe2\x80\x93 \xce\xa9mega\r\n");
}

TEST(ZorvanLogger, EchoesToStandardOutputWithLineFeedsOnly)
{
    ZorvanLogger logger;
    ::testing::internal::CaptureStdout();
    logger.logMessage("a\nb");
    const auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "a\nb\n");
}

TEST(ZorvanLogger, LinesFromManyThreadsNeverInterleave)
{
    ZorvanLogger logger;
    constexpr int threads = 8, perThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back(
            [&logger, t]
            {
                // Each line repeats its writer's number 200 times, so a piece of another thread's
                // line inside it would show as a wrong digit.
                const auto body = juce::String::repeatedString(juce::String(t), 200);
                for (int i = 0; i < perThread; ++i)
                    logger.logMessage("writer " + juce::String(t) + " " + body);
            });
    for (auto& w : writers)
        w.join();

    const auto lines = juce::StringArray::fromLines(logFile().loadFileAsString());
    int counted = 0;
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        ++counted;
        // The number is taken from the line and the whole line rebuilt from it, since the order in
        // which the threads write is not fixed.
        const auto t = line.fromFirstOccurrenceOf("writer ", false, false).upToFirstOccurrenceOf(" ", false, false);
        EXPECT_EQ(line, "writer " + t + " " + juce::String::repeatedString(t, 200));
    }
    // 8 threads with 300 lines each make 2400; a lost or split line changes the count.
    EXPECT_EQ(counted, threads * perThread);
}

TEST(ZorvanLogger, AnUnwritableLogFileIsIgnored)
{
    dataDirectory().deleteRecursively();
    // The parent must exist for the blocking file to be written.
    dataDirectory().getParentDirectory().createDirectory();
    // A file where the data folder should be: the folder cannot be made.
    dataDirectory().replaceWithText("in the way");
    {
        ZorvanLogger logger;
        ::testing::internal::CaptureStdout();
        logger.logMessage("still echoed");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "still echoed\n");
    }
    // The blocking file is removed so that the data folder can be created again afterwards.
    dataDirectory().deleteFile();
}
