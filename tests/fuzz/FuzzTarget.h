#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fuzz target: one entry that takes any bytes and must neither crash nor read outside
// them, and the valid inputs its mutations start from.
//
// Each target lives in one source file under tests/fuzz/ and defines one Target. The
// same file is compiled two ways:
//  - into its area's GoogleTest, which runs the entry over seeded mutations
//    (FuzzHarness.h) in the normal and AddressSanitizer builds;
//  - with ZORVAN_FUZZ=ON (clang, build-fuzz/), into a libFuzzer program fuzz_<name>
//    that bench/fuzz.sh runs for longer.
namespace zorvan::fuzz
{
using Entry = int (*)(const uint8_t* data, size_t size);
using Seeds = std::vector<std::string> (*)();

struct Target
{
    const char* name;
    Entry entry;
    Seeds seeds;
};

// The targets, one per file (declared here so tests and the libFuzzer main find them).
extern const Target httpRequestHead;
extern const Target midiMapping;
extern const Target controllerInput;
extern const Target smartCrateRule;
extern const Target serviceAnswer;
extern const Target pdbInspect;
extern const Target anlzInspect;
extern const Target trackTagStream;
extern const Target fileNames;
extern const Target seratoDatabase;
extern const Target seratoCrate;
extern const Target rekordboxXml;
extern const Target virtualDjDatabase;
extern const Target virtualDjFolder;
extern const Target m3uPlaylist;
extern const Target locationPath;
extern const Target driveRelocation;
extern const Target wordList;
} // namespace zorvan::fuzz
