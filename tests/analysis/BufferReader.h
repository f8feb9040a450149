#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <utility>
#include <vector>

namespace zorvan::testkit
{
// An AudioFormatReader over a buffer in memory, so analysers can be fed exact samples
// without a file. A declared length longer than the buffer repeats the buffer (long
// tracks from a short loop); every read is recorded as (first sample, count).
class BufferReader : public juce::AudioFormatReader
{
public:
    BufferReader(juce::AudioBuffer<float> audio, double rate, juce::int64 declaredLength = -1)
        : juce::AudioFormatReader(nullptr, "buffer"), samples(std::move(audio))
    {
        sampleRate = rate;
        numChannels = (unsigned int)samples.getNumChannels();
        lengthInSamples = declaredLength >= 0 ? declaredLength : samples.getNumSamples();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        reads.emplace_back(startSampleInFile, numSamples);
        const int loop = samples.getNumSamples();
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
            const int source = std::min(c, samples.getNumChannels() - 1);
            for (int i = 0; i < numSamples; ++i)
            {
                const juce::int64 at = startSampleInFile + i;
                out[i] =
                    (at >= 0 && at < lengthInSamples && loop > 0) ? samples.getSample(source, (int)(at % loop)) : 0.0f;
            }
        }
        return true;
    }

    std::vector<std::pair<juce::int64, int>> reads;

private:
    juce::AudioBuffer<float> samples;
};
} // namespace zorvan::testkit
