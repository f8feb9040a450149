/*
 * Mixes four decks into master, booth, headphones, broadcast and per-deck buses. Setters store
 * clamped values in atomics, and the processing methods read them block by block. Trim and EQ
 * change the deck audio in place, so they belong before renderBuses(), which overwrites the bus
 * contents. addToBus(), duckBus() and limitBus() then work on what is in the bus at that moment,
 * so their order decides what is ducked and limited. prepare() has to run before the buses can be
 * used.
 */
#include "engine/mixer/MixerGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvan
{
namespace
{
// The three tables share the band index: 0 is the low shelf, 1 the mid peak, 2 the high shelf.
constexpr double bandFrequency[MixerGraph::numBands] = {60.0, 1000.0, 12000.0};
constexpr double bandQ[MixerGraph::numBands] = {0.707, 0.9, 0.707};
constexpr int bandType[MixerGraph::numBands] = {EQFilter::lowShelf, EQFilter::peaking, EQFilter::highShelf};

// Decks 3 and 4 start where decks 1 and 2 do, so a fresh four-deck session sounds even.
constexpr float startingTrim = 0.8f;
} // namespace

// Requested and applied trim start out equal, so the first block has no ramp.
MixerGraph::MixerGraph()
{
    const CrossfaderAssign startingSide[numDecks] = {crossfaderSideA, crossfaderSideB, crossfaderThru, crossfaderThru};
    for (int deck = 0; deck < numDecks; ++deck)
    {
        for (int band = 0; band < numBands; ++band)
            requestedEqDb[deck][band].store(0.0f);
        requestedTrim[deck].store(startingTrim);
        appliedTrim[deck] = startingTrim;
        crossfaderAssign[deck].store(startingSide[deck]);
        onMixer[deck].store(true);
    }
}

void MixerGraph::prepare(double sampleRate, int blockSize)
{
    // Twice the announced block size, and at least 128 samples, so a somewhat larger block still
    // fits: a block size of 512 gives room for 1024 samples per bus channel.
    capacity = 2 * std::max(blockSize, 64);
    busBuffer.assign((size_t)(2 * numBuses) * (size_t)capacity, 0.0f);

    for (int deck = 0; deck < numDecks; ++deck)
        for (int band = 0; band < numBands; ++band)
        {
            const float gain = requestedEqDb[deck][band].load();
            for (int channel = 0; channel < 2; ++channel)
            {
                auto& filter = filterFor(deck, channel, band);
                filter.setSampleRate(sampleRate);
                filter.configure(bandType[band], bandFrequency[band], bandQ[band], gain);
                filter.reset();
            }
            // Recorded as applied, so processDeckEQ() does not set the same gain again on the
            // first block.
            appliedEqDb[deck][band] = gain;
        }

    masterLimiter.prepare(sampleRate, 2);
    broadcastLimiter.prepare(sampleRate, 2);
}

float MixerGraph::clampUnit(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// Amplitude scale: -20 dB gives 0.1, 0 dB gives 1 and +6 dB about 2.
float MixerGraph::linDbToLinear(float dB)
{
    return std::pow(10.0f, dB / 20.0f);
}

// A deck outside the valid range is ignored here and in the other deck setters, while the getters
// return a fixed fallback. Relaxed order is enough because the level is a value of its own and no
// other data is published through it.
void MixerGraph::setDeckLevel(DeckId deck, float level)
{
    if (isDeck(deck))
        strips[deck].level.store(clampUnit(level), std::memory_order_relaxed);
}

float MixerGraph::getDeckLevel(DeckId deck) const
{
    return isDeck(deck) ? strips[deck].level.load(std::memory_order_relaxed) : 0.0f;
}

void MixerGraph::setDeckTrim(DeckId deck, float trim)
{
    if (isDeck(deck))
        requestedTrim[deck].store(std::clamp(trim, 0.0f, 2.0f));
}

float MixerGraph::getDeckTrim(DeckId deck) const
{
    return isDeck(deck) ? requestedTrim[deck].load() : 0.0f;
}

void MixerGraph::setDeckEQ(DeckId deck, int band, float dB)
{
    if (isDeck(deck) && band >= 0 && band < numBands)
        requestedEqDb[deck][band].store(std::clamp(dB, -24.0f, 24.0f));
}

float MixerGraph::getDeckEQ(DeckId deck, int band) const
{
    return (isDeck(deck) && band >= 0 && band < numBands) ? requestedEqDb[deck][band].load() : 0.0f;
}

void MixerGraph::setDeckPFL(DeckId deck, bool on)
{
    if (isDeck(deck))
        strips[deck].pfl.store(on, std::memory_order_relaxed);
}

bool MixerGraph::getDeckPFL(DeckId deck) const
{
    return isDeck(deck) && strips[deck].pfl.load(std::memory_order_relaxed);
}

void MixerGraph::setCrossfaderAssign(DeckId deck, CrossfaderAssign side)
{
    // Kept within 0..2 because renderBuses() uses the stored number as an index into its three
    // side gains.
    if (isDeck(deck))
        crossfaderAssign[deck].store(std::clamp((int)side, 0, 2));
}

CrossfaderAssign MixerGraph::getCrossfaderAssign(DeckId deck) const
{
    return isDeck(deck) ? (CrossfaderAssign)crossfaderAssign[deck].load() : crossfaderThru;
}

void MixerGraph::setDeckOnMixer(DeckId deck, bool on)
{
    if (isDeck(deck))
        onMixer[deck].store(on);
}

bool MixerGraph::isDeckOnMixer(DeckId deck) const
{
    // An invalid deck reports true, the same state that valid decks start in.
    return isDeck(deck) ? onMixer[deck].load() : true;
}

void MixerGraph::setCrossfaderValue(float value)
{
    crossfaderValue.store(clampUnit(value), std::memory_order_relaxed);
}

float MixerGraph::getCrossfaderValue() const
{
    return crossfaderValue.load(std::memory_order_relaxed);
}

void MixerGraph::setCrossfaderCurve(CrossfaderCurve curve)
{
    // The getter casts the stored number straight back to the enum, so the range is enforced here.
    crossfaderCurve.store(std::clamp((int)curve, 0, 1), std::memory_order_relaxed);
}

CrossfaderCurve MixerGraph::getCrossfaderCurve() const
{
    return (CrossfaderCurve)crossfaderCurve.load(std::memory_order_relaxed);
}

void MixerGraph::setMasterLevel(float level)
{
    masterLevel.store(clampUnit(level), std::memory_order_relaxed);
}

float MixerGraph::getMasterLevel() const
{
    return masterLevel.load(std::memory_order_relaxed);
}

void MixerGraph::setBoothLevel(float level)
{
    boothLevel.store(clampUnit(level), std::memory_order_relaxed);
}

float MixerGraph::getBoothLevel() const
{
    return boothLevel.load(std::memory_order_relaxed);
}

void MixerGraph::setHeadphonesLevel(float level)
{
    headphonesLevel.store(clampUnit(level), std::memory_order_relaxed);
}

float MixerGraph::getHeadphonesLevel() const
{
    return headphonesLevel.load(std::memory_order_relaxed);
}

void MixerGraph::setCueMix(float mix)
{
    cueMix.store(clampUnit(mix), std::memory_order_relaxed);
}

float MixerGraph::getCueMix() const
{
    return cueMix.load(std::memory_order_relaxed);
}

// Multiplies the deck's audio in place by a gain that moves in a straight line from the last
// applied trim to the requested one, so that a knob movement causes no step in the signal. The
// target counts as applied even if the block is empty or has no channels. Nothing is multiplied
// when the trim rests at 1.
void MixerGraph::processDeckTrim(DeckId deck, float* const* channels, int numChannels, int numSamples)
{
    if (!isDeck(deck))
        return;
    const float target = requestedTrim[deck].load();
    const float applied = appliedTrim[deck];
    appliedTrim[deck] = target;
    if (numChannels <= 0 || numSamples <= 0 || channels == nullptr || (target == applied && target == 1.0f))
        return;

    // The first sample uses the old trim and the last one stops a step short of the target, where
    // the next block begins. From 0.8 to 1.0 over 4 samples the gains are 0.80, 0.85, 0.90 and
    // 0.95, and the next block starts at 1.0.
    const float step = (target - applied) / (float)numSamples;
    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = channels[c];
        if (samples == nullptr)
            continue;
        for (int j = 0; j < numSamples; ++j)
            samples[j] *= applied + (float)j * step;
    }
}

// Updates the filters of both channels for changed bands first, even if there is no audio to
// process, so left and right keep the same gains. It then runs the bands one after another over
// the block in place.
void MixerGraph::processDeckEQ(DeckId deck, float* const* channels, int numChannels, int numSamples)
{
    if (!isDeck(deck))
        return;
    for (int band = 0; band < numBands; ++band)
    {
        const float requested = requestedEqDb[deck][band].load();
        if (requested == appliedEqDb[deck][band])
            continue;
        filterFor(deck, 0, band).setGain(requested);
        filterFor(deck, 1, band).setGain(requested);
        appliedEqDb[deck][band] = requested;
    }

    if (numChannels <= 0 || numSamples <= 0 || channels == nullptr)
        return;
    // There are filters for two channels per deck; further channels pass through without EQ,
    // although processDeckTrim() does scale them.
    for (int channel = 0; channel < std::min(numChannels, 2); ++channel)
    {
        if (channels[channel] == nullptr)
            continue;
        for (int band = 0; band < numBands; ++band)
            filterFor(deck, channel, band).processBlock(channels[channel], numSamples);
    }
}

// Turns the crossfader, deck levels and on-mixer flags into two gains per deck, then mixes left
// and right with the same set. Reading the controls once up front keeps both channels equal if a
// control moves during the block. A block that does not fit leaves the buses as they were.
void MixerGraph::renderBuses(const float* const* const* decks, int numSamples)
{
    if (!blockFits(numSamples) || numSamples < 1)
        return;

    const float x = crossfaderValue.load(std::memory_order_relaxed);
    float sideGain[3];
    if (crossfaderCurve.load(std::memory_order_relaxed) == crossfaderLinear)
    {
        // The two gains add up to 1, so the middle position gives 0.5 on both sides, about 6 dB
        // down.
        sideGain[crossfaderSideA] = 1.0f - x;
        sideGain[crossfaderSideB] = x;
    }
    else
    {
        // On this curve the squares of the two gains add up to 1, which keeps the power steady for
        // unrelated signals. The middle gives about 0.707 on both sides, 3 dB down; x = 0.25 gives
        // about 0.92 and 0.38.
        const float halfPi = 1.5707964f;
        sideGain[crossfaderSideA] = std::cos(x * halfPi);
        sideGain[crossfaderSideB] = std::sin(x * halfPi);
    }
    sideGain[crossfaderThru] = 1.0f;

    // The channel gain leaves out the crossfader and feeds the deck's own bus; the master gain
    // includes it. A deck at level 0.8 on side A with a linear crossfader at 0.25 gets 0.8 and 0.8
    // * 0.75 = 0.6.
    float channelGains[numDecks], masterGains[numDecks];
    for (int deck = 0; deck < numDecks; ++deck)
    {
        channelGains[deck] = onMixer[deck].load() ? strips[deck].level.load(std::memory_order_relaxed) : 0.0f;
        masterGains[deck] = channelGains[deck] * sideGain[std::clamp(crossfaderAssign[deck].load(), 0, 2)];
    }

    for (int channel = 0; channel < 2; ++channel)
        mixChannel(channel, decks, masterGains, channelGains, numSamples);
}

// Fills one channel of the buses from scratch. The master buffer first collects the sum of the
// decks without the master level; the last loop derives booth, broadcast and headphones from that
// sum and scales the master itself. The sampler bus is left silent, ready for addToBus().
void MixerGraph::mixChannel(int channel, const float* const* const* decks, const float* masterGains,
                            const float* channelGains, int numSamples)
{
    float* master = busChannel(masterBus, channel);
    float* headphones = busChannel(headphonesBus, channel);
    const size_t bytes = sizeof(float) * (size_t)numSamples;
    std::memset(master, 0, bytes);
    std::memset(headphones, 0, bytes);
    std::memset(busChannel(samplerBus, channel), 0, bytes);

    for (int deck = 0; deck < numDecks; ++deck)
    {
        // The deck buses must have consecutive numbers in deck order. A deck without a source gets
        // a silent bus, so no audio from the previous block remains in it.
        float* deckBus = busChannel(deck1Bus + deck, channel);
        const float* source = decks != nullptr && decks[deck] != nullptr ? decks[deck][channel] : nullptr;
        if (source == nullptr)
        {
            std::memset(deckBus, 0, bytes);
            continue;
        }
        const float toMaster = masterGains[deck];
        const float toDeckBus = channelGains[deck];
        for (int i = 0; i < numSamples; ++i)
            master[i] += source[i] * toMaster;
        // The headphone cue is pre-fader: level, crossfader and the on-mixer flag do not
        // touch it.
        if (strips[deck].pfl.load(std::memory_order_relaxed))
            for (int i = 0; i < numSamples; ++i)
                headphones[i] += source[i];
        for (int i = 0; i < numSamples; ++i)
            deckBus[i] = source[i] * toDeckBus;
    }

    float* booth = busChannel(boothBus, channel);
    float* broadcast = busChannel(broadcastBus, channel);
    const float masterGain = masterLevel.load(std::memory_order_relaxed);
    const float boothGain = boothLevel.load(std::memory_order_relaxed);
    const float phonesGain = headphonesLevel.load(std::memory_order_relaxed);
    const float mix = cueMix.load(std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        // The sum is saved before master[i] is overwritten, so the master level does not affect
        // booth or headphones. A cue mix of 0 gives the cued decks alone and 1 the master sum
        // alone; 0.25 takes 75% cue and 25% master, then applies the headphones level. Broadcast
        // follows the master level here and gets its own level in limitBus().
        const float m = master[i];
        master[i] = m * masterGain;
        booth[i] = m * boothGain;
        broadcast[i] = m * masterGain;
        headphones[i] = (headphones[i] * (1.0f - mix) + m * mix) * phonesGain;
    }
}

// Returns null before prepare() or for an unknown bus, so callers must check. Channels of 0 or
// less mean left, others right. The pointer refers to busBuffer, which prepare() may reallocate.
float* MixerGraph::getBus(Bus bus, int channel)
{
    if (capacity < 1 || bus < 0 || bus >= numBuses)
        return nullptr;
    return busChannel(bus, channel > 0 ? 1 : 0);
}

// Adds to what the bus already holds, so it has to follow renderBuses() in the same block. A
// missing right repeats the left, but a missing left is skipped and the right alone is added.
void MixerGraph::addToBus(Bus bus, const float* left, const float* right, int numSamples)
{
    if (!blockFits(numSamples) || numSamples < 1 || bus < 0 || bus >= numBuses)
        return;
    if (right == nullptr)
        right = left;
    const float* sources[2] = {left, right};
    for (int channel = 0; channel < 2; ++channel)
    {
        if (sources[channel] == nullptr)
            continue;
        float* target = busChannel(bus, channel);
        for (int i = 0; i < numSamples; ++i)
            target[i] += sources[channel][i];
    }
}

// Applies one constant gain to the whole block. Audio added to the bus afterwards is not affected,
// so a voice that should stay at full level has to be added after the ducking.
void MixerGraph::duckBus(Bus bus, float gain, int numSamples)
{
    if (!blockFits(numSamples) || numSamples < 1 || bus < 0 || bus >= numBuses)
        return;
    for (int channel = 0; channel < 2; ++channel)
    {
        float* target = busChannel(bus, channel);
        for (int i = 0; i < numSamples; ++i)
            target[i] *= gain;
    }
}

// Last stage for a bus, since audio added later would bypass the limiter. The broadcast bus first
// gets its own level and then its own limiter; other buses passed here share masterLimiter.
void MixerGraph::limitBus(Bus bus, int numSamples)
{
    if (capacity <= 0 || numSamples > capacity || bus < 0 || bus >= numBuses)
        return;
    float* channels[2] = {busChannel(bus, 0), busChannel(bus, 1)};

    if (bus == broadcastBus)
    {
        const float target = linDbToLinear(broadcastLevelDb.load());
        const float applied = appliedBroadcastGain;
        // Skipped when the gain rests at 1, where multiplying would change nothing.
        if (!(target == 1.0f && applied == 1.0f))
        {
            // The ramp ends on the target at the block's last sample, so the next block
            // starts exactly where this one stopped.
            const float step = (target - applied) / (float)std::max(numSamples, 1);
            for (auto* samples : channels)
            {
                // Unlike the trim ramp, this one has already moved a step at the first sample.
                // From 1.0 to 0.5 over 4 samples the gains are 0.875, 0.75, 0.625 and 0.5; the
                // last is multiplied by the target itself, so rounding in the step cannot leave it
                // slightly off.
                for (int j = 0; j < numSamples - 1; ++j)
                    samples[j] *= applied + (float)(j + 1) * step;
                if (numSamples > 0)
                    samples[numSamples - 1] *= target;
            }
            appliedBroadcastGain = target;
        }
        broadcastLimiter.process(channels, 2, numSamples);
        return;
    }
    masterLimiter.process(channels, 2, numSamples);
}

// Runs the same limiter object as limitBus() does for the master, but on the caller's own
// channels, with no check against the bus capacity.
void MixerGraph::processMasterLimiter(float* const* channels, int numChannels, int numSamples)
{
    masterLimiter.process(channels, numChannels, numSamples);
}
} // namespace zorvan
