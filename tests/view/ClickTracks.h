#pragma once

#include "tests/view/ViewRig.h"

#include <vector>

namespace zorvan::testkit
{
// A click track whose exact tempo, first beat and key are stored in the rig's library
// as its analysis, so a deck that loads it publishes exactly those values and a test
// measures what the screen does with them, not what the detector finds.
struct ClickTrackSpec
{
    juce::String name;
    double bpm = 120.0;
    double seconds = 30.0;
    double firstBeat = 0.0;
    double sampleRate = 48000.0;
    int key = -1;
    bool minor = false;
};

juce::File analysedClickTrack(ViewRig& rig, const ClickTrackSpec& spec);

// Loads the file onto deck n through the library's cached analysis and waits for it;
// then places it at the position and plays it when asked.
void loadAnalysed(ViewRig& rig, int n, const juce::File& file, double positionSeconds = 0.0, bool play = false);

// Deck n's position in samples of its own track.
void placeDeck(ViewRig& rig, int n, double seconds);

// Records all four decks for that long while the message loop runs; the onsets of the
// clicks of decks a and b and their offsets (b minus a, in output samples) are returned.
struct ClickOffsets
{
    std::vector<std::int64_t> offsets;
    std::int64_t median = 0;
    std::int64_t worst = 0; // the largest magnitude
};
ClickOffsets recordClickOffsets(ViewRig& rig, int a, int b, int milliseconds);
} // namespace zorvan::testkit
