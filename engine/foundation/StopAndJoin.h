#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// Asks a thread to stop and waits until it has, however long that takes. A thread that
// is killed instead leaves its locks held and its objects half-changed, and the objects
// it was using are about to be destroyed. The threads this is used on check their exit
// flag between short steps, so the wait is short in practice.
// Any thread except the one being stopped.
void stopAndJoin(juce::Thread& thread);
} // namespace zorvan
