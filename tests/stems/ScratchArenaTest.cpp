// The segment pass's scratch arena: memory comes back in stack order, a repeated
// sequence of requests lands where it landed the first time without new blocks, and
// every request is aligned for vector loads.
#include "tools/stems/stemnet/ScratchArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using stemnet::arena_scope;
using stemnet::scratch_arena;

namespace
{
// A layer-like sequence: small and large requests, nested scopes given back in order,
// one request larger than a default block. Returns where each request landed.
std::vector<float*> runSequence(scratch_arena& arena)
{
    std::vector<float*> placed;
    arena_scope outer(arena);
    placed.push_back(outer.take(1000));
    {
        arena_scope inner(arena);
        placed.push_back(inner.take(scratch_arena::block_floats - 500)); // does not fit after the first
        placed.push_back(inner.take(3));
    }
    placed.push_back(outer.take(scratch_arena::block_floats * 2 + 7)); // a block of its own
    {
        arena_scope inner(arena);
        placed.push_back(inner.take(10));
    }
    return placed;
}
} // namespace

TEST(ScratchArena, ARepeatedSequenceLandsWhereItDidWithoutNewBlocks)
{
    scratch_arena arena;
    const auto first = runSequence(arena);
    const size_t blocks = arena.block_count();
    const size_t capacity = arena.capacity();
    EXPECT_GE(capacity, scratch_arena::block_floats * 3 + 1000);

    for (int run = 0; run < 3; ++run)
    {
        EXPECT_EQ(runSequence(arena), first) << "run " << run;
        EXPECT_EQ(arena.block_count(), blocks);
        EXPECT_EQ(arena.capacity(), capacity);
    }
    for (float* p : first)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
}

TEST(ScratchArena, WhatAScopeGivesBackIsTakenAgainAndEarlierRequestsStayIntact)
{
    scratch_arena arena;
    arena_scope outer(arena);
    float* kept = outer.take(16);
    for (int i = 0; i < 16; ++i)
        kept[i] = (float)i;

    float* firstInner = nullptr;
    {
        arena_scope inner(arena);
        firstInner = inner.take(100);
        std::fill(firstInner, firstInner + 100, -1.0f);
    }
    {
        arena_scope inner(arena);
        EXPECT_EQ(inner.take(50), firstInner);
    }
    EXPECT_NE(firstInner, kept);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kept[i], (float)i);
    EXPECT_EQ(arena.block_count(), 1u);
}
