// Auto mix and auto play over fake decks, a fake list and a fake clock, wired to each
// other and to SYNC as the view wires them, stepped as the view's 12 Hz tick steps them.
#include "app/view/AutoMix.h"
#include "app/view/AutoPlay.h"
#include "engine/foundation/AppSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/view/FakeDecks.h"

#include <gtest/gtest.h>

namespace zorvan::testkit
{
namespace
{
// Steps the two assists by hand and compares their phases, status texts, log lines and recorded
// calls with what a case expects. A test fills the rig's rows, puts a track on a deck, switches an
// assist on and ticks; the assist's callbacks come back into the rig, which moves the selection,
// loads a row or notes the request for a later check. Rows must be there before anything loads,
// since a load indexes them by the selection. Lead-in and fade travel through the shared
// application settings, so the tests that set them remove them at their end. One step is 83 ms,
// 1000 / 12 cut to a whole number, and several tolerances below follow from it.
constexpr int tickMs = 1000 / 12;

// A row of the track list; a row with no path brings nothing, one with no tempo
// arrives unanalysed.
struct Row
{
    std::string path;
    double bpm = 120.0;
    double firstBeat = 0.0;
    double seconds = 20.0;
};

// The callbacks hold the rig's address, so a rig has to stay where it was built and must not be
// copied or moved. The rows and records are declared ahead of mix and play and so exist before
// them. A callback of mix names play, which is built after it, so it must not run until
// construction is over.
struct AssistRig : SyncedDecks
{
    explicit AssistRig(std::uint32_t clockStart = 1000) : SyncedDecks(clockStart), mix(mixReach()), play(playReach()) {}

    // One tick of the view's timer, in its order.
    void tick()
    {
        // The clock moves first, so the three calls after it work at the same instant.
        clock.advance(tickMs);
        sync.holdSyncedDecks();
        mix.service();
        play.service();
    }

    // Ticks until the condition holds; false when it did not within the time.
    template <typename Condition> bool tickUntil(Condition condition, int milliseconds)
    {
        // The condition is tested before each tick, so one that already holds costs no time, and
        // once more after the last tick. For 3000 ms, spent runs from 0 to 2988, which makes 37
        // ticks or 3071 ms on the clock.
        for (int spent = 0; spent <= milliseconds; spent += tickMs)
        {
            if (condition())
                return true;
            tick();
        }
        return condition();
    }

    void loadRow(int deck)
    {
        // Noted before the row is looked at, so a request that brings no track still counts as a
        // load.
        loadedOnto.push_back(deck);
        const auto& row = rows[(size_t)selected];
        if (row.path.empty())
            return;
        decks[deck].holdTrack(row.path, row.bpm, row.firstBeat, row.seconds);
        // The track arrives stopped; a state of 1 seen later therefore means that something
        // started the deck.
        decks[deck].state = 0;
        // holdTrack has just been given the row's tempo and first beat; emptying what the deck
        // publishes leaves a deck with a track but no grid.
        if (!(row.bpm > 0.0))
            decks[deck].published = {};
    }

    // Builds what auto mix may touch: the deck calls come from the fake decks, the sync calls go
    // to the real sync object, and the rest lands in the rig's own fields.
    AutoMix::Reach mixReach()
    {
        AutoMix::Reach r;
        decks.reach(r);
        r.fourDecks = [this] { return fourDecks; };
        r.setMasterDeck = [this](int n) { master = n; };
        r.syncDeck = [this](int n) { sync.syncDeck(n); };
        r.isLocked = [this](int n) { return sync.isLocked(n); };
        r.phaseError = [this](int n, double& error) { return sync.phaseErrorSeconds(n, error); };
        r.moveSelection = [this](int delta) { moveSelection(delta); };
        r.loadSelected = [this](int deck) { loadRow(deck); };
        r.refreshButton = [this] { ++buttonRefreshes; };
        // Nothing moves here. The request is kept with its target and length, so a test can check
        // that one slide was asked for and where to.
        r.slideCrossfader = [this](double target, double seconds) { slides.push_back({target, seconds}); };
        r.status = [this](const juce::String& text) { status = text; };
        r.autoPlayOff = [this] { play.switchOff(); };
        r.now = [this] { return (juce::uint32)clock.now(); };
        return r;
    }

    // Auto play's counterpart to mixReach. The two share the list, the status text and the clock,
    // so a message from either assist overwrites the other's in status.
    AutoPlay::Reach playReach()
    {
        AutoPlay::Reach r;
        decks.reach(r);
        r.revealTrack = [this](const juce::String& path)
        {
            // The first row with this path becomes the selection. Without a match the selection
            // stays where it was and the caller gets false.
            for (size_t i = 0; i < rows.size(); ++i)
                if (juce::String(rows[i].path) == path)
                {
                    selected = (int)i;
                    return true;
                }
            return false;
        };
        r.moveSelection = [this](int delta) { moveSelection(delta); };
        r.loadSelected = [this](int deck) { loadRow(deck); };
        r.status = [this](const juce::String& text) { status = text; };
        r.autoMixOn = [this] { return mix.isOn(); };
        // toggle() flips the state, so this means "off" only while auto mix is on; autoMixOn is
        // there to be asked first.
        r.autoMixOff = [this] { mix.toggle(); };
        r.now = [this] { return (juce::uint32)clock.now(); };
        return r;
    }

    // The list stays on its last row, as the library's list does.
    void moveSelection(int delta) { selected = juce::jlimit(0, (int)rows.size() - 1, selected + delta); }

    std::vector<Row> rows;
    int selected = 0;
    std::vector<int> loadedOnto;
    std::vector<std::pair<double, double>> slides;
    int buttonRefreshes = 0;
    AutoMix mix;
    AutoPlay play;
};

// Takes text, not numbers, so that a test can also store values that do not parse, such as "abc".
void setAutoMixSettings(const juce::String& lead, const juce::String& fade)
{
    appSettings().setValue("autoMixLeadSeconds", lead);
    appSettings().setValue("autoMixFadeSeconds", fade);
}

void forgetAutoMixSettings()
{
    appSettings().removeValue("autoMixLeadSeconds");
    appSettings().removeValue("autoMixFadeSeconds");
}

// The outgoing deck's place in its bar, in beats from the nearest bar start.
double beatsFromBar(const FakeDeck& deck)
{
    // Needs a published tempo above zero. At 124 BPM with the first beat at 0, position 5.5 s is
    // beat 11.37, which is 3.37 into its bar and so 0.63 from the next bar start. The result lies
    // between 0 and 2.
    const double beats = (deck.position - deck.published.firstBeatSeconds) / (60.0 / deck.published.bpm);
    auto bar = std::fmod(beats, 4.0);
    // fmod keeps the sign of its first argument, so a position before the first beat gives a
    // negative place in the bar.
    if (bar < 0.0)
        bar += 4.0;
    return std::min(bar, 4.0 - bar);
}
} // namespace

// One rig serves all cases, so a lead or fade kept from an earlier switch-on would show up as a
// wrong text. The table pins a minimum lead of 5 s and a fade between 1 and 60 s; text that is no
// number, and an infinite lead, end at the minimum.
TEST(AutoMixRules, SettingsAreReadAtEachUseAndClamped)
{
    struct Case
    {
        const char* lead;
        const char* fade;
        const char* status;
        const char* logLine;
    };
    const Case cases[] = {
        {"20", "8", "auto mix on - the next track comes in 20s before the end", "automix: on, lead-in 20 s, fade 8 s"},
        {"3", "90", "auto mix on - the next track comes in 5s before the end", "automix: on, lead-in 5 s, fade 60 s"},
        {"abc", "abc", "auto mix on - the next track comes in 5s before the end", "automix: on, lead-in 5 s, fade 1 s"},
        {"12.5", "2.5", "auto mix on - the next track comes in 12.5s before the end",
         "automix: on, lead-in 12.5 s, fade 2.5 s"},
        {"inf", "-3", "auto mix on - the next track comes in 5s before the end", "automix: on, lead-in 5 s, fade 1 s"},
    };
    AssistRig rig;
    for (const auto& c : cases)
    {
        setAutoMixSettings(c.lead, c.fade);
        LogCapture log;
        EXPECT_EQ(rig.mix.toggle(), c.status);
        EXPECT_TRUE(rig.mix.isOn());
        EXPECT_TRUE(log.hasLine(c.logLine)) << log.text();
        EXPECT_EQ(rig.mix.toggle(), "auto mix off");
        EXPECT_TRUE(log.hasLine("automix: off"));
    }
    // Switching on and switching off each refresh the button once, so the five cases make ten
    // refreshes.
    EXPECT_EQ(rig.buttonRefreshes, 2 * (int)std::size(cases));
    forgetAutoMixSettings();
}

// Follows one transition from lead-in to handover: wait, load, match tempo, start on a bar, slide
// the crossfader, pass the master on. The phase is 0 before the lead-in, 3 during the fade and 0
// again afterwards, with auto mix still on.
TEST(AutoMixRules, BringsTheNextTrackInOnABarAndHandsItTheMaster)
{
    struct Case
    {
        const char* label;
        int outgoing;
        double firstBeat; // of the incoming track
        std::uint32_t clockStart;
        double crossfaderTarget;
    };
    const Case cases[] = {
        {"first beat at 0.05 s", 1, 0.05, 1000, 1.0},
        // Placed on the beat, the track would start before its start: one beat on.
        {"first beat at 0.4 s", 1, 0.4, 1000, 1.0},
        {"deck B hands over to deck A", 2, 0.05, 1000, 0.0},
        {"the millisecond counter wraps", 1, 0.05, 0xffffffffu - 2000u, 1.0},
    };
    for (const auto& c : cases)
    {
        setAutoMixSettings("3", "1");
        AssistRig rig(c.clockStart);
        // Swaps decks 1 and 2: 3 - 1 is 2 and 3 - 2 is 1.
        const int incoming = 3 - c.outgoing;
        rig.rows = {{"/music/a1 outgoing.wav", 124.0, 0.0, 12.0}, {"/music/a2 incoming.wav", 120.0, c.firstBeat}};
        rig.decks[c.outgoing].holdTrack(rig.rows[0].path, 124.0, 0.0, 12.0);
        // Leaves 6.5 s. A lead of 3 is raised to the 5 s minimum, so the lead-in is due at 7.0 s
        // of this track.
        rig.decks[c.outgoing].position = 5.5;
        rig.decks[c.outgoing].play();
        rig.master = c.outgoing;
        LogCapture log;
        rig.mix.toggle();

        // Nothing before the lead-in: 12 - 5.5 s is more than 3 s.
        rig.tick();
        EXPECT_EQ(rig.mix.phase(), 0) << c.label;
        ASSERT_TRUE(rig.tickUntil([&] { return rig.decks[incoming].state == 1; }, 15000)) << c.label << "\n"
                                                                                          << log.text();
        EXPECT_EQ(rig.loadedOnto, std::vector<int>{incoming}) << c.label;
        // Auto mix sees the position once a tick. At 124 BPM a beat lasts 484 ms, so a tick of 83
        // ms is 0.17 beats, and a start on the first tick past the bar stays under 0.2.
        EXPECT_LT(beatsFromBar(rig.decks[c.outgoing]), 0.2) << c.label;
        EXPECT_EQ(rig.status, "auto mix: fading over 1s") << c.label;
        EXPECT_EQ(rig.decks[incoming].path, rig.rows[1].path) << c.label;
        EXPECT_TRUE(rig.sync.isLocked(incoming)) << c.label;
        // Playing 120 BPM at 124 takes 124 / 120 = 1.0333, a fader at +3.33 %. faderPercent counts
        // decks from 0, while decks[] is indexed by deck number.
        EXPECT_NEAR(rig.decks.faderPercent[(size_t)incoming - 1], 3.33, 0.006) << c.label;
        EXPECT_GE(rig.decks[incoming].position, 0.0) << c.label;
        // Starts at a value that would fail the check, so the pass has to come from a measured
        // error.
        double error = 1.0;
        ASSERT_TRUE(rig.sync.phaseErrorSeconds(incoming, error)) << c.label;
        EXPECT_LT(std::abs(error), 0.001) << c.label;
        ASSERT_EQ(rig.slides.size(), 1u) << c.label;
        EXPECT_EQ(rig.slides[0], std::make_pair(c.crossfaderTarget, 1.0)) << c.label;
        EXPECT_EQ(rig.mix.phase(), 3) << c.label;

        // The master moves over once the fade and half a second are done.
        const auto started = rig.clock.now();
        ASSERT_TRUE(rig.tickUntil([&] { return rig.master == incoming; }, 3000)) << c.label;
        const auto handedOver = rig.clock.now() - started;
        // 1 s of fade and half a second make 1500 ms. 18 ticks come to 1494 ms, which is too
        // early, so the handover falls on the 19th, at 1577 ms.
        EXPECT_GT(handedOver, 1500u) << c.label;
        EXPECT_LE(handedOver, 1500u + tickMs) << c.label;
        EXPECT_TRUE(log.hasLine("automix: fade finished, deck " + juce::String(incoming) + " is master")) << c.label;
        EXPECT_EQ(rig.mix.phase(), 0) << c.label;
        EXPECT_TRUE(rig.mix.isOn()) << c.label;
    }
    forgetAutoMixSettings();
}

// Phase 1 is the wait for the loaded track's grid, phase 2 comes after it. When the wait runs out,
// a track without a grid still goes on to phase 2, unsynced, but an empty deck ends the attempt at
// phase 0.
TEST(AutoMixRules, ALateOrMissingTrackAndASecondPlayingDeck)
{
    struct Case
    {
        const char* label;
        Row next;
        const char* logLine;
        int phaseAfter;
    };
    const Case cases[] = {
        {"unanalysed",
         {"/music/no grid.wav", 0.0},
         "automix: deck 2 still has no grid after 10 s - going ahead unmatched",
         2},
        {"nothing arrives", {""}, "automix: deck 2 still has no grid after 10 s and no track either - giving up", 0},
    };
    for (const auto& c : cases)
    {
        setAutoMixSettings("5", "1");
        AssistRig rig;
        rig.rows = {{"/music/out.wav", 124.0, 0.0, 60.0}, c.next};
        rig.decks[1].holdTrack(rig.rows[0].path, 124.0, 0.0, 60.0);
        // 4 s are left, less than the lead of 5 s, so the first tick already loads the next row.
        rig.decks[1].position = 56.0;
        rig.decks[1].play();
        rig.mix.toggle();
        LogCapture log;
        rig.tick();
        ASSERT_EQ(rig.mix.phase(), 1) << c.label;
        EXPECT_EQ(rig.status, "auto mix: bringing the next track in on deck B") << c.label;
        // The wait ends after 10 s, not before.
        const auto since = rig.clock.now();
        ASSERT_TRUE(rig.tickUntil([&] { return rig.mix.phase() != 1; }, 12000)) << c.label;
        // 120 ticks make 9960 ms, so the 121st, at 10043 ms, is the first one past the limit.
        EXPECT_GT(rig.clock.now() - since, 10000u) << c.label;
        EXPECT_TRUE(log.hasLine(c.logLine)) << c.label << "\n" << log.text();
        EXPECT_EQ(rig.status, "auto mix: no beat grid yet - mixing without matching tempo") << c.label;
        EXPECT_EQ(rig.mix.phase(), c.phaseAfter) << c.label;
        EXPECT_FALSE(rig.sync.isLocked(2)) << c.label;
    }

    // The DJ starts the second deck by hand during the mix: auto mix steps back.
    setAutoMixSettings("5", "1");
    AssistRig rig;
    rig.rows = {{"/music/out.wav", 124.0, 0.0, 60.0}, {"/music/in.wav", 120.0}};
    rig.decks[1].holdTrack(rig.rows[0].path, 124.0, 0.0, 60.0);
    rig.decks[1].position = 56.0;
    rig.decks[1].play();
    rig.mix.toggle();
    // The first tick loads the row and enters phase 1, the second finds the grid and enters phase
    // 2.
    rig.tick();
    rig.tick();
    ASSERT_EQ(rig.mix.phase(), 2);
    rig.decks[2].play();
    rig.tick();
    EXPECT_EQ(rig.mix.phase(), 0);
    // 0 stands for no deck: the attempt is dropped, but auto mix stays on.
    EXPECT_EQ(rig.mix.incomingDeck(), 0);
    EXPECT_TRUE(rig.mix.isOn());
    forgetAutoMixSettings();
}

// Track seconds are divided by the playing speed to get heard seconds. 6.3 s at +8 % last 6.3 /
// 1.08 = 5.83 s and are due; at -8 % they last 6.3 / 0.92 = 6.85 s and are not. Exactly 6 s left
// counts as due.
TEST(AutoMixRules, TheLeadInCountsInHeardSecondsAtTheDecksPitch)
{
    struct Case
    {
        const char* label;
        double position;
        double pitchPercent;
        bool due;
    };
    for (const auto& c :
         {Case{"6.1 s left", 53.9, 0.0, false}, Case{"6 s left", 54.0, 0.0, true},
          Case{"6.3 s of track at +8 %", 53.7, 8.0, true}, Case{"6.3 s of track at -8 %", 53.7, -8.0, false}})
    {
        setAutoMixSettings("6", "1");
        AssistRig rig;
        rig.rows = {{"/music/out.wav", 124.0, 0.0, 60.0}, {"/music/in.wav", 120.0}};
        rig.decks[1].holdTrack(rig.rows[0].path, 124.0, 0.0, 60.0);
        rig.decks.moveFader(1, c.pitchPercent);
        rig.decks[1].play();
        rig.mix.toggle();
        rig.decks[1].position = c.position;
        // Called directly, not through tick(), so no time passes between setting the position and
        // judging it; the case with exactly 6 s left depends on that.
        rig.mix.service();
        EXPECT_EQ(rig.mix.phase() == 1, c.due) << c.label;
    }
    forgetAutoMixSettings();
}

// autoPlayNext loads the row after the ended record and leaves the deck waiting; a later service()
// starts it once a different track is there. waitingDeck() is 0 when no deck waits.
TEST(AutoPlayRules, StartsTheNextRowWhenARecordEndsAndGivesUpAtTheEndOfTheList)
{
    AssistRig rig;
    rig.rows = {{"/music/b1.wav", 120.0, 0.0, 3.0}, {"/music/b2.wav", 120.0, 0.0, 3.0}};
    LogCapture log;
    EXPECT_EQ(rig.play.toggle(), "auto play on - when a record ends, the next one in the list starts");
    EXPECT_TRUE(log.hasLine("autoplay: on"));

    rig.decks[1].holdTrack(rig.rows[0].path, 120.0, 0.0, 3.0);
    rig.decks[1].position = 3.0;
    ASSERT_TRUE(rig.play.autoPlayNext(1));
    EXPECT_EQ(rig.loadedOnto, std::vector<int>{1});
    EXPECT_TRUE(log.hasLine("autoplay: deck 1 ran out of b1.wav - loading the next row"));
    rig.tick();
    EXPECT_EQ(rig.decks[1].state, 1);
    EXPECT_EQ(rig.decks[1].path, "/music/b2.wav");
    EXPECT_EQ(rig.status, "auto play: deck A - b2");
    EXPECT_TRUE(log.hasLine("autoplay: deck 1 started b2.wav"));
    EXPECT_EQ(rig.play.waitingDeck(), 0);

    // The last row ends: the same record would load again, which is nothing new; the
    // wait ends after 10 s, not before.
    rig.decks[1].state = 0;
    ASSERT_TRUE(rig.play.autoPlayNext(1));
    // Set by hand because steps of 83 ms would miss the limit. At 10000 ms the deck still waits,
    // one millisecond later it gives up.
    rig.clock.advance(10000);
    rig.play.service();
    EXPECT_EQ(rig.play.waitingDeck(), 1);
    rig.clock.advance(1);
    rig.play.service();
    EXPECT_EQ(rig.play.waitingDeck(), 0);
    EXPECT_EQ(rig.status, "auto play: nothing after that in the list");
    EXPECT_TRUE(log.hasLine("autoplay: deck 1 got nothing new in 10 s - end of the list"));
    EXPECT_NE(rig.decks[1].state, 1);
    // The end of the list ends this wait, not auto play itself.
    EXPECT_TRUE(rig.play.isOn());
}

// Auto play takes over when it is on, the ended deck's number is valid and no other deck plays. 0
// and 5 lie just outside decks 1 to 4. A refusal must also load nothing, so the load count is
// checked beside the return value.
TEST(AutoPlayRules, LeavesTheDeckAloneWhenItMayNotTakeOver)
{
    struct Case
    {
        const char* label;
        bool on;
        int ended;
        int otherPlaying; // 0: none
        bool takesOver;
    };
    for (const auto& c : {Case{"off", false, 1, 0, false}, Case{"another deck plays", true, 1, 2, false},
                          Case{"deck D plays, off screen too", true, 1, 4, false}, Case{"deck 0", true, 0, 0, false},
                          Case{"deck 5", true, 5, 0, false}, Case{"deck C alone", true, 3, 0, true}})
    {
        AssistRig rig;
        rig.rows = {{"/music/x.wav"}, {"/music/y.wav"}};
        if (c.on)
            rig.play.toggle();
        if (c.otherPlaying > 0)
            rig.decks[c.otherPlaying].play();
        EXPECT_EQ(rig.play.autoPlayNext(c.ended), c.takesOver) << c.label;
        EXPECT_EQ(rig.loadedOnto.size(), c.takesOver ? 1u : 0u) << c.label;
    }

    // A track that has arrived but reports no length yet is not started.
    AssistRig rig;
    rig.rows = {{"/music/x.wav"}, {"/music/y.wav"}};
    rig.play.toggle();
    ASSERT_TRUE(rig.play.autoPlayNext(1));
    // The load has just given the deck its 20 s, so the length is taken away afterwards. The deck
    // keeps waiting and starts on the first tick that finds a length.
    rig.decks[1].length = 0.0;
    rig.tick();
    EXPECT_EQ(rig.decks[1].state, 0);
    EXPECT_EQ(rig.play.waitingDeck(), 1);
    rig.decks[1].length = 20.0;
    rig.tick();
    EXPECT_EQ(rig.decks[1].state, 1);
}

TEST(AutoPlayRules, AutoMixAndAutoPlayExcludeEachOther)
{
    AssistRig rig;
    LogCapture log;
    rig.play.toggle();
    rig.mix.toggle();
    EXPECT_TRUE(rig.mix.isOn());
    EXPECT_FALSE(rig.play.isOn());
    // Drops the lines of the first two switches, so the order checked below belongs to the last
    // toggle alone.
    log.clear();
    rig.play.toggle();
    EXPECT_TRUE(rig.play.isOn());
    EXPECT_FALSE(rig.mix.isOn());
    const auto lines = log.lines();
    // indexOf gives -1 for a missing line, which would pass the "comes before" check below, so
    // presence is checked first.
    EXPECT_GE(lines.indexOf("automix: off"), 0);
    EXPECT_LT(lines.indexOf("automix: off"), lines.indexOf("autoplay: on"));
}
} // namespace zorvan::testkit
