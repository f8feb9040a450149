/*
 * Drives MidiFeedback against fake MIDI outputs and checks, message by message, what goes out for
 * lights, pad colours and meters. LightsRig holds the states and levels that the feedback object
 * reads through callbacks, and its ticks are run by hand instead of by the timer. A test plugs
 * named outputs, calls start(), ticks, then takes what an output received, and the helpers sort
 * that into notes, controllers and SysEx. Order matters: plug() comes before start() so that the
 * output is found at once, and six ticks must pass before the seventh sends the lights.
 */
#include "app/controllers/MidiFeedback.h"
#include "engine/controllers/MidiMap.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/controllers/FakeMidiOutputs.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace zorvan
{
namespace
{
using controllertest::bytesOf;
using controllertest::FakeMidiOutputs;
using controllertest::FakeMidiSystem;

// Channel is 1 to 16 as JUCE counts it; velocity is the raw third byte, so an unlit light shows up
// as 0, or as 1 on the Mixtrack Pro FX.
struct NoteOn
{
    int channel, note, velocity;
    bool operator==(const NoteOn& o) const { return channel == o.channel && note == o.note && velocity == o.velocity; }
};

struct Controller
{
    int channel, number, value;
    bool operator==(const Controller& o) const
    {
        return channel == o.channel && number == o.number && value == o.value;
    }
};

// Reads the status byte itself because JUCE's isNoteOn() by default rejects velocity 0, which is
// how many lights are turned off. The mask drops the channel: 0x97 & 0xF0 is 0x90, and
// getChannel() then gives 8. Sending order is kept, so tests can index the result like the light
// table.
std::vector<NoteOn> noteOnsIn(const std::vector<juce::MidiMessage>& messages)
{
    std::vector<NoteOn> out;
    for (const auto& m : messages)
        if (m.getRawDataSize() == 3 && (m.getRawData()[0] & 0xF0) == 0x90)
            out.push_back({m.getChannel(), m.getNoteNumber(), m.getRawData()[2]});
    return out;
}

std::vector<Controller> controllersIn(const std::vector<juce::MidiMessage>& messages)
{
    std::vector<Controller> out;
    for (const auto& m : messages)
        if (m.isController())
            out.push_back({m.getChannel(), m.getControllerNumber(), m.getControllerValue()});
    return out;
}

// Whole messages are compared, framing bytes 0xF0 and 0xF7 included.
std::vector<std::vector<int>> sysExesIn(const std::vector<juce::MidiMessage>& messages)
{
    std::vector<std::vector<int>> out;
    for (const auto& m : messages)
        if (m.isSysEx())
            out.push_back(bytesOf(m));
    return out;
}

const std::vector<int> heartbeatBytes{0xF0, 0x00, 0x20, 0x7F, 0x50, 0x01, 0xF7};
const std::vector<int> pollBytes{0xF0, 0x00, 0x20, 0x7F, 0x03, 0x01, 0xF7};
const std::vector<int> exitDemoBytes{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
const std::vector<int> faderCutsBytes{0xF0, 0x00, 0x20, 0x7F, 0x03, 0xF7};
// The same bytes as pollBytes. The two names mark two moments: this one closes the handshake sent
// on opening, the other is expected on the DDJ-SR2's seventh tick.
const std::vector<int> statusBytes{0xF0, 0x00, 0x20, 0x7F, 0x03, 0x01, 0xF7};
const std::vector<int> keepAliveBytes{0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x04, 0x05, 0x00, 0x50, 0x02, 0xF7};
const std::vector<int> shutdownBytes{0xF0, 0x00, 0x20, 0x7F, 0x02, 0xF7};

// The lights over fake outputs, with states and levels the test sets and ticks it runs.
struct LightsRig
{
    LightsRig() { controllertest::drainMessages(); }

    void plug(const juce::String& name, const juce::String& id) { system->plug(name, id); }

    // Builds the feedback object, which picks and opens an output straight away. Both callbacks
    // capture this, so the rig must stay where it is while feedback lives.
    void start()
    {
        feedback = std::make_unique<MidiFeedback>(
            [this](const juce::String& action)
            {
                // Counts lookups of unknown actions too, so the total shows how often the object
                // asked, whatever the answer.
                ++queries;
                const auto found = states.find(action);
                return found != states.end() ? found->second : 0.0f;
            },
            [this](int meter, float& left, float& right)
            {
                left = levels[meter][0];
                right = levels[meter][1];
            },
            std::make_unique<FakeMidiOutputs>(system));
        // With the real timer stopped, ticks come from tick() alone and tests can count them
        // exactly.
        feedback->stopTimer();
    }

    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            feedback->timerCallback();
    }

    // Runs the six silent ticks after an open and drops what they sent.
    void wakeUp(const juce::String& id)
    {
        tick(6);
        system->take(id);
    }

    // Hands over what the output received and empties its record, so a take after a quiet tick
    // comes back empty.
    std::vector<juce::MidiMessage> take(const juce::String& id) { return system->take(id); }

    // Shared with the FakeMidiOutputs that feedback owns, so a test can still read messages and
    // port counts after feedback is destroyed.
    std::shared_ptr<FakeMidiSystem> system = std::make_shared<FakeMidiSystem>();
    std::map<juce::String, float> states;
    // The meter number is the row: row 1 comes out on channel 1 and row 2 on channel 2, so a
    // device with four meters needs five rows.
    float levels[5][2] = {};
    int queries = 0;
    // Must stay the last member. Members are destroyed in reverse order, so the callbacks' states
    // and levels still exist while the destructor sends its last messages.
    std::unique_ptr<MidiFeedback> feedback;
};

TEST(MidiFeedback, ChoosesTheFirstSupportedOutput)
{
    struct Case
    {
        std::vector<juce::String> outputs;
        juce::String kind;
        juce::String chosen; // identifier; empty for none
    };
    // List order decides, not the kind of support: a Mixtrack at place 1 wins over a DDJ-SR2 at
    // place 2, and a profile device listed first wins over a DDJ-SR2 after it. Names match in any
    // case and anywhere in the port name.
    const Case cases[] = {
        {{"DDJ-SR2 MIDI 1"}, "sr2", "0"},
        {{"Midi Through Port-0", "PIONEER ddj-sr2 MIDI 1"}, "sr2", "1"},
        {{"Mixtrack Pro FX MIDI 1"}, "mtpfx", "0"},
        {{"DDJ-400 MIDI 1"}, "profile", "0"},
        {{"Midi Through Port-0"}, "", ""},
        {{}, "", ""},
        {{"Midi Through Port-0", "Mixtrack Pro FX MIDI 1", "DDJ-SR2 MIDI 1"}, "mtpfx", "1"},
        {{"DDJ-SR2 MIDI 1", "Mixtrack Pro FX MIDI 1"}, "sr2", "0"},
        {{"Rane Seventy MIDI 1", "DDJ-SR2 MIDI 1"}, "profile", "0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::StringArray(c.outputs.data(), (int)c.outputs.size()).joinIntoString(" | "));
        LightsRig rig;
        // The identifier is the place in the list, so "1" both names the chosen port and, read
        // back as a number, finds its name for the log check.
        for (size_t i = 0; i < c.outputs.size(); ++i)
            rig.plug(c.outputs[i], juce::String((int)i));
        testkit::LogCapture log;
        rig.start();
        EXPECT_EQ(rig.feedback->getKind(), c.kind);
        EXPECT_EQ(rig.feedback->isOutputOpen(), c.chosen.isNotEmpty());
        if (c.chosen.isNotEmpty())
        {
            EXPECT_EQ(rig.system->opens[c.chosen], 1);
            EXPECT_TRUE(log.hasLine("midi: lights on " + c.outputs[(size_t)c.chosen.getIntValue()])) << log.text();
        }
        else
        {
            // An unsupported output must not even be opened, and nothing is logged about it.
            EXPECT_TRUE(rig.system->opens.empty());
            EXPECT_TRUE(log.lines().isEmpty()) << log.text();
        }
    }
}

TEST(MidiFeedback, LightTables)
{
    {
        LightsRig rig;
        rig.plug("DDJ-SR2 MIDI 1", "sr2");
        rig.start();
        const auto& lights = rig.feedback->getLights();
        // Four decks of 84 lights, each 19 buttons, the cue light and 8 hot cues in 8 banks, plus
        // 8 at the end: 4 * 84 + 8 = 344.
        ASSERT_EQ(lights.size(), 344u);
        EXPECT_EQ(lights[0].action, "deck1.playpause");
        EXPECT_EQ(lights[15].action, "deck1.mode.hotcue.led");
        EXPECT_EQ(lights[19].action, "mixer.deck1.cue");
        EXPECT_EQ(lights[19].note, 84);
        // Hot cue 2 of deck 1: the second pad of each of the eight banks.
        for (int bank = 0; bank < 8; ++bank)
        {
            // Pads are ordered by hot cue, then by bank, starting at index 20. Hot cue 2 therefore
            // fills 28 to 35, with notes 1, 17, 33 and so on up to 113.
            const auto& pad = lights[20 + 8 + (size_t)bank];
            EXPECT_EQ(pad.action, "deck1.hotcue.2");
            EXPECT_EQ(pad.channel, 8);
            EXPECT_EQ(pad.note, 16 * bank + 1);
            EXPECT_TRUE(pad.isPad);
        }
        EXPECT_EQ(lights[343].action, "deck2.fx.on");
        EXPECT_EQ(lights[343].channel, 7);
        EXPECT_EQ(lights[343].note, 81);
        EXPECT_EQ(rig.feedback->getMeterCount(), 4);
        EXPECT_TRUE(rig.feedback->sendsHeartbeat());
        EXPECT_TRUE(rig.feedback->showsPadColours());
    }
    {
        LightsRig rig;
        rig.plug("Mixtrack Pro FX MIDI 1", "mt");
        rig.start();
        const auto& lights = rig.feedback->getLights();
        ASSERT_EQ(lights.size(), 42u);
        EXPECT_EQ(lights[3].action, "mixer.deck1.cue");
        EXPECT_EQ(lights[3].note, 27);
        EXPECT_EQ(lights[18].action, "deck1.hotcue.8");
        EXPECT_EQ(lights[18].note, 27);
        // Note 27 is also the note of the cue light at index 3, so the note alone would not
        // identify this pad.
        EXPECT_EQ(lights[18].channel, 5);
        EXPECT_EQ(rig.feedback->getMeterCount(), 2);
        EXPECT_FALSE(rig.feedback->sendsHeartbeat());
        EXPECT_FALSE(rig.feedback->showsPadColours());
    }

    // Profile tables: sorted by action, shifted pads light as their hot cue, the mode
    // keys that blink read their ".led" state; meters by family and deck count.
    struct Case
    {
        juce::String model;
        int meters;
        bool heartbeat, keepAlive, padColours;
        bool lit = true; // false: no note binding of the profile lights anything
    };
    // The model is both the port name and the profile name expected in the log. Meters do not
    // depend on lights: the OPUS-QUAD row expects an empty table and still four meters.
    const Case cases[] = {
        {"DDJ-SX", 4, true, false, true},
        {"DDJ-400", 2, false, false, false},
        {"DDJ-1000", 4, false, false, false},
        {"DDJ-FLX4", 2, false, true, false},
        {"DDJ-SB", 2, true, false, false},
        {"OPUS-QUAD", 4, false, false, false, false},
        {"DDJ-SR", 4, true, false, true},
        {"NS6", 0, false, false, false},
        {"Mixtrack Platinum FX", 0, false, false, false},
        {"RANE One", 0, false, false, false},
        {"TWELVE", 0, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model);
        LightsRig rig;
        rig.plug(c.model + " MIDI 1", "p");
        testkit::LogCapture log;
        rig.start();
        ASSERT_EQ(rig.feedback->getKind(), "profile");
        const auto& lights = rig.feedback->getLights();
        EXPECT_EQ(lights.empty(), !c.lit);
        // Equal neighbours are allowed because one action may light several notes. Sorting puts
        // them side by side, which lets a tick ask for their shared state once.
        for (size_t i = 1; i < lights.size(); ++i)
            EXPECT_LE(lights[i - 1].action.compare(lights[i].action), 0) << lights[i].action;
        for (const auto& light : lights)
        {
            EXPECT_FALSE(light.action.contains("pad.shift")) << light.action;
            // A pad is recognised by what follows the first dot: "deck1.hotcue.5" gives "hotcue.5"
            // and is one, while "deck1.mode.hotcue.led" gives "mode.hotcue.led" and is not.
            EXPECT_EQ(light.isPad, light.action.fromFirstOccurrenceOf(".", false, false).startsWith("hotcue."))
                << light.action;
            EXPECT_FALSE(light.action.endsWith("mode.hotcue")) << light.action;
        }
        EXPECT_EQ(rig.feedback->getMeterCount(), c.meters);
        EXPECT_EQ(rig.feedback->sendsHeartbeat(), c.heartbeat);
        EXPECT_EQ(rig.feedback->sendsKeepAlive(), c.keepAlive);
        EXPECT_EQ(rig.feedback->showsPadColours(), c.padColours);
        EXPECT_TRUE(log.hasLine("midi: " + juce::String((int)lights.size()) + " lights from the " + c.model +
                                " profile" + (c.padColours ? ", pads in their cue colours" : "")))
            << log.text();
    }

    // "deck1.pad.shift.5" lights as "deck1.hotcue.5", as a pad, on its own note.
    LightsRig rig;
    rig.plug("Mixtrack Platinum FX", "p");
    rig.start();
    int padFive = 0;
    for (const auto& light : rig.feedback->getLights())
        if (light.action == "deck1.hotcue.5")
        {
            EXPECT_TRUE(light.isPad);
            EXPECT_EQ(light.channel, 5);
            EXPECT_TRUE(light.note == 24 || light.note == 32) << light.note;
            ++padFive;
        }
    // The checks inside the loop would pass unnoticed if no light had this action, so the count
    // proves that both were seen.
    EXPECT_EQ(padFive, 2);
}

TEST(MidiFeedback, WakeUpHeartbeatAndHandshakes)
{
    LightsRig rig;
    rig.plug("DDJ-SR2 MIDI 1", "sr2");
    rig.states["deck1.playpause"] = 1.0f;
    rig.start();
    // Opening a DDJ-SR2 sends nothing by itself; its first message is the heartbeat of the first
    // tick.
    EXPECT_TRUE(rig.take("sr2").empty());

    testkit::LogCapture log;
    // Counting ticks from 0, heartbeats fall on multiples of 4: 0 and 4 in this loop, 8 and 12
    // further down. The wake-up does not hold them back.
    for (int tick = 0; tick < 6; ++tick)
    {
        rig.tick();
        const auto sent = rig.take("sr2");
        EXPECT_TRUE(noteOnsIn(sent).empty()) << tick;
        EXPECT_TRUE(controllersIn(sent).empty()) << tick;
        if (tick % 4 == 0)
            EXPECT_EQ(sysExesIn(sent), std::vector<std::vector<int>>{heartbeatBytes}) << tick;
        else
            EXPECT_TRUE(sent.empty()) << tick;
    }
    // The seventh tick asks where the knobs are and sends the lights and meters.
    rig.tick();
    const auto seventh = rig.take("sr2");
    // This is tick 6, not a multiple of 4, so the poll is the only SysEx expected.
    EXPECT_EQ(sysExesIn(seventh), std::vector<std::vector<int>>{pollBytes});
    EXPECT_TRUE(log.hasLine("midi: asked DDJ-SR2 MIDI 1 where its knobs and faders are")) << log.text();
    EXPECT_EQ(noteOnsIn(seventh).size(), 344u);
    EXPECT_EQ(noteOnsIn(seventh)[0], (NoteOn{1, 11, 127}));
    // All levels are zero, yet each meter is sent once, because the first sending does not depend
    // on a change.
    EXPECT_EQ(controllersIn(seventh).size(), 4u);
    // Tick 7 has no heartbeat due and no state has changed, so it must be silent.
    rig.tick();
    EXPECT_TRUE(rig.take("sr2").empty());
    rig.tick();
    EXPECT_EQ(sysExesIn(rig.take("sr2")), std::vector<std::vector<int>>{heartbeatBytes});
    rig.tick(3);
    EXPECT_TRUE(rig.take("sr2").empty());
    rig.tick();
    EXPECT_EQ(sysExesIn(rig.take("sr2")), std::vector<std::vector<int>>{heartbeatBytes});

    {
        LightsRig mixtrack;
        mixtrack.plug("Mixtrack Pro FX MIDI 1", "mt");
        testkit::LogCapture handshakeLog;
        mixtrack.start();
        // The handshake leaves during start(), before any tick, and its order is part of the
        // check.
        EXPECT_EQ(sysExesIn(mixtrack.take("mt")),
                  (std::vector<std::vector<int>>{exitDemoBytes, faderCutsBytes, statusBytes}));
        EXPECT_TRUE(handshakeLog.hasLine("midi: Mixtrack Pro FX taken out of its demo lightshow"));
        // Twelve ticks run past the wake-up and three multiples of 4, so a repeated handshake, a
        // poll or a heartbeat would show up here.
        mixtrack.tick(12);
        EXPECT_TRUE(sysExesIn(mixtrack.take("mt")).empty());
    }
    {
        LightsRig platinum;
        platinum.plug("Mixtrack Platinum FX MIDI 1", "mp");
        platinum.start();
        // A profile device can have a handshake too; this one goes without faderCutsBytes.
        EXPECT_EQ(sysExesIn(platinum.take("mp")), (std::vector<std::vector<int>>{exitDemoBytes, statusBytes}));
    }
    {
        LightsRig flx4;
        flx4.plug("DDJ-FLX4 MIDI 1", "f");
        flx4.start();
        EXPECT_TRUE(flx4.take("f").empty());
        std::vector<std::vector<int>> sent;
        // Nine ticks cover 0, 4 and 8, hence three keep-alives. They keep the heartbeat's rhythm
        // although sendsHeartbeat() is false for this model.
        for (int tick = 0; tick < 9; ++tick)
        {
            flx4.tick();
            for (const auto& s : sysExesIn(flx4.take("f")))
                sent.push_back(s);
        }
        EXPECT_EQ(sent, (std::vector<std::vector<int>>{keepAliveBytes, keepAliveBytes, keepAliveBytes}));
    }
}

TEST(MidiFeedback, LightsFollowTheirStatesAndAreSentOnlyWhenChanged)
{
    LightsRig rig;
    rig.plug("DDJ-SR2 MIDI 1", "sr2");
    rig.states["deck1.cue"] = 0.5f; // exactly half is off
    rig.states["deck1.sync"] = 0.51f;
    // A NaN state must count as off; the note for deck 2's fourth light, at index 84 + 3, is
    // expected with velocity 0.
    rig.states["deck2.keylock"] = std::numeric_limits<float>::quiet_NaN();
    rig.start();
    rig.wakeUp("sr2");

    // Cleared after the wake-up so that the count below covers a single tick.
    rig.queries = 0;
    rig.tick();
    auto notes = noteOnsIn(rig.take("sr2"));
    ASSERT_EQ(notes.size(), 344u);
    EXPECT_EQ(notes[1], (NoteOn{1, 12, 0}));
    EXPECT_EQ(notes[2], (NoteOn{1, 88, 127}));
    EXPECT_EQ(notes[84 + 3], (NoteOn{2, 26, 0}));
    // One query per run of lights that share an action: 8 hot cues per deck, not 64.
    EXPECT_EQ(rig.queries, 4 * (19 + 1 + 8) + 8 - 2);

    rig.tick();
    EXPECT_TRUE(noteOnsIn(rig.take("sr2")).empty());

    // Crossing the half mark changes one light for the cue button, and the hot cue changes its pad
    // in all eight banks, so nine notes go out. The sync light stays on and is not sent again.
    rig.states["deck1.cue"] = 1.0f;
    rig.states["deck3.hotcue.4"] = 1.0f;
    rig.tick();
    notes = noteOnsIn(rig.take("sr2"));
    ASSERT_EQ(notes.size(), 9u);
    EXPECT_EQ(notes[0], (NoteOn{1, 12, 127}));
    for (int bank = 0; bank < 8; ++bank)
        EXPECT_EQ(notes[1 + (size_t)bank], (NoteOn{10, 16 * bank + 3, 127}));

    // Unplugged: closed without a word to it. Back: every light again after the wake-up.
    rig.system->unplug("sr2");
    // Unplugging alone changes nothing in the object; refreshDevice() is where it notices that its
    // output has gone.
    rig.feedback->refreshDevice();
    EXPECT_FALSE(rig.feedback->isOutputOpen());
    EXPECT_EQ(rig.system->openPorts, 0);
    EXPECT_TRUE(rig.take("sr2").empty());
    rig.tick(8);
    EXPECT_TRUE(rig.take("sr2").empty());

    rig.plug("DDJ-SR2 MIDI 1", "sr2");
    rig.feedback->refreshDevice();
    EXPECT_EQ(rig.system->opens["sr2"], 2);
    rig.wakeUp("sr2");
    rig.tick();
    // The states are the same as before the unplugging, so a full set shows that reopening forgets
    // what was sent earlier. Without that, a controller that comes back dark would stay dark.
    EXPECT_EQ(noteOnsIn(rig.take("sr2")).size(), 344u);
}

TEST(MidiFeedback, RefreshIsOneListingWhenNothingChangedAndRetriesAFailedOpen)
{
    LightsRig rig;
    rig.plug("DDJ-400 MIDI 1", "p");
    rig.system->refused.insert("p");
    testkit::LogCapture log;
    rig.start();
    EXPECT_FALSE(rig.feedback->isOutputOpen());
    EXPECT_EQ(rig.feedback->getKind(), "profile");
    EXPECT_FALSE(rig.feedback->getLights().empty()); // built even when the open failed
    EXPECT_TRUE(log.hasLine("midi: could not open a controller output for its lights")) << log.text();
    // Ticks must cope with a table of lights and no open output to send them to.
    rig.tick(10);

    rig.system->refused.clear();
    rig.feedback->refreshDevice();
    EXPECT_TRUE(rig.feedback->isOutputOpen());
    EXPECT_TRUE(log.hasLine("midi: lights on DDJ-400 MIDI 1")) << log.text();

    // Taken after the successful retry, so the five refreshes below are measured alone: one
    // listing each, no second open and no log line.
    const int listings = rig.system->listings;
    log.clear();
    for (int i = 0; i < 5; ++i)
        rig.feedback->refreshDevice();
    EXPECT_EQ(rig.system->listings, listings + 5);
    EXPECT_EQ(rig.system->opens["p"], 1);
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}

TEST(MidiFeedback, PadColours)
{
    struct Case
    {
        unsigned argb;
        int velocity;
    };
    // Velocity follows the hue and falls by roughly ten for each sixth of the colour circle: red
    // 42, yellow 31, green 21, blue 1. Colours without saturation have no hue to use and get 64.
    const Case cases[] = {
        {0xFFFF0000, 42}, // pure red
        {0xFF808080, 64}, // grey
        {0xFFFFFFFF, 64}, // white
        {0xFF0000FF, 1},  // pure blue
        {0xFF00FF00, 21}, // green
        {0xFFFFFF00, 31}, // yellow
        {0x80FF0000, 42}, // alpha plays no part
    };
    for (const auto& c : cases)
        EXPECT_EQ(MidiFeedback::sr2PadColour(c.argb), c.velocity) << std::hex << c.argb;

    // Grey and white share one velocity, so the colour reported for the pad is plain opaque white.
    EXPECT_EQ(MidiFeedback::sr2PadRgb(0xFF808080), 0xFFFFFFFFu);
    const juce::Colour shown(MidiFeedback::sr2PadRgb(0x80FF0000));
    EXPECT_EQ(shown.getAlpha(), 255);
    EXPECT_NEAR(shown.getHue(), 0.0f, 0.01f);
    // The tolerance allows for rounding to 8 bits: 0.15 * 255 is stored as 38, which reads back as
    // a saturation of about 0.851.
    EXPECT_NEAR(shown.getSaturation(), 0.85f, 0.01f);
    EXPECT_NEAR(shown.getBrightness(), 1.0f, 0.01f);

    LightsRig rig;
    rig.plug("DDJ-SR2 MIDI 1", "sr2");
    rig.start();
    rig.states["deck1.hotcue.1"] = 1.0f;
    rig.states["deck1.hotcue.2"] = 1.0f;
    rig.states["deck1.hotcue.3"] = 1.0f;
    rig.states["deck1.hotcue.4"] = 1.0f;
    // Set after start() but before the first lights go out, so the first full sending already uses
    // these colours.
    rig.feedback->padColour = [](const juce::String& action) -> unsigned
    {
        if (action == "deck1.hotcue.1")
            return 0xFFFF0000;
        if (action == "deck1.hotcue.2")
            return 0xFF808080;
        if (action == "deck1.hotcue.3")
            return 0xFF0000FF;
        return 0; // no colour: plain on
    };
    rig.wakeUp("sr2");
    rig.tick();
    std::map<int, int> velocityByNote;
    for (const auto& n : noteOnsIn(rig.take("sr2")))
        if (n.channel == 8)
            velocityByNote[n.note] = n.velocity;
    // Hot cue n of a bank is note 16 * bank + n - 1. The fifth cue has no state set and stands for
    // an unlit pad, whose colour plays no part.
    for (int bank = 0; bank < 8; ++bank)
    {
        EXPECT_EQ(velocityByNote[16 * bank + 0], 42);
        EXPECT_EQ(velocityByNote[16 * bank + 1], 64);
        EXPECT_EQ(velocityByNote[16 * bank + 2], 1);
        EXPECT_EQ(velocityByNote[16 * bank + 3], 127);
        EXPECT_EQ(velocityByNote[16 * bank + 4], 0);
    }

    // Without the hook, lit pads are plain on; a controller without pad colours never asks.
    rig.feedback->padColour = nullptr;
    // Hot cues 1 to 3 go from 42, 64 and 1 to 127 and so have to be sent again; hot cue 4 was at
    // 127 already.
    rig.tick();
    for (const auto& n : noteOnsIn(rig.take("sr2")))
        EXPECT_EQ(n.velocity, 127);

    LightsRig mixtrack;
    mixtrack.plug("Mixtrack Pro FX MIDI 1", "mt");
    mixtrack.start();
    int asked = 0;
    mixtrack.feedback->padColour = [&](const juce::String&) -> unsigned
    {
        ++asked;
        return 0xFFFF0000;
    };
    mixtrack.states["deck2.hotcue.1"] = 1.0f;
    mixtrack.wakeUp("mt");
    mixtrack.tick();
    const auto notes = noteOnsIn(mixtrack.take("mt"));
    EXPECT_EQ(asked, 0);
    for (const auto& n : notes)
    {
        // Channel 6, note 20 is deck 2's first hot cue, the one state this test turns on for the
        // Mixtrack.
        if (n.channel == 6 && n.note == 20)
            EXPECT_EQ(n.velocity, 127);
        else
            EXPECT_EQ(n.velocity, 1) << n.channel << " " << n.note; // unlit is 1 here, not 0
    }
}

TEST(MidiFeedback, Meters)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        juce::String output;
        float left, right;
        int value;
    };
    // The louder side counts: 0.2 and 0.99 give 126. On the DDJ-SR2 the last steps are set apart,
    // with 0.98 at 116, 0.99 at 126 and 1.0 at 127, while the DDJ-400 rows fit level * 127 and the
    // Mixtrack rows level * 90. A NaN side is ignored in favour of the other, infinity reads as
    // silence, and 4.0 is held at the top value.
    const Case cases[] = {
        {"DDJ-SR2", 0.5f, 0.0f, 59},          {"DDJ-SR2", 0.2f, 0.99f, 126},
        {"DDJ-SR2", 1.0f, 0.3f, 127},         {"DDJ-SR2", 4.0f, 0.0f, 127},
        {"DDJ-SR2", -1.0f, 0.0f, 0},          {"DDJ-SR2", nan, 0.0f, 0},
        {"DDJ-SR2", nan, 0.5f, 59},           {"DDJ-SR2", inf, 0.0f, 0},
        {"DDJ-SR2", 0.98f, 0.0f, 116},        {"Mixtrack Pro FX", 1.0f, 1.0f, 90},
        {"Mixtrack Pro FX", 0.99f, 0.0f, 89}, {"DDJ-400", 1.0f, 0.0f, 127},
        {"DDJ-400", 0.5f, 0.0f, 64},          {"DDJ-SX", 0.99f, 0.0f, 126},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output + " " + juce::String(c.left) + " " + juce::String(c.right));
        LightsRig rig;
        rig.plug(c.output + " MIDI 1", "o");
        rig.levels[1][0] = c.left;
        rig.levels[1][1] = c.right;
        rig.start();
        rig.wakeUp("o");
        rig.tick();
        const auto meters = controllersIn(rig.take("o"));
        ASSERT_FALSE(meters.empty());
        const int controller = c.output == "Mixtrack Pro FX" ? 31 : 2;
        EXPECT_EQ(meters[0], (Controller{1, controller, c.value}));
        // Meter i is on channel i + 1, so this also shows that deck 1's level does not leak into
        // other decks.
        for (size_t i = 1; i < meters.size(); ++i)
            EXPECT_EQ(meters[i], (Controller{(int)i + 1, controller, 0}));
        // The level is unchanged, so the second tick must not repeat the value, even for NaN or
        // infinite input.
        rig.tick();
        EXPECT_TRUE(controllersIn(rig.take("o")).empty());
    }

    // No levels hook: no meters; a Numark profile has none either.
    LightsRig numark;
    numark.plug("NS6 MIDI 1", "n");
    // The rig does supply levels and this one is at full, so the silence below comes from the
    // profile having no meters.
    numark.levels[1][0] = 1.0f;
    numark.start();
    numark.wakeUp("n");
    numark.tick(3);
    EXPECT_TRUE(controllersIn(numark.take("n")).empty());
}

TEST(MidiFeedback, DestructionDarkensAndLeavesTheOutputOpen)
{
    {
        LightsRig rig;
        rig.plug("Mixtrack Pro FX MIDI 1", "mt");
        rig.states["deck1.playpause"] = 1.0f;
        rig.states["deck2.fx.on"] = 1.0f;
        rig.levels[2][0] = 0.5f;
        rig.start();
        rig.wakeUp("mt");
        rig.tick();
        // Empties the record so that what is taken after reset() comes from the destructor alone.
        rig.take("mt");

        testkit::LogCapture log;
        rig.feedback.reset();
        const auto sent = rig.take("mt");
        // Just the two lights that were on are turned off, with velocity 1 since that is unlit on
        // this device. Likewise only deck 2's meter, which was above zero, is set back to 0.
        EXPECT_EQ(noteOnsIn(sent), (std::vector<NoteOn>{{1, 0, 1}, {10, 5, 1}}));
        EXPECT_EQ(controllersIn(sent), (std::vector<Controller>{{2, 31, 0}}));
        ASSERT_FALSE(sent.empty());
        // The shutdown message has to be last, after the lights and meters have been cleared.
        EXPECT_EQ(bytesOf(sent.back()), shutdownBytes);
        EXPECT_EQ(rig.system->keptPorts, 1);
        EXPECT_TRUE(log.hasLine("midi: lights output left for Windows to close")) << log.text();
    }
    {
        LightsRig rig;
        rig.plug("DDJ-SR2 MIDI 1", "sr2");
        rig.states["deck4.hotcue.8"] = 1.0f;
        rig.start();
        rig.wakeUp("sr2");
        rig.tick();
        rig.take("sr2");
        rig.feedback.reset();
        const auto sent = rig.take("sr2");
        // One hot cue lit in eight banks gives eight notes to clear. Unlike the Mixtrack, the
        // DDJ-SR2 gets no closing SysEx.
        EXPECT_EQ(noteOnsIn(sent).size(), 8u);
        EXPECT_TRUE(sysExesIn(sent).empty());
        EXPECT_EQ(rig.system->keptPorts, 1);
    }
    {
        // Nothing open: nothing to say goodbye to.
        LightsRig rig;
        rig.plug("Midi Through Port-0", "t");
        rig.start();
        rig.feedback.reset();
        EXPECT_EQ(rig.system->keptPorts, 0);
    }
}
} // namespace
} // namespace zorvan
