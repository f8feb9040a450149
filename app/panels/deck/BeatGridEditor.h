#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zorvan
{
class DeckProcessor;

// Corrects a deck's beat grid by hand: pick a deck, look at the waveform around the
// playhead with the grid over it, nudge the grid in sixteenths or quarters of a beat,
// put the downbeat on the playhead, halve or double the tempo, go back to the detected
// tempo, or tap it. Clicking the wave seeks; the wheel zooms. Every change goes straight
// to the deck, which stores the corrected grid.
//
// Threading: message thread only. The analysis and the waveform are read as shared
// snapshots through the deck's accessors; grid edits go through its setters.
class BeatGridEditor : public juce::Component, private juce::Timer
{
public:
    class GridView : public juce::Component
    {
    public:
        explicit GridView(BeatGridEditor& owner) : editor(owner) {}
        double secondsAt(float x) const;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint(juce::Graphics&) override;

    private:
        BeatGridEditor& editor;
    };

    static constexpr int timerHz = 30;
    static constexpr juce::uint32 tapTimeoutMs = 2000;
    static constexpr size_t maxTaps = 8;

    explicit BeatGridEditor(std::vector<DeckProcessor*> decks);
    ~BeatGridEditor() override;

    // The one millisecond clock taps read; tests advance it.
    std::function<juce::uint32()> millisecondClock = [] { return juce::Time::getMillisecondCounter(); };

    void showDeck(int index);
    DeckProcessor* deck() const;
    int getSelected() const { return selected; }
    void refreshReadouts();
    void seekTo(double seconds);
    void tap();

    double getViewSeconds() const { return viewSeconds; }
    void setViewSeconds(double seconds) { viewSeconds = juce::jlimit(1.0, 30.0, seconds); }
    const std::vector<juce::uint32>& getTaps() const { return taps; }

    void paint(juce::Graphics&) override;
    void resized() override;

    // For tests.
    GridView& getGridView() { return gridView; }
    juce::TextButton& getButton(const juce::String& text);
    juce::TextButton& getDeckButton(int i) { return *deckButtons[i]; }
    const juce::Label& getTitleLabel() const { return titleLabel; }
    const juce::Label& getReadoutLabel() const { return readoutLabel; }

private:
    void timerCallback() override;
    void act(const std::function<void(DeckProcessor&)>& action);
    void nudge(double beats);
    void detected();
    juce::Colour deckColour() const;

    std::vector<DeckProcessor*> decks;
    int selected = 0;
    juce::OwnedArray<juce::TextButton> deckButtons;
    GridView gridView{*this};
    juce::Label titleLabel, readoutLabel, hintLabel;
    juce::TextButton playButton{"PLAY"}, nudgeEarlierFine{"<"}, nudgeLaterFine{">"}, nudgeEarlierCoarse{"<<"},
        nudgeLaterCoarse{">>"}, downbeatButton{"SET DOWNBEAT"}, halveButton{"/2"}, doubleButton{"x2"}, tapButton{"TAP"},
        detectedButton{"DETECTED"};
    double viewSeconds = 8.0;
    std::vector<juce::uint32> taps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BeatGridEditor)
};
} // namespace zorvan
