// Whatever a controller sends: MIDI messages of any shape and HID reports of any length
// and id, read by every kind of binding and by the HID hub's report step.
#include "engine/controllers/HidReports.h"
#include "engine/controllers/MidiMap.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorvan::fuzz
{
namespace
{
// Input: one byte n, then n bytes of a MIDI message, then two HID reports of equal
// length (the rest, halved).
int run(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t midiSize = std::min<size_t>(data[0], size - 1);
    const uint8_t* midi = data + 1;
    const uint8_t* rest = midi + midiSize;
    const int reportSize = (int)((size - 1 - midiSize) / 2);

    static const std::vector<MidiBinding> bindings = []
    {
        std::vector<MidiBinding> all;
        for (int kind = 0; kind <= 7; ++kind)
            for (const int place : {-1, 0, 1, 2, 3, 15, 63, 127, 254, 255, 256})
            {
                MidiBinding b;
                b.kind = (MidiBinding::Kind)kind;
                b.relativeMode = (MidiBinding::RelativeMode)(place & 7);
                b.channel = place & 15;
                b.number = place & 127;
                b.hidByte = place;
                b.hidBit = place % 9;
                b.hidWidth = 1 + (place & 1);
                b.hidMax = place * 3;
                b.action = "deck1.jog";
                all.push_back(b);
            }
        return all;
    }();

    if (midiSize > 0)
    {
        const juce::MidiMessage message(midi, (int)midiSize);
        const auto shape = midiMessages::shapeOf(message);
        MidiBinding::fromMessage(message).describeControl();
        for (const auto& b : bindings)
            if (b.matches(shape))
                b.valueFor(message);
    }

    if (reportSize > 0)
    {
        for (const auto& b : bindings)
        {
            float value = 0.0f;
            b.hidValueFor(rest, rest + reportSize, reportSize, value);
            b.hidRaw(rest, reportSize);
        }
        hidReports::ReportState state;
        std::unique_ptr<bool[]> noisy(new bool[(size_t)reportSize]);
        hidReports::remember(state, rest, reportSize);
        hidReports::compare(state, rest + reportSize, reportSize, noisy.get());
        hidReports::remember(state, rest + reportSize, reportSize);
    }
    return 0;
}

std::vector<std::string> seeds()
{
    return {
        std::string("\x03\x90\x0b\x64\x01\x00\x00\x01\xff\x10\x02", 11),
        std::string("\x03\xb1\x21\x41\x01\x80\x01\x02", 8),
        std::string("\x06\xf0\x7e\x00\x06\x01\xf7", 7),
        std::string("\x01\xf8", 2),
        std::string("\x00", 1) + std::string(128, '\x01') + std::string(128, '\x7f'),
    };
}
} // namespace

const Target controllerInput{"controller_input", &run, &seeds};
} // namespace zorvan::fuzz
