#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zorvan::midiMessages
{
// A channel message that lacks the data bytes its status asks for is read as no control
// at all: JUCE would read its missing bytes from whatever the message's storage holds.
// System messages (SysEx of any length, clock, reset) count as complete.
inline bool isComplete(const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    if (size < 1)
        return false;
    const auto status = message.getRawData()[0];
    if (status < 0x80 || status >= 0xf0)
        return true;
    return size >= juce::MidiMessage::getMessageLengthFromFirstByte(status);
}

inline bool isNote(const juce::MidiMessage& m)
{
    return isComplete(m) && m.isNoteOnOrOff();
}
inline bool isNoteOn(const juce::MidiMessage& m)
{
    return isComplete(m) && m.isNoteOn();
}
inline bool isController(const juce::MidiMessage& m)
{
    return isComplete(m) && m.isController();
}
inline bool isPitchWheel(const juce::MidiMessage& m)
{
    return isComplete(m) && m.isPitchWheel();
}

// The message's channel, 1..16, for table look-ups (messages without one read as 1).
inline int tableChannel(const juce::MidiMessage& m)
{
    return juce::jlimit(1, 16, m.getChannel());
}

// What a binding matches against, read from the message once: its kind of control,
// its channel (0 for messages without one) and its note or controller number.
struct Shape
{
    enum Type
    {
        other,
        note,
        controller,
        pitchWheel
    };
    Type type = other;
    int channel = 0;
    int number = 0;
};

inline Shape shapeOf(const juce::MidiMessage& m)
{
    Shape shape;
    shape.channel = m.getChannel();
    if (isNote(m))
    {
        shape.type = Shape::note;
        shape.number = m.getNoteNumber();
    }
    else if (isController(m))
    {
        shape.type = Shape::controller;
        shape.number = m.getControllerNumber();
    }
    else if (isPitchWheel(m))
    {
        shape.type = Shape::pitchWheel;
    }
    return shape;
}
} // namespace zorvan::midiMessages
