#include "app/shell/XServerErrors.h"
#include "app/foundation/ZorvanLogger.h"
#include "app/shell/CrashHandler.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <X11/Xlib.h>

#include <sys/socket.h>

using namespace zorvan;

namespace
{
// An id no client was given: the X server hands out ids in blocks under each client's
// base, and this one lies in none of them.
constexpr unsigned long forgedWindowId = 0x1fffff;

[[noreturn]] void loseTheConnection()
{
    ZorvanLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    juce::Logger::writeToLog("before the loss");
    crashHandler::install(logger.getLogFile());
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        std::_Exit(3);
    xServerErrors::install();
    // The connection closes under the program, as when the X server goes away; the next
    // round trip finds it gone.
    ::shutdown(ConnectionNumber(display), SHUT_RDWR);
    XSync(display, False);
    std::_Exit(2);
}
} // namespace

// Requests the server refuses: the first error of each code is one line naming it, the
// request and the resource; repeats of a code add nothing; the program goes on.
TEST(XServerErrors, EachProtocolErrorCodeIsLoggedOnceAndTheProgramGoesOn)
{
    ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty());
    testkit::LogCapture log;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    xServerErrors::install();

    for (int repeat = 0; repeat < 3; ++repeat)
    {
        XMapWindow(display, forgedWindowId);
        XUnmapWindow(display, forgedWindowId);
    }
    char* name = XGetAtomName(display, (Atom)0x7ffffff0);
    EXPECT_EQ(name, nullptr);
    XSync(display, False);

    const auto badWindow = testkit::linesStartingWith(log.lines(), "x11: BadWindow");
    ASSERT_EQ(badWindow.size(), 1) << log.lines().joinIntoString("\n");
    EXPECT_EQ(badWindow[0], "x11: BadWindow (invalid Window parameter) (code 3) in X_MapWindow, resource 0x1fffff - "
                            "later errors of this code are not logged");
    const auto badAtom = testkit::linesStartingWith(log.lines(), "x11: BadAtom");
    ASSERT_EQ(badAtom.size(), 1) << log.lines().joinIntoString("\n");
    EXPECT_TRUE(badAtom[0].contains("(code 5) in X_GetAtomName, resource 0x7ffffff0")) << badAtom[0];
    EXPECT_EQ(log.lines().size(), 2) << log.lines().joinIntoString("\n");

    // The connection still answers.
    XWindowAttributes attributes{};
    EXPECT_NE(XGetWindowAttributes(display, DefaultRootWindow(display), &attributes), 0);
    XCloseDisplay(display);
}

// The connection lost: the line goes to standard error and ends the log, and the process
// ends with Xlib's exit code instead of running on without a display.
TEST(XServerErrors, ALostConnectionEndsTheProcessWithItsLineLast)
{
    ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty());
    testkit::expectPrivateHome();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loseTheConnection(), ::testing::ExitedWithCode(1), "X server connection lost");

    const auto log = juce::File(juce::SystemStats::getEnvironmentVariable("HOME", {}))
                         .getChildFile(".local/share/ZorvanDeck/zorvan-deck.log")
                         .loadFileAsString();
    EXPECT_EQ(log, "before the loss\r\nX server connection lost\r\n");
}
