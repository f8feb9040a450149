#pragma once

#include "engine/sampler/Sampler.h"

#include "tests/support/LogCapture.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zorvan::samplertest
{
using testkit::LogCapture;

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
