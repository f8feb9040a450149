/*
 * Drives a deck panel from both sides: simulated mouse input must reach the action callback as id
 * and value pairs, and values given by the state callback must show in the buttons and the tempo
 * slider. Owner stands behind both callbacks, recording what was sent and asked and holding the
 * state to be read back. Read-backs are run by calling timerCallback() directly, so a test sets
 * the state or the deck first, ticks the panel, then checks it. The remaining tests check the
 * header texts, the layout in pixels, the repainted area and the drawn picture.
 */
#include "app/panels/deck/ZvDeckPanel.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/deck/DeckProcessor.h"
#include "tests/panels/PanelRig.h"
#include "tests/panels/RepaintProbe.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace zorvan
{
namespace
{
using namespace paneltest;

// These two feed the read-back cases. Both must be refused: a plain "above one half" comparison
// already fails for NaN but would accept infinity.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// One call of the action callback. Whole lists of these are compared, so a duplicate, missing or
// out-of-order send fails a test.
struct Sent
{
    juce::String id;
    float value;
    // Exact float comparison is enough here because the lists compared hold only the literal
    // values 0 and 1. Slider values are checked separately, most of them with a tolerance.
    bool operator==(const Sent& other) const { return id == other.id && value == other.value; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Sent. A failed list comparison then prints entries such as deck3.sync=1 instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    return out << sent.id << "=" << sent.value;
}

// The owner's side of the panel: what it was sent, and the state it reads back.
struct Owner
{
    // The returned callback captures this, so the Owner must stay in place and outlive the panel.
    // The tests declare it before the panel, which makes it the later of the two to be destroyed.
    ZvDeckPanel::Act act()
    {
        return [this](const juce::String& id, float value) { sent.push_back({id, value}); };
    }
    ZvDeckPanel::Read read()
    {
        return [this](const juce::String& id)
        {
            // The id is recorded even when no state is stored for it, so a test can tell "asked
            // and got 0" from "never asked".
            asked.add(id);
            const auto it = state.find(id);
            // An id without state reads as 0. That is off for a light, but for a pitch it puts the
            // slider at 1, not in the middle.
            return it == state.end() ? 0.0f : it->second;
        };
    }

    std::vector<Sent> sent;
    // Filled in by the tests. Sending an action doesn't change it, so a button can light only
    // after a test has put a value here and ticked the panel.
    std::map<juce::String, float> state;
    juce::StringArray asked;
};

juce::Point<float> centreOf(juce::Component& panel, juce::Component& child)
{
    // Starts from the child's local bounds and converts to panel coordinates, so it holds wherever
    // the child sits in the panel.
    return panel.getLocalPoint(&child, child.getLocalBounds().getCentre()).toFloat();
}

// A full press and release at the centre of the child. Tests that need to look at the held state
// call press() and release() themselves.
void click(OnDesktop& screen, juce::Component& panel, juce::Component& child)
{
    screen.press(centreOf(panel, child));
    screen.release();
}

// The window behind the panels.
struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(theme::background); }
};

bool sameImage(const juce::Image& a, const juce::Image& b)
{
    // Sizes are compared first, so the loops below may use the bounds of one image to read both.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    // Reached only when each pixel is exactly equal. There is no tolerance, so both pictures have
    // to come from the same drawing setup.
    return true;
}

TEST(ZvDeckPanel, EachButtonSendsItsIdOnceAndNeverLightsItself)
{
    LoadedDeck loaded;
    Owner owner;
    ZvDeckPanel panel(3, loaded.deck, owner.act(), owner.read());
    // CTRL is hidden by default, and the last case has to click it.
    panel.setSelectable(true);
    OnDesktop screen(panel, 320, 260);

    struct Case
    {
        juce::TextButton& button;
        const char* label;
        std::vector<Sent> expected;
    };
    // CENSOR is the one button here that acts while held: its press sends 1 and its release sends
    // 0, so a single click gives two entries. The others send a single 1 for a whole click.
    const Case cases[] = {
        {panel.syncButton(), "SYNC", {{"deck3.sync", 1.0f}}},
        {panel.keyLockButton(), "KEY LOCK", {{"deck3.keylock", 1.0f}}},
        {panel.slipButton(), "SLIP", {{"deck3.slip", 1.0f}}},
        {panel.censorButton(), "CENSOR", {{"deck3.censor", 1.0f}, {"deck3.censor", 0.0f}}},
        {panel.cueButton(), "CUE", {{"deck3.cue", 1.0f}}},
        {panel.playButton(), "PLAY", {{"deck3.playpause", 1.0f}}},
        {panel.brakeButton(), "MT", {{"deck3.brake", 1.0f}}},
        {panel.selectButton(), "CTRL", {{"deck3.select", 1.0f}}},
    };
    for (const auto& c : cases)
    {
        owner.sent.clear();
        click(screen, panel, c.button);
        EXPECT_EQ(c.button.getButtonText(), c.label);
        EXPECT_EQ(owner.sent, c.expected) << c.label;
        // The state is empty in this loop, so a lit button here would mean that the click itself
        // had toggled it.
        EXPECT_FALSE(c.button.getToggleState()) << c.label;
    }

    // Passing over CENSOR without pressing sends nothing; holding it through read-backs
    // sends one 1, and its release one 0.
    owner.sent.clear();
    screen.move(centreOf(panel, panel.censorButton()));
    screen.move({2.0f, 2.0f});
    EXPECT_TRUE(owner.sent.empty());
    owner.state["deck3.censor"] = 1.0f;
    screen.press(centreOf(panel, panel.censorButton()));
    // Repeated ticks while the button is down must neither send another 1 nor end the hold. The
    // state is already 1, so the light comes on through the read-back.
    for (int i = 0; i < 3; ++i)
        panel.timerCallback();
    EXPECT_TRUE(panel.censorButton().getToggleState());
    EXPECT_EQ(owner.sent, (std::vector<Sent>{{"deck3.censor", 1.0f}}));
    screen.release();
    EXPECT_EQ(owner.sent, (std::vector<Sent>{{"deck3.censor", 1.0f}, {"deck3.censor", 0.0f}}));
}

TEST(ZvDeckPanel, ReadBackLightsEachButtonInItsColour)
{
    LoadedDeck loaded;
    Owner owner;
    ZvDeckPanel panel(2, loaded.deck, owner.act(), owner.read());
    panel.setSelectable(true);
    panel.setSize(320, 260);
    // The brake id is left out on purpose of the check below, which expects the panel not to ask
    // for it.
    for (const char* suffix : {"sync", "keylock", "slip", "censor", "playpause", "cue", "select"})
        owner.state[juce::String("deck2.") + suffix] = 1.0f;
    panel.timerCallback();

    struct Case
    {
        juce::TextButton& button;
        juce::Colour lit;
    };
    const Case cases[] = {
        {panel.syncButton(), juce::Colour(0xff3aa0ff)}, {panel.keyLockButton(), juce::Colour(0xffe8342c)},
        {panel.slipButton(), juce::Colour(0xffb26bff)}, {panel.censorButton(), juce::Colour(0xffe8342c)},
        {panel.cueButton(), juce::Colour(0xffff9f1a)},  {panel.playButton(), juce::Colour(0xff39d353)},
        {panel.selectButton(), theme::deck2},
    };
    // Taken after the tick, so the picture already holds the lit colours. One snapshot serves all
    // the cases.
    const auto picture = snapshot(panel);
    for (const auto& c : cases)
    {
        EXPECT_TRUE(c.button.getToggleState()) << c.button.getButtonText();
        // Just inside the left edge, clear of the text.
        const auto at = c.button.getBounds().getCentre().withX(c.button.getX() + 5);
        // The tolerance of 40 leaves room for shading in the button's drawing, while the expected
        // colour must still be recognisable. The failure text gives the colour that was found.
        EXPECT_TRUE(near(picture.getPixelAt(at.x, at.y), c.lit, 40))
            << c.button.getButtonText() << " " << picture.getPixelAt(at.x, at.y).toDisplayString(false);
    }
    // MT has no light: its id is never asked.
    EXPECT_FALSE(owner.asked.contains("deck2.brake"));
    EXPECT_FALSE(panel.brakeButton().getToggleState());
}

TEST(ZvDeckPanel, TempoSliderSendsOneMinusItsValueAndReturnsToTheMiddle)
{
    LoadedDeck loaded;
    Owner owner;
    // There is no state callback, so a tick can't move the slider between a press and its check.
    ZvDeckPanel panel(1, loaded.deck, owner.act(), {});
    OnDesktop screen(panel, 320, 260);
    auto& slider = panel.tempoSlider();
    EXPECT_EQ(slider.getValue(), 0.5);
    const auto bounds = slider.getBounds().toFloat();
    // Minus 1 lies outside the slider's range of 0 to 1, so "nothing sent" can't be taken for a
    // real value.
    const auto lastSent = [&] { return owner.sent.empty() ? -1.0f : owner.sent.back().value; };

    struct Case
    {
        const char* where;
        float y;
        float sent;
    };
    // The scale is inverted: the top of the slider is value 1 and sends 0, and the bottom is value
    // 0 and sends 1. Presses land one pixel inside the edges, so the values come close to the ends
    // without having to reach them, hence the 0.02 tolerance below.
    const Case cases[] = {
        {"top", bounds.getY() + 1.0f, 0.0f},
        {"bottom", bounds.getBottom() - 1.0f, 1.0f},
        {"middle", bounds.getCentreY(), 0.5f},
    };
    for (const auto& c : cases)
    {
        screen.press({bounds.getCentreX(), c.y});
        screen.release();
        ASSERT_FALSE(owner.sent.empty()) << c.where;
        EXPECT_EQ(owner.sent.back().id, "deck1.pitch") << c.where;
        EXPECT_NEAR(lastSent(), c.sent, 0.02f) << c.where;
        // Tighter than the check before it: whatever value the pixel gave, the number sent must be
        // 1 minus the value the slider now shows.
        EXPECT_NEAR(lastSent(), 1.0 - slider.getValue(), 1e-6) << c.where;
    }

    // A double-click, or an Alt-click, puts it back in the middle: no tempo change.
    const juce::Point<float> quarter(bounds.getCentreX(), bounds.getY() + bounds.getHeight() / 4.0f);
    // Moves the slider to the top first. It stood in the middle after the last case, and a reset
    // from there would prove nothing.
    screen.press({bounds.getCentreX(), bounds.getY() + 1.0f});
    screen.release();
    // The double-click lands a quarter of the way down, where a plain press would give about 0.75.
    // An exact 0.5 can therefore only come from the reset.
    screen.doubleClick(quarter);
    EXPECT_EQ(slider.getValue(), 0.5);
    EXPECT_EQ(lastSent(), 0.5f);

    screen.press({bounds.getCentreX(), bounds.getY() + 1.0f});
    screen.release();
    // The same place as the double-click, now with Alt held: the modifier must win over the
    // position of the mouse.
    screen.press(quarter, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    screen.release();
    EXPECT_EQ(slider.getValue(), 0.5);
    EXPECT_EQ(lastSent(), 0.5f);
}

TEST(ZvDeckPanel, ReadBackSetsWithoutSendingAndLeavesAHeldSliderAlone)
{
    LoadedDeck loaded;
    Owner owner;
    ZvDeckPanel panel(1, loaded.deck, owner.act(), owner.read());
    OnDesktop screen(panel, 320, 260);
    auto& slider = panel.tempoSlider();

    // The lights follow values above one half; a value that is no number is off.
    struct Light
    {
        juce::TextButton& button;
        const char* id;
        float value;
        bool lit;
    };
    // The limit is strict: 0.51 lights and 0.5 doesn't. Values above 1, such as 7, still count as
    // on, but infinity doesn't.
    const Light lights[] = {
        {panel.syncButton(), "deck1.sync", 0.51f, true},     {panel.keyLockButton(), "deck1.keylock", 0.5f, false},
        {panel.slipButton(), "deck1.slip", 1.0f, true},      {panel.censorButton(), "deck1.censor", nan, false},
        {panel.playButton(), "deck1.playpause", inf, false}, {panel.cueButton(), "deck1.cue", 0.9f, true},
        {panel.selectButton(), "deck1.select", 7.0f, true},
    };
    for (const auto& l : lights)
        owner.state[l.id] = l.value;
    panel.timerCallback();
    for (const auto& l : lights)
        EXPECT_EQ(l.button.getToggleState(), l.lit) << l.id;

    // The slider shows 1 minus the pitch read back, ignoring differences up to 0.0005,
    // values that are no number, and clamping to its travel.
    struct Pitch
    {
        float readBack;
        double slider;
    };
    // The order matters, since each case starts from where the previous one left the slider. From
    // 0.7, a read-back of 0.3004 asks for 0.6996, which is 0.0004 away and ignored; 0.3006 asks
    // for 0.6994, which is 0.0006 away and taken. NaN and infinity then leave 0.6994 standing,
    // while 2 gives -1, clamped to 0, and -1 gives 2, clamped to 1.
    const Pitch pitches[] = {
        {0.3f, 0.7}, {0.3004f, 0.7}, {0.3006f, 0.6994}, {nan, 0.6994}, {inf, 0.6994}, {2.0f, 0.0}, {-1.0f, 1.0},
    };
    for (const auto& p : pitches)
    {
        owner.state["deck1.pitch"] = p.readBack;
        panel.timerCallback();
        EXPECT_NEAR(slider.getValue(), p.slider, 1e-6) << p.readBack;
    }
    EXPECT_TRUE(owner.sent.empty()) << "a read-back echoed back as an action";

    // Held under the mouse, the slider is left alone and its id not even read.
    screen.press(centreOf(panel, slider));
    // Read after the press, because the press itself may move the slider. The lists are then
    // cleared so that they hold only what happens during the hold and after it.
    const double held = slider.getValue();
    owner.sent.clear();
    owner.asked.clear();
    owner.state["deck1.pitch"] = 0.9f;
    panel.timerCallback();
    EXPECT_EQ(slider.getValue(), held);
    EXPECT_FALSE(owner.asked.contains("deck1.pitch"));
    screen.release();
    // The first tick after the release picks up the 0.9 that was waiting, so the slider goes to
    // 0.1. Neither the release nor this catch-up may send anything.
    panel.timerCallback();
    EXPECT_NEAR(slider.getValue(), 0.1, 1e-6);
    EXPECT_TRUE(owner.sent.empty());
}

TEST(ZvDeckPanel, MissingCallbacksLightNothingAndSendNothing)
{
    LoadedDeck loaded;
    {
        // No state callback: nothing lights and the slider stays where the hand left it.
        Owner owner;
        // An empty callback is a valid argument. Calling an empty std::function throws, so the
        // panel has to test for it before each use.
        ZvDeckPanel panel(1, loaded.deck, owner.act(), {});
        panel.setSelectable(true);
        OnDesktop screen(panel, 320, 260);
        screen.press(
            {panel.tempoSlider().getBounds().toFloat().getCentreX(), (float)panel.tempoSlider().getY() + 1.0f});
        screen.release();
        // The press near the top took the slider away from its starting 0.5, so a tick that put it
        // back in the middle would show up below.
        const double left = panel.tempoSlider().getValue();
        for (auto* button : {&panel.syncButton(), &panel.playButton(), &panel.selectButton(), &panel.censorButton()})
            click(screen, panel, *button);
        panel.timerCallback();
        panel.timerCallback();
        EXPECT_EQ(panel.tempoSlider().getValue(), left);
        for (auto* button : {&panel.syncButton(), &panel.playButton(), &panel.selectButton(), &panel.censorButton()})
            EXPECT_FALSE(button->getToggleState());
        EXPECT_EQ(owner.sent.size(), 6u); // the slider, three clicks, CENSOR's 1 and 0
    }
    {
        // No action callback: clicks, holds and slider moves go nowhere, and lights still follow.
        Owner owner;
        // Only SYNC gets a state, so PLAY staying dark after its click shows that lights come from
        // the read-back alone.
        owner.state["deck1.sync"] = 1.0f;
        ZvDeckPanel panel(1, loaded.deck, {}, owner.read());
        OnDesktop screen(panel, 320, 260);
        click(screen, panel, panel.playButton());
        click(screen, panel, panel.censorButton());
        screen.press(centreOf(panel, panel.tempoSlider()));
        screen.dragTo(centreOf(panel, panel.tempoSlider()).translated(0.0f, 30.0f));
        screen.release();
        // Ticked after the release, since a held slider is skipped by the read-back.
        panel.timerCallback();
        EXPECT_TRUE(panel.syncButton().getToggleState());
        EXPECT_FALSE(panel.playButton().getToggleState());
    }
}

TEST(ZvDeckPanel, ClockShowsMinutesSecondsAndTenths)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    // Tenths are cut off, not rounded: 65.37 gives 1:05.3 and 59.99 stays at 0:59.9. Minutes run
    // on past an hour, so 7261.5 seconds is 121:01.5. The sign survives when all digits are zero,
    // as -0.04 shows. The plain 65.3 case guards against binary fractions, where cutting a value
    // just below the tenth would give 1:05.2.
    const Case cases[] = {
        {0.0, "0:00.0"},   {65.37, "1:05.3"},  {-151.46, "-2:31.4"}, {3600.0, "60:00.0"},       {65.3, "1:05.3"},
        {59.99, "0:59.9"}, {-0.04, "-0:00.0"}, {7261.5, "121:01.5"}, {std::nan(""), "--:--.-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZvDeckPanel::clock(c.seconds), c.text) << c.seconds;
}

TEST(ZvDeckPanel, HeaderShowsTheDeckOrThatNothingIsLoaded)
{
    // JUCE components need its GUI set up, and here a panel is created before any LoadedDeck.
    testkit::ensureGuiEnvironment();
    decktest::DeckFixture empty;
    ZvDeckPanel nothing(2, *empty.deck, {}, {});
    EXPECT_EQ(nothing.nameText(), "no track loaded");
    EXPECT_EQ(nothing.tempoText(), "--.--");
    EXPECT_EQ(nothing.timeText(), "--:--.- / --:--.-");
    EXPECT_EQ(nothing.keyText(), "key: as recorded");

    LoadedDeck loaded;
    auto& deck = loaded.deck;
    ZvDeckPanel panel(1, deck, {}, {});
    EXPECT_EQ(panel.nameText(), "clicks");
    EXPECT_NEAR(panel.tempoText().getDoubleValue(), 120.0, 0.5);
    // The tempo always carries two decimals, as in 120.00, whatever its value; the number itself
    // was checked with a tolerance above.
    EXPECT_EQ(panel.tempoText().fromFirstOccurrenceOf(".", false, false).length(), 2);
    // Positions are in source frames, so seconds are multiplied by the source rate. At 5.25 of 20
    // seconds, 14.75 remain, and cutting the tenths gives -0:14.7. The remaining time comes first,
    // then the length.
    deck.setPosition((std::int64_t)(5.25 * deck.sourceSampleRate.load()));
    EXPECT_EQ(panel.timeText(), "-0:14.7 / 0:20.0");

    struct Key
    {
        int shift;
        const char* text;
    };
    // Zero comes last so that the text has to return from a shift to "as recorded". No tick is
    // needed between the steps, because keyText() follows the deck when called.
    for (const auto& k : {Key{2, "key +2"}, Key{-1, "key -1"}, Key{12, "key +12"}, Key{0, "key: as recorded"}})
    {
        deck.keyShiftSemitones.store(k.shift);
        EXPECT_EQ(panel.keyText(), k.text);
    }
}

TEST(ZvDeckPanel, ModeButtonsStandInAColumnFrom88PxOfBody)
{
    LoadedDeck loaded;
    ZvDeckPanel panel(1, loaded.deck, {}, {});
    // The body is the height less the margins (12), header (34), transport (34) and gap (6).
    for (const int body : {88, 87, 140, 40})
    {
        SCOPED_TRACE(body);
        // The four bodies alternate between column and block, so the same panel is laid out again
        // in both directions. 88 and 87 stand on either side of the limit.
        panel.setSize(320, body + 86);
        const auto sync = panel.syncButton().getBounds(), keyLock = panel.keyLockButton().getBounds(),
                   slip = panel.slipButton().getBounds(), censor = panel.censorButton().getBounds();
        const auto slider = panel.tempoSlider().getBounds(), jog = panel.jogWheel().getBounds();
        EXPECT_EQ(slider, juce::Rectangle<int>(6, 40, 26, body));
        if (body >= ZvDeckPanel::columnBodyHeight)
        {
            for (const auto& b : {sync, keyLock, slip, censor})
            {
                EXPECT_EQ(b.getX(), 320 - 6 - 62);
                EXPECT_EQ(b.getWidth(), 62);
                // Each button takes a quarter of the body less 4 px: 18 px high for a body of 88,
                // and 31 for 140.
                EXPECT_EQ(b.getHeight(), body / 4 - 4);
            }
            EXPECT_LT(sync.getY(), keyLock.getY());
            EXPECT_LT(keyLock.getY(), slip.getY());
            EXPECT_LT(slip.getY(), censor.getY());
            EXPECT_LE(censor.getBottom(), 40 + body);
        }
        else
        {
            EXPECT_EQ(sync.getY(), keyLock.getY());
            EXPECT_EQ(slip.getY(), censor.getY());
            EXPECT_GT(slip.getY(), sync.getBottom());
            EXPECT_EQ(sync.getX(), slip.getX());
            EXPECT_GT(keyLock.getX(), sync.getRight());
            // The block is 124 px wide, two cells of 62 with 2 px off each side, so the first
            // button starts at 192 and is 58 wide. With a body of 87, integer division makes the
            // buttons 43 - 4 = 39 px high.
            EXPECT_EQ(sync.getX(), 320 - 6 - 124 + 2);
            EXPECT_EQ(sync.getWidth(), 58);
            EXPECT_EQ(sync.getHeight(), body / 2 - 4);
        }
        // The platter: the largest square 6 px clear of the slider and the buttons, centred.
        const int buttonsLeft = body >= ZvDeckPanel::columnBodyHeight ? sync.getX() : sync.getX() - 2;
        EXPECT_EQ(jog.getWidth(), jog.getHeight());
        EXPECT_GE(jog.getX(), slider.getRight() + 6);
        EXPECT_LE(jog.getRight(), buttonsLeft - 6);
        // The width left for the platter is 208 px beside the column and 146 beside the block, the
        // block's 2 px inset being counted as part of the block. Each body tested is smaller than
        // that, so the height sets the size here.
        EXPECT_EQ(jog.getHeight(), std::min(body, buttonsLeft - 6 - (slider.getRight() + 6)));
        // One pixel of slack allows for halving odd heights.
        EXPECT_NEAR(jog.getCentreY(), 40 + body / 2, 1);
    }
}

TEST(ZvDeckPanel, CtrlAppearsOnlyWhenSelectableAndSplitsTheTransport)
{
    LoadedDeck loaded;
    ZvDeckPanel panel(4, loaded.deck, {}, {});
    panel.setSize(320, 240);
    auto& brake = panel.brakeButton();
    auto& cue = panel.cueButton();
    auto& play = panel.playButton();
    EXPECT_FALSE(panel.selectButton().isVisible());
    // 308 px of row: MT and CUE a quarter each, PLAY the rest, 2 px off each side.
    EXPECT_EQ(brake.getBounds(), juce::Rectangle<int>(8, 200, 73, 34));
    EXPECT_EQ(cue.getBounds(), juce::Rectangle<int>(85, 200, 73, 34));
    EXPECT_EQ(play.getBounds(), juce::Rectangle<int>(162, 200, 150, 34));

    panel.setSelectable(true);
    const auto ctrl = panel.selectButton().getBounds();
    EXPECT_TRUE(panel.selectButton().isVisible());
    // With CTRL shown, the first three buttons take a fifth of the row each: 308 / 5 is 61, less 4
    // px gives 57. PLAY gets the remaining 125 less 4, which is 121.
    EXPECT_EQ(ctrl, juce::Rectangle<int>(8, 200, 57, 34));
    EXPECT_EQ(brake.getBounds(), juce::Rectangle<int>(69, 200, 57, 34));
    EXPECT_EQ(cue.getBounds(), juce::Rectangle<int>(130, 200, 57, 34));
    EXPECT_EQ(play.getBounds(), juce::Rectangle<int>(191, 200, 121, 34));

    // Unchanged visibility: no new layout.
    brake.setBounds(0, 0, 10, 10);
    // The odd bounds set just above act as a marker: a new layout would have overwritten them.
    panel.setSelectable(true);
    EXPECT_EQ(brake.getBounds(), juce::Rectangle<int>(0, 0, 10, 10));

    // A real change of visibility does lay out again, which replaces the marker and gives the row
    // back its four-part split.
    panel.setSelectable(false);
    EXPECT_FALSE(panel.selectButton().isVisible());
    EXPECT_EQ(brake.getBounds(), juce::Rectangle<int>(8, 200, 73, 34));
}

TEST(ZvDeckPanel, DeckNumbersOutsideOneToFourDrawInDeckOnesColour)
{
    LoadedDeck loaded;
    // Only the number differs between the pictures: deck, size and missing callbacks are the same,
    // and no tick is run.
    const auto pictureOf = [&](int number)
    {
        ZvDeckPanel panel(number, loaded.deck, {}, {});
        panel.setSize(320, 240);
        return snapshot(panel);
    };
    const auto one = pictureOf(1);
    EXPECT_TRUE(sameImage(pictureOf(0), one));
    EXPECT_TRUE(sameImage(pictureOf(5), one));
    // Shows that the number does affect the drawing; without this, the two equalities above could
    // hold for a panel that ignored it.
    EXPECT_FALSE(sameImage(pictureOf(3), one));
}

TEST(ZvDeckPanel, HeaderRepaintsOnlyItsBandAndOnlyWhenWhatItShowsChanges)
{
    LoadedDeck loaded;
    auto& deck = loaded.deck;
    const auto rate = deck.sourceSampleRate.load();
    ZvDeckPanel panel(1, deck, {}, {});
    deck.setPosition((std::int64_t)(1.0 * rate));
    RepaintProbe probe(panel, 320, 240);
    // The first tick takes in the starting state, and forget() drops what was asked for so far, so
    // the steps below are measured from a settled header.
    panel.timerCallback();
    probe.forget();

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool repaints;
    };
    // The steps build on each other: position, key shift and pitch stay as earlier steps left
    // them. The last one changes nothing, to show that a new key or tempo is repainted once and
    // not on each tick.
    const Step steps[] = {
        {"nothing changed", [] {}, false},
        {"within the same tenth", [&] { deck.setPosition((std::int64_t)(1.05 * rate)); }, false},
        {"the next tenth", [&] { deck.setPosition((std::int64_t)(1.12 * rate)); }, true},
        {"a key shift on the paused deck", [&] { deck.keyShiftSemitones.store(3); }, true},
        {"a tempo change on the paused deck", [&] { deck.setPitch(100.0f); }, true},
        {"the same again", [] {}, false},
    };
    for (const auto& step : steps)
    {
        step.change();
        panel.timerCallback();
        const auto drawn = probe.asked;
        // The area must match exactly: the full width and the header's height, or an empty
        // rectangle when no repaint is due. Anything asked for below the header would enlarge it
        // and fail.
        EXPECT_EQ(drawn,
                  step.repaints ? juce::Rectangle<int>(0, 0, 320, ZvDeckPanel::headerHeight) : juce::Rectangle<int>())
            << step.what;
        probe.forget();
    }
}

// Four decks as the layout shows them: two holding click tracks (one moved on, one with a
// key shift and its lights on), one empty, one with the controller select shown.
TEST(ZvDeckPanel, Screenshot)
{
    // The decks are declared ahead of the panels that refer to them, so they are destroyed after
    // them.
    LoadedDeck first, second;
    decktest::DeckFixture empty;
    LoadedDeck fourth;
    theme::ZorvanLookAndFeel look;
    // The panels live in the inner block so that they are gone before the default is reset below,
    // and the reset comes before look is destroyed. JUCE would otherwise be left with a pointer to
    // a dead object.
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        second.deck.setPosition((std::int64_t)(7.4 * second.deck.sourceSampleRate.load()));
        second.deck.keyShiftSemitones.store(-2);
        std::map<juce::String, float> state{{"deck2.sync", 1.0f},
                                            {"deck2.playpause", 1.0f},
                                            {"deck2.pitch", 0.35f},
                                            {"deck4.select", 1.0f},
                                            {"deck4.keylock", 1.0f}};
        // As the router reads an untouched deck: no tempo change, nothing lit.
        const auto read = [&state](const juce::String& id) {
            // A plain 0 for a missing pitch would draw the slider at its top end, so pitches fall
            // back to 0.5, the middle.
            return state.count(id) ? state[id] : id.endsWith(".pitch") ? 0.5f : 0.0f;
        };
        ZvDeckPanel a(1, first.deck, {}, read), b(2, second.deck, {}, read), c(3, *empty.deck, {}, read),
            d(4, fourth.deck, {}, read);
        d.setSelectable(true);
        Backdrop screen;
        // Four panels of 300 px with five gaps of 6 make 1230 px. They start at 6, 312, 618 and
        // 924, so the last one ends 6 px before the right edge.
        screen.setSize(4 * 300 + 5 * 6, 240 + 12);
        int x = 6;
        for (auto* panel : {&a, &b, &c, &d})
        {
            screen.addAndMakeVisible(*panel);
            panel->setBounds(x, 6, 300, 240);
            // Brings in the lights and the slider position before the picture is taken.
            panel->timerCallback();
            x += 306;
        }
        // A low deck too, with its mode buttons in a block.
        ZvDeckPanel low(1, first.deck, {}, read);
        // A height of 170 leaves 170 - 86 = 84 px of body, just under the 88 needed for the
        // column.
        low.setSize(300, 170);
        saveScreenshot(snapshot(screen), "zv-decks.png");
        saveScreenshot(snapshot(low), "zv-deck-low.png");
    }
    // Passing null returns JUCE to its own default look, so later tests don't draw with this one.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
