/*
 * Times the per-block work of sending audio to several outputs: passing it through a drift ring,
 * reading a delayed master and looking up the published routes. Each benchmark builds and prepares
 * its object before the loop, so only the repeated calls are measured. Writer and reader run in
 * turn on one thread, which means the figures include no contention between a render thread and a
 * card's callback. The audio benchmarks report frames per second.
 */
#include "engine/devices/DriftRing.h"
#include "engine/devices/OutputAlign.h"
#include "engine/devices/RoutingMatrix.h"
#include "engine/devices/StockRig.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// One block through a secondary device's ring: the main render writes it, the card's
// callback reads it back drift-corrected. Arguments: channels, block size.
void driftRingBlock(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    zorvan::DriftRing ring;
    // Both sizes scale with the block: at 512 frames they are 16384 and 4096, or 32 and 8 blocks.
    ring.prepare(channels, 4 * 8 * block, 8 * block);
    // Primed before the first read; after that each iteration puts one block in and takes one out,
    // so the ring neither fills up nor runs dry.
    ring.primeToTarget();
    std::vector<std::vector<float>> in(static_cast<size_t>(channels), std::vector<float>(block, 0.25f));
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(block));
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
    for (int c = 0; c < channels; ++c)
    {
        // These pointers stay valid because the vectors are not resized after this point.
        inPointers.push_back(in[static_cast<size_t>(c)].data());
        outPointers.push_back(out[static_cast<size_t>(c)].data());
    }
    for (auto _ : state)
    {
        ring.write(inPointers.data(), block);
        benchmark::DoNotOptimize(ring.readCorrected(outPointers.data(), block));
    }
    // Counts frames, not samples: a block of 512 adds 512 whether there are 2 channels or 32, so
    // the rows compare directly per frame.
    state.SetItemsProcessed(state.iterations() * block);
    // A check on the run: anything above zero means some reads found too little audio, so the
    // timing is not purely that of normal reads.
    state.counters["underruns"] = static_cast<double>(ring.getStats().underrunFrames);
}
// 64 against 512 frames shows the fixed cost of a call; 2, 8 and 32 channels show the cost of each
// channel.
BENCHMARK(driftRingBlock)->Args({2, 512})->Args({2, 64})->Args({8, 512})->Args({32, 512});

// The same round trip with the plain read, as a baseline for the {2, 512} case above.
void driftRingPlainBlock(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    zorvan::DriftRing ring;
    ring.prepare(2, 4 * 8 * block, 8 * block);
    ring.primeToTarget();
    std::vector<float> left(block, 0.25f), right(block, 0.25f);
    const float* in[] = {left.data(), right.data()};
    // Output reuses the input buffers, so each read supplies the next write's samples.
    float* out[] = {left.data(), right.data()};
    for (auto _ : state)
    {
        ring.write(in, block);
        benchmark::DoNotOptimize(ring.read(out, block));
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(driftRingPlainBlock)->Arg(512);

// The master written once and read back for five destinations, as the render does.
void outputAlignBlock(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    zorvan::OutputAlign align;
    align.prepare(48000.0, block, 500.0);
    std::vector<float> left(block, 0.1f), right(block, -0.1f), destination(block);
    const float* master[] = {left.data(), right.data()};
    for (auto _ : state)
    {
        align.write(master, 2, block);
        // Ten reads for each write, at offsets 0, 4000, 8000, 12000 and 16000 for both channels.
        // They overwrite one buffer, as only the time matters.
        for (int d = 0; d < 5; ++d)
            for (int channel = 0; channel < 2; ++channel)
                align.read(d * 4000, channel, destination.data(), block);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(outputAlignBlock)->Arg(512);

// What the render pays per block to learn every route.
void readAllPublishedRoutes(benchmark::State& state)
{
    zorvan::RoutingMatrix matrix;
    zorvan::applyStockRig(matrix, 0, 1, "card");
    // Changes come before the single publish, so the loop reads a table that stays still.
    matrix.addMasterMirror(2, 0, 2, "other");
    matrix.publish();
    for (auto _ : state)
    {
        // The sum gives the reads a result that is used, so the compiler cannot drop them.
        int valid = 0;
        for (int source = 0; source < zorvan::numRoutingSources; ++source)
            valid += matrix.published(static_cast<zorvan::RoutingSource>(source)).valid ? 1 : 0;
        for (int slot = 0; slot < zorvan::RoutingMatrix::maxMasterMirrors; ++slot)
            valid += matrix.publishedMirror(slot).valid ? 1 : 0;
        benchmark::DoNotOptimize(valid);
    }
}
BENCHMARK(readAllPublishedRoutes);
} // namespace

BENCHMARK_MAIN();
