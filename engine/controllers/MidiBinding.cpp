/*
 * Computes action values from raw MIDI messages and HID reports, and creates, compares and
 * describes bindings. In valueFor a relcc controller becomes a signed step, anything else a 0..1
 * position that is inverted and then scaled. HID controls are read by comparing two reports, and
 * hidValueFor yields a value when the control differs between them. Delta mode and hidvalue
 * remember state in the binding, so their results depend on earlier calls.
 */
#include "engine/controllers/MidiBinding.h"

#include "engine/controllers/MidiActions.h"
#include "engine/controllers/MidiMessages.h"

#include <algorithm>

namespace zorvan
{
namespace
{
using midiMessages::isController;
using midiMessages::isNote;
using midiMessages::isPitchWheel;

float absolutePosition(const juce::MidiMessage& m)
{
    // JUCE counts a note-on with velocity 0 as a note-off, so it gives 0.
    if (isNote(m))
        return m.isNoteOn() ? 1.0f : 0.0f;
    if (isController(m))
        return (float)m.getControllerValue() / 127.0f;
    if (isPitchWheel(m))
        return (float)m.getPitchWheelValue() / 16383.0f;
    return 0.0f;
}

float relativeStep(int v, MidiBinding::RelativeMode mode, const MidiBinding& binding)
{
    const float sign = binding.invert ? -1.0f : 1.0f;
    switch (mode)
    {
    case MidiBinding::offset64:
        return sign * (float)(v - 64);
    case MidiBinding::twosComplement:
        // 127 becomes -1, and 64 becomes -64.
        return sign * (float)(v < 64 ? v : v - 128);
    case MidiBinding::signBit:
        return sign * (float)((v & 64) != 0 ? -(v & 63) : (v & 63));
    case MidiBinding::delta:
    {
        const int previous = binding.lastValue;
        // Stored before the first-value check, so the first value sets the reference and yields no
        // step.
        binding.lastValue = v;
        if (previous < 0)
            return 0.0f;
        int d = v - previous;
        // Takes the shorter way round 0..127: from 126 to 2 the difference -124 becomes 4. A
        // change of exactly 64 either way keeps its sign.
        if (d >= 65)
            d -= 128;
        else if (d < -64)
            d += 128;
        // With max 0.5 a change of 4 gives a step of 2.
        return sign * (float)d * binding.max;
    }
    case MidiBinding::pair14:
    default:
        return 0.0f;
    }
}
} // namespace

float MidiBinding::valueFor(const juce::MidiMessage& message) const
{
    if (kind == relcc && isController(message))
        return relativeStep(message.getControllerValue(), relativeMode, *this);

    float a = absolutePosition(message);
    // Inverting before scaling keeps the result within the range: with min 0.2 and max 0.8 an
    // inverted control at its bottom gives 0.8.
    if (invert)
        a = 1.0f - a;
    return min + (max - min) * a;
}

int MidiBinding::hidRaw(const std::uint8_t* report, int length) const
{
    if (report == nullptr || hidByte < 0 || hidByte >= length)
        return 0;
    // Bytes 0x34, 0x12 read as 0x1234. If the high byte lies past the end, the low byte is
    // returned alone.
    if (hidWidth == 2 && hidByte + 1 < length)
        return report[hidByte] | (report[hidByte + 1] << 8);
    return report[hidByte];
}

bool MidiBinding::hidValueFor(const std::uint8_t* previous, const std::uint8_t* current, int length, float& value) const
{
    if (previous == nullptr || current == nullptr || hidByte < 0 || hidByte >= length)
        return false;

    switch (kind)
    {
    case hidbutton:
    {
        if (hidBit < 0 || hidBit > 7)
            return false;
        const bool before = ((previous[hidByte] >> hidBit) & 1) != 0;
        const bool now = ((current[hidByte] >> hidBit) & 1) != 0;
        if (before == now)
            return false;
        // An inverted button gives 0 when pressed and 1 when released; min and max are not
        // applied.
        value = now == invert ? 0.0f : 1.0f;
        return true;
    }
    case hidvalue:
    {
        const int oldRaw = hidRaw(previous, length);
        const int newRaw = hidRaw(current, length);
        if (oldRaw == newRaw)
            return false;
        // A negative full scale would never grow past the raw value (-1 * 4 + 3 = -1).
        if (hidMax < 0)
            hidMax = 255;
        // Each pass appends two one-bits: a raw 300 takes hidMax from 255 to 1023 and reads as
        // about 0.29. The larger scale stays for later reports.
        while (newRaw > hidMax)
            hidMax = hidMax * 4 + 3;
        // hidMax is still 0 here just when newRaw is 0 too; dividing by 1 avoids 0/0.
        float g = std::min(1.0f, (float)newRaw / (float)(hidMax == 0 ? 1 : hidMax));
        if (invert)
            g = 1.0f - g;
        value = min + (max - min) * g;
        return true;
    }
    case hidrel:
    {
        const int range = hidWidth == 2 ? 65536 : 256;
        int d = hidRaw(current, length) - hidRaw(previous, length);
        // A wrapping counter keeps its direction: a byte going from 250 to 5 differs by -245,
        // which becomes 11.
        if (d > range / 2)
            d -= range;
        else if (d < -range / 2)
            d += range;
        if (d == 0)
            return false;
        value = invert ? (float)-d : (float)d;
        return true;
    }
    default:
        return false;
    }
}

bool MidiBinding::sameControlAs(const MidiBinding& other) const
{
    if (kind != other.kind)
        return false;
    if (!isHid())
        return channel == other.channel && number == other.number;
    return hidDevice == other.hidDevice && hidReport == other.hidReport && hidByte == other.hidByte &&
           (kind != hidbutton || hidBit == other.hidBit);
}

juce::String MidiBinding::describeControl() const
{
    const juce::String ch = " ch " + juce::String(channel);
    const juce::String hidBytes =
        "HID byte " + juce::String(hidByte) + (hidWidth == 2 ? "-" + juce::String(hidByte + 1) : juce::String());
    switch (kind)
    {
    case note:
        return "Note " + juce::String(number) + ch;
    case cc:
        return "CC " + juce::String(number) + ch;
    case relcc:
        return "CC " + juce::String(number) + ch + " rel";
    case pitchbend:
        return "Pitch bend" + ch;
    case hidbutton:
        return "HID byte " + juce::String(hidByte) + " bit " + juce::String(hidBit);
    case hidvalue:
        return hidBytes;
    case hidrel:
        return hidBytes + " rel";
    default:
        return "?";
    }
}

MidiBinding MidiBinding::fromMessage(const juce::MidiMessage& message)
{
    MidiBinding b;
    b.channel = std::max(1, message.getChannel());
    if (isController(message))
    {
        // One message cannot tell a knob from an encoder, so reading steps needs kind changed to
        // relcc afterwards.
        b.kind = cc;
        b.number = message.getControllerNumber();
    }
    else if (isPitchWheel(message))
    {
        b.kind = pitchbend;
    }
    else
    {
        b.kind = note;
        b.number = message.getRawDataSize() > 1 ? message.getRawData()[1] : 0;
    }
    return b;
}

bool MidiBinding::actionIsHeld(const juce::String& action)
{
    if (const auto* row = midiActions::find(action))
        return row->control == midiActions::held;
    return action.endsWith(".touch");
}

bool MidiBinding::actionIsRelative(const juce::String& action)
{
    const auto* row = midiActions::find(action);
    return row != nullptr && row->control == midiActions::relative;
}

const char* MidiBinding::kindName(Kind k)
{
    switch (k)
    {
    case note:
        return "note";
    case cc:
        return "cc";
    case relcc:
        return "relcc";
    case pitchbend:
        return "pitchbend";
    case hidbutton:
        return "hidbutton";
    case hidvalue:
        return "hidvalue";
    case hidrel:
        return "hidrel";
    }
    return "note";
}

MidiBinding::Kind MidiBinding::kindFromName(const juce::String& name)
{
    // Searching through kindName keeps both directions in step; a new kind must join this list as
    // well as that switch, or its name reads back as note.
    for (const Kind k : {note, cc, relcc, pitchbend, hidbutton, hidvalue, hidrel})
        if (name == kindName(k))
            return k;
    return note;
}
} // namespace zorvan
