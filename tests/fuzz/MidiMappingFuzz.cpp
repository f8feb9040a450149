// midi-mapping.xml is a file users copy between machines and edit by hand.
#include "engine/controllers/MidiMap.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorvan::fuzz
{
namespace
{
// The reader logs every file it refuses; thousands of inputs need no lines.
struct QuietLog : juce::Logger
{
    // JUCE keeps only a raw pointer to the current logger, so the destructor has to clear it
    // before this object is gone.
    QuietLog() { juce::Logger::setCurrentLogger(this); }
    ~QuietLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String&) override {}
};

int run(const uint8_t* data, size_t size)
{
    // Static, so the logger is installed on the first input and stays for the rest of the process.
    static QuietLog quiet;
    MidiMap map;
    if (!map.loadFromData(data, size, "fuzz"))
        return 0;

    // Whatever was read must be safe to use.
    const uint8_t previous[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    // Bytes 0 and 4 are equal in both reports and the others differ, so bindings meet changed and
    // unchanged bytes. Byte positions come from the file and may lie outside these 8 bytes, which
    // is why the length is passed along.
    const uint8_t current[8] = {1, 255, 128, 7, 0, 64, 255, 1};
    // The note and controller numbers, 11 and 33, also appear in the seeds, so lightly mutated
    // bindings still have a chance to match and reach valueFor.
    const juce::MidiMessage messages[] = {juce::MidiMessage::noteOn(1, 11, (juce::uint8)100),
                                          juce::MidiMessage::controllerEvent(2, 33, 65),
                                          juce::MidiMessage::pitchWheel(3, 9000)};
    for (const auto& b : map.bindings)
    {
        b.describeControl();
        float value = 0.0f;
        b.hidValueFor(previous, current, 8, value);
        for (const auto& m : messages)
            if (b.matches(m))
                b.valueFor(m);
    }
    // A file can load with no bindings at all, and front() on an empty vector is undefined, so an
    // empty action is used then.
    MidiMap::describeAction(map.bindings.empty() ? juce::String() : map.bindings.front().action);
    return 0;
}

std::vector<std::string> seeds()
{
    // The first seed spells out the attributes, the second leaves many of them out, and the third
    // gives a negative hidMax.
    return {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZorvanMidiMap version=\"1\">\n"
        "  <Binding action=\"deck1.play\" kind=\"note\" relative=\"0\" channel=\"1\" number=\"11\" min=\"0.0\" "
        "max=\"1.0\" invert=\"0\"/>\n"
        "  <Binding action=\"deck1.jog\" kind=\"relcc\" relative=\"3\" channel=\"1\" number=\"33\" min=\"0.0\" "
        "max=\"1.0\" invert=\"1\"/>\n"
        "  <Binding action=\"deck1.pitch\" kind=\"hidvalue\" relative=\"0\" channel=\"1\" number=\"0\" min=\"0.0\" "
        "max=\"1.0\" invert=\"0\" hidDevice=\"Acme Pad Pro (1A2B:00FF)\" hidReport=\"1\" hidByte=\"3\" hidBit=\"0\" "
        "hidWidth=\"2\" hidMax=\"1023\"/>\n"
        "</ZorvanMidiMap>\n",
        "<ZorvanMidiMap><Binding action=\"deck2.jog\" kind=\"relcc\" channel=\"2\" number=\"33\"/>"
        "<Binding action=\"deck2.playpause\" channel=\"2\" number=\"11\"/></ZorvanMidiMap>",
        "<ZorvanMidiMap><Binding action=\"deck1.sync\" kind=\"hidbutton\" hidByte=\"7\" hidBit=\"7\" "
        "hidMax=\"-1\"/></ZorvanMidiMap>",
    };
}
} // namespace

const Target midiMapping{"midi_mapping", &run, &seeds};
} // namespace zorvan::fuzz
