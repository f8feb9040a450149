/*
 * Checks how a controller surface is laid out from a MIDI profile, either a factory model's or a
 * small one made for the case. The helpers turn lists of action ids into bindings, each test
 * builds surfaces from them, and the placed controls are then compared by position, label and
 * action id. Positions are in the surface's own design units, so no window is needed. A change to
 * the layout's spacing has to be matched by the numbers here.
 */
#include "app/surfaces/ProfileSurface.h"
#include "engine/controllers/MidiActions.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/surfaces/SurfaceRig.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvan
{
namespace
{
using namespace surfacetest;
using C = ControllerSurface;
using controllertest::binding;

// A profile of the given actions, each on a note of its own.
MidiMap profileOf(std::initializer_list<const char*> actions)
{
    // The ids are full ones, and the notes count up from 0 on channel 1, so no two bindings share
    // a note.
    MidiMap map;
    int number = 0;
    for (const auto* action : actions)
        map.bindings.push_back(binding(MidiBinding::note, 1, number++, action));
    return map;
}

// Every deck action of deck 1, the suffixes given.
MidiMap deckOneProfile(std::initializer_list<const char*> suffixes)
{
    // Takes the part after "deck1.", so "cue" becomes "deck1.cue". Actions outside deck 1 have to
    // be appended by the caller.
    MidiMap map;
    int number = 0;
    for (const auto* suffix : suffixes)
        map.bindings.push_back(binding(MidiBinding::note, 1, number++, "deck1." + juce::String(suffix)));
    return map;
}

// Matches by address, so the control must come from this same surface. A control that was not
// placed records a failure and yields an empty rectangle, which lets the test go on to its next
// check.
juce::Rectangle<float> designOf(const C& surface, const C::Control& control)
{
    for (const auto& p : surface.getPlaced())
        if (p.control == &control)
            return p.design;
    ADD_FAILURE() << "not placed";
    return {};
}

TEST(ProfileSurface, EveryFactoryModelDrawsWithKnownIdsInsideItsArea)
{
    // One recorder serves all the surfaces and is declared before them, so it outlives each one
    // that holds its host.
    RecordingHost recorder;
    for (const auto& [maker, model] : MidiMap::getFactoryModels())
    {
        // Names the model in any failure below, since the same checks run for all of them.
        SCOPED_TRACE(model);
        ProfileSurface surface(recorder.host(), maker, model);
        const auto summary = surface.summary();
        EXPECT_TRUE(summary.startsWith(model + ": ")) << summary;
        EXPECT_TRUE(summary.endsWith(" kinds of control")) << summary;
        EXPECT_GE(surface.designWidth(), 200.0f);
        EXPECT_TRUE(surface.designHeight() == 600.0f || surface.designHeight() == 740.0f);

        const juce::Rectangle<float> area(0, 0, surface.designWidth(), surface.designHeight());
        for (const auto& placed : surface.getPlaced())
        {
            EXPECT_TRUE(area.contains(placed.design)) << placed.design.toString();
            const auto* control = placed.control;
            // Side 0 stands for decks 1 and 3 and the other side for 2 and 4, hence the step of
            // two in the loop.
            const int base = control->side == 0 ? 1 : 2;
            for (int deck = base; deck <= 4; deck += 2)
            {
                // Controls of neither side carry complete ids, so one pass is enough for them.
                if (control->side < 0 && deck > base)
                    break;
                // With a single deck per side, the second deck's ids can never be sent and are not
                // checked.
                if (deck > base && surface.decksPerSide() < 2)
                    break;
                for (const auto& id : idsOf(*control))
                {
                    // The # stands for the deck number: on side 1 "deck#.cue" is looked up as
                    // "deck2.cue" and, with two decks per side, as "deck4.cue" too.
                    const auto resolved = control->side < 0 ? id : id.replace("#", juce::String(deck));
                    EXPECT_NE(midiActions::find(resolved), nullptr) << resolved;
                }
            }
        }
        // An empty rectangle means that the side has no platter, which is allowed.
        for (int side = 0; side < 2; ++side)
            EXPECT_TRUE(surface.jogDesign(side).isEmpty() || area.contains(surface.jogDesign(side)));
    }
}

// Pins the overall size, the offset of the right deck and the summary text for factory models and
// for small profiles at the edges of the rules.
TEST(ProfileSurface, MetricsAndSummaries)
{
    struct Case
    {
        juce::String model;
        MidiMap profile;
        float width, height, rightDeck;
        juce::String summary;
    };
    // An empty profile in a row means that the model name alone decides. The factory rows stop
    // before the number of kinds, so their summaries are checked only up to that point. In the
    // last row five bindings are to count as four kinds, with deck1.play and deck2.play differing
    // only in the deck number.
    const Case cases[] = {
        {"DDJ-400", {}, 1280, 740, 780, "DDJ-400: 2 decks on 2 sides, 8 pads, platters, 2 mixer channels, "},
        {"DDJ-1000", {}, 1440, 740, 940, "DDJ-1000: 4 decks on 2 sides, 8 pads, platters, 4 mixer channels, "},
        {"one side", deckOneProfile({"playpause", "cue"}), 440, 600, 440,
         "one side: 1 decks on 1 sides, 0 pads, no platters, 0 mixer channels, 2 kinds of control"},
        {"DDJ-SP1", {}, 910, 600, 470, "DDJ-SP1: 4 decks on 2 sides, 8 pads, no platters, 0 mixer channels, "},
        {"No Such Model",
         {},
         200,
         600,
         0,
         "No Such Model: 0 decks on 0 sides, 0 pads, no platters, 0 mixer channels, 0 kinds of control"},
        // A mixer without channels or platters still gets the full height: its crossfader
        // and headphones rows sit at the foot.
        {"mixer only", profileOf({"mixer.crossfader", "mixer.headphones", "browser.scroll"}), 200, 740, 200,
         "mixer only: 0 decks on 0 sides, 0 pads, no platters, 0 mixer channels, 3 kinds of control"},
        // Decks 3 and 4 alone are no transport for the sides.
        {"back decks", profileOf({"deck3.playpause", "deck4.cue"}), 200, 600, 0,
         "back decks: 0 decks on 0 sides, 0 pads, no platters, 0 mixer channels, 0 kinds of control"},
        {"suffixes once", profileOf({"deck1.play", "deck2.play", "deck#.play", "deck5.play", "mixer.crossfader"}), 1080,
         740, 640, "suffixes once: 2 decks on 2 sides, 0 pads, no platters, 0 mixer channels, 4 kinds of control"},
    };
    RecordingHost recorder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model);
        std::unique_ptr<ProfileSurface> surface;
        // The constructor without a profile is the one under test for the factory rows. An unknown
        // model must still give a valid, empty surface there.
        if (c.profile.bindings.empty())
            surface = std::make_unique<ProfileSurface>(recorder.host(), "Maker", c.model);
        else
            surface = std::make_unique<ProfileSurface>(recorder.host(), "Maker", c.model, c.profile);
        // Exact comparison of floats works here because the expected sizes are whole numbers,
        // which a float holds exactly.
        EXPECT_EQ(surface->designWidth(), c.width);
        EXPECT_EQ(surface->designHeight(), c.height);
        EXPECT_EQ(surface->deckOffset(), c.rightDeck);
        EXPECT_TRUE(surface->summary().startsWith(c.summary)) << surface->summary();
    }
}

TEST(ProfileSurface, SortsTheProfile)
{
    RecordingHost recorder;
    ProfileSurface fx(recorder.host(), "", "fx",
                      profileOf({"deck1.playpause", "deck3.fx.echo", "mixer.deck1.volume", "mixer.crossfader"}));
    // An echo bound on deck 3 makes the effects follow the deck, and "fx.echo" is then not listed
    // among the deck's own actions. The filter on deck 3, tried further down, must not have this
    // effect.
    EXPECT_TRUE(fx.getFxFollowsDeck());
    EXPECT_TRUE(fx.deckHas("playpause"));
    EXPECT_FALSE(fx.deckHas("fx.echo"));
    EXPECT_TRUE(fx.mixerHas("volume"));
    EXPECT_TRUE(fx.globalHas("mixer.crossfader"));
    // A volume for deck 1 alone already calls for two mixer channels.
    EXPECT_EQ(fx.getMixerChannels(), 2);
    // Deck 1 has the only transport key, yet the effect on deck 3 is enough for a second deck per
    // side.
    EXPECT_EQ(fx.decksPerSide(), 2);

    ProfileSurface filter(recorder.host(), "", "filter", profileOf({"deck1.playpause", "deck3.fx.filter"}));
    EXPECT_FALSE(filter.getFxFollowsDeck());

    // Pads count up to the highest hot cue.
    ProfileSurface pads(recorder.host(), "", "pads", deckOneProfile({"hotcue.3", "cue"}));
    // Only hot cue 3 is mapped; pads 1 and 2 are counted although nothing is bound to them.
    EXPECT_EQ(pads.getPadCount(), 3);
}

// Goes through the groups of the layout one by one: side column, pads, loop keys, mixer strips and
// deck switches. Each block builds its own surface from the smallest profile that brings out the
// rule.
TEST(ProfileSurface, BuildersPlaceWhatTheProfileMaps)
{
    RecordingHost recorder;
    const auto centreY = [](const C& s, const C::Control& c) { return designOf(s, c).getCentreY(); };

    // The side column closes up; with platters KEY LOCK and SLIP move next to the fader.
    const std::initializer_list<const char*> column = {
        "playpause", "keylock", "tempo.range", "censor", "grid.adjust", "grid.set", "grid.slide", "master", "slip"};
    {
        // Nine suffixes leave six keys in the column: PLAY sits elsewhere, and tempo.range and
        // grid.set become second functions of KEY LOCK and ADJUST.
        ProfileSurface surface(recorder.host(), "", "column", deckOneProfile(column));
        const char* labels[] = {"KEY LOCK", "CENSOR", "ADJUST", "SLIDE", "MASTER", "SLIP"};
        for (int i = 0; i < 6; ++i)
        {
            auto& b = key(surface, 0, labels[i]);
            // Rows are 34 apart without platters, so KEY LOCK is at 150, CENSOR at 184 and SLIP,
            // the sixth, at 320.
            EXPECT_EQ(centreY(surface, b), 150.0f + 34.0f * (float)i) << labels[i];
            EXPECT_EQ(designOf(surface, b).getCentreX(), 46.0f) << labels[i];
        }
        EXPECT_EQ(key(surface, 0, "KEY LOCK").shiftAction, "deck#.tempo.range");
        EXPECT_EQ(key(surface, 0, "ADJUST").shiftAction, "deck#.grid.set");
    }
    {
        auto profile = deckOneProfile(column);
        // The jog binding is the only difference from the profile above, so it alone accounts for
        // the moved keys.
        profile.bindings.push_back(binding(MidiBinding::relcc, 1, 90, "deck1.jog"));
        ProfileSurface surface(recorder.host(), "", "column", profile);
        EXPECT_EQ(designOf(surface, key(surface, 0, "KEY LOCK")).getTopLeft(), juce::Point<float>(428, 243));
        EXPECT_EQ(designOf(surface, key(surface, 0, "SLIP")), juce::Rectangle<float>(371, 183, 30, 30));
        EXPECT_EQ(key(surface, 0, "SLIP").shape, 1);
        const char* labels[] = {"CENSOR", "ADJUST", "SLIDE", "MASTER"};
        // With KEY LOCK and SLIP gone from the column, the four keys left spread to 50 apart, from
        // 150 down to 300.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(centreY(surface, key(surface, 0, labels[i])), 150.0f + 50.0f * (float)i) << labels[i];
    }

    // Pad sizes: 8 with platters, 8 without (740 high), 4 with platters.
    struct PadCase
    {
        MidiMap profile;
        float size;
    };
    auto eightPlatters = deckOneProfile({"hotcue.1", "hotcue.8", "jog"});
    auto eightFlat = deckOneProfile({"hotcue.1", "hotcue.8"});
    // The crossfader brings the mixer and with it the taller surface, so the pads are measured at
    // 740 high.
    eightFlat.bindings.push_back(binding(MidiBinding::cc, 1, 100, "mixer.crossfader"));
    const PadCase padCases[] = {
        {eightPlatters, 60.0f}, {eightFlat, 53.0f}, {deckOneProfile({"hotcue.4", "jog"}), 60.5f}};
    for (const auto& c : padCases)
    {
        ProfileSurface surface(recorder.host(), "", "pads", c.profile);
        const auto pads = find<C::Button>(surface, [](const auto& b) { return b.isPad; });
        // The loop below would pass without checking anything if no pad were found, so an empty
        // result stops the test.
        ASSERT_FALSE(pads.empty());
        for (const auto* pad : pads)
        {
            // Width and height are both compared with the one size, which also requires the pads
            // to be square. FLOAT_EQ leaves room for rounding in the last places.
            EXPECT_FLOAT_EQ(designOf(surface, *pad).getWidth(), c.size);
            EXPECT_FLOAT_EQ(designOf(surface, *pad).getHeight(), c.size);
        }
    }

    // Loop keys: three rows, second functions where mapped; loop.4 used by IN is not
    // repeated among the lengths.
    const auto loopKeys = [](const C& s)
    { return find<C::Button>(s, [](const auto& b) { return b.action.startsWith("deck#.loop."); }); };
    {
        ProfileSurface surface(recorder.host(), "", "loops",
                               deckOneProfile({"playpause", "loop.auto", "loop.exit", "loop.halve", "loop.double",
                                               "loop.in", "loop.out", "loop.reloop", "loop.4"}));
        // Eight loop actions make five keys, because exit, 4 and reloop are reached as second
        // functions. The list is compared in the order the surface returns it, so the order of the
        // keys counts as well.
        const auto keys = loopKeys(surface);
        // The arrays below have five entries, so another count must stop the test before they are
        // indexed.
        ASSERT_EQ(keys.size(), 5u);
        const juce::StringArray labels{"AUTO LOOP", "1/2X", "2X", "IN", "OUT"};
        const juce::StringArray seconds{"deck#.loop.exit", "", "", "deck#.loop.4", "deck#.loop.reloop"};
        for (size_t i = 0; i < keys.size(); ++i)
        {
            EXPECT_EQ(keys[i]->label, labels[(int)i]);
            EXPECT_EQ(keys[i]->shiftAction, seconds[(int)i]);
        }
        EXPECT_EQ(designOf(surface, *keys[0]).getWidth(), 70.0f);
        // Three rows over 536..723: 47 apart at most.
        EXPECT_EQ(centreY(surface, *keys[1]) - centreY(surface, *keys[0]), 47.0f);
    }
    {
        // IN is dropped without loop.in: its second function, loop.4, becomes a key of its
        // own; OUT stands alone, wide.
        ProfileSurface surface(recorder.host(), "", "loops",
                               deckOneProfile({"playpause", "loop.out", "loop.4", "loop.reloop"}));
        // Two keys remain of three loop actions: reloop still goes with OUT, while 4 has lost its
        // partner.
        const auto keys = loopKeys(surface);
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0]->label, "OUT");
        EXPECT_EQ(keys[0]->shiftAction, "deck#.loop.reloop");
        EXPECT_EQ(designOf(surface, *keys[0]).getWidth(), 70.0f);
        EXPECT_EQ(keys[1]->label, "4");
        EXPECT_EQ(keys[1]->action, "deck#.loop.4");
    }
    {
        // Without loop.out, its second function, loop.reloop, gets the RELOOP key.
        ProfileSurface surface(recorder.host(), "", "loops", deckOneProfile({"playpause", "loop.in", "loop.reloop"}));
        const auto keys = loopKeys(surface);
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0]->label, "IN");
        EXPECT_EQ(keys[1]->label, "RELOOP");
    }

    // Four channels: decks 3, 1, 2, 4 from left to right, each with its number in its ids.
    ProfileSurface thousand(recorder.host(), "Pioneer DJ", "DDJ-1000");
    const auto& strips = thousand.getStrips();
    // Stops here on another count, as the loop reads four entries.
    ASSERT_EQ(strips.size(), 4u);
    const int order[] = {3, 1, 2, 4};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(strips[i].channel, order[i]);
        if (i > 0)
        {
            // The order in the list must also be the order on screen, so each strip has to start
            // strictly to the right of the one before.
            EXPECT_GT(strips[i].x, strips[i - 1].x);
        }
    }
    // Each strip keeps its own deck number. A # in the id would make the knob follow the side's
    // current deck, so no such trim may exist when all four channels are shown.
    EXPECT_EQ(find<C::Knob>(thousand, [](const auto& k) { return k.action == "mixer.deck3.trim"; }).size(), 1u);
    EXPECT_TRUE(find<C::Knob>(thousand, [](const auto& k) { return k.action == "mixer.deck#.trim"; }).empty());

    // Two channels and two decks per side: INPUT SELECT on the strips, no DECK switch.
    ProfileSurface inputSelect(recorder.host(), "", "input select",
                               profileOf({"deck1.playpause", "deck3.playpause", "deck2.cue", "mixer.deck1.volume"}));
    // One volume binding gives both channels, and the transport of deck 3 gives two decks per
    // side, which is more decks than strips.
    EXPECT_EQ(inputSelect.getMixerChannels(), 2);
    EXPECT_EQ(inputSelect.decksPerSide(), 2);
    const auto switches = find<C::Switch>(inputSelect, [](const auto&) { return true; });
    // One switch for each of the two strips; a DECK switch beside them would raise the count and
    // fail here.
    ASSERT_EQ(switches.size(), 2u);
    for (auto* s : switches)
        EXPECT_TRUE(s->getTooltip().startsWith("INPUT SELECT")) << s->getTooltip();
    // Without channels the DECK switches sit in the deck sections.
    ProfileSurface deckSwitch(recorder.host(), "", "deck switch", profileOf({"deck1.playpause", "deck4.cue"}));
    // Decks 1 and 4 are the only ones mapped, one on each side, and that already gives both sides
    // a switch.
    const auto deckSwitches = find<C::Switch>(deckSwitch, [](const auto&) { return true; });
    ASSERT_EQ(deckSwitches.size(), 2u);
    EXPECT_TRUE(deckSwitches[0]->getTooltip().startsWith("DECK")) << deckSwitches[0]->getTooltip();
}
} // namespace
} // namespace zorvan
