/*
 * Runs MixerPanel against a real MixerGraph and compares what the panel shows with what the engine
 * holds. Actions go in by name, and the engine's getters tell what arrived. Slides, meters and the
 * limit readout move by calling their tick methods by hand, so each call is exactly one step and
 * no test waits for a timer. The limiter tests first search for an input level that gives a known
 * gain reduction, then feed it to the master limiter. The remaining tests cover pixels, mouse
 * drags and layout.
 */
#include "app/panels/mixer/MixerPanel.h"
#include "app/theme/Theme.h"
#include "engine/mixer/MixerGraph.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvan
{
namespace
{
using namespace paneltest;

// One second of a steady level through a limiter.
void feed(Limiter& limiter, float level)
{
    // 48000 samples are one second at the 48 kHz the limiters here are prepared for. The limiter
    // gets writable channels, so the buffers are made anew for each call.
    std::vector<float> left(48000, level), right(48000, level);
    float* channels[] = {left.data(), right.data()};
    limiter.process(channels, 2, (int)left.size());
}

// The input level at which a fresh limiter reports the given gain reduction (its own
// ceiling and ballistics decide; found by bisection on a limiter of its own).
float levelFor(float reductionDb)
{
    // Gain reduction is negative and deepens with the level. A reading above the target means too
    // little limiting, so the lower bound moves up; otherwise the upper bound moves down. The
    // target must be reachable between 0.5 and 8: for -3 dB at a ceiling of 0.891 a plain ratio
    // gives about 1.26, well inside. Forty halvings of a 7.5 wide range go below what a float can
    // tell apart.
    float low = 0.5f, high = 8.0f;
    for (int i = 0; i < 40; ++i)
    {
        const float mid = 0.5f * (low + high);
        // A new limiter for each try keeps the envelope and the held maximum of the last level out
        // of this reading.
        Limiter probe(0.891f);
        probe.prepare(48000.0, 2);
        feed(probe, mid);
        (probe.readMaxGainReductionDb() > reductionDb ? low : high) = mid;
    }
    return 0.5f * (low + high);
}

// Drives the master limiter, from rest, with a level that needs the given gain reduction.
void limitBy(MixerGraph& mixer, float reductionDb)
{
    const float level = levelFor(reductionDb);
    // Preparing again matters when a test calls this twice: the second level must not start from
    // the first one's envelope.
    mixer.getMasterLimiter().prepare(48000.0, 2);
    feed(mixer.getMasterLimiter(), level);
}

TEST(MixerPanel, ActionsMoveTheEngineThroughTheSliders)
{
    testkit::ensureGuiEnvironment();
    MixerGraph mixer;
    MixerPanel panel(mixer);

    // One row is an action, its value, a way to read the engine and the reading expected
    // afterwards.
    struct Move
    {
        const char* name;
        float value;
        std::function<float()> engine;
        float expected;
    };
    // The rows run in order on one mixer, so some build on earlier ones. The nudges start from the
    // 0.95 set just before: one unit is 0.08, so +1 would give 1.03 and stops at 1.0, and -2 then
    // gives 0.84. The EQ's middle position is 0 dB although its range is -24 to 6 dB, so a quarter
    // gives -4.8 and not a value halfway to -24.
    const Move moves[] = {
        {"deck1.eq.low", 0.5f, [&] { return mixer.getDeckEQ(0, 0); }, 0.0f},
        {"deck1.eq.low", 0.25f, [&] { return mixer.getDeckEQ(0, 0); }, -4.8f},
        {"deck1.eq.low", 1.0f, [&] { return mixer.getDeckEQ(0, 0); }, 6.0f},
        {"deck2.eq.mid", 0.0f, [&] { return mixer.getDeckEQ(1, 1); }, -24.0f},
        {"deck4.eq.high", 1.5f, [&] { return mixer.getDeckEQ(3, 2); }, 6.0f}, // clamped to 1
        {"deck3.trim", 0.5f, [&] { return mixer.getDeckTrim(2); }, 1.0f},
        {"deck7.trim", 1.0f, [&] { return mixer.getDeckTrim(0); }, 2.0f}, // any other deck: strip 1
        {"deck7.volume", 0.25f, [&] { return mixer.getDeckLevel(0); }, 0.25f},
        {"crossfader", -1.0f, [&] { return mixer.getCrossfaderValue(); }, 0.0f},
        {"master", 0.4f, [&] { return mixer.getMasterLevel(); }, 0.4f},
        {"booth", 0.3f, [&] { return mixer.getBoothLevel(); }, 0.3f},
        {"headphones", 0.7f, [&] { return mixer.getHeadphonesLevel(); }, 0.7f},
        {"headphones.mix", 0.2f, [&] { return mixer.getCueMix(); }, 0.2f},
        {"crossfader", 0.95f, [&] { return mixer.getCrossfaderValue(); }, 0.95f},
        {"crossfader.nudge", 1.0f, [&] { return mixer.getCrossfaderValue(); }, 1.0f}, // kept in range
        {"crossfader.nudge", -2.0f, [&] { return mixer.getCrossfaderValue(); }, 0.84f},
        {"deck2.cue.set", 0.8f, [&] { return mixer.getDeckPFL(1) ? 1.0f : 0.0f; }, 1.0f},
        {"deck2.cue.set", 0.2f, [&] { return mixer.getDeckPFL(1) ? 1.0f : 0.0f; }, 0.0f},
    };
    for (const auto& move : moves)
    {
        SCOPED_TRACE(juce::String(move.name) + " " + juce::String(move.value));
        EXPECT_TRUE(panel.applyAction(move.name, move.value));
        EXPECT_NEAR(move.engine(), move.expected, 0.01f);
    }
    // The table left this control at its top, so it is set again before being read back.
    // controlState answers in the action's 0 to 1 scale, not in dB. The booth still has 0.3 from
    // the table.
    panel.applyAction("deck1.eq.low", 0.5f);
    EXPECT_NEAR(panel.controlState("deck1.eq.low"), 0.5f, 1e-3f);
    EXPECT_NEAR(panel.controlState("booth"), 0.3f, 1e-3f);
    EXPECT_TRUE(panel.applyAction("deck3.cue", 1.0f));
    EXPECT_TRUE(mixer.getDeckPFL(2));
    EXPECT_FLOAT_EQ(panel.controlState("deck3.cue"), 1.0f);
    EXPECT_TRUE(panel.applyAction("deck3.cue", 1.0f)); // a toggle, whatever the value
    EXPECT_FALSE(mixer.getDeckPFL(2));
    EXPECT_FLOAT_EQ(panel.controlState("deck3.cue"), 0.0f);
    // Names that have no state to show read as zero, and so does a name the panel doesn't know.
    // applyAction, in contrast, tells unknown names apart by returning false.
    for (const char* zero : {"crossfader.nudge", "crossfader.slide", "deck2.cue.set", "nothing"})
        EXPECT_FLOAT_EQ(panel.controlState(zero), 0.0f) << zero;
    for (const char* unknown : {"deck1.pitch", "deck1", "volume", "fader", "crossfader.step"})
        EXPECT_FALSE(panel.applyAction(unknown, 0.5f)) << unknown;
}

TEST(MixerPanel, SlidesStepEveryTickAndANudgeStopsThem)
{
    testkit::ensureGuiEnvironment();
    MixerGraph mixer;
    MixerPanel panel(mixer);
    panel.applyAction("crossfader", 0.0f);

    // The full range over 8 s: 1/192 a tick.
    panel.slideCrossfaderTo(1.0, 8.0);
    // Each call is one tick at 24 a second: 8 s times 24 gives the 192 steps.
    panel.advanceCrossfadeSlide();
    EXPECT_NEAR(mixer.getCrossfaderValue(), 1.0 / 192.0, 1e-3);
    panel.advanceCrossfadeSlide();
    EXPECT_NEAR(mixer.getCrossfaderValue(), 2.0 / 192.0, 1e-3);
    EXPECT_TRUE(panel.isSliding());
    // The nudge starts from where the slide has got to, 2/192 or about 0.010, and ends near 0.090.
    // The tick after it must change nothing, or the slide would pull the fader away from the user.
    EXPECT_TRUE(panel.applyAction("crossfader.nudge", 1.0f));
    EXPECT_FALSE(panel.isSliding());
    const float afterNudge = mixer.getCrossfaderValue();
    EXPECT_NEAR(afterNudge, 2.0 / 192.0 + 0.08, 1e-3);
    panel.advanceCrossfadeSlide();
    EXPECT_FLOAT_EQ(mixer.getCrossfaderValue(), afterNudge);

    // The action's slide takes 0.9 s; over 0 s a slide still takes two ticks.
    EXPECT_TRUE(panel.applyAction("crossfader.slide", 0.0f));
    // The slide starts near 0.090. 0.9 s is 21.6 ticks, so the first step of about 0.046 leaves
    // 0.044, less than another step, and the second tick lands on the target. The limit of 100
    // keeps a slide that never ends from hanging the test.
    int ticks = 0;
    while (panel.isSliding() && ticks < 100)
        panel.advanceCrossfadeSlide(), ++ticks;
    EXPECT_EQ(ticks, 2); // one step of 1/21.6, then the landing
    EXPECT_FLOAT_EQ(mixer.getCrossfaderValue(), 0.0f);
    panel.slideCrossfaderTo(1.0, 0.0);
    ticks = 0;
    while (panel.isSliding() && ticks < 100)
        panel.advanceCrossfadeSlide(), ++ticks;
    EXPECT_EQ(ticks, 2);
    EXPECT_FLOAT_EQ(mixer.getCrossfaderValue(), 1.0f);
}

TEST(MixerPanel, TheLimiterReadoutHoldsTheDeepestAndRelaxes)
{
    testkit::ensureGuiEnvironment();
    MixerGraph mixer;
    mixer.getMasterLimiter().prepare(48000.0, 2);
    MixerPanel panel(mixer);

    // A reduction of only 0.05 dB leaves the label without a number and in its faint colour.
    limitBy(mixer, -0.05f);
    panel.timerCallback();
    EXPECT_EQ(panel.getLimitLabel().getText(), "LIMIT");
    EXPECT_EQ(panel.getLimitLabel().findColour(juce::Label::textColourId), theme::textFaint);

    // The deeper value replaces the old one at once, then shrinks to 0.8 of itself on each tick
    // without new limiting: 3.0, 2.4, 1.92, 1.536, shown with one decimal.
    limitBy(mixer, -3.0f);
    const char* readouts[] = {"LIMIT -3.0", "LIMIT -2.4", "LIMIT -1.9", "LIMIT -1.5"};
    for (const char* readout : readouts)
    {
        panel.timerCallback();
        EXPECT_EQ(panel.getLimitLabel().getText(), readout);
        EXPECT_EQ(panel.getLimitLabel().findColour(juce::Label::textColourId), theme::danger);
    }
    // The screen's looks never reset what the diagnostics line reads every 4 seconds.
    EXPECT_NEAR(mixer.getMasterLimiter().readMaxGainReductionDb(), -3.0f, 0.02f);
    // Reading the maximum also clears it, so the second read gives zero.
    EXPECT_FLOAT_EQ(mixer.getMasterLimiter().readMaxGainReductionDb(), 0.0f);
}

TEST(MixerPanel, MetersDecayAndShowTheirSegments)
{
    testkit::ensureGuiEnvironment();
    MixerGraph mixer;
    MixerPanel panel(mixer);
    panel.setBounds(0, 0, 356, 400);

    panel.stripMeter(0).raise(1.0f, 0.5f);
    panel.stripMeter(3).raise(std::nanf(""), -1.0f); // damaged peaks show unlit
    panel.masterMeter().raise(0.25f, std::numeric_limits<float>::infinity());
    panel.timerCallback();
    EXPECT_FLOAT_EQ(panel.stripReadout(0).left, 1.0f);
    EXPECT_FLOAT_EQ(panel.stripReadout(3).left, 0.0f);
    EXPECT_FLOAT_EQ(panel.stripReadout(3).right, 0.0f);
    EXPECT_FLOAT_EQ(panel.masterReadout().left, 0.25f);
    // The first tick shows a raised peak unchanged. A tick without a new peak keeps 0.82 of it, so
    // strip 1 goes from 1.0 and 0.5 to 0.82 and 0.41, the levels the segment counts below rely on.
    panel.timerCallback();
    EXPECT_FLOAT_EQ(panel.stripReadout(0).left, 0.82f);

    // Strip 1's meter: the left bar at 0.82 (-1.7 dB) lights 19 of 22 segments, the
    // right one (0.41, -7.7 dB) 17. Count lit segments up the bar's middle.
    const auto image = snapshot(panel);
    const auto bounds = panel.getStrip(0).meterBounds;
    // The sample columns below are worked out from this width, so a different one must stop the
    // test here.
    ASSERT_EQ(bounds.getWidth(), 18);
    const int bar = (bounds.getWidth() - 3) / 2; // 7 px each
    const float f = (float)(bounds.getHeight() - 2) / 22.0f;
    // Counts along one pixel column. The meter's height less one pixel at each end is split into
    // 22 segments of height f, numbered from the bottom. Segment i's top edge is i times f above
    // the lower end, and half of f further down is its middle, away from the gaps. A brightness
    // above 0.45 counts as lit.
    auto litIn = [&](int x)
    {
        int lit = 0;
        for (int i = 1; i <= 22; ++i)
        {
            const int y = (int)((float)bounds.getBottom() - 1.0f - (float)i * f + 0.5f + f / 2.0f);
            const auto pixel = image.getPixelAt(x, y);
            if (pixel.getBrightness() > 0.45f)
                ++lit;
        }
        return lit;
    };
    // With 7 px bars and a 3 px gap, the two columns are 3 and 13 px from the meter's left edge.
    EXPECT_EQ(litIn(bounds.getX() + bar / 2), 19);
    EXPECT_EQ(litIn(bounds.getX() + bar + 3 + bar / 2), 17);
}

TEST(MixerPanel, AFaderDraggedWithTheMouseMovesTheDeckLevel)
{
    testkit::ensureGuiEnvironment();
    MixerGraph mixer;
    MixerPanel panel(mixer);
    panel.setFourChannels(true);
    // Declared after the panel, so it takes the panel off the desktop before the panel is
    // destroyed.
    OnDesktop screen(panel, 520, 420);
    for (int strip : {0, 3})
    {
        SCOPED_TRACE(strip);
        auto& fader = panel.getStripFader(strip);
        const int deck = MixerPanel::deckFor(strip);
        const auto before = mixer.getDeckLevel(deck);
        // The bounds are relative to the fader's parent while press takes panel coordinates, so
        // this fits a fader that is a direct child of the panel.
        const auto centre = fader.getBounds().getCentre().toFloat();
        screen.press(centre);
        screen.dragTo(centre.translated(0.0f, 60.0f));
        screen.release();
        // Comparing with the level read before the drag keeps the test free of the default level.
        // The engine must also hold exactly what the fader shows.
        EXPECT_LT(mixer.getDeckLevel(deck), before - 0.1f);
        EXPECT_FLOAT_EQ(mixer.getDeckLevel(deck), (float)fader.getValue());
    }
}

TEST(MixerPanel, LayoutPlacesStripsCentreAndScales)
{
    testkit::ensureGuiEnvironment();
    MixerGraph mixer;
    MixerPanel panel(mixer);
    panel.setBounds(0, 0, 356, 400);
    EXPECT_FALSE(panel.getStrip(2).fader.isVisible());
    EXPECT_TRUE(panel.getStrip(0).scale.isVisible());
    EXPECT_FALSE(panel.getStrip(0).scale.ticksOnLeft);
    // The second strip mirrors the first, so its ticks are on the other side.
    EXPECT_TRUE(panel.getStrip(1).scale.ticksOnLeft);
    // Strip meters face the centre; the 10-px meter splits 4 + 3 + 3 (drawn, not laid out).
    EXPECT_EQ(panel.getStrip(0).meterBounds.getRight(), panel.getStrip(0).fader.getX() + 20 + 3 + 18);
    panel.setFourChannels(true);
    EXPECT_TRUE(panel.getStrip(3).fader.isVisible());
    EXPECT_TRUE(panel.getStrip(3).scale.isVisible());
    // The panel's bounds aren't set again, so the switch itself has to hide and show the strips.
    panel.setFourChannels(false);
    EXPECT_FALSE(panel.getStrip(3).scale.isVisible());
}
} // namespace
} // namespace zorvan
