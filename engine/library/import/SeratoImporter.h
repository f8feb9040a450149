#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zorvan
{
// Reads the library the Serato DJ software keeps in a folder named "_Serato_": the track
// list in "database V2" and the crates in "Subcrates/*.crate". Only reads; never opens an
// audio file. Nothing is cached: every call reads the files again.
//
// Both files are a sequence of chunks (four ASCII tag bytes, a big-endian 32-bit payload
// length, the payload); a track or crate entry ("otrk") holds its fields as chunks of the
// same form, and text is UTF-16 big-endian. A chunk whose length runs past its level ends
// the walk of that level, so damaged files give what came before the damage.
//
// Stateless; any thread. Paths in the files are relative to the folder that holds the
// "_Serato_" folder (the Music folder, or a drive's root).
class SeratoImporter
{
public:
    struct Track
    {
        juce::String path; // full path
        juce::String title;
        juce::String artist;
        juce::String album;
        juce::String genre;
        juce::String key; // as stored
        double bpm = 0.0;
        bool missing = false; // Serato marked the file as missing
    };

    struct Crate
    {
        juce::String name;
        juce::StringArray paths; // full paths, file order
    };

    struct Result
    {
        juce::String version;
        std::vector<Track> tracks;
        std::vector<Crate> crates;
        juce::String error; // empty on success
    };

    // "_Serato_" in the Music folder first, then at "/" and at the root of each connected
    // drive; each folder once.
    static juce::Array<juce::File> findLibraries();

    // Takes the "_Serato_" folder itself. Reads synchronously on the calling thread.
    static Result importFrom(const juce::File& folder);

    // The parsers behind importFrom, on bytes in memory; `musicRoot` is the folder that
    // holds "_Serato_". parseDatabase fills version and tracks.
    static void parseDatabase(const void* bytes, size_t size, const juce::File& musicRoot, Result& result);
    static Crate parseCrate(const juce::String& name, const void* bytes, size_t size, const juce::File& musicRoot);

    // A text payload: big-endian code units, an odd last byte ignored, 0 units skipped,
    // surrogate pairs joined and a lone surrogate read as U+FFFD.
    static juce::String readUtf16BE(const void* bytes, size_t length);
};
} // namespace zorvan
