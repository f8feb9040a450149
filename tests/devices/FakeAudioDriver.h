/*
 * Stands in for a JUCE audio back end so that device handling can run without hardware. The driver
 * holds one card description by value and copies it into each device it creates, so changing the
 * caller's original afterwards has no effect. A device is opened and started through the normal
 * JUCE calls, and then tick pushes one block through the registered callback on the calling
 * thread. The order matters: a block sent before start, or after stop, goes nowhere.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace zorvan::testkit
{
// What a fake card offers and refuses.
struct FakeCard
{
    juce::String name = "Fake Card";
    juce::StringArray outputChannelNames{"Out 1", "Out 2"};
    juce::StringArray inputChannelNames{"In 1", "In 2"};
    // When false, the card drops out of the input name list, but createDevice still accepts its
    // name as an input.
    bool listedAsInput = true;
    juce::Array<double> rates{44100.0, 48000.0};
    int blockSize = 512;
    // Refusal applies when at least one input bit is requested, so an output-only open still
    // succeeds.
    bool refuseInputs = false;
};

// A card that never calls back on its own: the test drives its callback with tick(),
// playing the card's audio thread.
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    explicit FakeAudioDevice(const FakeCard& cardToPlay, bool withInputs)
        : juce::AudioIODevice(cardToPlay.name, "Fake"), card(cardToPlay), inputsListed(withInputs)
    {
    }
    // A callback still registered at destruction gets its audioDeviceStopped, so it is not left
    // believing the device runs.
    ~FakeAudioDevice() override { stop(); }

    juce::StringArray getOutputChannelNames() override { return card.outputChannelNames; }
    juce::StringArray getInputChannelNames() override
    {
        return inputsListed ? card.inputChannelNames : juce::StringArray();
    }
    juce::Array<double> getAvailableSampleRates() override { return card.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return {card.blockSize}; }
    int getDefaultBufferSize() override { return card.blockSize; }

    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int) override
    {
        // Tested before any member changes, so a refused open leaves the earlier channels, rate
        // and open flag as they were.
        if (card.refuseInputs && !inputs.isZero())
            return "inputs are busy";
        activeInputs = inputs;
        activeOutputs = outputs;
        // Clears 64 bits starting at the input count: with two inputs, bits 2 to 65 go, so a wider
        // request reports just the channels the card has.
        activeInputs.setRange(card.inputChannelNames.size(), 64, false);
        currentRate = rate;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        // The callback prepares before it is stored, so a tick cannot reach it until
        // audioDeviceAboutToStart has returned.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
    }
    void stop() override
    {
        if (callback != nullptr)
            callback->audioDeviceStopped();
        // Forgetting the callback makes a second stop, or the destructor after a stop, a silent
        // no-op.
        callback = nullptr;
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return card.blockSize; }
    double getCurrentSampleRate() override { return currentRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // One block of the card: inputs (one per active input) in, outputs out.
    void tick(juce::AudioBuffer<float>& inputs, juce::AudioBuffer<float>& outputs, int numSamples)
    {
        if (callback == nullptr)
            return;
        // Channel counts come from the buffers, not from the active channel masks, so the caller
        // must size both buffers to match what was opened and to hold numSamples.
        callback->audioDeviceIOCallbackWithContext(inputs.getArrayOfReadPointers(), inputs.getNumChannels(),
                                                   outputs.getArrayOfWritePointers(), outputs.getNumChannels(),
                                                   numSamples, {});
    }

private:
    FakeCard card;
    bool inputsListed;
    juce::BigInteger activeInputs, activeOutputs;
    double currentRate = 0.0;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class FakeAudioDriver : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDriver(FakeCard cardToOffer) : juce::AudioIODeviceType("Fake"), card(std::move(cardToOffer)) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        if (wantInputNames && !card.listedAsInput)
            return {};
        return {card.name};
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String& inputName) override
    {
        if (outputName != card.name && inputName != card.name)
            return nullptr;
        // An empty input name yields a device that lists no inputs, even though its card has some.
        auto* device = new FakeAudioDevice(card, inputName.isNotEmpty());
        // This pointer does not keep the device alive, so use it just while the owner still holds
        // the device.
        lastCreated = device;
        return device;
    }

    // The device most recently created (owned by whoever asked for it).
    FakeAudioDevice* lastCreated = nullptr;

private:
    FakeCard card;
};
} // namespace zorvan::testkit
