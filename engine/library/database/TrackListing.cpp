#include "engine/library/database/TrackListing.h"

#include "engine/library/database/SqliteStatement.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace zorvan::trackListing
{
namespace
{
using LibraryTrack = TrackLibrary::LibraryTrack;

// What the listing shows of one analysis row.
struct AnalysedValues
{
    size_t pathStart = 0;
    size_t pathLength = 0;
    double bpm = 0.0;
    double durationSeconds = 0.0;
    bool hasKey = false;
    int keyTonic = 0;
    bool keyMinor = false;
    bool listed = false; // an imported row of the same path took these values
};

// Finds an analysis row by its path: open addressing in one flat table of (hash, row)
// pairs, so a search touches one slot and, on a matching hash, one path. A node-based
// map spends most of the listing on cache misses.
class PathIndex
{
public:
    PathIndex(const std::string& paths, std::vector<AnalysedValues>& rows) : paths(paths), rows(rows)
    {
        size_t capacity = 16;
        while (capacity < rows.size() * 2)
            capacity *= 2;
        slots.resize(capacity);
        mask = capacity - 1;
        for (size_t row = 0; row < rows.size(); ++row)
        {
            const auto hash = hashOf(pathOf(rows[row]));
            auto slot = (size_t)hash & mask;
            while (slots[slot].rowPlusOne != 0)
                slot = (slot + 1) & mask;
            slots[slot] = {hash, row + 1};
        }
    }

    AnalysedValues* find(std::string_view path) const
    {
        const auto hash = hashOf(path);
        for (auto slot = (size_t)hash & mask; slots[slot].rowPlusOne != 0; slot = (slot + 1) & mask)
        {
            auto& row = rows[slots[slot].rowPlusOne - 1];
            if (slots[slot].hash == hash && pathOf(row) == path)
                return &row;
        }
        return nullptr;
    }

private:
    struct Slot
    {
        size_t hash = 0;
        size_t rowPlusOne = 0; // 0: empty
    };

    static size_t hashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }
    std::string_view pathOf(const AnalysedValues& row) const
    {
        return std::string_view(paths).substr(row.pathStart, row.pathLength);
    }

    const std::string& paths;
    std::vector<AnalysedValues>& rows;
    std::vector<Slot> slots;
    size_t mask = 0;
};

// The Camelot codes of the 24 keys, made once per listing instead of once per row.
class CamelotCodes
{
public:
    CamelotCodes()
    {
        for (int tonic = 0; tonic < 12; ++tonic)
            for (int minor = 0; minor < 2; ++minor)
                codes[(size_t)(tonic * 2 + minor)] = codeOf(tonic, minor != 0);
    }

    juce::String operator()(int tonic, bool minor) const
    {
        if (tonic >= 0 && tonic < 12)
            return codes[(size_t)(tonic * 2 + (minor ? 1 : 0))];
        return codeOf(tonic, minor); // empty for a tonic outside 0..11
    }

private:
    static juce::String codeOf(int tonic, bool minor)
    {
        KeyDetector::Result key;
        key.key = tonic;
        key.minor = minor;
        return key.camelot();
    }

    std::array<juce::String, 24> codes;
};

// Consecutive rows often hold the same text (a source word, a genre, an album, an
// artist); the listing shares one string for a repeated value instead of decoding the
// same bytes again, and juce::String's shared storage makes that free.
class RepeatedText
{
public:
    juce::String read(const SqliteStatement& row, int column)
    {
        const auto bytes = row.columnUtf8(column);
        if (bytes.empty())
            return {};
        if (bytes != lastBytes)
        {
            lastBytes.assign(bytes.data(), bytes.size());
            last = juce::String::fromUTF8(bytes.data(), (int)bytes.size());
        }
        return last;
    }

private:
    std::string lastBytes;
    juce::String last;
};

// The file name without its extension, from the path text alone (the path need not be
// an absolute file path): what follows the last "/" (all of it when there is none), up
// to its last "." (all of it when there is none). Worked on the UTF-8 bytes, where
// neither character can be part of another.
juce::String titleFromPath(std::string_view path)
{
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    if (const auto dot = path.rfind('.'); dot != std::string_view::npos)
        path = path.substr(0, dot);
    return juce::String::fromUTF8(path.data(), (int)path.size());
}

void setAnalysed(LibraryTrack& track, const AnalysedValues& values, const CamelotCodes& camelot)
{
    track.analysedBpm = values.bpm;
    track.durationSeconds = values.durationSeconds;
    if (values.hasKey)
        track.camelotKey = camelot(values.keyTonic, values.keyMinor);
}

void appendUtf8(std::string& out, juce::juce_wchar c)
{
    const auto code = (juce::uint32)c;
    if (code < 0x80)
    {
        out.push_back((char)code);
    }
    else if (code < 0x800)
    {
        out.push_back((char)(0xc0 | (code >> 6)));
        out.push_back((char)(0x80 | (code & 0x3f)));
    }
    else if (code < 0x10000)
    {
        out.push_back((char)(0xe0 | (code >> 12)));
        out.push_back((char)(0x80 | ((code >> 6) & 0x3f)));
        out.push_back((char)(0x80 | (code & 0x3f)));
    }
    else
    {
        out.push_back((char)(0xf0 | ((code >> 18) & 0x07)));
        out.push_back((char)(0x80 | ((code >> 12) & 0x3f)));
        out.push_back((char)(0x80 | ((code >> 6) & 0x3f)));
        out.push_back((char)(0x80 | (code & 0x3f)));
    }
}

// compareIgnoreCase compares the upper-case forms of the characters one by one, as
// numbers. UTF-8 keeps the order of the numbers it encodes, so the upper-cased text as
// UTF-8 bytes sorts the same under a plain byte comparison.
void appendUpperCase(std::string& out, const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x80)
            out.push_back((char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
        else
            appendUtf8(out, juce::CharacterFunctions::toUpperCase(c));
    }
}
} // namespace

std::vector<LibraryTrack> wholeLibrary(sqlite3* connection)
{
    std::vector<LibraryTrack> tracks;
    const CamelotCodes camelot;

    // The analysed values, from the listing index alone.
    std::string paths;
    std::vector<AnalysedValues> analysed;
    {
        SqliteStatement scan(connection, "SELECT path, bpm, duration_seconds, key_tonic, key_minor "
                                         "FROM tracks INDEXED BY idx_tracks_listing;");
        if (!scan.isValid())
            return tracks;
        while (scan.stepRow())
        {
            const auto path = scan.columnUtf8(0);
            AnalysedValues values;
            values.pathStart = paths.size();
            values.pathLength = path.size();
            paths.append(path.data(), path.size());
            values.bpm = scan.columnDouble(1);
            values.durationSeconds = scan.columnDouble(2);
            values.hasKey = !scan.isNull(3);
            values.keyTonic = (int)scan.columnInt64(3);
            values.keyMinor = scan.columnInt64(4) != 0;
            analysed.push_back(values);
        }
    }
    const PathIndex analysedByPath(paths, analysed);

    SqliteStatement imported(connection, "SELECT path, title, artist, album, genre, key, source, bpm, isrc, "
                                         "identify_tried_at FROM external_tracks;");
    if (!imported.isValid())
        return tracks;
    {
        SqliteStatement count(connection, "SELECT count(*) FROM external_tracks;");
        tracks.reserve(analysed.size() + (size_t)(count.stepRow() ? count.columnInt64(0) : 0));
    }
    std::array<RepeatedText, 5> repeated; // artist, album, genre, key, source
    while (imported.stepRow())
    {
        LibraryTrack track;
        track.path = imported.columnText(0);
        track.title = imported.columnText(1);
        track.artist = repeated[0].read(imported, 2);
        track.album = repeated[1].read(imported, 3);
        track.genre = repeated[2].read(imported, 4);
        track.key = repeated[3].read(imported, 5);
        track.source = repeated[4].read(imported, 6);
        track.bpm = imported.columnDouble(7);
        track.isrc = imported.columnText(8);
        track.identifyTried = !imported.isNull(9);
        // A NULL path equals nothing in SQL; it matches no analysis row here either.
        if (!imported.isNull(0))
            if (auto* values = analysedByPath.find(imported.columnUtf8(0)))
            {
                setAnalysed(track, *values, camelot);
                values->listed = true;
            }
        if (track.title.isEmpty())
            track.title = titleFromPath(imported.columnUtf8(0));
        tracks.push_back(std::move(track));
    }

    const juce::String analysedSource("analysed");
    for (const auto& values : analysed)
    {
        if (values.listed)
            continue;
        LibraryTrack track;
        const auto path = std::string_view(paths).substr(values.pathStart, values.pathLength);
        track.path = juce::String::fromUTF8(path.data(), (int)path.size());
        track.title = titleFromPath(path);
        track.source = analysedSource;
        setAnalysed(track, values, camelot);
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::vector<LibraryTrack> crate(sqlite3* connection, int crateId)
{
    std::vector<LibraryTrack> tracks;
    const CamelotCodes camelot;
    SqliteStatement select(connection, R"sql(
SELECT c.path, e.title, e.artist, e.album, e.genre, e.key, e.source, e.bpm, t.bpm, t.duration_seconds,
       t.key_tonic, t.key_minor, e.isrc, e.identify_tried_at
FROM crate_tracks c
LEFT JOIN external_tracks e ON e.path = c.path
LEFT JOIN tracks t INDEXED BY idx_tracks_listing ON t.path = c.path
WHERE c.crate_id = ? ORDER BY c.position ASC;)sql");
    select.bindInt64(1, crateId);
    while (select.stepRow())
    {
        LibraryTrack track;
        track.path = select.columnText(0);
        track.title = select.columnText(1);
        track.artist = select.columnText(2);
        track.album = select.columnText(3);
        track.genre = select.columnText(4);
        track.key = select.columnText(5);
        track.source = select.columnText(6);
        track.bpm = select.columnDouble(7);
        track.analysedBpm = select.columnDouble(8);
        track.durationSeconds = select.columnDouble(9);
        if (!select.isNull(10))
            track.camelotKey = camelot((int)select.columnInt64(10), select.columnInt64(11) != 0);
        track.isrc = select.columnText(12);
        track.identifyTried = !select.isNull(13);
        if (track.title.isEmpty())
            track.title = titleFromPath(select.columnUtf8(0));
        tracks.push_back(std::move(track));
    }
    return tracks;
}

void sortByArtistAndTitle(std::vector<LibraryTrack>& tracks)
{
    // One key per row, upper-case artist, upper-case title and path separated by a zero
    // byte (which no text holds), all in one block: the sort then compares bytes.
    struct SortKey
    {
        size_t start;
        size_t length;
        size_t index;
    };
    std::string keyText;
    std::vector<SortKey> keys;
    keys.reserve(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto start = keyText.size();
        appendUpperCase(keyText, tracks[i].artist);
        keyText.push_back('\0');
        appendUpperCase(keyText, tracks[i].title);
        keyText.push_back('\0');
        keyText.append(tracks[i].path.toRawUTF8());
        keys.push_back({start, keyText.size() - start, i});
    }
    const std::string_view all(keyText);
    std::sort(keys.begin(), keys.end(),
              [&all](const SortKey& a, const SortKey& b)
              { return all.substr(a.start, a.length) < all.substr(b.start, b.length); });

    // Put each row in its place by following the permutation's cycles, without a second
    // list of all rows.
    std::vector<size_t> source(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        source[i] = keys[i].index;
    for (size_t start = 0; start < source.size(); ++start)
    {
        if (source[start] == start)
            continue;
        auto held = std::move(tracks[start]);
        size_t at = start;
        while (source[at] != start)
        {
            const auto from = source[at];
            tracks[at] = std::move(tracks[from]);
            source[at] = at;
            at = from;
        }
        tracks[at] = std::move(held);
        source[at] = at;
    }
}
} // namespace zorvan::trackListing
