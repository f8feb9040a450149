/*
 * Puts its own functions in front of the C library's heap calls and the global operators, notes
 * the call and passes the work on. A note counts when the calling thread is watched, counting is
 * on and no stack is being taken. In a build that replaces malloc the operators leave the counting
 * to it; in a sanitizer build they count themselves. The expected order is to watch from the
 * thread itself, switch counting on, run the work, switch it off and then read the counts and
 * stacks.
 */
#include "tests/shell/ThreadAllocationCounter.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <execinfo.h>
#include <new>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORVAN_COUNT_MALLOC 0
#else
// With 1, a new is counted in the malloc it reaches, so the operators below must not count it
// again.
#define ZORVAN_COUNT_MALLOC 1
#endif

namespace
{
// Allocations past the sixth are still counted, but their stacks are not kept.
constexpr int keptStacks = 6;
constexpr int framesPerStack = 24;

// These globals are constant-initialised, so a malloc that runs before any constructor already
// finds them usable.
std::atomic<bool> counting{false};
std::atomic<long> allocationCount{0};
std::atomic<long> freeCount{0};
std::array<std::array<void*, framesPerStack>, keptStacks> stacks{};
std::array<int, keptStacks> stackDepths{};
thread_local bool watched = false;
thread_local bool inside = false; // a stack being taken must not count itself

void noteAllocation()
{
    // The thread-local test comes first, so unwatched threads leave without touching the shared
    // atomics.
    if (!watched || inside || !counting.load(std::memory_order_relaxed))
        return;
    inside = true;
    // fetch_add returns the count before this call, so two watched threads get different slots:
    // the first allocation takes slot 0, and the seventh gets 6 and stores no stack.
    const auto index = allocationCount.fetch_add(1);
    if (index < keptStacks)
        stackDepths[(size_t)index] = backtrace(stacks[(size_t)index].data(), framesPerStack);
    inside = false;
}

void noteFree(void* pointer)
{
    // Freeing null does nothing, so it is not counted.
    if (pointer != nullptr && watched && !inside && counting.load(std::memory_order_relaxed))
        freeCount.fetch_add(1);
}
} // namespace

#if ZORVAN_COUNT_MALLOC
extern "C"
{
    // glibc's own entry points; calling malloc from the replacement below would recurse without
    // end.
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void __libc_free(void*);

    void* malloc(size_t size)
    {
        // The note comes before the attempt, so a request that fails is counted too.
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, size_t size)
    {
        // Counts as one allocation, even when the block stays in place; the release of an old
        // block is not counted as a free.
        noteAllocation();
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        noteFree(pointer);
        __libc_free(pointer);
    }

    void* memalign(size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign(alignment, size);
        // The error is returned, not put in errno; a null result for size 0 still counts as
        // success.
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }
}
#endif

namespace
{
void* allocate(std::size_t size)
{
#if !ZORVAN_COUNT_MALLOC
    noteAllocation();
#endif
    // A size of 0 becomes 1, so that null can only mean failure.
    if (void* pointer = std::malloc(size > 0 ? size : 1))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
#if !ZORVAN_COUNT_MALLOC
    noteAllocation();
#endif
    // posix_memalign refuses alignments below a pointer's size: 4 becomes 8 on a 64-bit machine.
    const auto align = std::max<std::size_t>((std::size_t)alignment, sizeof(void*));
    void* pointer = nullptr;
    if (posix_memalign(&pointer, align, size > 0 ? size : 1) != 0)
        throw std::bad_alloc();
    return pointer;
}

// Blocks from malloc and from posix_memalign both go back through free, so the size and alignment
// given to the delete forms can be ignored.
void release(void* pointer) noexcept
{
#if !ZORVAN_COUNT_MALLOC
    noteFree(pointer);
#endif
    std::free(pointer);
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so failure becomes null
    // here.
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}

namespace zorvan::testkit::allocations
{
// The flag is thread-local: the call has to come from the thread to be watched, not from the test
// on its behalf.
void watchThisThread()
{
    watched = true;
}

void unwatchThisThread()
{
    watched = false;
}

void setCounting(bool on)
{
    if (on)
    {
        // The first stack taken loads the unwinder, which allocates: not on the watch.
        void* warmUp[4];
        backtrace(warmUp, 4);
        // The counts are cleared before the flag goes up, so no watched allocation is lost;
        // switching off leaves them readable.
        allocationCount.store(0);
        freeCount.store(0);
    }
    counting.store(on);
}

long countedAllocations()
{
    return allocationCount.load();
}

long countedFrees()
{
    return freeCount.load();
}

// Call it with counting off: the strings built here allocate, and a watched thread could still be
// writing a slot.
std::string firstStacks()
{
    std::string text;
    const auto count = std::min<long>(allocationCount.load(), keptStacks);
    for (long index = 0; index < count; ++index)
    {
        text += "allocation " + std::to_string(index + 1) + ":\n";
        char** symbols = backtrace_symbols(stacks[(size_t)index].data(), stackDepths[(size_t)index]);
        for (int frame = 0; symbols != nullptr && frame < stackDepths[(size_t)index]; ++frame)
            text += std::string("  ") + symbols[frame] + "\n";
        // backtrace_symbols returns one malloc'ed block that holds all the strings, so a single
        // free is enough; null on failure is harmless.
        std::free(symbols);
    }
    return text;
}

bool watchesMalloc()
{
    return ZORVAN_COUNT_MALLOC != 0;
}
} // namespace zorvan::testkit::allocations
