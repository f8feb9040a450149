/*
 * Checks the built-in controller profiles from three sides: a catalogue of models with exact
 * binding counts, the recognition of device names, and the rules by which a PioneerLayout becomes
 * bindings. The table-driven tests load a profile into a new MidiMap for each row and compare its
 * bindings and captured log lines with the row. The layout test skips the catalogue and calls
 * bindPioneerLayout on a changed starting layout. Helpers look bindings up by action and keep
 * their order, so the comparisons also pin the order in which a profile adds them.
 */
#include "engine/controllers/LayoutProfiles.h"
#include "engine/controllers/MidiActions.h"
#include "engine/controllers/MidiMap.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace zorvan
{
namespace
{
using controllertest::binding;
using Kind = MidiBinding::Kind;

// One catalogue row. The model text serves three times: as the name to load, as the name
// recognition must return, and as part of the expected log line, so its spelling and case must
// match exactly.
struct Expected
{
    const char* maker;
    const char* model;
    // An exact count, not a minimum: adding or removing a single binding in a profile means
    // changing its row here.
    int bindings;
};

// Every factory model in catalogue order, with the number of bindings its profile has.
const Expected catalogue[] = {
    {"Pioneer DJ", "DDJ-SR2", 845},
    {"Pioneer DJ", "DDJ-SR", 757},
    {"Pioneer DJ", "DDJ-SX", 727},
    {"Pioneer DJ", "DDJ-SX2", 727},
    {"Pioneer DJ", "DDJ-SX3", 727},
    {"Pioneer DJ", "DDJ-RX", 725},
    {"Pioneer DJ", "DDJ-SZ", 730},
    {"Pioneer DJ", "DDJ-SZ2", 724},
    {"Pioneer DJ", "DDJ-RR", 726},
    {"Pioneer DJ", "DDJ-RZ", 730},
    {"Pioneer DJ", "DDJ-RZX", 724},
    {"Pioneer DJ", "DDJ-SB", 195},
    {"Pioneer DJ", "DDJ-SB2", 387},
    {"Pioneer DJ", "DDJ-SB3", 343},
    {"Pioneer DJ", "DDJ-RB", 337},
    {"Pioneer DJ", "DDJ-200", 551},
    {"Pioneer DJ", "DDJ-400", 584},
    {"Pioneer DJ", "DDJ-FLX4", 582},
    {"Pioneer DJ", "DDJ-FLX6", 1169},
    {"Pioneer DJ", "DDJ-800", 1191},
    {"Pioneer DJ", "DDJ-1000", 1208},
    {"Pioneer DJ", "DDJ-FLX10", 1189},
    {"Pioneer DJ", "DDJ-REV1", 1145},
    {"Pioneer DJ", "DDJ-REV5", 1198},
    {"Pioneer DJ", "DDJ-REV7", 589},
    {"Pioneer DJ", "DDJ-GRV6", 1177},
    {"Pioneer DJ", "DDJ-FLX2", 553},
    {"Pioneer DJ", "XDJ-RX3", 623},
    {"Pioneer DJ", "XDJ-XZ", 623},
    {"Pioneer DJ", "XDJ-AZ", 627},
    {"Pioneer DJ", "OPUS-QUAD", 39},
    {"Pioneer DJ", "DDJ-XP1", 1117},
    {"Pioneer DJ", "DDJ-XP2", 1117},
    {"Pioneer DJ", "DDJ-SP1", 540},
    {"Pioneer DJ", "DDJ-WeGO", 124},
    {"Pioneer DJ", "DDJ-WeGO2", 124},
    {"Pioneer DJ", "DDJ-WeGO3", 68},
    {"Pioneer DJ", "DDJ-WeGO4", 82},
    {"Pioneer DJ", "DDJ-S1", 57},
    {"Numark", "Mixtrack Pro FX", 114},
    {"Numark", "Mixtrack Platinum FX", 205},
    {"Numark", "Mixtrack Platinum", 174},
    {"Numark", "Mixtrack Pro 3", 54},
    {"Numark", "Mixtrack Pro II", 43},
    {"Numark", "Mixtrack II", 50},
    {"Numark", "Mixtrack", 43},
    {"Numark", "NS4FX", 174},
    {"Numark", "NS6II", 179},
    {"Numark", "NS7", 46},
    {"Numark", "NS6", 132},
    {"Numark", "N4", 81},
    {"Numark", "Mixstream Pro", 49},
    {"Numark", "Party Mix", 41},
    {"Numark", "Numark Scratch", 47},
    {"Numark", "DJ2GO2 Touch", 47},
    {"Numark", "DJ2Go", 21},
    {"Numark", "iDJ Live II", 25},
    {"Numark", "Omni Control", 35},
    {"Numark", "Total Control", 35},
    {"Numark", "V7", 42},
    {"Rane", "TWELVE", 72},
    {"Rane", "Sixty-One", 18},
    {"Rane", "Sixty-Two", 43},
    {"Rane", "Sixty-Eight", 55},
    {"Rane", "Sixty-Four", 85},
    {"Rane", "RANE One", 88},
    {"Rane", "Rane FOUR", 142},
    {"Rane", "Rane Seventy", 58},
    {"Rane", "TTM57mkII", 64},
};

// The loaded line: the built Rane profiles name their maker before the model.
juce::String loadedLine(const Expected& e)
{
    // TWELVE is the exception because it is listed among the Numark names, as the next test shows.
    // It logs "loaded TWELVE factory profile, 72 bindings", while RANE One gets the prefix on top
    // of its own name: "loaded Rane RANE One factory profile, 88 bindings".
    const bool built = juce::String(e.maker) == "Rane" && juce::String(e.model) != "TWELVE";
    return "midi: loaded " + juce::String(built ? "Rane " : "") + e.model + " factory profile, " +
           juce::String(e.bindings) + " bindings";
}

// Walks the model list and the catalogue side by side, so a reordered list fails even when every
// profile is right. Each model is loaded into an empty map, and every binding is then checked for
// a known action, a valid control and no clash with an earlier binding.
TEST(FactoryProfiles, EveryModelLoadsWithItsBindingCountAndListensToEachControlOnce)
{
    const auto models = MidiMap::getFactoryModels();
    // Has to stop the test on a mismatch, since the loop indexes the catalogue with positions from
    // the model list.
    ASSERT_EQ(models.size(), std::size(catalogue));

    for (size_t i = 0; i < models.size(); ++i)
    {
        const auto& e = catalogue[i];
        SCOPED_TRACE(e.model);
        EXPECT_EQ(models[i].maker, e.maker);
        EXPECT_EQ(models[i].model, e.model);
        // A full model name must resolve to itself and not to a shorter name inside it. "Mixtrack
        // Platinum FX" also contains "Mixtrack Platinum" and "Mixtrack", each followed by a space,
        // so recognition has to prefer the longest.
        EXPECT_EQ(MidiMap::factoryProfileFor(e.model), e.model);

        // Made anew for each model and before the load, so a line logged for an earlier model
        // can't satisfy the checks for this one.
        testkit::LogCapture log;
        MidiMap map;
        ASSERT_TRUE(map.loadFactoryProfile(e.model));
        EXPECT_EQ((int)map.bindings.size(), e.bindings);
        EXPECT_TRUE(log.hasLine(loadedLine(e))) << log.text();
        // "left off" is the wording used when a layout puts two actions on one control. A factory
        // profile must not rely on that fallback, because one of its actions would be lost.
        EXPECT_FALSE(log.contains("left off")) << log.text();

        // Notes are one control, a controller (position or steps) another.
        std::map<std::tuple<bool, int, int>, juce::String> controls;
        for (const auto& b : map.bindings)
        {
            EXPECT_NE(midiActions::find(b.action), nullptr) << b.action;
            // Channels count from 1 and numbers from 0, so 1 to 16 and 0 to 127 cover the whole
            // MIDI range.
            EXPECT_TRUE(b.channel >= 1 && b.channel <= 16 && b.number >= 0 && b.number <= 127)
                << b.action << " " << b.describeControl();
            // cc and relcc both give false here, so an absolute and a relative binding of
            // controller 7 on one channel collide, while note 7 on that channel does not.
            const auto key = std::make_tuple(b.kind == MidiBinding::note, b.channel, b.number);
            // emplace leaves an existing entry alone, so on a clash `at` still holds the first
            // action and the message can name both. Binding the same action twice to one control
            // fails here as well.
            const auto [at, fresh] = controls.emplace(key, b.action);
            EXPECT_TRUE(fresh) << b.describeControl() << " carries " << at->second << " and " << b.action;
        }
    }
}

// Pins the lists of names first, then what a device name resolves to and loads, and last the
// stricter matching of the makers' own loaders.
TEST(FactoryProfiles, CatalogueListsAndRecognitionTable)
{
    EXPECT_EQ(MidiMap::getPioneerModelNames().size(), 37);
    EXPECT_EQ(MidiMap::getPioneerModelNames()[0], "DDJ-SX");
    EXPECT_EQ(MidiMap::getPioneerModelNames()[36], "DDJ-S1");
    EXPECT_EQ(MidiMap::getNumarkModelNames(false).size(), 21);
    // The catalogue files this model under Rane, yet it closes the Numark list, which is why its
    // log line has no maker prefix.
    EXPECT_EQ(MidiMap::getNumarkModelNames(false)[20], "TWELVE");
    // With true the list also holds alternative spellings, such as "Mixtrack 3" next to "Mixtrack
    // Pro 3", growing from 21 names to 25.
    EXPECT_EQ(MidiMap::getNumarkModelNames(true).joinIntoString(","),
              "Mixtrack Platinum FX,Mixtrack Platinum,Mixtrack Pro 3,Mixtrack 3,Mixtrack Pro II,Mixtrack Pro,"
              "Mixtrack II,Mixtrack 2,Mixtrack,NS4FX,NS6II,NS7,NS6,N4,Mixstream Pro,Party Mix,Numark Scratch,"
              "DJ2GO2 Touch,DJ2GO2,DJ2Go,iDJ Live II,Omni Control,Total Control,V7,TWELVE");
    EXPECT_EQ(MidiMap::getRaneModelNames(true).joinIntoString(","),
              "Sixty-One,Sixty-Two,Sixty-Eight,Sixty-Four,RANE One,Rane FOUR,Rane Seventy,Seventy A-Trak,"
              "TTM57mkII,TTM 57mkII,TTM57 mkII");
    const auto names = MidiMap::getFactoryProfileNames();
    // The three on top are the models outside the makers' lists: DDJ-SR2, DDJ-SR and Mixtrack Pro
    // FX. With 37 Pioneer names, 25 Numark and 11 Rane names including alternative spellings, that
    // makes 76.
    EXPECT_EQ(names.size(), 3 + 37 + 25 + 11);
    EXPECT_EQ(names.indexOf("DDJ-SR2"), 0);
    EXPECT_EQ(names.indexOf("DDJ-SR"), 1);

    // The recognised name is the listed spelling that matched, not the catalogue's main one:
    // "Mixtrack 3 MIDI 1" gives "Mixtrack 3", with the 54 bindings of Mixtrack Pro 3.
    struct Case
    {
        juce::String deviceName;
        juce::String recognised;
        juce::String loadedLine; // empty: nothing loads
    };
    // Case is ignored and the text may stand anywhere in the device name. "DDJ-SRX" fails because
    // an X follows "DDJ-SR", and "DDJ-400-" because even a hyphen counts as a continuation. The
    // UTF-8 literals are split because a hex escape takes in every hex digit after it: "\xaf"
    // followed directly by "c" would be read as one oversized escape.
    const Case cases[] = {
        {"DDJ-SR2 MIDI 1", "DDJ-SR2", "midi: loaded DDJ-SR2 factory profile, 845 bindings"},
        {"PIONEER DDJ-SR2", "DDJ-SR2", "midi: loaded DDJ-SR2 factory profile, 845 bindings"},
        {"ddj-sr", "DDJ-SR", "midi: loaded DDJ-SR factory profile, 757 bindings"},
        {"mixtrack pro fx midi 1", "Mixtrack Pro FX", "midi: loaded Mixtrack Pro FX factory profile, 114 bindings"},
        {"DDJ-SRX", "", ""},
        {"DDJ-SX2 MIDI 1", "DDJ-SX2", "midi: loaded DDJ-SX2 factory profile, 727 bindings"},
        {"Mixtrack 3 MIDI 1", "Mixtrack 3", "midi: loaded Mixtrack 3 factory profile, 54 bindings"},
        {"Seventy A-Trak", "Seventy A-Trak", "midi: loaded Rane Seventy A-Trak factory profile, 58 bindings"},
        {"TTM57 mkII MIDI 1", "TTM57 mkII", "midi: loaded Rane TTM57 mkII factory profile, 64 bindings"},
        {"DDJ-WeGO2 MIDI 1", "DDJ-WeGO2", "midi: loaded DDJ-WeGO2 factory profile, 124 bindings"},
        // Only the character after a name is tested; the end of the text counts.
        {"XDDJ-400", "DDJ-400", "midi: loaded DDJ-400 factory profile, 584 bindings"},
        {"Pioneer DDJ-400", "DDJ-400", "midi: loaded DDJ-400 factory profile, 584 bindings"},
        {"DDJ-400-", "", ""},
        {"DDJ-4000", "", ""},
        {"", "", ""},
        {juce::String::fromUTF8("\xc3\x9c"
                                "n"
                                "\xc3\xaf"
                                "c DJ \xe2\x80\x94 N4 \xe2\x9c\x93"),
         "N4", "midi: loaded N4 factory profile, 81 bindings"},
        {juce::String::fromUTF8("\xe6\x97\xa5\xe6\x9c\xac DDJ"), "", ""},
        {"Midi Through Port-0", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.deviceName);
        EXPECT_EQ(MidiMap::factoryProfileFor(c.deviceName), c.recognised);

        MidiMap map;
        map.bindings.push_back(binding(MidiBinding::note, 1, 60, "deck1.play"));
        testkit::LogCapture log;
        // An empty expected line stands for a false return too, so one field decides both the
        // result and which branch below applies.
        EXPECT_EQ(map.loadFactoryProfile(c.deviceName), c.loadedLine.isNotEmpty());
        if (c.loadedLine.isEmpty())
        {
            // Unknown: the previous bindings stay and nothing is said.
            ASSERT_EQ(map.bindings.size(), 1u);
            EXPECT_EQ(map.bindings[0].action, "deck1.play");
            EXPECT_TRUE(log.lines().isEmpty()) << log.text();
        }
        else
        {
            EXPECT_TRUE(log.hasLine(c.loadedLine)) << log.text();
        }
    }

    // The makers' own loaders take a listed name exactly.
    for (const auto& name : {"ddj-sx", "DDJ-SX ", "mixtrack", "rane one", "TWELVE ", ""})
    {
        SCOPED_TRACE(name);
        MidiMap map;
        map.bindings.push_back(binding(MidiBinding::note, 1, 60, "deck1.play"));
        testkit::LogCapture log;
        // Unlike loadFactoryProfile, which accepts "ddj-sr", these loaders reject a change of case
        // or a trailing space. Every call has to fail, so the three can share one map and one log.
        EXPECT_FALSE(map.loadPioneerProfile(name));
        EXPECT_FALSE(map.loadNumarkProfile(name));
        EXPECT_FALSE(map.loadRaneProfile(name));
        EXPECT_EQ(map.bindings.size(), 1u);
        EXPECT_TRUE(log.lines().isEmpty()) << log.text();
    }
}

// An expected binding. The defaults are the plain case, offset64 with a range of 0 to 1, so a row
// spells out only what differs. Notes that need another range still write offset64, just to reach
// the min and max positions.
struct Bound
{
    Kind kind;
    int channel;
    int number;
    MidiBinding::RelativeMode mode = MidiBinding::offset64;
    float min = 0.0f;
    float max = 1.0f;
};

// Returns the matches in profile order. The pointers lead into map.bindings, so the map must
// outlive the result and its bindings must not be changed meanwhile.
std::vector<const MidiBinding*> bindingsOf(const MidiMap& map, const juce::String& action)
{
    std::vector<const MidiBinding*> found;
    for (const auto& b : map.bindings)
        if (b.action == action)
            found.push_back(&b);
    return found;
}

// Rows the profiles' own edge cases name: every binding of the action, in order.
TEST(FactoryProfiles, SpotBindingsFromTheModelTables)
{
    const auto note = MidiBinding::note;
    const auto cc = MidiBinding::cc;
    const auto relcc = MidiBinding::relcc;
    // An empty expected list is a check of its own: the profile must not bind that action at all.
    struct Case
    {
        const char* model;
        const char* action;
        std::vector<Bound> expected;
    };
    // A range can run backwards. The second Mixtrack Pro FX crossfader entry goes from 1 to 0, and
    // one of the two pitch.nudge buttons goes from 0 to -1, so two buttons push one action in
    // opposite directions. Channels need not equal deck numbers: NS6 has deck 1 on channel 2 and
    // deck 4 on channel 5.
    const Case cases[] = {
        {"DDJ-SR2", "deck1.select", {{note, 1, 85}}},
        {"DDJ-SR2", "deck3.select", {{note, 3, 85}, {note, 3, 86}}},
        {"DDJ-SR2", "deck2.fx.beats", {{relcc, 6, 0, MidiBinding::twosComplement}}},
        {"DDJ-SR2", "mixer.deck4.cue", {{note, 4, 84}, {note, 4, 104}}},
        {"DDJ-SR", "browser.double.4", {{note, 7, 97}}},
        {"Mixtrack Pro FX", "mixer.crossfader", {{cc, 16, 8}, {cc, 2, 8, MidiBinding::offset64, 1.0f, 0.0f}}},
        {"Mixtrack Pro FX", "deck2.pitch.nudge", {{note, 2, 11}, {note, 2, 12, MidiBinding::offset64, 0.0f, -1.0f}}},
        {"Mixtrack Pro FX", "deck1.fx.on", {{cc, 9, 3}, {note, 10, 3}}},
        {"OPUS-QUAD", "deck1.master", {{note, 1, 30}}},
        {"OPUS-QUAD", "deck4.master", {{note, 4, 30}}},
        {"OPUS-QUAD", "deck1.playpause", {}},
        {"XDJ-RX3", "mixer.deck1.cue", {{cc, 5, 70}}},
        {"DDJ-SX", "deck4.fx.filter", {{cc, 7, 32}}},
        {"DDJ-SX2", "deck4.fx.filter", {{cc, 7, 26}}},
        {"DDJ-SB", "deck1.mode.loop", {{note, 1, 30}, {note, 1, 32}}},
        {"DDJ-WeGO4", "deck1.hotcue.1", {{note, 1, 46}, {note, 1, 60}}},
        {"DDJ-WeGO4", "mixer.deck1.eq.mid", {}},
        {"TWELVE", "deck3.jog.scratch", {{relcc, 3, 6, MidiBinding::delta, 0.0f, 0.167f}}},
        {"TWELVE", "deck2.pitch.nudge", {{note, 2, 24, MidiBinding::offset64, 0.0f, -1.0f}, {note, 2, 25}}},
        {"NS6", "deck1.jog.scratch", {{relcc, 2, 0, MidiBinding::pair14, 0.0f, 0.0366f}}},
        {"NS6", "deck4.jog.scratch", {{relcc, 5, 0, MidiBinding::pair14, 0.0f, 0.0366f}}},
        {"N4", "mixer.deck1.cue", {{cc, 1, 92}, {note, 1, 49}}},
        {"N4", "deck1.playpause", {{note, 2, 17}}},
        {"RANE One", "deck1.pitch.nudge", {{note, 1, 11}, {note, 1, 12, MidiBinding::offset64, 0.0f, -1.0f}}},
        {"RANE One", "deck1.jog", {}},
        {"RANE One", "deck1.jog.scratch", {}},
        {"Rane FOUR", "deck3.hotcue.1", {}},
        {"Rane FOUR", "deck3.pad.shift.1", {}},
        {"Rane FOUR", "deck4.jog.scratch", {{relcc, 4, 6, MidiBinding::delta, 0.0f, 0.167f}}},
        {"TTM57mkII", "browser.scroll", {{relcc, 16, 0}}},
        {"TTM57mkII", "browser.scroll.fast", {{relcc, 16, 1}}},
        {"Sixty-Eight", "mixer.deck3.volume", {{cc, 1, 83}}},
        {"Sixty-Eight", "mixer.deck4.cue", {{note, 1, 62}}},
        {"Sixty-Eight", "deck1.loop.auto", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.model) + " " + c.action);
        MidiMap map;
        ASSERT_TRUE(map.loadFactoryProfile(c.model));
        const auto found = bindingsOf(map, c.action);
        // Guards the indexing into c.expected below. As a fatal check it ends the whole test, so
        // the rows after a wrong count are not run.
        ASSERT_EQ(found.size(), c.expected.size());
        for (size_t i = 0; i < found.size(); ++i)
        {
            const auto& b = *found[i];
            const auto& e = c.expected[i];
            EXPECT_EQ(b.kind, e.kind) << i;
            EXPECT_EQ(b.channel, e.channel) << i;
            EXPECT_EQ(b.number, e.number) << i;
            EXPECT_EQ(b.relativeMode, e.mode) << i;
            EXPECT_FLOAT_EQ(b.min, e.min) << i;
            EXPECT_FLOAT_EQ(b.max, e.max) << i;
            // Reversed controls are expressed by swapping min and max, so the separate invert flag
            // has to stay off in all of these rows.
            EXPECT_FALSE(b.invert);
        }
    }

    // The first binding of one profile and the last of another pin both ends of the order in which
    // bindings are added.
    MidiMap sr2;
    sr2.loadFactoryProfile("Pioneer DDJ-SR2");
    EXPECT_EQ(sr2.bindings.front().action, "deck1.playpause");
    EXPECT_EQ(sr2.bindings.front().kind, MidiBinding::note);
    EXPECT_EQ(sr2.bindings.front().channel, 1);
    EXPECT_EQ(sr2.bindings.front().number, 11);

    MidiMap sx;
    sx.loadFactoryProfile("DDJ-SX");
    EXPECT_EQ(sx.bindings.back().action, "browser.double.4");
    EXPECT_EQ(sx.bindings.back().kind, MidiBinding::note);
    EXPECT_EQ(sx.bindings.back().channel, 7);
    EXPECT_EQ(sx.bindings.back().number, 97);
}

// Collects note numbers only, so a cc or relcc binding of the same action is passed over.
// Duplicates and order are kept, which lets a caller see a control that was bound twice.
std::vector<int> notesOf(const MidiMap& map, const juce::String& action, int channel)
{
    std::vector<int> notes;
    for (const auto& b : map.bindings)
        if (b.action == action && b.channel == channel && b.kind == MidiBinding::note)
            notes.push_back(b.number);
    return notes;
}

// The end value is included when a step lands on it: steps(0, 112, 16) gives the eight numbers 0,
// 16, up to 112. The step must be positive, or the loop would not reach its end.
std::vector<int> steps(int from, int to, int by)
{
    std::vector<int> out;
    for (int n = from; n <= to; n += by)
        out.push_back(n);
    return out;
}

// Each block takes its own starting layout and its own map, changes a few fields and checks what
// the generator makes of them, so no setting carries over from one block to the next.
TEST(FactoryProfiles, LayoutGeneratorRules)
{
    using C = PioneerLayout::Control;

    {
        // Two fields naming one note for different actions: the first stays, the second is
        // left off with its line; the same action twice on one control is bound twice.
        auto layout = PioneerLayout::starting();
        layout.name = "Test";
        // Note 100 is given to two different actions to force a clash. 21 is already the starting
        // layout's censor note, so censorSecond repeats the same action on the same control.
        layout.set({{C::gridSet, 100}, {C::keyReset, 100}, {C::censorSecond, 21}});
        testkit::LogCapture log;
        MidiMap map;
        bindPioneerLayout(map, layout);
        EXPECT_TRUE(log.hasLine("midi: factory profile binds channel 1 #100 to deck1.grid.set already - "
                                "deck1.key.reset left off"))
            << log.text();
        EXPECT_EQ(log.count("left off"), 4); // once per deck
        EXPECT_EQ(notesOf(map, "deck1.grid.set", 1), std::vector<int>({100}));
        // The clashing note was this action's only control, so leaving it off leaves the action
        // unbound.
        EXPECT_TRUE(bindingsOf(map, "deck1.key.reset").empty());
        EXPECT_EQ(notesOf(map, "deck1.censor", 1), std::vector<int>({21, 21}));
        // The logged total is the size of the finished map, so bindings that were left off are not
        // part of it.
        EXPECT_TRUE(
            log.hasLine("midi: loaded Test factory profile, " + juce::String((int)map.bindings.size()) + " bindings"));
    }
    {
        // Pads on a pair of channels, four bindings per pad and page.
        auto layout = PioneerLayout::starting();
        // Deck 1 then uses channels 8 and 9, and deck 2 starts at channel 10.
        layout.padChannelPairs = 1;
        MidiMap map;
        bindPioneerLayout(map, layout);
        // Each page spans 16 notes, and a pad answers at its note and eight higher on both
        // channels. Pad 1 of the first page has notes 0 and 8, so eight pages give 16 notes per
        // channel.
        EXPECT_EQ(notesOf(map, "deck1.hotcue.1", 8), steps(0, 120, 8));
        EXPECT_EQ(notesOf(map, "deck1.pad.shift.1", 9), steps(0, 120, 8));
        EXPECT_EQ(notesOf(map, "deck2.hotcue.8", 10).size(), 16u);
        // Counts across all channels: eight pages of four bindings make 32, so none of this pad's
        // bindings sit on a channel other than 8 and 9.
        EXPECT_EQ(bindingsOf(map, "deck1.hotcue.1").size() + bindingsOf(map, "deck1.pad.shift.1").size(), 32u);
    }
    {
        // One channel: the shifted pads eight notes higher.
        auto layout = PioneerLayout::starting();
        MidiMap map;
        bindPioneerLayout(map, layout);
        // With one channel, pad 1 has note 0 on the first page and 16 on the second, while its
        // shifted action takes 8 and 24. The two sets interleave without sharing a note.
        EXPECT_EQ(notesOf(map, "deck1.hotcue.1", 8), steps(0, 112, 16));
        EXPECT_EQ(notesOf(map, "deck1.pad.shift.1", 8), steps(8, 120, 16));
        // No deck-channel filter: the deck's channel-7 filter.
        const auto filter = bindingsOf(map, "deck3.fx.filter");
        ASSERT_EQ(filter.size(), 1u);
        EXPECT_EQ(filter[0]->channel, 7);
        EXPECT_EQ(filter[0]->number, 25);
        // Two units: fx.beats is -1 in the starting layout.
        EXPECT_EQ(bindingsOf(map, "deck1.fx.amount").size(), 1u);
        EXPECT_EQ(bindingsOf(map, "deck2.fx.on").size(), 1u);
        EXPECT_TRUE(bindingsOf(map, "deck1.fx.beats").empty());
    }
    {
        auto layout = PioneerLayout::starting();
        // Giving deckFilter a number moves the filter to the deck's own channel. It replaces the
        // channel 7 control instead of adding to it, hence the single match below.
        layout.set({{C::deckFilter, 40}});
        layout.decks = 2;
        // Effect units are bound under deck names, unit 1 as deck1.fx and unit 2 as deck2.fx. With
        // one unit deck 2 has no fx.amount, although the deck itself exists and keeps its filter.
        layout.fxUnits = 1;
        MidiMap map;
        bindPioneerLayout(map, layout);
        const auto filter = bindingsOf(map, "deck2.fx.filter");
        ASSERT_EQ(filter.size(), 1u);
        EXPECT_EQ(filter[0]->channel, 2);
        EXPECT_EQ(filter[0]->number, 40);
        EXPECT_EQ(bindingsOf(map, "deck1.fx.amount").size(), 1u);
        EXPECT_EQ(bindingsOf(map, "deck1.fx.amount")[0]->channel, 5);
        EXPECT_TRUE(bindingsOf(map, "deck2.fx.amount").empty());
        // A two-deck layout still binds the third and fourth load and double keys.
        EXPECT_EQ(notesOf(map, "browser.load.3", 7), std::vector<int>({72}));
        EXPECT_EQ(notesOf(map, "browser.double.4", 7), std::vector<int>({97}));
        EXPECT_TRUE(bindingsOf(map, "deck3.playpause").empty());
    }
    {
        auto layout = PioneerLayout::starting();
        layout.fxUnits = 0;
        // The flag after the number marks an extra as per deck. Its action is written without a
        // deck, and the generator puts "deck1." and so on in front; the 9 is a channel that must
        // have no effect.
        layout.extras.push_back({"mode.loop", MidiBinding::note, 9, 120, true, MidiBinding::offset64});
        layout.extras.push_back({"browser.scroll", MidiBinding::relcc, 12, 5, false, MidiBinding::twosComplement});
        MidiMap map;
        bindPioneerLayout(map, layout);
        for (const auto* action : {"deck1.fx.amount", "deck1.fx.echo", "deck2.fx.on", "deck1.fx.beats"})
            EXPECT_TRUE(bindingsOf(map, action).empty()) << action;
        // A per-deck extra binds on each deck's own channel, ignoring its channel.
        EXPECT_EQ(notesOf(map, "deck4.mode.loop", 4), std::vector<int>({105, 120}));
        const auto scroll = bindingsOf(map, "browser.scroll");
        // Entry 0 is the starting layout's own scroll control and entry 1 the extra, which keeps
        // channel 12 and its relative mode because it is not per deck.
        ASSERT_EQ(scroll.size(), 2u);
        EXPECT_EQ(scroll[1]->channel, 12);
        EXPECT_EQ(scroll[1]->relativeMode, MidiBinding::twosComplement);
    }
}
} // namespace
} // namespace zorvan
