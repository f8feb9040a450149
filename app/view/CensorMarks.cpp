/*
 * Translates between the library's censor regions and a deck's marks, and prepares the lead-in
 * value and its text. On loading, forDeck and suggestions split the stored list by its confirmed
 * flag; on saving, merged joins the deck's marks with what the deck never knew, the words and the
 * open suggestions. Every function works on its arguments alone, so no order of calls is needed.
 */
#include "app/view/CensorMarks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorvan
{
namespace
{
bool near(double a, double b)
{
    return std::abs(a - b) <= CensorMarks::sameTime;
}
} // namespace

std::vector<DeckProcessor::CensorRegion> CensorMarks::forDeck(const std::vector<TrackLibrary::CensorRegion>& stored)
{
    std::vector<DeckProcessor::CensorRegion> regions;
    for (const auto& region : stored)
        if (region.confirmed)
            regions.push_back({region.startSeconds, region.endSeconds, region.reverse});
    return regions;
}

std::vector<std::pair<double, juce::String>>
CensorMarks::suggestions(const std::vector<TrackLibrary::CensorRegion>& stored)
{
    std::vector<std::pair<double, juce::String>> found;
    for (const auto& region : stored)
        if (!region.confirmed)
            found.emplace_back(region.startSeconds, region.word);
    return found;
}

// With a confirmed region 10.000 to 12.000 stored with a word, a mark at 10.004 to 12.003 keeps
// that word; a mark ending at 12.5 loses it. A suggestion at 30.005 is dropped when a mark starts
// at 30.000, whatever their ends, because only starts are compared there.
std::vector<TrackLibrary::CensorRegion> CensorMarks::merged(const std::vector<TrackLibrary::CensorRegion>& stored,
                                                            const std::vector<DeckProcessor::CensorRegion>& marks)
{
    std::vector<TrackLibrary::CensorRegion> result;
    result.reserve(stored.size() + marks.size());
    for (const auto& mark : marks)
    {
        TrackLibrary::CensorRegion region;
        region.startSeconds = mark.startSeconds;
        region.endSeconds = mark.endSeconds;
        region.reverse = mark.reverse;
        region.confirmed = true;
        for (const auto& old : stored)
            if (old.word.isNotEmpty() && near(old.startSeconds, mark.startSeconds) &&
                near(old.endSeconds, mark.endSeconds))
            {
                region.word = old.word;
                break;
            }
        result.push_back(region);
    }
    for (const auto& old : stored)
    {
        // Confirmed regions come back only through the marks, so one deleted on the deck
        // disappears from the library's list as well.
        if (old.confirmed)
            continue;
        bool takenByMark = false;
        for (const auto& mark : marks)
            takenByMark = takenByMark || near(old.startSeconds, mark.startSeconds);
        if (!takenByMark)
            result.push_back(old);
    }
    return result;
}

double CensorMarks::leadInForDecks(double seconds)
{
    // Written as a negated comparison so that a NaN, for which every comparison is false, also
    // gives 0.
    if (!(seconds > 0.0))
        return 0.0;
    return std::min(seconds, 1.0);
}

juce::String CensorMarks::leadInStatus(double seconds)
{
    if (!(seconds > 0.0))
        return "marks start where the button is pressed";
    // Six significant digits, as a plain number: 0.15 s reads 150.
    char text[32];
    std::snprintf(text, sizeof(text), "%g", seconds * 1000.0);
    return "marks start " + juce::String(text) + " ms before the press";
}
} // namespace zorvan
