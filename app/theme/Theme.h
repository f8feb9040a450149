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
