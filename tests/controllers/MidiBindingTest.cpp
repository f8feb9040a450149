/*
 * Checks how one binding recognises its control and turns a raw MIDI message or HID report into a
 * number, and how a map keeps its bindings apart. The binding tests go from matching, through
 * absolute, relative and HID values, to the texts and action classes other code asks for. Most are
 * tables of cases, with the case number or name in the failure text. Some decoding depends on
 * earlier input: delta mode compares with the previous message, and a HID value can raise the
 * binding's own full scale, so the order of calls matters in those tests.
 */
#include "engine/controllers/MidiMap.h"
#include "tests/controllers/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvan
{
namespace
{
using controllertest::binding;
using controllertest::bytes;
using controllertest::hidBinding;
using K = MidiBinding;

// A note binding has to match the release as well as the press, in both forms MIDI allows: a
// note-off, and a note-on with velocity 0. Kind, channel and number must all agree, except that cc
// and relcc both listen to controller messages. Velocity and value play no part.
TEST(MidiBinding, MatchesItsOwnControlOnly)
{
    struct Case
    {
        MidiBinding b;
        juce::MidiMessage message;
        bool matches;
    };
    const Case cases[] = {
        {binding(K::note, 1, 11, "deck1.play"), juce::MidiMessage::noteOn(1, 11, (juce::uint8)100), true},
        {binding(K::note, 1, 11, "deck1.play"), juce::MidiMessage::noteOff(1, 11), true},
        {binding(K::note, 1, 11, "deck1.play"), juce::MidiMessage::noteOn(1, 11, (juce::uint8)0), true},
        {binding(K::note, 1, 11, "deck1.play"), juce::MidiMessage::noteOn(2, 11, (juce::uint8)100), false},
        {binding(K::note, 1, 11, "deck1.play"), juce::MidiMessage::noteOn(1, 12, (juce::uint8)100), false},
        {binding(K::note, 1, 11, "deck1.play"), juce::MidiMessage::controllerEvent(1, 11, 5), false},
        {binding(K::cc, 3, 7, "mixer.deck1.volume"), juce::MidiMessage::controllerEvent(3, 7, 5), true},
        {binding(K::relcc, 3, 7, "deck1.jog"), juce::MidiMessage::controllerEvent(3, 7, 5), true},
        {binding(K::cc, 3, 7, "mixer.deck1.volume"), juce::MidiMessage::noteOn(3, 7, (juce::uint8)5), false},
        {binding(K::pitchbend, 2, 0, "deck1.pitch"), juce::MidiMessage::pitchWheel(2, 9000), true},
        {binding(K::pitchbend, 2, 0, "deck1.pitch"), juce::MidiMessage::pitchWheel(1, 9000), false},
        {binding(K::hidbutton, 1, 0, "deck1.play"), juce::MidiMessage::noteOn(1, 0, (juce::uint8)100), false},
        // A controller status without its data bytes is no control at all.
        {binding(K::cc, 1, 0, "mixer.crossfader"), juce::MidiMessage(0xb0), false},
        {binding(K::note, 1, 0, "deck1.play"), juce::MidiMessage::createSysExMessage("\x01\x02", 2), false},
    };
    // The cases have no names, so the index in the message is the way back to the failing row.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].b.matches(cases[i].message), cases[i].matches) << "case " << i;
}

TEST(MidiBinding, AbsoluteValuesRunFromMinToMax)
{
    // A reversed range needs no flag: the value is min + position * (max - min), so with min 1 and
    // max 0 a controller at 127 gives 1 + 1 * (0 - 1) = 0.
    auto reversed = binding(K::cc, 1, 7, "mixer.deck1.volume");
    reversed.min = 1.0f;
    reversed.max = 0.0f;
    auto inverted = binding(K::note, 1, 11, "deck1.censor");
    // For a note, invert swaps press and release, so the release gives 1.
    inverted.invert = true;
    auto scaled = binding(K::cc, 1, 7, "deck1.pitch");
    scaled.min = -1.0f;
    scaled.max = 3.0f;

    struct Case
    {
        MidiBinding b;
        juce::MidiMessage message;
        float value;
    };
    // A note is a switch here: velocity 1 already gives the full 1.0. Controllers divide by 127
    // and pitch bend by 16383, so the wheel's centre of 8192 lands just above one half.
    const Case cases[] = {
        {binding(K::note, 1, 11, "deck1.play"), juce::MidiMessage::noteOn(1, 11, (juce::uint8)1), 1.0f},
        {binding(K::note, 1, 11, "deck1.play"), juce::MidiMessage::noteOff(1, 11), 0.0f},
        {binding(K::note, 1, 11, "deck1.play"), juce::MidiMessage::noteOn(1, 11, (juce::uint8)0), 0.0f},
        {inverted, juce::MidiMessage::noteOn(1, 11, (juce::uint8)127), 0.0f},
        {inverted, juce::MidiMessage::noteOff(1, 11), 1.0f},
        {binding(K::cc, 1, 7, "x"), juce::MidiMessage::controllerEvent(1, 7, 64), 64.0f / 127.0f},
        {reversed, juce::MidiMessage::controllerEvent(1, 7, 127), 0.0f},
        {reversed, juce::MidiMessage::controllerEvent(1, 7, 0), 1.0f},
        {scaled, juce::MidiMessage::controllerEvent(1, 7, 127), 3.0f},
        {binding(K::pitchbend, 1, 0, "x"), juce::MidiMessage::pitchWheel(1, 16383), 1.0f},
        {binding(K::pitchbend, 1, 0, "x"), juce::MidiMessage::pitchWheel(1, 8192), 8192.0f / 16383.0f},
        // A relcc binding fed a note reads the note's position.
        {binding(K::relcc, 1, 11, "x"), juce::MidiMessage::noteOn(1, 11, (juce::uint8)9), 1.0f},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(cases[i].b.valueFor(cases[i].message), cases[i].value) << "case " << i;
}

// Relative controllers send a step, not a position, and each mode packs the sign differently. A
// wrong mode would make a wheel jump or run backwards.
TEST(MidiBinding, RelativeModesDecodeSignedSteps)
{
    struct Case
    {
        MidiBinding::RelativeMode mode;
        bool invert;
        int controllerValue;
        float step;
    };
    // Worked through: offset64 takes 64 off, so 65 is +1. twosComplement takes 128 off from 64
    // upwards, so 127 is -1. signBit uses bit 6 as the sign and the lower bits as the size, so 65
    // is -1 and 64 is 0. A single pair14 message cannot form a step and gives 0, as does a mode
    // value outside the enum.
    const Case cases[] = {
        {K::offset64, false, 0, -64.0f},
        {K::offset64, false, 65, 1.0f},
        {K::offset64, true, 65, -1.0f},
        {K::offset64, false, 64, 0.0f},
        {K::twosComplement, false, 64, -64.0f},
        {K::twosComplement, false, 1, 1.0f},
        {K::twosComplement, false, 127, -1.0f},
        {K::twosComplement, true, 127, 1.0f},
        {K::signBit, false, 65, -1.0f},
        {K::signBit, false, 1, 1.0f},
        {K::signBit, false, 64, 0.0f},
        {K::pair14, false, 100, 0.0f},
        {(MidiBinding::RelativeMode)9, false, 100, 0.0f},
    };
    for (const auto& c : cases)
    {
        auto b = binding(K::relcc, 1, 33, "deck1.jog");
        b.relativeMode = c.mode;
        b.invert = c.invert;
        // If max were applied, the step of 1 would come out as 5.
        b.max = 5.0f; // not scaled in these modes
        EXPECT_FLOAT_EQ(b.valueFor(juce::MidiMessage::controllerEvent(1, 33, c.controllerValue)), c.step)
            << "mode " << (int)c.mode << " value " << c.controllerValue;
    }
}

TEST(MidiBinding, DeltaModeReadsAKnobAsItsChange)
{
    auto b = binding(K::relcc, 1, 33, "deck1.jog");
    b.relativeMode = K::delta;
    // The lambda holds b by reference, because each result depends on the message before it. The
    // expectations below form one sequence and cannot be reordered.
    const auto value = [&](int v) { return b.valueFor(juce::MidiMessage::controllerEvent(1, 33, v)); };

    EXPECT_FLOAT_EQ(value(127), 0.0f) << "the first message only sets the start";
    EXPECT_FLOAT_EQ(value(0), 1.0f) << "127 -> 0 wraps forward";
    EXPECT_FLOAT_EQ(value(127), -1.0f) << "0 -> 127 wraps back";
    EXPECT_FLOAT_EQ(value(120), -7.0f);
    // 56 - 120 = -64 is the largest backward step and is left as it is. The next one, 121 - 56 =
    // 65, is past half of 128 and becomes 65 - 128 = -63.
    EXPECT_FLOAT_EQ(value(56), -64.0f);
    EXPECT_FLOAT_EQ(value(121), -63.0f) << "a jump of 65 is read the short way round";

    // Unlike the modes above, delta multiplies by max: 125 - 121 = 4, times 0.5 is 2, and invert
    // makes it -2.
    b.max = 0.5f;
    b.invert = true;
    EXPECT_FLOAT_EQ(value(125), -2.0f);
}

// A HID binding gets the previous and the current report and fires only if its own bits changed
// between them. Byte numbers count from the start of the buffer, where byte 0 holds the report
// number, so the first data byte is 1.
TEST(MidiBinding, HidValuesComeFromBitsBytesAndPairs)
{
    auto button = hidBinding(K::hidbutton, "Pad", 1, 2, "deck1.play");
    button.hidBit = 3;
    auto invertedButton = button;
    invertedButton.invert = true;
    auto badBit = button;
    // A byte has bits 0 to 7, so bit 9 must never fire, even when the whole byte changes from 0x00
    // to 0xff.
    badBit.hidBit = 9;
    auto outside = hidBinding(K::hidvalue, "Pad", 1, 4, "deck1.pitch");
    auto negativeByte = hidBinding(K::hidvalue, "Pad", 1, -1, "deck1.pitch");
    auto slider = hidBinding(K::hidvalue, "Pad", 1, 1, "deck1.pitch");
    auto invertedSlider = slider;
    invertedSlider.invert = true;
    invertedSlider.min = 2.0f;
    invertedSlider.max = 4.0f;
    auto stick = hidBinding(K::hidvalue, "Pad", 1, 1, "deck1.pitch");
    stick.hidWidth = 2;
    stick.min = 0.5f;
    stick.max = 1.5f;
    // The pair starts on the last byte of a four-byte report, so its second half lies beyond the
    // end. The value then falls back to the single byte, 200 / 255.
    auto cutPair = hidBinding(K::hidvalue, "Pad", 1, 3, "deck1.pitch");
    cutPair.hidWidth = 2;
    auto wheel = hidBinding(K::hidrel, "Pad", 1, 1, "deck1.jog");
    auto invertedWheel = wheel;
    invertedWheel.invert = true;
    auto wideWheel = wheel;
    wideWheel.hidWidth = 2;

    struct Case
    {
        const char* name;
        MidiBinding b;
        std::vector<std::uint8_t> previous, current;
        bool fires;
        float value;
    };
    // A pair is read low byte first: 600 is sent as 0x58, 0x02. That exceeds the starting scale of
    // 255, which grows to 255 * 4 + 3 = 1023 before the division. A wheel takes the short way
    // round its range: 250 to 3 is -247 + 256 = 9, and for two bytes 0xfffe to 0x0002 is 4.
    const Case cases[] = {
        {"press", button, bytes({1, 0, 0x00, 0}), bytes({1, 0, 0x08, 0}), true, 1.0f},
        {"release", button, bytes({1, 0, 0x08, 0}), bytes({1, 0, 0x00, 0}), true, 0.0f},
        {"other bit", button, bytes({1, 0, 0x00, 0}), bytes({1, 0, 0x04, 0}), false, 0.0f},
        {"inverted press", invertedButton, bytes({1, 0, 0x08, 0}), bytes({1, 0, 0x00, 0}), true, 1.0f},
        {"bit 9", badBit, bytes({1, 0, 0x00, 0}), bytes({1, 0, 0xff, 0}), false, 0.0f},
        {"byte past the end", outside, bytes({1, 0, 0, 0}), bytes({1, 0, 0, 9}), false, 0.0f},
        {"negative byte", negativeByte, bytes({1, 0, 0, 0}), bytes({1, 9, 9, 9}), false, 0.0f},
        {"slider", slider, bytes({1, 0, 0, 0}), bytes({1, 51, 0, 0}), true, 0.2f},
        {"slider still", slider, bytes({1, 51, 0, 0}), bytes({1, 51, 7, 0}), false, 0.0f},
        {"inverted slider", invertedSlider, bytes({1, 0, 0, 0}), bytes({1, 255, 0, 0}), true, 2.0f},
        {"stick grows to 1023", stick, bytes({1, 0, 0, 0}), bytes({1, 600 & 0xff, 600 >> 8, 0}), true,
         0.5f + 600.0f / 1023.0f},
        {"pair cut by the end", cutPair, bytes({1, 0, 0, 0}), bytes({1, 0, 0, 200}), true, 200.0f / 255.0f},
        {"wheel forward through 0", wheel, bytes({1, 250}), bytes({1, 3}), true, 9.0f},
        {"wheel back through 0", wheel, bytes({1, 3}), bytes({1, 250}), true, -9.0f},
        {"inverted wheel", invertedWheel, bytes({1, 3}), bytes({1, 250}), true, 9.0f},
        {"wheel still", wheel, bytes({1, 3}), bytes({1, 3}), false, 0.0f},
        {"wide wheel through 0", wideWheel, bytes({1, 0xfe, 0xff}), bytes({1, 0x02, 0x00}), true, 4.0f},
        {"MIDI kind", binding(K::cc, 1, 1, "x"), bytes({1, 0}), bytes({1, 9}), false, 0.0f},
    };
    for (const auto& c : cases)
    {
        // The start value is one that no case expects, so a call that fires without writing a
        // result is caught.
        float value = -100.0f;
        // A fresh const copy for each case: hidValueFor must be callable on a const binding
        // although it may raise hidMax, and the copy keeps that change out of the table.
        const auto b = c.b;
        EXPECT_EQ(b.hidValueFor(c.previous.data(), c.current.data(), (int)c.current.size(), value), c.fires) << c.name;
        // Without a change the output value carries no meaning, so it is compared only for cases
        // that fire.
        if (c.fires)
        {
            EXPECT_NEAR(value, c.value, 1e-6) << c.name;
        }
    }
}

TEST(MidiBinding, HidFullScaleGrowsAndStays)
{
    auto stick = hidBinding(K::hidvalue, "Pad", 1, 1, "deck1.pitch");
    stick.hidWidth = 2;
    float value = 0.0f;
    const auto p = bytes({1, 0, 0});
    const auto big = bytes({1, 0x58, 0x02}); // 600
    ASSERT_TRUE(stick.hidValueFor(p.data(), big.data(), 3, value));
    EXPECT_EQ(stick.hidMax, 1023);
    // From 1023 the scale takes several steps in one call: 4095, 16383, 65535. The reading then
    // equals the scale and gives exactly 1.
    const auto full = bytes({1, 0xff, 0xff}); // 65535
    ASSERT_TRUE(stick.hidValueFor(big.data(), full.data(), 3, value));
    EXPECT_EQ(stick.hidMax, 65535);
    EXPECT_FLOAT_EQ(value, 1.0f);

    // A negative full scale (only a broken file could give one) must not stall the
    // growth rule: -1 * 4 + 3 = -1 for ever.
    auto broken = stick;
    broken.hidMax = -1;
    ASSERT_TRUE(broken.hidValueFor(p.data(), big.data(), 3, value));
    EXPECT_EQ(broken.hidMax, 1023);
    // Zero does grow by the rule, through 3, 15, 63 and 255 to 1023, so it ends at the same scale.
    auto zero = stick;
    zero.hidMax = 0;
    ASSERT_TRUE(zero.hidValueFor(p.data(), big.data(), 3, value));
    EXPECT_EQ(zero.hidMax, 1023);
}

TEST(MidiBinding, DescribesItsControl)
{
    auto pair = hidBinding(K::hidvalue, "Pad", 1, 4, "x");
    pair.hidWidth = 2;
    auto wheel = hidBinding(K::hidrel, "Pad", 1, 4, "x");
    auto button = hidBinding(K::hidbutton, "Pad", 1, 2, "x");
    button.hidBit = 5;
    // A kind outside the enum must still give a text, here "?".
    auto unknown = binding((MidiBinding::Kind)42, 1, 1, "x");

    const std::pair<MidiBinding, const char*> cases[] = {
        {binding(K::note, 2, 60, "x"), "Note 60 ch 2"},
        {binding(K::cc, 1, 7, "x"), "CC 7 ch 1"},
        {binding(K::relcc, 1, 33, "x"), "CC 33 ch 1 rel"},
        {binding(K::pitchbend, 3, 0, "x"), "Pitch bend ch 3"},
        {button, "HID byte 2 bit 5"},
        {hidBinding(K::hidvalue, "Pad", 1, 4, "x"), "HID byte 4"},
        {pair, "HID byte 4-5"},
        {wheel, "HID byte 4 rel"},
        {unknown, "?"},
    };
    for (const auto& [b, text] : cases)
        EXPECT_EQ(b.describeControl(), juce::String(text));
}

TEST(MidiBinding, FromMessageNamesTheControlThatSentIt)
{
    struct Case
    {
        juce::MidiMessage message;
        MidiBinding::Kind kind;
        int channel;
        int number;
    };
    // Whatever is neither a controller nor a pitch bend becomes a note binding numbered by its
    // first data byte: program 9 gives 9, the SysEx gives 0x11, and a lone status byte gives 0.
    // Messages without a channel get channel 1. Pitch bend has number 0, since its data bytes are
    // the position.
    const Case cases[] = {
        {juce::MidiMessage::controllerEvent(5, 19, 3), K::cc, 5, 19},
        {juce::MidiMessage::pitchWheel(16, 3), K::pitchbend, 16, 0},
        {juce::MidiMessage::noteOn(2, 60, (juce::uint8)1), K::note, 2, 60},
        {juce::MidiMessage::programChange(4, 9), K::note, 4, 9},
        {juce::MidiMessage::createSysExMessage("\x11\x22", 2), K::note, 1, 0x11},
        {juce::MidiMessage(0xf6), K::note, 1, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto b = MidiBinding::fromMessage(cases[i].message);
        EXPECT_EQ(b.kind, cases[i].kind) << i;
        EXPECT_EQ(b.channel, cases[i].channel) << i;
        EXPECT_EQ(b.number, cases[i].number) << i;
        // A new binding starts with no remembered value and with the scale of a single byte.
        EXPECT_EQ(b.lastValue, -1) << i;
        EXPECT_EQ(b.hidMax, 255) << i;
    }
}

// Ids missing from the action tables are judged by their ending for held, where ".touch" has to be
// the whole last part, so "app.touchy" fails. There is no such fallback for relative: "app.jog" is
// not relative.
TEST(MidiBinding, ActionClassesForTheHubs)
{
    EXPECT_TRUE(MidiBinding::actionIsHeld("deck1.censor"));
    EXPECT_TRUE(MidiBinding::actionIsHeld("deck2.jog.touch"));
    EXPECT_TRUE(MidiBinding::actionIsHeld("app.pad.touch")) << "unknown ids ending .touch count as held";
    EXPECT_FALSE(MidiBinding::actionIsHeld("deck1.play"));
    EXPECT_FALSE(MidiBinding::actionIsHeld("app.touchy"));
    EXPECT_TRUE(MidiBinding::actionIsRelative("deck1.jog"));
    EXPECT_FALSE(MidiBinding::actionIsRelative("deck1.pitch"));
    EXPECT_FALSE(MidiBinding::actionIsRelative("app.jog"));
}

TEST(MidiMap, AddReplacesOrJoinsAndMovesControls)
{
    MidiMap map;
    map.add(binding(K::note, 1, 11, "deck1.play"), false);
    map.add(binding(K::note, 1, 12, "deck1.play"), false);
    map.add(binding(K::note, 1, 13, "deck1.cue"), false);
    ASSERT_EQ(map.bindings.size(), 3u) << "add without replace keeps the action's other bindings";

    // Replacing drops notes 11 and 12 from deck1.play and appends note 14, while the deck1.cue
    // binding stays.
    map.add(binding(K::note, 1, 14, "deck1.play"), true);
    int plays = 0;
    for (const auto& b : map.bindings)
        plays += b.action == "deck1.play" ? 1 : 0;
    EXPECT_EQ(plays, 1) << "replace leaves exactly one binding for the action";
    EXPECT_EQ(map.bindings.back().number, 14);

    // A control another action holds moves to the new one.
    map.add(binding(K::note, 1, 13, "deck1.stop"), false);
    ASSERT_EQ(map.bindings.size(), 2u);
    EXPECT_EQ(map.bindings[0].action, "deck1.play");
    EXPECT_EQ(map.bindings[1].action, "deck1.stop");

    // Same number, other kind or channel: another control.
    map.add(binding(K::cc, 1, 13, "mixer.crossfader"), false);
    map.add(binding(K::note, 2, 13, "deck2.stop"), false);
    EXPECT_EQ(map.bindings.size(), 4u);

    map.removeAction("deck1.stop");
    EXPECT_EQ(map.bindings.size(), 3u);
    EXPECT_EQ(map.find(juce::MidiMessage::noteOn(1, 14, (juce::uint8)1))->action, "deck1.play");
    EXPECT_EQ(map.findController(1, 13)->action, "mixer.crossfader");
    // Number 14 is bound as a note, so a search for a controller must not find it.
    EXPECT_EQ(map.findController(1, 14), nullptr);
    map.clear();
    EXPECT_TRUE(map.bindings.empty());
}

// Two equal devices can send the same byte and bit, so the device name is part of the identity. A
// button and a value on the same byte also count as different controls.
TEST(MidiMap, HidControlIdentityIncludesDeviceReportByteAndBit)
{
    auto a = hidBinding(K::hidbutton, "Pad (0001:0002)", 1, 3, "deck1.play");
    a.hidBit = 2;
    auto otherBit = a;
    otherBit.hidBit = 3;
    auto otherDevice = a;
    otherDevice.hidDevice = "Pad (0001:0003)";
    auto otherReport = a;
    otherReport.hidReport = 2;
    auto value = hidBinding(K::hidvalue, "Pad (0001:0002)", 1, 3, "x");
    // A value binding uses the whole byte, so a leftover bit number must not make it a different
    // control.
    auto valueOtherBit = value;
    valueOtherBit.hidBit = 6;

    EXPECT_TRUE(a.sameControlAs(a));
    EXPECT_FALSE(a.sameControlAs(otherBit));
    EXPECT_FALSE(a.sameControlAs(otherDevice));
    EXPECT_FALSE(a.sameControlAs(otherReport));
    EXPECT_FALSE(a.sameControlAs(value));
    EXPECT_TRUE(value.sameControlAs(valueOtherBit)) << "the bit counts for buttons only";
}
} // namespace
} // namespace zorvan
