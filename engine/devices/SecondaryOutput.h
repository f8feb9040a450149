#pragma once

#include "engine/devices/DriftRing.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <memory>

namespace zorvan
{
// A second sound card running beside the main device on its own clock (booth or
// headphone card, decks to an external mixer, a card whose inputs bring in a mic).
// The main render writes the channels routed here into a scratch block and reads this
// card's inputs from an input block; two drift rings carry the audio across the two
// clocks, one per direction, drift-corrected by default.
//
//   main audio thread                          this card's audio thread
//   beginBlock / getScratchChannel / endBlock -> outputRing -> device outputs
//   pullInputs / getInputChannel             <- inputRing  <- device inputs
//
// Threading contract:
//   - message thread: open(), close(), destruction, reading load / overruns /
//     ring statistics, takeInputPeak(), setting driftCorrection.
//   - main device's audio thread: pullInputs(), getInputChannel(), beginBlock(),
//     getScratchChannel(), endBlock(), push().
//   - this card's audio thread: the device callbacks.
// Each ring has exactly one producer and one consumer. The scratch and input blocks are
// touched only on the main audio thread. Nothing allocates after open(). The rings carry
// at most 32 channels: the per-block pointer lists are fixed arrays of that size.
class SecondaryOutput : public juce::AudioIODeviceCallback
{
public:
    static constexpr int maxRingChannels = 32;
    static constexpr int numInputPeaks = 16;

    SecondaryOutput() = default;
    ~SecondaryOutput() override;

    // Message thread. Opens the card at (or near) the master's rate, sizes the rings and
    // blocks and starts it with this object as its callback. False, with one log line,
    // on any refusal; the object is then closed.
    bool open(juce::AudioIODeviceType& driverType, const juce::String& deviceName, int deviceId, double masterRate,
              int masterBlockSize);
    // Message thread. Keeps numInputs and the input ring as they are.
    void close();

    // Main audio thread, in this order per block: pullInputs, getInputChannel...,
    // beginBlock, getScratchChannel..., endBlock.
    void pullInputs(int numSamples);
    const float* getInputChannel(int channel, int numSamples) const;
    void beginBlock(int numSamples);
    float* getScratchChannel(int channel, int numSamples);
    void endBlock(int numSamples);
    // Main audio thread: writes channels straight into the output ring.
    void push(const float* const* channelPointers, int numSamples);

    // Message thread. The peak since the last call, then 0; 0 outside 0..15.
    float takeInputPeak(int channel);

    // Message thread.
    int getDeviceId() const { return deviceId; }
    const juce::String& getName() const { return name; }
    const juce::String& getTypeName() const { return typeName; }
    int getNumOutputs() const { return numOutputs; }
    int getNumInputs() const { return numInputs; }
    double getSampleRate() const { return sampleRate; }
    const DriftRing& getOutputRing() const { return outputRing; }
    const DriftRing& getInputRing() const { return inputRing; }
    int getScratchLength() const { return scratch.getNumSamples(); }

    // Device callbacks: this card's audio thread (audioDeviceAboutToStart also runs on
    // the thread that starts the device).
    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    // Set by the shell (message thread), read on both audio threads.
    std::atomic<bool> driftCorrection{true};
    // Smoothed fraction of each block's duration that this card's callback took, and the
    // callbacks that took a whole block or more; read by the shell's load display.
    std::atomic<float> load{0.0f};
    std::atomic<int32_t> overruns{0};

private:
    void closeDevice();
    void sizeRings(int deviceBlockSize, int masterBlockSize);
    void sizeBlocks(int masterBlockSize);
    void logOpened(const juce::StringArray& inputNames, const juce::StringArray& outputNames, bool hasInputs);
    int readFromRing(DriftRing& ring, float* const* channelPointers, int numSamples);
    void raiseInputPeaks(int numSamples);

    std::unique_ptr<juce::AudioIODevice> device;
    DriftRing outputRing;
    DriftRing inputRing;
    int deviceId = -1;
    juce::String name;
    int numOutputs = 0;
    int numInputs = 0;
    double sampleRate = 0.0;
    juce::String typeName;
    std::array<std::atomic<float>, numInputPeaks> inputPeaks{};
    juce::AudioBuffer<float> scratch{1, 0};
    juce::AudioBuffer<float> inputs{1, 0};
    bool scratchMarkedClear = false;
    int ringTarget = 0;
    int ringCapacity = 0;

    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<int32_t>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE(SecondaryOutput)
};
} // namespace zorvan
