/*
 * Checks a strip of cue pads and loop buttons in three ways: by exact geometry, by real mouse
 * presses against a loaded deck, and by a table of made-up control states. The strip is given
 * callbacks instead of a deck. A gesture leaves it as an action such as "deck3.hotcue.3" with a
 * value, and its lights, colours and labels come back through a state reader and two hooks. The
 * tests therefore call refresh() after a change of state and before they look at the pads.
 */
#include "app/panels/deck/CueLoopPanel.h"
#include "app/panels/deck/DeckPanel.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/deck/DeckProcessor.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using namespace paneltest;

struct Sent
{
    juce::String action;
    float value;
    // Exact float comparison is enough here because the expected values are 1.0 and 0.0, which
    // floats hold without rounding.
    bool operator==(const Sent& o) const { return action == o.action && value == o.value; }
};

// Converts the child's centre into the parent's coordinates, since the simulated mouse presses are
// given relative to the strip and not to the button under them.
juce::Point<float> centreOf(juce::Component& parent, juce::Component& child)
{
    return parent.getLocalPoint(&child, child.getLocalBounds().getCentre()).toFloat();
}

TEST(CueLoopPanel, LaysOutTheHundredByTwoHundredStrip)
{
    testkit::ensureGuiEnvironment();
    CueLoopPanel strip(2, nullptr, nullptr);
    strip.setBounds(0, 0, 100, 200);
    EXPECT_EQ(strip.headerArea(), juce::Rectangle<int>(4, 4, 92, 13));
    // Pads: rows of 40 px from y 17, columns of 23 px, each reduced by 1.
    EXPECT_EQ(strip.getPad(0).getBounds(), juce::Rectangle<int>(5, 18, 21, 38));
    EXPECT_EQ(strip.getPad(3).getBounds(), juce::Rectangle<int>(74, 18, 21, 38));
    EXPECT_EQ(strip.getPad(4).getBounds(), juce::Rectangle<int>(5, 58, 21, 38));
    // Two pad rows of 40 px from y 17 end at 97, so a label at 103 leaves a gap of 6 px, and its
    // 13 px of height bring the first loop row to 116.
    EXPECT_EQ(strip.getLoopLabelArea(), juce::Rectangle<int>(4, 103, 92, 13));
    // Loop rows of 26 px from y 116; cells 46 px wide.
    EXPECT_EQ(strip.getLoopButton(0).getBounds(), juce::Rectangle<int>(5, 117, 44, 24));
    EXPECT_EQ(strip.getLoopButton(1).getBounds(), juce::Rectangle<int>(51, 117, 44, 24));
    // Button 5 sits in the third row, second column: x = 4 + 46 + 1 = 51 and y = 116 + 2 * 26 + 1
    // = 169.
    EXPECT_EQ(strip.getLoopButton(5).getBounds(), juce::Rectangle<int>(51, 169, 44, 24));
    EXPECT_EQ(strip.act("hotcue.3"), "deck2.hotcue.3");

    strip.setBounds(0, 0, 3, 3); // nothing below zero
    for (int i = 0; i < 8; ++i)
        EXPECT_GE(strip.getPad(i).getWidth(), 0);
}

TEST(CueLoopPanel, SendsActionsAndFollowsARealDeckPanel)
{
    LoadedDeck loaded;
    DeckPanel deckPanel(loaded.deck, 3);
    // Declared before the strip, as the deck panel is, because the strip's callbacks hold
    // references to both and must not outlive them.
    std::vector<Sent> sent;
    CueLoopPanel strip(
        3,
        [&](const juce::String& action, float value)
        {
            sent.push_back({action, value});
            // Cuts the deck prefix at the first dot, so "deck3.hotcue.3" reaches the deck panel as
            // "hotcue.3".
            deckPanel.applyAction(action.fromFirstOccurrenceOf(".", false, false), value);
        },
        [&](const juce::String& action)
        { return deckPanel.controlState(action.fromFirstOccurrenceOf(".", false, false)); });
    // The number after the last dot counts from 1 and the panel's pads from 0: "deck3.hotcue.3"
    // asks for the colour of pad 2.
    strip.padColourHook = [&](const juce::String& action)
    { return deckPanel.padColour(action.fromLastOccurrenceOf(".", false, false).getIntValue() - 1); };
    strip.padLabelHook = [&](int pad) { return deckPanel.padLabel(pad); };
    OnDesktop screen(strip, 100, 200);

    // One click on pad C: exactly two actions, down then up.
    loaded.deck.setPosition((std::int64_t)(4.0 * loaded.deck.sourceSampleRate.load()));
    screen.press(centreOf(strip, strip.getPad(2)));
    screen.release();
    testkit::runMessageLoopUntil([&] { return loaded.deck.getCue(2).set; }, 3000);
    // Keeps the loop running after the cue is set, so that a surplus third action would have time
    // to arrive and fail the exact comparison below.
    testkit::runMessageLoopFor(150);
    EXPECT_EQ(sent, (std::vector<Sent>{{"deck3.hotcue.3", 1.0f}, {"deck3.hotcue.3", 0.0f}}));
    EXPECT_TRUE(loaded.deck.getCue(2).set);

    // A loop button: one action per click.
    sent.clear();
    screen.press(centreOf(strip, strip.getLoopButton(4)));
    // Unlike a pad, which sends on press and on release, a loop button must stay silent until the
    // release completes the click.
    EXPECT_TRUE(sent.empty());
    screen.release();
    EXPECT_EQ(sent, (std::vector<Sent>{{"deck3.loop.auto", 1.0f}}));

    // The pad lights, the cue colours and AUTO follow the deck.
    strip.refresh();
    EXPECT_TRUE(strip.getPad(2).getToggleState());
    EXPECT_FALSE(strip.getPad(1).getToggleState());
    EXPECT_EQ(strip.getPad(2).findColour(juce::TextButton::buttonOnColourId).getARGB(), loaded.deck.getCue(2).colour);
    // Pad A has no cue, so the hook answers 0 and the strip falls back to the default colour for
    // that pad.
    EXPECT_EQ(strip.getPad(0).findColour(juce::TextButton::buttonOnColourId).getARGB(),
              DeckProcessor::defaultCueColour(0));
    EXPECT_TRUE(strip.getLoopButton(4).getToggleState());
    EXPECT_EQ(strip.getPad(2).getButtonText(), "C");

    // The mode menu's result goes through the deck panel; the pads take its labels and
    // the mode's colour.
    sent.clear();
    // JUCE reports a menu closed without a choice as 0, so this result must send nothing.
    strip.applyModeMenuResult(0);
    EXPECT_TRUE(sent.empty());
    strip.applyModeMenuResult(4);
    EXPECT_EQ(sent, (std::vector<Sent>{{"deck3.mode.roll", 1.0f}}));
    // currentMode() asks the deck panel, which changes mode through the message loop;
    // getShownMode() follows only after the refresh below.
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return strip.currentMode() == "roll"; }, 3000));
    strip.refresh();
    EXPECT_EQ(strip.getShownMode(), "roll");
    EXPECT_EQ(strip.getPad(0).getButtonText(), "1/32");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(strip.getPad(i).findColour(juce::TextButton::buttonOnColourId).getARGB(), 0xff3aa0ff) << i;
    {
        // The short roll lengths (1/32, 1/16, 1/8) are written out, smaller, where JUCE's
        // own button text cuts them to an ellipsis.
        juce::LookAndFeel_V4 plain;
        juce::LookAndFeel::setDefaultLookAndFeel(&plain);
        const auto cut = snapshot(strip);
        theme::ZorvanLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        const auto image = snapshot(strip);
        saveScreenshot(image, "cue-loop-strip.png");
        // The default look is a global pointer to a local object here, so it has to be reset
        // before this block ends and destroys both looks.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        for (int i = 0; i < 3; ++i)
        {
            auto& pad = strip.getPad(i);
            const auto ink = pad.findColour(juce::TextButton::textColourOffId);
            EXPECT_TRUE(testkit::textEndsInDot(cut, pad.getBounds().reduced(3), ink)) << pad.getButtonText();
            EXPECT_FALSE(testkit::textEndsInDot(image, pad.getBounds().reduced(3), ink)) << pad.getButtonText();
        }
    }

    // The menu for real: opened by a press on the header, dismissing sends nothing.
    sent.clear();
    screen.press(strip.headerArea().getCentre().toFloat());
    screen.release();
    EXPECT_TRUE(testkit::runMessageLoopUntil(
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 3000));
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    testkit::runMessageLoopFor(50);
    EXPECT_TRUE(sent.empty());
}

TEST(CueLoopPanel, ModesColoursAndLabelsByTable)
{
    testkit::ensureGuiEnvironment();
    std::map<juce::String, float> states;
    // Looks the key up before reading it, so that asking for an unlit control does not add an
    // entry to the map.
    CueLoopPanel strip(1, nullptr, [&](const juce::String& a) { return states.count(a) ? states[a] : 0.0f; });
    strip.setBounds(0, 0, 100, 200);
    struct Case
    {
        std::vector<const char*> lit;
        const char* mode;
        juce::uint32 colour; // of every pad but A, whose colour hook answers 0xff123456 in hot-cue mode
    };
    strip.padColourHook = [](const juce::String& a) { return a == "deck1.hotcue.1" ? 0xff123456u : 0u; };
    // The second row lights two modes at once to fix the precedence: loop wins over roll. With
    // nothing lit the strip shows hot cues.
    const Case cases[] = {{{}, "hotcue", 0},
                          {{"deck1.mode.loop", "deck1.mode.roll"}, "loop", 0xff39d353},
                          {{"deck1.mode.sampler"}, "sampler", 0xffb26bff},
                          {{"deck1.mode.roll"}, "roll", 0xff3aa0ff}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        states.clear();
        for (auto* a : c.lit)
            states[a] = 1.0f;
        strip.refresh();
        EXPECT_EQ(strip.getShownMode(), c.mode);
        for (int i = 0; i < 8; ++i)
        {
            const auto colour = strip.getPad(i).findColour(juce::TextButton::buttonOnColourId).getARGB();
            // A mode colour overrides everything. With 0, pad A takes the hook's colour and the
            // others, for which the hook answers 0, take their defaults.
            const auto expected =
                c.colour != 0 ? c.colour : (i == 0 ? 0xff123456u : DeckProcessor::defaultCueColour(i));
            EXPECT_EQ(colour, expected) << i;
            // Without a label hook the pads keep their letters in every mode.
            EXPECT_EQ(strip.getPad(i).getButtonText(), juce::String::charToString((juce::juce_wchar)('A' + i)));
        }
    }
    CueLoopPanel silent(4, nullptr, nullptr);
    EXPECT_EQ(silent.currentMode(), "hotcue");
    silent.refresh(); // nothing to read: stays as built
    EXPECT_EQ(silent.getPad(7).getButtonText(), "H");
}
} // namespace
} // namespace zorvan
