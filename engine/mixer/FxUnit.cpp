/*
 * Runs a deck's echo or sweep filter in place on two channels. Each process() call first carries
 * out queued requests, then returns if the unit is off, and otherwise picks the echo or the filter
 * by mode. The echo is a pair of ring buffers sharing one write position, with its delay worked
 * out anew from the tempo in every block. The filter keeps its coefficients until the knob value
 * changes.
 */
#include "engine/mixer/FxUnit.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
constexpr float echoFeedback = 0.42f;
} // namespace

double FxUnit::beatsFor(int value)
{
    switch (value)
    {
    case eighthBeat:
        return 0.125;
    case quarterBeat:
        return 0.25;
    case halfBeat:
        return 0.5;
    case twoBeats:
        return 2.0;
    case fourBeats:
        return 4.0;
    default:
        return 1.0;
    }
}

const char* FxUnit::nameFor(int value)
{
    switch (value)
    {
    case eighthBeat:
        return "1/8";
    case quarterBeat:
        return "1/4";
    case halfBeat:
        return "1/2";
    case twoBeats:
        return "2";
    case fourBeats:
        return "4";
    default:
        return "1";
    }
}

void FxUnit::prepare(double rate, int blockSize)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    // Four beats at 40 BPM, the longest echo the unit plays.
    delayLength = std::max((int)(sampleRate * 4.0 * 60.0 / 40.0) + 4, 4 * blockSize);
    delayLeft.assign((size_t)delayLength, 0.0f);
    delayRight.assign((size_t)delayLength, 0.0f);
    writePosition = 0;
    filterLeft.reset();
    filterRight.reset();
    // The knob's range is 0 to 1, so -1 differs from it and the next block outside the centre zone
    // computes coefficients for the new rate.
    lastFilterAmount = -1.0f;
    // The lines are fresh, so any clear still queued has nothing left to do.
    Request stale;
    while (requests.pop(stale))
    {
    }
}

void FxUnit::setEnabled(bool shouldBeEnabled)
{
    // Only a real change goes on, so repeated calls with the same value do not fill the queue.
    if (enabled.exchange(shouldBeEnabled) == shouldBeEnabled)
        return;
    // A full queue already holds a clear that has not run yet, which does the same.
    if (!shouldBeEnabled)
        requests.push(Request::clearDelayLines);
}

void FxUnit::serviceRequests()
{
    Request request;
    while (requests.pop(request))
        if (request == Request::clearDelayLines)
        {
            std::fill(delayLeft.begin(), delayLeft.end(), 0.0f);
            std::fill(delayRight.begin(), delayRight.end(), 0.0f);
            writePosition = 0;
        }
}

void FxUnit::process(float* left, float* right, int numSamples, double bpm)
{
    // This comes before the enabled check, because the clear is posted at the moment the unit goes
    // off and would otherwise wait until it is on again.
    serviceRequests();
    if (left == nullptr || right == nullptr || !enabled.load() || delayLength <= 0 || numSamples <= 0)
        return;
    if (mode.load() != echoMode)
        processFilter(left, right, numSamples);
    else
        processEcho(left, right, numSamples, bpm);
}

void FxUnit::processEcho(float* left, float* right, int numSamples, double bpm)
{
    // The lines are sized for four beats at 40 BPM, so slower tempos, and 0 for no tempo, leave
    // the signal dry and report no echo time.
    if (bpm < 40.0)
    {
        echoSeconds.store(0.0);
        return;
    }
    // A quarter beat at 120 BPM is 0.125 s, or 6000 samples at 48000 Hz. The upper limit keeps a
    // single wrap of the read index sufficient.
    const int delay = std::clamp((int)(60.0 * beatsFor(division.load()) / bpm * sampleRate), 1, delayLength - 1);
    echoSeconds.store(delay / sampleRate);
    const float wet = amount.load();

    int write = writePosition;
    for (int i = 0; i < numSamples; ++i)
    {
        int read = write - delay;
        if (read < 0)
            read += delayLength;
        const float delayedLeft = delayLeft[(size_t)read];
        const float delayedRight = delayRight[(size_t)read];
        // The line stores the input plus 0.42 of the old echo, so repeats fade whatever the wet
        // level is.
        delayLeft[(size_t)write] = left[i] + delayedLeft * echoFeedback;
        delayRight[(size_t)write] = right[i] + delayedRight * echoFeedback;
        left[i] += delayedLeft * wet;
        right[i] += delayedRight * wet;
        if (++write == delayLength)
            write = 0;
    }
    writePosition = write;
}

void FxUnit::processFilter(float* left, float* right, int numSamples)
{
    const float a = amount.load();
    // Between about 0.45 and 0.55 the signal passes unfiltered. The states are emptied so that the
    // next sweep does not start with old sound.
    if (std::abs(a - 0.5f) < 0.05f)
    {
        lastFilterAmount = a;
        filterLeft.reset();
        filterRight.reset();
        return;
    }
    if (a != lastFilterAmount)
    {
        const double q = 1.1;
        if (a < 0.5f)
        {
            // The cutoff falls exponentially from 12000 Hz at the edge of the centre zone (a =
            // 0.45) to 120 Hz at a = 0.
            const double frequency = 12000.0 * std::pow(0.01f, (0.5f - a - 0.05f) / 0.45f);
            filterLeft.setLowPass(frequency, q, sampleRate);
            filterRight.setLowPass(frequency, q, sampleRate);
        }
        else
        {
            // The mirror image: the cutoff rises from 120 Hz at a = 0.55 to 12000 Hz at a = 1.
            const double frequency = 120.0 * std::pow(100.0f, (a - 0.5f - 0.05f) / 0.45f);
            filterLeft.setHighPass(frequency, q, sampleRate);
            filterRight.setHighPass(frequency, q, sampleRate);
        }
        lastFilterAmount = a;
    }
    filterLeft.process(left, numSamples);
    filterRight.process(right, numSamples);
}
} // namespace zorvan
