/*
 * Draws a vertical scale of eleven ticks, 0 at the bottom and 10 at the top, against the edge that
 * `ticksOnLeft` picks.
 */
#include "app/panels/FaderScale.h"

#include "app/theme/Theme.h"

#include <algorithm>

namespace zorvan
{
void FaderScale::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), width = bounds.getWidth();
    const float top = bounds.getY() + 8.0f;
    const float bottom = bounds.getBottom() - 8.0f;
    const float step = (bottom - top) / 10.0f;
    g.setFont(juce::Font(theme::textHeight(8.0f)));

    for (int i = 0; i <= 10; ++i)
    {
        const float y = bottom - (float)i * step;
        // Odd ticks are long and numbered only when ticks lie at least 9 px apart: a height of 116
        // gives (116 - 16) / 10 = 10 px and numbers all, 96 gives 8 px and only even ones.
        const bool major = i % 2 == 0 || step >= 9.0f;
        const float length = major ? 7.0f : 4.0f;
        g.setColour(major ? theme::textDim : theme::textFaint);
        g.fillRect(juce::Rectangle<float>(ticksOnLeft ? x : bounds.getRight() - length, y, length, 1.0f));
        if (!major)
            continue;
        const juce::Rectangle<float> number(ticksOnLeft ? x + 8.0f : x, y - 5.0f, std::max(width - 8.0f, 1.0f), 10.0f);
        g.drawFittedText(juce::String(i), number.toNearestInt(),
                         ticksOnLeft ? juce::Justification::centredLeft : juce::Justification::centredRight, 1, 0.5f);
    }
}
} // namespace zorvan
