#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::selftest
{
// What the screenshot and action runs of a start will do, and when: read once from the
// switches in the window's constructor, then carried out by timers counted from there.
//
// With tracks given, they load at 1500 ms and are moved into the music at D - 2000 ms,
// the three screenshot runs start at D and the action test at D + 4000 ms. D is the
// delay switch raised to at least 5000 ms (time for the tracks to be read and analysed);
// without tracks it is 2500 ms.
// Threading: none of its own (a value).
struct ScreenshotPlan
{
    static constexpr int loadAtMs = 1500;
    static constexpr int positionBeforeMs = 2000;
    static constexpr int actionTestAfterMs = 4000;
    static constexpr int skinStepMs = 600;
    static constexpr int maximumTracks = 4;

    // The tracks for decks 1 to 4 (at most four), each trimmed; an empty piece stays as
    // an empty path, which the view then refuses on its own.
    juce::StringArray tracks;
    int delayMs = 2500; // D
    bool layouts = false;
    bool skins = false;
    bool transitions = false;
    bool actionTest = false;

    // From the switches' values: the track list ("|" between paths), the delay in
    // milliseconds (a number, default "20000") and the four run switches' flags.
    static ScreenshotPlan from(const juce::String& trackList, const juce::String& delay, bool layouts, bool skins,
                               bool transitions, bool actionTest);
    // From the environment, as the window's constructor reads it.
    static ScreenshotPlan fromEnvironment();

    // The track list split at "|", every piece kept and trimmed, at most four.
    static juce::StringArray splitTracks(const juce::String& trackList);
    // D for that delay value and whether tracks were given.
    static int delayFor(const juce::String& delay, bool withTracks);

    // The tracks are loaded only for the runs that show decks: the skin run alone draws
    // the pictures and loads nothing.
    bool loadsTracks() const { return !tracks.isEmpty() && (layouts || transitions || actionTest); }
    int positionAtMs() const { return delayMs - positionBeforeMs; }
    int actionTestAtMs() const { return delayMs + actionTestAfterMs; }
};

// Whether a run that just ended should end the program: read when each run ends.
bool quitWhenShotRunEnds();
} // namespace zorvan::selftest
