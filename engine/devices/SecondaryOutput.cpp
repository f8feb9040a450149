/*
 * Runs a second sound card next to the master card, with a drift ring in each direction between
 * their two clocks. For output, the master side calls beginBlock(), mixes into getScratchChannel()
 * and calls endBlock(), which writes to outputRing; the card's own callback reads that ring. For
 * input, the callback writes inputRing, and pullInputs() moves a block into a buffer that
 * getInputChannel() exposes. open() must finish sizing the rings and buffers before it starts the
 * device, because the callback uses them at once.
 */
#include "engine/devices/SecondaryOutput.h"

#include "engine/devices/ChannelMask.h"
#include "engine/foundation/AtomicPeak.h"
#include "engine/foundation/LogNumbers.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{

namespace
{
void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// The listed rate nearest the master's, the earlier one on a tie.
double nearestRate(const juce::Array<double>& rates, double masterRate)
{
    // getFirst() gives 0 on an empty juce::Array, so open() asks for a nearest rate only when the
    // list has entries.
    double best = rates.getFirst();
    for (const auto rate : rates)
        if (std::abs(rate - masterRate) < std::abs(best - masterRate))
            best = rate;
    return best;
}

juce::String joinRates(const juce::Array<double>& rates)
{
    juce::StringArray texts;
    for (const auto rate : rates)
        texts.add(shortNumber(rate));
    return texts.joinIntoString(" ");
}
} // namespace

SecondaryOutput::~SecondaryOutput()
{
    // The device calls back into this object, so it has to be stopped before the members go away.
    closeDevice();
}

void SecondaryOutput::closeDevice()
{
    if (device != nullptr)
    {
        // Stopping first ends the callbacks, so that none runs while the device is closed and
        // deleted.
        device->stop();
        device->close();
        device.reset();
    }
}

void SecondaryOutput::close()
{
    // The device goes first: its callback reads outputRing, which is reset below.
    closeDevice();
    numOutputs = 0;
    deviceId = -1;
    name.clear();
    outputRing.reset();
}

// Opens the card at the master's rate, or the nearest it lists, and falls back to output only if
// it will not open with inputs. On false no device is left open. Whatever was open before is
// closed first, even if the new card then fails.
bool SecondaryOutput::open(juce::AudioIODeviceType& driverType, const juce::String& deviceName, int newDeviceId,
                           double masterRate, int masterBlockSize)
{
    close();

    // JUCE lists the names found by the last scan, so the driver type must have been scanned
    // before this call. An empty input name asks createDevice for an output-only device.
    const bool hasInputs = driverType.getDeviceNames(true).contains(deviceName);
    device.reset(driverType.createDevice(deviceName, hasInputs ? deviceName : juce::String()));
    if (device == nullptr)
        return false;

    const auto outputNames = device->getOutputChannelNames();
    // A card that names a single output is still asked for a stereo pair.
    const int outputsToAsk = outputNames.isEmpty() ? 0 : std::max(2, outputNames.size());
    if (outputsToAsk == 0 && !hasInputs)
    {
        log("secondary: " + deviceName + " has neither outputs to route to nor inputs to read");
        device.reset();
        return false;
    }

    // With a master at 48000 and a card listing 44100 and 88200, the distances are 3900 and 40200,
    // so 44100 is used. A card that lists no rates is simply asked for the master's.
    const auto rates = device->getAvailableSampleRates();
    double rate = masterRate;
    if (!rates.isEmpty() && !rates.contains(masterRate))
    {
        rate = nearestRate(rates, masterRate);
        log("secondary: " + deviceName + " cannot do " + shortNumber(masterRate) + " Hz, using " + shortNumber(rate));
    }

    const auto inputNames = device->getInputChannelNames();
    const int inputsToAsk = hasInputs ? inputNames.size() : 0;

    // Remembers whether the inputs survived the open: the retry clears it, so the input count
    // below is not raised to channels that were never opened.
    bool usedInputs = inputsToAsk > 0;
    // JUCE reports failure as a non-empty text; an empty one means the device is open.
    auto error = device->open(firstChannels(inputsToAsk), firstChannels(outputsToAsk), rate, masterBlockSize);
    if (error.isNotEmpty() && inputsToAsk > 0)
    {
        log("secondary: " + deviceName + " would not open with inputs (" + error + ") - trying output only");
        usedInputs = false;
        error = device->open({}, firstChannels(outputsToAsk), rate, masterBlockSize);
    }
    if (error.isNotEmpty())
    {
        log("secondary: " + deviceName + " would not open - " + error);
        device.reset();
        return false;
    }

    // JACK counts a channel as active only once its port connection shows up, a cycle
    // after the open; sizing the rings from that early figure would leave a channel
    // silent for good. The channels that exist and were asked for are the honest count.
    const int grantedOutputs =
        std::max(device->getActiveOutputChannels().countNumberOfSetBits(), std::min(outputsToAsk, outputNames.size()));
    // Takes the larger of what the driver reports and what was both asked for and named. After an
    // output-only retry the second figure is 0, so just the driver's own count remains.
    const int grantedInputs = std::max(device->getActiveInputChannels().countNumberOfSetBits(),
                                       std::min(usedInputs ? inputsToAsk : 0, inputNames.size()));

    // Reached when an input-only card lost its inputs in the retry. The device is open by now, so
    // it needs closeDevice() rather than a bare reset.
    if (outputsToAsk == 0 && grantedInputs == 0)
    {
        log("secondary: " + deviceName + " opened with neither inputs nor outputs");
        closeDevice();
        return false;
    }

    deviceId = newDeviceId;
    name = deviceName;
    typeName = driverType.getTypeName();
    numOutputs = grantedOutputs;
    numInputs = grantedInputs;

    // Uses the block size the device settled on, which may differ from the one requested, and
    // needs the channel counts set just above.
    sizeRings(device->getCurrentBufferSizeSamples(), masterBlockSize);

    // Read back from the device, because a driver may run at another rate than it was asked for.
    sampleRate = device->getCurrentSampleRate();
    if (masterRate > 0.0 && sampleRate > 0.0)
    {
        // Each ratio is the writer's rate over the reader's. With the master at 48000 and the card
        // at 44100, the output ring gets 1.088435 and the input ring 0.91875. Gaps of 1 Hz or less
        // still set the ratio but are not logged.
        outputRing.setNominalRatio(masterRate / sampleRate);
        inputRing.setNominalRatio(sampleRate / masterRate);
        if (std::abs(masterRate - sampleRate) > 1.0)
            log("secondary: " + deviceName + " runs at " + shortNumber(sampleRate) + " against the master's " +
                shortNumber(masterRate) + " - converting at " + fixedNumber(masterRate / sampleRate, 6));
    }

    outputRing.primeToTarget();
    inputRing.primeToTarget();
    sizeBlocks(masterBlockSize);

    if (!typeName.containsIgnoreCase("ASIO"))
        log("secondary: " + deviceName + " is on " + typeName +
            ". A second card holds its rate far better on ASIO; expect dropouts here.");

    // Comes after all the setup because the callback may run on the driver's thread straight away,
    // reading the rings, the channel counts and sampleRate.
    device->start(this);
    logOpened(inputNames, outputNames, hasInputs);
    return true;
}

// The target fill is eight of the larger block, at least 256 samples, and the capacity four times
// that, at least 4096. Blocks of 512 give a target of 4096 and a capacity of 16384, which at 48000
// Hz is 85.3 ms of delay; blocks of 16 fall under both floors and get 256 and 4096.
void SecondaryOutput::sizeRings(int deviceBlockSize, int masterBlockSize)
{
    const int block = std::max(deviceBlockSize, masterBlockSize);
    ringTarget = std::max(8 * block, 256);
    ringCapacity = std::max(4 * ringTarget, 4096);
    // The cap at maxRingChannels matters elsewhere: the pointer arrays in the callback and the
    // block methods have exactly that many entries.
    outputRing.prepare(std::min(numOutputs, maxRingChannels), ringCapacity, ringTarget);
    if (numInputs > 0)
        inputRing.prepare(std::min(numInputs, maxRingChannels), ringCapacity, ringTarget);
}

// Leaves room for master blocks up to four times the announced size, at least 4096 samples; longer
// ones are turned away by the block methods. Buffers that already fit are cleared but not
// reallocated, and at least one channel is kept even when the card has none in that direction.
void SecondaryOutput::sizeBlocks(int masterBlockSize)
{
    const int length = std::max(4 * masterBlockSize, 4096);
    const auto resize = [length](juce::AudioBuffer<float>& block, int channels)
    {
        if (block.getNumChannels() != channels || block.getNumSamples() != length)
            block.setSize(channels, length);
        block.clear();
    };
    resize(scratch, std::max(numOutputs, 1));
    resize(inputs, std::max(numInputs, 1));
    scratchMarkedClear = true;
}

void SecondaryOutput::logOpened(const juce::StringArray& inputNames, const juce::StringArray& outputNames,
                                bool hasInputs)
{
    const auto prefix = "secondary: " + name;
    const double currentRate = device->getCurrentSampleRate();
    const int blockSize = device->getCurrentBufferSizeSamples();
    // The ring's target fill as time at the card's rate; this is the lateness quoted for inputs
    // below.
    const double targetMs = sampleRate > 0.0 ? ringTarget * 1000.0 / sampleRate : 0.0;

    log(prefix + " offers rates: " + joinRates(device->getAvailableSampleRates()));
    log(prefix + " actual rate " + fixedNumber(currentRate, 2) + " Hz, buffer " + juce::String(blockSize) + " (" +
        fixedNumber(blockSize * 1000.0 / std::max(currentRate, 1.0), 3) + " ms)");
    log(prefix + " open, " + juce::String(numOutputs) + " out / " + juce::String(numInputs) + " in at " +
        shortNumber(currentRate) + " Hz, buffer " + juce::String(blockSize) + ", ring " + juce::String(ringCapacity) +
        ", target " + juce::String(ringTarget) + " (" + fixedNumber(targetMs, 1) + " ms)");
    if (numInputs > 0)
        log(prefix + " inputs: " + inputNames.joinIntoString(", "));
    if (numOutputs > 0)
        log(prefix + " outputs: " + outputNames.joinIntoString(", "));
    if (numInputs > 0)
        log(prefix + " inputs readable, arriving " + fixedNumber(targetMs, 1) +
            " ms late - too late for timecode, fine for a mic");
    else if (hasInputs)
        log(prefix + " gave up no inputs; routing one here will stay silent");
}

int SecondaryOutput::readFromRing(DriftRing& ring, float* const* channelPointers, int numSamples)
{
    // Both directions share this switch. Relaxed order is enough because the flag guards no other
    // data, and a change simply takes effect on a later read.
    return driftCorrection.load(std::memory_order_relaxed) ? ring.readCorrected(channelPointers, numSamples)
                                                           : ring.read(channelPointers, numSamples);
}

void SecondaryOutput::pullInputs(int numSamples)
{
    // Covers a card without inputs, a ring that was never prepared, and a block longer than the
    // buffer, which would be written past its end.
    if (numInputs < 1 || inputRing.getChannels() < 1 || inputRing.getCapacity() < 1 ||
        numSamples > inputs.getNumSamples())
        return;

    std::array<float*, maxRingChannels> pointers{};
    // The smallest of the four limits keeps the loop inside both the pointer array and the buffer.
    const int channels = std::min({numInputs, maxRingChannels, inputRing.getChannels(), inputs.getNumChannels()});
    for (int channel = 0; channel < channels; ++channel)
        pointers[static_cast<size_t>(channel)] = inputs.getWritePointer(channel);
    readFromRing(inputRing, pointers.data(), numSamples);
    // Has to follow the read, since the peaks are taken from the samples just fetched.
    raiseInputPeaks(numSamples);
}

void SecondaryOutput::raiseInputPeaks(int numSamples)
{
    // Metering has its own channel limit, so inputs beyond numInputPeaks can be read but show no
    // level.
    const int channels = std::min({numInputs, numInputPeaks, inputs.getNumChannels()});
    for (int channel = 0; channel < channels; ++channel)
    {
        const float* samples = inputs.getReadPointer(channel);
        float blockPeak = 0.0f;
        for (int i = 0; i < numSamples; ++i)
            blockPeak = std::max(blockPeak, std::abs(samples[i]));

        // The message thread may take (and zero) the peak at any moment.
        raiseAtomic(inputPeaks[static_cast<size_t>(channel)], blockPeak);
    }
}

// The pointer leads into the internal buffer and its samples are overwritten by the next
// pullInputs(), so it is meant for use within the block. Callers must expect nullptr for a channel
// or length outside the buffer.
const float* SecondaryOutput::getInputChannel(int channel, int numSamples) const
{
    if (channel < 0 || channel >= numInputs || channel >= inputs.getNumChannels() ||
        numSamples > inputs.getNumSamples())
        return nullptr;
    return inputs.getReadPointer(channel);
}

void SecondaryOutput::beginBlock(int numSamples)
{
    if (numSamples > scratch.getNumSamples() || scratch.getNumChannels() < numOutputs)
        return;
    // Clearing is skipped when nothing was written since the whole buffer was last silent.
    if (!scratchMarkedClear)
        for (int channel = 0; channel < scratch.getNumChannels(); ++channel)
            juce::FloatVectorOperations::clear(scratch.getWritePointer(channel), numSamples);
    // The flag speaks for the full buffer. Clearing 512 samples of 4096 says nothing about the
    // rest, which a longer earlier block may have filled, so it stays false and the next block
    // clears again.
    scratchMarkedClear = numSamples == scratch.getNumSamples();
}

float* SecondaryOutput::getScratchChannel(int channel, int numSamples)
{
    if (channel < 0 || channel >= scratch.getNumChannels() || numSamples > scratch.getNumSamples())
        return nullptr;
    // Handing out a writable pointer counts as writing, because what the caller does with it
    // cannot be seen here.
    scratchMarkedClear = false;
    return scratch.getWritePointer(channel);
}

void SecondaryOutput::endBlock(int numSamples)
{
    if (numSamples > scratch.getNumSamples() || numOutputs < 1)
        return;
    std::array<const float*, maxRingChannels> pointers{};
    const int channels = std::min({numOutputs, maxRingChannels, outputRing.getChannels(), scratch.getNumChannels()});
    for (int channel = 0; channel < channels; ++channel)
        pointers[static_cast<size_t>(channel)] = scratch.getReadPointer(channel);
    outputRing.write(pointers.data(), numSamples);
}

// Sends ready-made channels straight to the output ring, without the scratch buffer. The check
// drops the block while the ring has no storage, as before the first open().
void SecondaryOutput::push(const float* const* channelPointers, int numSamples)
{
    if (outputRing.getChannels() > 0 && outputRing.getCapacity() > 0)
        outputRing.write(channelPointers, numSamples);
}

float SecondaryOutput::takeInputPeak(int channel)
{
    if (channel < 0 || channel >= numInputPeaks)
        return 0.0f;
    // Reading and zeroing in one atomic step means a peak raised by the audio side in between is
    // not lost.
    return inputPeaks[static_cast<size_t>(channel)].exchange(0.0f);
}

// JUCE calls this before the callbacks begin, also when a driver restarts the device, so stale
// samples and old statistics do not carry over into the new run.
void SecondaryOutput::audioDeviceAboutToStart(juce::AudioIODevice*)
{
    outputRing.primeToTarget();
    outputRing.resetStats();
    inputRing.primeToTarget();
    inputRing.resetStats();
}

void SecondaryOutput::audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                                       float* const* outputChannelData, int numOutputChannels,
                                                       int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    if (numSamples < 1)
        return;
    // Denormal floats can be very slow to compute with; this flushes them to zero until the
    // callback returns.
    const juce::ScopedNoDenormals noDenormals;
    const auto startTicks = juce::Time::getHighResolutionTicks();

    // Input is handled before the output check below, so a card with inputs alone still delivers
    // its samples.
    if (inputChannelData != nullptr && inputRing.getChannels() > 0 && inputRing.getCapacity() > 0)
    {
        std::array<const float*, maxRingChannels> pointers{};
        const int available = std::min({numInputChannels, numInputs, maxRingChannels});
        for (int channel = 0; channel < available; ++channel)
            pointers[static_cast<size_t>(channel)] = inputChannelData[channel];
        inputRing.write(pointers.data(), numSamples);
    }

    if (outputChannelData == nullptr)
        return;
    // The driver plays whatever its buffers hold, so channels the ring does not feed must be
    // silenced. With a 2-channel ring on an 8-channel card, channels 2 to 7 are cleared here;
    // without a ring, every channel is.
    const int ringChannels = outputRing.getChannels();
    for (int channel = std::max(0, ringChannels); channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear(outputChannelData[channel], numSamples);
    if (ringChannels < 1 || numOutputChannels < 1)
        return;

    std::array<float*, maxRingChannels> pointers{};
    const int fed = std::min(ringChannels, numOutputChannels);
    for (int channel = 0; channel < fed; ++channel)
        pointers[static_cast<size_t>(channel)] = outputChannelData[channel];
    readFromRing(outputRing, pointers.data(), numSamples);

    if (sampleRate > 0.0)
    {
        // Compares the time spent with the time the block lasts: 512 samples at 48000 Hz last
        // 10.67 ms, so 2.67 ms of work is a ratio of 0.25. The smoothed load moves a twentieth of
        // the way each time, from 0 to 0.0125 here, while a ratio of 1 or more counts as an
        // overrun at once.
        const double elapsed =
            juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - startTicks);
        const double ratio = elapsed / (numSamples / sampleRate);
        load.store(static_cast<float>(0.95 * load.load(std::memory_order_relaxed) + 0.05 * ratio),
                   std::memory_order_relaxed);
        if (ratio >= 1.0)
            overruns.fetch_add(1, std::memory_order_relaxed);
    }
}
} // namespace zorvan
