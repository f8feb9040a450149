#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace zorvan
{
// Fixed-capacity single-producer single-consumer queue for small messages between a
// message thread and an audio thread (one-off requests, retired objects on their way
// back). Neither side allocates, locks or waits: a full queue refuses the push and
// the producer keeps its previous state.
//
// Threading: push() from exactly one thread, pop() from exactly one other thread.
template <typename T, std::size_t Capacity> class SpscQueue
{
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
    static_assert(std::is_nothrow_move_assignable_v<T>, "messages must move without throwing");

public:
    // Producer thread. False when the queue is full; the value is left untouched.
    bool push(T&& value) noexcept
    {
        const auto write = writeIndex.load(std::memory_order_relaxed);
        if (write - readIndex.load(std::memory_order_acquire) >= Capacity)
            return false;
        slots[write & (Capacity - 1)] = std::move(value);
        writeIndex.store(write + 1, std::memory_order_release);
        return true;
    }

    bool push(const T& value) noexcept
    {
        T copy(value);
        return push(std::move(copy));
    }

    // Consumer thread. False when the queue is empty.
    bool pop(T& out) noexcept
    {
        const auto read = readIndex.load(std::memory_order_relaxed);
        if (read == writeIndex.load(std::memory_order_acquire))
            return false;
        out = std::move(slots[read & (Capacity - 1)]);
        slots[read & (Capacity - 1)] = T{};
        readIndex.store(read + 1, std::memory_order_release);
        return true;
    }

    // Either thread; a snapshot that may be stale by the time it is used.
    std::size_t size() const noexcept
    {
        return writeIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_acquire);
    }

    static constexpr std::size_t capacity() noexcept { return Capacity; }

private:
    static_assert(std::atomic<std::size_t>::is_always_lock_free);
    std::array<T, Capacity> slots{};
    alignas(64) std::atomic<std::size_t> writeIndex{0};
    alignas(64) std::atomic<std::size_t> readIndex{0};
};
} // namespace zorvan
