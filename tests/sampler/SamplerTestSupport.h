#pragma once

#include "engine/sampler/Sampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zorvan::samplertest
{
// Collects every log line while it lives.
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }

    bool contains(const juce::String& line) const { return lines.contains(line); }
    juce::StringArray lines;

protected:
    void logMessage(const juce::String& message) override { lines.add(message); }
};

constexpr double deviceRate = 48000.0;
constexpr int blockSize = 512;

// A stereo sample whose sides differ (noise left, a 441 Hz tone right), so that any
// channel swap, offset or stretch shows.
juce::AudioBuffer<float> distinctSides(int numSamples, double sampleRate, int seed = 1);

// Calls process() block by block and returns what the sampler put out.
juce::AudioBuffer<float> render(Sampler& sampler, int numSamples, int block = blockSize);

// True when both files hold the same bytes.
bool sameBytes(const juce::File& a, const juce::File& b);
} // namespace zorvan::samplertest
