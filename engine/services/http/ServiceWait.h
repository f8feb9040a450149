#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Every wait of the web-service clients (request spacing, back-off, Retry-After, sign-in
// polls) goes through one sleep, so a worker that is asked to stop never sits out a
// five-minute back-off, and tests can record the waits instead of sitting them out.
// Any thread.
namespace zorvan::serviceWait
{
// Sleeps in short steps; returns early, with false, once the calling JUCE thread is
// asked to exit (at once when it already was). True after the full wait.
bool sleep(int milliseconds);

// The time-out of a request that may legitimately take long: `standardMs`, unless a
// test set a shorter one.
int longRequestTimeout(int standardMs);
} // namespace zorvan::serviceWait

namespace zorvan::serviceWaitTesting
{
// From now on every wait is handed to `recorder` and returns at once (an empty function
// sleeps again).
void recordWaits(std::function<void(int milliseconds)> recorder);

// The long request time-out for tests; 0 returns to each caller's standard.
void setLongRequestTimeout(int milliseconds);
} // namespace zorvan::serviceWaitTesting
