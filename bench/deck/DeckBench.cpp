// Audio-thread cost of one deck per 512-sample block at 48 kHz, reported as the
// fraction of the block's duration ("block_fraction": 1.0 would use the whole block).
// The stem case writes a stem file into the data folder: run it through
// scripts/run-isolated so that folder is a private one.
#include "engine/deck/DeckProcessor.h"
#include "engine/formats/StemCache.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int blocksPerBatch = 200; // about 2.1 s, well inside the 8 s read-ahead

struct Setup
{
    float pitchCents = 0.0f;
    bool keylock = false;
    bool stems = false;
    bool splitter = false;
};

juce::File benchFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zorvan-bench-deck");
    folder.createDirectory();
    return folder;
}

void renderBlocks(benchmark::State& state, const Setup& setup)
{
    juce::MessageManager::getInstance();
    const auto track = benchFolder().getChildFile(setup.stems ? "stems-track.wav" : "track.wav");
    if (!track.existsAsFile())
        zorvan::fixtures::writeWav(track, zorvan::fixtures::chord({57, 61, 64}, 10.0, rate), rate);
    const auto stemFile = zorvan::StemCache::fileFor(track);
    if (setup.stems && !stemFile.existsAsFile())
        zorvan::fixtures::writeWav(stemFile, zorvan::fixtures::eightChannelStems(10.0, rate), rate);

    zorvan::DeckProcessor deck(1);
    deck.prepare(rate, block);
    if (!deck.loadTrack(track.getFullPathName().toStdString()))
    {
        state.SkipWithError("load failed");
        return;
    }
    deck.setPitch(setup.pitchCents);
    deck.setKeylock(setup.keylock);
    if (setup.splitter)
        deck.setStemLevel(3, 0.0f);
    deck.play();

    juce::AudioBuffer<float> buffer(2, block);
    int inBatch = blocksPerBatch;
    for (auto _ : state)
    {
        if (inBatch == blocksPerBatch)
        {
            // Rewind and let the reader thread fill its read-ahead outside the timing.
            state.PauseTiming();
            deck.setPosition(0);
            juce::Thread::sleep(300);
            inBatch = 0;
            state.ResumeTiming();
        }
        deck.process(buffer.getArrayOfWritePointers(), block, 2);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
        ++inBatch;
    }
    state.counters["block_fraction"] = benchmark::Counter((double)state.iterations() * block / rate,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

float cents(double ratio)
{
    return (float)(1200.0 * std::log2(ratio));
}
} // namespace

static void DirectPath(benchmark::State& state)
{
    renderBlocks(state, {});
}
static void StemFilePath(benchmark::State& state)
{
    renderBlocks(state, {0.0f, false, true, false});
}
static void LiveSplitterEngaged(benchmark::State& state)
{
    renderBlocks(state, {0.0f, false, false, true});
}
static void KeylockAtZeroPercent(benchmark::State& state)
{
    // Keylock alone keeps the direct path.
    renderBlocks(state, {0.0f, true, false, false});
}
static void KeylockAtPlusSixPercent(benchmark::State& state)
{
    renderBlocks(state, {cents(1.06), true, false, false});
}
static void VarispeedAtRatioOne(benchmark::State& state)
{
    // The smallest non-zero pitch: the varispeed path at a ratio of exactly 1.
    renderBlocks(state, {1e-30f, false, false, false});
}
static void VarispeedAtPlusSixPercent(benchmark::State& state)
{
    renderBlocks(state, {cents(1.06), false, false, false});
}

BENCHMARK(DirectPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(StemFilePath)->Unit(benchmark::kMicrosecond);
BENCHMARK(LiveSplitterEngaged)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeylockAtZeroPercent)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeylockAtPlusSixPercent)->Unit(benchmark::kMicrosecond);
BENCHMARK(VarispeedAtRatioOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(VarispeedAtPlusSixPercent)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
