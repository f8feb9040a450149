/*
 * Keeps the recent past of a stereo signal in a ring, so that one written block can be read back
 * several times with different delays. write() moves the shared write position and read() only
 * counts back from it, so within a block the write must come first.
 */
#include "engine/devices/OutputAlign.h"

#include <algorithm>

namespace zorvan
{
void OutputAlign::prepare(double sampleRate, int blockSize, double maxDelayMs)
{
    maxDelay = static_cast<int>(maxDelayMs * sampleRate / 1000.0);
    if (maxDelay < 1)
        maxDelay = 0;
    // With blocks of 512 and 10 ms at 48000 Hz, maxDelay is 480 and the ring holds 1504 samples. A
    // read reaches back one block plus the delay, at most 992 here.
    capacity = 2 * std::max(1, blockSize) + maxDelay;
    if (ring.getNumSamples() != capacity || ring.getNumChannels() != 2)
        ring.setSize(2, capacity);
    ring.clear();
    writePosition = 0;
}

void OutputAlign::write(const float* const* channelPointers, int numChannels, int numSamples)
{
    // A caller with no channels may hand over an empty pointer list: nothing to read.
    if (numSamples <= 0 || numSamples > capacity || capacity == 0 || channelPointers == nullptr || numChannels < 1)
        return;

    const int firstRun = std::min(numSamples, capacity - writePosition);
    for (int channel = 0; channel < 2; ++channel)
    {
        const int sourceIndex = std::min(channel, numChannels - 1);
        const float* source = channelPointers[sourceIndex];
        if (source == nullptr)
            continue;
        float* run = ring.getWritePointer(channel);
        std::copy(source, source + firstRun, run + writePosition);
        std::copy(source + firstRun, source + numSamples, run);
    }
    writePosition = (writePosition + numSamples) % capacity;
}

void OutputAlign::read(int delaySamples, int channel, float* destination, int numSamples) const
{
    if (channel < 0 || channel > 1 || numSamples <= 0 || destination == nullptr || capacity == 0)
        return;

    const int delay = std::clamp(delaySamples, 0, maxDelay);
    // The remainder of a negative number is not positive, so one added capacity brings it into
    // range. With a capacity of 1504, write position 256, 512 samples and no delay, -256 becomes
    // 1248: 256 samples come from the end and 256 from the start.
    int start = (writePosition - numSamples - delay) % capacity;
    if (start < 0)
        start += capacity;

    const float* run = ring.getReadPointer(channel);
    for (int done = 0; done < numSamples;)
    {
        const int chunk = std::min(numSamples - done, capacity - start);
        std::copy(run + start, run + start + chunk, destination + done);
        done += chunk;
        start = 0;
    }
}
} // namespace zorvan
