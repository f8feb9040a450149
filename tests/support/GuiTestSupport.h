#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan::testkit
{
// Starts JUCE's GUI side (message manager, desktop) for the whole test program.
// Link zorvan_gui_test_support and the environment registers itself.
void ensureGuiEnvironment();

// Runs the message loop for the given time on the calling (message) thread, delivering
// timers, posted calls and window events as the application's loop would.
void runMessageLoopFor(int milliseconds);

// Runs the message loop until the condition holds or the time is up; true when it held.
bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs);
} // namespace zorvan::testkit
