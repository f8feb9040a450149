#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zorvan
{
// A two-channel delay line for the master bus. The render writes the master into it
// once per block and reads each master destination back with its own delay, so that
// destinations that play early can be held back to meet those that play late.
//
// Threading contract: prepare() on the message thread while the main device is
// stopped; write() then read() on the main audio thread within one block. Only
// prepare() allocates.
class OutputAlign
{
public:
    // Message thread, device stopped. maxDelay = maxDelayMs x rate / 1000 samples;
    // the ring holds two blocks plus that delay.
    void prepare(double sampleRate, int blockSize, double maxDelayMs);

    // Audio thread. A mono source feeds both ring channels; a null channel pointer
    // leaves its ring channel as it was. Ignored for a block longer than the ring.
    void write(const float* const* channelPointers, int numChannels, int numSamples);

    // Audio thread. Copies the block that ended delaySamples (limited to 0..maxDelay)
    // before the last write into destination.
    void read(int delaySamples, int channel, float* destination, int numSamples) const;

    // Any thread after prepare().
    int getCapacity() const { return capacity; }
    int getMaxDelay() const { return maxDelay; }

private:
    juce::AudioBuffer<float> ring{2, 0};
    int capacity = 0;
    int maxDelay = 0;
    int writePosition = 0;
};
} // namespace zorvan
