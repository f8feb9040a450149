#pragma once

#include "engine/deck/BeatGrid.h"

#include <string>

namespace zorvan
{
// What the view's rules (sync, auto mix, auto play, loading) read of a deck: a small
// read-only view, so that the rules do not depend on a rendering deck and can be run
// over fake decks. `ProcessorDeck` is the view over a real `DeckProcessor`.
//
// Threading: message thread, as the rules that read it.
class DeckState
{
public:
    // The deck's published beat analysis (never the editable grid).
    struct Beats
    {
        bool published = false; // false: no analysis yet, the other fields are 0
        float bpm = 0.0f;
        double firstBeatSeconds = 0.0;
        float confidence = 0.0f;
    };

    virtual ~DeckState() = default;

    // 0 stopped, 1 playing, 2 paused, as the deck's transport.
    virtual int playbackState() const = 0;
    // Seconds of the track's own time.
    virtual double positionSeconds() const = 0;
    virtual double lengthSeconds() const = 0;
    // The speed change in cents.
    virtual float pitchCents() const = 0;
    // UTF-8; empty when no track is loaded. A streaming key is no file path.
    virtual std::string trackPath() const = 0;
    // The sample rate of the loaded track; 0 without one.
    virtual double sourceSampleRate() const = 0;
    virtual Beats beats() const = 0;
    // The editable grid, and whether the DJ corrected it.
    virtual BeatGrid grid() const = 0;
    virtual bool gridCorrected() const = 0;
    // The grid's beat nearest to the time, never before the track's start; the time
    // itself without a grid.
    virtual double nearestBeatSeconds(double seconds) const = 0;
};
} // namespace zorvan
