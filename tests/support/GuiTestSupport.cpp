/*
 * Lets tests drive JUCE's GUI without the application's own loop, and turns what was drawn or
 * built into values a test can check. A global googletest environment starts JUCE before the first
 * test and shuts it down after the last. The waiting helpers rest on one polling loop that
 * dispatches messages on the calling thread, which must therefore be the message thread. The rest
 * reads pixels, lists menus, saves pictures and probes whether the loop still reaches file
 * descriptors.
 */
#include "tests/support/GuiTestSupport.h"

#include "engine/foundation/DataFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace juce
{
// The message loop's own step, used by JUCE's modal loops; declared here because this
// build keeps modal loops off for the application.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zorvan::testkit
{
namespace
{
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce::initialiseJuce_GUI(); }

    void TearDown() override
    {
        // Windows still on the desktop (a fading proxy, a splash deleting itself) must
        // go before the display closes, or X reports their resources as invalid.
        runMessageLoopUntil([] { return juce::Desktop::getInstance().getNumComponents() == 0; }, 5000);
        juce::shutdownJuce_GUI();
    }
};
// Runs during static initialisation, before the tests start. Googletest takes ownership of the
// environment and deletes it, so nothing here may.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
} // namespace

// Does no work at run time. A reference to it makes the linker keep this object file when it comes
// from a static library, and with it the registration above.
void ensureGuiEnvironment()
{
    (void)registered;
}

void runMessageLoopFor(int milliseconds)
{
    // The condition never holds, so the loop always uses up its time and the false result carries
    // no meaning.
    runMessageLoopUntil([] { return false; }, milliseconds);
}

bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // A negative timeout counts as 0. The condition is tested before the clock, so one that
    // already holds succeeds even then.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax(0, timeoutMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        // The call returns false at once when the queue is empty; the short sleep then keeps the
        // wait from spinning. The clock is read only between messages, so one that does not return
        // holds up the timeout as well.
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

bool deliverPostedMessages(int timeoutMs)
{
    // The queue is first in, first out: a message posted now is delivered after all those
    // before it, and one it posts after all that they posted meanwhile.
    auto delivered = std::make_shared<bool>(false);
    // The flag is shared with both lambdas because they may still run after a timeout, when this
    // function has already returned.
    juce::MessageManager::callAsync([delivered]
                                    { juce::MessageManager::callAsync([delivered] { *delivered = true; }); });
    return runMessageLoopUntil([delivered] { return *delivered; }, timeoutMs);
}

bool textEndsInDot(const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink, int tolerance)
{
    area = area.getIntersection(image.getBounds());
    const auto inked = [&](int x, int y)
    {
        const auto c = image.getPixelAt(x, y);
        return std::abs(c.getRed() - ink.getRed()) <= tolerance &&
               std::abs(c.getGreen() - ink.getGreen()) <= tolerance &&
               std::abs(c.getBlue() - ink.getBlue()) <= tolerance;
    };
    // The last glyph: the run of inked columns that ends at the rightmost inked column.
    int top = area.getBottom(), bottom = area.getY() - 1;
    bool inGlyph = false;
    for (int x = area.getRight() - 1; x >= area.getX(); --x)
    {
        bool columnInked = false;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (inked(x, y))
            {
                columnInked = true;
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y);
            }
        // Scanning from the right, the first empty column after ink ends the last glyph, so
        // letters further left do not affect its height.
        if (inGlyph && !columnInked)
            break;
        inGlyph = inGlyph || columnInked;
    }
    // Rows 20 to 21 give a height of 2 and count as a dot; rows 12 to 21 give 10 and do not.
    return inGlyph && bottom - top + 1 <= 3;
}

juce::StringArray menuLines(const juce::PopupMenu& menu, const juce::String& indent)
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add(indent + "--");
        else if (item.isSectionHeader)
            lines.add(indent + "## " + item.text);
        else if (item.subMenu != nullptr)
        {
            lines.add(indent + "> " + item.text);
            lines.addArray(menuLines(*item.subMenu, indent + "  "));
        }
        else
            lines.add(indent + juce::String(item.itemID) + " " + item.text + (item.isTicked ? " [x]" : "") +
                      (item.isEnabled ? "" : " (off)"));
    }
    return lines;
}

juce::File savePicture(const juce::Image& image, const juce::String& name)
{
    const auto file = dataDirectory().getChildFile(name);
    dataDirectory().createDirectory();
    // Without this, the stream below would append to a picture left from an earlier run.
    file.deleteFile();
    {
        // The inner block closes the stream, so the file is completely written before it is
        // copied.
        juce::FileOutputStream out(file);
        if (!out.openedOk())
        {
            ADD_FAILURE() << "cannot write " << file.getFullPathName();
            return {};
        }
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
    const auto copyTo = juce::SystemStats::getEnvironmentVariable("ZORVAN_SCREENSHOT_DIR", {});
    if (copyTo.isNotEmpty())
        file.copyFileTo(juce::File(copyTo).getChildFile(file.getFileName()));
    return file;
}

bool messageLoopServesDescriptors(int timeoutMs)
{
    int ends[2] = {-1, -1};
    // Non-blocking, so that the callback's read loop ends on the emptied pipe instead of hanging
    // the message thread.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    std::atomic<bool> served{false};
    juce::LinuxEventLoop::registerFdCallback(ends[0],
                                             [&served](int fd)
                                             {
                                                 char byte = 0;
                                                 while (::read(fd, &byte, 1) == 1)
                                                     served = true;
                                             });
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(ends[1], &byte, 1);

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // A dispatch that never returns keeps runMessageLoopUntil from reading its clock, so only
    // another thread can end the wait. It allows 10 s more than the loop: a timeout of 5000 ms
    // gives a limit of 15000.
    std::thread watchdog(
        [&, limit = timeoutMs + 10000]
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!finished.wait_for(lock, std::chrono::milliseconds(limit), [&] { return done; }))
            {
                std::fprintf(stderr,
                             "FAILED: the message loop did not come back to its file descriptors within %d ms: "
                             "an endless stream of posted messages holds it\n",
                             limit);
                std::fflush(stderr);
                // Ends the process without running destructors or exit handlers, which could wait
                // for the stuck message thread. The flush above is needed because buffered output
                // might otherwise be lost.
                std::_Exit(1);
            }
        });
    const bool result = runMessageLoopUntil([&] { return served.load(); }, timeoutMs);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    // The watchdog and the callback refer to this function's locals, so the thread must be joined
    // and the callback removed before returning.
    watchdog.join();
    juce::LinuxEventLoop::unregisterFdCallback(ends[0]);
    ::close(ends[0]);
    ::close(ends[1]);
    return result;
}

bool desktopIsEmpty()
{
    return juce::Desktop::getInstance().getNumComponents() == 0;
}
} // namespace zorvan::testkit
