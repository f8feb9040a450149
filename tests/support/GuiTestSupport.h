#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan::testkit
{
// Starts JUCE's GUI side (message manager, desktop) for the whole test program.
// Link zorvan_gui_test_support and the environment registers itself.
void ensureGuiEnvironment();

// No window is left on the desktop: the splash deletes itself after its fade, and the
// fade's stand-in follows, so tests wait for this before the X connection closes.
bool desktopIsEmpty();

// Runs the message loop for the given time on the calling (message) thread, delivering
// timers, posted calls and window events as the application's loop would.
void runMessageLoopFor(int milliseconds);

// Runs the message loop until the condition holds or the time is up; true when it held.
bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs);

// Runs the message loop until every message posted before the call has been delivered,
// and those they posted in turn (a posted button click that posts its own update): true
// when that happened within the time.
bool deliverPostedMessages(int timeoutMs = 20000);

// Whether the message loop still serves a file descriptor's event (as it serves the X
// server's connection and the quit signals' pipe) within the time: a pipe is made ready
// and the loop run until its callback has been called. A loop caught in an endless
// stream of posted messages never returns to the descriptors; a watchdog then ends the
// test program with a line that says so, since the loop itself never gives the test back.
bool messageLoopServesDescriptors(int timeoutMs);

// Whether the text drawn in `area` of the picture (pixels within `tolerance` of `ink`
// on every channel) ends in a dot: the mark of text shortened with an ellipsis. A last
// letter or digit stands taller than a dot. False when nothing is drawn there.
bool textEndsInDot(const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink, int tolerance = 60);

// Writes a picture for a person to look at as PNG into the test's data folder and, when
// ZORVAN_SCREENSHOT_DIR is set, copies it there too. Returns the written file (one that
// does not exist when it could not be written).
juce::File savePicture(const juce::Image& image, const juce::String& name);

// A built menu as text, one line per item: "id text", with " [x]" when ticked and " (off)"
// when disabled; "--" for a separator, "## text" for a header, "> text" for a submenu
// followed by its own lines indented by two spaces.
juce::StringArray menuLines(const juce::PopupMenu& menu, const juce::String& indent = {});
} // namespace zorvan::testkit
