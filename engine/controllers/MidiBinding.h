#pragma once

#include "engine/controllers/MidiMessages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace zorvan
{
// One physical control tied to one action id, and how the control's raw value becomes
// the action's value. A control is a MIDI note, a controller read as a position, a
// controller read as relative steps, a pitch bend, or a bit, a byte or a little-endian
// byte pair of a HID input report.
//
// Plain data. The value functions run on the MIDI and HID input threads and rewrite the
// two mutable fields (lastValue, hidMax) of the binding they read; whoever owns the
// binding keeps those readers apart from changes (MidiControlHub holds its map under a
// lock while it matches and computes values).
struct MidiBinding
{
    enum Kind : int
    {
        note = 0,
        cc = 1,
        relcc = 2, // a controller read as relative steps
        pitchbend = 3,
        hidbutton = 4,
        hidvalue = 5,
        hidrel = 6 // a HID byte or pair read as relative steps
    };

    // How a relcc controller's value encodes a step.
    enum RelativeMode : int
    {
        offset64 = 0,       // 64 is rest: v - 64
        twosComplement = 1, // 1..63 forward, 127..64 back
        signBit = 2,        // bit 6 is the sign, bits 0..5 the size
        delta = 3,          // an absolute knob read as its change since the last value
        pair14 = 4          // a 14-bit coarse/fine pair read as its change (assembled by the hub)
    };

    // The delta mode keeps the last raw controller value here, the 14-bit relative pair
    // the last 14-bit value; -1 until a value has been seen.
    mutable int lastValue = -1;
    Kind kind = note;
    RelativeMode relativeMode = offset64;
    int channel = 1;        // 1..16; 1 in every HID binding
    int number = 0;         // note or controller 0..127; 0 for pitch bend and HID
    juce::String hidDevice; // the HID hub's display name of the device; empty for MIDI
    int hidReport = 0;      // first byte of the reports the control lives in
    int hidByte = 0;        // offset of the control (of the low byte of a pair)
    int hidBit = 0;         // 0..7, hidbutton only; any other bit never fires
    int hidWidth = 1;       // 2: little-endian pair at hidByte, hidByte + 1
    // Full scale of a hidvalue control; grows while reading (255, 1023, 4095, ...).
    mutable int hidMax = 255;
    juce::String action;
    float min = 0.0f; // sent at the bottom of an absolute control
    float max = 1.0f; // sent at the top; also the step scale of delta and pair14
    bool invert = false;

    static bool isHidKind(Kind k) { return k == hidbutton || k == hidvalue || k == hidrel; }
    bool isHid() const { return isHidKind(kind); }

    // True when the message comes from this binding's control.
    bool matches(const juce::MidiMessage& message) const { return matches(midiMessages::shapeOf(message)); }
    // The same, for a message read once for a walk over many bindings.
    bool matches(const midiMessages::Shape& message) const
    {
        if (message.channel != channel)
            return false;
        switch (kind)
        {
        case note:
            return message.type == midiMessages::Shape::note && message.number == number;
        case cc:
        case relcc:
            return message.type == midiMessages::Shape::controller && message.number == number;
        case pitchbend:
            return message.type == midiMessages::Shape::pitchWheel;
        default:
            return false;
        }
    }

    // The action value of a matching message; may rewrite lastValue.
    float valueFor(const juce::MidiMessage& message) const;

    // True when this HID control changed between two reports of the same device and
    // report id (both `length` bytes), with the new action value in `value`. Offsets
    // outside the report give false. May grow hidMax.
    bool hidValueFor(const std::uint8_t* previous, const std::uint8_t* current, int length, float& value) const;

    // The raw value at hidByte: the byte, or with width 2 the little-endian pair when both
    // bytes lie in the report; 0 when hidByte lies outside it.
    int hidRaw(const std::uint8_t* report, int length) const;

    // True when both bindings listen to the same physical control.
    bool sameControlAs(const MidiBinding& other) const;

    // "CC 33 ch 1 rel", "Pitch bend ch 3", "HID byte 4-5", ...
    juce::String describeControl() const;

    // A new binding for the control that sent the message (channel, kind and number).
    static MidiBinding fromMessage(const juce::MidiMessage& message);

    // The action's class is held; an id the tables don't know counts as held when it
    // ends with ".touch".
    static bool actionIsHeld(const juce::String& action);

    // The tables know the action and its class is relative.
    static bool actionIsRelative(const juce::String& action);

    // The kind's word in the mapping file, and back (anything else reads as note).
    static const char* kindName(Kind kind);
    static Kind kindFromName(const juce::String& name);
};
} // namespace zorvan
