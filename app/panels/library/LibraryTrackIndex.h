#pragma once

#include "engine/library/database/TrackLibrary.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zorvan
{
// What the library panel's table needs of each loaded track, worked out once per load
// instead of once per keystroke or comparison: the searchable text (title, artist,
// album, genre, key text and path, lower-cased and joined), the drive root, and the
// sort keys. Text columns sort by a rank that one natural-order sort of the loaded
// tracks gives (computed the first time a column is sorted after a load), so sorting
// the visible rows compares ints.
//
// Threading: message thread (owned by the panel).
class LibraryTrackIndex
{
public:
    // Indexes the tracks; the vector must stay unchanged until the next load.
    void load(const std::vector<TrackLibrary::LibraryTrack>& tracks);
    // The same records, moved into another vector: the index stays valid.
    void attach(const std::vector<TrackLibrary::LibraryTrack>& moved) { tracks = &moved; }

    // The lower-cased search text for a keystroke's needle.
    static std::string foldForSearch(const juce::String& text);
    // The rows of `from` whose track holds the needle (lower-cased, in one of the searched
    // fields), in the order of `from`. The texts are read in the order they were loaded
    // (one block), whatever the order of `from`: read in a sorted order they would be
    // fetched from all over memory.
    std::vector<int> rowsContaining(const std::vector<int>& from, const std::string& foldedNeedle) const;
    const juce::String& driveRootOf(size_t track) const { return roots[track]; }

    // Sorts rows (indexes into the loaded tracks) stably by a column (1 to 9); the
    // STEMS column asks stemState for each row's path (0 for all when it is empty).
    void sort(std::vector<int>& rows, int columnId, bool forwards,
              const std::function<int(const juce::String&)>& stemState);

    // "8A", "12b" (trimmed): number 1-12 and letter A/B as number * 2 + (B ? 1 : 0);
    // -1 for anything else.
    static int camelotCode(const juce::String& text);

    // The value a column sorts by.
    static juce::String textValue(const TrackLibrary::LibraryTrack& track, int columnId);
    static double numberValue(const TrackLibrary::LibraryTrack& track, int columnId);

private:
    bool contains(size_t track, const std::string& foldedNeedle) const;
    const std::vector<int>& ranksFor(int columnId);
    void sortByStemState(std::vector<int>& rows, bool forwards,
                         const std::function<int(const juce::String&)>& stemState) const;

    const std::vector<TrackLibrary::LibraryTrack>* tracks = nullptr;
    // Every track's search text, one after another; track i's is [textStart[i],
    // textStart[i + 1]).
    std::string searchText;
    std::vector<size_t> textStart;
    std::vector<juce::String> roots;
    std::vector<int> camelot;
    std::map<int, std::vector<int>> ranks; // by text column, built on first use
};
} // namespace zorvan
