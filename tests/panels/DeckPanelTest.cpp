/*
 * Drives a deck panel over real deck processors and checks both sides of each gesture: what the
 * deck does, and what the panel then shows, reports as control state, logs or sends to its
 * callbacks. Input arrives as named actions, as menu results or as mouse events on a panel put on
 * the desktop. Parts of the panel answer only through the message loop, so many checks poll with
 * eventually(). The playhead of a playing deck moves as the test renders audio, while idle, slip
 * and roll times are read from a clock the test sets by hand. Theme mode, default look and
 * application settings are global and are restored after use.
 */
#include "app/panels/deck/DeckPanel.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/formats/StemCache.h"
#include "engine/foundation/AppSettings.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvan
{
namespace
{
using namespace paneltest;
using decktest::LogCapture;

// Converts a tempo change in percent to the cents in which the deck keeps its pitch. For example,
// +8 % is 1200 * log2(1.08), about 133.2 cents.
double centsFor(double percent)
{
    return 1200.0 * std::log2(1.0 + percent / 100.0);
}

// Runs the message loop while it waits, so that timers and queued button clicks can do their work.
// A plain sleep on this thread would hold them up.
bool eventually(const std::function<bool()>& condition)
{
    return testkit::runMessageLoopUntil(condition, 3000);
}

// A panel over a deck loaded with the analysed 120 BPM click track (first beat 0.25 s),
// its clock under the test's hand and its status lines kept.
struct Rig
{
    // The panel binds to loaded.deck, so loaded has to stay declared above it: members are built
    // in declaration order, whatever this list says.
    explicit Rig(int deckNumber = 1) : panel(loaded.deck, deckNumber)
    {
        panel.millisecondClock = [this] { return clock; };
        panel.onStatus = [this](const juce::String& text) { statuses.add(text); };
    }

    // Positions are counted in samples of the source file, while renderSeconds() below counts
    // samples at the device rate. The two rates must not be exchanged.
    void seek(double seconds) { deck.setPosition((std::int64_t)(seconds * deck.sourceSampleRate.load())); }
    void renderSeconds(double seconds) { decktest::render(deck, (int)(seconds * decktest::deviceRate)); }
    // Renders block by block until the playhead reaches the time; the reader thread may
    // lag behind a render faster than real time, so this waits on the playhead itself.
    bool renderUntil(double seconds)
    {
        // Gives up after ten seconds of real time, so a deck that never gets there fails the
        // caller's assertion instead of hanging the run.
        const auto limit = juce::Time::getMillisecondCounter() + 10000;
        while (deck.getPositionSeconds() < seconds)
        {
            if (juce::Time::getMillisecondCounter() > limit)
                return false;
            decktest::render(deck, decktest::blockSize);
            // Yields for a moment so that the reader thread can refill what the render has used
            // up.
            juce::Thread::sleep(1);
        }
        return true;
    }
    // A press and release on a real button, through the window system's dispatch.
    void click(OnDesktop& screen, juce::Component& button,
               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // The press is aimed at the button's centre in panel coordinates, so the button has to be
        // laid out and uncovered for the click to reach it.
        const auto at = panel.getLocalPoint(&button, button.getLocalBounds().getCentre()).toFloat();
        screen.press(at, mods);
        screen.release();
    }

    LoadedDeck loaded;
    DeckProcessor& deck = loaded.deck;
    DeckPanel panel;
    // Milliseconds, moved only by the tests. It starts well above zero and stands still between
    // steps, which makes the idle and slip times exact.
    juce::uint32 clock = 1000000;
    juce::StringArray statuses;
};

TEST(DeckPanel, ActionsReachTheDeckAsTheButtonsDo)
{
    Rig rig;
    auto& panel = rig.panel;
    auto& deck = rig.deck;
    LogCapture log;

    // One step of a running sequence: act changes the deck or panel, and holds is polled until it
    // is true. The steps share one rig and lean on the state left by those before, so they cannot
    // be reordered freely.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> holds;
    };
    // Requires the panel's percentage and the deck's cents to agree, so a fader that moves without
    // the deck following also fails.
    const auto pitchIs = [&](double percent)
    { return std::abs(panel.pitchPercent() - percent) < 1e-9 && std::abs(deck.getPitch() - centsFor(percent)) < 0.01; };
    deck.setBeatGridTempo(120.0); // the detected tempo is near 120, not exactly
    const double grid0 = (double)deck.getBeatGrid().firstBeatSample;
    // One sixteenth of a beat in source samples, the distance of one grid nudge. At 120 BPM that
    // is 0.5 s * 0.0625 = 0.03125 s, or 1500 samples for a 48000 Hz source.
    const auto sixteenth = 60.0 / 120.0 * 0.0625 * deck.sourceSampleRate.load();

    // The pitch action maps 0..1 linearly onto minus to plus the range: 1.0 at range 8 is +8 %,
    // and 0.75 at range 16 is also (0.75 - 0.5) * 2 * 16 = +8 %. Each tempo.range press steps
    // through 8, 16, 50 and back to 8. Widening keeps the percentage; narrowing clamps it, so 30 %
    // becomes 8 %.
    const Case cases[] = {
        {"pitch 0.5 is the centre", [&] { panel.applyAction("pitch", 0.5f); }, [&] { return pitchIs(0.0); }},
        {"pitch 1 is +range", [&] { panel.applyAction("pitch", 1.0f); }, [&] { return pitchIs(8.0); }},
        {"range 16 keeps the value", [&] { panel.applyAction("tempo.range", 1.0f); },
         [&] { return panel.getTempoRange() == 16.0 && pitchIs(8.0) && panel.controlState("tempo.range") == 1.0f; }},
        {"pitch 0.75 at 16 is +8", [&] { panel.applyAction("pitch", 0.75f); }, [&] { return pitchIs(8.0); }},
        {"range 50, fader at 30",
         [&]
         {
             panel.applyAction("tempo.range", 1.0f);
             panel.setPitchPercent(30.0);
         },
         [&] { return panel.getTempoRange() == 50.0 && pitchIs(30.0); }},
        {"back to 8 clamps and the deck follows", [&] { panel.applyAction("tempo.range", 1.0f); },
         [&] { return panel.getTempoRange() == 8.0 && pitchIs(8.0) && panel.controlState("tempo.range") == 0.0f; }},
        {"nudge at the clamp",
         [&]
         {
             // Starts 0.02 below the limit, so the nudge would overshoot and has to stop at
             // exactly 8.
             panel.setPitchPercent(7.98);
             panel.applyAction("pitch.nudge", 1.0f);
         },
         [&] { return pitchIs(8.0); }},
        {"a value that is no number", [&] { EXPECT_TRUE(panel.applyAction("pitch", std::nanf(""))); },
         [&] { return pitchIs(8.0); }},
        {"pitch back to 0", [&] { panel.applyAction("pitch", 0.5f); }, [&] { return pitchIs(0.0); }},
        {"key up stops at +12",
         [&]
         {
             // Two presses more than the limit of twelve semitones.
             for (int i = 0; i < 14; ++i)
                 panel.applyAction("key.up", 1.0f);
         },
         [&] { return deck.keyShiftSemitones.load() == 12 && panel.controlState("key.up") == 1.0f; }},
        {"key down stops at -12",
         [&]
         {
             // From +12 it takes 24 presses to reach -12; the remaining six must change nothing.
             for (int i = 0; i < 30; ++i)
                 panel.applyAction("key.down", 1.0f);
         },
         [&] { return deck.keyShiftSemitones.load() == -12 && panel.controlState("key.down") == 1.0f; }},
        {"key reset", [&] { panel.applyAction("key.reset", 1.0f); },
         [&]
         {
             return deck.keyShiftSemitones.load() == 0 && panel.controlState("key.sync") == 0.0f &&
                    panel.controlState("key.reset") == 0.0f;
         }},
        {"fifty jog steps stopped move half a second",
         [&]
         {
             // On a stopped deck one jog step is worth 0.01 s, so 50 steps lead from 5.0 to 5.5 s.
             // The search step after it is worth 0.08 s: 50 steps back from 5.5 s give 1.5 s.
             rig.seek(5.0);
             panel.applyAction("jog", 50.0f);
         },
         [&] { return std::abs(deck.getPositionSeconds() - 5.5) < 0.002; }},
        {"a 50-step search", [&] { panel.applyAction("jog.search", -50.0f); },
         [&] { return std::abs(deck.getPositionSeconds() - 1.5) < 0.002; }},
        {"grid slide +100 steps: two nudges later",
         [&]
         {
             // The grid moves one nudge per 48 steps and keeps the remainder. 100 steps give two
             // nudges with 4 left over, and the next case adds 44 to complete the third.
             panel.applyAction("grid.slide", 1.0f);
             panel.applyAction("jog", 100.0f);
         },
         [&] { return std::abs((double)deck.getBeatGrid().firstBeatSample - (grid0 + 2.0 * sixteenth)) < 2.0; }},
        {"four steps kept: 44 more nudge once", [&] { panel.applyAction("jog", 44.0f); },
         [&] { return std::abs((double)deck.getBeatGrid().firstBeatSample - (grid0 + 3.0 * sixteenth)) < 2.0; }},
        {"grid halve by the button",
         [&]
         {
             // The slide is let go first, which ends the jog's hold on the grid before the tempo
             // is halved from 120 to 60.
             panel.applyAction("grid.slide", 0.0f);
             panel.applyAction("grid.halve", 1.0f);
         },
         [&] { return std::abs(deck.getBeatGrid().bpm - 60.0f) < 0.01f; }},
        {"grid adjust +200 doubles once",
         [&]
         {
             // Two turns of 200 steps, by jog and by jog.scratch, within one hold must double only
             // once, from 60 to 120 and not on to 240.
             panel.applyAction("grid.adjust", 1.0f);
             panel.applyAction("jog", 200.0f);
             panel.applyAction("jog.scratch", 200.0f);
         },
         [&]
         { return std::abs(deck.getBeatGrid().bpm - 120.0f) < 0.01f && panel.controlState("grid.adjust") == 1.0f; }},
        {"grid adjust let go", [&] { panel.applyAction("grid.adjust", 0.0f); },
         [&]
         { return std::abs(deck.getBeatGrid().bpm - 120.0f) < 0.01f && panel.controlState("grid.adjust") == 0.0f; }},
        {"loop.16 clicks the 16-beat button",
         [&]
         {
             rig.seek(4.0);
             EXPECT_TRUE(panel.applyAction("loop.16", 1.0f));
         },
         [&]
         {
             // One copy of the loop is taken, so both conditions are tested on the same state.
             const auto l = deck.getLoop();
             return l.active && std::abs(l.lengthBeats - 16.0) < 0.01 && panel.controlState("loop.auto") == 1.0f;
         }},
        {"loop.exit", [&] { panel.applyAction("loop.exit", 1.0f); }, [&] { return !deck.getLoop().active; }},
        {"censor held", [&] { panel.applyAction("censor", 1.0f); },
         [&] {
             return deck.censorOn.load() && panel.getCensorButton().getToggleState() &&
                    panel.controlState("censor") == 1.0f;
         }},
        {"censor let go", [&] { panel.applyAction("censor", 0.0f); }, [&] { return !deck.censorOn.load(); }},
        {"keylock flips", [&] { panel.applyAction("keylock", 1.0f); },
         [&] { return deck.isKeylockEnabled() && panel.getKeyLockButton().getToggleState(); }},
        {"cue goes to the start",
         [&]
         {
             // No cue point was set in this sequence, so the cue action returns to the start of
             // the track from 3 s.
             rig.seek(3.0);
             panel.applyAction("cue", 1.0f);
         },
         [&] { return deck.getPositionSeconds() < 0.01 && panel.controlState("cue") == 1.0f; }},
        {"play", [&] { panel.applyAction("play", 1.0f); },
         [&]
         { return deck.getPlaybackState() == 1 && panel.controlState("play") == 1.0f && panel.getPlayButton().lit; }},
        {"stop", [&] { panel.applyAction("stop", 1.0f); }, [&] { return deck.getPlaybackState() != 1; }},
    };
    // A failed expectation does not stop the loop, so one broken step can bring down later ones;
    // the first traced failure is the one to read.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_TRUE(eventually(c.holds));
    }
    EXPECT_TRUE(rig.statuses.contains("deck 1: tempo range +/-16%"));
    EXPECT_TRUE(rig.statuses.contains("deck 1: tempo range +/-8%"));

    // Pad numbers run from 1 to 8, so 0 and 9 are refused like names the panel does not know. The
    // false result tells a caller that the action was not handled.
    for (const char* unknown : {"loop.3", "hotcue.9", "hotcue.0", "pad.shift.0", "pad.shift.9", "jog.sideways", ""})
    {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(panel.applyAction(unknown, 1.0f));
    }
}

TEST(DeckPanel, JogBendsScratchesSlipsAndLetsGoWhenIdle)
{
    Rig rig;
    auto& panel = rig.panel;
    auto& deck = rig.deck;
    rig.seek(5.0);
    deck.play();
    rig.renderSeconds(0.1);

    // A bend of 12 cents a step, within +-400, back to the pitch before it 120 ms after
    // the last step (the 20 Hz tick looks at the panel's clock).
    panel.applyAction("jog", 10.0f);
    EXPECT_NEAR(deck.getPitch(), 120.0f, 0.01f);
    rig.clock += 100;
    // Long enough for at least one tick at 20 Hz, so the tick has seen that only 100 of the 120 ms
    // have passed.
    testkit::runMessageLoopFor(120);
    EXPECT_NEAR(deck.getPitch(), 120.0f, 0.01f); // not idle long enough yet
    // 120 + 30 * 12 would be 480 cents, which the limit cuts to 400. The step also restarts the
    // idle time.
    panel.applyAction("jog", 30.0f);
    EXPECT_NEAR(deck.getPitch(), 400.0f, 0.01f);
    rig.clock += 121;
    EXPECT_TRUE(eventually([&] { return std::abs(deck.getPitch()) < 0.01f; }));

    // Slip on: hold the platter for 2 s and the deck lands 2 s after the touch.
    panel.applyAction("slip", 1.0f);
    EXPECT_FLOAT_EQ(panel.controlState("slip"), 1.0f);
    const auto touched = deck.getPositionSeconds();
    panel.applyAction("jog.touch", 1.0f);
    EXPECT_TRUE(deck.platterHeld.load());
    EXPECT_TRUE(panel.isSlipping());
    // Only 0.2 s of audio is rendered while the clock moves by 2 s. The landing point below
    // therefore shows that slip is measured by the clock and not by the audio played.
    rig.renderSeconds(0.2);
    rig.clock += 2000;
    panel.applyAction("jog.touch", 0.0f);
    EXPECT_FALSE(panel.isSlipping());
    EXPECT_TRUE(eventually([&] { return std::abs(deck.getPositionSeconds() - (touched + 2.0)) < 0.05; }))
        << deck.getPositionSeconds() << " vs " << touched + 2.0;

    // A scratch holds the platter until 120 ms pass without a step, then lets go.
    panel.applyAction("jog.scratch", 5.0f);
    EXPECT_TRUE(deck.platterHeld.load());
    rig.clock += 121;
    EXPECT_TRUE(eventually([&] { return !deck.platterHeld.load(); }));

    // Switching slip off drops a running slip without a jump.
    panel.applyAction("loop.out", 1.0f);
    // The slip action flips the state whatever it was, and slip has been on since the platter test
    // above, so this press turns it off.
    panel.applyAction("slip", 1.0f);
    EXPECT_FALSE(panel.isSlipping());
    deck.pause();

    // An empty deck does not search.
    DeckProcessor empty(2);
    DeckPanel emptyPanel(empty, 2);
    // True means only that the name was known; with no track the playhead has to stay at 0.
    EXPECT_TRUE(emptyPanel.applyAction("jog", 50.0f));
    EXPECT_EQ(empty.getPosition(), 0);
    EXPECT_EQ(emptyPanel.getBpmLabel().getText(), "--.-");
    EXPECT_EQ(emptyPanel.getTitleLabel().getText(), "no track loaded");
}

TEST(DeckPanel, TheNeedleMovesTheRecordOnlyWhenItMay)
{
    Rig rig;
    auto& panel = rig.panel;
    auto& deck = rig.deck;
    LogCapture log;
    // The censor test below plays the same track to 16 s, so half its length lies far beyond the 3
    // s that the checks use to tell a refused move from a real one.
    const auto length = deck.getTrackLengthSeconds();
    rig.seek(2.0);
    deck.play();

    panel.applyAction("needle.touch", 1.0f);
    EXPECT_FLOAT_EQ(panel.controlState("needle.touch"), 1.0f);
    // The plain needle action obeys the rule against moving a playing record, even while the strip
    // is touched.
    panel.applyAction("needle", 0.5f); // refused while playing
    EXPECT_LT(deck.getPositionSeconds(), 3.0);
    panel.applyAction("needle.touch", 0.0f);
    // The outcome is logged when the strip is let go, so each touch has to be ended before its
    // line can be looked for.
    EXPECT_TRUE(log.contains("Deck 1: needle strip let go - not moved, the deck was playing (SHIFT moves it)"));

    panel.applyAction("needle.always", 0.5f); // not touched: a touch strip moves only while touched
    EXPECT_LT(deck.getPositionSeconds(), 3.0);
    panel.applyAction("needle.touch", 1.0f);
    // With the strip touched, this variant moves the record although the deck is playing. The
    // value is a fraction of the track length, and the needle control state reports the playhead
    // on the same scale.
    panel.applyAction("needle.always", 0.5f);
    EXPECT_NEAR(deck.getPositionSeconds(), length / 2.0, 0.01);
    EXPECT_NEAR(panel.controlState("needle"), 0.5f, 0.01f);
    panel.applyAction("needle.touch", 0.0f);
    EXPECT_TRUE(log.contains("Deck 1: needle strip let go - record moved to " + juce::String(length / 2.0, 2) + " s"));
    deck.pause();
}

TEST(DeckPanel, PadsPlayEveryModeFromTheMouse)
{
    Rig rig;
    auto& panel = rig.panel;
    auto& deck = rig.deck;
    LogCapture log;
    OnDesktop screen(panel, 526, 399);

    // HOT CUE: an unset pad sets a cue at the playhead; a second click jumps there and
    // starts the stopped deck.
    rig.seek(5.0);
    rig.click(screen, panel.getPad(0));
    ASSERT_TRUE(eventually([&] { return deck.getCue(0).set; }));
    EXPECT_NEAR(deck.getCue(0).seconds, 5.0, 0.01);
    EXPECT_EQ(panel.padColour(0), deck.getCue(0).colour);
    // A colour of 0 stands for a pad without a cue; the cue strip uses it to choose its own
    // default.
    EXPECT_EQ(panel.padColour(1), 0u);
    EXPECT_FLOAT_EQ(panel.controlState("hotcue.1"), 1.0f);
    EXPECT_FLOAT_EQ(panel.controlState("hotcue.2"), 0.0f);
    rig.seek(9.0);
    rig.click(screen, panel.getPad(0));
    EXPECT_TRUE(eventually([&] { return deck.getPlaybackState() == 1; }));
    // Nothing is rendered after the click, so the playhead is still at the cue when it is read.
    EXPECT_NEAR(deck.getPositionSeconds(), 5.0, 0.05);
    deck.pause();

    // LOOP with the pads doubled: "1/8" sets a quarter-beat loop and lights for it.
    rig.click(screen, panel.getModeButton(DeckPanel::loop));
    ASSERT_TRUE(eventually([&] { return panel.getPadMode() == DeckPanel::loop; }));
    EXPECT_FLOAT_EQ(panel.controlState("mode.loop"), 1.0f);
    // Loop mode also lights the hot-cue mode's lamp, a control state separate from mode.loop.
    EXPECT_FLOAT_EQ(panel.controlState("mode.hotcue.led"), 1.0f);
    EXPECT_EQ(panel.padColour(0), 0u);
    panel.applyAction("pad.param.up", 1.0f);
    EXPECT_EQ(rig.statuses.strings.getLast(), "deck 1: roll and loop pads x2");
    rig.click(screen, panel.getPad(0));
    ASSERT_TRUE(eventually([&] { return deck.getLoop().active; }));
    // The label keeps the pad's nominal length while the factor applies to the loop: 1/8 beat * 2
    // = 0.25 beat.
    EXPECT_NEAR(deck.getLoop().lengthBeats, 0.25, 1e-6);
    EXPECT_EQ(panel.padLabel(0), "1/8");
    EXPECT_FLOAT_EQ(panel.controlState("hotcue.1"), 1.0f);
    EXPECT_FLOAT_EQ(panel.controlState("hotcue.2"), 0.0f);
    // The factor goes from x2 to x4 and x8; the last two presses meet the upper limit.
    for (int i = 0; i < 4; ++i)
        panel.applyAction("pad.param.up", 1.0f);
    EXPECT_EQ(rig.statuses.strings.getLast(), "deck 1: roll and loop pads x8");
    // Six halvings lead from x8 to x0.125, and the seventh meets the lower limit.
    for (int i = 0; i < 7; ++i)
        panel.applyAction("pad.param.down", 1.0f);
    EXPECT_EQ(rig.statuses.strings.getLast(), "deck 1: roll and loop pads x0.125");
    // Three doublings, 0.125 to 0.25 to 0.5 to 1, restore the normal lengths that the roll check
    // below relies on.
    for (int i = 0; i < 3; ++i)
        panel.applyAction("pad.param.up", 1.0f);
    deck.clearLoop();

    // LOOP ROLL: held 3 s on a playing deck, let go, the deck lands 3 s after the press.
    panel.applyAction("mode.roll", 1.0f);
    ASSERT_TRUE(eventually([&] { return panel.getPadMode() == DeckPanel::loopRoll; }));
    rig.seek(6.0);
    deck.play();
    rig.renderSeconds(0.05);
    // Read after the render and just before the press, because the landing point is counted from
    // here.
    const auto pressedAt = deck.getPositionSeconds();
    const auto pad = panel.getLocalPoint(&panel.getPad(3), panel.getPad(3).getLocalBounds().getCentre()).toFloat();
    screen.press(pad);
    EXPECT_TRUE(deck.getLoop().active);
    EXPECT_NEAR(deck.getLoop().lengthBeats, 0.25, 1e-6);
    EXPECT_FLOAT_EQ(panel.controlState("hotcue.4"), 1.0f);
    // A quarter beat at 120 BPM lasts 0.125 s, so this goes round about four times without leaving
    // the loop.
    rig.renderSeconds(0.5); // rolling inside the quarter beat
    // The release adds this clock time to the press position, so the deck lands 3 s on, although
    // only half a second was rendered.
    rig.clock += 3000;
    screen.release();
    EXPECT_FALSE(deck.getLoop().active);
    EXPECT_NEAR(deck.getPositionSeconds(), pressedAt + 3.0, 0.02);
    deck.pause();

    // SLICER: the window is the 16 beats around the playhead, two beats a slice.
    panel.applyAction("mode.slicer", 1.0f);
    ASSERT_TRUE(eventually([&] { return panel.getPadMode() == DeckPanel::slicer; }));
    const auto analysis = deck.getBeatDetection();
    const auto first = analysis->firstBeatSeconds;
    const auto span = 16.0 * 60.0 / analysis->bpm; // about 8 s at 120 BPM
    // Windows of 16 beats are laid end to end from the first beat. With a first beat at 0.25 s and
    // a span of 8 s, 9.0 s falls in the second window, which starts at 8.25 s.
    const auto window = first + std::floor((9.0 - first) / span) * span;
    rig.seek(9.0);
    // With the same numbers a slice lasts 1 s, so 9.0 s lies 0.75 s into the window, in slice 0.
    EXPECT_EQ(panel.currentSlice(), (int)std::floor((9.0 - window) / (span / 8.0)));
    // Pad 2 must jump to and loop the third slice, 10.25 to 11.25 s in that example; the release
    // then ends the loop.
    screen.press(panel.getLocalPoint(&panel.getPad(2), panel.getPad(2).getLocalBounds().getCentre()).toFloat());
    EXPECT_NEAR(deck.getPositionSeconds(), window + 2.0 * span / 8.0, 0.002);
    EXPECT_NEAR(deck.getLoop().inSeconds, window + 2.0 * span / 8.0, 0.002);
    EXPECT_NEAR(deck.getLoop().outSeconds, window + 3.0 * span / 8.0, 0.002);
    EXPECT_TRUE(deck.getLoop().active);
    screen.release();
    EXPECT_FALSE(deck.getLoop().active);

    // STEMS, live split: ACAP then drums.
    panel.applyAction("mode.stems", 1.0f);
    ASSERT_TRUE(eventually([&] { return panel.getPadMode() == DeckPanel::stems; }));
    // A live split names this pad MUSIC; with separated stems the same pad reads OTHER, as the
    // next test shows.
    EXPECT_EQ(panel.padLabel(2), "MUSIC");
    rig.click(screen, panel.getPad(4));
    // Levels are indexed 0 drums, 1 bass, 2 other and 3 vocal, the order used by the log lines
    // below. The fifth pad leaves only the vocal up, and the first pad then adds the drums.
    ASSERT_TRUE(eventually([&] { return deck.getStemLevel(3) == 1.0f && deck.getStemLevel(0) == 0.0f; }));
    rig.click(screen, panel.getPad(0));
    ASSERT_TRUE(eventually([&] { return deck.getStemLevel(0) == 1.0f; }));
    EXPECT_EQ(deck.getStemLevel(1), 0.0f);
    EXPECT_TRUE(log.contains("Deck 1: stems (live split) drums 0.0 bass 0.0 other 0.0 vocal 1.0"));
    EXPECT_TRUE(log.contains("Deck 1: stems (live split) drums 1.0 bass 0.0 other 0.0 vocal 1.0"));
    EXPECT_FLOAT_EQ(panel.controlState("hotcue.1"), 1.0f);
    EXPECT_FLOAT_EQ(panel.controlState("hotcue.2"), 0.0f);
    EXPECT_FLOAT_EQ(panel.controlState("mode.roll.led"), 1.0f);

    // A separation queued, then at 40 %: the pads fill up as a progress bar.
    float progress = 0.0f;
    // The hook reads a local variable that is destroyed before the rig, so it has to be cleared
    // below, before this test returns. Clearing it also gives the pads their normal labels back.
    panel.getStemProgress = [&] { return progress; };
    panel.refreshFromDeck();
    EXPECT_EQ(panel.padLabel(0), "WAIT");
    EXPECT_EQ(panel.padLabel(1), "");
    progress = 0.4f;
    panel.refreshFromDeck();
    EXPECT_EQ(panel.padLabel(0), "40%");
    for (int i = 0; i < 8; ++i)
    {
        const auto fill = panel.getPad(i).findColour(juce::TextButton::buttonColourId);
        // At 40 % the bar covers 0.4 * 8 = 3.2 pads, rounded down to the first three.
        EXPECT_EQ(fill == theme::stems.withAlpha(0.75f), i < 3) << i;
    }
    panel.getStemProgress = nullptr;

    // SAMPLER: a press fires the sampler pad; the labels are the samples' names.
    juce::Array<int> fired;
    panel.onFirePad = [&](int p) { fired.add(p); };
    panel.isPadLoaded = [](int p) { return p == 1; };
    panel.getPadName = [](int) { return juce::String("horn"); };
    panel.applyAction("mode.sampler", 1.0f);
    ASSERT_TRUE(eventually([&] { return panel.getPadMode() == DeckPanel::sampler; }));
    EXPECT_EQ(panel.padLabel(1), "horn");
    // An unloaded pad falls back to S and its number, counted from 1, even though the name hook
    // would answer for it.
    EXPECT_EQ(panel.padLabel(2), "S3");
    // Index 8 is one past the last pad and must give an empty label.
    EXPECT_EQ(panel.padLabel(8), "");
    screen.press(panel.getLocalPoint(&panel.getPad(1), panel.getPad(1).getLocalBounds().getCentre()).toFloat());
    screen.release();
    EXPECT_EQ(fired, juce::Array<int>({1}));
    EXPECT_FLOAT_EQ(panel.controlState("hotcue.2"), 1.0f);
    EXPECT_FLOAT_EQ(panel.controlState("hotcue.3"), 0.0f);
    EXPECT_FLOAT_EQ(panel.controlState("mode.sampler"), 1.0f);
    juce::Array<int> stopped;
    panel.onStopPad = [&](int p) { stopped.add(p); };
    // Pad numbers in actions count from 1, so pad.shift.3 has to stop sampler pad 2. In sampler
    // mode a shifted pad stops its sample, while in hot-cue mode below it clears a cue.
    panel.applyAction("pad.shift.3", 1.0f);
    EXPECT_EQ(stopped, juce::Array<int>({2}));

    // Back in HOT CUE, a shifted pad clears its cue.
    panel.applyAction("mode.hotcue", 1.0f);
    ASSERT_TRUE(eventually([&] { return panel.getPadMode() == DeckPanel::hotCue; }));
    EXPECT_TRUE(panel.applyAction("pad.shift.1", 1.0f));
    // Cue 0 was set at the start of this test and has to survive all the mode changes until this
    // shifted press.
    EXPECT_FALSE(deck.getCue(0).set);
}

TEST(DeckPanel, PadsWithSeparatedStems)
{
    decktest::DeckFixture fixture;
    const auto track = fixture.writeTrack("song.wav", fixtures::tone(440.0, 3.0, decktest::deviceRate));
    // The stems are written at the cache's path before the track is loaded, so that the load finds
    // them. Eight channels hold four stereo stems.
    ASSERT_TRUE(fixtures::writeWav(StemCache::fileFor(track), fixtures::eightChannelStems(3.0, decktest::deviceRate),
                                   decktest::deviceRate, 24));
    ASSERT_TRUE(fixture.load(track));
    auto& deck = *fixture.deck;
    ASSERT_TRUE(deck.hasStemsData());
    DeckPanel panel(deck, 3);
    LogCapture log;
    panel.setPadMode(DeckPanel::stems);
    EXPECT_EQ(panel.padLabel(2), "OTHER");
    panel.applyAction("hotcue.5", 1.0f); // ACAP
    // Each pad action comes as a press and a release. The mix has to stay as the press left it,
    // since stem pads switch and do not act only while held.
    panel.applyAction("hotcue.5", 0.0f);
    ASSERT_TRUE(eventually([&] { return deck.getStemLevel(0) == 0.0f && deck.getStemLevel(3) == 1.0f; }));
    panel.applyAction("hotcue.1", 1.0f); // drums back
    ASSERT_TRUE(eventually([&] { return deck.getStemLevel(0) == 1.0f; }));
    EXPECT_TRUE(log.contains("Deck 3: stems drums 1.0 bass 0.0 other 0.0 vocal 1.0"));
    panel.applyAction("hotcue.8", 1.0f); // changes nothing but logs the levels
    // Counts two lines because the same text was already logged when the drums came back; a mere
    // search would find the old one.
    EXPECT_TRUE(eventually([&] { return log.count("Deck 3: stems drums 1.0 bass 0.0 other 0.0 vocal 1.0") == 2; }));

    // The pad menu's stem items, by table.
    struct Result
    {
        int id;
        float drums, vocals;
    };
    // Item 32 mutes the vocal, 31 leaves the vocal alone and 30 brings everything back. The rows
    // run from one mix to the next, so each has to set the levels it checks and cannot rely on a
    // neutral start.
    for (const auto& r : {Result{32, 1.0f, 0.0f}, Result{31, 0.0f, 1.0f}, Result{30, 1.0f, 1.0f}})
    {
        panel.applyPadMenuResult(0, r.id);
        EXPECT_EQ(deck.getStemLevel(0), r.drums) << r.id;
        EXPECT_EQ(deck.getStemLevel(3), r.vocals) << r.id;
    }
}

TEST(DeckPanel, PadMenusByTable)
{
    Rig rig;
    auto& panel = rig.panel;
    auto& deck = rig.deck;
    rig.seek(4.0);

    panel.setPadMode(DeckPanel::sampler);
    // menuLines() turns a menu into text with the item id in front, "##" for a heading, "--" for a
    // separator, "[x]" for a tick and "(off)" for a disabled item. The sample bank item is
    // disabled here because its callback is not set yet.
    EXPECT_EQ(testkit::menuLines(panel.buildPadMenu(2)),
              (juce::StringArray{"## Sampler 3", "20 Load a sample...", "--", "23 Show all samples... (off)"}));
    bool looping = true;
    juce::StringArray calls;
    panel.isPadLoaded = [](int) { return true; };
    panel.getPadName = [](int) { return juce::String(); };
    // Reports the loop as on, so choosing the loop item must ask for the opposite; that gives the
    // "loop 0 0" expected below.
    panel.isPadLooping = [&](int) { return looping; };
    panel.onSetPadLoop = [&](int p, bool on) { calls.add("loop " + juce::String(p) + " " + juce::String((int)on)); };
    panel.onClearPad = [&](int p) { calls.add("clear " + juce::String(p)); };
    panel.onShowSampleBank = [&] { calls.add("bank"); };
    EXPECT_EQ(testkit::menuLines(panel.buildPadMenu(0)),
              (juce::StringArray{"## Sampler 1", "20 Replace sample...", "21 Loop [x]", "--", "22 Clear", "--",
                                 "23 Show all samples..."}));
    // Result 0 is a dismissed menu and 20 has no load callback, so five results must lead to just
    // three calls.
    for (int id : {0, 21, 22, 23, 20})
        panel.applyPadMenuResult(0, id); // 20 opens nothing without onLoadPadFile
    EXPECT_EQ(calls, (juce::StringArray{"loop 0 0", "clear 0", "bank"}));

    panel.setPadMode(DeckPanel::hotCue);
    EXPECT_EQ(testkit::menuLines(panel.buildPadMenu(1)),
              (juce::StringArray{"## Hot cue 2", "11 Set to playhead", "--", "13 Clear all hot cues"}));
    // The steps share cue 2 and build on each other.
    struct Step
    {
        int id;
        double moveTo;        // playhead before
        bool set;             // cue 2 afterwards
        double cueOrPosition; // its time, or the playhead for a jump
    };
    // Item 11 sets the cue at 4 s and then moves it to 6 s, and 10 jumps there from 1 s. Item 12
    // clears it, 11 sets it again at 2 s, and 13 clears it along with the others.
    const Step steps[] = {{11, 4.0, true, 4.0},  {11, 6.0, true, 6.0}, {10, 1.0, true, 6.0},
                          {12, 1.0, false, 0.0}, {11, 2.0, true, 2.0}, {13, 3.0, false, 0.0}};
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.id);
        rig.seek(s.moveTo);
        panel.applyPadMenuResult(1, s.id);
        EXPECT_EQ(deck.getCue(1).set, s.set);
        if (s.id == 10)
        {
            EXPECT_NEAR(deck.getPositionSeconds(), s.cueOrPosition, 0.01);
        }
        else if (s.set)
        {
            EXPECT_NEAR(deck.getCue(1).seconds, s.cueOrPosition, 0.01);
        }
    }
    // Sets the cue once more, because the last step cleared it and the longer menu belongs to a
    // pad that has one.
    panel.applyPadMenuResult(1, 11);
    EXPECT_EQ(testkit::menuLines(panel.buildPadMenu(1)),
              (juce::StringArray{"## Hot cue 2", "10 Jump here", "11 Move to playhead", "12 Clear", "--",
                                 "13 Clear all hot cues"}));

    panel.setPadMode(DeckPanel::slicer);
    EXPECT_EQ(testkit::menuLines(panel.buildPadMenu(0)), (juce::StringArray{"## Slicer", "40 Leave the loop"}));
    deck.setBeatLoop(4.0);
    panel.applyPadMenuResult(0, 40);
    EXPECT_FALSE(deck.getLoop().active);
    panel.setPadMode(DeckPanel::stems);
    EXPECT_EQ(testkit::menuLines(panel.buildPadMenu(0)), (juce::StringArray{"## Stems", "33 Separate this track..."}));
    // The text returned by the callback is shown as the panel's status line.
    panel.onSeparate = [] { return juce::String("separating clicks"); };
    panel.applyPadMenuResult(0, 33);
    EXPECT_EQ(rig.statuses.strings.getLast(), "separating clicks");

    // One menu for real: it opens at the pad, and a result after the panel is gone does nothing.
    {
        auto doomed = std::make_unique<DeckPanel>(deck, 2);
        OnDesktop screen(*doomed, 526, 399);
        doomed->showPadMenu(0);
        EXPECT_TRUE(eventually([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
        // The panel is destroyed while its menu is still open, so the dismissal reaches a callback
        // whose panel no longer exists.
        doomed.reset();
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
        // The menu's result is delivered through the message loop; without this run the callback
        // would not be exercised inside this block.
        testkit::runMessageLoopFor(50);
    }
}

TEST(DeckPanel, CensorMarksAreCapturedSortedAndForgotten)
{
    Rig rig;
    auto& panel = rig.panel;
    auto& deck = rig.deck;
    LogCapture log;
    int saves = 0;
    // Adds 1 for the right deck number and 100 for a wrong one, so a single counter checks both
    // the number of calls and their argument.
    panel.onCensorRegionsChanged = [&](int n) { saves += n == 1 ? 1 : 100; };

    deck.markWhileHeld.store(true);
    // Without a lead-in a mark starts exactly where the button was pressed, which the captured
    // start times depend on.
    deck.markLeadSeconds = 0.0;
    // One held press of CENSOR: where it starts, how long it lasts, the censor mode, and the start
    // of the expected log line.
    struct Capture
    {
        double at, held;
        int mode;
        const char* line;
    };
    // (The end is where the deck's transport stood at the release, a block past the hold.)
    const Capture captures[] = {{15.0, 1.0, 1, "deck 1: marked 15.000 - 16.0"},
                                {10.0, 0.5, 0, "deck 1: marked 10.000 - 10.5"}};
    for (const auto& c : captures)
    {
        deck.censorMode.store(c.mode);
        rig.seek(c.at);
        deck.play();
        panel.applyAction("censor", 1.0f);
        ASSERT_TRUE(rig.renderUntil(c.at + c.held));
        // Let go while the deck is still playing, so that the mark ends at the running playhead;
        // the pause comes after.
        panel.applyAction("censor", 0.0f);
        deck.pause();
        EXPECT_TRUE(eventually(
            [&]
            {
                // Only the beginning and the end of the line are compared, since the block size
                // decides the last digits of the end time.
                for (const auto& line : log.lines())
                    if (line.startsWith(c.line) && line.endsWith(c.mode == 1 ? " s (reverse)" : " s (silence)"))
                        return true;
                return false;
            }))
            << c.line << "\n"
            << log.lines().joinIntoString("\n");
    }
    auto regions = deck.getCensorRegions();
    ASSERT_NE(regions, nullptr);
    ASSERT_EQ(regions->size(), 2u);
    EXPECT_NEAR((*regions)[0].startSeconds, 10.0, 0.02);
    EXPECT_NEAR((*regions)[1].startSeconds, 15.0, 0.02);
    EXPECT_EQ(saves, 2);

    // The latest start goes first, not the last captured.
    deck.setCensorRegions(std::make_shared<const std::vector<DeckProcessor::CensorRegion>>(
        std::vector<DeckProcessor::CensorRegion>{{10.0, 11.0, true}, {30.0, 31.0, true}, {20.0, 21.0, true}}));
    // Holds on to the list as published, to show further down that the menu command leaves it as
    // it was. The audio side can then read one list while another replaces it.
    const auto published = deck.getCensorRegions();
    panel.applyCensorMenuResult(4, {}, {});
    regions = deck.getCensorRegions();
    ASSERT_EQ(regions->size(), 2u);
    EXPECT_EQ((*regions)[0].startSeconds, 10.0);
    EXPECT_EQ((*regions)[1].startSeconds, 20.0);
    EXPECT_EQ(published->size(), 3u); // the published list was copied, never edited
    // Still one more than after the two captures: the command reported its change, while setting
    // the list directly on the deck did not.
    EXPECT_EQ(saves, 3);
    panel.applyCensorMenuResult(5, {}, {});
    // Forgetting everything leaves a null pointer and not an empty list, so readers have to test
    // for null first.
    EXPECT_EQ(deck.getCensorRegions(), nullptr);
    const auto menu = testkit::menuLines(panel.buildCensorMenu({}));
    EXPECT_TRUE(menu.contains("## nothing marked"));
    EXPECT_TRUE(menu.contains("4 Forget the last one (off)"));
    EXPECT_TRUE(menu.contains("5 Forget all of them (off)"));

    // While the deck renders through a published region, it censors by itself.
    deck.censorMode.store(0);
    // Marks are played back only while this flag is set. The button is not touched in this part:
    // the region alone has to switch the censor on.
    deck.playMarks.store(true);
    deck.setCensorRegions(std::make_shared<const std::vector<DeckProcessor::CensorRegion>>(
        std::vector<DeckProcessor::CensorRegion>{{3.0, 4.0, false}}));
    rig.seek(2.8);
    deck.play();
    ASSERT_TRUE(rig.renderUntil(3.3));
    EXPECT_TRUE(deck.censorOn.load());
    EXPECT_FLOAT_EQ(panel.controlState("censor"), 1.0f);
    // Starting near 3.3 s, 4800 samples last about a tenth of a second and end well before the
    // region does at 4.0 s, so the whole block should be silent.
    const auto inside = decktest::render(deck, 4800);
    EXPECT_LT(testkit::rms(inside.getReadPointer(0), 4800), 1e-4);
    panel.refreshFromDeck();
    EXPECT_TRUE(panel.getCensorButton().getToggleState());
    deck.pause();
}

TEST(DeckPanel, CensorMenuOffersMarksLeadInsAndSuggestions)
{
    Rig rig;
    auto& panel = rig.panel;
    auto& deck = rig.deck;

    // A stored lead-in time and the menu line that should carry the tick for it.
    struct LeadIn
    {
        double seconds;
        const char* ticked; // or nullptr
    };
    // A value near a step ticks that step, as 0.149 s does for 150 ms. One halfway between two
    // steps, such as 0.125 s, ticks none.
    for (const auto& l : {LeadIn{0.149, "  13 150 ms [x]"}, LeadIn{0.0, "  10 None [x]"},
                          LeadIn{0.3, "  16 300 ms [x]"}, LeadIn{0.125, nullptr}})
    {
        deck.markLeadSeconds = l.seconds;
        const auto menu = testkit::menuLines(panel.buildCensorMenu({}));
        // Lines of a submenu are indented by two spaces, so this counts the ticks in the lead-in
        // list without those of the main menu.
        int ticked = 0;
        for (const auto& line : menu)
            ticked += line.startsWith("  ") && line.endsWith("[x]") ? 1 : 0;
        EXPECT_EQ(ticked, l.ticked != nullptr ? 1 : 0) << l.seconds;
        if (l.ticked != nullptr)
        {
            EXPECT_TRUE(menu.contains(l.ticked)) << l.seconds;
        }
    }

    EXPECT_EQ(DeckPanel::suggestionText(65.3, "a,b"), "1:05.3   a, b");
    EXPECT_EQ(DeckPanel::suggestionText(5.0, ""), "0:05.0");
    // 59.97 s rounds to 60.0 at one decimal and has to carry into the minutes, giving 1:00.0 and
    // not 0:60.0. The line break becomes a space so that the item stays on one line.
    EXPECT_EQ(DeckPanel::suggestionText(59.97, "x\ny"), "1:00.0   x y");
    EXPECT_TRUE(DeckPanel::suggestionText(1.0, juce::String::repeatedString("w", 200)).endsWith("..."));

    std::vector<std::pair<double, juce::String>> suggestions;
    // Two more than the twelve the menu lists. They start at 12 s and lie 10 s apart, so number 11
    // is at 122 s, shown as 2:02.0.
    for (int i = 0; i < 14; ++i)
        suggestions.emplace_back(12.0 + i * 10.0, "word" + juce::String(i));
    const auto menu = testkit::menuLines(panel.buildCensorMenu(suggestions));
    EXPECT_TRUE(menu.contains("## 14 suggested, not agreed to yet"));
    EXPECT_TRUE(menu.contains("100 0:12.0   word0"));
    // Item ids are 100 plus the index, which ends the list at 111; the other two suggestions
    // appear only in the count below.
    EXPECT_TRUE(menu.contains("111 2:02.0   word11"));
    EXPECT_FALSE(menu.joinIntoString("|").contains("word12"));
    EXPECT_TRUE(menu.contains("## and 2 more"));
    EXPECT_TRUE(menu.contains("23 Keep all 14"));
    EXPECT_TRUE(menu.contains("24 Drop all 14"));

    // Results by table.
    juce::StringArray calls;
    // The callbacks write into one list, so the comparison after the loop checks their order and
    // arguments together.
    panel.onPlayMarks = [&](bool on) { calls.add("marks " + juce::String((int)on)); };
    panel.onMarkLeadIn = [&](double s) { calls.add("lead " + juce::String(s, 2)); };
    panel.onResolveSuggestion = [&](const juce::String& p, double s, bool keep)
    { calls.add(p + " " + juce::String(s, 1) + " " + juce::String((int)keep)); };
    panel.onResolveAllSuggestions = [&](const juce::String& p, bool keep)
    { calls.add(p + " all " + juce::String((int)keep)); };
    const std::vector<std::pair<double, juce::String>> two{{12.0, "a"}, {15.2, "b"}};
    struct Result
    {
        int id;
        double playhead;
        double after; // playhead afterwards, or -1 when unchanged
    };
    // At 15 s the one at 15.2 s is within 0.25 s: the next is the first one.
    const Result results[] = {{20, 15.0, 11.0}, {20, 5.0, 11.0},  {101, 3.0, 14.2}, {107, 3.0, -1.0},
                              {21, 14.5, -1.0}, {22, 10.0, -1.0}, {23, 3.0, -1.0},  {24, 3.0, -1.0},
                              {6, 3.0, -1.0},   {14, 3.0, -1.0},  {10, 3.0, -1.0}};
    for (const auto& r : results)
    {
        SCOPED_TRACE(r.id);
        rig.seek(r.playhead);
        const auto before = deck.getPositionSeconds();
        panel.applyCensorMenuResult(r.id, "/t.wav", two);
        EXPECT_NEAR(deck.getPositionSeconds(), r.after < 0.0 ? before : r.after, 0.01);
    }
    // Jumps and the id without an entry add nothing here, so eleven results give seven lines.
    EXPECT_EQ(calls, (juce::StringArray{"/t.wav 15.2 1", "/t.wav 12.0 0", "/t.wav all 1", "/t.wav all 0", "marks 0",
                                        "lead 0.20", "lead 0.00"}));
    // Item 2 comes after item 1 and leaves the mode at 0. Item 3 flips marking, so choosing it
    // twice ends where it began.
    for (int id : {1, 2, 3, 3})
        panel.applyCensorMenuResult(id, {}, {});
    EXPECT_EQ(deck.censorMode.load(), 0);
    EXPECT_FALSE(deck.markWhileHeld.load());

    // The menu opens for real on a pop-up click on CENSOR, with the suggestions of the track.
    OnDesktop screen(panel, 526, 399);
    int asked = 0;
    panel.getCensorSuggestions = [&](const juce::String&)
    {
        ++asked;
        return two;
    };
    rig.click(screen, panel.getCensorButton(), juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE(eventually([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    // The suggestions are asked for once per opening, not on every repaint or tick.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(deck.censorOn.load()); // a pop-up click does not press CENSOR
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    testkit::runMessageLoopFor(50);
}

TEST(DeckPanel, ReadoutsFollowTheDeck)
{
    Rig rig;
    auto& panel = rig.panel;
    auto& deck = rig.deck;
    panel.refreshFromDeck();
    EXPECT_EQ(panel.getTitleLabel().getText(), "clicks");
    EXPECT_EQ(panel.getBpmLabel().getText(), juce::String(deck.getCurrentBPM(), 1));
    EXPECT_EQ(panel.getGridLabel().getText(), "GRID");

    // The readout is the tempo the deck plays at, as the jog wheel beside it shows.
    deck.setBeatGridTempo(120.0);
    panel.applyAction("grid.halve", 1.0f);
    // The halved grid has to be in place before the readouts are compared: 60 BPM at +5 % is 63.0.
    // The star in the grid label goes with a grid that was changed by hand.
    ASSERT_TRUE(eventually([&] { return std::abs(deck.getBeatGrid().bpm - 60.0f) < 0.01f; }));
    panel.setPitchPercent(5.0);
    panel.refreshFromDeck();
    EXPECT_EQ(panel.getBpmLabel().getText(), juce::String(60.0 * 1.05, 1));
    EXPECT_EQ(panel.getGridLabel().getText(), "GRID *");
    EXPECT_TRUE(panel.getJogWheel().tempoText().contains(juce::String(60.0 * 1.05, 1)));
    EXPECT_EQ(panel.getPitchLabel().getText(), "5.00 %");

    struct Key
    {
        int key, shift;
        bool minor;
        const char* text;
    };
    // Keys count semitones from C, so 9 is A. A shift of -3 gives 6, F sharp, and +2 gives 11, B;
    // the label names the key as heard and adds the shift. A key of -1 means none was found and
    // leaves the label empty, whatever the shift.
    for (const auto& k : {Key{9, -3, true, "F#m (11A)  -3"}, Key{9, 0, true, "Am (8A)"},
                          Key{9, 2, true, "Bm (10A)  +2"}, Key{-1, 4, false, ""}})
    {
        deck.detectedKey.store(k.key);
        deck.detectedMinor.store(k.minor);
        deck.keyShiftSemitones.store(k.shift);
        panel.refreshFromDeck();
        EXPECT_EQ(panel.getKeyLabel().getText(), k.text);
    }
    deck.keyShiftSemitones.store(0);

    // The brake time is a setting; a text that is no number brakes over 0.8 s.
    LogCapture log;
    for (const char* setting : {"abc", "0", "0.3"})
    {
        // Settings are stored as text. "abc" reads as 0, and 0 is treated like a missing value, so
        // both brake over 0.8 s.
        appSettings().setValue("brakeSeconds", setting);
        rig.seek(3.0);
        deck.play();
        rig.renderSeconds(0.1);
        EXPECT_TRUE(panel.applyBrake()) << setting;
        EXPECT_TRUE(eventually(
            [&] {
                return log.contains(juce::String(" s over ") + (juce::String(setting) == "0.3" ? "0.30" : "0.80") +
                                    " s");
            }))
            << setting;
        // Ends the spin-down before the pause, so that the next setting starts from normal
        // playback.
        deck.endSpin();
        deck.pause();
    }
    // The settings are shared by the whole process, so a value left behind would change the brake
    // in later tests.
    appSettings().removeValue("brakeSeconds");
    EXPECT_FALSE(panel.applyBrake()); // not playing

    // EJECT refuses while playing.
    deck.play();
    panel.getEjectButton().triggerClick();
    // triggerClick() only queues the click, so the refusal has to be awaited before the deck is
    // paused. Otherwise the queued click could find a stopped deck and eject it.
    ASSERT_TRUE(eventually([&] { return rig.statuses.contains("deck 1 is playing - stop it before ejecting"); }));
    deck.pause();
    panel.getEjectButton().triggerClick();
    ASSERT_TRUE(eventually([&] { return rig.statuses.contains("deck 1 ejected"); }));
    EXPECT_EQ(panel.getTitleLabel().getText(), "no track loaded");
    EXPECT_EQ(panel.getBpmLabel().getText(), "--.-");
}

// A fader that once took a value that is no number (a press on a fader track of no
// length did) froze the whole program: the slider's value is never equal to itself, so
// every change it announces sets it again and announces again, and the message loop,
// busy with that endless stream, never came back to the X server's events or a quit
// signal. The fader keeps the last value that was a number, the deck keeps its pitch,
// and the loop goes on serving the window system.
TEST(DeckPanel, AFaderValueThatIsNoNumberLeavesTheProgramAnswering)
{
    Rig rig;
    auto& panel = rig.panel;
    auto& deck = rig.deck;
    // A value other than 0 shows that the old pitch is kept and not merely reset.
    panel.setPitchPercent(4.0);
    // Both signs are tried, since a NaN can carry a sign bit and either must be turned away.
    for (const double value : {std::nan(""), -std::nan("")})
    {
        // The synchronous notification runs the change handlers inside this call, so an endless
        // chain of announcements would show up here or in the loop check that follows.
        panel.getPitchSlider().setValue(value, juce::sendNotificationSync);
        EXPECT_TRUE(testkit::messageLoopServesDescriptors(3000)) << value;
        EXPECT_NEAR(panel.pitchPercent(), 4.0, 1e-9) << value;
        EXPECT_NEAR(deck.getPitch(), centsFor(4.0), 0.01) << value;
        panel.refreshFromDeck();
        EXPECT_FALSE(panel.getPitchLabel().getText().containsIgnoreCase("nan")) << value;
        EXPECT_FALSE(panel.getBpmLabel().getText().containsIgnoreCase("nan")) << value;
    }
}

TEST(DeckPanel, DropsLoadTheFirstPlayableFile)
{
    Rig rig;
    auto& panel = rig.panel;
    juce::StringArray loads;
    panel.onLoadPath = [&](const juce::String& p) { loads.add(p); };
    testkit::TempFolder folder;
    const auto text = folder.file("notes.txt");
    text.replaceWithText("hello");
    const auto wav = rig.loaded.fixture.folder.file("clicks.wav");
    ASSERT_TRUE(wav.existsAsFile());
    const auto gone = folder.file("gone.wav");
    // A directory whose name ends like an audio file shows that the extension alone does not make
    // something playable.
    const auto dir = folder.file("crate.wav");
    dir.createDirectory();

    const auto names = [](std::initializer_list<juce::File> files)
    {
        juce::StringArray list;
        for (const auto& f : files)
            list.add(f.getFullPathName());
        return list;
    };
    // The text file comes first, so loading simply the first path would fail; the existing audio
    // file in the middle has to be picked.
    const auto three = names({text, wav, gone});
    EXPECT_TRUE(panel.isInterestedInFileDrag(three));
    EXPECT_FALSE(panel.isInterestedInFileDrag(names({text, gone, dir})));
    panel.fileDragEnter(three, 5, 5);
    EXPECT_TRUE(panel.isDragHover());
    panel.filesDropped(three, 5, 5);
    // The drop has to clear the highlight itself, as no separate exit call is made here.
    EXPECT_FALSE(panel.isDragHover());
    EXPECT_EQ(loads, names({wav}));

    // Library items: the first element of an array, or the text.
    juce::Component source;
    using Details = juce::DragAndDropTarget::SourceDetails;
    juce::Array<juce::var> paths;
    paths.add(wav.getFullPathName(), text.getFullPathName());
    EXPECT_TRUE(panel.isInterestedInDragSource(Details(juce::var(paths), &source, {})));
    EXPECT_FALSE(panel.isInterestedInDragSource(Details(juce::var(juce::Array<juce::var>()), &source, {})));
    // A text that is not the path of an existing file is turned down, although text as such is an
    // accepted form.
    EXPECT_FALSE(panel.isInterestedInDragSource(Details(juce::var("tidal:track:7"), &source, {})));
    panel.itemDropped(Details(juce::var(juce::Array<juce::var>()), &source, {}));
    EXPECT_EQ(loads.size(), 1);
    panel.itemDropped(Details(juce::var(paths), &source, {}));
    // The second entry is the load from the dragged array; the empty array dropped before it added
    // nothing.
    EXPECT_EQ(loads, names({wav, wav}));
}

struct LayoutCase
{
    int deck;
    bool minimal, pro;
    int width, height;
};

TEST(DeckPanel, LayoutsMirrorAndFit)
{
    LoadedDeck loaded;
    const LayoutCase cases[] = {{1, false, false, 526, 399}, {2, false, false, 526, 399}, {3, false, true, 526, 399},
                                {4, true, false, 526, 399},  {1, true, true, 526, 399},   {2, false, false, 526, 200}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.deck) + (c.minimal ? " minimal" : " full") + (c.pro ? " pro " : " easy ") +
                     juce::String(c.height));
        // The mode is global and decides the column widths, so it has to be set before the panel
        // is built and laid out.
        theme::applyMode(c.pro ? theme::UiMode::pro : theme::UiMode::easy);
        DeckPanel panel(loaded.deck, c.deck);
        panel.setMinimalLayout(c.minimal);
        panel.setBounds(0, 0, c.width, c.height);
        // Odd decks stand on the left and even ones on the right, and their layouts mirror each
        // other.
        const bool left = c.deck % 2 == 1;
        const auto fader = panel.getPitchSlider().getBounds();
        const auto jog = panel.getJogWheel().getBounds();
        const auto play = panel.getPlayButton().getBounds();
        // The side column on the outer edge, the transport on the inner one.
        EXPECT_EQ(left, fader.getX() < jog.getX());
        EXPECT_EQ(left, play.getX() > jog.getX());
        EXPECT_GE(fader.getHeight(), 60) << "the pitch fader needs travel";
        // The minimal layout takes precedence over the PRO width. The fader gets 44 - 8 = 36 px in
        // minimal, 48 - 12 = 36 in PRO and 56 - 12 = 44 in EASY.
        const int side = c.minimal ? 44 : (c.pro ? 48 : 56);
        EXPECT_EQ(fader.getWidth(), side - (c.minimal ? 8 : 12));
        EXPECT_EQ(panel.getLoadButton().isVisible(), !c.minimal);
        EXPECT_EQ(panel.getLoopButton(0).isVisible(), !c.minimal);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_TRUE(panel.getLocalBounds().contains(panel.getPad(i).getBounds())) << i;
            EXPECT_GT(panel.getPad(i).getHeight(), 10) << i;
        }
        if (!c.minimal)
        {
            // Under 150 px of transport column the sampler knob hides.
            const auto transportHeight =
                c.height - 16 - 12 - 36 - (c.height - 64 < 120 ? 10 : juce::jmin((c.height - 64) / 12, 16)) - 9;
            // At a height of 399 the column has 399 - 64 = 335 px, less 16 and 9, which is 310, so
            // the knob shows. At 200 it has 136, less 11 and 9, which is 116, so the knob hides.
            EXPECT_EQ(panel.getSamplerLevel().isVisible(), transportHeight > 150);
            EXPECT_TRUE(panel.getLocalBounds().contains(panel.getLoadButton().getBounds()));
            EXPECT_FALSE(panel.getLoadButton().getBounds().intersects(panel.getMasterButton().getBounds()));
        }
    }
    // Puts the global mode back to EASY for the tests that follow.
    theme::applyMode(theme::UiMode::easy);
}

// Four decks stacked: 181 px each under EASY's waveform band on a 900-px window, 207 px
// in PRO or on a 1080-px window. Every transport button stays
// inside the panel, and a docked effect strip shows only while the pads keep room.
TEST(DeckPanel, StackedPanelsKeepTheirButtonsAndPadsInside)
{
    LoadedDeck loaded;
    struct Case
    {
        int height;
        bool minimal, stripShown;
    };
    // The strip needs both room and the full layout: it is hidden at 181 px and shown from 207 px,
    // and it stays hidden in each minimal case.
    const Case cases[] = {{181, false, false}, {207, false, true}, {399, false, true},
                          {181, true, false},  {207, true, false}, {399, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.height) + (c.minimal ? " minimal" : " full"));
        juce::Component strip;
        DeckPanel panel(loaded.deck, 1);
        panel.setFxPanel(&strip);
        // The effect strip is requested only in the full layout, where the height alone then
        // decides whether it appears.
        panel.setFxWanted(!c.minimal);
        panel.setMinimalLayout(c.minimal);
        panel.setBounds(0, 0, 526, c.height);
        EXPECT_EQ(strip.isVisible(), c.stripShown);
        juce::Component* const transport[] = {&panel.getCensorButton(), &panel.getSyncButton(), &panel.getCueButton(),
                                              &panel.getPlayButton(), &panel.getBrakeButton()};
        for (auto* button : transport)
        {
            EXPECT_TRUE(panel.getLocalBounds().contains(button->getBounds())) << button->getName();
            // Compares each button with each of the others, so an overlap is reported from both
            // sides with both names.
            for (auto* other : transport)
                if (other != button)
                    EXPECT_FALSE(button->getBounds().intersects(other->getBounds()))
                        << button->getName() << " and " << other->getName();
        }
        for (int i = 0; i < 8; ++i)
            EXPECT_GE(panel.getPad(i).getHeight(), 16) << i;
        // Takes the strip out of the panel again while both objects still exist.
        panel.setFxPanel(nullptr);
    }
}

TEST(DeckPanel, ScreenshotsOfFourPanelsInBothLayoutsAndModes)
{
    decktest::DeckFixture fixtures[4];
    for (int i = 0; i < 4; ++i)
    {
        const auto track =
            fixtures[i].writeTrack("deck " + juce::String(i + 1) + " groove.wav",
                                   fixtures::clickTrack(118.0 + 4.0 * i, 8.0, decktest::deviceRate, 0.1));
        ASSERT_TRUE(fixtures[i].load(track));
    }
    for (auto& f : fixtures)
        f.deck->waitForAnalysis();

    // Drawn with the application's look, as the screen shows them.
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    for (const bool pro : {false, true})
        for (const bool minimal : {false, true})
        {
            theme::applyMode(pro ? theme::UiMode::pro : theme::UiMode::easy);
            juce::Component sheet;
            sheet.setSize(1060, 2 * 206 + 399 + 16);
            // Declared after the sheet and so destroyed before it; each panel then takes itself
            // out of a parent that still exists.
            std::vector<std::unique_ptr<DeckPanel>> panels;
            for (int i = 0; i < 4; ++i)
            {
                auto& deck = *fixtures[i].deck;
                auto panel = std::make_unique<DeckPanel>(deck, i + 1);
                panel->setMinimalLayout(minimal);
                panel->setIsMaster(i == 0);
                deck.setPosition((std::int64_t)((2.0 + i) * deck.sourceSampleRate.load()));
                deck.setCue(0, "");
                // Decks 1 and 3 play and 2 and 4 stand still, so each picture shows the play
                // button in both states. The short render gets the playing ones under way.
                if (i % 2 == 0)
                {
                    deck.play();
                    decktest::render(deck, 4800);
                }
                // The fourth panel shows the loop pads and the others their hot cues, which puts
                // two pad modes into one picture.
                panel->setPadMode((DeckPanel::PadMode)(i == 3 ? DeckPanel::loop : DeckPanel::hotCue));
                panel->refreshFromDeck();
                sheet.addAndMakeVisible(*panel);
                panels.push_back(std::move(panel));
            }
            // Two decks full height on top, then the four-deck stack of 206 px panels.
            panels[0]->setBounds(0, 0, 526, 399);
            panels[1]->setBounds(534, 0, 526, 399);
            panels[2]->setBounds(0, 407, 526, 206);
            panels[3]->setBounds(534, 407, 526, 206);
            panels[2]->setVisible(true);
            saveScreenshot(snapshot(sheet), juce::String("deck-panels-") + (pro ? "pro" : "easy") +
                                                (minimal ? "-minimal" : "-full") + ".png");
            // The decks are shared by all four rounds, so they are stopped here and the next round
            // again starts from standing decks.
            for (auto& f : fixtures)
                f.deck->pause();
        }
    theme::applyMode(theme::UiMode::easy);

    // The pads in every mode.
    juce::Component sheet;
    sheet.setSize(6 * 300, 399);
    std::vector<std::unique_ptr<DeckPanel>> panels;
    // The six pad modes are numbered 0 to 5 without gaps, which lets the loop cast its counter; a
    // new mode would need a higher limit and a wider sheet.
    for (int mode = 0; mode < 6; ++mode)
    {
        auto panel = std::make_unique<DeckPanel>(*fixtures[0].deck, 1);
        panel->setPadMode((DeckPanel::PadMode)mode);
        panel->setBounds(mode * 300, 0, 300, 399);
        panel->refreshFromDeck();
        sheet.addAndMakeVisible(*panel);
        panels.push_back(std::move(panel));
    }
    saveScreenshot(snapshot(sheet), "deck-pads-every-mode.png");
    // The panels go before the default look is reset, so none of them is left while the
    // application's look is withdrawn.
    panels.clear();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
