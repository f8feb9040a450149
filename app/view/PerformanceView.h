#pragma once

#include "app/controllers/KeyboardMap.h"
#include "app/panels/deck/CueLoopPanel.h"
#include "app/panels/deck/DeckPanel.h"
#include "app/panels/deck/FxPanel.h"
#include "app/panels/deck/ZvDeckPanel.h"
#include "app/panels/library/LibraryPanel.h"
#include "app/panels/mixer/LevelMeter.h"
#include "app/panels/mixer/MixerPanel.h"
#include "app/panels/mixer/RoutingPanel.h"
#include "app/panels/mixer/ZvMixerPanel.h"
#include "app/panels/mixer/ZvRoutingPanel.h"
#include "app/panels/sampler/SampleSource.h"
#include "app/panels/video/ProjectorWindow.h"
#include "app/panels/waveform/WaveformDisplay.h"
#include "app/surfaces/ControllerSurface.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "app/view/ActionRouter.h"
#include "app/view/AutoMix.h"
#include "app/view/AutoPlay.h"
#include "app/view/ControllerSides.h"
#include "app/view/DeckAssists.h"
#include "app/view/DeckLoader.h"
#include "app/view/MidiDeviceWatcher.h"
#include "app/view/ProcessorDeck.h"
#include "app/view/StemCacheList.h"
#include "app/view/TempoSync.h"
#include "app/view/VideoAudioReader.h"
#include "app/view/ViewTick.h"
#include "engine/controllers/HidControlHub.h"
#include "engine/controllers/MidiControlHub.h"
#include "engine/library/import/TrackAnalyser.h"
#include "engine/services/http/LyricsProvider.h"
#include "engine/services/tools/StemSeparator.h"
#include "engine/services/tools/WordDetector.h"

#include <array>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <type_traits>
#include <vector>

namespace zorvan
{
class DeckProcessor;
class FileBrowserPanel;
class FxUnit;
class BroadcastPanel;
class LineInput;
class MicChannel;
class MidiFeedback;
class MixerGraph;
class Recorder;
class SampleListPanel;
class Sampler;
class SamplerPanel;
class TrackLibrary;
enum RoutingSource : int;

// The main screen. It is handed the decks and the mixer by reference and the library and
// the master recorder by pointer, and never holds a pointer back to the window that owns
// it: everything else it needs of the shell (devices, routing, broadcast, capture,
// secrets, timecode) it asks through the hooks below, which the shell fills once when its
// engine starts. Until then every hook is empty and the view takes the empty answer
// (`askHook`), so a view that has not seen the engine start still works.
//
// The view is the composition root of the screen. Its named operations are thin entry
// points; the rules live in collaborators that own their part and can be tested on
// their own, its sources split by topic:
//   PerformanceView.cpp         construction, composition and teardown
//   PerformanceViewRouting.cpp  actions: ActionRouter, with ControllerSides for the
//                               two-deck controllers' side switch
//   PerformanceViewLoading.cpp  putting tracks on decks: DeckLoader, the track chooser
//   PerformanceViewLayout.cpp   layout and the layout switches (four decks, library,
//                               EASY or PRO, lyrics): ViewLayout
//   PerformanceViewZv.cpp       the alternative layout: its panels, their arrangement
//                               and the lights of its buttons
//   PerformanceViewActionBar.cpp  its navigation tabs and action bar, karaoke, slicer
//   PerformanceViewAssists.cpp  the DJ assists: TempoSync (SYNC and phase catch),
//                               DeckAssists (key sync, instant double), AutoMix, AutoPlay
// TempoSync, AutoMix, AutoPlay and DeckLoader see the decks only as `DeckState` and
// `DeckActions` (`deckStates`, one `ProcessorDeck` per deck) and the faders, mixer,
// clock and timers through their reaches, so their rules run over fake decks too.
//   PerformanceViewTimers.cpp   the 12 Hz tick (ViewTick), the wave timer, the beat bars
//   PerformanceViewPanels.cpp   the "Files" and "Sampler" windows and the sample dock
//   PerformanceViewWorkers.cpp  the background workers (stems, censor words, lyrics,
//                               crate analysis) and the library's requests to them:
//                               StemCacheList, StemReload
//   PerformanceViewDecks.cpp    what the deck panels, waveforms and decks ask of the
//                               library and the workers: censor marks (CensorMarks),
//                               stem requests, lyrics, the grid follow, the effect strips
//   PerformanceViewTopBar.cpp   the microphone group, the gear and the question mark
//   PerformanceViewDialogs.cpp  the settings, about and beat-mapping windows, the help
//                               menu and the documents it opens
//   PerformanceViewInputs.cpp   the microphone, line-in and routing windows, line-in
//                               capture
//   PerformanceViewAudioMenu.cpp  the audio and setup menu
//   PerformanceViewBroadcast.cpp  the broadcast window, the password prompt, GO LIVE
//   PerformanceViewVideo.cpp    the video items, the projector (VideoAudioReader) and
//                               the effects menu
//   PerformanceViewSkins.cpp    the controller skins and the layout selector's choice:
//                               ControllerSkins (ids), ViewLayout::skin
//
// Threading: message thread only, apart from `mixerPanel`'s meters, which the render
// callback raises on the audio thread, and `routeToControllerSide`, which the MIDI and
// HID input threads may call (it reads only the atomic side decks).
class PerformanceView : public juce::Component, public juce::DragAndDropContainer, public juce::Timer
{
public:
    // One row of the device list.
    struct AudioDeviceEntry
    {
        int id = 0;
        juce::String name;
        juce::String type; // driver type name
        int outputChannels = 0;
        bool selected = false; // the open main device
    };

    // The local stream server.
    struct BroadcastStatus
    {
        bool running = false;
        int listeners = 0;
        juce::String streamUrl;
    };

    struct GoLiveState
    {
        int wanted = 0; // stations asked to be live
        int live = 0;   // stations actually live
    };

    struct AudioLoad
    {
        float load = 0.0f; // 0..1 while the audio keeps up, above 1 when it does not
        int overruns = 0;  // blocks that took longer than their own duration since the engine started
    };

    // Timecode state of DVS deck 1 or 2.
    struct DvsStatus
    {
        bool following = false;
        bool signal = false;
        double speed = 0.0; // 1.0 nominal
        double rms = 0.0;
    };

    // The decks and the mixer must outlive the view; the library and the recorder may be
    // null. Message thread.
    PerformanceView(DeckProcessor& deck1, DeckProcessor& deck2, DeckProcessor& deck3, DeckProcessor& deck4,
                    MixerGraph& mixer, TrackLibrary* library, Recorder* recorder);
    ~PerformanceView() override;

    // The shell's hooks, first block. Filled once by the engine start, never cleared.
    std::function<std::vector<AudioDeviceEntry>()> listAudioDevices;
    std::function<juce::String()> rescanAudioDevices;
    std::function<std::vector<int>()> listBufferSizes;
    std::function<int()> currentBufferSize;
    std::function<double()> currentSampleRate;
    std::function<juce::String(int samples)> setBufferSize;
    std::function<bool(int deviceId)> openAudioDevice;
    std::function<AudioLoad()> audioLoad;
    std::function<DvsStatus(int deck)> dvsStatus; // deck 1; any other value means deck 2
    std::function<void(int deck, bool on)> setDvsFollow;
    std::function<juce::String()> toggleBroadcast;
    std::function<BroadcastStatus()> broadcastStatus;
    std::function<juce::String(juce::String password)> storeSourcePassword;
    std::function<juce::String(int station, juce::String password)> storeStationPassword;
    std::function<bool(int station)> hasStationPassword;
    std::function<bool(int station)> isStationLive;
    std::function<juce::String(int station)> stationStatus;
    std::function<void(int station, bool on)> setStationLive;
    std::function<juce::String()> goLive;
    std::function<juce::String()> stopLive;
    std::function<void()> reloadStations;
    std::function<GoLiveState()> goLiveState;
    std::function<juce::String(int station)> stationPassword;
    std::function<int()> currentRig;
    std::function<juce::String(int rig)> applyStockRig; // 1 external mixer, anything else internal

    // Engine objects made at the first device open; null until the engine start sets them
    // and null for good when no device opened. Not owned.
    std::array<MicChannel*, 2> micChannels{};
    std::array<LineInput*, 2> lineInputs{};
    Sampler* sampler = nullptr;

    // The shell's hooks, second block.
    std::function<void(SampleSource)> setSampleSource;
    std::function<juce::String(int lineInput)> startCapture; // 0, or above 0 for the second
    std::function<juce::File()> stopCapture;
    std::function<bool()> isCapturing;
    std::function<double()> captureSeconds;
    std::function<RoutingPanel::State()> routingState;
    // A channel below 0 clears: it is the complement of the pair's first channel.
    std::function<juce::String(RoutingSource, int device, int channel)> routeSource;
    std::function<void(juce::String key)> settingChanged;

    // Calls a hook when it is set; an empty hook answers `whileEmpty`.
    template <typename Result, typename... Signature, typename... Arguments>
    static Result askHook(const std::function<Result(Signature...)>& hook,
                          typename std::common_type<Result>::type whileEmpty, Arguments&&... arguments)
    {
        if (!hook)
            return whileEmpty;
        return hook(std::forward<Arguments>(arguments)...);
    }

    // The look of the top bar's chrome controls: the application's look with a plain
    // font of `fontHeight` on text buttons and combo boxes.
    class ChromeLookAndFeel : public theme::ZorvanLookAndFeel
    {
    public:
        juce::Font getTextButtonFont(juce::TextButton&, int) override { return juce::Font(fontHeight); }
        juce::Font getComboBoxFont(juce::ComboBox&) override { return juce::Font(fontHeight); }
        // A controller's model name in the narrow layout box is squeezed rather than cut.
        juce::Label* createComboBoxTextBox(juce::ComboBox& box) override
        {
            auto* label = theme::ZorvanLookAndFeel::createComboBoxTextBox(box);
            label->setMinimumHorizontalScale(0.5f);
            return label;
        }

        float fontHeight = 12.0f;
    };

    // The 8-pixel strip between the decks and the library: dragging it gives the
    // library a larger or smaller share of the screen; a double-click moves the library
    // above or below the decks (which only the alternative layout shows).
    class BrowserResizer : public juce::Component
    {
    public:
        explicit BrowserResizer(PerformanceView& owner);
        void paint(juce::Graphics&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;

    private:
        PerformanceView* view;
        double startFraction = 0.5;
    };

    // ---- Composition ---------------------------------------------------------------

    // Deck n for n = 2, 3, 4; deck 1 for any other n.
    DeckProcessor& deckFor(int n) const;
    // Deck panel n for n = 2, 3, 4; deck panel 1 for any other n.
    DeckPanel& deckPanelFor(int n) const;
    // The scrolling waveform of deck n, numbered the same way.
    WaveformDisplay& waveformFor(int n) const;

    // Stores n unchanged, marks deck panel n as the master (and no other), and tells
    // `masterDeckChanged` when it is set.
    void setMasterDeck(int n);
    int getMasterDeck() const { return masterDeck; }

    // The effect units made at the first device open (any may be null; not owned). Each
    // gets an effect strip, docked in its deck panel, replacing a strip made before.
    void setFxUnits(FxUnit* fx1, FxUnit* fx2, FxUnit* fx3, FxUnit* fx4);
    // Deck n's effect strip (n = 1..4), null until its unit arrived.
    FxPanel* fxPanelFor(int n) const;

    // The one status line: a non-empty text replaces it in the accent colour; an empty
    // text keeps the text and dims it.
    void setStatusMessage(const juce::String& text);
    juce::String getLastStatus() const { return lastStatus; }
    // Told every non-empty line as it is shown, on the message thread, also the lines a
    // later one replaces before the screen is painted.
    std::function<void(const juce::String&)> onStatusShown;
    const juce::Label& getStatusLabel() const { return statusLabel; }

    // Takes the keyboard focus, so keys reach the view wherever the DJ clicked.
    void mouseDown(const juce::MouseEvent&) override;
    // Placed in a window: no button or slider keeps the keyboard focus, the view has it.
    void parentHierarchyChanged() override;
    static void refuseKeyboardFocus(juce::Component& component);

    // ---- Actions (PerformanceViewRouting.cpp) --------------------------------------

    // The one router: every action id with its value.
    void handleMidiAction(const juce::String& action, float value);
    // The state of any action id for lights and on-screen controls; 0 when nothing
    // answers it.
    float controlState(const juce::String& action) const;
    // ARGB colour of a deckN.hotcue.K pad; 0 for none.
    juce::uint32 padColourFor(const juce::String& action) const;
    // The id a two-deck controller's action stands for now. Any thread.
    juce::String routeToControllerSide(const juce::String& action) const;
    // Logs and shows an id that nothing handled, once per id.
    void reportIfUnhandled(const juce::String& action, bool handled);
    // Repaints the waveform displays of the decks on screen.
    void repaintWaveforms();
    // Fires the whole action vocabulary and returns tag + ": " + id for every id that
    // nothing handled; empty when every action is wired.
    juce::StringArray runActionTestForTesting(const juce::String& tag);

    // ---- Keyboard (PerformanceViewKeyboard.cpp) ------------------------------------

    // A bound key runs its command: an application command, or its action on the deck
    // the keyboard reaches ("deck#"). A focused text field keeps every key.
    bool keyPressed(const juce::KeyPress& key) override;
    // The deck that "deck#" keys reach: the master deck while it is on screen, else 1.
    int keyboardDeck() const;
    // Runs an application command (without its "app." prefix); false for one it does not
    // know and for a deck that is not on screen, so the key travels on.
    bool handleAppCommand(const juce::String& command);
    // The key editor and the key sheet: one window each, raised when open; an edit is
    // saved at once and shows on an open sheet.
    void showKeyboardPanel();
    void showShortcutsPanel();
    KeyboardMap& getKeyboardMap() { return keyboardMap; }
    juce::DialogWindow* getKeyboardWindow() const { return keyboardWindow.getComponent(); }
    juce::DialogWindow* getShortcutsWindow() const { return shortcutsWindow.getComponent(); }

    // ---- Controllers (PerformanceViewControllers.cpp) ------------------------------

    // Adopts the factory mapping of a connected controller once per model and version,
    // keeping the mapping it replaces beside the file. The inner form decides on the
    // given open input names.
    void adoptFactoryProfile();
    void adoptFactoryProfile(const juce::StringArray& openInputs);
    // The factory model of the last of the inputs that has one; empty when none has.
    static juce::String factoryModelOf(const juce::StringArray& openInputs);
    // The MIDI menu at the mouse; what it offers for those inputs; what a choice does.
    void showMidiMenu();
    juce::PopupMenu buildMidiMenu(const juce::StringArray& available, const juce::StringArray& open) const;
    void handleMidiChoice(int id);
    // The guided mapping of a controller, one control per step.
    void startGuidedLearn();
    void advanceGuidedLearn();
    void advanceGuidedLearnAfter(int milliseconds);
    // A guided mapping runs from its start until its last step is learned or it is
    // stopped: the hub's guided flag, which stays set while the last step is armed.
    bool isGuidedLearnRunning() const { return midiHub.guidedMapping.load(); }
    // The banner over the decks that shows what is being learned; hidden after the delay
    // unless a learn was armed meanwhile.
    void showLearnBanner(const juce::String& text);
    void hideLearnBannerSoon(int milliseconds);
    // The MIDI ports changed: reopen the inputs, say what came or went, adopt.
    void midiDevicesChanged();
    // The relative-move offer of the hubs: a jog scratches its deck straight from the
    // input thread while the platter is held (and no grid edit holds the jog). Any thread.
    bool scratchFromInput(const juce::String& action, float delta);
    // What the controller lights ask: states and meter levels on the controller's sides.
    float lightState(const juce::String& action) const;
    void lightLevels(int channel, float& left, float& right) const;
    // The clock of the learn timing, the hub's included; tests set it.
    void setControllerClock(MidiControlHub::Clock clock);

    MidiControlHub& getMidiHub() { return midiHub; }
    HidControlHub& getHidHub() { return hidHub; }
    MidiFeedback* getLights() const { return lights.get(); }
    MidiDeviceWatcher& getMidiDeviceWatcher() { return midiDeviceConnection; }
    const juce::Label& getLearnBanner() const { return learnBanner; }
    bool isMidiWatchOn() const { return midiWatch; }

    // ---- Controller skins (PerformanceViewSkins.cpp) -------------------------------

    // Shows or hides the on-screen controller picture in place of the decks, building
    // it when the wanted one is not the one kept. The wanted picture is the one chosen in
    // the layout selector, else that of the first open MIDI input that has one, else the
    // last one shown, else the DDJ-SR2's. The inner form decides on the given open input
    // names.
    void setSr2Skin(bool on);
    void setSr2Skin(bool on, const juce::StringArray& openInputs);
    // The picture follows the open MIDI inputs and the choice: at the end of the
    // construction and after every change of the MIDI ports.
    void applySr2SkinForDevices();
    void applySr2SkinForDevices(const juce::StringArray& openInputs);
    // The skin id of a MIDI input's name; empty for none.
    static juce::String skinForPort(const juce::String& name);
    // What picking an entry of the layout selector does (its change handler).
    void layoutChosen(int id);
    // Shows the picture of that skin id afresh (a new surface, whatever was shown
    // before); the empty id shows the connected controller's, else the DDJ-SR2's.
    void showSkinPicture(const juce::String& skinId);

    bool isSkinShown() const { return skinShown; }
    ControllerSurface* getSurface() const { return surface.get(); }
    const juce::String& getCurrentSkin() const { return currentSkin; }
    const juce::String& getChosenSkin() const { return chosenSkin; }

    // ---- Deck loading (PerformanceViewLoading.cpp) ---------------------------------

    void loadFromBrowser(const juce::String& path, int deck);
    DeckProcessor* deckForBrowserLoad() const;
    void loadFileIntoDeck(DeckProcessor& deck, const juce::File& file);
    juce::String whyReplacingWouldBeHeard(int deck) const;
    // Opens the track chooser for that deck.
    void loadIntoDeck(DeckProcessor& deck);
    int deckNumberOf(const DeckProcessor& deck) const;

    // ---- DJ assists (PerformanceViewAssists.cpp) -----------------------------------

    void syncDeck(int deck);
    void releaseSync(int deck, const juce::String& reason);
    void holdSyncedDecks();
    bool gridIsTrustworthy(int deck) const;
    const TempoSync::PhaseCatch& phaseCatchOf(int deck) const { return tempoSync.catchOf(deck); }

    void keySync(int deck);
    void instantDouble(int deck);

    juce::String toggleAutoMix();
    void serviceAutoMix();
    bool isAutoMixOn() const { return autoMix.isOn(); }

    juce::String toggleAutoPlay();
    bool isAutoPlayOn() const { return autoPlay.isOn(); }
    bool autoPlayNext(int deck);
    void serviceAutoPlay();
    void notePlayedInOrder(const juce::String& path);
    void showNextSuggestion();
    // The order learner's wall clock (milliseconds); tests set it.
    std::function<juce::int64()>& orderClock() { return autoPlay.clock; }

    // ---- Timers (PerformanceViewTimers.cpp) ----------------------------------------

    // The wave timer: repaints the beat bars (and later the waveforms) at 60, 30 or
    // 12 Hz after what the decks do; restarted only when that rate changes.
    class WaveTimer : public juce::Timer
    {
    public:
        explicit WaveTimer(PerformanceView& owner) : view(&owner) {}
        void timerCallback() override { view->serviceWaveforms(); }

    private:
        PerformanceView* view;
    };

    // One row of four beat cells per deck on screen; the beat inside the bar is lit.
    class BeatBars : public juce::Component
    {
    public:
        explicit BeatBars(PerformanceView& owner) : view(&owner) {}
        void paint(juce::Graphics&) override;

    private:
        PerformanceView* view;
    };

    void serviceWaveforms();
    int getWaveTimerHz() const { return waveTimerHz; }
    const juce::Label& getDspLabel() const { return dspLabel; }
    BeatBars& getBeatBars() { return beatBars; }

    // ---- Files, sampler and sample dock (PerformanceViewPanels.cpp) -----------------

    // Open the window, or bring the open one forward: one copy each. The windows are not
    // modal, so the decks stay in reach while they are open. The sampler's needs the
    // sampler and does nothing without it.
    void showFilesPanel();
    void showSamplerPanel();
    // Slides the strip of every sampler slot in from the bottom of the content area, or
    // out. Showing grows the bank to 100 slots and refreshes the list. Nothing happens
    // without a sampler.
    void showSampleDock(bool show);
    void showSampleListPanel() { showSampleDock(true); }
    // One step of the slide; the animator runs it at 60 Hz until the dock arrives.
    void stepSampleDock();
    bool isSampleDockShown() const { return sampleDockShown; }
    float getSampleDockProgress() const { return sampleDockProgress; }
    bool isSampleDockSliding() const { return sampleDockAnimator.isTimerRunning(); }

    // The sample dock: the list of every slot under a header with CLOSE.
    class SampleDock;

    // For the screens' tests: the open windows, their panels and the dock (null when
    // there is none).
    juce::DialogWindow* getFilesDialog() const { return filesDialog.getComponent(); }
    juce::DialogWindow* getSamplerDialog() const { return samplerDialog.getComponent(); }
    FileBrowserPanel* getFilesPanel() const;
    SamplerPanel* getSamplerPanel() const;
    juce::Component* getSampleDock() const;
    SampleListPanel* getSampleList() const;
    juce::TextButton* getSampleDockCloseButton() const;

    // ---- Top bar tools (PerformanceViewTopBar.cpp) ---------------------------------

    // The painted gear of the top bar; its name "Settings" is not drawn.
    class GearButton : public juce::Button
    {
    public:
        GearButton() : juce::Button("Settings") {}
        void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    };

    // The painted question mark of the top bar; its name "Help" is not drawn.
    class HelpButton : public juce::Button
    {
    public:
        HelpButton() : juce::Button("Help") {}
        void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    };

    // The microphone knob's position for a gain in dB and back; the two agree, so the
    // knob following the channel never moves the channel.
    static double micKnobValueFor(float gainDb);
    static float micGainFor(double knobValue);

    // ---- Side windows (PerformanceViewDialogs.cpp) ----------------------------------

    // Open the window, or bring the open one forward: one copy each, none modal.
    void showSettingsPanel();
    void showAboutPanel();
    // The beat-grid editor over the decks on screen (1 and 2, or 1 to 4).
    void showBeatGridEditor();
    // The microphone chooser: one microphone opens its panel, two ask which, none says
    // how to set one up.
    void showMicSettings();
    // Microphone 1 (index 0) or 2; nothing for another index or a missing microphone.
    void showMicPanel(int index);

    // Line input 1 (index 0) or 2; nothing for another index or a missing input.
    void showLineInPanel(int index);
    // Starts a capture of the line input for the deck, or stops the running one (from any
    // deck's button) and loads the recording onto the deck it was started for. Returns
    // the status line.
    juce::String toggleCapture(int deck, int input);
    int getCaptureDeck() const { return captureDeck; }
    // A routing grid over the routing hooks, with its first state pulled.
    std::unique_ptr<RoutingPanel> makeRoutingPanel();
    void showRoutingPanel();

    // The audio and setup menu at the mouse: built from the hooks each time; the choice
    // acts on the device list of the moment the menu was built.
    void showAudioMenu();
    juce::PopupMenu buildAudioMenu(std::vector<AudioDeviceEntry>& devices);
    void handleAudioChoice(int id, const std::vector<AudioDeviceEntry>& devices);
    // What the timecode item adds to a deck's name: its speed, "no signal" or nothing.
    static juce::String timecodeSuffix(const DvsStatus& status);

    // ---- Broadcast and go-live (PerformanceViewBroadcast.cpp) ------------------------

    // The "Broadcast destinations" window over the station hooks.
    void showBroadcastPanel();
    // The password prompt for station (0 and up) or for the general source password
    // (-1): the one modal window, waiting for Save (Return) or Cancel (Escape). The
    // text goes only to the secret store hooks; the editor is emptied when it closes.
    void promptForSourcePassword(int station);
    // Both GO LIVE buttons after `goLiveState`; only what differs is set.
    void refreshGoLiveButtons();
    // A GO LIVE button was pressed: stop, go live on the one station, ask for its
    // password, open the destinations or offer the menu of stations.
    void goLiveClicked(juce::Component* button);
    void showGoLiveMenu(juce::Component* button);
    juce::PopupMenu buildGoLiveMenu() const;
    void handleGoLiveChoice(int id, juce::Component* button);

    // What the GO LIVE buttons show for a state.
    struct GoLiveLook
    {
        juce::String text, tooltip;
        bool on = false;         // toggled: on air somewhere
        bool connecting = false; // the accent at 45 %: wanted, none live yet
    };
    static GoLiveLook goLiveLook(GoLiveState state);

    // For the screens' tests.
    juce::DialogWindow* getBroadcastDialog() const { return broadcastDialog.getComponent(); }
    BroadcastPanel* getBroadcastPanel() const;
    juce::AlertWindow* getPasswordPrompt() const { return passwordPrompt.get(); }
    juce::TextEditor* getPasswordEditor() const;
    juce::Button* getPasswordEye() const;
    juce::TextButton& getGoLiveButton() { return goLiveButton; }
    juce::TextButton& getZvGoLiveButton() { return zvGoLiveButton; }

    // ---- Video and effects menus (PerformanceViewVideo.cpp) --------------------------

    // The video items of the audio and video menus, for the desktop's displays or for
    // the given list (entry 0 is the main display). At most three extra displays per
    // deck: a deck's block of ids is four wide.
    void addVideoItems(juce::PopupMenu& menu);
    void addVideoItems(juce::PopupMenu& menu, const juce::StringArray& displays);
    // Acts on a video id (32 closes the projector; 44 to 59 play a video for a deck on a
    // display); false for any other id.
    bool handleVideoChoice(int id);
    // The menus anchored to their tab; a null anchor puts them at the mouse.
    void showVideoMenu(juce::Component* anchor);
    void showEffectsMenu(juce::Component* anchor);
    juce::PopupMenu buildEffectsMenu() const;
    void handleEffectsChoice(int id);
    // The video chooser for that deck and display.
    void loadVideoOntoDeck(int deck, int display);
    // Reads the video's soundtrack off the message thread, then loads it onto the deck
    // and shows the picture on the display; one video at a time.
    void readVideo(int deck, int display, const juce::File& video);
    void closeProjector();
    ProjectorWindow* getProjectorWindow() const { return projectorWindow.get(); }
    VideoAudioReader& getVideoReader() { return videoReader; }

    // The help menu under the question mark; its items and what each choice does.
    void showHelpMenu();
    juce::PopupMenu buildHelpMenu() const;
    void handleHelpChoice(int id);
    // Finds the document beside the program (or in a "docs" folder up to five folders
    // above it) and hands it to the desktop's viewer; a status line says why not.
    // `startFolder` stands for the program's folder when it is not the default.
    void openDocument(const juce::String& fileName, const juce::String& displayName,
                      const juce::File& startFolder = {});
    // Where a document is looked for from the program's folder; a missing file when none.
    static juce::File findDocument(const juce::File& programFolder, const juce::String& fileName);
    // Hands a found document to the desktop (xdg-open); true when it started. Tests
    // replace it.
    std::function<bool(const juce::File&)> startDocument = [](const juce::File& file) { return file.startAsProcess(); };
    // Opens the keyboard shortcuts; the help menu offers them only while it is set.
    std::function<void()> openShortcuts;

    // For the screens' tests.
    juce::DialogWindow* getSettingsDialog() const { return settingsDialog.getComponent(); }
    juce::DialogWindow* getAboutDialog() const { return aboutDialog.getComponent(); }
    juce::DialogWindow* getBeatGridDialog() const { return beatGridDialog.getComponent(); }
    juce::DialogWindow* getRoutingDialog() const { return routingDialog.getComponent(); }
    juce::DialogWindow* getLineInDialog(int index) const
    {
        return lineInDialogs[(size_t)juce::jlimit(0, 1, index)].getComponent();
    }
    juce::DialogWindow* getMicDialog(int index) const
    {
        return micDialogs[(size_t)juce::jlimit(0, 1, index)].getComponent();
    }
    juce::Label& getMicLabel() { return micLabel; }
    juce::Slider& getMicKnob() { return micKnob; }
    LevelMeter& getMicMeter() { return micMeter; }
    GearButton& getGearButton() { return gearButton; }
    HelpButton& getHelpButton() { return helpButton; }

    // ---- Layout (PerformanceViewLayout.cpp) ----------------------------------------

    void setFourDeckMode(bool on);
    bool isFourDeckMode() const { return fourDecks; }
    // EASY or PRO: the palette, the "proMode" setting, the chrome's look and the PRO
    // arrangement.
    void applyUiMode(theme::UiMode mode);
    // The PRO arrangement on or off: no mixer, minimal deck panels, vertical waveforms
    // between them, each beside a deck meter.
    void applyStrippedLayout(bool on);
    bool isStrippedLayout() const { return strippedLayout; }
    // The "lyricsOnWaveform" setting to the waveforms and the workers.
    void applyLyricsSetting();
    void setLibraryVisible(bool visible);
    bool isLibraryVisible() const { return libraryVisible; }
    double getBrowserFraction() const { return browserFraction; }
    bool isBrowserOnTop() const { return browserOnTop; }

    // Starts or stops the master recording (the REC button).
    void toggleRecording();

    // ---- Alternative layout (PerformanceViewZv.cpp, PerformanceViewActionBar.cpp) ----

    // The alternative layout on or off: its deck, pad, mixer and routing panels (built on
    // the first switch and kept), the effect columns taken out of the deck panels, the
    // tabs and the action bar. Off returns to the EASY or PRO arrangement in force.
    void setZvLayout(bool on);
    bool isZvLayout() const { return zvLayout; }
    // Lights the action buttons and the two share tabs after the engine's state; sets
    // only what differs. Nothing outside the alternative layout.
    void refreshZvButtons();
    // Karaoke is on while no deck's vocals are above half.
    bool karaokeOn() const;
    juce::String toggleKaraoke();
    // The slicer is on while the pads of decks 1 and 2 both slice.
    bool slicerOn() const;
    juce::String toggleSlicer();

    // For the screens' tests: tab and action button 0 to 5 in their row's order; the
    // alternative panels of deck n (1..4), null until first built.
    juce::TextButton& getNavTab(int index) { return navTabs[(size_t)juce::jlimit(0, 5, index)]; }
    juce::TextButton& getActionButton(int index) { return actionButtons[(size_t)juce::jlimit(0, 5, index)]; }
    CueLoopPanel* getCueLoopPanel(int n) const { return cueLoopPanels[(size_t)juce::jlimit(1, 4, n) - 1].get(); }
    ZvDeckPanel* getZvDeckPanel(int n) const { return zvDeckPanels[(size_t)juce::jlimit(1, 4, n) - 1].get(); }
    ZvMixerPanel* getZvMixerPanel() const { return zvMixerPanel.get(); }
    ZvRoutingPanel* getZvRoutingPanel() const { return zvRoutingPanel.get(); }

    void paint(juce::Graphics&) override;
    void resized() override;

    // For the screens' tests.
    LibraryPanel& getLibraryPanel() { return libraryPanel; }
    juce::TextButton& getFourDecksButton() { return fourDecksButton; }
    juce::TextButton& getCratesButton() { return cratesButton; }
    juce::TextButton& getRecButton() { return recButton; }
    BrowserResizer& getBrowserResizer() { return browserResizer; }
    juce::ComboBox& getLayoutBox() { return layoutBox; }
    LevelMeter& getMasterMeter() { return masterMeter; }
    // Deck n's PRO meter; null until PRO was first shown.
    LevelMeter* getProMeter(int n) const { return proMeters[(size_t)juce::jlimit(1, 4, n) - 1].get(); }
    ChromeLookAndFeel& getChromeLookAndFeel() { return chromeLookAndFeel; }
    const ControllerSides& getSideDecks() const { return sideDecks; }
    std::array<bool, 4>& lockFlagsForTesting() { return tempoSync.lockFlags(); }

    // The 12 Hz tick.
    void timerCallback() override;

    // ---- Background workers (PerformanceViewWorkers.cpp) ---------------------------

    // Queues the track for stem separation and shows and returns the worker's line.
    juce::String separateStems(const juce::File& track);
    // Rescans the stem cache folder, at most once a second.
    void refreshStemCacheList();
    // The stem cache's clock (milliseconds); tests set it.
    std::function<juce::int64()>& stemCacheClock() { return stemCacheList.clock; }

    StemSeparator& getStemSeparator() { return stemSeparator; }
    WordDetector& getWordDetector() { return wordDetector; }
    LyricsProvider& getLyricsProvider() { return lyricsProvider; }
    TrackAnalyser& getCrateAnalyser() { return crateAnalyser; }

    // ---- Deck services (PerformanceViewDecks.cpp) ----------------------------------

    // Hands deck n the confirmed censor marks the library holds for its track.
    void refreshCensorRegions(int deck);

private:
    void buildChrome();
    ControllerSurface::Host makeSurfaceHost(const juce::String& skinId);
    void closeSkin();
    // Lays the skin arrangement out when a skin is shown; false otherwise.
    bool layOutSkin(int dockTaken);
    void wireControllers();
    void closeControllers();
    void controlLearned(const juce::String& action, const juce::String& control);
    void confirmMove(const MidiBinding& binding, const juce::String& current, std::function<void(bool)> answer);
    void buildDeckPanels();
    void showWordmark();
    void readLayoutSettings();
    ActionRouter::Reach routerReach();
    DeckLoader::Reach loaderReach();
    TempoSync::Reach tempoSyncReach();
    DeckAssists::Reach deckAssistsReach();
    AutoMix::Reach autoMixReach();
    AutoPlay::Reach autoPlayReach();
    ViewTick::Reach viewTickReach();
    void askAboutReplacing(const DeckLoader::Question& question, std::function<void(bool)> answer);
    void wirePanelWindows();
    void buildTopBarTools();
    void buildGoLiveButtons();
    void passwordPromptClosed(int result);
    void videoAudioRead(int deck, int display, const juce::File& video, const juce::File& audio,
                        const juce::String& error);
    void followMicGain();
    void onSettingChanged(const juce::String& key);
    void closePanelWindows();
    void buildLayoutBox();
    void buildNavTabs();
    void buildActionBar();
    void colourActionBar();
    void buildZvPanels();
    // The alternative arrangement of everything under the top bar, for a view of that
    // height (the sample dock's share taken off).
    void layOutZv(int height);
    // The on-screen mixer's current meter reading of a channel: 1 to 3 their own strip,
    // any other number channel 4 (the PRO meters', the ZV mixer's and the pictures' source).
    void readMixerChannel(int channel, float& left, float& right) const;
    // Deck panels 1 and 2 shown, 3 and 4 with four decks: when a picture or ZV goes.
    void showDeckPanels();
    // Every waveform lying across the screen, unmirrored: under a picture and in ZV.
    void layWaveformsAcross();
    // What the PERFORMANCE and LIBRARY tabs do: the library's share of the screen.
    void setLibraryShare(double share);
    // The top bar's controls drawn with the chrome's look.
    std::array<juce::Component*, 5> chromeControls();
    void buildMasterMeter();
    void buildProMeters();
    void wireLibraryJobs();
    void wireWorkers();
    void runWordsTest();
    void stemsDone(const juce::File& track, bool ok, const juce::String& message);
    void crateTrackAnalysed(const juce::File& track, int remaining);
    void releaseWorkers();
    void wireDeckServices();
    void applyCensorSettings();
    void saveCensorMarks(int deck);
    void setCensorMarksPlaying(bool enabled);
    void setCensorLeadIn(double seconds);
    void followGridCorrection(int deck);
    // Deck n (1..4) and the file it holds, when the library can keep that file's data;
    // null otherwise.
    DeckProcessor* deckWithStoredFile(int n, juce::File& file) const;
    TrackLibrary::Lyrics lyricsFor(const juce::String& path);
    // The file of a library path; false for a streaming key or a path that is not
    // absolute here, which no juce::File can hold.
    static bool localFile(const juce::String& path, juce::File& file);
    // Where the dock goes this layout pass; returns the height it takes from the content.
    int placeSampleDock();

    // Runs a callback on each tick.
    class CallbackTimer : public juce::Timer
    {
    public:
        explicit CallbackTimer(std::function<void()> tick) : onTick(std::move(tick)) {}
        void timerCallback() override { onTick(); }

    private:
        std::function<void()> onTick;
    };

    struct SampleDockDeleter
    {
        void operator()(SampleDock*) const;
    };

    class PasswordField;
    struct PasswordFieldDeleter
    {
        void operator()(PasswordField*) const;
    };

    // The password prompt and its field while it is open; the station it is for.
    std::unique_ptr<juce::AlertWindow> passwordPrompt;
    int passwordStation = -1;
    std::unique_ptr<PasswordField, PasswordFieldDeleter> passwordField;
    juce::TextButton goLiveButton{"GO LIVE"};
    juce::TextButton zvGoLiveButton{"GO LIVE"};
    juce::Component::SafePointer<juce::DialogWindow> broadcastDialog;
    // The projector following a deck; null while none is open.
    std::unique_ptr<ProjectorWindow> projectorWindow;
    VideoAudioReader videoReader;
    // The keys and the commands they reach; read from the settings at construction.
    KeyboardMap keyboardMap;

public:
    // Told whenever the master deck changes.
    std::function<void(int deck)> masterDeckChanged;

private:
    int masterDeck = 1;
    juce::ComboBox layoutBox;
    ChromeLookAndFeel chromeLookAndFeel;
    std::array<DeckProcessor*, 4> decks;
    MixerGraph* mixer;
    bool libraryVisible = true;
    juce::TextButton cratesButton{"CRATES"};
    Recorder* recorder;
    TrackLibrary* library;
    juce::TextButton recButton{"REC"};
    // The controllers: the MIDI hub (also the HID hub's sink), their lights and the watch
    // on the MIDI ports. Their callbacks are emptied and the inputs closed first in
    // teardown (closeControllers).
    MidiControlHub midiHub;
    HidControlHub hidHub{midiHub};
    std::unique_ptr<MidiFeedback> lights;
    MidiDeviceWatcher midiDeviceConnection;
    MidiControlHub::Clock controllerClock = [] { return juce::Time::getMillisecondCounter(); };
    bool midiWatch = false;
    juce::StringArray guidedSteps;
    int guidedTotal = 0;
    // The controller picture shown in place of the decks, or kept hidden for the next
    // time; its skin id; the skin picked in the layout selector (empty: follow the
    // connected controller); whether the library was shown when the picture came.
    std::unique_ptr<ControllerSurface> surface;
    bool skinShown = false;
    juce::String currentSkin;
    juce::String chosenSkin;
    bool libraryWasVisible = true;
    LibraryPanel libraryPanel;
    // The top bar's master meter, the mixer panel's master reading.
    LevelMeter masterMeter{1};
    // The PRO arrangement's deck meters, decks 1 to 4; built on the first switch to PRO.
    std::array<std::unique_ptr<LevelMeter>, 4> proMeters;
    // The microphone group: a click on the label or the meter opens the microphone
    // settings; the knob is microphone 1's gain.
    LevelMeter micMeter{1};
    juce::Label micLabel;
    juce::Slider micKnob;
    GearButton gearButton;
    HelpButton helpButton;
    bool strippedLayout = false;
    BrowserResizer browserResizer{*this};
    StemCacheList stemCacheList;
    double browserFraction = 0.38;
    bool browserOnTop = false;
    std::array<std::unique_ptr<DeckPanel>, 4> deckPanels;
    // The scrolling waveforms above the decks, decks 1 to 4.
    std::array<std::unique_ptr<WaveformDisplay>, 4> waveforms;
    bool fourDecks = false;
    ControllerSides sideDecks;
    juce::TextButton fourDecksButton{"4 DECKS"};
    // The effect strips of decks 1 to 4, docked in their deck panels; upright columns
    // of the view itself in the alternative layout.
    std::array<std::unique_ptr<FxPanel>, 4> fxPanels;
    // The alternative layout: its flag, its tabs and action buttons (hidden children
    // outside it) and its panels, built on its first switch and kept until the view goes.
    bool zvLayout = false;
    std::array<juce::TextButton, 6> navTabs;
    std::array<juce::TextButton, 6> actionButtons;
    std::array<std::unique_ptr<CueLoopPanel>, 4> cueLoopPanels;
    std::array<std::unique_ptr<ZvDeckPanel>, 4> zvDeckPanels;
    std::unique_ptr<ZvMixerPanel> zvMixerPanel;
    std::unique_ptr<ZvRoutingPanel> zvRoutingPanel;

public:
    MixerPanel mixerPanel;

private:
    juce::ImageComponent wordmark;
    juce::Label wordmarkLabel;
    juce::Label statusLabel;
    juce::Label dspLabel;
    juce::Label learnBanner;
    BeatBars beatBars{*this};
    WaveTimer waveTimer{*this};
    int waveTimerHz = 12;
    juce::StringArray reportedUnhandled;
    juce::String lastStatus;
    std::unique_ptr<juce::FileChooser> fileChooser;
    // The windows opened last; each empties itself when its window is closed.
    juce::Component::SafePointer<juce::DialogWindow> filesDialog;
    juce::Component::SafePointer<juce::DialogWindow> samplerDialog;
    juce::Component::SafePointer<juce::DialogWindow> settingsDialog;
    juce::Component::SafePointer<juce::DialogWindow> shortcutsWindow;
    juce::Component::SafePointer<juce::DialogWindow> keyboardWindow;
    juce::Component::SafePointer<juce::DialogWindow> beatGridDialog;
    juce::Component::SafePointer<juce::DialogWindow> aboutDialog;
    std::array<juce::Component::SafePointer<juce::DialogWindow>, 2> micDialogs;
    std::array<juce::Component::SafePointer<juce::DialogWindow>, 2> lineInDialogs;
    juce::Component::SafePointer<juce::DialogWindow> routingDialog;
    // The deck a running line-in capture loads onto; 0 while none runs.
    int captureDeck = 0;
    std::unique_ptr<SampleDock, SampleDockDeleter> sampleDock;
    bool sampleDockShown = false;
    float sampleDockProgress = 0.0f;
    CallbackTimer sampleDockAnimator{[this] { stepSampleDock(); }};
    // The background workers, each with a thread only while it has work. They go
    // before the panels their callbacks reach; the lyrics provider goes before the word
    // detector, whose queue its thread feeds.
    StemSeparator stemSeparator;
    WordDetector wordDetector;
    LyricsProvider lyricsProvider;
    TrackAnalyser crateAnalyser;
    // Built last, on the members above; gone first. The rules see the decks through
    // `deckStates`.
    std::array<ProcessorDeck, 4> deckStates{ProcessorDeck(*decks[0]), ProcessorDeck(*decks[1]),
                                            ProcessorDeck(*decks[2]), ProcessorDeck(*decks[3])};
    ActionRouter actionRouter;
    DeckLoader deckLoader;
    TempoSync tempoSync;
    DeckAssists deckAssists;
    AutoMix autoMix;
    AutoPlay autoPlay;
    ViewTick viewTick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PerformanceView)
};
} // namespace zorvan
