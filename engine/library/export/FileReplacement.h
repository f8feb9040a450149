#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Replacing a file whole or not at all. The new bytes go to a hidden temporary file
// beside the target; only when every byte is written, flushed and synced to the disk
// (and the file holds exactly what was written) is it renamed over the target. Any
// failure on the way leaves the previous target untouched and removes the temporary
// file, so a full or pulled stick never ends up with a truncated database or analysis
// file. Any thread.
namespace zorvan::fileReplacement
{
enum class Outcome
{
    written,
    cannotOpen,    // the temporary file could not be created (folder missing, read-only)
    writeFailed,   // a write, the flush or the sync failed
    cannotReplace, // everything was written but the rename over the target failed
};

// Creates the target's folder, then runs `writeAll` on a buffered stream to the
// temporary file; `writeAll` answers false when one of its writes failed.
Outcome replace(const juce::File& target, const std::function<bool(juce::OutputStream&)>& writeAll,
                size_t bufferSize = 32768);

// The same for bytes already in memory.
Outcome replace(const juce::File& target, const juce::MemoryBlock& bytes);
} // namespace zorvan::fileReplacement
