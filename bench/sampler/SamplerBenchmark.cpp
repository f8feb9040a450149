#include "engine/sampler/Sampler.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

// Cost of one 512-sample render pass with a number of slots playing: 10 s stereo
// samples at 44.1 kHz on a 48 kHz device, so every read interpolates.
static void samplerProcess(benchmark::State& state)
{
    const int playing = (int)state.range(0);
    const auto folder = juce::File::createTempFile("bench-sampler");
    folder.createDirectory();
    const auto file = folder.getChildFile("sample.wav");
    zorvan::fixtures::writeWav(file, zorvan::fixtures::noise(10.0, 44100.0), 44100.0);

    zorvan::Sampler sampler;
    sampler.prepare(48000.0, 512);
    sampler.growTo(playing);
    for (int slot = 0; slot < playing; ++slot)
    {
        sampler.load(slot, file);
        sampler.setLooping(slot, true);
        sampler.trigger(slot, slot % 5);
    }

    for (auto _ : state)
    {
        sampler.process(512);
        benchmark::DoNotOptimize(sampler.getOutput(0)[511]);
    }
    // Real-time budget of one block is 512 / 48000 s = 10.7 ms.
    state.counters["blocks_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    folder.deleteRecursively();
}
BENCHMARK(samplerProcess)->Arg(1)->Arg(8)->Arg(100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
