/*
 * Checks the mixer's signal path in stages and as a whole, using constants, tones and noise whose
 * output can be calculated. A deck's block passes through processDeckTrim and processDeckEQ in
 * place, renderBuses sums the decks into the buses, and limitBus finishes a bus in place. runStrip
 * covers the first two steps and OneBlock the third; the last two tests run all of them in that
 * order for each block. Exact comparisons need a settled trim, since a trim change is spread over
 * a block.
 */
#include "engine/mixer/MixerGraph.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace zorvan;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Takes an amplitude ratio above 0, hence the factor 20: 0.5 gives about -6.02 dB.
double toDb(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// Runs a stereo buffer through one deck's trim and EQ, block by block.
void runStrip(MixerGraph& mixer, DeckId deck, juce::AudioBuffer<float>& audio)
{
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int count = std::min(blockSize, audio.getNumSamples() - start);
        float* channels[2] = {audio.getWritePointer(0, start), audio.getWritePointer(1, start)};
        mixer.processDeckTrim(deck, channels, 2, count);
        mixer.processDeckEQ(deck, channels, 2, count);
    }
}

// Renders one block in which each deck plays a constant value on both channels (0 for
// silence), then returns the left sample 0 of the given bus.
struct OneBlock
{
    float deckValue[4] = {};
    float render(MixerGraph& mixer, Bus bus, int numSamples = 64)
    {
        // The storage holds 64 samples per channel, so numSamples must not exceed 64. It is shared
        // by all calls but refilled each time, so no value carries over.
        static float storage[4][2][64];
        const float* channels[4][2];
        const float* const* decks[4];
        for (int d = 0; d < 4; ++d)
        {
            for (int c = 0; c < 2; ++c)
            {
                std::fill(std::begin(storage[d][c]), std::end(storage[d][c]), deckValue[d]);
                channels[d][c] = storage[d][c];
            }
            decks[d] = channels[d];
        }
        mixer.renderBuses(decks, numSamples);
        // Returning sample 0 means that a level set between two renders has to act from the first
        // sample. The other buses of this render can still be read through getBus.
        return mixer.getBus(bus, 0)[0];
    }
};

MixerGraph& preparedWithUnityTrims(MixerGraph& mixer)
{
    mixer.prepare(sampleRate, blockSize);
    // Trims start at 0.8. Without the call that settles them, the first block would ramp from 0.8
    // to 1.0 and exact comparisons would fail.
    for (int deck = 0; deck < 4; ++deck)
    {
        mixer.setDeckTrim(deck, 1.0f);
        mixer.processDeckTrim(deck, nullptr, 0, 0); // settles the trim without a ramp
    }
    return mixer;
}
} // namespace

TEST(MixerGraph, FlatEqIsBitExactUnityOnEveryDeck)
{
    MixerGraph mixer;
    preparedWithUnityTrims(mixer);
    for (int deck = 0; deck < 4; ++deck)
    {
        auto audio = fixtures::noise(0.5, sampleRate, 2, 0.9f, deck + 3);
        const juce::AudioBuffer<float> original(audio);
        runStrip(mixer, deck, audio);
        // No tolerance: a flat EQ and a trim of 1.0 may not even cause rounding.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ(audio.getSample(c, i), original.getSample(c, i)) << "deck " << deck << " sample " << i;
    }
}

TEST(MixerGraph, LowKillIsDeepAt40HzAndFlatAt16kHz)
{
    struct Case
    {
        double frequency;
        double lowestDb, highestDb;
    };
    // A -24 dB shelf at 60 Hz reaches about -18 dB at 40 Hz and nothing measurable at 16 kHz.
    for (const Case& testCase : {Case{40.0, -19.0, -17.0}, Case{16000.0, -0.05, 0.05}})
    {
        SCOPED_TRACE(testCase.frequency);
        MixerGraph mixer;
        preparedWithUnityTrims(mixer);
        mixer.setDeckEQ(0, 0, -24.0f);
        auto audio = fixtures::tone(testCase.frequency, 2.0, sampleRate, 2, 0.5f);
        runStrip(mixer, 0, audio);
        // Judge the second second, after the filter has settled.
        const int half = audio.getNumSamples() / 2;
        // 48000 samples hold whole cycles of both 40 Hz and 16 kHz, so the untouched tone has an
        // RMS of 0.5 / sqrt(2), about 0.354, and the quotient is the filter's gain alone.
        const double outRms = testkit::rms(audio.getReadPointer(0, half), half);
        const double change = toDb(outRms / (0.5 / std::sqrt(2.0)));
        EXPECT_GE(change, testCase.lowestDb);
        EXPECT_LE(change, testCase.highestDb);
    }
}

TEST(MixerGraph, EqAndTrimSettersClamp)
{
    MixerGraph mixer;
    // Setters limit the value but ignore an index out of range, and the getters then answer with a
    // neutral default: 0 dB for band 3, thru for deck 7, on the mixer for deck -1.
    mixer.setDeckEQ(1, 2, 30.0f);
    EXPECT_EQ(mixer.getDeckEQ(1, 2), 24.0f);
    mixer.setDeckEQ(1, 0, -40.0f);
    EXPECT_EQ(mixer.getDeckEQ(1, 0), -24.0f);
    mixer.setDeckEQ(1, 3, 5.0f);
    EXPECT_EQ(mixer.getDeckEQ(1, 3), 0.0f);
    mixer.setDeckTrim(2, 5.0f);
    EXPECT_EQ(mixer.getDeckTrim(2), 2.0f);
    mixer.setCrossfaderAssign(7, crossfaderSideA);
    EXPECT_EQ(mixer.getCrossfaderAssign(7), crossfaderThru);
    EXPECT_TRUE(mixer.isDeckOnMixer(-1));
    EXPECT_EQ(mixer.getDeckTrim(0), 0.8f);
    EXPECT_EQ(mixer.getDeckTrim(3), 0.8f);
}

TEST(MixerGraph, CrossfaderCurvesAtTheEndsAndTheCentre)
{
    const float root = std::sqrt(0.5f);
    struct Case
    {
        CrossfaderCurve curve;
        float position;
        float sideA, sideB;
    };
    const Case cases[] = {
        {crossfaderConstantPower, 0.0f, 1.0f, 0.0f}, {crossfaderConstantPower, 0.5f, root, root},
        {crossfaderConstantPower, 1.0f, 0.0f, 1.0f}, {crossfaderLinear, 0.0f, 1.0f, 0.0f},
        {crossfaderLinear, 0.5f, 0.5f, 0.5f},        {crossfaderLinear, 1.0f, 0.0f, 1.0f},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testing::Message() << "curve " << testCase.curve << " at " << testCase.position);
        MixerGraph mixer;
        mixer.prepare(sampleRate, blockSize);
        mixer.setMasterLevel(1.0f);
        mixer.setCrossfaderCurve(testCase.curve);
        mixer.setCrossfaderValue(testCase.position);
        for (int deck = 0; deck < 4; ++deck)
            mixer.setDeckLevel(deck, 1.0f);

        // Decks 1 (side A), 2 (side B) and 3 (thru) alone, one at a time.
        const float expected[3] = {testCase.sideA, testCase.sideB, 1.0f};
        // With one deck sounding, the bus value is that deck's gain. The 1.0 expected of the thru
        // deck also shows that renderBuses leaves out the trim, still 0.8 here; processDeckTrim
        // has to apply it beforehand.
        for (int deck = 0; deck < 3; ++deck)
        {
            OneBlock block;
            block.deckValue[deck] = 1.0f;
            EXPECT_NEAR(block.render(mixer, masterBus), expected[deck], 1e-6) << "deck " << deck + 1;
        }
        if (testCase.position == 0.5f)
        {
            // At the centre the two sides sum to constant power (or constant voltage).
            const float sum = testCase.curve == crossfaderLinear
                                  ? testCase.sideA + testCase.sideB
                                  : testCase.sideA * testCase.sideA + testCase.sideB * testCase.sideB;
            EXPECT_NEAR(sum, 1.0f, 1e-6);
        }
    }
}

TEST(MixerGraph, BusesFollowLevelsCueAndOnMixerFlags)
{
    MixerGraph mixer;
    mixer.prepare(sampleRate, blockSize);

    // Defaults: level 0.8, constant power at the centre, master 0.9.
    OneBlock block;
    block.deckValue[0] = 1.0f;
    // 0.8 * 0.7071 * 0.9 = 0.509. The booth takes the same sum at its own level of 0.8, while the
    // deck's own bus is tapped ahead of the crossfader and stays at 0.8.
    EXPECT_NEAR(block.render(mixer, masterBus), 0.8f * std::sqrt(0.5f) * 0.9f, 1e-6);
    EXPECT_NEAR(mixer.getBus(boothBus, 0)[0], 0.8f * std::sqrt(0.5f) * 0.8f, 1e-6);
    EXPECT_NEAR(mixer.getBus(broadcastBus, 1)[0], 0.8f * std::sqrt(0.5f) * 0.9f, 1e-6);
    EXPECT_NEAR(mixer.getBus(deck1Bus, 0)[0], 0.8f, 1e-6);
    EXPECT_EQ(mixer.getBus(samplerBus, 0)[0], 0.0f);

    // Level 0 with PFL: heard only in the headphones, at the headphones level.
    mixer.setDeckLevel(0, 0.0f);
    mixer.setDeckPFL(0, true);
    EXPECT_EQ(block.render(mixer, masterBus), 0.0f);
    EXPECT_EQ(mixer.getBus(deck1Bus, 0)[0], 0.0f);
    // The input of 1.0 times the headphones level: PFL is taken before the deck level.
    EXPECT_NEAR(mixer.getBus(headphonesBus, 0)[0], 0.7f, 1e-6);

    // Off the mixer with PFL on: still in the headphones, nowhere else.
    mixer.setDeckLevel(0, 0.8f);
    mixer.setDeckOnMixer(0, false);
    EXPECT_EQ(block.render(mixer, masterBus), 0.0f);
    for (Bus bus : {boothBus, broadcastBus, deck1Bus})
        EXPECT_EQ(mixer.getBus(bus, 0)[0], 0.0f) << bus;
    EXPECT_NEAR(mixer.getBus(headphonesBus, 0)[0], 0.7f, 1e-6);

    // Cue mix 1: the headphones carry the master sum before the master level.
    mixer.setDeckOnMixer(0, true);
    mixer.setDeckPFL(0, false);
    mixer.setCueMix(1.0f);
    block.render(mixer, masterBus);
    // 0.8 * 0.7071 * 0.7 = 0.396, with the master's 0.9 left out.
    EXPECT_NEAR(mixer.getBus(headphonesBus, 0)[0], 0.8f * std::sqrt(0.5f) * 0.7f, 1e-6);
}

TEST(MixerGraph, TrimRampsOverOneBlockAndThenHolds)
{
    MixerGraph mixer;
    preparedWithUnityTrims(mixer);
    mixer.setDeckTrim(0, 0.5f);
    juce::AudioBuffer<float> audio(2, 1024);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(audio.getWritePointer(c), 1.0f, 1024);
    runStrip(mixer, 0, audio);
    // The ramp is linear over 512 samples: sample i has a gain of 1 - 0.5 * i / 512, or 1 - i /
    // 1024. Sample 0 still has the old gain, sample 511 is at 0.501, and 0.5 itself begins with
    // the next block.
    EXPECT_EQ(audio.getSample(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(audio.getSample(1, 511), 1.0f - 511.0f / 1024.0f);
    for (int i = 512; i < 1024; ++i)
        ASSERT_EQ(audio.getSample(0, i), 0.5f);
}

TEST(MixerGraph, OversizedBlocksAndUnpreparedGraphLeaveBusesAlone)
{
    MixerGraph mixer;
    const float mono[256] = {0.25f};
    // Before prepare there is no bus to write to, so the call must return without touching memory.
    mixer.addToBus(masterBus, mono, nullptr, 1);
    EXPECT_EQ(mixer.getBus(masterBus, 0), nullptr);

    mixer.prepare(sampleRate, 32);
    // The capacity exceeds the 32 asked for, so OneBlock's 64 samples fit.
    EXPECT_EQ(mixer.getCapacity(), 128);
    OneBlock block;
    block.deckValue[0] = 1.0f;
    const float before = block.render(mixer, masterBus);
    EXPECT_GT(before, 0.0f);
    static float big[2][129];
    const float* channels[2] = {big[0], big[1]};
    const float* const* decks[4] = {channels, channels, channels, channels};
    // One sample over the capacity is enough for each of these calls to be dropped whole.
    // Rendering the zeros in big, or ducking to 0, would otherwise wipe out the value kept in
    // before.
    mixer.renderBuses(decks, 129);
    mixer.addToBus(masterBus, big[0], nullptr, 129);
    mixer.duckBus(masterBus, 0.0f, 129);
    EXPECT_EQ(mixer.getBus(masterBus, 0)[0], before);

    // A mono source reaches both sides.
    mixer.addToBus(samplerBus, mono, nullptr, 1);
    EXPECT_EQ(mixer.getBus(samplerBus, 0)[0], 0.25f);
    EXPECT_EQ(mixer.getBus(samplerBus, 1)[0], 0.25f);
    mixer.duckBus(samplerBus, 0.5f, 1);
    EXPECT_EQ(mixer.getBus(samplerBus, 1)[0], 0.125f);
}

TEST(MixerGraph, BroadcastGainRampsToItsTargetOnTheLastSample)
{
    MixerGraph mixer;
    mixer.prepare(sampleRate, 256);
    mixer.broadcastLevelDb.store(-6.0f);
    const float target = std::pow(10.0f, -6.0f / 20.0f);

    // A small constant on the broadcast bus stays well below the limiter's ceiling, so the
    // limiter only delays it: what leaves 72 samples later is the ramp itself.
    const int lookahead = mixer.getBroadcastLimiter().getLookahead();
    float* left = mixer.getBus(broadcastBus, 0);
    float* right = mixer.getBus(broadcastBus, 1);
    std::vector<float> limitedOut;
    for (int block = 0; block < 3; ++block)
    {
        // limitBus overwrites the bus, so the constant has to be written again for every block.
        std::fill(left, left + 256, 0.1f);
        std::fill(right, right + 256, 0.1f);
        mixer.limitBus(broadcastBus, 256);
        limitedOut.insert(limitedOut.end(), left, left + 256);
    }
    // This ramp's first sample has already moved one step, 1 + (0.5012 - 1) / 256 = 0.998, and its
    // 256th is exactly at the target. The trim ramp differs: it starts at the old gain and arrives
    // one block later.
    EXPECT_FLOAT_EQ(limitedOut[(size_t)lookahead] / 0.1f, 1.0f + (target - 1.0f) / 256.0f);
    EXPECT_EQ(limitedOut[(size_t)(lookahead + 255)], 0.1f * target);
    for (int i = lookahead + 256; i < 768; ++i)
        ASSERT_EQ(limitedOut[(size_t)i], 0.1f * target);
    EXPECT_NEAR(target, 0.5012f, 1e-4);
}

TEST(MixerGraph, MasterLimiterHoldsTheMasterBusAtTheCeiling)
{
    MixerGraph mixer;
    mixer.prepare(sampleRate, blockSize);
    mixer.setMasterLevel(1.0f);
    mixer.setDeckLevel(0, 1.0f);
    mixer.setCrossfaderValue(0.0f);
    // Not settled, so the first block climbs from 0.8; over a whole second that does not change
    // the highest peak.
    mixer.setDeckTrim(0, 1.0f);
    // Bringing 1.8 down to 0.891 takes a gain of 0.495, or -6.1 dB, so -5 dB must be passed. The
    // lower bound of 0.85 catches a limiter that pushes the signal down too far.
    auto deck = fixtures::tone(1000.0, 1.0, sampleRate, 2, 1.8f);
    float highest = 0.0f;
    for (int start = 0; start + blockSize <= deck.getNumSamples(); start += blockSize)
    {
        float* channels[2] = {deck.getWritePointer(0, start), deck.getWritePointer(1, start)};
        mixer.processDeckTrim(0, channels, 2, blockSize);
        mixer.processDeckEQ(0, channels, 2, blockSize);
        const float* const* decks[4] = {channels, nullptr, nullptr, nullptr};
        mixer.renderBuses(decks, blockSize);
        mixer.limitBus(masterBus, blockSize);
        highest = std::max(highest, juce::FloatVectorOperations::findMaximum(mixer.getBus(masterBus, 0), blockSize));
    }
    EXPECT_LE(highest, 0.891f);
    EXPECT_GT(highest, 0.85f);
    EXPECT_LT(mixer.getMasterLimiter().readMaxGainReductionDb(), -5.0f);
}

TEST(MixerGraph, DeckReachesTheLimitedMasterUnchangedButDelayedAtAnyRateAndBlockSize)
{
    // Blocks of 333 match none of the lookaheads, so the delay has to join up across uneven block
    // edges.
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int block : {64, 333, 512})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
            MixerGraph mixer;
            // Levels set before prepare must survive it. The trim is settled afterwards, so the
            // first block already has a gain of 1.
            mixer.setDeckLevel(0, 1.0f);
            mixer.setMasterLevel(1.0f);
            mixer.setCrossfaderValue(0.0f);
            mixer.prepare(rate, block);
            mixer.setDeckTrim(0, 1.0f);
            mixer.processDeckTrim(0, nullptr, 0, 0);

            const auto input = fixtures::noise(0.1, rate, 2, 0.5f, 11);
            // The deck is processed in place, so input stays untouched as the reference.
            auto deck = input;
            std::vector<float> masterOut;
            for (int start = 0; start + block <= deck.getNumSamples(); start += block)
            {
                float* channels[2] = {deck.getWritePointer(0, start), deck.getWritePointer(1, start)};
                mixer.processDeckTrim(0, channels, 2, block);
                mixer.processDeckEQ(0, channels, 2, block);
                const float* const* decks[4] = {channels, nullptr, nullptr, nullptr};
                mixer.renderBuses(decks, block);
                mixer.limitBus(masterBus, block);
                masterOut.insert(masterOut.end(), mixer.getBus(masterBus, 1), mixer.getBus(masterBus, 1) + block);
            }
            // 1.5 ms in whole samples, cut to 66 at 44.1 kHz. Noise of 0.5 stays under the
            // ceiling, so delay is the only change allowed. The limiter still holds the last
            // samples of the input, so the loop ends with masterOut.
            const int lookahead = (int)(1.5 * rate / 1000.0);
            for (int i = lookahead; i < (int)masterOut.size(); ++i)
                ASSERT_EQ(masterOut[(size_t)i], input.getSample(1, i - lookahead)) << "sample " << i;
        }
}
