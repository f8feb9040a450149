/*
 * Bump allocation over a growing list of blocks: take rounds each request up to a multiple of 16
 * floats, advances through the existing blocks until one has room, and allocates only when none
 * does.
 */
#include "tools/stems/stemnet/ScratchArena.h"

#include <cstdlib>
#include <new>

namespace stemnet
{
namespace
{
constexpr size_t alignment_floats = 16; // 64 bytes

size_t aligned(size_t count)
{
    return (count + alignment_floats - 1) / alignment_floats * alignment_floats;
}
} // namespace

float* scratch_arena::take(size_t count)
{
    const size_t size = aligned(count == 0 ? 1 : count);
    while (current < blocks.size() && used + size > blocks[current].size)
    {
        // The skipped block's tail stays unused until a release goes back to it.
        ++current;
        used = 0;
    }
    if (current == blocks.size())
    {
        // Both candidates are multiples of 16 floats, as aligned_alloc wants a size that is a
        // multiple of the alignment.
        const size_t floats = size > block_floats ? size : block_floats;
        void* memory = std::aligned_alloc(alignment_floats * sizeof(float), floats * sizeof(float));
        if (memory == nullptr)
            throw std::bad_alloc();
        blocks.push_back({std::unique_ptr<float[], void (*)(void*)>(static_cast<float*>(memory), std::free), floats});
        used = 0;
    }
    float* result = blocks[current].data.get() + used;
    used += size;
    return result;
}

size_t scratch_arena::capacity() const
{
    size_t total = 0;
    for (const auto& b : blocks)
        total += b.size;
    return total;
}
} // namespace stemnet
