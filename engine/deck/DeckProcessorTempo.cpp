#include "engine/deck/DeckProcessor.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace zorvan
{
void DeckProcessor::setPitch(float cents)
{
    // A value that is no number would pass the clamp and stop the deck's resampler; the
    // pitch stays where it was.
    if (std::isnan(cents))
        return;
    pitchCents.store(std::clamp(cents, -1200.0f, 1200.0f));
}

float DeckProcessor::getPitch() const
{
    return timecodeControl.load() ? timecodePitchCents.load() : pitchCents.load();
}

void DeckProcessor::setTimecodeControl(bool on)
{
    if (on)
        timecodePitchCents.store(0.0f);
    timecodeControl.store(on);
}

void DeckProcessor::setTimecodePitch(float cents) noexcept
{
    if (std::isnan(cents))
        return;
    timecodePitchCents.store(std::clamp(cents, -1200.0f, 1200.0f));
}

float DeckProcessor::getCurrentBPM() const
{
    return std::pow(2.0f, getPitch() / 1200.0f) * gridBpm.load();
}

void DeckProcessor::resetStretcher()
{
    soundTouch->clear();
    soundTouchActive = false;
    lastPitchCents = 0.0f;
    stretchHeld = 0.0;
}

// SoundTouch grows its sample queues the first time they must hold more and keeps them.
// Running it here through the extremes the deck can ask of it (tempo and rate from half
// to double with a key shift of an octave either way), fed as the render feeds it, sizes
// them once, so the audio thread never grows them.
void DeckProcessor::warmUpStretcher(int block)
{
    struct Setting
    {
        double rate, tempo;
        int semitones;
    };
    constexpr Setting extremes[] = {{1.0, 0.5, -12}, {1.0, 2.0, 12}, {0.5, 1.0, -12},
                                    {2.0, 1.0, 12},  {0.5, 1.0, 12}, {2.0, 1.0, -12}};
    constexpr int rounds = 48;
    std::fill(stretchIn.begin(), stretchIn.end(), 0.0f);
    for (const auto& setting : extremes)
    {
        soundTouch->setRate(setting.rate);
        soundTouch->setTempo(setting.tempo);
        soundTouch->setPitchSemiTones(setting.semitones);
        const double inputPerOutput = setting.rate * setting.tempo;
        stretchReserve = stretchReserveFor(inputPerOutput, block);
        stretchHeld = 0.0;
        for (int round = 0; round < rounds; ++round)
        {
            feedStretcher(block, block, inputPerOutput, false);
            const int got = (int)soundTouch->receiveSamples(stretchOut.data(), (unsigned int)block);
            stretchHeld = std::max(stretchHeld - got, 0.0);
        }
        soundTouch->clear();
    }
    soundTouch->setRate(1.0);
    soundTouch->setTempo(1.0);
    soundTouch->setPitchSemiTones(0);
    soundTouch->clear();
    stretchHeld = 0.0;
}

// Enough held to bridge the stretcher's own buffering (its initial latency, in input
// frames) at this speed. Each deck keeps a quarter of a pull more than the deck before
// it, so decks at one speed take their occasional second pull in different blocks.
double DeckProcessor::stretchReserveFor(double inputPerOutput, int pullFrames) const
{
    return soundTouch->getSetting(SETTING_INITIAL_LATENCY) / inputPerOutput + (deckNumber - 1) * pullFrames / 4.0;
}

// The stretcher turns its input into output a whole sequence (some 70 ms) at a time.
// Feeding it only when its output runs short would pull a sequence's worth of input (and
// run the live splitter over it) in that one block, and decks at one speed would all do
// so in the same block. Instead it is fed as the deck plays, about one pull a block,
// keeping what it holds at one block plus the reserve; the output it gives is the same,
// sample for sample. Only at the start of a run, or if the reserve ever fell short, is it
// fed until a block is ready. Never more than eight pulls in one block. The warm-up feeds
// silence the same way.
void DeckProcessor::feedStretcher(int numSamples, int frames, double inputPerOutput, bool fromTrack)
{
    constexpr int maxPulls = 8;
    float* left = stretchPull.getWritePointer(0);
    float* right = stretchPull.getWritePointer(1);
    const auto pull = [&]
    {
        if (fromTrack)
        {
            pullStereo(left, right, frames);
            for (int i = 0; i < frames; ++i)
            {
                stretchIn[(size_t)(2 * i)] = left[i];
                stretchIn[(size_t)(2 * i + 1)] = right[i];
            }
        }
        soundTouch->putSamples(stretchIn.data(), (unsigned int)frames);
        stretchHeld += frames / inputPerOutput;
    };
    int pulls = 0;
    for (; pulls < maxPulls && stretchHeld < numSamples + stretchReserve; ++pulls)
        pull();
    for (; pulls < maxPulls && (int)soundTouch->numSamples() < numSamples; ++pulls)
        pull();
}

void DeckProcessor::resetVarispeed()
{
    varispeedPrimed = false;
    varispeedFilled = 0;
    varispeedReadPos = 0.0;
}

void DeckProcessor::renderVarispeed(float* const* channels, int numSamples, int numChannels, double ratio)
{
    const int capacity = varispeedBuffer.getNumSamples();
    if (capacity <= 7 || pullBuffer.getNumSamples() < 1)
    {
        clearChannels(channels, 0, numSamples, numChannels);
        return;
    }

    const double target = std::clamp(ratio, 1.0 / 64.0, 4.0);
    if (!varispeedPrimed)
    {
        varispeedPrimed = true;
        varispeedFilled = 0;
        varispeedReadPos = 0.0;
        varispeedRatio = target;
    }

    float* left = varispeedBuffer.getWritePointer(0);
    float* right = varispeedBuffer.getWritePointer(1);
    const int subBlock = blockSize < 1 ? 512 : blockSize;

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min(subBlock, numSamples - done);
        double r = varispeedRatio;
        const double step = (target - r) / n;

        const double reach = ((n - 1) * (step * 0.5) + r) * n + varispeedReadPos;
        const int need = std::min((int)std::ceil(reach) + 3, capacity);
        while (varispeedFilled < need)
        {
            const int count = std::min(pullBuffer.getNumSamples(), need - varispeedFilled);
            pullStereo(left + varispeedFilled, right + varispeedFilled, count);
            varispeedFilled += count;
        }

        const int last = varispeedFilled - 1;
        for (int k = 0; k < n; ++k)
        {
            const double p = varispeedReadPos;
            const int i = (int)p;
            const float f = (float)(p - i);
            const int i0 = std::max(i - 1, 0), i1 = std::min(i, last), i2 = std::min(i + 1, last),
                      i3 = std::min(i + 2, last);
            const auto cubic = [f, i0, i1, i2, i3](const float* y)
            {
                const float a = 0.5f * y[i3] - 1.5f * y[i2] + 1.5f * y[i1] - 0.5f * y[i0];
                const float b = -0.5f * y[i3] + 2.0f * y[i2] - 2.5f * y[i1] + y[i0];
                const float c = 0.5f * y[i2] - 0.5f * y[i0];
                return ((a * f + b) * f + c) * f + y[i1];
            };
            const float outLeft = cubic(left);
            const float outRight = cubic(right);
            if (numChannels > 0 && channels[0] != nullptr)
                channels[0][done + k] = outLeft;
            for (int m = 1; m < numChannels; ++m)
                if (channels[m] != nullptr)
                    channels[m][done + k] = outRight;
            r += step;
            varispeedReadPos += r;
        }
        varispeedRatio = target;

        // Keep one sample before the read position for the interpolator.
        const int consumed = (int)varispeedReadPos;
        if (consumed >= 1)
        {
            const int dropped = std::min(varispeedFilled, consumed - 1);
            const int remaining = varispeedFilled - dropped;
            std::copy(left + dropped, left + dropped + remaining, left);
            std::copy(right + dropped, right + dropped + remaining, right);
            varispeedFilled -= dropped;
            varispeedReadPos -= dropped;
        }
        done += n;
    }
}

void DeckProcessor::renderStretched(float* const* channels, int numSamples, int numChannels, float pitch, bool lock,
                                    int keyShift)
{
    if (varispeedPrimed)
        resetVarispeed();

    if (pitch != lastPitchCents || lock != lastKeylock || keyShift != lastKeyShift || !soundTouchActive)
    {
        const double ratio = std::pow(2.0, pitch / 1200.0);
        if (lock)
        {
            soundTouch->setRate(1.0);
            soundTouch->setTempo(ratio);
        }
        else
        {
            soundTouch->setTempo(1.0);
            soundTouch->setRate(ratio);
        }
        soundTouch->setPitchSemiTones(keyShift);
        lastPitchCents = pitch;
        lastKeylock = lock;
        lastKeyShift = keyShift;
        soundTouchActive = true;
        stretchReserve = stretchReserveFor(ratio, pullBuffer.getNumSamples());
    }

    const int frames = std::min(pullBuffer.getNumSamples(), stretchPull.getNumSamples());
    const int outputFrames = (int)stretchOut.size() / 2;
    if (frames < 1 || outputFrames < 1)
    {
        clearChannels(channels, 0, numSamples, numChannels);
        return;
    }

    feedStretcher(numSamples, frames, std::pow(2.0, pitch / 1200.0), true);

    const int wanted = std::min(numSamples, outputFrames);
    const int got = (int)soundTouch->receiveSamples(stretchOut.data(), (unsigned int)wanted);
    stretchHeld = std::max(stretchHeld - got, 0.0);
    for (int m = 0; m < numChannels; ++m)
    {
        if (channels[m] == nullptr)
            continue;
        const int side = std::min(m, 1);
        for (int i = 0; i < got; ++i)
            channels[m][i] = stretchOut[(size_t)(2 * i + side)];
        std::fill(channels[m] + got, channels[m] + numSamples, 0.0f);
    }
}
} // namespace zorvan
