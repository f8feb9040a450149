/*
 * Runs a real crash in a child process and checks what it leaves on stderr and in the log. The
 * child writes one line, installs the handler on the logger's file and raises SIGSEGV; the parent
 * then reads the log from disk and checks its order: logged line, banner, backtrace.
 */
#include "app/foundation/ZorvanLogger.h"
#include "app/shell/CrashHandler.h"
#include "tests/support/TestSupport.h"

#include <csignal>

using namespace zorvan;

namespace
{
[[noreturn]] void crashAfterLogging()
{
    ZorvanLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    juce::Logger::writeToLog("before the fault");
    crashHandler::install(logger.getLogFile());
    std::raise(SIGSEGV);
    // Reached only if raise returns; the SIGABRT would then fail the SIGKILL check.
    std::abort();
}
} // namespace

TEST(CrashHandler, AFatalSignalLeavesTheBannerAndABacktraceAtTheEndOfTheLog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(crashAfterLogging(), ::testing::KilledBySignal(SIGKILL), "CRASHED - stack follows");

    const auto log = juce::File(juce::SystemStats::getEnvironmentVariable("HOME", {}))
                         .getChildFile(".local/share/ZorvanDeck/zorvan-deck.log")
                         .loadFileAsString();
    EXPECT_TRUE(log.startsWith("before the fault\r\n")) << log;
    EXPECT_TRUE(log.contains("\r\n\r\n*** CRASHED - stack follows ***\r\n")) << log;
    // The backtrace follows the banner: at least a few frames, one per line.
    const auto after = log.fromFirstOccurrenceOf("stack follows ***\r\n", false, false);
    EXPECT_GE(juce::StringArray::fromLines(after.trim()).size(), 3) << log;
}
