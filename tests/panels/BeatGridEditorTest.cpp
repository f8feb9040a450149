#include "app/panels/deck/BeatGridEditor.h"
#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using namespace paneltest;
using decktest::LogCapture;

struct Rig
{
    Rig() : editor({&loaded.deck, &other})
    {
        editor.millisecondClock = [this] { return clock; };
        editor.setSize(900, 420);
    }
    void tapAt(juce::uint32 ms)
    {
        clock = start + ms;
        editor.tap();
    }

    LoadedDeck loaded;
    DeckProcessor other{2};
    BeatGridEditor editor;
    // Close to the counter's wrap, so the unsigned differences are exercised.
    const juce::uint32 start = 0xffffffffu - 1200u;
    juce::uint32 clock = start;
};

TEST(BeatGridEditor, TapsSetTheTempoFromTheLastEight)
{
    Rig rig;
    auto& deck = rig.loaded.deck;
    LogCapture log;
    struct Tap
    {
        juce::uint32 at;
        const char* readout; // or nullptr
        const char* line;    // a log line it adds, or nullptr
    };
    const Tap taps[] = {
        {0, "keep tapping - 1 of 4", "tap: 1 so far"},
        {500, "keep tapping - 2 of 4", "tap: 2 so far, 500 ms apart"},
        {1000, "keep tapping - 3 of 4", nullptr},
        {1500, nullptr, "tap: 4 taps over 1500 ms -> 120.00 BPM"},
    };
    deck.setBeatGridTempo(100.0);
    for (const auto& t : taps)
    {
        rig.tapAt(t.at);
        if (t.readout != nullptr)
        {
            EXPECT_EQ(rig.editor.getReadoutLabel().getText(), t.readout);
        }
        if (t.line != nullptr)
        {
            EXPECT_TRUE(log.contains(t.line)) << t.line;
        }
    }
    EXPECT_NEAR(deck.getBeatGrid().bpm, 120.0f, 0.01f);

    // Ten taps 500 ms apart after a pause: a new series, and the last eight count.
    deck.setBeatGridTempo(100.0);
    for (int i = 0; i < 10; ++i)
        rig.tapAt(5000 + 500u * (juce::uint32)i);
    EXPECT_EQ(rig.editor.getTaps().size(), 8u);
    EXPECT_TRUE(log.contains("tap: 8 taps over 3500 ms -> 120.00 BPM"));
    EXPECT_NEAR(deck.getBeatGrid().bpm, 120.0f, 0.01f);
    EXPECT_TRUE(rig.editor.getReadoutLabel().getText().startsWith("120.00 BPM    detected "));

    // 2000 ms continues a series (the last eight span 5000 ms: 84 BPM), 2001 ms starts a
    // new one.
    rig.tapAt(9500 + 2000);
    EXPECT_EQ(rig.editor.getTaps().size(), 8u);
    EXPECT_TRUE(log.contains("tap: 8 taps over 5000 ms -> 84.00 BPM"));
    rig.tapAt(9500 + 2000 + 2001);
    EXPECT_EQ(rig.editor.getTaps().size(), 1u);

    // 300 BPM is outside the deck's range: the grid keeps its tempo.
    for (int i = 1; i < 6; ++i)
        rig.tapAt(9500 + 2000 + 2001 + 200u * (juce::uint32)i);
    EXPECT_NEAR(deck.getBeatGrid().bpm, 84.0f, 0.01f);

    // Another deck clears the series.
    rig.editor.getDeckButton(1).triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return rig.editor.getSelected() == 1; }, 3000));
    EXPECT_TRUE(rig.editor.getTaps().empty());
    EXPECT_EQ(rig.editor.getTitleLabel().getText(), "nothing loaded on this deck");
    rig.editor.showDeck(7);
    EXPECT_EQ(rig.editor.getSelected(), 1);
}

TEST(BeatGridEditor, ButtonsNudgeScaleAndRestoreTheGrid)
{
    Rig rig;
    auto& deck = rig.loaded.deck;
    deck.setBeatGridTempo(128.0);
    const double rate = deck.sourceSampleRate.load();
    const double beat = 60.0 / 128.0; // 0.46875 s
    const auto firstBeat = [&] { return (double)deck.getBeatGrid().firstBeatSample / rate; };
    // The deck wraps the grid into one beat: compare positions modulo a beat.
    const auto moduloBeat = [&](double seconds)
    {
        const auto m = seconds - std::floor(seconds / beat) * beat;
        return std::min(m, beat - m);
    };

    struct Press
    {
        const char* button;
        double shift; // beats
    };
    for (const auto& p : {Press{"<", -0.0625}, Press{">>", 0.25}, Press{">", 0.0625}, Press{"<<", -0.25}})
    {
        SCOPED_TRACE(p.button);
        const auto before = firstBeat();
        rig.editor.getButton(p.button).triggerClick();
        ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return std::abs(firstBeat() - before) > 1e-4; }, 3000));
        EXPECT_NEAR(moduloBeat(firstBeat() - before - p.shift * beat + 10 * beat), 0.0, 1e-3);
    }
    EXPECT_TRUE(rig.editor.getReadoutLabel().getText().contains("corrected by hand"));

    rig.editor.getButton("/2").triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return std::abs(deck.getBeatGrid().bpm - 64.0f) < 0.01f; }, 3000));
    rig.editor.getButton("x2").triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return std::abs(deck.getBeatGrid().bpm - 128.0f) < 0.01f; }, 3000));

    // DETECTED: the analysed tempo, and a grid beat on the detected first beat.
    const auto detected = deck.getBeatDetection();
    ASSERT_NE(detected, nullptr);
    rig.editor.getButton("DETECTED").triggerClick();
    ASSERT_TRUE(
        testkit::runMessageLoopUntil([&] { return std::abs(deck.getBeatGrid().bpm - detected->bpm) < 0.01f; }, 3000));
    const double detectedBeat = 60.0 / detected->bpm;
    const double offset = firstBeat() - detected->firstBeatSeconds;
    EXPECT_NEAR(offset - std::round(offset / detectedBeat) * detectedBeat, 0.0, 1e-3);
}

TEST(BeatGridEditor, TheViewZoomsSeeksAndDraws)
{
    Rig rig;
    auto& deck = rig.loaded.deck;
    OnDesktop screen(rig.editor, 900, 420);
    auto& view = rig.editor.getGridView();
    const auto inEditor = [&](float x, float y) { return rig.editor.getLocalPoint(&view, juce::Point<float>(x, y)); };

    // The wheel: 8 -> 6.8 -> 5.78; from 28 out to 30 (clamped).
    screen.wheel(inEditor(100, 50), 0.0f, 0.5f);
    EXPECT_NEAR(rig.editor.getViewSeconds(), 6.8, 1e-9);
    screen.wheel(inEditor(100, 50), 0.0f, 0.5f);
    EXPECT_NEAR(rig.editor.getViewSeconds(), 5.78, 1e-9);
    rig.editor.setViewSeconds(28.0);
    screen.wheel(inEditor(100, 50), 0.0f, -0.5f);
    EXPECT_NEAR(rig.editor.getViewSeconds(), 30.0, 1e-9);

    // A click at the left edge with 8 s shown around 3 s seeks to 0, not to -1 s.
    rig.editor.setViewSeconds(8.0);
    deck.setPosition((std::int64_t)(3.0 * deck.sourceSampleRate.load()));
    screen.press(inEditor(0.0f, 50.0f));
    screen.release();
    EXPECT_EQ(deck.getPosition(), 0);
    screen.press(inEditor((float)view.getWidth() * 0.75f, 50.0f)); // a quarter of 8 s past the middle
    screen.release();
    EXPECT_NEAR(deck.getPositionSeconds(), 2.0, 0.02);

    deck.play();
    decktest::render(deck, 4800);
    rig.editor.refreshReadouts();
    EXPECT_EQ(rig.editor.getButton("PLAY").getButtonText(), "PAUSE");
    EXPECT_EQ(rig.editor.getTitleLabel().getText(), "clicks");
    const auto image = snapshot(rig.editor);
    saveScreenshot(image, "beat-grid-editor.png");
    deck.pause();

    // The playhead line sits in the middle of the view, in the theme's text colour.
    const auto mid = rig.editor.getLocalPoint(&view, juce::Point<int>(1 + (view.getWidth() - 2) / 2, 5));
    EXPECT_TRUE(near(image.getPixelAt(mid.x, mid.y), theme::text, 10));
}
} // namespace
} // namespace zorvan
