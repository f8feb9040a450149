#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// The outcome of one import into the track library (another DJ program's library, a
// folder, a streaming playlist).
struct ImportSummary
{
    int libraries = 0;    // foreign libraries read without error
    int tracks = 0;       // imported-track rows the library accepted
    int crates = 0;       // crates the library accepted
    int missingFiles = 0; // imported tracks whose file was not on disk
    juce::String error;   // empty on success; else why nothing (or not all) came in

    // One status line: the error, else "120 tracks, 8 crates from 2 libraries (3 files
    // missing from disk)".
    juce::String describe() const;
};
} // namespace zorvan
