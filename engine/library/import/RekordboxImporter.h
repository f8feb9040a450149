#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zorvan
{
// Reads a collection that rekordbox exported as XML (root DJ_PLAYLISTS): the tracks with
// tempo, beat grid, cues and loops, and the playlist tree. Only reads the XML; never
// opens an audio file. Element names compare ignoring case, attribute names exactly.
//
// The file may come from any stick, so the text is parsed in memory and a document that
// declares a document type or entities is refused (importText::parseXml).
//
// Stateless; any thread.
class RekordboxImporter
{
public:
    struct Marker
    {
        int num = -1; // -1 when absent
        double start = 0.0;
        double end = 0.0;
        juce::String name;
        int colour = 0; // 0xFFRRGGBB, so negative; 0 without a colour
        bool isLoop = false;
    };

    struct Track
    {
        juce::String trackId;
        juce::String path;
        juce::String title;
        juce::String artist;
        juce::String album;
        juce::String genre;
        juce::String key; // as stored
        double bpm = 0.0;
        double duration = 0.0;  // seconds
        double firstBeat = 0.0; // seconds
        bool hasGrid = false;
        std::vector<Marker> markers; // document order
    };

    struct Playlist
    {
        juce::String name; // folder names and its own joined by " / "
        juce::StringArray paths;
    };

    struct Result
    {
        juce::String product; // "Name Version" of the PRODUCT element
        juce::String version;
        std::vector<Track> tracks;
        std::vector<Playlist> playlists;
        int unreadable = 0; // TRACK entries whose location gave no path
        juce::String error; // empty on success
    };

    // Likely exports among the files directly in Documents, Music, home and Desktop:
    // "*.xml" named with "rekordbox" or "collection" (ignoring case).
    static juce::Array<juce::File> findLikelyCollections();

    // Loads the whole file and parses it on the calling thread.
    static Result importFrom(const juce::File& file);
    // The parser behind importFrom; `fileName` (without folder) goes into the errors.
    static Result parseCollection(const juce::String& text, const juce::String& fileName);

    // A Location URL as a local path: the file:// prefix dropped, "%XX" escapes decoded
    // (bytes that are not UTF-8 read as U+FFFD; "+" stays "+"), "/" put in front unless it
    // is a drive-letter path. Empty for empty input.
    static juce::String pathFromLocation(const juce::String& location);
};
} // namespace zorvan
