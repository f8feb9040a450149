#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <vector>

namespace zorvan
{
// The device database that CDJ players read from a USB stick ("PIONEER/rekordbox/
// export.pdb"), built in memory and written in one go, and its reader for verification.
//
// File layout (all numbers little-endian):
// - 4096-byte pages. Page 0 is the header: page size, table count (always 20), page
//   count, then per table its type and its first and last page.
// - Every table owns a contiguous run of pages: an empty first page, then pages that
//   hold its rows in a heap growing from 0x28 while a row index grows back from the
//   page end (one 36-byte group of sixteen offsets and a presence mask per 16 rows).
// - Texts are short ASCII, long ASCII or UTF-16LE with a kind byte in front.
// A row too large for an empty page is left out and counted (getTooLargeCount).
//
// Threading: a writer is one caller's value; inspect is stateless. Any thread.
class PdbWriter
{
public:
    // One interned name: artist, album, genre, label, key or colour.
    struct Named
    {
        int id = 0;
        juce::String name;
        int extra = 0; // an album's artist id, otherwise 0
    };

    // One track row, filled by the caller. Numbers wider than their field keep their low
    // bits; the tempo is written as tempo x 100.
    struct Track
    {
        int trackId = 0;
        int artistId = 0;
        int albumId = 0;
        int genreId = 0;
        int keyId = 0;
        int labelId = 0;
        int artworkId = 0;
        int colourId = 0;
        juce::String title;
        juce::String filePath;
        juce::String fileName;
        juce::String analyzePath;
        juce::String comment;
        juce::String mixName;
        juce::String dateAdded;
        juce::String releaseDate;
        juce::String analyzeDate;
        double tempo = 0.0; // beats per minute
        int duration = 0;   // whole seconds
        int sampleRate = 0;
        int sampleDepth = 0;
        int bitrate = 0;
        int fileSize = 0;
        int trackNumber = 0;
        int discNumber = 0;
        int year = 0;
        int playCount = 0;
        int rating = 0;
    };

    // One node of the playlist tree.
    struct Playlist
    {
        int id = 0;
        int parentId = 0; // 0 for the root level
        int sortOrder = 0;
        bool folder = false;
        juce::String name;
        std::vector<int> trackIds; // in playing order
    };

    enum PageType : uint32_t
    {
        tracks = 0,
        genres = 1,
        artists = 2,
        albums = 3,
        labels = 4,
        keys = 5,
        colours = 6,
        playlistTree = 7,
        playlistEntries = 8,
        // 9 to 19: further tables, always written empty
    };

    static constexpr int tableCount = 20;
    static constexpr int pageSize = 4096;

    // One table as write lays it out.
    struct Table
    {
        PageType type = tracks;
        std::vector<juce::MemoryBlock> rows;
    };

    // What inspect read back.
    struct Summary
    {
        int pageCount = 0;  // file size / 4096
        int tableCount = 0; // from the header
        std::map<PageType, int> rowCounts;
        std::vector<juce::String> titles; // from track rows
        std::vector<juce::String> paths;  // from track rows
        juce::String problem;             // empty when every check passed

        int rowsOfType(PageType type) const;
    };

    PdbWriter();

    int addArtist(const juce::String& name);
    // An album that exists already keeps the artist id of its first call.
    int addAlbum(const juce::String& name, int artistId);
    int addGenre(const juce::String& name);
    int addLabel(const juce::String& name);
    int addKey(const juce::String& name);
    void addTrack(const Track& track);
    void addPlaylist(const Playlist& playlist);

    // Lays out and writes the whole file. The old file is replaced only once every page
    // is written and flushed; on any failure it stays as it was. Logs "pdb: ..." lines.
    bool write(const juce::File& file);

    // Rows the last write left out because they do not fit a page.
    int getTooLargeCount() const { return tooLarge; }

    // Reads a file back and checks its structure; never reads outside the file.
    static Summary inspect(const juce::File& file);
    static Summary inspect(const void* data, size_t size);

    // The encoded form of a text as rows carry it (exposed for tests).
    static juce::MemoryBlock encodeText(const juce::String& text);

private:
    int intern(std::vector<Named>& list, std::map<juce::String, int>& ids, const juce::String& name, int extra);

    juce::MemoryBlock buildTrackRow(const Track& track) const;
    static juce::MemoryBlock buildArtistRow(const Named& artist);
    static juce::MemoryBlock buildAlbumRow(const Named& album);
    static juce::MemoryBlock buildSimpleNameRow(const Named& named);
    static juce::MemoryBlock buildKeyRow(const Named& key);
    static juce::MemoryBlock buildColorRow(const Named& colour);
    static juce::MemoryBlock buildPlaylistTreeRow(const Playlist& playlist);
    static juce::MemoryBlock buildPlaylistEntryRow(int entryIndex, int trackId, int playlistId);
    std::vector<Table> buildTables() const;

    std::vector<Named> artistList, albumList, genreList, labelList, keyList, colourList;
    std::map<juce::String, int> artistIds, albumIds, genreIds, labelIds, keyIds;
    std::vector<Track> trackList;
    std::vector<Playlist> playlistList;
    int tooLarge = 0;
};
} // namespace zorvan
