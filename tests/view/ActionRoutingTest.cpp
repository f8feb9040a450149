/*
 * Sends controller action ids to the view's router and checks what the engine, the status line and
 * the log show afterwards. Values go from handleMidiAction to the mixer, the decks, the sampler,
 * the library panel or the effect units, and controlState reads positions back. Controller ids can
 * first go through routeToControllerSide, which swaps the deck number when a side plays deck 3 or
 * 4. Transport and load actions need the message loop to run before their effect is visible, so
 * those tests pump it.
 */
#include "engine/controllers/MidiActions.h"
#include "engine/foundation/AppSettings.h"
#include "engine/mixer/FxUnit.h"
#include "engine/sampler/Sampler.h"
#include "tests/support/LogCapture.h"
#include "tests/view/ViewRig.h"

#include <array>
#include <cmath>

namespace zorvan
{
namespace
{
using testkit::LogCapture;
using testkit::ViewRig;

// One row: an action sent to the router, and what the engine (or the report) shows.
struct RouterCase
{
    const char* label;
    const char* id;
    float value;
    std::function<void(ViewRig&)> check;
};

// The rows share one rig and run in order, so some build on earlier ones. The nudge takes 1 % off
// the 8 % set by the pitch fader, the NaN must leave the 0.3 of the channel fader, and the
// infinity the 0.2 of the crossfader. Moving a row can break the ones that follow.
TEST(ActionRouting, EachIdReachesItsOwnerOrIsReported)
{
    ViewRig rig;
    Sampler sampler;
    // Without a sampler the router reports mixer.sampler as not wired up.
    rig.view->sampler = &sampler;
    const auto near = [](double expected, double tolerance)
    { return [=](double actual) { EXPECT_NEAR(actual, expected, tolerance); }; };

    // Deck numbers in ids count from 1 and mixer channels from 0, so mixer.deck2 lands on channel
    // 1. Pitch is compared in cents: 8 % is 1200 * log2(1.08), about 133.2.
    const std::vector<RouterCase> cases = {
        {"sampler at 0 is -60 dB", "mixer.sampler", 0.0f,
         [&](ViewRig& r)
         {
             EXPECT_FLOAT_EQ(sampler.gainDb.load(), -60.0f);
             EXPECT_FLOAT_EQ(r.view->controlState("mixer.sampler"), 0.0f);
         }},
        {"sampler at 0.7071 is 0 dB", "mixer.sampler", 0.7071f,
         [&](ViewRig& r)
         {
             near(0.0, 0.01)(sampler.gainDb.load());
             near(0.7071, 1e-4)(r.view->controlState("mixer.sampler"));
         }},
        {"sampler at 1 is +6.02 dB", "mixer.sampler", 1.0f,
         [&](ViewRig& r)
         {
             // Full travel is twice the gain: 20 * log10(2) = 6.0206 dB, against 0 dB at 0.7071.
             near(6.0206, 0.001)(sampler.gainDb.load());
             EXPECT_FLOAT_EQ(r.view->controlState("mixer.sampler"), 1.0f);
         }},
        {"EQ low at a quarter is -4.8 dB", "mixer.deck2.eq.low", 0.25f,
         [&](ViewRig& r)
         {
             near(-4.8, 0.01)(r.mixer.getDeckEQ(1, 0));
             near(0.25, 0.001)(r.view->controlState("mixer.deck2.eq.low"));
         }},
        {"EQ high at the centre is 0 dB", "mixer.deck1.eq.high", 0.5f,
         [&](ViewRig& r) { near(0.0, 0.01)(r.mixer.getDeckEQ(0, 2)); }},
        {"channel fader", "mixer.deck3.volume", 0.3f, [&](ViewRig& r) { near(0.3, 0.001)(r.mixer.getDeckLevel(2)); }},
        {"trim runs 0..2", "mixer.deck4.trim", 0.75f, [&](ViewRig& r) { near(1.5, 0.01)(r.mixer.getDeckTrim(3)); }},
        {"crossfader", "mixer.crossfader", 0.2f, [&](ViewRig& r) { near(0.2, 0.001)(r.mixer.getCrossfaderValue()); }},
        {"headphone cue toggles", "mixer.deck1.cue", 1.0f,
         [](ViewRig& r)
         {
             EXPECT_TRUE(r.mixer.getDeckPFL(0));
             EXPECT_FLOAT_EQ(r.view->controlState("mixer.deck1.cue"), 1.0f);
         }},
        {"latching cue", "mixer.deck2.cue.set", 0.0f, [](ViewRig& r) { EXPECT_FALSE(r.mixer.getDeckPFL(1)); }},
        {"pitch fader at 1 is +8 %", "deck1.pitch", 1.0f,
         [&](ViewRig& r) { near(1200.0 * std::log2(1.08), 0.05)(r.deck(1).getPitch()); }},
        {"pitch nudge", "deck1.pitch.nudge", -20.0f,
         [&](ViewRig& r) { near(7.0, 1e-9)(r.view->deckPanelFor(1).pitchPercent()); }},
        {"master", "deck3.master", 1.0f,
         [](ViewRig& r)
         {
             EXPECT_EQ(r.view->getMasterDeck(), 3);
             EXPECT_TRUE(r.view->deckPanelFor(3).getIsMaster());
             EXPECT_FALSE(r.view->deckPanelFor(1).getIsMaster());
         }},
        {"a NaN is dropped", "mixer.deck3.volume", std::nanf(""),
         [&](ViewRig& r)
         {
             // 0.3 is still the fader value from above, and a dropped value counts as handled, so
             // no report appears.
             near(0.3, 0.001)(r.mixer.getDeckLevel(2));
             EXPECT_FALSE(r.view->getLastStatus().contains("not wired up"));
         }},
        {"an infinity is dropped", "mixer.crossfader", INFINITY,
         [&](ViewRig& r) { near(0.2, 0.001)(r.mixer.getCrossfaderValue()); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        rig.view->handleMidiAction(c.id, c.value);
        c.check(rig);
    }
}

// An id that nothing handles is logged and shown in the status line at its first use, then
// ignored. The memory is kept per id, so each row tests its own id without silencing the next.
TEST(ActionRouting, UnwiredIdsAreReportedOnceAndOthersNever)
{
    ViewRig rig;
    LogCapture log;

    struct Report
    {
        const char* id;
        const char* status; // empty: never reported
    };
    // deck1 and deck2 read as Deck A and Deck B in the report, while deck10 keeps its number.
    // deck1.fx.on has a name of its own; deck2.loop.3 falls back to the words of the id.
    const Report reports[] = {
        {"app.midi", "App midi is not wired up"},
        {"deck1.fx.on", "Deck A: effect on / off is not wired up"},
        {"mixer.sampler", "Sampler volume is not wired up"}, // before the engine hands over a sampler
        {"mixer.booth", ""},                                 // the mixer panel's centre column answers it
        {"deck10.x", "Deck10 x is not wired up"},            // matches no deck
        {"deck2.loop.3", "Deck B: deck2 loop 3 is not wired up"},
        {"browser.load.5", ""},
        {"browser.nothing", ""},
        {"browser.double.1", ""},
        {"deck4.select", ""},
    };
    for (const auto& report : reports)
    {
        SCOPED_TRACE(report.id);
        // A known text, so a status left by the row before cannot pass for this one's.
        rig.view->setStatusMessage("before");
        // Two sends with a log count of one show that the second was not reported.
        for (int time = 0; time < 2; ++time)
            rig.view->handleMidiAction(report.id, 1.0f);
        const auto line = "midi: \"" + juce::String(report.id) +
                          "\" is mapped and nothing handles it - it is in the action table but no panel answers to it";
        if (juce::String(report.status).isEmpty())
        {
            EXPECT_EQ(log.count(line), 0);
            EXPECT_FALSE(rig.view->getLastStatus().contains("not wired up"));
        }
        else
        {
            EXPECT_EQ(log.count(line), 1);
            // The second use of the same id is silent: the first one's status stays.
            rig.view->setStatusMessage("between");
            rig.view->handleMidiAction(report.id, 1.0f);
            EXPECT_EQ(rig.view->getLastStatus(), "between");
        }
    }
    rig.view->setStatusMessage("");
    // A fresh id is still reported after all the others, so the silence is per id and not for the
    // whole run.
    rig.view->handleMidiAction("app.keyboard", 1.0f);
    EXPECT_EQ(rig.view->getLastStatus(), "App keyboard is not wired up");
}

TEST(ActionRouting, BrowserScrollsTruncateTowardZero)
{
    ViewRig rig;
    rig.listTracks(30);
    auto& library = rig.view->getLibraryPanel();
    ASSERT_EQ(library.getNumRows(), 30);

    struct Scroll
    {
        const char* id;
        float value;
        int row; // after the move, from row 12
    };
    // Values are cut toward zero first and the fast form then moves 8 rows a step: -1.6 becomes
    // -1, and 12 - 8 = 4. Scaling before cutting would give -12 and row 0. Values far outside the
    // int range stop at the first or last row.
    const Scroll scrolls[] = {
        {"browser.scroll", 0.9f, 12},        {"browser.scroll", 2.7f, 14},      {"browser.scroll", -1.9f, 11},
        {"browser.scroll.fast", -1.6f, 4},   {"browser.scroll.fast", 1.0f, 20}, {"browser.scroll", 1.0e30f, 29},
        {"browser.scroll.fast", -3.0e9f, 0},
    };
    for (const auto& scroll : scrolls)
    {
        SCOPED_TRACE(juce::String(scroll.id) + " " + juce::String(scroll.value));
        library.getTrackList().selectRow(12);
        rig.view->handleMidiAction(scroll.id, scroll.value);
        EXPECT_EQ(library.getSelectedRow(), scroll.row);
    }

    rig.view->handleMidiAction("browser.focus", 1.0f);
    EXPECT_EQ(rig.view->getLastStatus(), "browsing crates");
    rig.view->handleMidiAction("browser.panel", 1.0f);
    EXPECT_FALSE(rig.view->isLibraryVisible());
    EXPECT_FLOAT_EQ(rig.view->controlState("browser.panel"), 0.0f);
    rig.view->handleMidiAction("browser.panel", 0.0f); // whatever the value
    EXPECT_TRUE(rig.view->isLibraryVisible());
}

TEST(ActionRouting, BrowserLoadHandsTheSelectedRowToTheDeck)
{
    ViewRig rig;
    const auto file = rig.track("selected.wav");
    TrackLibrary::ExternalTrack row;
    row.path = file.getFullPathName();
    row.title = "Selected";
    ASSERT_TRUE(rig.library.fillMissingMetadata(row));
    rig.view->getLibraryPanel().reloadTracks();

    rig.view->handleMidiAction("browser.load.2", 1.0f); // no row selected: nothing
    // Loads arrive through the message loop, so a wrongly started one gets 100 ms to show itself
    // before the deck is checked.
    testkit::runMessageLoopFor(100);
    EXPECT_TRUE(rig.deck(2).getCurrentTrackPath().empty());
    ASSERT_TRUE(rig.view->getLibraryPanel().revealTrack(file.getFullPathName()));
    rig.view->handleMidiAction("browser.load.2", 1.0f);
    EXPECT_TRUE(rig.waitForTrack(2, file));
    EXPECT_TRUE(rig.deck(1).getCurrentTrackPath().empty());
}

// The playback state reads 1 while playing and 2 after a stop. play leaves a playing deck alone,
// while playpause starts a stopped one.
TEST(ActionRouting, TransportActionsPlayTheDeckLikeItsButton)
{
    ViewRig rig;
    rig.loadNow(1, rig.track("transport.wav"));

    rig.view->handleMidiAction("deck1.play", 1.0f);
    // Waits for up to 2 s, as the action takes effect through the message loop rather than in the
    // call.
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return rig.deck(1).getPlaybackState() == 1; }, 2000));
    EXPECT_FLOAT_EQ(rig.view->controlState("deck1.play"), 1.0f);
    rig.view->handleMidiAction("deck1.play", 1.0f); // already playing: nothing
    testkit::runMessageLoopFor(100);
    EXPECT_EQ(rig.deck(1).getPlaybackState(), 1);
    rig.view->handleMidiAction("deck1.stop", 1.0f);
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return rig.deck(1).getPlaybackState() == 2; }, 2000));
    rig.view->handleMidiAction("deck1.playpause", 1.0f);
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return rig.deck(1).getPlaybackState() == 1; }, 2000));
}

// A side that changes deck hands its channel over: the new deck takes the fader, trim and EQ
// positions and the crossfader side, and the old deck leaves the mixer. The side's knobs therefore
// still match the channel they drive.
TEST(ActionRouting, SelectingDeckCMovesTheLeftSideAndItsChannel)
{
    ViewRig rig;
    LogCapture log;
    rig.loadNow(1, rig.track("left.wav"), 1);
    const std::pair<const char*, float> channel1[] = {
        {"volume", 0.6f}, {"trim", 0.3f}, {"eq.high", 0.2f}, {"eq.mid", 0.7f}, {"eq.low", 0.9f}};
    for (const auto& [control, value] : channel1)
        rig.view->handleMidiAction("mixer.deck1." + juce::String(control), value);
    rig.mixer.setCrossfaderValue(0.25f);

    rig.view->handleMidiAction("deck3.select", 1.0f);

    EXPECT_TRUE(rig.view->isFourDeckMode());
    for (const auto& [control, value] : channel1)
        EXPECT_NEAR(rig.view->controlState("mixer.deck3." + juce::String(control)), value, 0.002) << control;
    EXPECT_NEAR(rig.mixer.getDeckLevel(2), 0.6f, 0.001f);
    // Deck 1 goes off the mixer although it is playing; the log line below shows it as both OFF
    // and playing.
    EXPECT_FALSE(rig.mixer.isDeckOnMixer(0));
    EXPECT_TRUE(rig.mixer.isDeckOnMixer(2));
    EXPECT_EQ(rig.mixer.getCrossfaderAssign(2), crossfaderSideA);
    EXPECT_EQ(rig.view->getSideDecks().deckOf(ControllerSides::left), 3);
    EXPECT_TRUE(log.hasLine("mixer:  A level 0.60 OFF xf A playing  B level 0.80 xf B  C level 0.60 xf A  D level "
                            "0.80 xf thru  crossfader 0.25"))
        << log.text();
    EXPECT_TRUE(log.hasLine("controller: left side on deck 3 (value 1)"));
    EXPECT_EQ(rig.view->getLastStatus(), "left side: deck C");
    EXPECT_FLOAT_EQ(rig.view->controlState("deck3.select"), 1.0f);
    EXPECT_FLOAT_EQ(rig.view->controlState("deck1.select"), 0.0f);

    // Selecting the deck the side already plays changes nothing but still reports.
    log.clear();
    // Deck 1's fader is moved while it is off the mixer. A second handover would copy 0.1 to deck
    // 3, so its 0.6 shows that none took place.
    rig.view->handleMidiAction("mixer.deck1.volume", 0.1f);
    rig.view->setStatusMessage("");
    rig.view->handleMidiAction("deck3.select", 0.5f);
    EXPECT_NEAR(rig.mixer.getDeckLevel(2), 0.6f, 0.001f);
    EXPECT_FALSE(rig.mixer.isDeckOnMixer(0));
    EXPECT_EQ(log.count("mixer:  A level"), 1);
    EXPECT_TRUE(log.hasLine("controller: left side on deck 3 (value 0.5)"));
    EXPECT_EQ(rig.view->getLastStatus(), "left side: deck C");

    // The side's own select button brings it back to deck 1.
    rig.view->handleMidiAction(rig.view->routeToControllerSide("deck1.select"), 1.0f);
    EXPECT_EQ(rig.view->getSideDecks().deckOf(ControllerSides::left), 1);
    EXPECT_TRUE(rig.mixer.isDeckOnMixer(0));
    EXPECT_FALSE(rig.mixer.isDeckOnMixer(2));
    EXPECT_NEAR(rig.mixer.getDeckLevel(0), 0.6f, 0.001f); // channel 3's position comes with it
    EXPECT_EQ(rig.view->getLastStatus(), "left side: deck A");
}

TEST(ActionRouting, ControllerIdsFollowTheirSideAndTwoDecksResetIt)
{
    ViewRig rig;
    // The two selects put the left side on deck 3 and the right on deck 4, which the rewrites
    // below rely on.
    rig.view->handleMidiAction("deck3.select", 1.0f);
    rig.view->handleMidiAction("deck4.select", 1.0f);
    EXPECT_FLOAT_EQ(rig.view->controlState("deck4.select"), 1.0f);
    EXPECT_FLOAT_EQ(rig.view->controlState("deck2.select"), 0.0f);
    EXPECT_EQ(rig.mixer.getCrossfaderAssign(3), crossfaderSideB);

    // Ids of decks 1 and 2 are turned to the deck on their side. Passed unchanged are ids that
    // already name deck 3 or 4, select ids, FX ids other than the filter, ids that belong to no
    // side, and deck10, which must not be taken for deck 1.
    const std::pair<const char*, const char*> rewrites[] = {
        {"deck1.play", "deck3.play"},
        {"deck1.hotcue.4", "deck3.hotcue.4"},
        {"mixer.deck1.volume", "mixer.deck3.volume"},
        {"deck1.fx.filter", "deck3.fx.filter"}, // the filter knob follows the deck
        {"deck1.fx.on", "deck1.fx.on"},         // the FX buttons stay on units 1 and 2
        {"deck1.fx.echo", "deck1.fx.echo"},
        {"deck1.select", "deck1.select"},
        {"deck2.jog", "deck4.jog"},
        {"mixer.deck2.eq.low", "mixer.deck4.eq.low"},
        {"deck3.play", "deck3.play"},
        {"deck4.pitch", "deck4.pitch"},
        {"mixer.crossfader", "mixer.crossfader"},
        {"deck10.play", "deck10.play"},
        {"browser.load.1", "browser.load.1"},
    };
    for (const auto& [from, to] : rewrites)
        EXPECT_EQ(rig.view->routeToControllerSide(from), juce::String(to)) << from;

    rig.loadNow(3, rig.track("side.wav"));
    rig.view->handleMidiAction(rig.view->routeToControllerSide("deck1.play"), 1.0f);
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return rig.deck(3).getPlaybackState() == 1; }, 2000));
    // Still 0: the press meant for the left side did not reach deck 1 as well.
    EXPECT_EQ(rig.deck(1).getPlaybackState(), 0);

    rig.view->setFourDeckMode(false);
    EXPECT_EQ(rig.view->getSideDecks().deckOf(ControllerSides::left), 1);
    EXPECT_EQ(rig.view->getSideDecks().deckOf(ControllerSides::right), 2);
    // Leaving four-deck mode puts all four channels back on the mixer, including those a side had
    // left.
    for (int deck = 0; deck < 4; ++deck)
        EXPECT_TRUE(rig.mixer.isDeckOnMixer(deck)) << deck;
    EXPECT_EQ(rig.view->routeToControllerSide("deck1.play"), "deck1.play");
    EXPECT_EQ(rig.view->routeToControllerSide("mixer.deck2.trim"), "mixer.deck2.trim");
}

// Every id of the vocabulary that the panels on screen today do not answer.
juce::StringArray expectedUnanswered(const juce::String& tag, bool withSampler, bool withFx = false)
{
    // The deck panel answers its whole vocabulary but the effect ids, which the effect
    // strips answer once the units are there; the view itself executes key sync and
    // sync off.
    const auto deckAnswered = [withFx](const juce::String& suffix) { return withFx || !suffix.startsWith("fx."); };
    const juce::StringArray mixerAnswered{"mixer.crossfader", "mixer.crossfader.nudge", "mixer.crossfader.slide",
                                          "mixer.master",     "mixer.headphones",       "mixer.headphones.mix",
                                          "mixer.booth"};
    juce::StringArray expected;
    // What is left keeps the order of knownActions, because the whole list is compared at once.
    for (const auto& id : midiActions::knownActions())
    {
        if (id.startsWith("browser.") || id.endsWith(".select") || id.startsWith("mixer.deck"))
            continue;
        // For deck3.fx.echo the part after the first dot is fx.echo, which counts as answered only
        // with effect units present.
        if (id.startsWith("deck") && deckAnswered(id.fromFirstOccurrenceOf(".", false, false)))
            continue;
        if (mixerAnswered.contains(id) || (withSampler && id == "mixer.sampler"))
            continue;
        expected.add(tag + ": " + id);
    }
    return expected;
}

// The view's action test fires ids from the vocabulary and returns those that nothing answered.
// Three runs on one view compare the list with nothing added, with a sampler, and with sampler and
// effect units; each step must remove just the ids that came to have an owner.
TEST(ActionRouting, TheActionTestListsExactlyWhatNothingAnswersAndLeavesTogglesAsTheyWere)
{
    ViewRig rig;
    rig.loadNow(1, rig.track("stopped.wav"));
    rig.loadNow(2, rig.track("playing.wav"), 1);
    // BRAKE is no toggle: on a deck that has played a block it runs the record down, and
    // the second press finds it braking. Let deck 2 play its first block, so the brake
    // always bites, and make it long enough not to land during the test.
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return rig.deck(2).getPositionSeconds() > 0.0; }, 10000));
    appSettings().setValue("brakeSeconds", 10.0);

    EXPECT_EQ(rig.view->runActionTestForTesting("first"), expectedUnanswered("first", false));
    // The clicks must run before the playback states are read and before the brake setting is
    // removed.
    ASSERT_TRUE(testkit::deliverPostedMessages()); // the posted button clicks
    appSettings().removeValue("brakeSeconds");

    // Every other trigger fires twice: a stopped deck ends stopped; the braked one too.
    EXPECT_NE(rig.deck(1).getPlaybackState(), 1);
    EXPECT_NE(rig.deck(2).getPlaybackState(), 1);
    EXPECT_NEAR(rig.view->deckPanelFor(1).pitchPercent(), 0.0, 1e-9); // centre, nudged up and back

    // The ids it fires are reported again on the next run; a sampler answers its own.
    Sampler sampler;
    // From here on mixer.sampler drops out of the expected list.
    rig.view->sampler = &sampler;
    EXPECT_EQ(rig.view->runActionTestForTesting("second"), expectedUnanswered("second", true));
    ASSERT_TRUE(testkit::deliverPostedMessages());

    // With the effect units, every deck's effect ids are answered, and each trigger,
    // fired twice, leaves its unit as it was.
    std::array<FxUnit, 4> units;
    for (auto& unit : units)
        unit.prepare(48000.0, 512);
    rig.view->setFxUnits(&units[0], &units[1], &units[2], &units[3]);
    EXPECT_EQ(rig.view->runActionTestForTesting("third"), expectedUnanswered("third", true, true));
    for (int n = 1; n <= 4; ++n)
    {
        // Two presses of on and off cancel out, so a unit left enabled would mean one was lost or
        // doubled.
        EXPECT_FALSE(units[(size_t)n - 1].isEnabled());
        EXPECT_EQ(rig.view->controlState("deck" + juce::String(n) + ".fx.echo"), 0.0f);
    }
    // Runs the last clicks while the sampler and the units, both locals, still exist.
    ASSERT_TRUE(testkit::deliverPostedMessages());
}
} // namespace
} // namespace zorvan
