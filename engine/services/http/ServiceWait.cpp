/*
 * Gives the web-service clients one sleep that either polls the calling thread's exit flag or
 * hands the duration to an installed recorder, and lets tests shorten long time-outs. A mutex
 * guards the recorder and the override is atomic.
 */
#include "engine/services/http/ServiceWait.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace zorvan
{
namespace
{
std::mutex recorderLock;
std::function<void(int)> recorder;
std::atomic<int> longTimeoutOverride{0};
} // namespace

bool serviceWait::sleep(int milliseconds)
{
    std::function<void(int)> record;
    {
        const std::lock_guard<std::mutex> guard(recorderLock);
        // Copying the function out lets it run with the lock released, so a recorder may itself
        // call recordWaits without deadlock.
        record = recorder;
    }
    if (record)
    {
        record(milliseconds);
        return !juce::Thread::currentThreadShouldExit();
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax(0, milliseconds);
    for (;;)
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return true;
        // Rounding up keeps a last fraction of a millisecond from becoming sleep(0) and spinning;
        // the 20 ms cap bounds how late an exit request is noticed.
        juce::Thread::sleep((int)juce::jlimit(1.0, 20.0, std::ceil(left)));
    }
}

int serviceWait::longRequestTimeout(int standardMs)
{
    const auto shorter = longTimeoutOverride.load();
    return shorter > 0 ? shorter : standardMs;
}

void serviceWaitTesting::recordWaits(std::function<void(int)> newRecorder)
{
    const std::lock_guard<std::mutex> guard(recorderLock);
    recorder = std::move(newRecorder);
}

void serviceWaitTesting::setLongRequestTimeout(int milliseconds)
{
    longTimeoutOverride.store(juce::jmax(0, milliseconds));
}
} // namespace zorvan
