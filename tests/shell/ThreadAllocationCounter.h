#pragma once

#include <string>

// Counts the heap allocations and frees made on one chosen thread, for the test that
// holds the render to its promise of never allocating. The test program replaces the
// global operator new and delete (and, outside the sanitizer builds, whose runtimes own
// malloc, also malloc and its relatives); every other thread allocates as usual.
namespace zorvan::testkit::allocations
{
// The calling thread is watched (while counting is on) until it is unwatched.
void watchThisThread();
void unwatchThisThread();
// Counting on or off for every watched thread; turning it on resets the counts.
void setCounting(bool on);
long countedAllocations();
long countedFrees();
// Where the first few counted allocations came from, one symbolised stack each.
std::string firstStacks();
// Whether malloc itself is watched in this build (not under a sanitizer).
bool watchesMalloc();
} // namespace zorvan::testkit::allocations
