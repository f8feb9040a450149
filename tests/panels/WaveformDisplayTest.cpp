#include "app/panels/waveform/WaveformDisplay.h"
#include "app/theme/Theme.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zorvan
{
namespace
{
using namespace paneltest;

constexpr int width = 800, height = 200;
constexpr double playhead = 10.0;
// Content geometry of an 800 x 200 display with the strip at the bottom: main area
// (1, 1, 798, 176), centre line y = 89, playhead x = 400, 39.9 px a second at 20 s.
constexpr float centreX = 400.0f, centreY = 89.0f, pixelsPerSecond = 798.0f / 20.0f;

float xAt(double seconds, double zoom = 20.0)
{
    return centreX + (float)((seconds - playhead) * 798.0 / zoom);
}

struct Shown
{
    explicit Shown(bool withMarks = true)
    {
        // Thirds of the track: low only, mid only, high only; peaks 0.8 against an
        // overall peak of 1, so a column reaches 0.46 x 176 x 0.8 = 64.8 px each way.
        auto data = craftedWaveform(2000, 0.8f);
        data->peakLevel = 1.0f;
        publish(deck, data);
        deck.setPosition((std::int64_t)(playhead * deck.sourceSampleRate.load()));
        display.setSize(width, height);
        if (!withMarks)
            return;
        deck.setCueAt(0, 5.0, "drop");
        deck.setLoop(12.0, 14.0);
        deck.setCensorRegions(std::make_shared<const std::vector<DeckProcessor::CensorRegion>>(
            std::vector<DeckProcessor::CensorRegion>{{16.0, 16.01, true}, {17.0, 18.0, false}}));
    }

    LoadedDeck loaded;
    DeckProcessor& deck = loaded.deck;
    WaveformDisplay display{deck, 1};
};

juce::Colour over(juce::Colour base, juce::Colour top, float alpha)
{
    return base.overlaidWith(top.withMultipliedAlpha(alpha));
}

TEST(WaveformDisplay, PixelsOfBandsTicksMarksAndStrip)
{
    Shown shown;
    const bool loopActive = shown.deck.getLoop().active;
    const auto panel = theme::panel;
    const auto stripBase = theme::background.overlaidWith(theme::deck1.withMultipliedAlpha(0.75f));

    struct Probe
    {
        const char* what;
        float x, y; // content coordinates
        juce::Colour colour;
    };
    const Probe probes[] = {
        {"low band at 3 s", xAt(3.0), centreY, over(panel, theme::bandLow, 1.0f)},
        {"mid band at 8 s", xAt(8.0), centreY - 60.0f, over(panel, theme::bandMid, 1.0f)},
        {"high band at 15.5 s", xAt(15.5), centreY + 60.0f, over(panel, theme::bandHigh, 1.0f)},
        {"above the column", xAt(8.0), centreY - 70.0f, panel},
        {"below the column", xAt(15.5), centreY + 70.0f, panel},
        {"cue bar", xAt(5.0), 100.0f, juce::Colour(shown.deck.getCue(0).colour)},
        {"loop fill", xAt(13.0), 165.0f, over(panel, theme::accent, loopActive ? 0.22f : 0.08f)},
        {"censor fill", xAt(17.5), 165.0f, over(panel, theme::danger, 0.2f)},
        {"playhead", centreX, 165.0f, over(panel, theme::text, 0.9f)},
        {"strip, to come", 1.0f + 798.0f * 0.75f, 189.0f, stripBase},
        {"strip, played", 1.0f + 798.0f * 0.35f, 189.0f, over(stripBase, theme::background, 0.45f)},
    };
    auto check = [&](const juce::Image& image, bool vertical)
    {
        for (const auto& probe : probes)
        {
            const int cx = (int)probe.x, cy = (int)probe.y;
            // Turned a quarter: content (x, y) lies at screen (width - 1 - y, x).
            const auto pixel = vertical ? image.getPixelAt(height - 1 - cy, cx) : image.getPixelAt(cx, cy);
            EXPECT_TRUE(near(pixel, probe.colour))
                << probe.what << (vertical ? " (vertical)" : "") << ": " << pixel.toDisplayString(false)
                << " instead of " << probe.colour.toDisplayString(false);
        }
    };
    check(snapshot(shown.display), false);

    // A censor region far below 2 px still shows a 2 px fill.
    const auto image = snapshot(shown.display);
    const int shortRegion = (int)xAt(16.0);
    EXPECT_GT(image.getPixelAt(shortRegion + 1, 165).getRed(), panel.getRed() + 20);

    shown.display.setVertical(true);
    shown.display.setSize(height, width);
    check(snapshot(shown.display), true);
}

// The open pop-up menu's window, if any.
juce::Component* openMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu")
            return c;
    return nullptr;
}

// Columns where a beat tick shows on a row, the playhead's columns left out.
int ticksOnRow(const juce::Image& image, int y)
{
    int ticks = 0;
    bool inside = false;
    for (int x = 2; x < width - 2; ++x)
    {
        const auto pixel = image.getPixelAt(x, y);
        const int difference = std::abs(pixel.getRed() - theme::panel.getRed()) +
                               std::abs(pixel.getGreen() - theme::panel.getGreen()) +
                               std::abs(pixel.getBlue() - theme::panel.getBlue());
        const bool lit = std::abs(x - (int)centreX) > 3 && difference > 6;
        if (lit && !inside)
            ++ticks;
        inside = lit;
    }
    return ticks;
}

TEST(WaveformDisplay, BeatTicksThinOutToBars)
{
    Shown shown(false);
    // Low columns (0.3 of the peak reach 24 px each way) leave the rows above them free.
    auto low = craftedWaveform(2000, 0.3f);
    low->peakLevel = 1.0f;
    publish(shown.deck, low);

    // 20 s: a beat every 20 px; every beat marks the top, only downbeats reach lower.
    auto image = snapshot(shown.display);
    EXPECT_NEAR(ticksOnRow(image, 25), 40, 1); // within 18 % of 176 px
    EXPECT_NEAR(ticksOnRow(image, 50), 10, 1); // below it, above the bands
    // 120 s: 3.3 px a beat, so only downbeats, at full height.
    OnDesktop screen(shown.display, width, height);
    for (int i = 0; i < 12; ++i)
        screen.wheel({centreX, centreY}, 0.0f, -1.0f);
    ASSERT_DOUBLE_EQ(shown.display.getZoomSeconds(), WaveformDisplay::maxZoomSeconds);
    image = snapshot(shown.display);
    const int bars = ticksOnRow(image, 25);
    EXPECT_EQ(ticksOnRow(image, 50), bars);
    EXPECT_NEAR(bars, 35, 2); // bars from 0 s to 70 s
}

TEST(WaveformDisplay, StripPlacementFollowsSizeAndMirror)
{
    Shown shown;
    using R = juce::Rectangle<float>;
    EXPECT_EQ(shown.display.overviewBounds(), R(1, 179, 798, 20));
    EXPECT_EQ(shown.display.mainBounds(), R(1, 1, 798, 176));
    shown.display.setOverviewMirrored(true);
    EXPECT_EQ(shown.display.overviewBounds(), R(1, 1, 798, 20));
    EXPECT_EQ(shown.display.mainBounds(), R(1, 23, 798, 176));
    const auto top = snapshot(shown.display);
    EXPECT_TRUE(near(top.getPixelAt(600, 10), theme::background.overlaidWith(theme::deck1.withMultipliedAlpha(0.75f))));
    shown.display.setSize(width, 71); // inner height 69: no strip
    EXPECT_TRUE(shown.display.overviewBounds().isEmpty());
    EXPECT_EQ(shown.display.mainBounds(), R(1, 1, 798, 69));
    shown.display.setOverviewOnly(true);
    EXPECT_EQ(shown.display.overviewBounds(), R(1, 1, 798, 69));

    WaveformDisplay stranger(shown.deck, 7);
    EXPECT_EQ(stranger.getDeckColour(), theme::deck1);
}

TEST(WaveformDisplay, DamagedRecordsAndTextsNeverCrash)
{
    Shown shown;
    auto data = craftedWaveform(2000, 0.8f);
    data->peakLevel = 1.0f;
    data->peakR.clear();
    data->peakL.resize(1000); // only to 10 s
    data->mid.resize(50);
    for (int i = 300; i < 310; ++i)
        data->peakL[(size_t)i] = std::numeric_limits<float>::quiet_NaN(); // 3.0 to 3.1 s
    publish(shown.deck, data);

    TrackLibrary::Lyrics lyrics;
    lyrics.source = TrackLibrary::Lyrics::downloaded;
    lyrics.found = true;
    lyrics.lines = {{11.0, 9.0, "backwards"}, {9.0, 10.5, "now"}, {2.0, 3.0, ""}, {-50.0, 1e12, "wide"}};
    shown.display.getLyrics = [&](const juce::String&) { return lyrics; };
    shown.display.getMixPoints = [](const juce::String&) { return TrackLibrary::MixPoints{-20.0, 1.0e9}; };

    const auto image = snapshot(shown.display);
    EXPECT_TRUE(near(image.getPixelAt((int)xAt(3.05), (int)centreY), theme::panel)) << "a NaN column stays empty";
    EXPECT_TRUE(near(image.getPixelAt((int)xAt(11.0), (int)centreY - 3), theme::panel)) << "past the planes: 0";

    for (auto slices : {0, 1, -5})
    {
        auto odd = std::make_shared<WaveformAnalyzer::WaveformData>();
        odd->numSlices = slices;
        odd->peakL = {0.5f};
        odd->peakLevel = std::numeric_limits<float>::infinity();
        publish(shown.deck, odd);
        snapshot(shown.display);
    }
}

TEST(WaveformDisplay, EmptyDecksSayWhy)
{
    testkit::ensureGuiEnvironment();
    DeckProcessor empty(3);
    WaveformDisplay display(empty, 3);
    display.setSize(300, 100);
    const auto image = snapshot(display);
    int faint = 0;
    for (int x = 0; x < 300; ++x)
        faint += near(image.getPixelAt(x, 50), theme::textFaint, 40) ? 1 : 0;
    EXPECT_GT(faint, 3) << "\"no track loaded\" is written";

    // As a deck panel's strip it stays empty: the panel's title says so already.
    display.setOverviewOnly(true);
    display.setSize(300, 14);
    const auto strip = snapshot(display);
    faint = 0;
    for (int y = 2; y < 12; ++y) // inside the outline
        for (int x = 2; x < 298; ++x)
            faint += near(strip.getPixelAt(x, y), theme::textFaint, 20) ? 1 : 0;
    EXPECT_EQ(faint, 0) << "the strip writes nothing for an empty deck";
}

TEST(WaveformDisplay, MouseSeeksScratchesAndZooms)
{
    Shown shown;
    auto& deck = shown.deck;
    auto& display = shown.display;
    OnDesktop screen(display, width, height);
    const double rate = deck.sourceSampleRate.load();

    // A press in the strip of a playing deck pauses it, seeks, and the release resumes.
    deck.play();
    screen.press({1.0f + 798.0f * 0.25f, 189.0f});
    EXPECT_NE(deck.getPlaybackState(), 1);
    EXPECT_NEAR(deck.getPositionSeconds(), 5.0, 0.05);
    screen.dragTo({1.0f + 798.0f * 0.5f, 189.0f});
    EXPECT_NEAR(deck.getPositionSeconds(), 10.0, 0.05);
    screen.release();
    EXPECT_EQ(deck.getPlaybackState(), 1);
    deck.pause();

    // On a stopped deck the release sets the cue point where the seek ended.
    screen.press({1.0f + 798.0f * 0.75f, 189.0f});
    screen.release();
    EXPECT_NEAR(deck.getCuePoint(), 15.0, 0.05);

    // A scratch holds the platter; released on a stopped deck it sets the cue.
    deck.setPosition((std::int64_t)(playhead * rate));
    screen.press({centreX, centreY});
    EXPECT_TRUE(deck.platterHeld.load());
    screen.dragTo({centreX - pixelsPerSecond, centreY}); // towards the start: forwards
    for (int block = 0; block < 400 && std::abs(deck.getPositionSeconds() - 11.0) > 0.005; ++block)
        decktest::render(deck, decktest::blockSize);
    screen.release();
    EXPECT_FALSE(deck.platterHeld.load());
    EXPECT_NEAR(deck.getPositionSeconds(), 11.0, 0.02);
    if (!deck.spinning.load())
    {
        EXPECT_NEAR(deck.getCuePoint(), deck.getPositionSeconds(), 0.02);
    }

    // Zoom: a right-drag of 160 px down multiplies by e; wheel and pinch.
    struct Zoom
    {
        const char* gesture;
        std::function<void()> act;
        double seconds;
    };
    const Zoom zooms[] = {
        {"right-drag 160 px down",
         [&]
         {
             screen.press({300.0f, 20.0f}, juce::ModifierKeys::rightButtonModifier);
             screen.dragTo({300.0f, 180.0f});
             screen.release();
         },
         20.0 * std::exp(1.0)},
        {"right-drag far up",
         [&]
         {
             screen.press({300.0f, 170.0f}, juce::ModifierKeys::rightButtonModifier);
             screen.dragTo({300.0f, -800.0f});
             screen.release();
         },
         2.0},
        {"wheel up",
         [&] {
             screen.wheel({300.0f, 80.0f}, 0.0f, 0.5f);
         },
         2.0},
        {"wheel sideways",
         [&] {
             screen.wheel({300.0f, 80.0f}, 0.5f, 0.0f);
         },
         2.0 * 1.18},
        {"pinch in the strip",
         [&] {
             screen.magnify({300.0f, 189.0f}, 0.5f);
         },
         2.0 * 1.18},
        {"pinch out",
         [&] {
             screen.magnify({300.0f, 80.0f}, 0.5f);
         },
         4.0 * 1.18},
    };
    for (const auto& zoom : zooms)
    {
        zoom.act();
        EXPECT_NEAR(display.getZoomSeconds(), zoom.seconds, 0.01) << zoom.gesture;
    }
}

TEST(WaveformDisplay, MixMarksDragApartAndTheMenuEditsThem)
{
    Shown shown;
    auto& deck = shown.deck;
    auto& display = shown.display;
    const auto path = juce::String(deck.getCurrentTrackPath());
    TrackLibrary::MixPoints stored{8.25, 8.35};
    juce::Array<double> saved;
    display.getMixPoints = [&](const juce::String&) { return stored; };
    display.onMixPointsChanged = [&](const juce::String& p, TrackLibrary::MixPoints points)
    {
        EXPECT_EQ(p, path);
        stored = points;
        saved.add(points.inSeconds);
        saved.add(points.outSeconds);
    };
    OnDesktop screen(display, width, height);
    const auto stripX = [&](double t) { return 1.0f + 798.0f * (float)(t / deck.getTrackLengthSeconds()); };

    // Both marks within 5 px: the out mark is taken, and stops 0.05 s after the in mark.
    const double inBeat = deck.nearestBeatSeconds(8.25);
    stored = {8.25, inBeat + 0.1};
    snapshot(display); // the display takes the stored points at paint
    screen.press({stripX(inBeat + 0.1), 189.0f});
    screen.dragTo({stripX(2.0), 189.0f});
    screen.release();
    EXPECT_NEAR(stored.outSeconds, 8.30, 1e-6);
    EXPECT_DOUBLE_EQ(stored.inSeconds, 8.25);

    // The in mark is grabbed where it is drawn, on its beat, and stops 0.05 s before out.
    display.applyMixPointChoice(4, path, 0.0); // clear out
    display.applyMixPointChoice(2, path, 12.0);
    display.applyMixPointChoice(1, path, 4.1);
    screen.press({stripX(deck.nearestBeatSeconds(4.1)), 189.0f});
    screen.dragTo({stripX(15.0), 189.0f});
    screen.release();
    EXPECT_NEAR(stored.inSeconds, 11.95, 1e-6);
    EXPECT_DOUBLE_EQ(stored.outSeconds, 12.0);

    struct Choice
    {
        TrackLibrary::MixPoints before;
        int result;
        double seconds;
        TrackLibrary::MixPoints after;
    };
    const Choice choices[] = {
        {{-1, 6}, 1, 7.0, {7, -1}},                             // IN at or after OUT clears OUT
        {{-1, 6}, 1, 5.0, {5, 6}},  {{5, -1}, 2, 5.0, {-1, 5}}, // OUT at or before IN clears IN
        {{5, 9}, 2, 11.0, {5, 11}}, {{5, 9}, 3, 1.0, {-1, 9}},
        {{5, 9}, 4, 1.0, {5, -1}},  {{5, 9}, 0, 1.0, {5, 9}}, // dismissed: nothing
        {{5, 9}, 7, 1.0, {5, 9}},
    };
    for (const auto& choice : choices)
    {
        stored = choice.before;
        display.applyMixPointChoice(3, path, 0.0); // any change, then the state under test
        display.applyMixPointChoice(4, path, 0.0);
        if (choice.before.inSeconds >= 0)
            display.applyMixPointChoice(1, path, choice.before.inSeconds);
        if (choice.before.outSeconds >= 0)
            display.applyMixPointChoice(2, path, choice.before.outSeconds);
        display.applyMixPointChoice(choice.result, path, choice.seconds);
        SCOPED_TRACE(choice.result);
        EXPECT_DOUBLE_EQ(display.getShownMixPoints().inSeconds, choice.after.inSeconds);
        EXPECT_DOUBLE_EQ(display.getShownMixPoints().outSeconds, choice.after.outSeconds);
    }
    // A result for another track's path changes nothing.
    display.applyMixPointChoice(3, "/elsewhere.wav", 0.0);
    EXPECT_DOUBLE_EQ(display.getShownMixPoints().inSeconds, 5.0);

    // A right-click on the strip opens the menu.
    screen.press({stripX(2.0), 189.0f}, juce::ModifierKeys::rightButtonModifier);
    screen.release();
    EXPECT_TRUE(testkit::runMessageLoopUntil([] { return openMenu() != nullptr; }, 2000));
    juce::PopupMenu::dismissAllActiveMenus();
    testkit::runMessageLoopUntil([] { return openMenu() == nullptr; }, 2000);

    // One menu picked for real, with the keys: the pointer of the X server never pressed
    // anything, so the menu's own pointer polling leaves it open.
    saved.clear();
    display.showMixPointMenu(2.0);
    juce::Component* menu = nullptr;
    testkit::runMessageLoopUntil(
        [&]
        {
            menu = openMenu();
            return menu != nullptr && menu->isVisible();
        },
        2000);
    ASSERT_NE(menu, nullptr);
    ASSERT_GT(menu->getNumChildComponents(), 0);
    menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey)); // the header is skipped
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    testkit::runMessageLoopUntil([&] { return !saved.isEmpty(); }, 2000);
    EXPECT_NEAR(stored.inSeconds, 2.0, 1e-9);

    // A menu whose display is gone does nothing when picked.
    {
        auto gone = std::make_unique<WaveformDisplay>(deck, 1);
        gone->onMixPointsChanged = display.onMixPointsChanged;
        gone->showMixPointMenu(3.0);
        testkit::runMessageLoopUntil([] { return openMenu() != nullptr; }, 2000);
        gone.reset();
    }
    saved.clear();
    if (auto* open = openMenu())
    {
        open->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
        open->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    }
    testkit::runMessageLoopFor(200);
    EXPECT_TRUE(saved.isEmpty());
    juce::PopupMenu::dismissAllActiveMenus();
}
} // namespace
} // namespace zorvan
