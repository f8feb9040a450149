#include "engine/foundation/DataFolders.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavSizes.h"
#include "tests/support/WindowCloseRequest.h"

#include <csignal>

using namespace zorvan;
using namespace zorvan::e2e;

// The real program and its X server: a request the server refuses leaves one line and
// changes nothing else; a server that goes away ends the program with a line of its own
// instead of silently.
namespace
{
// An id no client holds, which another client names as its own window.
constexpr long forgedWindowId = 0x1fffff;

// A private X server with a window manager, apart from the test's own display, so that
// the test can take it away from under the program.
class PrivateXServer
{
public:
    bool start()
    {
        // -displayfd 1: the server prints its display number once it accepts clients.
        if (!server.start(
                {fixtures::findOnPath("Xvfb"), "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                ToolProcess::Errors::discarded))
            return false;
        juce::MemoryBlock output;
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (!output.toString().containsChar('\n') && juce::Time::getMillisecondCounter() < end && server.isRunning())
        {
            server.waitForOutput(100);
            server.readAvailable(output);
        }
        const auto number = output.toString().trim();
        if (number.isEmpty())
            return false;
        display = ":" + number;
        previousDisplay = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
        ::setenv("DISPLAY", display.toRawUTF8(), 1);

        if (!windowManager.start({fixtures::findOnPath("openbox"), "--sm-disable"}, ToolProcess::Errors::discarded))
            return false;
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto check = fixtures::runProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5000);
            if (check.output.contains("window id"))
                return true;
            juce::Thread::sleep(50);
        }
        return false;
    }

    void stop() { server.kill(); }

    ~PrivateXServer()
    {
        windowManager.kill();
        server.kill();
        if (display.isNotEmpty())
            ::setenv("DISPLAY", previousDisplay.toRawUTF8(), 1);
    }

    juce::String display;

private:
    ToolProcess server, windowManager;
    juce::String previousDisplay;
};
} // namespace

// Another client claims a window id it does not hold in a drag-and-drop offer: the
// program's reading of that window fails in the X server. The first such failure is one
// line, the second none, and the program plays on and closes as usual.
TEST(XServer, ARefusedRequestIsLoggedOnceAndTheProgramGoesOn)
{
    testkit::expectPrivateHome();
    ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty());
    dataDirectory().deleteRecursively();
    testkit::TempFolder stage;
    ASSERT_TRUE(stageProgram(stage.path()));
    ::setenv("ZORVAN_DEVICE", "system", 1);

    RunningProgram app;
    ASSERT_TRUE(app.start(stage.file("zorvan-deck"), 60000)) << "it never started, or another instance ran throughout";
    ASSERT_TRUE(app.waitForLine("Audio engine RUNNING", 60000)) << logLines().joinIntoString("\n");

    // XdndEnter, protocol version 3, "more than three types": the types are to be read
    // from the (forged) source window.
    const std::array<long, 5> enter{forgedWindowId, (3L << 24) | 1L, 0, 0, 0};
    for (int offer = 0; offer < 2; ++offer)
    {
        ASSERT_TRUE(testkit::sendClientMessage("ZORVAN DECK", "XdndEnter", enter));
        ASSERT_TRUE(app.waitFor([] { return testkit::linesStartingWith(logLines(), "x11: ").size() > 0; }, 10000))
            << logLines().joinIntoString("\n");
    }
    // The second offer had its time to be logged too.
    app.waitFor([] { return false; }, 1500);

    const auto errors = testkit::linesStartingWith(logLines(), "x11: ");
    ASSERT_EQ(errors.size(), 1) << logLines().joinIntoString("\n");
    EXPECT_EQ(errors[0], "x11: BadWindow (invalid Window parameter) (code 3) in X_GetProperty, resource 0x1fffff - "
                         "later errors of this code are not logged");
    ASSERT_TRUE(app.process->isRunning());

    ASSERT_TRUE(testkit::requestWindowClose("ZORVAN DECK"));
    ASSERT_TRUE(app.waitFor([&] { return !app.process->isRunning(); }, 30000));
    EXPECT_EQ(app.process->exitCode(), 0);
    const auto lines = logLines();
    EXPECT_EQ(lines[lines.size() - 1], "ZORVAN DECK shutting down") << lines.joinIntoString("\n");
}

// The X server goes away while the program records: the program ends at once, the log's
// last line and standard error say why, no crash report follows, and the recording made
// until then is a WAV file whose header counts what it holds, short of at most the
// last second or so.
TEST(XServer, LosingTheServerEndsTheProgramWithItsLineLast)
{
    testkit::expectPrivateHome();
    dataDirectory().deleteRecursively();
    testkit::TempFolder stage;
    ASSERT_TRUE(stageProgram(stage.path(), "zorvan-deck-recording"));
    ::setenv("ZORVAN_DEVICE", "system", 1);

    PrivateXServer x;
    ASSERT_TRUE(x.start()) << "no private X server";
    RunningProgram app;
    ASSERT_TRUE(app.start(stage.file("zorvan-deck-recording"), 60000))
        << "it never started, or another instance ran throughout";
    ASSERT_TRUE(app.waitForLine("recorder: started ", 60000)) << logLines().joinIntoString("\n");
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    const auto startLine = logLines()[indexOf(logLines(), "recorder: started ")];
    const juce::File recording(
        startLine.fromFirstOccurrenceOf("recorder: started ", false, false).upToLastOccurrenceOf(" (", false, false));

    app.waitFor([] { return false; }, 5000);
    ASSERT_TRUE(app.process->isRunning()) << logLines().joinIntoString("\n");
    const auto recordedSeconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    x.stop();

    ASSERT_TRUE(app.waitFor([&] { return !app.process->isRunning(); }, 30000)) << "it runs on without its display";
    EXPECT_EQ(app.process->exitCode(), 1);
    const auto lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[lines.size() - 1], "X server connection lost") << lines.joinIntoString("\n");
    EXPECT_FALSE(lines.joinIntoString("\n").contains("CRASHED")) << lines.joinIntoString("\n");
    EXPECT_TRUE(app.output.toString().contains("X server connection lost"));

    const auto sizes = fixtures::readWavSizes(recording);
    ASSERT_TRUE(sizes.parsed) << recording.getFullPathName();
    ASSERT_GT(sizes.blockAlign, 0);
    EXPECT_LE(sizes.dataStart + sizes.dataSize, sizes.fileSize);
    EXPECT_EQ(sizes.riffSize, sizes.dataStart + sizes.dataSize - 8);
    const double headerSeconds = sizes.headerSeconds();
    EXPECT_GT(headerSeconds, recordedSeconds - 2.0)
        << "the header counts " << headerSeconds << " s of " << recordedSeconds << " s recorded";
}
