#pragma once

#include "bench/soak/Screen.h"
#include "bench/soak/XInput.h"

#include <functional>
#include <vector>

namespace zorvan::soak
{
// What the gestures may know and change beyond the screen.
struct SoakState
{
    juce::File home;               // the private HOME: paths outside it are not browsed
    juce::File musicFolder;        // the generated tracks
    juce::StringArray trackPaths;  // every generated track
    juce::StringArray searchWords; // words the library's names hold
    double clockStartMs = 0.0;     // the driver's time zero

    // The master recording, as the REC button was seen to switch it: on at, off at
    // (milliseconds of the driver's clock; off 0 while it runs).
    struct Recording
    {
        double onMs = 0.0, offMs = 0.0;
    };
    std::vector<Recording> recordings;
    double lastRecordToggleMs = -1.0e9;
    bool recordClickPending = false; // the next map tells whether the click was taken

    double nowMs() const { return juce::Time::getMillisecondCounterHiRes() - clockStartMs; }
};

// One step of the soak: the screen as the program just described it, the control the
// action was given, and the means to act.
struct SoakStep
{
    const Screen& screen;
    const Control& target;
    XInput& input;
    juce::Random& random;
    SoakState& state;

    // A random int in [low, high].
    int between(int low, int high) { return low + random.nextInt(std::max(1, high - low + 1)); }
    // A random shown, enabled control of the target's window (or any window when
    // sameWindow is false) whose path and kind match, not covered by another window; null
    // when there is none.
    const Control* pick(const juce::String& pathPattern, const juce::String& kinds, bool sameWindow = true);
};

// A gesture: false when it did nothing after all (the step then counts as skipped).
using Gesture = std::function<bool(SoakStep&)>;

// One line of the table of actions. A control is a candidate when its window, path,
// title and kind match: each pattern is a JUCE wildcard (case ignored), alternatives
// apart by "|", an empty pattern matches anything. The window pattern is matched
// against "<window class>:<window title>"; a leading "!" takes any window the rest does
// not match. A fallback line takes only controls that no other line takes.
struct SoakAction
{
    const char* name;
    const char* window;
    const char* path;
    const char* title;
    const char* kinds;
    int weight;
    Gesture gesture;
    bool fallback = false;
};

// REC's titles: its name, or the running recording's clock ("0:05", "12:34").
constexpr const char* recordButtonTitles = "REC|?:??|??:??";

// Wildcard matching as the table uses it.
bool matchesPattern(const juce::String& text, const juce::String& pattern);

// The table: every screen, window and control the soak knows how to use.
const std::vector<SoakAction>& soakActions();
} // namespace zorvan::soak
