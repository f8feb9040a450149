/*
 * Cuts audio into decoder-sized blocks and renders the continuous signal for the timecode tests.
 */
#include "tests/timecode/TimecodeTestSupport.h"

#include "engine/timecode/TimecodeGenerator.h"

#include <cmath>

namespace zorvan::timecodetest
{
int decodeBlocks(TimecodeDecoder& decoder, const juce::AudioBuffer<float>& audio, int start, int count)
{
    // Clips to the buffer, so a count past the end is fine. 1500 samples feed two blocks and
    // return 1024.
    const int end = std::min(audio.getNumSamples(), start + count);
    int fed = 0;
    for (int at = start; at + blockSize <= end; at += blockSize)
    {
        decoder.process(audio.getReadPointer(0, at), audio.getReadPointer(1, at), blockSize);
        fed += blockSize;
    }
    return fed;
}

void decodeSilence(TimecodeDecoder& decoder, int blocks)
{
    std::vector<float> silence(blockSize, 0.0f);
    for (int b = 0; b < blocks; ++b)
        decoder.process(silence.data(), silence.data(), blockSize);
}

// The carrier has 1000 cycles a second, so 30 s starts at cycle 30000.
SignalSource::SignalSource(double rate, double fromSeconds)
    : sampleRate(rate), cycle(static_cast<std::int64_t>(std::llround(fromSeconds * 1000.0)))
{
}

juce::AudioBuffer<float> SignalSource::next(double seconds, double speed)
{
    std::vector<float> left, right;
    const int count = static_cast<int>(std::llround(seconds * sampleRate));
    // render returns the next cycle and updates the phase in place; losing either would break the
    // signal at the joint.
    cycle = TimecodeGenerator::render(left, right, count, sampleRate, cycle, &phase, speed, 0.5f);
    juce::AudioBuffer<float> audio(2, count);
    audio.copyFrom(0, 0, left.data(), count);
    audio.copyFrom(1, 0, right.data(), count);
    return audio;
}
} // namespace zorvan::timecodetest
