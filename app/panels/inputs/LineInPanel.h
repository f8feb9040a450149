#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zorvan
{
class LineInput;

// The editor of one line input: on and off, gain, the buses it is sent to, a level
// meter, the tempo heard on the input set against the master deck's, and capture-to-deck
// buttons that record what arrives and load the recording onto a deck. The switch, the
// gain and the destination mask go straight into the input's atomics; capturing, the
// deck count and the master tempo come only from the owner's callbacks, so the panel
// works, with less to show, when a callback is left empty. A 20 Hz timer follows the
// meter and the capture state.
//
// Message thread only.
class LineInPanel : public juce::Component, private juce::Timer
{
public:
    // The owner's callbacks, each asked only when set.
    std::function<float()> masterBpm;
    std::function<juce::String(int deck)> captureToDeck; // starts or stops the capture; a status line
    std::function<int()> deckCount;
    std::function<bool()> isCapturing;
    std::function<double()> captureSeconds;
    std::function<int()> captureDeck; // the deck a running capture loads onto, 0 for none
    std::function<void(bool)> onEnabledChanged;

    LineInPanel(LineInput& input, juce::String title);
    ~LineInPanel() override;

    // Shows the buttons of the decks in use (and of the deck being captured to) and
    // lights the one that stops the running capture.
    void updateCaptureButtons();
    // Master, Booth and Stream as the input's destination mask.
    void applyDestinations();

    // The status line: the capture's running time, the last capture status or the hint.
    juce::String statusText() const;
    // The capture time as "capturing  1:05"; negative seconds show 0:00.
    static juce::String capturingText(double seconds);
    // The difference box's two lines for an incoming and a deck tempo, both above 0.
    static juce::String differenceText(float incoming, float deck);
    static juce::String percentText(float incoming, float deck);
    // Its colour: danger beyond 8 %, good within 0.1 %, else text.
    static juce::Colour differenceColour(float incoming, float deck);

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    LineInput& input;
    const juce::String title;
    juce::TextButton onButton{"Line in on"};
    juce::Slider gain;
    juce::OwnedArray<juce::TextButton> captureButtons; // decks A to D
    int shownCaptureButtons = 0;
    juce::String captureStatus;
    juce::TextButton masterButton{"Master"};
    juce::TextButton boothButton{"Booth"};
    juce::TextButton streamButton{"Stream"};
    float shownLevel = 0.0f;

private:
    void paintTempo(juce::Graphics& g, juce::Rectangle<int> area) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LineInPanel)
};
} // namespace zorvan
