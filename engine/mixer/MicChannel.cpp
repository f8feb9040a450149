/*
 * Renders a microphone through gain, a three-band EQ and an insert rack, and works out how far
 * other audio should be ducked while someone talks. process() picks up changed EQ gains, filters
 * both channels, then meters and runs the detector on the left channel before the inserts alter
 * the buffer in place. clear() takes its place when there is no input: it writes silence and lets
 * the ducking gain recover. Both return without touching the output until prepare() has set the
 * capacity, or when a block exceeds it.
 */
#include "engine/mixer/MicChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvan
{
namespace
{
constexpr double bandFrequency[3] = {60.0, 1000.0, 12000.0};
constexpr double bandQ[3] = {0.707, 0.9, 0.707};
constexpr int bandType[3] = {EQFilter::lowShelf, EQFilter::peaking, EQFilter::highShelf};
} // namespace

void MicChannel::prepare(double rate, int blockSize)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    capacity = 2 * std::max(blockSize, 64);
    output.assign((size_t)(2 * capacity), 0.0f);
    meterDecay = (float)std::pow(10.0, -std::max(blockSize, 1) / sampleRate);

    for (int band = 0; band < numBands; ++band)
    {
        // The gain is read once so that the filters and appliedEqDb agree; a change made meanwhile
        // is then picked up by applyEqChanges() in the next processed block.
        const float gain = eqDb[band].load();
        for (int channel = 0; channel < 2; ++channel)
        {
            auto& filter = filterFor(channel, band);
            filter.setSampleRate(sampleRate);
            filter.configure(bandType[band], bandFrequency[band], bandQ[band], gain);
            filter.reset();
        }
        appliedEqDb[band] = gain;
    }
    duckGain.store(1.0f);
    envelope = 0.0f;
    // While this is true, clear() on a disabled strip skips clearTails(); the first block sent
    // through the rack sets it to false.
    insertTailsSilent = true;
    inserts.prepare(sampleRate, std::max(blockSize, 64));
}

void MicChannel::setEqDb(int band, float dB)
{
    if (band >= 0 && band < numBands)
        eqDb[band].store(std::clamp(dB, -26.0f, 26.0f));
}

float MicChannel::getEqDb(int band) const
{
    return band >= 0 && band < numBands ? eqDb[band].load() : 0.0f;
}

float MicChannel::coefficientFor(float milliseconds) const
{
    const double samples = milliseconds * 0.001 * sampleRate;
    // One-pole smoothing factor: after the given time about 37% of the distance to the target is
    // left. 40 ms at 48000 Hz is 1920 samples, giving about 0.99948. Times of one sample or less,
    // including zero and negative ones, use exp(-1), which avoids a division by zero.
    return samples <= 1.0 ? 0.36787945f : (float)std::exp(-1.0 / samples);
}

void MicChannel::process(const float* left, const float* right, int numSamples)
{
    if (numSamples > capacity || capacity <= 0)
        return;
    if (!enabled.load() || (left == nullptr && right == nullptr))
    {
        clear(numSamples);
        return;
    }
    if (numSamples <= 0)
        return;

    applyEqChanges();
    const float gain = std::pow(10.0f, gainDb.load() / 20.0f);
    renderChannel(0, left != nullptr ? left : right, gain, numSamples);
    renderChannel(1, right != nullptr ? right : left, gain, numSamples);

    const float* outLeft = channelData(0);
    float blockPeak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        blockPeak = std::max(blockPeak, std::abs(outLeft[i]));
    peak.store(std::max(peak.load() * meterDecay, blockPeak));

    detectTalkOver(outLeft, numSamples);
    inserts.process(channelData(0), channelData(1), numSamples);
    insertTailsSilent = false;
}

void MicChannel::applyEqChanges()
{
    for (int band = 0; band < numBands; ++band)
    {
        const float requested = eqDb[band].load();
        // Exact comparison works because appliedEqDb holds a copy of the value last requested.
        // Filters are left alone while nothing has changed.
        if (requested == appliedEqDb[band])
            continue;
        filterFor(0, band).setGain(requested);
        filterFor(1, band).setGain(requested);
        appliedEqDb[band] = requested;
    }
}

void MicChannel::renderChannel(int channel, const float* input, float gain, int numSamples)
{
    float* out = channelData(channel);
    auto& low = filterFor(channel, 0);
    auto& mid = filterFor(channel, 1);
    auto& high = filterFor(channel, 2);
    for (int i = 0; i < numSamples; ++i)
        out[i] = high.processSample(mid.processSample(low.processSample(input[i] * gain)));
}

void MicChannel::detectTalkOver(const float* samples, int numSamples)
{
    const float attack = coefficientFor(attackMs.load());
    const float release = coefficientFor(releaseMs.load());
    const float threshold = std::pow(10.0f, thresholdDb.load() / 20.0f);
    const float ducked = std::pow(10.0f, duckDepthDb.load() / 20.0f);
    const bool talkHeld = talk.load();

    float env = envelope;
    float gain = duckGain.load(std::memory_order_relaxed);
    bool ducking = talkHeld;
    for (int i = 0; i < numSamples; ++i)
    {
        const float v = std::abs(samples[i]);
        // The envelope rises at the attack rate and falls at the release rate. With a 400 ms
        // release and a -40 dB threshold (0.01), a full-scale envelope needs about 1.8 seconds of
        // silence to drop below it, which bridges pauses between words.
        env = v + (env - v) * (env < v ? attack : release);
        const bool voice = talkHeld || env > threshold;
        const float target = voice ? ducked : 1.0f;
        ducking = ducking || voice;
        // Moving down towards the ducked level uses the attack time, moving back to 1 the release
        // time. The loop runs per sample, but one gain is published per block, the value after its
        // last sample.
        gain = target + (gain - target) * (target < gain ? attack : release);
    }
    envelope = env;
    duckGain.store(gain);
    duckingActive.store(ducking);
}

void MicChannel::clear(int numSamples)
{
    if (numSamples > capacity || capacity < 1)
        return;
    const int count = std::max(numSamples, 0);
    std::memset(channelData(0), 0, sizeof(float) * (size_t)count);
    std::memset(channelData(1), 0, sizeof(float) * (size_t)count);
    peak.store(0.0f);

    // The same release curve as in detectTalkOver(), written as a step towards 1. From a gain of
    // 0.25 with a 400 ms release, it reaches about 0.72 after 400 ms of cleared blocks.
    const float step = 1.0f - (float)std::exp(-1.0 / std::max(releaseMs.load() * 0.001 * sampleRate, 1.0));
    float gain = duckGain.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        gain += (1.0f - gain) * step;
    duckGain.store(gain);
    duckingActive.store(false);

    // An enabled microphone with nothing routed still lets its delay and reverb ring out;
    // a disabled one falls silent at once.
    if (enabled.load())
    {
        inserts.process(channelData(0), channelData(1), count);
        insertTailsSilent = false;
    }
    else if (!insertTailsSilent)
    {
        // Clearing the lines is a few megabytes of stores; once is enough while nothing
        // feeds the rack.
        inserts.clearTails();
        // Stays true until the rack processes again, so a strip left disabled pays for the
        // clearing once.
        insertTailsSilent = true;
    }
}
} // namespace zorvan
