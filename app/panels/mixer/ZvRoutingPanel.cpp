/*
 * Shows where each audio source goes, one text line per routing row under a title with the rig's
 * name, and a button that runs the caller's openMatrix callback. The timer calls refresh, which
 * pulls a state, turns its rows into lines through describe, and replaces lines and rig only when
 * something differs. paint draws from those two members and does not ask for the state itself.
 * resized puts the button at the bottom, while paint reserves its room with separate numbers, so
 * the two must change together.
 */
#include "app/panels/mixer/ZvRoutingPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
ZvRoutingPanel::ZvRoutingPanel(std::function<RoutingPanel::State()> getState, std::function<void()> openMatrix)
    : stateCallback(std::move(getState))
{
    openButton.setTooltip("the full grid: every source against every card's channel pairs");
    openButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff2a2b30));
    openButton.setColour(juce::TextButton::textColourOffId, theme::accent);
    openButton.onClick = std::move(openMatrix);
    addAndMakeVisible(openButton);
    // Fills the lines at once, since the first timer tick is a full second away.
    refresh();
    startTimerHz(timerHz);
}

ZvRoutingPanel::~ZvRoutingPanel()
{
    stopTimer();
}

juce::String ZvRoutingPanel::describe(const RoutingPanel::State& state, const RoutingPanel::Row& row)
{
    if (!row.hasBus)
        return "no bus yet";
    if (!row.routed)
        return "not routed";
    // The row holds the pair's first channel counted from 0, so channel 2 reads "3 & 4".
    const auto pair = juce::String(row.channel + 1) + " & " + juce::String(row.channel + 2);
    const auto device = std::find_if(state.devices.begin(), state.devices.end(),
                                     [&row](const RoutingPanel::Device& d) { return d.id == row.device; });
    // A row may name a device that is not in the state's list; the channel pair is then shown
    // alone.
    if (device == state.devices.end())
        return pair;
    const auto text = device->name + (device->bluetooth ? " (bluetooth)" : "");
    return text.isEmpty() ? pair : pair + " on " + text;
}

void ZvRoutingPanel::refresh()
{
    if (!stateCallback)
        return;
    const auto state = stateCallback();
    std::vector<Line> fresh;
    fresh.reserve(state.rows.size());
    for (const auto& row : state.rows)
        fresh.push_back({row.name, describe(state, row), row.hasBus && row.routed});
    if (fresh == lines && state.rig == rig)
        return;
    lines = std::move(fresh);
    rig = state.rig;
    repaint();
}

juce::String ZvRoutingPanel::title() const
{
    return rig.isEmpty() ? juce::String("AUDIO ROUTING") : "AUDIO ROUTING  -  " + rig;
}

void ZvRoutingPanel::resized()
{
    // A panel 200 pixels high gets a 26-pixel button from y 168 to 194. Below 38 pixels the button
    // shrinks, reaching zero at 12.
    const int height = std::max(0, std::min(26, getHeight() - 12));
    openButton.setBounds(8, getHeight() - 6 - height, std::max(0, getWidth() - 16), height);
}

void ZvRoutingPanel::paint(juce::Graphics& g)
{
    panels::paintPanelBody(g, getLocalBounds().toFloat());

    auto inner = getLocalBounds().reduced(8, 6);
    g.setFont(juce::Font(theme::textHeight(10.0f), juce::Font::bold));
    g.setColour(theme::textDim);
    g.drawText(title(), inner.removeFromTop(16), juce::Justification::centredLeft, true);

    // The list stops above the button's room.
    auto list = inner.withTrimmedBottom(std::min(32, inner.getHeight()));
    const float textSize = theme::textHeight(11.0f);
    if (lines.empty())
    {
        g.setFont(juce::Font(textSize));
        g.setColour(theme::textFaint);
        g.drawText("no sound card open", list.withHeight(rowHeight), juce::Justification::centredLeft, true);
        return;
    }
    // The names take the room they need ("Headphones (cue)"): up to three fifths of the
    // row, or more where the values leave it. A value that still does not fit is shortened.
    const juce::Font nameFont(textSize, juce::Font::bold), valueFont(textSize);
    float widestName = 0.0f, widestValue = 0.0f;
    for (const auto& line : lines)
    {
        widestName = std::max(widestName, nameFont.getStringWidthFloat(line.name));
        widestValue = std::max(widestValue, valueFont.getStringWidthFloat(line.text));
    }
    // With 200 pixels, a widest name of 150 and a widest value of 60, the limits are 80 and
    // max(120, 132), so the wanted 158 becomes 132 and the values get 68. One width serves every
    // row, which keeps the names in a column.
    const int nameWidth = juce::jlimit(inner.getWidth() * 2 / 5,
                                       std::max(inner.getWidth() * 3 / 5, inner.getWidth() - (int)widestValue - 8),
                                       (int)std::ceil(widestName) + 8);
    for (const auto& line : lines)
    {
        // Only whole rows are drawn; those that do not fit are left out.
        if (list.getHeight() < rowHeight)
            break;
        auto row = list.removeFromTop(rowHeight);
        g.setFont(nameFont);
        g.setColour(line.live ? theme::text : theme::textFaint);
        g.drawText(line.name, row.removeFromLeft(nameWidth), juce::Justification::centredLeft, true);
        g.setFont(valueFont);
        g.setColour(line.live ? theme::accent : theme::textFaint);
        g.drawText(line.text, row, juce::Justification::centredRight, true);
    }
}
} // namespace zorvan
