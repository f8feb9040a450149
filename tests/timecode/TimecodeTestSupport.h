#pragma once

#include "engine/timecode/TimecodeDecoder.h"

#include "tests/support/LogCapture.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zorvan::timecodetest
{
using testkit::LogCapture;

constexpr int blockSize = 512;

// Feeds a stereo buffer to the decoder in 512-sample blocks from `start` for `count`
// samples (rounded down to whole blocks). Returns the number of samples fed.
int decodeBlocks(TimecodeDecoder& decoder, const juce::AudioBuffer<float>& audio, int start, int count);

// Feeds `blocks` silent blocks.
void decodeSilence(TimecodeDecoder& decoder, int blocks);

// A continuous ZVTC1 signal, cut into stretches at any speed; phase and cycle carry over.
class SignalSource
{
public:
    SignalSource(double sampleRate, double fromSeconds = 0.0);
    juce::AudioBuffer<float> next(double seconds, double speed = 1.0);

private:
    double sampleRate;
    std::int64_t cycle;
    double phase = 0.0;
};
} // namespace zorvan::timecodetest
