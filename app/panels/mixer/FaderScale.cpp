/*
 * Draws the ticks and numbers of a fader scale from bottom to top, adapting both to the space it
 * gets.
 */
#include "app/panels/mixer/FaderScale.h"

#include "app/theme/Theme.h"

#include <algorithm>

namespace zorvan
{
void FaderScale::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), width = bounds.getWidth();
    // The 8 pixel margin leaves room for the end numbers, whose boxes reach 5 pixels past their
    // ticks.
    const float top = bounds.getY() + 8.0f;
    const float bottom = bounds.getBottom() - 8.0f;
    const float step = (bottom - top) / 10.0f;
    const juce::Font font(theme::textHeight(8.0f));
    const float box = std::max(width - 8.0f, 1.0f);

    for (int i = 0; i <= 10; ++i)
    {
        const float y = bottom - (float)i * step;
        // At 116 pixels high the step is (116 - 16) / 10 = 10 and all ticks are numbered; at 100
        // it is 8.4 and odd ones stay short.
        const bool major = i % 2 == 0 || step >= 9.0f;
        const float length = major ? 7.0f : 4.0f;
        g.setColour(major ? theme::textDim : theme::textFaint);
        g.fillRect(juce::Rectangle<float>(ticksOnLeft ? x : bounds.getRight() - length, y, length, 1.0f));
        if (!major)
            continue;
        // A number too wide for a narrow scale (a four-strip mixer's "10") is drawn
        // smaller rather than cut to "..".
        const auto text = juce::String(i);
        const float needed = font.getStringWidthFloat(text) * 0.8f;
        // Shrinks the font by the missing share, but not below 7.
        g.setFont(needed > box ? font.withHeight(std::max(font.getHeight() * box / needed, 7.0f)) : font);
        const juce::Rectangle<float> number(ticksOnLeft ? x + 8.0f : x, y - 5.0f, box, 10.0f);
        g.drawFittedText(text, number.toNearestInt(),
                         ticksOnLeft ? juce::Justification::centredLeft : juce::Justification::centredRight, 1, 0.5f);
    }
}
} // namespace zorvan
