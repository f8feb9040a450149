/*
 * Drives an FxPanel bound to a real FxUnit and checks that the two agree after each move. The
 * first test sends named actions through applyAction and reads the result from the unit, the
 * information text and the buttons. The second starts from the buttons, clicking them under a
 * running message loop, and then resizes the panel. In both, the unit is prepared before the panel
 * is built on it and, being declared first, outlives it.
 */
#include "app/panels/deck/FxPanel.h"
#include "engine/mixer/FxUnit.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
TEST(FxPanel, ActionsAndStatesFollowTheUnit)
{
    testkit::ensureGuiEnvironment();
    FxUnit unit;
    unit.prepare(48000.0, 512);
    FxPanel panel(unit, 2);
    // At 120 BPM a beat lasts 500 ms, which gives the echo times in the table: a quarter beat is
    // 125 ms, half a beat 250 ms, an eighth 62.5 ms.
    panel.getBpm = [] { return 120.0; };

    struct Step
    {
        const char* name;
        float value;
        bool on;
        int mode;
        float amount;
        int division;
        const char* information;
    };
    constexpr int echo = FxUnit::echoMode, filter = FxUnit::filterMode;
    // The rows share one panel and one unit, so each starts from the state the row before it left;
    // moving or inserting a row changes what the later ones must expect. The columns after the
    // value also pin what the action has to leave alone.
    const Step steps[] = {
        {"fx.filter", 0.52f, false, filter, 0.52f, 1, "open"},   // filter mode, already off
        {"fx.filter", 0.8f, true, filter, 0.8f, 1, "high pass"}, // away from the centre: on
        {"fx.filter", 0.52f, false, filter, 0.52f, 1, "open"},   // centre: off, knob kept
        {"fx.echo", 1.0f, true, echo, 0.52f, 1, "125 ms"},       // from filter: echo and on
        {"fx.filter", 0.52f, true, echo, 0.52f, 1, "125 ms"},    // centre in echo: nothing
        {"fx.echo", 1.0f, false, echo, 0.52f, 1, "125 ms"},      // again: off
        {"fx.on", 1.0f, true, echo, 0.52f, 1, "125 ms"},
        {"fx.beats", 1.0f, true, echo, 0.52f, 2, "250 ms"},
        {"fx.beats", 0.0f, true, echo, 0.52f, 2, "250 ms"}, // 0 changes nothing
        {"fx.beats", -1.0f, true, echo, 0.52f, 1, "125 ms"},
        {"fx.beats", -1.0f, true, echo, 0.52f, 0, "62.5 ms"},
        {"fx.beats", -1.0f, true, echo, 0.52f, 0, "62.5 ms"}, // stays at 1/8
        {"fx.amount", 1.7f, true, echo, 1.0f, 0, "62.5 ms"},
        {"fx.filter", 0.1f, true, filter, 0.1f, 0, "low pass"},
        {"fx.beats", 1.0f, true, echo, 0.1f, 1, "125 ms"}, // a step switches to echo
        {"fx.amount", std::nanf(""), true, echo, 0.1f, 1, "125 ms"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(juce::String(step.name) + " " + juce::String(step.value));
        // An action that changes nothing, such as a beat step of 0 or a NaN amount, still counts
        // as handled and returns true.
        EXPECT_TRUE(panel.applyAction(step.name, step.value));
        EXPECT_EQ(unit.isEnabled(), step.on);
        EXPECT_EQ(unit.mode.load(), step.mode);
        EXPECT_NEAR(unit.amount.load(), step.amount, 1e-3f);
        EXPECT_EQ(unit.division.load(), step.division);
        EXPECT_EQ(panel.informationText(), step.information);
        EXPECT_EQ(panel.getFxButton().getToggleState(), step.on);
        EXPECT_EQ(panel.getModeButton().getButtonText(), step.mode == echo ? "ECHO" : "FILTER");
    }

    // Division 4 beats at most; its state is division / 5. Buttons show 1/4 .. 2 beats.
    for (int i = 0; i < 6; ++i)
        panel.applyAction("fx.beats", 1.0f);
    // The last row left division 1, so four steps reach the top, 5, and the other two must be held
    // there.
    EXPECT_EQ(unit.division.load(), FxUnit::fourBeats);
    EXPECT_FLOAT_EQ(panel.controlState("fx.beats"), 1.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(panel.getDivisionButton(k).getToggleState());
    // Half a beat is division 2 and lights button 1: the buttons begin at division 1, as 1/8 has
    // none.
    panel.applyDivision(FxUnit::halfBeat);
    panel.refreshFromUnit(); // the 10 Hz tick
    EXPECT_TRUE(panel.getDivisionButton(1).getToggleState());
    EXPECT_EQ(panel.getDivisionButton(1).getButtonText(), "1/2");

    // The unit's amount is still 0.1 from the table, but it must not show through while echo is
    // chosen.
    EXPECT_FLOAT_EQ(panel.controlState("fx.filter"), 0.5f); // echo mode: the knob's centre
    EXPECT_FLOAT_EQ(panel.controlState("fx.echo"), 1.0f);
    EXPECT_FLOAT_EQ(panel.controlState("fx.on"), 1.0f);
    EXPECT_FALSE(panel.applyAction("fx.reverb", 1.0f));
    EXPECT_FLOAT_EQ(panel.controlState("fx.reverb"), 0.0f);

    // A tempo of 40 reads the same as having no tempo callback at all.
    panel.getBpm = [] { return 40.0; };
    EXPECT_EQ(panel.informationText(), "no tempo");
    panel.getBpm = nullptr;
    EXPECT_EQ(panel.informationText(), "no tempo");
}

TEST(FxPanel, ButtonsWriteTheUnitAndTheLayoutFollowsTheSize)
{
    testkit::ensureGuiEnvironment();
    FxUnit unit;
    unit.prepare(48000.0, 512);
    FxPanel panel(unit, 1);
    panel.setBounds(0, 0, 90, 145);
    EXPECT_FALSE(panel.getDivisionButton(0).isVisible()); // compact vertical
    panel.setBounds(0, 0, 90, 146);
    EXPECT_TRUE(panel.getDivisionButton(0).isVisible());

    // The unit starts as a filter: the echo lengths wait, disabled, until ECHO is chosen.
    EXPECT_FALSE(panel.getDivisionButton(2).isEnabled());
    // triggerClick posts the click, so nothing changes until the message loop runs. Echo has to be
    // chosen before the length button is clicked, because that button is disabled in filter mode.
    panel.getModeButton().triggerClick();
    testkit::runMessageLoopUntil([&] { return unit.mode.load() == FxUnit::echoMode; }, 1000);
    EXPECT_EQ(unit.mode.load(), FxUnit::echoMode);
    EXPECT_EQ(panel.getModeButton().getButtonText(), "ECHO");
    panel.getDivisionButton(2).triggerClick(); // "1": echo of one beat
    testkit::runMessageLoopUntil([&] { return unit.division.load() == FxUnit::oneBeat; }, 1000);
    EXPECT_EQ(unit.division.load(), FxUnit::oneBeat);
    EXPECT_TRUE(panel.getDivisionButton(2).getToggleState());
    panel.getFxButton().triggerClick();
    testkit::runMessageLoopUntil([&] { return unit.isEnabled(); }, 1000);
    EXPECT_TRUE(unit.isEnabled());
    panel.getModeButton().triggerClick();
    testkit::runMessageLoopUntil([&] { return unit.mode.load() == FxUnit::filterMode; }, 1000);
    EXPECT_FALSE(panel.getDivisionButton(0).isEnabled());

    panel.setHorizontal(true);
    panel.setBounds(0, 0, 400, 44);
    EXPECT_TRUE(panel.getDivisionButton(3).isVisible());
    EXPECT_EQ(panel.getFxButton().getBounds().getX(), 4 + 28 + 1);
    panel.setBounds(0, 0, 200, 44); // too narrow for the lengths
    EXPECT_FALSE(panel.getDivisionButton(3).isVisible());
}
} // namespace
} // namespace zorvan
