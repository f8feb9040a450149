#include "engine/timecode/TimecodeDecoder.h"
#include "engine/timecode/TimecodeGenerator.h"

#include <benchmark/benchmark.h>

// Cost of decoding one 512-sample block of the ZVTC1 signal at 48 kHz while locked
// (one atan2 and one square root per sample, a bit per carrier cycle).
static void decodeZvtc1Block(benchmark::State& state)
{
    std::vector<float> left, right;
    double phase = 0.0;
    zorvan::TimecodeGenerator::render(left, right, 48000 * 4, 48000.0, 0, &phase, 1.0, 0.5f);

    zorvan::TimecodeDecoder decoder;
    decoder.prepare(48000.0, zorvan::TimecodeDecoder::zvtc1);
    size_t at = 0;
    for (auto _ : state)
    {
        if (at + 512 > left.size())
            at = 0; // the jump back is a needle drop; the decoder relocks
        decoder.process(left.data() + at, right.data() + at, 512);
        at += 512;
    }
    benchmark::DoNotOptimize(decoder.getState());
    state.counters["blocks_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(decodeZvtc1Block)->Unit(benchmark::kMicrosecond);

// Time to render and write one minute of the control signal at 44.1 kHz.
static void writeOneMinute(benchmark::State& state)
{
    const auto file = juce::File::createTempFile(".wav");
    for (auto _ : state)
        benchmark::DoNotOptimize(zorvan::TimecodeGenerator::writeControlSignal(file, 1.0, 44100.0, 0.5f));
    file.deleteFile();
}
BENCHMARK(writeOneMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
