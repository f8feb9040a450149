#pragma once

#include "engine/deck/DeckProcessor.h"
#include "engine/library/database/TrackLibrary.h"

#include <utility>
#include <vector>

namespace zorvan
{
// What a deck's censor marks and the library's censor regions of a track make of each
// other. The library keeps two kinds of region per track: the marks the DJ confirmed
// (with the word the word tool heard there, when it proposed them) and the word tool's
// suggestions, not agreed to yet. A deck plays the confirmed ones only and knows neither
// flag nor word. No state. Any thread.
class CensorMarks
{
public:
    // Two times within this many seconds are the same mark.
    static constexpr double sameTime = 0.01;

    // The deck's list of the track's confirmed regions, in the library's order.
    static std::vector<DeckProcessor::CensorRegion> forDeck(const std::vector<TrackLibrary::CensorRegion>& stored);

    // The suggestions (start, word), in the library's order.
    static std::vector<std::pair<double, juce::String>>
    suggestions(const std::vector<TrackLibrary::CensorRegion>& stored);

    // The stored regions after the deck's marks are saved: every mark, confirmed, with
    // the word of the stored region that has the same start and end; then the
    // suggestions, but those starting where a mark starts (the library keeps one
    // region per start, and the mark wins).
    static std::vector<TrackLibrary::CensorRegion> merged(const std::vector<TrackLibrary::CensorRegion>& stored,
                                                          const std::vector<DeckProcessor::CensorRegion>& marks);

    // The lead-in the decks use: 0 to 1 second; anything else (a number that does not
    // read included) is brought inside.
    static double leadInForDecks(double seconds);
    // The status line for a chosen lead-in.
    static juce::String leadInStatus(double seconds);
};
} // namespace zorvan
