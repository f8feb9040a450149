/*
 * Raises the exit flag first, then wakes the thread so that a wait() ends early and sees it.
 */
#include "engine/foundation/StopAndJoin.h"

namespace zorvan
{
void stopAndJoin(juce::Thread& thread)
{
    thread.signalThreadShouldExit();
    thread.notify();
    thread.waitForThreadToExit(-1);
}
} // namespace zorvan
