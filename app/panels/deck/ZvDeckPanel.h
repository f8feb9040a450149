#pragma once

#include "app/panels/deck/JogWheel.h"
#include "app/theme/FiniteSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zorvan
{
class DeckProcessor;

// One compact deck of the four-deck "ZV" layout: a platter, a tempo slider, the SYNC,
// KEY LOCK, SLIP and CENSOR buttons, a transport row (CTRL, MT, CUE, PLAY) and a
// painted header with tempo, clock, track name and key shift.
//
// The panel never acts on the engine itself: every button and the tempo slider send
// "deck" N "." suffix action ids through `Act`, and the lights and the slider follow
// what `Read` gives back for the same ids, exactly as a controller's would. Only the
// header reads the deck (through its getters), and the platter is the shared jog wheel,
// which works on the deck directly.
//
// Threading: message thread only. A 5 Hz timer reads the lights back and repaints the
// header band when what it shows has changed.
class ZvDeckPanel : public juce::Component, public juce::Timer
{
public:
    using Act = std::function<void(const juce::String& id, float value)>;
    using Read = std::function<float(const juce::String& id)>;

    static constexpr int timerHz = 5;
    static constexpr int headerHeight = 40;     // the band the header repaints
    static constexpr int columnBodyHeight = 88; // from here the mode buttons stand in a column

    // The deck must outlive the panel; deckNumber is 1 to 4 (others draw in deck 1's
    // colour). Either callback may be empty.
    ZvDeckPanel(int deckNumber, DeckProcessor& deck, Act act, Read read);
    ~ZvDeckPanel() override;

    // Shows CTRL (the controller deck select) or hides it; lays the panel out again only
    // when that changes.
    void setSelectable(bool selectable);

    // "deck" + N + "." + suffix.
    juce::String act(const juce::String& suffix) const;

    // m:ss.t, with "-" in front of a negative time; minutes are not limited.
    static juce::String clock(double seconds);

    // What the header shows (as painted).
    juce::String tempoText() const;
    juce::String timeText() const;
    juce::String nameText() const;
    juce::String keyText() const;

    juce::TextButton& syncButton() { return sync; }
    juce::TextButton& keyLockButton() { return keyLock; }
    juce::TextButton& slipButton() { return slip; }
    juce::TextButton& censorButton() { return censor; }
    juce::TextButton& cueButton() { return cue; }
    juce::TextButton& playButton() { return play; }
    juce::TextButton& brakeButton() { return brake; }
    juce::TextButton& selectButton() { return select; }
    juce::Slider& tempoSlider() { return tempo; }
    JogWheel& jogWheel() { return *jog; }

    void paint(juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    void addButton(juce::TextButton& button, const juce::String& label, const juce::String& suffix, juce::Colour colour,
                   const juce::String& tooltip);
    void makeHeld(juce::TextButton& button, const juce::String& suffix);
    void send(const juce::String& suffix, float value) const;
    void readBack();
    void followDeck();
    void layOutModeButtons(juce::Rectangle<int>& body);
    void layOutTransport(juce::Rectangle<int> row);

    const int deckNumber;
    DeckProcessor& deck;
    const Act actCallback;
    const Read readCallback;
    const juce::Colour colour;

    juce::TextButton sync, keyLock, slip, censor, cue, play, brake, select;
    theme::FiniteSlider tempo;
    std::unique_ptr<JogWheel> jog;

    // What the header last showed: the track name and the position in tenths of a
    // second, and also the tempo text, key shift and length, which change on a paused
    // deck too. A change of any of them repaints the band.
    juce::String shownName;
    juce::int64 shownTenths = -1;
    juce::String shownTempo;
    int shownKeyShift = 0;
    juce::int64 shownLengthTenths = 0;

    bool censorDown = false; // the last state CENSOR sent

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZvDeckPanel)
};
} // namespace zorvan
