#pragma once

#include "engine/foundation/AtomicPeak.h"

#include <atomic>

namespace zorvan
{
// A left and right peak that the audio thread raises once per block and a screen timer
// takes, resetting it, so the screen sees the loudest sample since its last look.
//
// Threading: `raise` on the audio thread (one writer); `take` and `peek` on the message
// thread. Both sides are lock-free; a raise racing a take lands in one tick or the next.
class PeakMeterPair
{
public:
    // Audio thread: keeps the larger of the stored and the given peak on each side.
    void raise(float leftPeak, float rightPeak) noexcept
    {
        raiseAtomic(left, leftPeak);
        raiseAtomic(right, rightPeak);
    }

    // Message thread: the peaks since the last take; both sides start again from 0.
    void take(float& leftPeak, float& rightPeak) noexcept
    {
        leftPeak = left.exchange(0.0f);
        rightPeak = right.exchange(0.0f);
    }

private:
    static_assert(std::atomic<float>::is_always_lock_free);
    std::atomic<float> left{0.0f};
    std::atomic<float> right{0.0f};
};
} // namespace zorvan
