/*
 * Scans every driver type into a map of devices keyed by id, opens one of them as the main device
 * and opens others beside it. scanDevices fills the map, selectDevice turns an entry into a setup
 * request, and readBackOpenDevice then overwrites the entry with what the driver really opened.
 * The rate and block size read back are also what openSecondaryDevice asks of later devices, so
 * the main device is selected first. Both look ids up in the map and need a scan before them. The
 * secondary list changes only under the render lock, while slow opening and closing stays outside
 * it.
 */
#include "engine/devices/AudioDeviceManager.h"

#include "engine/devices/BluetoothAudio.h"
#include "engine/devices/ChannelMask.h"
#include "engine/foundation/LogNumbers.h"

namespace zorvan
{

namespace
{
// Used when a probed device reports no rate at all, and when applySetup meets a rate outside 44100
// to 96000.
constexpr double fallbackRate = 48000.0;
constexpr int fallbackBlockSize = 512;
// Only triggers a log line: a device that opens at 16000 Hz is still selected and played.
constexpr double lowestRateWorthMixing = 32000.0;

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// Needs a rate above 0. 512 samples at 48000 Hz give 512 / 48000 * 1000 = 10.67 ms.
float blockLatencyMs(int blockSize, double rate)
{
    return static_cast<float>(blockSize / rate * 1000.0);
}

// Opens the device briefly to learn its channels, rate and block size; false when the
// driver type cannot create it.
bool probeDevice(juce::AudioIODeviceType& type, const juce::String& outName, const juce::String& inName,
                 AudioDevice& entry)
{
    // The device is owned here and destroyed on return, so a probe leaves nothing held.
    const std::unique_ptr<juce::AudioIODevice> device(type.createDevice(outName, inName));
    if (device == nullptr)
        return false;
    entry.outputChannelNames = device->getOutputChannelNames();
    entry.inputChannelNames = device->getInputChannelNames();
    entry.numOutputs = entry.outputChannelNames.size();
    entry.numInputs = entry.inputChannelNames.size();

    // No open() call is made here, so the device may have no current rate yet. The last listed
    // rate is taken then, and it can be high: an entry recorded at 192000 is later asked for 48000
    // by applySetup.
    double rate = device->getCurrentSampleRate();
    if (rate <= 0.0)
    {
        const auto rates = device->getAvailableSampleRates();
        rate = rates.isEmpty() ? fallbackRate : rates.getLast();
    }
    int blockSize = device->getCurrentBufferSizeSamples();
    if (blockSize < 1)
        blockSize = device->getDefaultBufferSize();
    entry.sampleRate = rate;
    entry.bufferSize = blockSize;
    entry.latencyMs = blockLatencyMs(blockSize, rate);
    return true;
}
} // namespace

AudioDeviceManager::AudioDeviceManager() : deviceLayer(std::make_unique<juce::AudioDeviceManager>())
{
    // No saved state: the layer may open its own default device here, with no callback
    // attached; selectDevice replaces it with the chosen one.
    deviceLayer->initialise(2, 2, nullptr, true, {}, nullptr);
}

AudioDeviceManager::~AudioDeviceManager()
{
    // The order matters: the callback is detached while the layer still exists, the main device
    // goes with the layer, and the secondaries go last because the render function may use them
    // until then.
    stopAudio();
    deviceLayer.reset();
    closeSecondaryDevices();
}

// The name must match exactly. The returned type belongs to deviceLayer and must not be deleted or
// kept beyond it.
juce::AudioIODeviceType* AudioDeviceManager::findDriverType(const juce::String& typeName) const
{
    if (deviceLayer == nullptr)
        return nullptr;
    for (auto* type : deviceLayer->getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return type;
    return nullptr;
}

void AudioDeviceManager::scanDevices(bool probe)
{
    // Pointers from findDevice and getSelectedDevice dangle from here on, and ids start again at
    // 0.
    devices.clear();
    bluetoothAudio::refresh();
    if (deviceLayer == nullptr)
        return;

    int nextId = 0;
    for (auto* type : deviceLayer->getAvailableDeviceTypes())
    {
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        const auto before = devices.size();
        nextId = scanDriverType(*type, probe, nextId);
        log("  scan: " + type->getTypeName() + " -> " + juce::String(static_cast<int>(devices.size() - before)) +
            " device(s) in " + shortNumber(juce::Time::getMillisecondCounterHiRes() - startMs) + " ms");
    }
}

// Returns the id for the next driver type to continue from, which keeps ids unique across types.
int AudioDeviceManager::scanDriverType(juce::AudioIODeviceType& type, bool probe, int nextId)
{
    type.scanForDevices();
    const auto outputNames = type.getDeviceNames(false);
    const auto inputNames = type.getDeviceNames(true);
    // A name listed for both directions becomes one entry with inputs and outputs, not two.
    auto allNames = outputNames;
    for (const auto& name : inputNames)
        allNames.addIfNotAlreadyThere(name);

    for (const auto& name : allNames)
    {
        // An empty name means the device lacks that direction; both the probe and the plain scan
        // below rely on it.
        const auto outName = outputNames.contains(name) ? name : juce::String();
        const auto inName = inputNames.contains(name) ? name : juce::String();
        AudioDevice entry;
        entry.id = nextId;
        entry.name = name;
        entry.typeName = type.getTypeName();
        if (probe)
        {
            // A failed probe uses up no id. Starting at 3 with three names of which the second
            // fails, the entries get 3 and 4 and the method returns 5.
            if (!probeDevice(type, outName, inName, entry))
                continue;
        }
        else
        {
            entry.numInputs = inName.isNotEmpty() ? -1 : 0;
            entry.numOutputs = outName.isNotEmpty() ? -1 : 0;
        }
        devices[nextId] = entry;
        ++nextId;
    }
    return nextId;
}

// Returns copies in ascending id order, as the map is sorted by key; later changes to an entry do
// not reach them.
std::vector<AudioDevice> AudioDeviceManager::getDevices() const
{
    std::vector<AudioDevice> list;
    list.reserve(devices.size());
    for (const auto& entry : devices)
        list.push_back(entry.second);
    return list;
}

// The pointer stays good until the next scan, since map entries do not move when others are added.
AudioDevice* AudioDeviceManager::getSelectedDevice()
{
    const auto found = devices.find(selectedId);
    return found != devices.end() ? &found->second : nullptr;
}

const AudioDevice* AudioDeviceManager::getSelectedDevice() const
{
    return findDevice(selectedId);
}

const AudioDevice* AudioDeviceManager::findDevice(int id) const
{
    const auto found = devices.find(id);
    return found != devices.end() ? &found->second : nullptr;
}

bool AudioDeviceManager::selectDevice(int id)
{
    const auto found = devices.find(id);
    if (found == devices.end())
        return false;
    selectedId = id;
    auto& entry = found->second;

    if (auto* type = findDriverType(entry.typeName))
        if (!applySetup(*type, entry))
            return false;

    // The setup was only a request and the driver may have settled on other values, so the entry
    // is corrected after the device is open.
    readBackOpenDevice(entry);
    return true;
}

// Reached only with a type from findDriverType, which implies that deviceLayer is not null.
bool AudioDeviceManager::applySetup(juce::AudioIODeviceType& type, const AudioDevice& entry)
{
    // The type is switched first because setAudioDeviceSetup looks the device names up in the
    // current type.
    deviceLayer->setCurrentAudioDeviceType(type.getTypeName(), true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    // Tested against 0 rather than for a positive count, because -1 from a plain scan means there
    // are channels not yet counted.
    setup.outputDeviceName = entry.numOutputs != 0 ? entry.name : juce::String();
    setup.inputDeviceName = entry.numInputs != 0 ? entry.name : juce::String();
    // After a plain scan rate and buffer are both 0, which becomes a request for 48000 Hz and 512
    // samples. A rate of 44100 passes unchanged.
    setup.sampleRate = entry.sampleRate >= 44100.0 && entry.sampleRate <= 96000.0 ? entry.sampleRate : fallbackRate;
    setup.bufferSize = entry.bufferSize < 1 ? fallbackBlockSize : entry.bufferSize;
    log("AudioDeviceManager: asking " + entry.name + " for " + shortNumber(setup.sampleRate) + " Hz, buffer " +
        juce::String(setup.bufferSize));

    // One unknown count (-1) is enough to leave both channel choices to the layer's defaults;
    // explicit masks are built only when both are known.
    const bool countsKnown = entry.numInputs >= 0 && entry.numOutputs >= 0;
    setup.useDefaultInputChannels = !countsKnown;
    setup.useDefaultOutputChannels = !countsKnown;
    if (countsKnown)
    {
        setup.inputChannels = firstChannels(entry.numInputs);
        setup.outputChannels = firstChannels(entry.numOutputs);
    }

    // An empty string means success; otherwise it holds the driver's reason.
    const auto error = deviceLayer->setAudioDeviceSetup(setup, true);
    if (error.isNotEmpty())
    {
        log("AudioDeviceManager: setAudioDeviceSetup failed - " + error);
        return false;
    }
    return true;
}

// With no open device the entry keeps its scanned values.
void AudioDeviceManager::readBackOpenDevice(AudioDevice& entry)
{
    auto* device = deviceLayer != nullptr ? deviceLayer->getCurrentAudioDevice() : nullptr;
    if (device == nullptr)
        return;

    entry.numInputs = device->getActiveInputChannels().countNumberOfSetBits();
    entry.numOutputs = device->getActiveOutputChannels().countNumberOfSetBits();
    const double rate = device->getCurrentSampleRate();
    const int blockSize = device->getCurrentBufferSizeSamples();
    entry.sampleRate = rate;
    entry.bufferSize = blockSize;
    // Kept outside the entry as well, because secondary devices are opened with these two values.
    currentRate = rate;
    currentBufferSize = blockSize;
    // Stops before the division by the rate; the entry keeps its earlier latency.
    if (rate <= 0.0)
        return;

    entry.latencyMs = blockLatencyMs(blockSize, rate);
    if (rate < lowestRateWorthMixing)
        log("AudioDeviceManager: " + entry.name + " opened at " + shortNumber(rate) +
            " Hz - far below anything worth mixing on. Everything will play, and everything will sound muffled.");
}

std::vector<int> AudioDeviceManager::getAvailableBufferSizes() const
{
    auto* device = deviceLayer != nullptr ? deviceLayer->getCurrentAudioDevice() : nullptr;
    if (device == nullptr)
        return {};
    const auto sizes = device->getAvailableBufferSizes();
    std::vector<int> sorted(sizes.begin(), sizes.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Returns the size in effect, which can differ from the one asked for: a driver that turns 300
// into 256 makes this return 256.
int AudioDeviceManager::setBufferSize(int blockSize)
{
    if (deviceLayer == nullptr)
        return currentBufferSize;

    // Starting from the current setup keeps device names, rate and channels as they are, so only
    // the buffer changes.
    auto setup = deviceLayer->getAudioDeviceSetup();
    setup.bufferSize = blockSize;
    const auto error = deviceLayer->setAudioDeviceSetup(setup, true);
    if (error.isNotEmpty())
        log("AudioDeviceManager: buffer " + juce::String(blockSize) + " refused - " + error);

    // Read back after a refusal too, so the records follow the device and not the request. Without
    // an open device the requested size is recorded.
    auto* device = deviceLayer->getCurrentAudioDevice();
    const int size = device != nullptr ? device->getCurrentBufferSizeSamples() : blockSize;
    const double rate = device != nullptr ? device->getCurrentSampleRate() : currentRate;
    currentBufferSize = size;
    if (auto* entry = getSelectedDevice())
    {
        entry->bufferSize = size;
        if (rate > 0.0)
            entry->latencyMs = blockLatencyMs(size, rate);
    }

    const double blockMs = rate > 0.0 ? size / rate * 1000.0 : 0.0;
    log("AudioDeviceManager: buffer now " + juce::String(size) + " samples (" + fixedNumber(blockMs, 2) + " ms at " +
        shortNumber(rate) + " Hz)");
    return size;
}

// Updates the records without reopening the device. The entry's latency is worked out again from
// its stored block size: 512 samples go from 10.67 ms at 48000 Hz to 5.33 ms at 96000.
void AudioDeviceManager::setSampleRate(double rate)
{
    currentRate = rate;
    if (auto* entry = getSelectedDevice())
    {
        entry->sampleRate = rate;
        entry->latencyMs = blockLatencyMs(entry->bufferSize, rate);
    }
}

float AudioDeviceManager::getLatencyMs() const
{
    const auto* entry = getSelectedDevice();
    return entry != nullptr ? entry->latencyMs : 0.0f;
}

// Returns true for a device that is already open here, without opening it twice; the main device
// is refused.
bool AudioDeviceManager::openSecondaryDevice(int id)
{
    const auto found = devices.find(id);
    if (found == devices.end())
        return false;
    if (id == selectedId)
    {
        log("secondary: that device is already the master");
        return false;
    }
    if (findSecondary(id) != nullptr)
        return true;

    const auto& entry = found->second;
    auto* type = findDriverType(entry.typeName);
    if (type == nullptr)
    {
        log("secondary: no driver named " + entry.typeName);
        return false;
    }

    auto secondary = std::make_unique<SecondaryOutput>();
    // Opened before the lock is taken, so a slow driver does not cost the main device any blocks.
    if (!secondary->open(*type, entry.name, id, currentRate, currentBufferSize))
        return false;

    // The render function may be walking the list on the audio thread; holding its lock
    // makes that block skip instead of seeing the vector mid-change.
    const juce::ScopedLock renderIsOut(renderLock);
    secondaries.push_back(std::move(secondary));
    return true;
}

// Takes no lock. The pointer holds until closeSecondaryDevices, even if the vector grows, because
// each output is allocated on its own.
SecondaryOutput* AudioDeviceManager::findSecondary(int id) const
{
    for (const auto& secondary : secondaries)
        if (secondary->getDeviceId() == id)
            return secondary.get();
    return nullptr;
}

// Indices follow the order of opening; one out of range gives null.
SecondaryOutput* AudioDeviceManager::getSecondary(int index) const
{
    if (index < 0 || index >= static_cast<int>(secondaries.size()))
        return nullptr;
    return secondaries[static_cast<size_t>(index)].get();
}

// The swap empties the shared list in a moment under the lock, and the slow closing then runs with
// blocks still rendering. Every output is closed before the first is destroyed, and they are
// destroyed from the last opened to the first.
void AudioDeviceManager::closeSecondaryDevices()
{
    std::vector<std::unique_ptr<SecondaryOutput>> closing;
    {
        const juce::ScopedLock renderIsOut(renderLock);
        closing.swap(secondaries);
    }
    for (auto& secondary : closing)
        secondary->close();
    while (!closing.empty())
        closing.pop_back();
}
} // namespace zorvan
