/*
 * Applies gain to an outside stereo signal block by block and estimates its tempo on a
 * low-priority thread. process() fills the output and the meter, then adds a mono mix of the
 * result to a 12-second ring. run() wakes about every 4 seconds, copies the ring under the lock
 * and gives the copy to the detector once the lock is released. prepare() has to come first: until
 * then process() returns at once and setEnabled() starts no thread.
 */
#include "engine/mixer/LineInput.h"

#include "engine/foundation/StopAndJoin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvan
{
namespace
{
constexpr int tempoPassMs = 4000;
constexpr double windowSeconds = 12.0;

// Presents a copied window of mono float samples as an audio file to the beat detector.
// Reads outside the window give silence.
class WindowReader : public juce::AudioFormatReader
{
public:
    WindowReader(const std::vector<float>& samples, double rate)
        : juce::AudioFormatReader(nullptr, "line-in window"), source(samples)
    {
        sampleRate = rate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = 1;
        lengthInSamples = (juce::int64)samples.size();
    }

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destSamples[channel] == nullptr)
                continue;
            // The interface passes int pointers, but with usesFloatingPointData set the buffers
            // hold floats, hence the cast.
            auto* destination = reinterpret_cast<float*>(destSamples[channel]) + startOffsetInDestBuffer;
            for (int i = 0; i < numSamples; ++i)
            {
                const auto index = startSampleInFile + i;
                destination[i] = index >= 0 && index < lengthInSamples ? source[(size_t)index] : 0.0f;
            }
        }
        return true;
    }

private:
    // Held by reference, so the vector must outlive the reader and keep its size: lengthInSamples
    // was taken from it once, in the constructor.
    const std::vector<float>& source;
};
} // namespace

LineInput::LineInput() : juce::Thread("line-in tempo") {}

LineInput::~LineInput()
{
    // run() uses the window, its lock and the detector, so the thread has to end before these
    // members are destroyed.
    zorvan::stopAndJoin(*this);
}

void LineInput::prepare(double rate, int blockSize)
{
    // run() reads window, windowLength and sampleRate, so the thread must not be running while
    // they change. The enabled flag survives, and the last step below starts the thread again if
    // it is set.
    zorvan::stopAndJoin(*this);
    sampleRate = rate > 0.0 ? rate : 48000.0;
    capacity = 2 * std::max(blockSize, 64);
    output.assign((size_t)(2 * capacity), 0.0f);
    // Factor per block that lets the peak fall 20 dB per second. With 480 samples at 48000 Hz it
    // is 10^-0.01, about 0.977, and 100 such blocks bring the peak down to a tenth.
    meterDecay = (float)std::pow(10.0, -std::max(blockSize, 1) / sampleRate);

    windowLength = (int)(windowSeconds * sampleRate);
    window.assign((size_t)windowLength, 0.0f);
    windowWritePosition.store(0);
    windowFilled.store(false);
    detectedBpm.store(0.0f);
    confidence.store(0.0f);

    if (enabled.load())
        startThread(juce::Thread::Priority::low);
}

void LineInput::setEnabled(bool shouldBeEnabled)
{
    enabled.store(shouldBeEnabled);
    if (shouldBeEnabled)
    {
        // Before prepare() there is no window to analyse, and prepare() starts the thread itself
        // if the flag is set. Disabling leaves the thread alive with its passes skipped, so
        // enabling again may find it still running.
        if (!isThreadRunning() && windowLength > 0)
            startThread(juce::Thread::Priority::low);
        return;
    }
    detectedBpm.store(0.0f);
    confidence.store(0.0f);
}

void LineInput::process(const float* left, const float* right, int numSamples)
{
    if (capacity < 1 || numSamples > capacity)
        return;
    if (!enabled.load() || (left == nullptr && right == nullptr))
    {
        clear(numSamples);
        return;
    }
    if (numSamples <= 0)
        return;
    if (right == nullptr)
        right = left;
    if (left == nullptr)
        left = right;

    const float gain = std::pow(10.0f, gainDb.load() / 20.0f);
    float* outLeft = channelData(0);
    float* outRight = channelData(1);
    float blockPeak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        outLeft[i] = left[i] * gain;
        outRight[i] = right[i] * gain;
        blockPeak = std::max(blockPeak, std::max(std::abs(outLeft[i]), std::abs(outRight[i])));
    }
    peak.store(std::max(peak.load() * meterDecay, blockPeak));

    if (windowLength <= 0)
        return;
    const juce::ScopedTryLock tryLock(windowLock);
    if (!tryLock.isLocked())
        return; // the tempo thread is copying; this block only misses the window
    int position = windowWritePosition.load();
    for (int i = 0; i < numSamples; ++i)
    {
        window[(size_t)position] = (outLeft[i] + outRight[i]) * 0.5f;
        // After a wrap the position points at the oldest sample, which copyWindowInTimeOrder()
        // relies on. windowFilled stays set until prepare(), so the first estimate needs 12
        // seconds of input.
        if (++position == windowLength)
        {
            position = 0;
            windowFilled.store(true);
        }
    }
    windowWritePosition.store(position);
}

void LineInput::clear(int numSamples)
{
    if (capacity <= 0 || numSamples > capacity)
        return;
    const size_t bytes = sizeof(float) * (size_t)std::max(numSamples, 0);
    std::memset(channelData(0), 0, bytes);
    std::memset(channelData(1), 0, bytes);
    peak.store(0.0f);
}

bool LineInput::copyWindowInTimeOrder(std::vector<float>& copy, double& rate)
{
    const juce::ScopedLock lock(windowLock);
    if (windowLength <= 0 || !windowFilled.load())
        return false;
    // The write position splits the ring: with length 5 and position 2 the copy takes samples 2,
    // 3, 4 and then 0, 1.
    const auto oldest = window.begin() + windowWritePosition.load();
    copy.assign(oldest, window.end());
    copy.insert(copy.end(), window.begin(), oldest);
    rate = sampleRate;
    return true;
}

void LineInput::estimateTempo(std::vector<float>& copy, double rate)
{
    WindowReader reader(copy, rate);
    const auto result = detector.detect(reader, 0.0);
    // A pass that ends after the input was switched off must not bring back an estimate
    // that disabling has just cleared.
    if (threadShouldExit() || !enabled.load())
        return;
    // A weak result hides the tempo but still publishes its confidence: 124 BPM at 0.05 gives a
    // tempo of 0 and a confidence of 0.05.
    detectedBpm.store(result.bpm > 0.0f && result.confidence >= 0.1f ? result.bpm : 0.0f);
    confidence.store(result.confidence);
}

void LineInput::run()
{
    std::vector<float> copy;
    while (!threadShouldExit())
    {
        // The wait can end early when the thread is notified, so the exit flag is checked again
        // before a pass begins.
        wait(tempoPassMs);
        if (threadShouldExit())
            return;
        if (!enabled.load())
            continue;
        double rate = 0.0;
        if (copyWindowInTimeOrder(copy, rate))
            estimateTempo(copy, rate);
        tempoPasses.fetch_add(1);
    }
}
} // namespace zorvan
