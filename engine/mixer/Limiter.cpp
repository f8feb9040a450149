/*
 * Delays every channel through a ring buffer and scales all of them by one shared gain, so the
 * balance between channels survives limiting. For each sample, process() estimates the true peak
 * over the channels, takes the maximum over the lookahead window and derives the gain from it. The
 * same write position serves the delay lines and the peak window, which keeps a delayed sample and
 * its peak in step. prepare() must run first; until then process() returns without touching the
 * signal.
 */
#include "engine/mixer/Limiter.h"

#include "engine/foundation/AtomicPeak.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
Limiter::Limiter(float ceilingLinear) : ceiling(ceilingLinear) {}

void Limiter::prepare(double sampleRate, int numChannels)
{
    channelCount = numChannels >= 2 ? numChannels : 1;
    // 1.5 ms is 72 samples at 48000 Hz; very low rates still get one, since the ring buffers need
    // a length to wrap at.
    const int samples = (int)(1.5 * sampleRate / 1000.0);
    lookahead = samples >= 2 ? samples : 1;

    delayLines.assign((size_t)(channelCount * lookahead), 0.0f);
    peakWindow.assign((size_t)lookahead, 0.0f);
    histories.assign((size_t)(channelCount * historyLength), 0.0f);
    computeTaps();

    // Per-sample factor for the 80 ms recovery: at 48000 Hz it is exp(-1/3840), about 0.99974.
    releaseCoefficient = (float)std::exp(-1.0 / (sampleRate * 80.0 / 1000.0));
    historyPosition = 0;
    writePosition = 0;
    currentGain = 1.0f;
    lowestGain.store(1.0f);
    highestPeak.store(0.0f);
}

void Limiter::computeTaps()
{
    const double pi = 3.14159265358979323846;
    const int count = historyLength * phases;
    double designed[historyLength * phases];
    for (int i = 0; i < count; ++i)
    {
        // The 48 taps are centred between 23 and 24, and four taps span one input sample. Tap 24
        // therefore lies at x = 0.125.
        const double x = (i - 23.5) * 0.25;
        const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double window = 0.42 - 0.5 * std::cos(2.0 * pi * i / 47.0) + 0.08 * std::cos(4.0 * pi * i / 47.0);
        designed[i] = window * sinc;
    }
    // Each branch is one of the four interpolation points between two input samples;
    // giving every branch unity DC gain keeps a constant signal's estimate equal to it.
    for (int p = 0; p < phases; ++p)
    {
        double sum = 0.0;
        for (int t = 0; t < historyLength; ++t)
            sum += designed[p + phases * t];
        for (int t = 0; t < historyLength; ++t)
        {
            const int i = p + phases * t;
            taps[i] = (float)(std::abs(sum) < 1e-9 ? designed[i] : designed[i] / sum);
        }
    }
}

// Expects historyPosition to have been advanced already, once per sample for all channels
// together. It stores the input there and walks backwards through the ring, so tap 0 of each
// branch meets the newest sample.
float Limiter::truePeakOf(int channel, float input)
{
    float* history = histories.data() + channel * historyLength;
    history[historyPosition] = input;
    // Starting from the sample itself means the estimate can never be lower than the plain sample
    // peak.
    float peak = std::abs(input);
    for (int p = 0; p < phases; ++p)
    {
        float y = 0.0f;
        int index = historyPosition;
        for (int t = 0; t < historyLength; ++t)
        {
            y += taps[phases * t + p] * history[index];
            index = index == 0 ? historyLength - 1 : index - 1;
        }
        peak = std::max(peak, std::abs(y));
    }
    return peak;
}

void Limiter::process(float* const* channels, int numChannels, int numSamples)
{
    const int n = std::min({channelCount, numChannels, maxChannels});
    if (lookahead < 1 || delayLines.empty() || n < 1 || channels == nullptr || numSamples < 1)
        return;

    float blockLowestGain = 1.0f;
    float blockHighestPeak = 0.0f;
    float delayed[maxChannels];

    for (int k = 0; k < numSamples; ++k)
    {
        // Read before the same cell is overwritten below; this makes the delay exactly lookahead
        // samples.
        for (int c = 0; c < n; ++c)
            delayed[c] = delayLines[(size_t)(c * lookahead + writePosition)];

        historyPosition = (historyPosition + 1) % historyLength;
        float samplePeak = 0.0f;
        for (int c = 0; c < n; ++c)
            if (channels[c] != nullptr)
                samplePeak = std::max(samplePeak, truePeakOf(c, channels[c][k]));

        // The window still holds the peak of the sample leaving the delay line now, so the maximum
        // covers lookahead + 1 peaks. Storing the new peak before this scan would drop that one.
        float windowMax = samplePeak;
        for (int i = 0; i < lookahead; ++i)
            windowMax = std::max(windowMax, peakWindow[(size_t)i]);

        for (int c = 0; c < n; ++c)
            delayLines[(size_t)(c * lookahead + writePosition)] = channels[c] != nullptr ? channels[c][k] : 0.0f;
        peakWindow[(size_t)writePosition] = samplePeak;
        writePosition = (writePosition + 1) % lookahead;

        // With a ceiling of 0.891 a window peak of 1.782 gives a target of 0.5. The gain falls
        // there at once, and on recovery it approaches the target from below. It therefore never
        // exceeds the target, which is what holds the output under the ceiling.
        const float target = windowMax > ceiling ? ceiling / windowMax : 1.0f;
        if (currentGain > target)
            currentGain = target;
        else
            currentGain = target + (currentGain - target) * releaseCoefficient;

        for (int c = 0; c < n; ++c)
            if (channels[c] != nullptr)
                channels[c][k] = delayed[c] * currentGain;

        blockLowestGain = std::min(blockLowestGain, currentGain);
        blockHighestPeak = std::max(blockHighestPeak, samplePeak);
    }
    publishMeters(blockLowestGain, blockHighestPeak);
}

void Limiter::publishMeters(float blockLowestGain, float blockHighestPeak)
{
    lowerAtomic(lowestGain, blockLowestGain);
    raiseAtomic(highestPeak, blockHighestPeak);
}

// The peak is measured on the input before the gain is applied, so it can read above the ceiling.
// Exchanging in one step loses no peak that arrives between reading and resetting; 0.5 reads as
// about -6 dB.
float Limiter::readMaxTruePeakDb()
{
    const float peak = highestPeak.exchange(0.0f);
    return peak > 0.0f ? 20.0f * std::log10(peak) : -100.0f;
}

float Limiter::readMaxGainReductionDb()
{
    const float gain = lowestGain.exchange(1.0f);
    return (gain >= 1.0f || gain <= 0.0f) ? 0.0f : 20.0f * std::log10(gain);
}
} // namespace zorvan
