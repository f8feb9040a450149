/*
 * Builds test audio with a different signal on each side, and collects a sampler's output into one
 * buffer for comparison.
 */
#include "tests/sampler/SamplerTestSupport.h"

#include "tests/support/Fixtures.h"

namespace zorvan::samplertest
{
juce::AudioBuffer<float> distinctSides(int numSamples, double sampleRate, int seed)
{
    const double seconds = numSamples / sampleRate;
    // The seed changes the noise only; the right side is the same tone for each seed.
    auto noise = fixtures::noise(seconds, sampleRate, 1, 0.4f, seed);
    auto tone = fixtures::tone(441.0, seconds, sampleRate, 1, 0.5f);
    juce::AudioBuffer<float> audio(2, numSamples);
    audio.copyFrom(0, 0, noise, 0, 0, numSamples);
    audio.copyFrom(1, 0, tone, 0, 0, numSamples);
    return audio;
}

juce::AudioBuffer<float> render(Sampler& sampler, int numSamples, int block)
{
    juce::AudioBuffer<float> out(2, numSamples);
    for (int at = 0; at < numSamples; at += block)
    {
        const int count = std::min(block, numSamples - at);
        sampler.process(count);
        // Copied before the next process() call, which writes to the same output. 1000 samples in
        // blocks of 512 arrive as 512 and 488.
        out.copyFrom(0, at, sampler.getOutput(0), count);
        out.copyFrom(1, at, sampler.getOutput(1), count);
    }
    return out;
}

bool sameBytes(const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock first, second;
    return a.loadFileAsData(first) && b.loadFileAsData(second) && first == second;
}
} // namespace zorvan::samplertest
