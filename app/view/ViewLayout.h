#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace zorvan
{
// Where the performance screen's children go, as pure geometry: the 52-pixel top bar
// and, below it, the EASY arrangement (waveform band, deck row with the mixer between
// the deck columns, the library at the bottom under its drag strip), the PRO one or the
// controller skin's. Every slot is computed whether or not its child exists yet, so a
// child that arrives later finds its place kept.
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
        std::array<juce::Rectangle<int>, 6> navTabs; // the alternative layout's tabs; empty elsewhere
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

    // The alternative layout's top bar: the wordmark at the left, the six navigation tabs
    // as one joined row, then "4 DECKS", the master meter, the layout box, help and gear.
    // The slots of the controls it hides (REC, GO LIVE, CRATES, DSP, the microphone group,
    // the beat bars) are those of `topBar`.
    static TopBar zvTopBar(int width, int height, double wordmarkAspect);

    // The alternative layout: the library band (bottom, or top with `browserOnTop`) with
    // the routing summary beside it over a bar of the status line and the seven action
    // buttons; above it (or below) a side column per deck pair holding each deck's
    // effect column over its pad panel, and between the columns the waveform band over
    // the alternative deck panels with the alternative mixer in the middle.
    struct ZvContent
    {
        juce::Rectangle<int> library, browserResizer, routing, statusLabel;
        // Decks 1 to 4; empty when not shown. A deck without an effect panel gives its
        // whole part of the side column to its pad panel.
        std::array<juce::Rectangle<int>, 4> fxPanels, cueLoopPanels, waveforms, deckPanels;
        juce::Rectangle<int> mixer;
        // AUTOMIX, KARAOKE, GO LIVE, REC, SAMPLER, SLICER, AUTOPLAY.
        std::array<juce::Rectangle<int>, 7> actionButtons;
    };
    static ZvContent zv(int width, int height, bool fourDecks, double browserFraction, bool browserOnTop,
                        const std::array<bool, 4>& withFx);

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

    // The controller-skin arrangement: the decks' waveforms as thin strips at the top,
    // the picture at the bottom at its own aspect ratio, and the library (when shown)
    // between them. The picture is kept short enough to leave the library its room; with
    // the library hidden it takes the whole height under the strips.
    struct Skin
    {
        std::array<juce::Rectangle<int>, 4> waveforms; // decks 1 to 4; empty when not shown
        juce::Rectangle<int> surface;
        juce::Rectangle<int> library; // empty when the library is hidden
    };
    static Skin skin(int width, int height, bool fourDecks, bool libraryVisible, float designWidth, float designHeight);

private:
    // A column of one deck panel (two decks) or two (four decks): the upper one takes half
    // the height less the 6-pixel gap, the lower one comes after the gap, at most as high
    // as half less the gap, or all that is left when `lowerTakesRest`.
    static void stackDecks(juce::Rectangle<int> column, bool fourDecks, bool lowerTakesRest,
                           juce::Rectangle<int>& upper, juce::Rectangle<int>& lower);
    static juce::Rectangle<int> contentAboveLibrary(int width, int height, bool libraryVisible, double browserFraction,
                                                    Content& content);
};
} // namespace zorvan
