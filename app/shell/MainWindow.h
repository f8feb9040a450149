#pragma once

#include "app/panels/sampler/SampleSource.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/OutputAlign.h"
#include "engine/foundation/RealtimeLog.h"
#include "engine/timecode/TimecodeDecoder.h"

#include <array>
#include <atomic>
#include <future>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace zorvan
{
class AudioDeviceManager;
class BroadcastServer;
class DeckProcessor;
class FxUnit;
class IdentifyJob;
class LineInput;
class MicChannel;
class MixerGraph;
class PerformanceView;
class Recorder;
class RoutingMatrix;
class Sampler;
class TrackLibrary;
} // namespace zorvan

// The application's one window and the sole owner of the engine. The constructor builds
// the window, shows the splash, builds the engine objects, opens the library (taking a
// backup when one is due), runs the start-up self-test switches and builds the main
// screen, then posts the engine start so that no device opens before the window shows.
// The destructor takes the screens down first, then audio, then the engine.
//
// Threading: message thread, except renderAudio, which runs on the main device's audio
// thread; what the two share is atomic (the members marked so below). The audio thread
// hands its few log lines over through renderLog, and a block too large for the engine
// through the async update that prepares the engine again.
class MainWindow : public juce::DocumentWindow, private juce::Timer, private juce::AsyncUpdater
{
public:
    explicit MainWindow(const juce::String& name);
    ~MainWindow() override;

    void closeButtonPressed() override;

    // A backup is due when there is none, when the newest is 24 hours old or more, or when
    // the newest is dated in the future: a clock that once ran ahead must not stop backups
    // for good. Any thread.
    static bool libraryBackupIsDue(int backupCount, juce::Time newestBackup, juce::Time now);
    static constexpr int libraryBackupsKept = 10;
    static constexpr int defaultLocalBroadcastPort = 8000;

    // Message thread. Makes the scanned device with this id the main device, readies the
    // engine for its rate and block size (creating the objects that need a device on the
    // first open), installs the render callback and starts audio. True when audio runs.
    bool openAudioDevice(int deviceId);

    // Audio thread of the main device, through the render callback only: renders one
    // block of the whole system into the device's outputs.
    void renderAudio(const float* const* inputs, int numInputChannels, float* const* outputs, int numOutputChannels,
                     int numSamples);

    // Message thread. Loads the first audio file of the tracks folder beside the program
    // onto deck 1; true when the deck took it.
    bool loadFirstAvailableTrack();

    // Message thread. Lines the master's destinations up in time (holding back the early
    // ones) and logs a changed state.
    void recomputeMasterAlignment();
    // Message thread. Puts the internal rig back when the master's card has gone.
    void ensureMasterReachable();
    bool masterIsReachable() const;
    // Message thread. Replaces the routing with a stock rig on the main device; returns a
    // status text.
    juce::String applyRigProfile(int stockRig);
    // Message thread, after every change of the routing matrix: hands the routes to the
    // audio thread, writes the rig file and lines the master's destinations up again.
    void commitRouting();
    // Message thread. Deck 1 (or else deck 2) follows its timecode input, or stops
    // following it and goes back to nominal speed.
    void setTimecodeFollow(int dvsDeck, bool on);

    // Message thread. Settings into the broadcast server; every station goes off air.
    void configureBroadcast();
    // Message thread. Takes every ready station live; returns (and logs) a status text.
    juce::String goLive();
    // Message thread. Takes every station off air; the local stream keeps running.
    juce::String stopLive();

    // Message thread. One step each of the deck 1 self-tests that the diagnostics timer
    // drives while they run.
    void advanceCueLoopTest();
    void advancePitchTest();
    // Message thread. Waits for deck 1's analysis and logs its waveform overview as a
    // table of twelve rows.
    void logWaveformTable();

private:
    friend class MainWindowTestAccess;

    // The port the local stream listens on.
    int localBroadcastPort = defaultLocalBroadcastPort;

    struct RenderBlock;
    struct InputPair;

    void timerCallback() override;
    void handleAsyncUpdate() override;

    void buildEngine();
    void prepareEngine(double rate, int blockSize);
    void prepareTimecode();
    void installRenderCallback();
    void rememberDevice();
    void stopEverything();

    // The render callback's stages, in the order they run.
    void meterInputs(const RenderBlock&);
    bool pullSecondaryInputs(const RenderBlock&);
    void silenceInputs(const RenderBlock&);
    void decodeTimecode(const RenderBlock&);
    void followMasterTempo();
    void processInputs(const RenderBlock&);
    void renderDecks(const RenderBlock&);
    void applyStripsAndEffects(const RenderBlock&);
    void measurePitchTest(const RenderBlock&);
    void renderBuses(const RenderBlock&);
    void feedCapture(const RenderBlock&);
    void runSampler(const RenderBlock&);
    void addInputsToDestinations(const RenderBlock&);
    void limitBuses(const RenderBlock&);
    void clearOutputs(const RenderBlock&);
    void feedOutputAlign(const RenderBlock&);
    void beginSecondaryBlocks(const RenderBlock&);
    void copyBusesToDevices(const RenderBlock&);
    void endSecondaryBlocks(const RenderBlock&);
    void publishDeckMeters(const RenderBlock&, const std::array<float, 4>& deckPeaks);
    void feedRecorderAndBroadcast(const RenderBlock&);
    void measureLoad(const RenderBlock&, juce::int64 startTicks);
    void publishMasterMeter(const RenderBlock&);

    InputPair inputPairFor(const RenderBlock&, int source) const;
    void writeRoute(const RenderBlock&, int bus, int device, int startChannel, int count, int delay);
    static void applyTimecode(zorvan::DeckProcessor& deck, const zorvan::TimecodeDecoder& decoder);
    std::array<float, 4> measureDeckPeaks(const RenderBlock&) const;

    void openLibrary();
    void readStartupSwitches();
    // The screenshot and action runs the switches ask for, posted as timers counted from
    // now; a skin run is a chain of steps over one shared model list.
    void scheduleScreenshotRuns();
    void shootSkinStep(int delayMs, std::shared_ptr<const juce::StringArray> models, int k);
    void showTheMainScreen();

    // The engine start and the view's hooks it fills, group by group, in its order.
    void postEngineStart();
    void startEngine();
    void chooseAndOpenMainDevice();
    void openSecondDevice();
    void setUpStreamCardAndStations();
    void restoreInputs();
    void restoreRouting();
    void fillDeviceHooks();
    void fillBroadcastHooks();
    void fillPasswordRigAndCaptureHooks();
    void fillMasterDeckHook();
    void fillRoutingHooks();
    void fillLoadAndDvsHooks();
    // Starts the local stream at the main rate (48000 before a device opened), in stereo,
    // on the local broadcast port; true when it runs.
    bool startLocalBroadcast();
    int deviceIdNamed(const juce::String& name) const;
    static const zorvan::AudioDevice& chooseMainDevice(const std::vector<zorvan::AudioDevice>& devices);
    static juce::Array<juce::File> tracksIn(const juce::File& folder);
    // What the hooks do where it takes more than a line.
    juce::String rescanDevicesText();
    juce::String changeBufferSize(int requested);
    void restartAudioAtBlockSize(int blockSize);
    void followDeviceBlockSize();
    juce::String toggleLocalBroadcast();
    void setOneStationLive(int station, bool on);
    static juce::String storeStationPasswordText(int station, const juce::String& password);
    static juce::String storeSourcePasswordText(const juce::String& password);
    juce::String startLineCapture(int lineInput);
    juce::File stopLineCapture();
    juce::String routeSourceText(int source, int device, int channel);
    static juce::String deviceCountText(int before, int after);
    static juce::String bufferSizeText(int actual, int requested, double rate);

    // The diagnostics block's parts.
    void logDriftLine();
    void logDvsLine();
    void logMainLine(float outputLevelDb, float masterPeakValue, int blocks);

    std::array<juce::AudioBuffer<float>, 4> deckBuffers;
    std::atomic<float> outputPeak{0.0f};
    std::atomic<float> masterPeak{0.0f};
    std::atomic<int> renderedBlocks{0};
    double lastCpuSeconds = 0.0;
    double lastCpuClockSeconds = 0.0;
    std::atomic<bool> pitchTestActive{false}; // read by the render callback
    int pitchTestStep = -1;
    double sampleRate = 48000.0;
    double pitchTestLastPosition = 0.0;
    juce::int64 pitchTestLastTimeMs = 0;
    std::atomic<int> pitchTestZeroCrossings{0};
    std::atomic<int> pitchTestSamples{0};
    float pitchTestLastSample = 0.0f;
    bool cueLoopTestActive = false;
    int cueLoopTestStep = -1;
    std::unique_ptr<zorvan::AudioDeviceManager> deviceManager;
    // The device layer is made on a thread of its own while the window is built (its
    // drivers take most of a second to come up: a JACK client is opened several times);
    // startEngine takes it over.
    std::future<std::unique_ptr<zorvan::AudioDeviceManager>> deviceManagerInTheMaking;
    std::unique_ptr<zorvan::RoutingMatrix> routing;
    zorvan::OutputAlign outputAlign;
    std::array<std::atomic<int>, 5> alignDelays{};
    juce::String alignState;
    std::unique_ptr<zorvan::MixerGraph> mixer;
    std::unique_ptr<zorvan::TrackLibrary> library;
    std::unique_ptr<zorvan::Recorder> masterRecorder;
    std::unique_ptr<zorvan::BroadcastServer> broadcast;
    std::unique_ptr<zorvan::DeckProcessor> deck1, deck2, deck3, deck4;
    std::array<std::unique_ptr<zorvan::FxUnit>, 4> fxUnits;
    std::unique_ptr<zorvan::Sampler> sampler;
    std::atomic<int> masterDeck{1};
    std::unique_ptr<zorvan::PerformanceView> view;
    // The identify test's long modes; stopped before the library goes.
    std::unique_ptr<zorvan::IdentifyJob> identifyJob;
    // Shows the tooltip of whatever control the mouse rests on, anywhere in the program.
    juce::TooltipWindow tooltips{nullptr, 700};
    zorvan::TimecodeDecoder timecodeA, timecodeB;
    std::array<std::atomic<bool>, 2> followTimecode{};
    bool dvsWatch = false;
    std::atomic<int> masterInputChannels{0};
    std::array<std::atomic<float>, 4> inputPeaks{};
    std::atomic<float> renderLoad{0.0f};
    std::atomic<int> overloadedBlocks{0};
    std::unique_ptr<zorvan::MicChannel> mic1, mic2;
    std::unique_ptr<zorvan::LineInput> lineIn1, lineIn2;
    std::unique_ptr<zorvan::Recorder> captureRecorder;
    std::atomic<int> captureInput{0};
    int secondaryDeviceId = -1;
    int activeRig = 0;
    bool engineStarted = false;
    std::atomic<zorvan::SampleSource> sampleSource{zorvan::sampleFromMaster};
    bool renderLogged = false;
    // The render's own log lines, written by the message thread.
    zorvan::RealtimeLog renderLog;
    // True until the posted engine start has run (or a test took the window over).
    bool engineStartPending = true;
    // The id of the open main device (0 for none), kept for the audio thread, which must
    // not read the device manager's list while the message thread may rescan it.
    std::atomic<int> mainDeviceId{0};
    // The size of the last block the render had to drop for being larger than the engine
    // was prepared for (0 for none); the async update prepares the engine again.
    std::atomic<int> oversizedBlock{0};
    zorvan::theme::ZorvanLookAndFeel lookAndFeel;

    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<zorvan::SampleSource>::is_always_lock_free);

    JUCE_DECLARE_WEAK_REFERENCEABLE(MainWindow)
    JUCE_DECLARE_NON_COPYABLE(MainWindow)
};
