#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The vocabulary every input speaks. A MIDI or HID control, a key of the computer
// keyboard and a button of an on-screen controller picture all reach the engine as an
// action id (a dotted string) with a float value:
//
//   deck actions      "deck" N "." suffix          N = 1..4   deck1.playpause
//   channel actions   "mixer.deck" N "." suffix    N = 1..4   mixer.deck2.eq.low
//   global actions    the row's id, unchanged                 mixer.crossfader
//
// Tables that serve every deck (keyboard commands, controller pictures) write "#" for
// the deck number and put the number in before sending; ids that reach these functions
// never contain "#".
//
// Each row carries a control class that tells the MIDI and HID layers how to treat the
// raw values of a control bound to it: whether a release is delivered, and whether the
// value is a position or a number of steps.
//
// Threading: the tables and the id list are built once, on first use, under the
// run time's guard for function-local statics, and are read-only afterwards; every
// function here may be called from any thread (the message thread, the MIDI input
// thread and the HID input thread all do).
namespace zorvan::midiActions
{
enum Control : int
{
    trigger = 0,  // momentary command: fires on a non-zero value, a release is not delivered
    held = 1,     // hold to act: the press value and the release value 0 are delivered
    absolute = 2, // a position from a binding's min to its max (normally 0..1)
    relative = 3  // signed steps, positive forward; zero steps are not delivered
};

struct Spec
{
    const char* id;    // the suffix in the deck and channel tables, the whole id in the global table
    const char* label; // lower-case words shown to the user
    Control control;
};

// The three tables in their fixed order: 75 deck rows, 7 channel rows, 21 global rows.
const std::vector<Spec>& deck();
const std::vector<Spec>& mixerChannel();
const std::vector<Spec>& global();

// The row of a whole action id, or null. Exact comparison (case matters); a deck
// number outside 1..4 is unknown. Allocates nothing.
const Spec* find(const juce::String& id);

// Every whole id: deck1. to deck4. with each deck suffix, then mixer.deck1. to
// mixer.deck4. with each channel suffix, then the global ids; 349 ids in that order,
// the order in which the learn menu offers them. Built once.
const juce::StringArray& knownActions();

// The id in words: "Deck A: play or pause", "Mixer B: EQ low", "Crossfader",
// "Browser: load deck C". An id the tables don't know reads with its dots as blanks
// ("Deck C: deck3 foo bar").
juce::String describeAction(const juce::String& id);
} // namespace zorvan::midiActions
