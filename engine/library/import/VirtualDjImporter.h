#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zorvan
{
// Reads the libraries of the VirtualDJ software: its database.xml files (one in the
// user's VirtualDJ folder, one in a "VirtualDJ" folder at the root of each drive) with
// tracks, tags, tempo, beat grid, cues and loops, and its playlists (".m3u" files under
// "Playlists", ".vdjfolder" virtual folders under "Folders"). Only reads.
//
// A database on a drive belongs to that drive: its paths are taken relative to the
// drive's root, and paths written with a drive letter on another computer are looked up
// again there (relocateToDriveRoot). Element names compare ignoring case, attribute names
// exactly. XML is parsed in memory with document types and entities refused
// (importText::parseXml); folder walks do not follow link loops.
//
// Stateless; any thread.
class VirtualDjImporter
{
public:
    struct Cue
    {
        int num = -1;       // Num minus 1; -1 when absent
        double start = 0.0; // seconds
        double end = 0.0;   // loop end in seconds; 0 for a cue
        juce::String name;
        int colour = 0; // 0xFFRRGGBB; 0 without a colour
        bool isLoop = false;
    };

    struct Track
    {
        juce::String path; // full path
        juce::String title;
        juce::String artist;
        juce::String album;
        juce::String genre;
        juce::String key;
        double bpm = 0.0;
        double duration = 0.0;  // seconds
        double firstBeat = 0.0; // seconds
        bool hasGrid = false;
        std::vector<Cue> cues; // document order
    };

    struct Playlist
    {
        juce::String name;
        juce::StringArray paths;
    };

    struct Result
    {
        juce::String version;
        std::vector<Track> tracks;
        std::vector<Playlist> playlists;
        int noPath = 0;     // Song entries without a file path
        int relocated = 0;  // paths found again under the drive root
        juce::String error; // empty on success
    };

    // "VirtualDJ" in Documents, else in the application-data folder; empty when neither.
    static juce::File findHomeFolder();
    // The home folder's database.xml first, then VirtualDJ/database.xml at "/" and at the
    // root of each connected drive; each file once.
    static juce::Array<juce::File> findDatabases();

    // Reads the database and the playlists beside it and in the home folder.
    static Result importFrom(const juce::File& databaseFile);
    // Appends the playlists of one VirtualDJ folder; nothing when it is not a folder.
    static void readPlaylists(const juce::File& folder, const juce::File& driveRoot, Result& result);

    // 60 / value below 10 (a beat length in seconds), the value itself from 10 on, 0 for
    // a value of 0 or less.
    static double bpmFromSongLength(double value);

    // The parsers behind importFrom, on text in memory. parseDatabase reads the tracks
    // of a database that would be at `databaseFile` (its drive root two levels above).
    static Result parseDatabase(const juce::String& text, const juce::File& databaseFile);
    // One .m3u file's entries, each through relocateToDriveRoot.
    static Playlist parseM3u(const juce::String& name, const juce::String& text, const juce::File& driveRoot,
                             int& relocatedCount);
    // The folder a .vdjfolder names (relocated, and as a full path when it is one on this
    // system); empty when the text does not parse or names none.
    static juce::String virtualFolderPath(const juce::String& text, const juce::File& driveRoot, int& relocatedCount);
    // The paths of tracks inside a folder (by text, ignoring case), in track order.
    static juce::StringArray tracksUnder(const juce::String& folderPath, const std::vector<Track>& tracks);
};

// A drive-letter path ("D:\Music\a.mp3") written on another computer, looked up under the
// root of the drive that holds the library: the letter, the colon and leading separators
// dropped, "\" read as a folder separator. Returns the found file's full path and counts
// it, or the path unchanged when it is not a drive-letter path, exists as it stands, or
// names nothing inside the drive root.
juce::String relocateToDriveRoot(const juce::String& path, const juce::File& driveRoot, int& relocatedCount);
} // namespace zorvan
