#pragma once

#include <atomic>

namespace zorvan
{
// Peaks, meters and load figures that one thread raises block by block and another
// takes with an exchange to 0 (or to its neutral value). Compare-and-swap keeps either
// the reader's reset or the more extreme value, so a block's figure lands in the
// reader's current look or its next one, never in neither.
//
// Any thread; lock-free, never waits.
template <typename T> void raiseAtomic(std::atomic<T>& target, T value) noexcept
{
    static_assert(std::atomic<T>::is_always_lock_free);
    auto stored = target.load(std::memory_order_relaxed);
    while (value > stored && !target.compare_exchange_weak(stored, value, std::memory_order_relaxed))
    {
    }
}

// The same for figures where the smaller value is the extreme one (a lowest gain).
template <typename T> void lowerAtomic(std::atomic<T>& target, T value) noexcept
{
    static_assert(std::atomic<T>::is_always_lock_free);
    auto stored = target.load(std::memory_order_relaxed);
    while (value < stored && !target.compare_exchange_weak(stored, value, std::memory_order_relaxed))
    {
    }
}
} // namespace zorvan
