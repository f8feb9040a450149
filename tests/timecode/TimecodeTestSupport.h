#pragma once

#include "engine/timecode/TimecodeDecoder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zorvan::timecodetest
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

constexpr int blockSize = 512;

// Feeds a stereo buffer to the decoder in 512-sample blocks from `start` for `count`
// samples (rounded down to whole blocks). Returns the number of samples fed.
int decodeBlocks(TimecodeDecoder& decoder, const juce::AudioBuffer<float>& audio, int start, int count);

// Feeds `blocks` silent blocks.
void decodeSilence(TimecodeDecoder& decoder, int blocks);

// A continuous ZVTC1 signal, cut into pieces at any speed; phase and cycle carry over.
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
