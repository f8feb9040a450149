#include "engine/foundation/DataFolders.h"
#include "engine/foundation/ToolProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowCloseRequest.h"

#include <cstdlib>

using namespace zorvan;

// The program itself, started with the two switches: its own character classes must
// know accented letters, and both verdicts reach the log in the switches' order.
TEST(ServiceSelfTests, RunAtStartWhenSwitchedOn)
{
    testkit::expectPrivateHome();
    setenv("ZORVAN_STREAM_TEST", "1", 1);
    setenv("ZORVAN_MATCH_TEST", "1", 1);
    const auto log = dataDirectory().getChildFile("zorvan-deck.log");
    const auto lines = [&log] { return juce::StringArray::fromLines(log.loadFileAsString()); };

    ToolProcess app;
    ASSERT_TRUE(app.start({executableDirectory().getChildFile("zorvan-deck").getFullPathName()}));
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (!lines().joinIntoString("\n").contains("match: ") && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(50);

    const auto logged = lines();
    const auto streaming = logged.indexOf("streaming: OK - 12 paths told apart correctly");
    const auto match = logged.indexOf("match: OK - 9 pairs judged correctly");
    EXPECT_GE(streaming, 0) << logged.joinIntoString("\n");
    EXPECT_GT(match, streaming) << logged.joinIntoString("\n");

    // The self-tests run while the window is being built: it may not be up yet.
    bool closeRequested = false;
    const auto windowDeadline = juce::Time::getMillisecondCounter() + 20000;
    while (!(closeRequested = testkit::requestWindowClose("ZORVAN DECK")) &&
           juce::Time::getMillisecondCounter() < windowDeadline)
        juce::Thread::sleep(100);
    EXPECT_TRUE(closeRequested);
    if (!app.waitForExit(30000))
        app.kill();
}
