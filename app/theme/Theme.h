#pragma once

#include <juce_graphics/juce_graphics.h>

// The shared visual vocabulary of every screen: the palette and the text-size factor.
// The colours are read whenever a screen paints; the UI mode switch may rewrite some of
// them, after which the look-and-feels re-apply the palette and the screens repaint.
// Message thread only.
namespace zorvan::theme
{
extern juce::Colour gold;
extern juce::Colour silver;
extern juce::Colour deck1;
extern juce::Colour deck2;
extern juce::Colour deck3;
extern juce::Colour deck4;
extern juce::Colour background;
extern juce::Colour panel;
extern juce::Colour panelRaised;
extern juce::Colour outline;
extern juce::Colour text;
extern juce::Colour textDim;
extern juce::Colour textFaint;
extern juce::Colour accent;
extern juce::Colour good;
extern juce::Colour stems;
extern juce::Colour danger;
extern juce::Colour bandLow;
extern juce::Colour bandMid;
extern juce::Colour bandHigh;

// Factor applied to text sizes across the screens (the "fontScale" setting).
extern float fontScale;

// EASY (large mouse-first controls) or PRO (a dense layout stripped to the decks); kept
// in the setting "proMode". The two differ in layout only, not in colour.
enum class UiMode : int
{
    easy = 0,
    pro = 1,
};

// Records the mode and sets the ten shared palette entries (background to danger) to
// their one set of values; the deck, band, stem, gold and silver colours stay as they
// are. The caller re-applies its look-and-feels and repaints.
void applyMode(UiMode mode);

// The mode last given to applyMode; EASY until the first call.
UiMode currentMode();
} // namespace zorvan::theme

namespace zorvan::theme
{
// Text height for a base size in points: the base times fontScale, never below 11.
inline float textHeight(float base)
{
    return base * fontScale > 11.0f ? base * fontScale : 11.0f;
}

// The smallest height text is shrunk to so that it fits its box; below it, text is
// shortened with an ellipsis instead.
constexpr float minimumFittedHeight = 9.0f;

// The font made just small enough for the text to fit `width` pixels on one line, but
// never below `minimumHeight` (nor above its own height). Text that still does not fit
// is left to the drawing call to squeeze or elide.
juce::Font fontToFit(const juce::Font& font, const juce::String& text, float width,
                     float minimumHeight = minimumFittedHeight);
} // namespace zorvan::theme
