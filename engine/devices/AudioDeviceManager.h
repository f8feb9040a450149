#pragma once

#include "engine/devices/AudioDevice.h"
#include "engine/devices/SecondaryOutput.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zorvan
{
// The application's single door to the sound cards. Wraps one juce::AudioDeviceManager
// (ALSA and JACK on this platform), keeps a scanned list of every device of every driver
// type under small integer ids, opens one as the main device and hands each of its
// blocks to the render function the shell installs. It measures block load, counts
// blocks it had to skip, and owns the secondary devices opened beside the main one.
// It does not choose the device: the shell picks an id and calls selectDevice.
//
// Threading contract:
//   - message thread: everything except the three device callbacks.
//   - main device's audio thread: the callbacks. The render function runs under the
//     render lock, which the callback only try-locks: a busy lock skips the block
//     (silence) and counts it, so the audio thread never waits.
//   - getSecondary() / findSecondary() / getNumSecondaries() may also be called by the
//     render function on the audio thread: the list of secondaries changes only while
//     the message thread holds the render lock.
class AudioDeviceManager : public juce::AudioIODeviceCallback
{
public:
    using RenderFunction = std::function<void(const float* const* inputs, int numInputs, float* const* outputs,
                                              int numOutputs, int numSamples)>;

    struct LoadReport
    {
        double cpuUsage = 0.0; // the device layer's own figure, 0..1
        float peakLoad = 0.0f; // largest block time / block duration since the last report
        int32_t xruns = 0;     // device overruns since the last report
        int32_t skippedBlocks = 0;
    };

    AudioDeviceManager();
    ~AudioDeviceManager() override;

    // Message thread.
    void scanDevices(bool probe);
    std::vector<AudioDevice> getDevices() const;
    bool selectDevice(int id);
    // The scanned device with this id, or null; no copy of the list.
    const AudioDevice* findDevice(int id) const;
    AudioDevice* getSelectedDevice();
    const AudioDevice* getSelectedDevice() const;
    std::vector<int> getAvailableBufferSizes() const;
    int setBufferSize(int blockSize);
    void setSampleRate(double rate);
    float getLatencyMs() const;

    // Message thread (the lookups also from the render function, see above).
    bool openSecondaryDevice(int id);
    SecondaryOutput* findSecondary(int id) const;
    SecondaryOutput* getSecondary(int index) const;
    int getNumSecondaries() const { return static_cast<int>(secondaries.size()); }
    void closeSecondaryDevices();

    // Message thread.
    bool startAudio();
    void stopAudio();
    // Message thread. Waits for a block in progress; a block that arrives meanwhile is
    // skipped. An empty function leaves every block silent.
    void setRenderCallback(RenderFunction function);
    LoadReport takeLoadReport();

    // Device callbacks: main device's audio thread.
    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    friend class AudioDeviceManagerTestAccess;

    juce::AudioIODeviceType* findDriverType(const juce::String& typeName) const;
    int scanDriverType(juce::AudioIODeviceType& type, bool probe, int nextId);
    bool applySetup(juce::AudioIODeviceType& type, const AudioDevice& entry);
    void readBackOpenDevice(AudioDevice& entry);
    void recordPeakLoad(float load);

    std::unique_ptr<juce::AudioDeviceManager> deviceLayer;
    juce::AudioIODevice* currentDevice = nullptr;
    std::map<int, AudioDevice> devices;
    int32_t selectedId = -1;
    double currentRate = 48000.0;
    int32_t currentBufferSize = 256;
    RenderFunction renderFunction;
    juce::CriticalSection renderLock;
    std::atomic<int32_t> skippedBlocks{0};
    std::atomic<double> deviceRate{0.0};
    std::atomic<float> peakLoad{0.0f};
    int32_t lastXrunCount = 0;
    std::vector<std::unique_ptr<SecondaryOutput>> secondaries;

    static_assert(std::atomic<int32_t>::is_always_lock_free);
    static_assert(std::atomic<double>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE(AudioDeviceManager)
};
} // namespace zorvan
