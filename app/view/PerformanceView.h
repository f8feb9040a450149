#pragma once

#include "app/panels/MixerPanel.h"
#include "app/panels/RoutingPanel.h"
#include "app/panels/SampleSource.h"

#include <array>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <type_traits>
#include <vector>

namespace zorvan
{
class DeckProcessor;
class FxUnit;
class LineInput;
class MicChannel;
class MixerGraph;
class Recorder;
class Sampler;
class TrackLibrary;
enum RoutingSource : int;

// The main screen. It is handed the decks and the mixer by reference and the library and
// the master recorder by pointer, and never holds a pointer back to the window that owns
// it: everything else it needs of the shell (devices, routing, broadcast, capture,
// secrets, timecode) it asks through the hooks below, which the shell fills once when its
// engine starts. Until then every hook is empty and the view takes the empty answer
// (`askHook`), so a view that has not seen the engine start still works.
//
// Threading: message thread only, apart from `mixerPanel`'s meters, which the render
// callback raises on the audio thread.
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

    // Told whenever the master deck changes.
    std::function<void(int deck)> masterDeckChanged;

    // Deck n for n = 2, 3, 4; deck 1 for any other n.
    DeckProcessor& deckFor(int n) const;

    // Stores n unchanged and tells `masterDeckChanged` when it is set.
    void setMasterDeck(int n);
    int getMasterDeck() const { return masterDeck; }

    // The effect units made at the first device open (any may be null). Not owned.
    void setFxUnits(FxUnit* fx1, FxUnit* fx2, FxUnit* fx3, FxUnit* fx4);
    FxUnit* fxUnitFor(int deck) const { return fxUnits[(size_t)juce::jlimit(1, 4, deck) - 1]; }

    // The one status line: a non-empty text replaces it in the accent colour; an empty
    // text keeps the text and dims it.
    void setStatusMessage(const juce::String& text);
    juce::String getLastStatus() const { return lastStatus; }
    const juce::Label& getStatusLabel() const { return statusLabel; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override {}

    int masterDeck = 1;
    std::array<DeckProcessor*, 4> decks;
    MixerGraph* mixer;
    Recorder* recorder;
    TrackLibrary* library;
    std::array<FxUnit*, 4> fxUnits{};

public:
    MixerPanel mixerPanel;

private:
    juce::Label statusLabel;
    juce::String lastStatus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PerformanceView)
};
} // namespace zorvan
