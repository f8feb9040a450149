/*
 * Two ways in, the panel's own controls and named actions, write the same atomic fields of the
 * effect unit. From there the state comes back to the buttons through refreshFromUnit, called
 * after most changes and on each timer tick, so a change made elsewhere also shows up. The amount
 * knob is not part of that refresh: it is set when the panel is built and by setAmount, which
 * keeps knob and unit on one value. Painting reads the unit directly, and the layout cuts strips
 * from a shrinking rectangle, so the order of the cuts is the order on screen.
 */
#include "app/panels/deck/FxPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/foundation/LogNumbers.h"
#include "engine/mixer/FxUnit.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
// The division each of the four buttons offers: 1/4, 1/2, 1 and 2 beats.
constexpr int kOrder[4] = {1, 2, 3, 4};
// Both the upper clamp for a division and the divisor that scales it to 0..1 for the lights.
constexpr int lastDivision = FxUnit::fourBeats;
// Half-width of the filter's centre zone around 0.5: 0.47 counts as centre, 0.40 does not. The
// filter rule and the information line share it, so "open" is shown for the same range that
// switches the filter off.
constexpr float filterDeadZone = 0.05f;

} // namespace

using panels::cutBottom;
using panels::cutLeft;
using panels::cutRight;
using panels::cutTop;

// Starting values are set without notification, so building the panel only reads the unit. The
// refresh at the end gives the buttons the right look before the first timer tick.
FxPanel::FxPanel(FxUnit& unitToControl, int number)
    : unit(unitToControl), deckNumber(number), deckColour(panels::deckColour(number))
{
    // With this on, JUCE flips the button before onClick runs, so the callback reads the new
    // state, not the old one.
    fxButton.setClickingTogglesState(true);
    fxButton.setToggleState(unit.isEnabled(), juce::dontSendNotification);
    fxButton.setColour(juce::TextButton::buttonOnColourId, deckColour);
    fxButton.setTooltip("effect in or out");
    fxButton.onClick = [this] { unit.setEnabled(fxButton.getToggleState()); };
    addAndMakeVisible(fxButton);

    modeButton.setTooltip("echo, or the filter");
    modeButton.onClick = [this]
    {
        unit.mode.store(unit.mode.load() == FxUnit::echoMode ? FxUnit::filterMode : FxUnit::echoMode);
        refreshFromUnit();
    };
    addAndMakeVisible(modeButton);

    amountKnob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    amountKnob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    amountKnob.setRange(0.0, 1.0, 0.001);
    amountKnob.setValue(unit.amount.load(), juce::dontSendNotification);
    amountKnob.setColour(juce::Slider::rotarySliderFillColourId, deckColour);
    amountKnob.setTooltip("how much. For the filter, centre is out of the way");
    amountKnob.onValueChange = [this] { unit.amount.store(juce::jlimit(0.0f, 1.0f, (float)amountKnob.getValue())); };
    addAndMakeVisible(amountKnob);

    // These buttons do not toggle themselves. A click writes the unit, and the refresh that
    // follows lights the button matching the stored division.
    for (size_t k = 0; k < divisionButtons.size(); ++k)
    {
        auto& button = divisionButtons[k];
        button.setButtonText(FxUnit::nameFor(kOrder[k]));
        button.setTooltip("echo length, in beats");
        button.setColour(juce::TextButton::buttonOnColourId, deckColour);
        button.onClick = [this, k]
        {
            applyDivision(kOrder[k]);
            refreshFromUnit();
        };
        addAndMakeVisible(button);
    }

    refreshFromUnit();
    startTimerHz(timerHz);
}

FxPanel::~FxPanel()
{
    // A tick touches the buttons, so ticks end before the members are destroyed.
    stopTimer();
}

void FxPanel::setHorizontal(bool shouldBeHorizontal)
{
    if (horizontal == shouldBeHorizontal)
        return;
    horizontal = shouldBeHorizontal;
    // The bounds have not changed, so JUCE would not call this by itself.
    resized();
    repaint();
}

void FxPanel::setAmount(float value)
{
    // The synchronous notification runs onValueChange before the next statement. The knob also
    // rounds to its 0.001 step, so 0.1234 reaches the unit as 0.123, the value the knob shows.
    amountKnob.setValue(juce::jlimit(0.0f, 1.0f, value), juce::sendNotificationSync);
    // A knob already at the value sends nothing; the unit must still hold it.
    unit.amount.store((float)amountKnob.getValue());
}

void FxPanel::applyDivision(int division)
{
    // The division is stored before the mode, so a switch from filter to echo never leaves echo
    // mode set with the previous length. The unit is not switched on here; its enabled state stays
    // as it was.
    unit.division.store(juce::jlimit(0, lastDivision, division));
    unit.mode.store(FxUnit::echoMode);
}

void FxPanel::applyFilterPosition(float position)
{
    // Example: 0.8 selects the filter, enables it and sets the amount to 0.8. 0.52 disables the
    // unit if it is in filter mode, but does nothing in echo mode, so a filter control resting at
    // its centre cannot stop a running echo.
    if (std::abs(position - 0.5f) >= filterDeadZone)
    {
        unit.mode.store(FxUnit::filterMode);
        unit.setEnabled(true);
        setAmount(position);
    }
    else if (unit.mode.load() == FxUnit::filterMode)
    {
        unit.setEnabled(false);
        setAmount(position);
    }
}

bool FxPanel::applyAction(const juce::String& name, float value)
{
    // Names are checked first because the last branch below takes whatever is left as "fx.beats".
    // The result says whether the name belongs to this panel, not whether anything changed.
    const bool known =
        name == "fx.on" || name == "fx.echo" || name == "fx.filter" || name == "fx.amount" || name == "fx.beats";
    if (!known)
        return false;
    if (!std::isfinite(value))
        return true;

    // "fx.on" and "fx.echo" toggle on every call with a finite value, zero included, so a caller
    // should send them once per press and not again on release.
    if (name == "fx.on")
        unit.setEnabled(!unit.isEnabled());
    else if (name == "fx.echo")
    {
        // Switches off only when the echo itself is running. If the filter is running, the unit
        // stays on and changes over to echo.
        if (unit.isEnabled() && unit.mode.load() == FxUnit::echoMode)
            unit.setEnabled(false);
        else
        {
            unit.mode.store(FxUnit::echoMode);
            unit.setEnabled(true);
        }
    }
    else if (name == "fx.filter")
        applyFilterPosition(value);
    else if (name == "fx.amount")
        setAmount(value);
    else if (value != 0.0f) // "fx.beats", a relative step
        applyDivision(juce::jlimit(0, lastDivision, unit.division.load() + (value > 0.0f ? 1 : -1)));
    // Shows the result at once instead of up to a tenth of a second later at the next tick.
    refreshFromUnit();
    return true;
}

float FxPanel::controlState(const juce::String& name) const
{
    const bool echo = unit.mode.load() == FxUnit::echoMode;
    if (name == "fx.on")
        return unit.isEnabled() ? 1.0f : 0.0f;
    if (name == "fx.echo")
        return unit.isEnabled() && echo ? 1.0f : 0.0f;
    if (name == "fx.amount")
        return unit.amount.load();
    if (name == "fx.filter")
        return echo ? 0.5f : unit.amount.load(); // an LED ring shows the knob's centre
    // Division 2 gives 2 / 5 = 0.4; the longest gives 1.
    if (name == "fx.beats")
        return (float)unit.division.load() / (float)lastDivision;
    return 0.0f;
}

juce::String FxPanel::informationText() const
{
    if (unit.mode.load() == FxUnit::filterMode)
    {
        const float amount = unit.amount.load();
        if (std::abs(amount - 0.5f) < filterDeadZone)
            return "open";
        return amount < 0.5f ? "low pass" : "high pass";
    }
    const double bpm = getBpm ? getBpm() : 0.0;
    // Written as a negated comparison so that NaN fails it too; infinity is caught by the second
    // test. Exactly 40 BPM also counts as no tempo.
    if (!(bpm > 40.0) || !std::isfinite(bpm))
        return "no tempo";
    // 60000 / BPM is one beat in milliseconds: at 120 BPM one beat is 500 ms and half a beat 250
    // ms.
    return shortNumber(FxUnit::beatsFor(unit.division.load()) * 60000.0 / bpm) + " ms";
}

void FxPanel::refreshFromUnit()
{
    const bool echo = unit.mode.load() == FxUnit::echoMode;
    // Without dontSendNotification this would trigger onClick and write the state back to the
    // unit.
    fxButton.setToggleState(unit.isEnabled(), juce::dontSendNotification);
    modeButton.setButtonText(echo ? "ECHO" : "FILTER");
    for (size_t k = 0; k < divisionButtons.size(); ++k)
    {
        // No button lights for the shortest and longest divisions, which are not in kOrder, and
        // none lights in filter mode, where echo lengths have no use.
        divisionButtons[k].setToggleState(echo && unit.division.load() == kOrder[k], juce::dontSendNotification);
        divisionButtons[k].setEnabled(echo);
    }
    // The border and the information line are painted by the panel itself, and the tempo can
    // change without any button changing.
    repaint();
}

void FxPanel::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.fillAll(theme::panel);
    g.setColour(deckColour.withAlpha(unit.isEnabled() ? 1.0f : 0.35f));
    g.drawRect(bounds, 1);

    const int width = bounds.getWidth(), height = bounds.getHeight();
    // Title and information line must stay inside the strips the layout functions leave free: 28
    // px left and 50 px right when horizontal, 14 px top and bottom when vertical. Change these
    // sizes in both places.
    const int titleWidth = horizontal ? std::min(width - 8, 28) : width - 8;
    const int titleHeight = horizontal ? height - 8 : std::min(height - 8, 12);
    g.setColour(deckColour);
    g.setFont(juce::Font(theme::textHeight(9.0f), juce::Font::bold));
    g.drawText("FX " + juce::String(deckNumber),
               juce::Rectangle<int>(4, 4, std::max(titleWidth, 0), std::max(titleHeight, 0)),
               juce::Justification::centred, false);

    auto line = horizontal ? bounds.withTrimmedLeft(width - std::min(width, 50))
                           : bounds.withTrimmedTop(height - std::min(height, 14));
    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(9.0f)));
    // Squeezed rather than cut: "129.664 ms" must not lose its unit in the 50-px corner.
    g.drawFittedText(informationText(), line.reduced(4, 0), juce::Justification::centred, 1, 0.6f);
}

void FxPanel::resized()
{
    if (horizontal)
        layoutHorizontal();
    else
        layoutVertical();
}

void FxPanel::layoutHorizontal()
{
    const int h = getHeight();
    // The strip's height inside a 4 px margin, never negative. At 320 x 40 the cuts below leave
    // 105 px for the division buttons, after a 60 px mode button and a 26 px knob.
    const int e = std::max(h - 8, 0);
    auto rest = juce::Rectangle<int>(4, 4, std::max(getWidth() - 8, 0), e);
    cutLeft(rest, 28);  // title
    cutRight(rest, 50); // information line

    const auto fxColumn = cutLeft(rest, 32);
    fxButton.setBounds(fxColumn.getX() + 1, 6, fxColumn.getWidth() - 2, h - 12);
    cutLeft(rest, 3);
    const auto modeColumn = cutLeft(rest, rest.getWidth() / 3 < 60 ? rest.getWidth() / 3 : 60);
    modeButton.setBounds(modeColumn.getX() + 1, 6, modeColumn.getWidth() - 2, h - 12);
    cutLeft(rest, 4);
    const int v = std::min(e, 26);
    const auto knobColumn = cutLeft(rest, v);
    amountKnob.setBounds(knobColumn.withSizeKeepingCentre(knobColumn.getWidth(), v).withY(4 + (e - v) / 2));
    cutLeft(rest, 4);

    // 88 px is four cells of 22, so a visible button is at least 20 px wide after its margins.
    // With less, all four disappear together.
    const bool room = rest.getWidth() >= 88;
    const int each = rest.getWidth() / 4;
    for (size_t k = 0; k < divisionButtons.size(); ++k)
    {
        divisionButtons[k].setVisible(room);
        if (room)
            divisionButtons[k].setBounds(rest.getX() + (int)k * each + 1, 7, each - 2, h - 14);
    }
}

void FxPanel::layoutVertical()
{
    // Below this height the division buttons are hidden and the knob takes all the space left.
    const bool compact = getHeight() < 146;
    auto rest = juce::Rectangle<int>(4, 4, std::max(getWidth() - 8, 0), std::max(getHeight() - 8, 0));
    cutBottom(rest, 14); // information line
    cutTop(rest, 14);    // title
    fxButton.setBounds(cutTop(rest, compact ? 17 : 20));
    cutTop(rest, 3);
    modeButton.setBounds(cutTop(rest, compact ? 15 : 18));
    cutTop(rest, 4);
    for (auto& button : divisionButtons)
        button.setVisible(!compact);
    if (compact)
    {
        amountKnob.setBounds(rest);
        return;
    }

    const int left = rest.getHeight();
    // The 40 px kept back hold the gap of 4, the rows of 17 and 15 and the 2 between them, with 2
    // to spare. When less than 75 is left, the knob stays at 34 and the lower row gives way.
    amountKnob.setBounds(cutTop(rest, left >= 75 ? left - 40 : 34));
    cutTop(rest, 4);
    const int half = rest.getWidth() / 2;
    // The right button takes the odd pixel: in a width of 51, the left one is 23 px wide and the
    // right one 24.
    const auto rowOf = [&](juce::Rectangle<int> row, juce::TextButton& a, juce::TextButton& b)
    {
        a.setBounds(row.getX() + 1, row.getY() + 1, half - 2, std::min(15, row.getHeight()));
        b.setBounds(row.getX() + half + 1, row.getY() + 1, rest.getWidth() - half - 2, std::min(15, row.getHeight()));
    };
    rowOf(cutTop(rest, 17), divisionButtons[0], divisionButtons[1]);
    cutTop(rest, 2);
    rowOf(cutTop(rest, 15), divisionButtons[2], divisionButtons[3]);
}
} // namespace zorvan
