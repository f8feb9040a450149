#pragma once

#include "app/panels/deck/JogWheel.h"
#include "app/panels/waveform/WaveformDisplay.h"
#include "app/theme/FiniteSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zorvan
{
class DeckProcessor;

// The full control panel of one deck: title, tempo and key readouts, an overview strip,
// the jog wheel, the transport (PLAY, CUE, SYNC, CENSOR, BRAKE), the pitch fader with
// its tempo range and key lock, eight performance pads in six modes, the loop and grid
// rows, the sampler level knob, LOAD, EJECT and MASTER. Files or library tracks dropped
// on it load onto the deck.
//
// Every deck action (applyAction) presses the panel's own buttons, so a controller, the
// keyboard and the mouse run the same code; controlState answers the lights.
//
// The pitch fader runs inverted: its value v is minus the tempo change in percent, and
// every change sets the deck's pitch to 1200 x log2(1 - v/100) cents.
//
// Sources by topic: DeckPanel.cpp (construction, layout, painting, refresh),
// DeckPanelActions.cpp (the action vocabulary, jog, slip, needle, grid jog),
// DeckPanelPads.cpp (pads and their menu), DeckPanelCensor.cpp (marks and the censor
// menu).
//
// Threading: message thread only. The panel reads the deck's atomics and published
// analysis and calls its message-thread setters; a censor-region list reaches the audio
// thread only through DeckProcessor::setCensorRegions (a new list each time).
class DeckPanel : public juce::Component,
                  public juce::DragAndDropTarget,
                  public juce::FileDragAndDropTarget,
                  private juce::Timer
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

    // A text button whose pop-up click (right button or control-click) opens a menu
    // instead of pressing it.
    class PopupButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        std::function<void()> onPopup;
        void mouseDown(const juce::MouseEvent& e) override
        {
            if (e.mods.isPopupMenu())
            {
                if (onPopup)
                    onPopup();
                return;
            }
            juce::TextButton::mouseDown(e);
        }
    };

    enum PadMode : int
    {
        hotCue = 0,
        loop = 1,
        stems = 2,
        loopRoll = 3,
        slicer = 4,
        sampler = 5,
    };

    static constexpr int timerHz = 20;
    static constexpr int padCount = 8;
    static constexpr int idleReleaseMs = 120;
    static constexpr float bendCentsPerStep = 12.0f;
    static constexpr float bendLimitCents = 400.0f;
    static constexpr int gridJogThreshold = 48;

    // The deck must outlive the panel; deckNumber is 1 to 4.
    DeckPanel(DeckProcessor& deck, int deckNumber);
    ~DeckPanel() override;

    // Hooks the owner fills; an empty hook is skipped.
    std::function<void()> onLoad;                      // LOAD was clicked
    std::function<void(const juce::String&)> onStatus; // a line for the status bar
    std::function<juce::String()> onSeparate;          // start stem separation; the status line
    std::function<float()> getStemProgress;            // <0 nothing queued, 0 queued, >0 running
    std::function<void(int pad)> onFirePad;            // sampler pads 0..7
    std::function<bool(int pad)> isPadLoaded;
    std::function<juce::String(int pad)> getPadName;
    std::function<void(int pad, const juce::File&)> onLoadPadFile;
    std::function<void(int pad)> onClearPad;
    std::function<void(int pad, bool loop)> onSetPadLoop;
    std::function<bool(int pad)> isPadLooping;
    std::function<void(const juce::String& path)> onLoadPath; // a playable drop
    std::function<void()> onSync;                             // SYNC clicked; the owner calls setSyncActive
    std::function<std::vector<std::pair<double, juce::String>>(const juce::String& path)> getCensorSuggestions;
    std::function<void(const juce::String& path, double startSeconds, bool keep)> onResolveSuggestion;
    std::function<void(const juce::String& path, bool keep)> onResolveAllSuggestions;
    std::function<void()> onMaster;                  // MASTER clicked, or the master action
    std::function<void(float level)> onSamplerLevel; // the sampler knob, 0..1
    std::function<void()> onShowSampleBank;
    std::function<void(int pad)> onStopPad;
    std::function<void(int deckNumber)> onCensorRegionsChanged; // save the deck's list
    std::function<void(bool)> onPlayMarks;
    std::function<void(double seconds)> onMarkLeadIn;

    // The one millisecond clock that slip, idle release, held pads read; tests advance it.
    std::function<juce::uint32()> millisecondClock = [] { return juce::Time::getMillisecondCounter(); };

    // Lights or darkens SYNC without notification (the owner decides what is locked).
    void setSyncActive(bool active);
    bool isSyncActive() const { return syncButton.getToggleState(); }
    void setIsMaster(bool master);
    // Grid adjust or grid slide is held, so the jog edits the beat grid. Any thread.
    bool isEditingGrid() const { return gridAdjust.load() || gridSlide.load(); }
    bool getIsMaster() const { return isMaster; }

    // The tempo change in percent (the negated fader value).
    double pitchPercent() const;
    // Sets the fader to -percent within the tempo range, notifying at once so the deck
    // follows; a value the fader already shows sends nothing.
    void setPitchPercent(double percent);
    double getTempoRange() const { return tempoRange; }
    // 8 -> 16 -> 50 -> 8 percent, keeping the fader value where it still fits.
    void cycleTempoRange();

    void setMinimalLayout(bool minimal);
    bool isMinimalLayout() const { return minimalLayout; }
    // After a theme or UI-mode change.
    void refreshForMode();
    // Docks an effect panel (not owned; null undocks); the layout shows it when wanted.
    void setFxPanel(juce::Component* panel);
    void setFxWanted(bool wanted);

    // Reads the deck into the controls; also called after every control that changes it.
    void refreshFromDeck();
    // Runs the record down over the "brakeSeconds" setting; true when it started.
    bool applyBrake();

    // The deck vocabulary (the id without "deck" N "."). False for an unknown action, a
    // pad outside 1..8 or a loop length no button has; the owner reports it.
    bool applyAction(const juce::String& action, float value);
    // 0..1 for lights and on-screen controls; 0 for anything not answered.
    float controlState(const juce::String& action) const;

    // Pads.
    void setPadMode(PadMode mode);
    PadMode getPadMode() const { return padMode; }
    void padPressed(int pad);
    void padReleased(int pad);
    // ARGB colour of a hot cue pad 0..7 in HOT CUE mode; 0 otherwise.
    juce::uint32 padColour(int pad) const;
    juce::String padLabel(int pad) const;
    void showPadMenu(int pad);
    // The slice 0..7 under the playhead, -1 without a tempo or outside.
    int currentSlice() const;
    int getPadPower() const { return padPower; }
    // What a pad menu's chosen item does (0: dismissed).
    void applyPadMenuResult(int pad, int result);
    // The pad menu as it would open now (for tests and the menu itself).
    juce::PopupMenu buildPadMenu(int pad) const;

    // Censor marks.
    void collectCapturedCensor();
    void saveCensorRegions();
    void showCensorMenu(juce::Component* target);
    juce::PopupMenu buildCensorMenu(const std::vector<std::pair<double, juce::String>>& suggestions) const;
    void applyCensorMenuResult(int result, const juce::String& path,
                               const std::vector<std::pair<double, juce::String>>& suggestions);
    // The suggestion's menu text: 1:05.3, three blanks and the word.
    static juce::String suggestionText(double startSeconds, const juce::String& word);

    // Component, drag and drop, files.
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;
    bool isInterestedInDragSource(const SourceDetails&) override;
    void itemDragEnter(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails&) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray&, int, int) override;
    void fileDragExit(const juce::StringArray&) override;
    void filesDropped(const juce::StringArray& files, int, int) override;

    // For the screens' tests.
    juce::TextButton& getLoadButton() { return loadButton; }
    juce::TextButton& getEjectButton() { return ejectButton; }
    RoundButton& getPlayButton() { return playButton; }
    RoundButton& getCueButton() { return cueButton; }
    RoundButton& getSyncButton() { return syncButton; }
    juce::TextButton& getMasterButton() { return masterButton; }
    juce::TextButton& getCensorButton() { return censorButton; }
    juce::TextButton& getBrakeButton() { return brakeButton; }
    juce::TextButton& getKeyLockButton() { return keyLockButton; }
    juce::Slider& getPitchSlider() { return pitchSlider; }
    juce::Slider& getSamplerLevel() { return samplerLevel; }
    juce::Label& getSamplerLabel() { return samplerLabel; }
    const juce::Label& getTitleLabel() const { return titleLabel; }
    const juce::Label& getBpmLabel() const { return bpmLabel; }
    const juce::Label& getKeyLabel() const { return keyLabel; }
    const juce::Label& getGridLabel() const { return gridLabel; }
    const juce::Label& getPitchLabel() const { return pitchLabel; }
    juce::TextButton& getPad(int i) { return *pads[i]; }
    juce::TextButton& getModeButton(int i) { return *modeButtons[i]; }
    juce::TextButton& getLoopButton(int i) { return *loopButtons[i]; }
    JogWheel& getJogWheel() { return jogWheel; }
    WaveformDisplay& getOverview() { return overview; }
    bool isSlipEnabled() const { return slipEnabled; }
    bool isSlipping() const { return slipping; }
    bool isDragHover() const { return dragHover; }

private:
    void timerCallback() override;
    void pitchMoved();
    bool isLeftDeck() const { return deckNumber != 2 && deckNumber != 4; }
    bool isPlaying() const;
    double trackRate() const;
    double positionSeconds() const;
    double lengthSeconds() const;
    void seekSeconds(double seconds);
    juce::uint32 now() const { return millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounter(); }
    void status(const juce::String& text) const;
    void ejectClicked();
    void returnToStart();
    void censorStateChanged();
    double gridNudgeSeconds() const;
    // side: the pitch column a short panel takes before the title row; empty otherwise.
    void layoutFull(juce::Rectangle<int> area, juce::Rectangle<int> top, juce::Rectangle<int> side, bool pro);
    void layoutShortTransport(juce::Rectangle<int> transport);
    void layoutMinimal(juce::Rectangle<int> area, juce::Rectangle<int> top);
    void layoutPads(juce::Rectangle<int> content);
    void layoutModeRow(juce::Rectangle<int> row);
    void refreshPadColours();
    void refreshLoopButtons();
    void refreshKeyLabel();

    // Actions.
    void setCensorPressed(bool press);
    void beginSlip();
    void endSlip();
    void applyJog(double steps);
    void applyJogScratch(double steps);
    void applyGridJog(double steps);
    void releaseIdle();
    void releasePlatterForNeedle();
    void applyNeedle(float value, bool always);
    void needleTouched(bool press);
    bool applyPadAction(const juce::String& action, float value);
    bool applyLoopAction(const juce::String& action);

    // Pads.
    void buildPads();
    void refreshPadLabels();
    void padStateChanged(int pad);
    void padClicked(int pad);
    void padAction(int pad, float value);
    void endHeldPad();
    void startSlice(int pad);
    bool sliceBounds(int pad, double& start, double& length, double& windowStart) const;
    void stemPad(int pad);
    void landAfterHold(double startSeconds, juce::uint32 startMs);
    void openSampleChooser(int pad);
    juce::String padText(int pad) const;
    bool stemProgressShown(float& progress) const;
    float heldState(int pad) const;

public:
    // Loop lengths of the loop row.
    static const double kLoopBeats[5];
    static const double kLoopPadBeats[padCount];
    static const char* const kLoopPadNames[padCount];
    static const double kRollBeats[padCount];
    static const char* const kRollNames[padCount];

    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    DeckProcessor& deck;
    const int deckNumber;
    juce::Colour deckColour;
    JogWheel jogWheel;
    juce::TextButton loadButton{"LOAD"}, ejectButton{"EJECT"};
    RoundButton playButton{"PLAY"}, cueButton{"CUE"}, syncButton{"SYNC"};
    WordLookAndFeel wordLookAndFeel;
    juce::TextButton masterButton{"MASTER"};
    bool playingShown = false;
    theme::FiniteSlider samplerLevel;
    juce::Label samplerLabel;
    juce::OwnedArray<juce::TextButton> modeButtons;
    juce::Label titleLabel, bpmLabel, keyLabel;
    WaveformDisplay overview;
    juce::OwnedArray<juce::TextButton> pads;
    juce::TextButton gridBackButton{"<"}, gridForwardButton{">"}, gridSetButton{"SET"}, gridHalveButton{"/2"},
        gridDoubleButton{"x2"};
    juce::Label gridLabel;
    juce::OwnedArray<juce::TextButton> loopButtons;
    juce::TextButton loopHalveButton{"1/2"}, loopDoubleButton{"x2"}, loopExitButton{"EXIT"}, brakeButton{"BRAKE"};
    PopupButton censorButton{"CENSOR"};
    bool censorHeld = false;
    bool slipEnabled = false, slipping = false;
    double slipStartSeconds = 0.0;
    juce::uint32 slipStartMs = 0;
    double tempoRange = 8.0;
    int padPower = 0;
    std::atomic<bool> gridAdjust{false}, gridSlide{false};
    double gridJogAccum = 0.0;
    bool gridTempoStepDone = false;
    theme::FiniteSlider pitchSlider;
    juce::Label pitchLabel;
    juce::TextButton keyLockButton{"KEY LOCK"};
    bool isMaster = false, dragHover = false, minimalLayout = false;
    juce::WeakReference<juce::Component> fxPanel;
    bool fxWanted = false;
    PadMode padMode = hotCue;
    std::vector<bool> padDown = std::vector<bool>(padCount, false);
    std::vector<bool> padShownDown = std::vector<bool>(padCount, false); // the buttons' down states last seen
    bool needleTouching = false, needleTouchSeen = false, needleMoved = false, needleBlocked = false;
    bool heldPadActive = false;
    int heldPad = -1;
    double heldStartSeconds = 0.0;
    juce::uint32 heldStartMs = 0;
    float preBendPitch = 0.0f;
    bool bending = false;
    juce::uint32 lastJogMs = 0;
    bool scratching = false;
    juce::uint32 lastScratchMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeckPanel)
};
} // namespace zorvan
