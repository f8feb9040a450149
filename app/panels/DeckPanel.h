#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zorvan
{
class DeckProcessor;

// The control panel of one deck. So far it holds the track title, PLAY, MASTER, LOAD
// and the pitch fader with its readout, and answers the transport, master and pitch
// actions; the jog wheel, pads, loops, grid, censor, sampler knob and the rest of the
// deck vocabulary are not there yet (their actions answer false).
//
// The pitch fader runs inverted: its value v is minus the tempo change in percent, and
// every change sets the deck's pitch to 1200 x log2(1 - v/100) cents.
//
// Threading: message thread only; the panel reads the deck's atomics and calls its
// message-thread setters.
class DeckPanel : public juce::Component, private juce::Timer
{
public:
    // A round transport button: PLAY draws a play sign (a pause sign while lit), CUE a
    // back-to-start sign, anything else its label.
    class RoundButton : public juce::Button
    {
    public:
        explicit RoundButton(const juce::String& text) : juce::Button(text), label(text) {}

        void paintButton(juce::Graphics&, bool highlighted, bool down) override;

        juce::String label;
        bool playGlyph = false;
        bool lit = false;
        bool backGlyph = false;
        juce::Colour colour{0xff2ecc71};
    };

    // A button drawn as a bare word (MASTER): no background, bold text.
    class WordLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
        juce::Font getTextButtonFont(juce::TextButton&, int) override;
    };

    static constexpr int timerHz = 20;

    // The deck must outlive the panel; deckNumber is 1 to 4.
    DeckPanel(DeckProcessor& deck, int deckNumber);
    ~DeckPanel() override;

    // Hooks the owner fills; an empty hook is skipped.
    std::function<void()> onLoad;                      // LOAD was clicked
    std::function<void(const juce::String&)> onStatus; // a line for the status bar
    std::function<void()> onMaster;                    // MASTER clicked, or the master action
    std::function<void()> onSync;                      // SYNC clicked, or the sync action

    // Marks or unmarks this deck as the tempo master, without notification.
    void setIsMaster(bool master);
    bool getIsMaster() const { return isMaster; }

    // The tempo change in percent (the negated fader value).
    double pitchPercent() const;
    // Sets the fader to -percent within the tempo range, notifying at once so the deck
    // follows; a value the fader already shows sends nothing.
    void setPitchPercent(double percent);
    double getTempoRange() const { return tempoRange; }
    // The fader's range: 8 -> 16 -> 50 -> 8 percent, keeping the value where it fits
    // (the deck follows a clamped value at once).
    void cycleTempoRange();

    // Lights or darkens SYNC without notification (the owner decides what is locked).
    void setSyncActive(bool active);
    bool isSyncActive() const { return syncButton.getToggleState(); }

    // ARGB colour of pad index 0..7 in hot-cue mode; 0 while the panel has no pads.
    juce::uint32 padColour(int pad) const;

    // The deck vocabulary (the id without "deck" N "."). False for an action the panel
    // does not know yet; the owner reports it.
    bool applyAction(const juce::String& action, float value);
    // 0..1 for lights and on-screen controls; 0 for anything not answered.
    float controlState(const juce::String& action) const;

    // Reads the deck into the controls; also called after every control that changes it.
    void refreshFromDeck();

    void paint(juce::Graphics&) override;
    void resized() override;

    // For the screens' tests.
    juce::TextButton& getLoadButton() { return loadButton; }
    RoundButton& getPlayButton() { return playButton; }
    juce::TextButton& getMasterButton() { return masterButton; }
    RoundButton& getSyncButton() { return syncButton; }
    juce::Slider& getPitchSlider() { return pitchSlider; }
    const juce::Label& getTitleLabel() const { return titleLabel; }

private:
    void timerCallback() override { refreshFromDeck(); }
    void pitchMoved();
    bool isLeftDeck() const { return deckNumber == 1 || deckNumber == 3; }
    bool isPlaying() const;

    DeckProcessor& deck;
    const int deckNumber;
    const juce::Colour deckColour;
    juce::TextButton loadButton{"LOAD"};
    RoundButton playButton{"PLAY"};
    RoundButton syncButton{"SYNC"};
    WordLookAndFeel wordLookAndFeel;
    juce::TextButton masterButton{"MASTER"};
    bool playingShown = false;
    juce::Label titleLabel;
    double tempoRange = 8.0;
    juce::Slider pitchSlider;
    juce::Label pitchLabel;
    bool isMaster = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeckPanel)
};
} // namespace zorvan
