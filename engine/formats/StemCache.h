#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// Names the one stem file the application keeps per track (the eight-channel WAV the
// stem tool writes: channel 2s+c holds side c of source s, drums, bass, other, vocals)
// and tells whether it is usable. No state. Any thread.
class StemCache
{
public:
    // The "stems" folder beside the track library's database, created when missing.
    static juce::File directory();

    // The stem file of a track: named by the 64-bit hash of the track's full path, in
    // lower-case hexadecimal, plus ".wav". File names are case-sensitive here, so the
    // path is hashed exactly as given and two different files never share a stem file.
    static juce::File fileFor(const juce::File& track);
    // That file's name alone, without touching the disk.
    static juce::String fileNameFor(const juce::File& track);

    // True when the stem file exists, opens through the format registry, has exactly
    // eight channels and at least one sample frame. Opens a reader on the calling thread.
    static bool isReady(const juce::File& track);
};
} // namespace zorvan
