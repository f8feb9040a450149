/*
 * Paints a stereo level meter as two ladders of segments. paint() fetches both levels through the
 * getLevels hook and splits the area, and paintLadder() draws one channel. Thresholds come from
 * one helper, so litSegments() counts the segments the ladder shows as lit.
 */
#include "app/panels/mixer/LevelMeter.h"

#include "app/panels/mixer/MeterScale.h"

#include <algorithm>

namespace zorvan
{
namespace
{
float thresholdOf(int segment)
{
    // Spreads 54 dB evenly from the floor up. Segment 0 sits on the floor itself, and the last one
    // a step below the top.
    return (float)segment / (float)LevelMeter::segments * 54.0f + meterScale::floorDb;
}
} // namespace

int LevelMeter::litSegments(float level)
{
    const float dB = meterScale::decibels(level);
    int lit = 0;
    for (int n = 0; n < segments; ++n)
        if (thresholdOf(n) <= dB)
            ++lit;
    return lit;
}

void LevelMeter::paint(juce::Graphics& g)
{
    // Without a hook both channels stay at zero.
    float left = 0.0f, right = 0.0f;
    if (getLevels)
        getLevels(left, right);

    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> inner(bounds.getX() + 1.0f, bounds.getY() + 1.0f,
                                       std::max(bounds.getWidth() - 2.0f, 0.0f),
                                       std::max(bounds.getHeight() - 2.0f, 0.0f));
    g.setColour(colour.withAlpha(0.45f));
    g.drawRect(bounds, 1.0f);

    auto rest = inner;
    if (orientation != 0)
    {
        const float half = (inner.getHeight() - 2.0f) / 2.0f;
        // The limits keep the slice from going negative or past what is left when the meter is
        // smaller than its 2 pixel gap.
        paintLadder(g, rest.removeFromTop(juce::jlimit(0.0f, rest.getHeight(), half)), left);
        rest.removeFromTop(std::min(rest.getHeight(), 2.0f));
        paintLadder(g, rest.removeFromTop(juce::jlimit(0.0f, rest.getHeight(), half)), right);
    }
    else
    {
        const float half = (inner.getWidth() - 2.0f) / 2.0f;
        paintLadder(g, rest.removeFromLeft(juce::jlimit(0.0f, rest.getWidth(), half)), left);
        rest.removeFromLeft(std::min(rest.getWidth(), 2.0f));
        paintLadder(g, rest.removeFromLeft(juce::jlimit(0.0f, rest.getWidth(), half)), right);
    }
}

void LevelMeter::paintLadder(juce::Graphics& g, juce::Rectangle<float> rect, float level) const
{
    g.setColour(juce::Colour(0xff08080a));
    g.fillRoundedRectangle(rect, 2.0f);
    if (rect.getWidth() <= 2.0f || rect.getHeight() <= 2.0f)
        return; // a ladder with no inside lights nothing outside its bounds

    const float dB = meterScale::decibels(level);
    const bool horizontal = orientation != 0;
    // The pitch of one segment, of which 1 pixel is gap.
    const float s = ((horizontal ? rect.getWidth() : rect.getHeight()) - 2.0f) / (float)segments;
    for (int n = 0; n < segments; ++n)
    {
        const float threshold = thresholdOf(n);
        // Colour follows the segment's threshold, not the level: from 0 dB danger, from -9 accent,
        // below that good. Unlit segments keep their colour, dimmed.
        auto segmentColour = threshold >= 0.0f ? theme::danger : (threshold >= -9.0f ? theme::accent : theme::good);
        if (threshold > dB)
            segmentColour = segmentColour.withAlpha(0.22f);
        // Vertical ladders count from the bottom edge with n + 1, because y grows downwards and a
        // rectangle starts at its top.
        g.setColour(segmentColour);
        if (horizontal)
            g.fillRect(juce::Rectangle<float>(rect.getX() + 1.0f + n * s + 0.5f, rect.getY() + 1.0f, s - 1.0f,
                                              rect.getHeight() - 2.0f));
        else
            g.fillRect(juce::Rectangle<float>(rect.getX() + 1.0f, rect.getBottom() - 1.0f - (n + 1) * s + 0.5f,
                                              rect.getWidth() - 2.0f, s - 1.0f));
    }
}
} // namespace zorvan
