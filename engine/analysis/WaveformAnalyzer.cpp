/*
 * Reduces a track to a fixed number of slices holding level and band strength, in a single pass
 * over the reader. analyze feeds every sample to two accumulators that run at different rates: a
 * 2048-sample frame for bandsOfFrame and a shorter or longer slice for peak and RMS. A closing
 * slice takes the bands of the latest finished frame. Once the reading ends, normaliseBands scales
 * the three bands together. The transform and read buffers are reused between calls, while all
 * running sums are local to analyze.
 */
#include "engine/analysis/WaveformAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
constexpr double slicesPerSecond = 400.0;
constexpr double minimumAutomaticSlices = 16.0;
// At 400 slices per second this limit is reached at 25 minutes; longer tracks get wider slices.
constexpr double maximumAutomaticSlices = 600000.0;
constexpr double lowBandTopHz = 500.0;
constexpr double midBandTopHz = 4000.0;

// Needs a positive length and rate. A 180 s track at 44.1 kHz gives 7938000 * 400 / 44100 = 72000
// slices.
int sliceCountFor(juce::int64 length, double sampleRate, int requested)
{
    if (requested < 1)
    {
        const double automatic = (double)length * slicesPerSecond / sampleRate;
        requested = (int)std::clamp(automatic, minimumAutomaticSlices, maximumAutomaticSlices);
    }
    // No more slices than samples, so each slice has at least one sample to cover.
    return (int)std::min<juce::int64>(requested, length);
}

void resizeAll(WaveformAnalyzer::WaveformData& data, int slices)
{
    data.numSlices = slices;
    // Slices that are not reached because the reading stopped early keep these zeros.
    for (auto* plane : {&data.peakL, &data.peakR, &data.rmsL, &data.rmsR, &data.low, &data.mid, &data.high})
        plane->assign((size_t)slices, 0.0f);
}

// One scale serves all three bands, which keeps their balance: maxima of 40, 10 and 4 become 1,
// 0.25 and 0.1. Silence returns early and avoids a division by zero. Peaks and RMS are not scaled.
void normaliseBands(WaveformAnalyzer::WaveformData& data)
{
    float largest = 0.0f;
    for (const auto* plane : {&data.low, &data.mid, &data.high})
        for (const float value : *plane)
            largest = std::max(largest, value);
    if (largest <= 0.0f)
        return;
    const float scale = 1.0f / largest;
    for (auto* plane : {&data.low, &data.mid, &data.high})
        for (float& value : *plane)
            value *= scale;
}
} // namespace

WaveformAnalyzer::WaveformAnalyzer() : fft(fftOrder), fftBuffer(2 * frameSize, 0.0f), window(frameSize, 0.0f)
{
    // Symmetric Hann (period N - 1), which is what the stored overviews were built with.
    for (int i = 0; i < frameSize; ++i)
        window[(size_t)i] = 0.5f * (1.0f - (float)std::cos(juce::MathConstants<double>::twoPi * i / (frameSize - 1)));
}

// At least two channels are allocated, and one for each reader channel, because analyze passes
// that many write pointers to the reader. Memory is reallocated only when the channel count
// changes.
void WaveformAnalyzer::prepareReadBuffer(int readerChannels)
{
    const int channels = std::max(2, readerChannels);
    if (readBuffer.getNumChannels() != channels || readBuffer.getNumSamples() != readBlockSamples)
        readBuffer.setSize(channels, readBlockSamples);
}

WaveformAnalyzer::Bands WaveformAnalyzer::bandsOfFrame(const float* frame, double sampleRate)
{
    juce::FloatVectorOperations::multiply(fftBuffer.data(), frame, window.data(), frameSize);
    // The upper half still holds output of the previous transform.
    std::fill(fftBuffer.begin() + frameSize, fftBuffer.end(), 0.0f);
    fft.performRealOnlyForwardTransform(fftBuffer.data(), true);

    double low = 0.0, mid = 0.0, high = 0.0;
    // Bin 0, the constant offset, is left out. At 44.1 kHz a bin is about 21.5 Hz wide, so bins 1
    // to 23 count as low, 24 to 185 as mid and the rest as high.
    for (int bin = 1; bin < frameSize / 2; ++bin)
    {
        const double re = fftBuffer[(size_t)(2 * bin)];
        const double im = fftBuffer[(size_t)(2 * bin + 1)];
        const double magnitude = std::sqrt(re * re + im * im);
        const double frequency = bin * sampleRate / frameSize;
        if (frequency < lowBandTopHz)
            low += magnitude;
        else if (frequency < midBandTopHz)
            mid += magnitude;
        else
            high += magnitude;
    }
    return {(float)low, (float)mid, (float)high};
}

WaveformAnalyzer::WaveformData WaveformAnalyzer::analyze(juce::AudioFormatReader& reader, int slices)
{
    WaveformData data;
    const juce::int64 length = reader.lengthInSamples;
    if (length <= 0)
        return data;
    const double sampleRate = reader.sampleRate > 0.0 ? reader.sampleRate : 44100.0;

    const int numSlices = sliceCountFor(length, sampleRate, slices);
    // Rounding down makes numSlices * samplesPerSlice at most length, so a full read can fill
    // every slice. In the 180 s example a slice has 110 samples.
    const juce::int64 samplesPerSlice = std::max<juce::int64>(1, length / numSlices);
    resizeAll(data, numSlices);

    const int readerChannels = std::max(1, (int)reader.numChannels);
    prepareReadBuffer(readerChannels);
    std::vector<float> frame((size_t)frameSize, 0.0f);
    int frameFill = 0;
    // Stays zero until the first frame is full, so slices that end before sample 2048 have no band
    // strength. With 110 samples per slice, about 18 slices in a row then share one spectrum.
    Bands bands;

    double sumSquaresL = 0.0, sumSquaresR = 0.0;
    float runningPeakL = 0.0f, runningPeakR = 0.0f;
    juce::int64 sliceFill = 0;
    int slice = 0;

    // The slice test keeps samples left over by the rounding from indexing past the planes.
    for (juce::int64 position = 0; position < length && slice < numSlices; position += readBlockSamples)
    {
        if (juce::Thread::currentThreadShouldExit())
            break;
        const int count = (int)std::min<juce::int64>(readBlockSamples, length - position);
        reader.read(readBuffer.getArrayOfWritePointers(), readerChannels, position, count);
        const float* left = readBuffer.getReadPointer(0);
        const float* right = readerChannels >= 2 ? readBuffer.getReadPointer(1) : left;

        for (int i = 0; i < count && slice < numSlices; ++i)
        {
            const float l = left[i];
            const float r = right[i];

            // The frame is filled before the slice is closed, so a frame that completes on a
            // slice's last sample already counts for that slice.
            frame[(size_t)frameFill++] = (l + r) * 0.5f;
            if (frameFill == frameSize)
            {
                bands = bandsOfFrame(frame.data(), sampleRate);
                frameFill = 0;
            }

            sumSquaresL += (double)l * l;
            sumSquaresR += (double)r * r;
            runningPeakL = std::max(runningPeakL, std::abs(l));
            runningPeakR = std::max(runningPeakR, std::abs(r));
            if (++sliceFill < samplesPerSlice)
                continue;

            const auto s = (size_t)slice;
            data.peakL[s] = runningPeakL;
            data.peakR[s] = runningPeakR;
            // Exactly samplesPerSlice squares were added, so a constant 0.5 gives an RMS of 0.5.
            data.rmsL[s] = (float)std::sqrt(sumSquaresL / (double)samplesPerSlice);
            data.rmsR[s] = (float)std::sqrt(sumSquaresR / (double)samplesPerSlice);
            data.low[s] = bands.low;
            data.mid[s] = bands.mid;
            data.high[s] = bands.high;
            // The loudest absolute sample of both channels over all closed slices, left unscaled.
            data.peakLevel = std::max({data.peakLevel, runningPeakL, runningPeakR});

            sumSquaresL = sumSquaresR = 0.0;
            runningPeakL = runningPeakR = 0.0f;
            sliceFill = 0;
            ++slice;
        }
    }

    normaliseBands(data);
    return data;
}
} // namespace zorvan
