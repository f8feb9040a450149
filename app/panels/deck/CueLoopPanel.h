#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace zorvan
{
// A compact strip for one deck: a mode header that opens the pad-mode menu, eight pads
// (A to H) in two rows and six loop buttons. It holds no deck: it speaks only in action
// ids ("deck" N "." ...) through actionHook and reads the deck's state back through
// stateHook, five times a second, changing a button only when what it shows changed.
//
// Threading: message thread only (timer, paint, mouse, menu); the hooks are called
// synchronously there and never while empty.
class CueLoopPanel : public juce::Component, private juce::Timer
{
public:
    using ActionHook = std::function<void(const juce::String&, float)>;
    using StateHook = std::function<float(const juce::String&)>;

    struct ModeRow
    {
        const char* id;
        const char* label;
        juce::uint32 colour;
    };
    static const ModeRow kModes[6];
    static constexpr int timerHz = 5;

    CueLoopPanel(int deckNumber, ActionHook actionHook, StateHook stateHook);
    ~CueLoopPanel() override;

    // Filled by the owner after construction.
    std::function<juce::uint32(const juce::String&)> padColourHook;
    std::function<juce::String(int)> padLabelHook;

    // "deck" N "." + name; builds the id only.
    juce::String act(const juce::String& name) const;
    // The deck's pad mode id, "hotcue" without a state hook or a lit mode.
    juce::String currentMode() const;
    juce::Rectangle<int> headerArea() const;
    void showModeMenu();
    // What the mode menu's result does (0 or less: dismissed).
    void applyModeMenuResult(int result);
    // Reads the deck's state into the buttons (the 5 Hz tick).
    void refresh();

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;

    // For tests.
    juce::TextButton& getPad(int i) { return pads[(size_t)i]; }
    juce::TextButton& getLoopButton(int i);
    juce::String getShownMode() const { return shownMode; }
    juce::Rectangle<int> getLoopLabelArea() const { return loopLabelArea; }

private:
    void timerCallback() override { refresh(); }
    void addButton(juce::TextButton& button, const juce::String& text, const juce::String& action, juce::uint32 colour,
                   const juce::String& tooltip);
    static const ModeRow& rowFor(const juce::String& id);

    const int deckNumber;
    ActionHook actionHook;
    StateHook stateHook;
    juce::String shownMode{"hotcue"};
    std::array<juce::String, 8> padTexts;
    std::array<juce::TextButton, 8> pads;
    juce::TextButton halveButton, doubleButton, inButton, outButton, autoButton, exitButton;
    std::array<bool, 8> padLit{};
    std::array<juce::uint32, 8> padColours{};
    bool autoLit = false;
    std::array<bool, 8> padSeenDown{};
    juce::Rectangle<int> loopLabelArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CueLoopPanel)
};
} // namespace zorvan
