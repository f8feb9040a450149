/*
 * Answers searches and sorts over the loaded tracks without copying them. load() has to run first:
 * it prepares the search text, drive root and key code of each track, all addressed by the track's
 * position in the loaded vector. Callers pass lists of those positions, which rowsContaining()
 * thins out and sort() rearranges in place. Text columns compare through ranks that ranksFor()
 * builds on first use and keeps until the next load, while the other columns read numbers or ask
 * for a stem state.
 */
#include "app/panels/library/LibraryTrackIndex.h"

#include "engine/library/export/Drives.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>

namespace zorvan
{
namespace
{
bool isTextColumn(int columnId)
{
    // These have to be the ids textValue() handles. One listed here without a case there would
    // count as empty in each row and never be sorted.
    return columnId == 1 || columnId == 2 || columnId == 4 || columnId == 6 || columnId == 7;
}
} // namespace

std::string LibraryTrackIndex::foldForSearch(const juce::String& text)
{
    // Used for both the tracks and the needle, so the two sides are folded alike. The search then
    // compares UTF-8 bytes.
    return text.toLowerCase().toStdString();
}

void LibraryTrackIndex::load(const std::vector<TrackLibrary::LibraryTrack>& loaded)
{
    tracks = &loaded;
    // Ranks are addressed by track position, so those of an earlier load would be wrong or too
    // short for the new vector.
    ranks.clear();
    searchText.clear();
    // The leading 0 gives this list one entry more than there are tracks, so the end of the last
    // track can be read like any other. Texts of 40 and 55 bytes give 0, 40, 95.
    textStart.assign(1, 0);
    roots.clear();
    camelot.clear();
    textStart.reserve(loaded.size() + 1);
    roots.reserve(loaded.size());
    camelot.reserve(loaded.size());
    // Only a path with a drive letter or under a drive folder has a root; the others
    // (nearly all of a collection) skip the lookup.
    const auto drivePrefixes = drives::prefixes();
    const auto mayHaveRoot = [&drivePrefixes](const juce::String& path)
    {
        if (path.length() > 2 && path[1] == ':')
            return true;
        for (const auto& prefix : drivePrefixes)
            if (path.startsWithIgnoreCase(prefix))
                return true;
        return false;
    };
    for (const auto& track : loaded)
    {
        // The fields are joined by a NUL, which no typed text holds, so no hit spans two;
        // lower-cased in one pass.
        juce::String joined;
        // The extra 8 bytes leave room for the six separators, so the string needn't grow while
        // the fields are joined.
        joined.preallocateBytes(track.title.getNumBytesAsUTF8() + track.artist.getNumBytesAsUTF8() +
                                track.album.getNumBytesAsUTF8() + track.genre.getNumBytesAsUTF8() +
                                track.key.getNumBytesAsUTF8() + track.path.getNumBytesAsUTF8() + 8);
        for (const auto* field : {&track.title, &track.artist, &track.album, &track.genre, &track.key, &track.path})
            joined << *field << "\x01";
        auto text = foldForSearch(joined);
        // The separator can become a NUL only here, in the std::string: a juce::String ends at its
        // first NUL and would lose the fields after it.
        std::replace(text.begin(), text.end(), '\x01', '\0');
        searchText += text;
        textStart.push_back(searchText.size());
        roots.push_back(mayHaveRoot(track.path) ? drives::rootOf(track.path) : juce::String());
        // Taken from the text the KEY column shows, so a plain key field that holds "8A" gets a
        // code as well.
        camelot.push_back(camelotCode(textValue(track, 4)));
    }
}

bool LibraryTrackIndex::contains(size_t track, const std::string& foldedNeedle) const
{
    // The view carries its length, so the NULs between fields don't end the search, and nothing is
    // copied.
    const std::string_view text(searchText.data() + textStart[track], textStart[track + 1] - textStart[track]);
    return text.find(foldedNeedle) != std::string_view::npos;
}

std::vector<int> LibraryTrackIndex::rowsContaining(const std::vector<int>& from, const std::string& foldedNeedle) const
{
    // One flag per loaded track links the two orders: the candidates are marked, checked in load
    // order, then collected in the order of `from`. From {5, 2, 9} with hits in 2 and 9 comes {2,
    // 9}.
    std::vector<char> holds(textStart.size() - 1, 0);
    for (const int row : from)
        holds[(size_t)row] = 1;
    for (size_t track = 0; track < holds.size(); ++track)
        if (holds[track] != 0 && !contains(track, foldedNeedle))
            holds[track] = 0;
    std::vector<int> rows;
    rows.reserve(from.size());
    for (const int row : from)
        if (holds[(size_t)row] != 0)
            rows.push_back(row);
    return rows;
}

int LibraryTrackIndex::camelotCode(const juce::String& text)
{
    const auto trimmed = text.trim();
    const int length = trimmed.length();
    if (length < 2 || length > 3)
        return -1;
    const auto letter = juce::CharacterFunctions::toUpperCase(trimmed[length - 1]);
    if (letter != 'A' && letter != 'B')
        return -1;
    const auto digits = trimmed.dropLastCharacters(1);
    if (!digits.containsOnly("0123456789"))
        return -1;
    const int number = digits.getIntValue();
    if (number < 1 || number > 12)
        return -1;
    // Codes run from 2 to 25 with A just before B of the same number: "9B" is 19 and "10A" is 20,
    // where a plain text order would put "10A" first.
    return number * 2 + (letter == 'B' ? 1 : 0);
}

juce::String LibraryTrackIndex::textValue(const TrackLibrary::LibraryTrack& track, int columnId)
{
    switch (columnId)
    {
    case 1:
        return track.title;
    case 2:
        return track.artist;
    case 4:
        // paintCell() uses this too, so the key column sorts by the text it shows.
        return track.camelotKey.isNotEmpty() ? track.camelotKey : track.key;
    case 6:
        return track.genre;
    case 7:
        return track.source;
    default:
        return {};
    }
}

double LibraryTrackIndex::numberValue(const TrackLibrary::LibraryTrack& track, int columnId)
{
    switch (columnId)
    {
    case 3:
        // An analysed tempo wins over the stored one, in the cell as in the sort.
        return track.analysedBpm > 0.0 ? track.analysedBpm : track.bpm;
    case 5:
        return track.durationSeconds;
    case 8:
        return track.analysedBpm > 0.0 ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

const std::vector<int>& LibraryTrackIndex::ranksFor(int columnId)
{
    // The returned reference stays good while other columns are added, because a std::map doesn't
    // move its entries. load() ends it.
    auto found = ranks.find(columnId);
    if (found != ranks.end())
        return found->second;

    const auto& loaded = *tracks;
    std::vector<juce::String> values;
    values.reserve(loaded.size());
    for (const auto& track : loaded)
        values.push_back(textValue(track, columnId));
    std::vector<int> order(loaded.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&values](int a, int b)
                     { return values[(size_t)a].compareNatural(values[(size_t)b], false) < 0; });
    std::vector<int> rank(loaded.size(), 0);
    int current = 0;
    for (size_t i = 0; i < order.size(); ++i)
    {
        // The rank goes up only where the value changes, so equal texts share one and a stable
        // sort keeps their order. "b", "a", "A" get ranks 1, 0, 0, as case is ignored.
        if (i > 0 && values[(size_t)order[i - 1]].compareNatural(values[(size_t)order[i]], false) != 0)
            ++current;
        rank[(size_t)order[i]] = current;
    }
    return ranks.emplace(columnId, std::move(rank)).first->second;
}

void LibraryTrackIndex::sort(std::vector<int>& rows, int columnId, bool forwards,
                             const std::function<int(const juce::String&)>& stemState)
{
    // Column 0, the unsorted state, ends here and leaves the rows as they came.
    if (tracks == nullptr || columnId < 1 || columnId > 9)
        return;
    const auto& loaded = *tracks;

    if (isTextColumn(columnId))
    {
        const auto& rank = ranksFor(columnId);
        std::vector<char> empty(loaded.size());
        for (int row : rows)
            empty[(size_t)row] = textValue(loaded[(size_t)row], columnId).isEmpty() ? 1 : 0;
        const bool key = columnId == 4;
        std::stable_sort(rows.begin(), rows.end(),
                         [&](int a, int b)
                         {
                             // Rows without a value go last in both directions, so the test comes
                             // before `forwards` is looked at. Two empty rows count as equal.
                             const bool emptyA = empty[(size_t)a] != 0, emptyB = empty[(size_t)b] != 0;
                             if (emptyA || emptyB)
                                 return emptyB && !emptyA;
                             // Two valid codes compare by number and letter. If either row has
                             // other text, the natural-order rank decides.
                             if (key && camelot[(size_t)a] >= 0 && camelot[(size_t)b] >= 0)
                                 return forwards ? camelot[(size_t)a] < camelot[(size_t)b]
                                                 : camelot[(size_t)b] < camelot[(size_t)a];
                             const int ra = rank[(size_t)a], rb = rank[(size_t)b];
                             return forwards ? ra < rb : ra > rb;
                         });
        return;
    }

    if (columnId == 9)
    {
        sortByStemState(rows, forwards, stemState);
        return;
    }

    std::vector<double> value(loaded.size(), 0.0);
    // Values are stored by track position, since the comparison gets track positions and not
    // places in `rows`.
    for (int row : rows)
        value[(size_t)row] = numberValue(loaded[(size_t)row], columnId);
    // A tempo or length of 0 means unknown and stays at the end both ways. In GRID 0 is a real
    // answer, not analysed, and has to change ends with the direction.
    const bool emptiesLast = columnId != 8;
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b)
                     {
                         const double va = value[(size_t)a], vb = value[(size_t)b];
                         if (emptiesLast && (va <= 0.0 || vb <= 0.0))
                             return vb <= 0.0 && va > 0.0;
                         if (va == vb)
                             return false;
                         return forwards ? va < vb : va > vb;
                     });
}

void LibraryTrackIndex::sortByStemState(std::vector<int>& rows, bool forwards,
                                        const std::function<int(const juce::String&)>& stemState) const
{
    if (!stemState)
        return; // every row 0: the order stays
    // The state is asked once per row and sort, never per comparison. The hook answers
    // 0, 1 or 2, so the rows are dealt into one list per state, each keeping its order:
    // the stable sort in one pass.
    const auto& loaded = *tracks;
    std::vector<int> states(rows.size());
    int lowest = 0, highest = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        states[i] = stemState(loaded[(size_t)rows[i]].path);
        // The first row sets both bounds, so they fit states that are all above or all below zero.
        lowest = i == 0 ? states[i] : std::min(lowest, states[i]);
        highest = i == 0 ? states[i] : std::max(highest, states[i]);
    }
    constexpr int fewStates = 16;
    // The difference is taken in 64 bits because two far apart ints could overflow. A spread of 16
    // or more won't fit the buckets and takes the comparison sort.
    if ((juce::int64)highest - lowest >= fewStates)
    {
        // Sorts places in `rows`, not the rows themselves, because `states` is addressed by place.
        std::vector<size_t> order(rows.size());
        std::iota(order.begin(), order.end(), (size_t)0);
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return forwards ? states[a] < states[b] : states[a] > states[b]; });
        std::vector<int> sorted(rows.size());
        for (size_t i = 0; i < order.size(); ++i)
            sorted[i] = rows[order[i]];
        rows = std::move(sorted);
        return;
    }
    std::array<size_t, fewStates + 1> start{};
    // Counts go one slot higher than their bucket, so the running sum turns them into start
    // places. States 2, 0, 1, 0 give starts 0, 2, 3, and rows 7, 3, 5, 9 come out as 3, 9, 5, 7.
    for (const int state : states)
        ++start[(size_t)(forwards ? state - lowest : highest - state) + 1];
    for (size_t bucket = 1; bucket < start.size(); ++bucket)
        start[bucket] += start[bucket - 1];
    std::vector<int> sorted(rows.size());
    // Going through the rows in order and moving each start on by one keeps ties as they were.
    // Backwards, buckets count down from the highest state, so ties aren't reversed.
    for (size_t i = 0; i < rows.size(); ++i)
        sorted[start[(size_t)(forwards ? states[i] - lowest : highest - states[i])]++] = rows[i];
    rows = std::move(sorted);
}
} // namespace zorvan
