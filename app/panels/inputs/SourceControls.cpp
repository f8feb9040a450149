/*
 * Gives input panels one way to turn three toggles into a bit mask and back, and one scale for
 * their meters. The position in the toggle array is the bit number, so callers must pass the same
 * order each time. For drawing, a peak goes through followPeak, then levelDecibels, then
 * meterFraction.
 */
#include "app/panels/inputs/SourceControls.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"

#include <cmath>

namespace zorvan::panels
{
void setUpDestinationToggles(juce::Component& owner, const DestinationToggles& toggles, int mask,
                             std::function<void()> onChange)
{
    const char* const tooltips[] = {"into the room's mix", "into the booth feed", "out to listeners"};
    for (size_t i = 0; i < toggles.size(); ++i)
    {
        auto& button = *toggles[i];
        button.setClickingTogglesState(true);
        button.setColour(juce::TextButton::buttonOnColourId, theme::accent);
        button.setTooltip(tooltips[i]);
        button.setToggleState((mask & (1 << i)) != 0, juce::dontSendNotification);
        // Each button gets its own copy of the callback, which isn't told which button changed;
        // the caller reads the whole mask again.
        button.onClick = onChange;
        owner.addAndMakeVisible(button);
    }
}

int destinationMaskOf(const DestinationToggles& toggles)
{
    int mask = 0;
    for (size_t i = 0; i < toggles.size(); ++i)
        if (toggles[i]->getToggleState())
            mask |= 1 << i;
    return mask;
}

void placeDestinationToggles(const DestinationToggles& toggles, int ownerWidth, int ownerHeight)
{
    auto row = juce::Rectangle<int>(10, ownerHeight - 30, juce::jmax(ownerWidth - 20, 0), 26);
    for (auto* button : toggles)
    {
        button->setBounds(cutLeft(row, 86));
        cutLeft(row, 8);
    }
}

float followPeak(float shown, float peak)
{
    // From 1.0 with no new sound the steps are 0.8, 0.64, 0.512.
    return shown < peak ? peak : 0.8f * shown + 0.2f * peak;
}

double levelDecibels(float level)
{
    return level > 0.000001f ? 20.0 * std::log10((double)level) : -100.0;
}

float meterFraction(double dB)
{
    // -30 dB gives 0.5; anything under -60 or over 0 is held at the ends.
    return (float)juce::jlimit(0.0, 1.0, (dB + 60.0) / 60.0);
}
} // namespace zorvan::panels
