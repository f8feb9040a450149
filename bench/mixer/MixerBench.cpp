// One full mix per 512-sample block at 48 kHz, as the render callback runs it: four
// decks through trim, EQ and effect unit, the nine buses, the microphones' duck and add,
// and both limiters. "block_fraction" is the time of one block's mix divided by the
// block's own duration (10.67 ms): 0.01 means the mix takes 1 % of the time it has.
#include "engine/mixer/FxUnit.h"
#include "engine/mixer/MicChannel.h"
#include "engine/mixer/MixerGraph.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace zorvan;

namespace
{
// Builds a mixer, four effect units and two microphones once, then repeatedly pushes noise blocks
// through them and times each pass. FullMix holds everything that lasts from block to block; its
// constructor prepares and sets the parts, and renderOneBlock must keep the order decks, buses,
// microphones, limiters, since each stage works on the result of the one before. runFullMix builds
// a new FullMix per call, warms it up and reports the cost, and the two benchmarks differ only in
// whether the microphones are enabled.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int sourceBlocks = 64;

struct FullMix
{
    MixerGraph mixer;
    FxUnit effects[4];
    MicChannel mics[2];
    juce::AudioBuffer<float> sources[4];
    juce::AudioBuffer<float> voice = fixtures::noise(sourceBlocks * blockSize / sampleRate, sampleRate, 1, 0.05f, 9);
    juce::AudioBuffer<float> decks[4];
    int block = 0;

    explicit FullMix(bool withMicrophones)
    {
        mixer.prepare(sampleRate, blockSize);
        for (int deck = 0; deck < 4; ++deck)
        {
            sources[deck] = fixtures::noise(sourceBlocks * blockSize / sampleRate, sampleRate, 2, 0.4f, deck + 1);
            decks[deck].setSize(2, blockSize);
            mixer.setDeckEQ(deck, 0, -6.0f + deck);
            mixer.setDeckEQ(deck, 1, 2.0f);
            mixer.setDeckEQ(deck, 2, -3.0f);
            mixer.setDeckPFL(deck, deck == 1);
            effects[deck].prepare(sampleRate, blockSize);
            // Decks 0 and 2 run the echo at 0.5, decks 1 and 3 the filter at 0.8, so both kinds of
            // effect are in the figure.
            effects[deck].mode.store(deck % 2 == 0 ? FxUnit::echoMode : FxUnit::filterMode);
            effects[deck].amount.store(deck % 2 == 0 ? 0.5f : 0.8f);
            effects[deck].setEnabled(true);
        }
        mixer.broadcastLevelDb.store(-3.0f);
        for (auto& mic : mics)
        {
            mic.prepare(sampleRate, blockSize);
            mic.enabled = withMicrophones;
            mic.setEqDb(0, -6.0f);
            mic.inserts.slot(InsertRack::Reverb).enabled = withMicrophones;
            mic.inserts.slot(InsertRack::Delay).enabled = withMicrophones;
            mic.inserts.bpm = 124.0;
        }
    }

    void renderOneBlock()
    {
        // Loops over the noise: block 63 starts at sample 32256 and ends at 32768, the source's
        // length, and block 64 starts again at 0.
        const int offset = (block++ % sourceBlocks) * blockSize;
        const float* const* deckChannels[4];
        float* channels[4][2];
        for (int deck = 0; deck < 4; ++deck)
        {
            for (int c = 0; c < 2; ++c)
            {
                // Trim, EQ and effect write in place, so each block starts from a fresh copy;
                // otherwise the next lap would process already processed samples.
                decks[deck].copyFrom(c, 0, sources[deck], c, offset, blockSize);
                channels[deck][c] = decks[deck].getWritePointer(c);
            }
            mixer.processDeckTrim(deck, channels[deck], 2, blockSize);
            mixer.processDeckEQ(deck, channels[deck], 2, blockSize);
            effects[deck].process(channels[deck][0], channels[deck][1], blockSize, 124.0);
            deckChannels[deck] = channels[deck];
        }
        mixer.renderBuses(deckChannels, blockSize);

        float duck = 1.0f;
        for (auto& mic : mics)
        {
            // Runs for disabled microphones too, so the run without microphones still pays for
            // this call.
            mic.process(voice.getReadPointer(0, offset), nullptr, blockSize);
            if (mic.enabled.load())
                duck = std::min(duck, mic.duckGain.load());
        }
        // The duck comes before the voices are added, so it lowers the music and not the speech.
        // The lowest gain wins and is applied once: 0.5 and 0.8 duck by 0.5, not 0.4.
        for (Bus bus : {masterBus, boothBus, broadcastBus})
        {
            if (duck < 1.0f)
                mixer.duckBus(bus, duck, blockSize);
            for (auto& mic : mics)
                if (mic.enabled.load())
                    mixer.addToBus(bus, mic.getOutput(0), mic.getOutput(1), blockSize);
        }
        mixer.limitBus(masterBus, blockSize);
        mixer.limitBus(broadcastBus, blockSize);
        benchmark::DoNotOptimize(mixer.getBus(masterBus, 0)[0]);
    }
};

void runFullMix(benchmark::State& state, bool withMicrophones)
{
    auto mix = std::make_unique<FullMix>(withMicrophones);
    // One untimed lap, about 0.68 s of audio, so timing does not start on freshly prepared
    // effects.
    for (int i = 0; i < sourceBlocks; ++i)
        mix->renderOneBlock();
    double busySeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        mix->renderOneBlock();
        busySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double blockSeconds = blockSize / sampleRate;
    // With 1000 blocks taking 0.1 s in all, this is 0.1 / (1000 * 0.01067), about 0.009.
    state.counters["block_fraction"] = busySeconds / ((double)state.iterations() * blockSeconds);
}

void BM_FourDeckMix(benchmark::State& state)
{
    runFullMix(state, false);
}

// Subtracting BM_FourDeckMix from this gives the added cost of two enabled microphones with reverb
// and delay.
void BM_FourDeckMixWithTwoMicrophones(benchmark::State& state)
{
    runFullMix(state, true);
}
} // namespace

BENCHMARK(BM_FourDeckMix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FourDeckMixWithTwoMicrophones)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
