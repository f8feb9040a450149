#pragma once

#include "app/theme/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Small pieces every panel of the performance screen uses. Message thread only.
namespace zorvan::panels
{
// The colour of deck 1 to 4; any other number takes deck 1's.
inline juce::Colour deckColour(int deckNumber)
{
    switch (deckNumber)
    {
    case 2:
        return theme::deck2;
    case 3:
        return theme::deck3;
    case 4:
        return theme::deck4;
    default:
        return theme::deck1;
    }
}

// Takes n pixels (or what is left, never less than none) off one edge of r.
inline juce::Rectangle<int> cutTop(juce::Rectangle<int>& r, int n)
{
    return r.removeFromTop(juce::jlimit(0, r.getHeight(), n));
}
inline juce::Rectangle<int> cutBottom(juce::Rectangle<int>& r, int n)
{
    return r.removeFromBottom(juce::jlimit(0, r.getHeight(), n));
}
inline juce::Rectangle<int> cutLeft(juce::Rectangle<int>& r, int n)
{
    return r.removeFromLeft(juce::jlimit(0, r.getWidth(), n));
}
inline juce::Rectangle<int> cutRight(juce::Rectangle<int>& r, int n)
{
    return r.removeFromRight(juce::jlimit(0, r.getWidth(), n));
}

// A w x h box centred on the slice; it keeps its size when the slice is narrower.
inline juce::Rectangle<int> boxIn(const juce::Rectangle<int>& slice, int w, int h)
{
    return {slice.getX() + (slice.getWidth() - w) / 2, slice.getY() + (slice.getHeight() - h) / 2, w, h};
}

// A panel's body: its bounds rounded by 4 px in the panel colour, with a 1-px outline.
inline void paintPanelBody(juce::Graphics& g, juce::Rectangle<float> bounds)
{
    g.setColour(theme::panel);
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(theme::outline);
    g.drawRoundedRectangle(bounds.reduced(0.5f), 4.0f, 1.0f);
}
} // namespace zorvan::panels
