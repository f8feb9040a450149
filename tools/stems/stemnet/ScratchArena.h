#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Scratch memory of one separation worker: the network's intermediate activations are
// taken from it in stack order and given back when a layer ends, so a segment allocates
// nothing once the first segment has sized the arena. Every later segment takes the
// same sizes in the same order and lands in the blocks the first one left, already
// mapped: no page faults and no zero-filling after the first segment.
//
// Blocks are only ever added, never given back before the arena dies. A request that
// does not fit the rest of the current block moves on to the next block (adding one,
// at least `block_floats` large, when there is none).
namespace stemnet
{
class scratch_arena
{
public:
    static constexpr size_t block_floats = size_t{8} << 20; // 32 MB

    scratch_arena() = default;
    scratch_arena(const scratch_arena&) = delete;
    scratch_arena& operator=(const scratch_arena&) = delete;

    // `count` floats, 64-byte aligned, values unset. Allocation failure raises
    // std::bad_alloc.
    float* take(size_t count);

    struct position
    {
        size_t block = 0;
        size_t used = 0;
    };
    position mark() const { return {current, used}; }
    // Gives back everything taken since `mark` returned `where`.
    void release(position where)
    {
        current = where.block;
        used = where.used;
    }

    // Floats held in all blocks.
    size_t capacity() const;
    size_t block_count() const { return blocks.size(); }

private:
    struct block
    {
        std::unique_ptr<float[], void (*)(void*)> data;
        size_t size;
    };
    std::vector<block> blocks;
    size_t current = 0;
    size_t used = 0;
};

// Gives back, when it leaves scope, what was taken from the arena while it lived.
class arena_scope
{
public:
    explicit arena_scope(scratch_arena& arena) : arena(arena), start(arena.mark()) {}
    ~arena_scope() { arena.release(start); }
    arena_scope(const arena_scope&) = delete;
    arena_scope& operator=(const arena_scope&) = delete;

    float* take(size_t count) { return arena.take(count); }

private:
    scratch_arena& arena;
    scratch_arena::position start;
};
} // namespace stemnet
