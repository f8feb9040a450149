#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
// Where every control on screen is, for a program that drives the application through
// real X input (the soak in bench/soak). Switched on by ZORVAN_SCREEN_MAP=<file>; off,
// nothing of it exists.
//
// The driver writes a request (any short text) into <file>.request; within 50 ms the
// map answers by writing <file> afresh (through a temporary file and a rename, so a
// reader never sees half of it) and removing the request. One line per item, fields
// apart by single spaces and the last three by tabs:
//
//   map <the request's text>
//   window <w> <x> <y> <width> <height> <flags> <class>\t<title>
//   <w> <x> <y> <width> <height> <kind> <flags> <path>\t<title>\t<value>
//
// Windows are the desktop's top-level components front-most last; <w> is a window's
// number. Rectangles are in screen pixels and, for controls, cut to what their parents
// show. Flags are letters, "-" for none: m the window holds the modal component, e
// enabled, t toggled on, k has the keyboard focus. <path> names the control from its
// window down, each step "Class#n", the n-th child of that class (counted among all
// children, shown or not); a table header's columns are steps "column#<id>". <kind> is
// button, slider, combo, text, label, row, column, scrollbar, or the accessibility role
// of anything else. <title> is what a user reads on it (accessibility title, button text,
// name or tooltip), <value> its state: a slider's "<value> <min> <max> <h|v|r>", a row's
// "row <n>", a text box's text.
//
// Threading: message thread only.
class ScreenMap : private juce::Timer
{
public:
    explicit ScreenMap(const juce::File& mapFile);
    ~ScreenMap() override;

    // The map as it stands, headed by "map " + request.
    static juce::String describeScreen(const juce::String& request);

private:
    void timerCallback() override;

    juce::File mapFile, requestFile;
};
} // namespace zorvan
