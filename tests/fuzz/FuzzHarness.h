#pragma once

#include "tests/fuzz/FuzzTarget.h"

// Runs a fuzz target in an ordinary test: first every seed as it is, then `mutations`
// inputs made from the seeds by a fixed-seed random mutator (bit flips, bytes set to
// boundary values, runs inserted, deleted, repeated or overwritten, cuts, splices of two
// seeds, numbers in text bumped). The same seed always gives the same inputs, so a
// failure found in CI can be replayed.
//
// When ZORVAN_FUZZ_KEEP names a folder, the input about to run is written there as
// "last-input" first, so after a crash it names the input that did it.
namespace zorvan::fuzz
{
struct RunSummary
{
    int inputs = 0;          // seeds plus mutations run
    size_t largestInput = 0; // bytes
};

RunSummary runSeededMutations(const Target& target, int mutations, uint32_t seed = 1,
                              const std::vector<std::string>& extraSeeds = {});

// One mutation of `input` (another seed may be spliced in); exposed for the harness's test.
std::string mutate(const std::string& input, const std::vector<std::string>& seeds, uint32_t& state);
} // namespace zorvan::fuzz
