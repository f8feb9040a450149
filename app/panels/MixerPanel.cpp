/*
 * Turns peak readings into falling level bars for four channel strips and the master. Each timer
 * tick runs `updateMeters`, which merges new peaks into the readouts; `paint` draws only from
 * those readouts.
 */
#include "app/panels/MixerPanel.h"

#include "app/theme/Theme.h"

namespace zorvan
{
namespace
{
// A higher peak shows at once, a lower one lets the bar fall: from 0.5, a peak of 0.2 gives 0.41,
// then 0.336.
void decayTowards(MixerPanel::Readout& shown, PeakMeterPair& meter)
{
    float left = 0.0f;
    float right = 0.0f;
    meter.take(left, right);
    shown.left = juce::jmax(shown.left * MixerPanel::decayPerTick, left);
    shown.right = juce::jmax(shown.right * MixerPanel::decayPerTick, right);
}
} // namespace

MixerPanel::MixerPanel(MixerGraph& mixerToShow) : mixer(mixerToShow)
{
    startTimerHz(timerHz);
}

MixerPanel::~MixerPanel()
{
    stopTimer();
}

void MixerPanel::updateMeters()
{
    for (size_t strip = 0; strip < stripMeters.size(); ++strip)
        decayTowards(stripReadouts[strip], stripMeters[strip]);
    decayTowards(masterShown, masterPeaks);
    // Readouts keep decaying while the panel is hidden; only the drawing is skipped.
    if (isShowing())
        repaint();
}

void MixerPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::panel);
    const auto drawPair = [&g](juce::Rectangle<float> area, Readout shown, juce::Colour colour)
    {
        const auto half = area.getWidth() * 0.5f;
        g.setColour(theme::outline);
        g.drawRect(area);
        g.setColour(colour);
        for (const auto& [level, x] : {std::pair{shown.left, area.getX()}, std::pair{shown.right, area.getX() + half}})
        {
            // Levels above 1 fill the bar without leaving its frame.
            const auto height = area.getHeight() * juce::jlimit(0.0f, 1.0f, level);
            g.fillRect(juce::Rectangle<float>(x + 1.0f, area.getBottom() - height, half - 2.0f, height));
        }
    };
    auto bounds = getLocalBounds().toFloat().reduced(6.0f);
    // Four strips cut their columns from the left, and the fifth remains for the master.
    const auto columnWidth = bounds.getWidth() / 5.0f;
    const juce::Colour deckColours[] = {theme::deck1, theme::deck2, theme::deck3, theme::deck4};
    for (int strip = 0; strip < 4; ++strip)
        drawPair(bounds.removeFromLeft(columnWidth).reduced(columnWidth * 0.3f, 0.0f), stripReadouts[(size_t)strip],
                 deckColours[strip]);
    drawPair(bounds.reduced(columnWidth * 0.3f, 0.0f), masterShown, theme::accent);
}
} // namespace zorvan
