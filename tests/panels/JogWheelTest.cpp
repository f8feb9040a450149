/*
 * Turns a JogWheel by simulated mouse drags over a loaded deck and reads the outcome from the
 * deck's position and pitch. A press on the inner record scratches the playhead, while a press on
 * the outer ring bends the pitch until release. The last test leaves the mouse aside and checks
 * the label's texts and font sizes, also for a deck without a track. The drag tests share one 200
 * px platter and at(), which turns a radius and an angle into a point on it.
 */
#include "app/panels/deck/JogWheel.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvan
{
namespace
{
using namespace paneltest;

constexpr float size = 200.0f;
const juce::Point<float> centre(size / 2.0f, size / 2.0f);

juce::Point<float> at(float radius, float degreesClockwiseFromRight)
{
    // Screen y grows downwards, so a positive angle runs clockwise: at(50, 90) is (100, 150),
    // straight below the centre.
    const float a = juce::degreesToRadians(degreesClockwiseFromRight);
    return centre + juce::Point<float>(std::cos(a), std::sin(a)) * radius;
}

TEST(JogWheel, TheRecordScratchesAndWrapsAtHalfATurn)
{
    LoadedDeck loaded;
    auto& deck = loaded.deck;
    JogWheel wheel(deck, 2);
    OnDesktop screen(wheel, (int)size, (int)size);
    deck.setPosition((std::int64_t)(5.0 * deck.sourceSampleRate.load()));

    struct Turn
    {
        float degrees; // clockwise from the press
        double seconds;
    };
    // A full turn is worth 1.33 s, so 90 degrees move the playhead by 0.3325 s. The turn is
    // measured from the press and wraps at 180 degrees: 200 counts as -160, which gives -0.591 s.
    const Turn turns[] = {{90.0f, 0.3325}, {-90.0f, -0.3325}, {200.0f, -0.591}};
    for (const auto& turn : turns)
    {
        SCOPED_TRACE(turn.degrees);
        const double grab = deck.getPositionSeconds();
        screen.press(at(50.0f, 0.0f));
        EXPECT_TRUE(wheel.isScratching());
        for (int step = 1; step <= 20; ++step)
            screen.dragTo(at(50.0f, turn.degrees * (float)step / 20.0f), 1);
        // The deck's playhead follows its scratch target block by block.
        for (int block = 0; block < 400 && std::abs(deck.getPositionSeconds() - (grab + turn.seconds)) > 0.005; ++block)
            decktest::render(deck, decktest::blockSize);
        // The loop above stops once the playhead is within 5 ms, or after 400 blocks; a target
        // never reached fails here instead of hanging the test.
        EXPECT_NEAR(deck.getPositionSeconds(), grab + turn.seconds, 0.02);
        screen.release();
        EXPECT_FALSE(wheel.isScratching());
        deck.setPosition((std::int64_t)(5.0 * deck.sourceSampleRate.load()));
    }
}

TEST(JogWheel, TheRingBendsWithinItsLimitsAndRestores)
{
    LoadedDeck loaded;
    auto& deck = loaded.deck;
    JogWheel wheel(deck, 1);
    OnDesktop screen(wheel, (int)size, (int)size);
    // The record ends at 0.66 of the radius, 66 px here. The edge itself belongs to the ring.
    const float boundary = 0.66f * size / 2.0f;
    EXPECT_FALSE(wheel.isOnRecord(centre.translated(boundary, 0.0f)));
    EXPECT_TRUE(wheel.isOnRecord(centre.translated(boundary - 0.01f, 0.0f)));

    struct Bend
    {
        float startCents;
        float radians;
        float cents; // after the drag
    };
    // A radian adds 260 cents, and the sum is held to 400 either way: 100 + 260 is 360, while 100
    // + 520 stops at 400. A starting pitch of 700 is already outside, so even a small forward drag
    // pulls it down to 400.
    const Bend bends[] = {{100.0f, 1.0f, 360.0f},
                          {100.0f, 2.0f, 400.0f},
                          {100.0f, -3.0f, -400.0f},
                          {700.0f, 0.1f, 400.0f},
                          {-900.0f, -0.1f, -400.0f}};
    for (const auto& bend : bends)
    {
        SCOPED_TRACE(juce::String(bend.startCents) + " " + juce::String(bend.radians));
        deck.setPitch(bend.startCents);
        screen.press(centre.translated(boundary, 0.0f)); // exactly on the boundary: the ring
        EXPECT_TRUE(wheel.isBending());
        EXPECT_EQ(wheel.tempoText(), "NUDGE");
        const int steps = 40;
        for (int step = 1; step <= steps; ++step)
            screen.dragTo(at(boundary, juce::radiansToDegrees(bend.radians) * (float)step / (float)steps), 1);
        EXPECT_NEAR(deck.getPitch(), bend.cents, 0.5f);
        screen.release();
        EXPECT_FALSE(wheel.isBending());
        // The pitch from before the press returns in full, even 700 or -900, which the bend itself
        // could not reach.
        EXPECT_FLOAT_EQ(deck.getPitch(), juce::jlimit(-1200.0f, 1200.0f, bend.startCents));
    }
}

TEST(JogWheel, TheLabelReadsTempoTimesAndPitch)
{
    LoadedDeck loaded;
    auto& deck = loaded.deck;
    JogWheel wheel(deck, 1);
    wheel.setBounds(0, 0, 300, 300);
    deck.setPosition((std::int64_t)(15.9 * deck.sourceSampleRate.load()));
    deck.setPitch(-100.0f);
    EXPECT_EQ(wheel.elapsedText(), "0:15");
    // Times drop the fraction, as 15.9 s reading 0:15 shows. The pitch is given as a speed change:
    // -100 cents is 2^(-1/12), about 0.944, or -5.6 %.
    EXPECT_EQ(wheel.remainingText(), "-0:04   -5.6%");
    deck.setPitch(0.0f);
    EXPECT_EQ(wheel.remainingText(), "-0:04   +0.0%");
    // As painted: the whole line on a big platter, the time alone where the pitch would
    // be clipped (a four-deck layout's platters).
    EXPECT_EQ(wheel.remainingLine(), "-0:04   +0.0%");
    for (const int side : {48, 60, 90})
    {
        wheel.setBounds(0, 0, side, side);
        EXPECT_EQ(wheel.remainingLine(), "-0:04") << side;
    }
    wheel.setBounds(0, 0, 300, 300);
    // The tempo and the elapsed time shrink to fit a small platter's label, down to 7 px.
    for (const auto& [radius, text] :
         {std::pair<float, const char*>{148.0f, "125.4"}, {22.0f, "125.4"}, {22.0f, "0:04"}, {8.0f, "125.4"}})
    {
        // This size is a font height and hides the platter constant of the same name.
        const float side = JogWheel::textSideFor(radius), size = JogWheel::bigTextSize(radius);
        const float fitted = JogWheel::fittedTextSize(size, true, text, side);
        const float width = juce::Font(fitted, juce::Font::bold).getStringWidthFloat(text);
        EXPECT_LE(fitted, size) << radius << " " << text;
        // Two outcomes are allowed: the text fits, with half a pixel to spare, or it has stopped
        // at the minimum size and may be wider than the label.
        if (fitted > JogWheel::minimumTextSize)
            EXPECT_LE(width, side + 0.5f) << radius << " " << text;
        else
            EXPECT_FLOAT_EQ(fitted, JogWheel::minimumTextSize) << radius << " " << text;
    }
    EXPECT_FLOAT_EQ(JogWheel::fittedTextSize(34.0f, true, "125.4", JogWheel::textSideFor(148.0f)), 34.0f);
    EXPECT_EQ(wheel.tempoText(), juce::String(deck.getCurrentBPM(), 1));
    // The sizes at a small and a large radius are pinned; the small text is about half to three
    // quarters of the big one.
    EXPECT_FLOAT_EQ(JogWheel::bigTextSize(18.0f), 12.0f);
    EXPECT_FLOAT_EQ(JogWheel::smallTextSize(18.0f), 9.0f);
    EXPECT_FLOAT_EQ(JogWheel::bigTextSize(148.0f), 34.0f);
    EXPECT_FLOAT_EQ(JogWheel::smallTextSize(148.0f), 17.0f);

    DeckProcessor empty(2);
    JogWheel idle(empty, 9);
    // With no track both times and pitch fall back to zero.
    EXPECT_EQ(idle.remainingText(), "-0:00   +0.0%");
    // A prepared deck without a track keeps a default grid tempo, which is no tempo to show.
    empty.prepare(48000.0, 512);
    EXPECT_EQ(idle.tempoText(), "--.-");
}
} // namespace
} // namespace zorvan
