#pragma once

#include "app/shell/MainWindow.h"
#include "app/view/PerformanceView.h"
#include "engine/broadcast/BroadcastServer.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/devices/AudioDeviceManager.h"
#include "engine/devices/RoutingMatrix.h"
#include "engine/mixer/FxUnit.h"
#include "engine/mixer/LineInput.h"
#include "engine/mixer/MicChannel.h"
#include "engine/mixer/MixerGraph.h"
#include "engine/sampler/Sampler.h"

// Reaches the window's engine the way the engine start and the device open do, so the
// shell's tests can prepare it without a sound card and drive its render callback.
class MainWindowTestAccess
{
public:
    explicit MainWindowTestAccess(MainWindow& windowToReach) : window(windowToReach) {}

    // Keeps the posted engine start from running, so a test owns the window's engine.
    void cancelEngineStart() { window.engineStartPending = false; }
    void prepareWithoutDevice(double rate, int blockSize) { window.prepareEngine(rate, blockSize); }
    // Takes over the device layer the window began making, as the engine start does:
    // a second one would hold a JACK client of its own, silent, beside the test's.
    void makeDeviceManager()
    {
        window.deviceManager = window.deviceManagerInTheMaking.valid() ? window.deviceManagerInTheMaking.get()
                                                                       : std::make_unique<zorvan::AudioDeviceManager>();
    }
    zorvan::AudioDeviceManager& devices() { return *window.deviceManager; }

    zorvan::RoutingMatrix& routing() { return *window.routing; }
    zorvan::BroadcastServer& broadcast() { return *window.broadcast; }
    zorvan::MixerGraph& mixer() { return *window.mixer; }
    zorvan::DeckProcessor& deck(int n)
    {
        zorvan::DeckProcessor* decks[] = {window.deck1.get(), window.deck2.get(), window.deck3.get(),
                                          window.deck4.get()};
        return *decks[n - 1];
    }
    zorvan::MicChannel* mic(int n) { return n == 1 ? window.mic1.get() : window.mic2.get(); }
    zorvan::LineInput* lineIn(int n) { return n == 1 ? window.lineIn1.get() : window.lineIn2.get(); }
    zorvan::Sampler* sampler() { return window.sampler.get(); }
    zorvan::FxUnit* fx(int deck) { return window.fxUnits[(size_t)deck - 1].get(); }
    zorvan::Recorder& masterRecorder() { return *window.masterRecorder; }
    zorvan::PerformanceView& view() { return *window.view; }

    // The engine start's steps, one at a time.
    static const zorvan::AudioDevice& chooseMainDevice(const std::vector<zorvan::AudioDevice>& devices)
    {
        return MainWindow::chooseMainDevice(devices);
    }
    static juce::Array<juce::File> tracksIn(const juce::File& folder) { return MainWindow::tracksIn(folder); }
    void openSecondDevice() { window.openSecondDevice(); }
    void restoreInputs() { window.restoreInputs(); }
    void restoreRouting() { window.restoreRouting(); }
    void markEngineStarted() { window.engineStarted = true; }
    void diagnosticsTick() { window.timerCallback(); }
    void setDvsWatch(bool on) { window.dvsWatch = on; }
    int activeRig() const { return window.activeRig; }
    int alignDelay(int destination) const { return window.alignDelays[(size_t)destination].load(); }

    int renderedBlocks() const { return window.renderedBlocks.load(); }
    float renderLoad() const { return window.renderLoad.load(); }
    int overloadedBlocks() const { return window.overloadedBlocks.load(); }
    float takeOutputPeak() { return window.outputPeak.exchange(0.0f); }
    float takeMasterPeak() { return window.masterPeak.exchange(0.0f); }
    // The rate the load figure divides by; a huge rate makes any block late.
    void setLoadRate(double rate) { window.sampleRate = rate; }

    // The deck self-tests, armed as the start-up switches and the engine start arm them,
    // and the pitch measurement the diagnostics tick takes.
    void armCueLoopTest() { window.cueLoopTestActive = true; }
    bool cueLoopTestRunning() const { return window.cueLoopTestActive; }
    void armPitchTest() { window.pitchTestActive = true; }
    bool pitchTestRunning() const { return window.pitchTestActive; }
    int takePitchZeroCrossings() { return window.pitchTestZeroCrossings.exchange(0); }
    int takePitchSamples() { return window.pitchTestSamples.exchange(0); }
    double pitchTestStartPosition() const { return window.pitchTestLastPosition; }
    juce::int64 pitchTestStartTimeMs() const { return window.pitchTestLastTimeMs; }

    // The view's hooks, filled group by group as the engine start fills them.
    void fillHooks()
    {
        window.fillDeviceHooks();
        window.fillBroadcastHooks();
        window.fillPasswordRigAndCaptureHooks();
        window.fillMasterDeckHook();
        window.fillRoutingHooks();
        window.fillLoadAndDvsHooks();
    }
    int deviceIdNamed(const juce::String& name) const { return window.deviceIdNamed(name); }
    static juce::String deviceCountText(int before, int after) { return MainWindow::deviceCountText(before, after); }
    static juce::String bufferSizeText(int actual, int requested, double rate)
    {
        return MainWindow::bufferSizeText(actual, requested, rate);
    }

    // What the hooks write for the render callback.
    int masterDeck() const { return window.masterDeck.load(); }
    bool followsTimecode(int deck) const { return window.followTimecode[(size_t)deck - 1].load(); }
    zorvan::SampleSource sampleSource() const { return window.sampleSource.load(); }
    int captureInput() const { return window.captureInput.load(); }
    void setActiveRig(int rig) { window.activeRig = rig; }

    // Only while no audio runs: the render callback reads these members.
    void replaceCaptureRecorder(std::unique_ptr<zorvan::Recorder> recorder)
    {
        window.captureRecorder = std::move(recorder);
    }
    void dropRoutingMatrix() { window.routing.reset(); }
    void dropBroadcastServer() { window.broadcast.reset(); }
    // Another port for the local stream, so a test never meets a server already on 8000.
    void setLocalBroadcastPort(int port) { window.localBroadcastPort = port; }

private:
    MainWindow& window;
};
