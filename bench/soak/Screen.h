#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// What the program shows, as its screen map tells it (app/selftest/ScreenMap.h): the
// top-level windows, front-most last, and every control in them.
namespace zorvan::soak
{
struct ScreenWindow
{
    int number = 0;
    juce::Rectangle<int> bounds;
    bool modal = false; // holds the modal component: input elsewhere is refused
    juce::String className;
    juce::String title;
};

struct Control
{
    int window = 0;
    juce::Rectangle<int> bounds;
    juce::String kind;  // button, slider, combo, text, label, row, column, menuitem, ...
    juce::String flags; // e enabled, t toggled on, k keyboard focus
    juce::String path;  // "PerformanceView#1/DeckPanel#2/RoundButton#1"
    juce::String title; // what a user reads on it
    juce::String value; // a slider's "<value> <min> <max> <h|v|r>", a row's "row <n>", a text

    bool enabled() const { return flags.containsChar('e'); }
    bool toggled() const { return flags.containsChar('t'); }
    juce::Point<int> centre() const { return bounds.getCentre(); }
    // For a slider: 'h', 'v' or 'r' (rotary).
    char orientation() const { return value.isEmpty() ? 'r' : (char)value.getLastCharacter(); }
};

struct Screen
{
    juce::String answer; // the request the map answered
    std::vector<ScreenWindow> windows;
    std::vector<Control> controls;

    const ScreenWindow* window(int number) const;
    const ScreenWindow* windowTitled(const juce::String& title) const;
    // The window that holds the modal component, if any.
    const ScreenWindow* modalWindow() const;
    // True when a window in front of the control's own covers the point.
    bool covered(juce::Point<int> point, int windowNumber) const;

    // Parses a map; false for text that is not one.
    static bool parse(const juce::String& text, Screen& screen);
};

} // namespace zorvan::soak
