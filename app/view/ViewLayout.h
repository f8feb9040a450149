#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace zorvan
{
// Where the performance screen's children go, as pure geometry: the 52-pixel top bar
// and, below it, the EASY arrangement (waveform band, deck row with the mixer between
// the deck columns, the library at the bottom under its drag strip) or the PRO one. Every slot is
// computed whether or not its child exists yet, so a child that arrives later finds its
// place kept.
//
// Rectangles are integer (x, y, w, h); cutting n from an edge takes min(n, what is
// left); a w x h box in a slice is centred on it and keeps its size even when the slice
// is narrower. Any thread (it touches nothing but its arguments).
class ViewLayout
{
public:
    static constexpr int topBarHeight = 52;

    struct TopBar
    {
        juce::Rectangle<int> dspLabel, micLabel, micKnob, micMeter, beatBars;
        juce::Rectangle<int> gearButton, helpButton, statusLabel, masterMeter, learnBanner;
        juce::Rectangle<int> wordmark; // for the image and the text alike
        juce::Rectangle<int> recButton, goLiveButton, cratesButton, layoutBox, fourDecksButton;
    };

    struct Content
    {
        bool libraryShown = false;
        juce::Rectangle<int> library, browserResizer;
        std::array<juce::Rectangle<int>, 4> waveforms, deckPanels; // decks 1 to 4; empty when not shown
        juce::Rectangle<int> mixer;                                // empty in PRO
        std::array<juce::Rectangle<int>, 4> meters;                // PRO's deck meters; empty in EASY
    };

    // wordmarkAspect: the image's width / height, 5 when there is no usable image.
    static TopBar topBar(int width, int height, double wordmarkAspect);

    // The EASY arrangement of the content area under the top bar.
    static Content easy(int width, int height, bool fourDecks, bool libraryVisible, double browserFraction);

    // The PRO arrangement: no mixer and no waveform band; the deck panels stand in their
    // columns, and between them each deck has a vertical meter beside an upright
    // waveform, reading deck 1, deck 3, deck 2, deck 4 from the left, every meter on the
    // outer side of its waveform. The library sits at the bottom as in EASY.
    static Content pro(int width, int height, bool fourDecks, bool libraryVisible, double browserFraction);

    // The sample dock slid in by `progress` (0 hidden, 1 shown, eased out): its bounds,
    // which reach below the content area until it is fully in, and the height it takes
    // from the bottom of the content area. The arrangements lay out the content area of
    // a window `taken` pixels shorter.
    struct SampleDockPlace
    {
        juce::Rectangle<int> bounds;
        int taken = 0;
    };
    static SampleDockPlace sampleDock(int width, int height, float progress);

private:
    static juce::Rectangle<int> contentAboveLibrary(int width, int height, bool libraryVisible, double browserFraction,
                                                    Content& content);
};
} // namespace zorvan
