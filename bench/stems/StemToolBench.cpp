// The stem tool's own costs around the network: loading the weights file, the chunked
// driver's padding and stitching (with a pass-through in place of the network), and
// writing the eight-channel file, each for a 4-minute stereo track at 44.1 kHz.
#include "tests/support/Processes.h"
#include "tools/stems/PassThroughSeparation.h"
#include "tools/stems/StemTool.h"
#include "tools/stems/stemnet/ModelLoader.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace
{
// Samples per channel: 240 s x 44100 = 10,584,000.
constexpr int trackSamples = 4 * 60 * 44100;

juce::File benchFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zorvan-bench-stems");
    folder.createDirectory();
    return folder;
}

// Generates the weights only when the file is missing and leaves it in the temporary folder for
// later runs. The network layers benchmark uses the same path, so the two share one file.
juce::File weightsFile()
{
    const auto file = benchFolder().getChildFile("four-source.bin");
    if (!file.existsAsFile())
        zorvan::fixtures::runProgram({ZORVAN_STEMS_PYTHON, ZORVAN_STEMS_MAKE_WEIGHTS, file.getFullPathName()}, 120000);
    return file;
}

// Built on the first call and then shared; callers fetch it before their timed loop so that
// filling it is not measured. Random values from -1 to 1 are halved to stay within 0.5 either way.
const Eigen::MatrixXf& track()
{
    static const Eigen::MatrixXf mix = Eigen::MatrixXf::Random(2, trackSamples) * 0.5f;
    return mix;
}

// Standard output goes nowhere while a benchmark prints its progress lines.
struct QuietOutput
{
    // A stream without a buffer drops what is written to it; putting the buffer back also clears
    // the error state this caused.
    QuietOutput() : previous(std::cout.rdbuf(nullptr)) {}
    ~QuietOutput() { std::cout.rdbuf(previous); }
    std::streambuf* previous;
};

void BM_LoadWeights(benchmark::State& state)
{
    const auto path = weightsFile().getFullPathName().toStdString();
    QuietOutput quiet;
    for (auto _ : state)
    {
        // The model is built and destroyed inside the loop, so allocating and freeing it are part
        // of the time.
        stemnet::separation_model model;
        if (!stemnet::load_separation_model(path, &model))
            state.SkipWithError("the weights did not load");
        benchmark::DoNotOptimize(model.is_4sources);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)weightsFile().getSize());
}
BENCHMARK(BM_LoadWeights)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChunkedDriverAroundAPassThrough(benchmark::State& state)
{
    const stemnet::separation_model model;
    const auto& mix = track();
    QuietOutput quiet;
    for (auto _ : state)
    {
        auto stems =
            stemthreads::threaded_inference(model, mix, (int)state.range(0), {}, zorvan::passThroughSeparation);
        benchmark::DoNotOptimize(stems.data());
    }
    state.counters["track_seconds"] = (double)trackSamples / 44100.0;
}
// Wall time is measured, because the default, the main thread's CPU time, would leave out work
// done on other threads.
BENCHMARK(BM_ChunkedDriverAroundAPassThrough)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteEightChannel(benchmark::State& state)
{
    Eigen::Tensor<float, 3> stems(4, 2, trackSamples);
    stems.setRandom();
    const auto target = benchFolder().getChildFile("stems.wav");
    for (auto _ : state)
        if (!zorvan::writeEightChannel(target, stems, 44100.0, trackSamples))
            state.SkipWithError("the file was not written");
    // Counts sample data only, at 8 channels of 2 bytes: 10,584,000 x 16 = 169,344,000 bytes per
    // pass.
    state.SetBytesProcessed(state.iterations() * (int64_t)trackSamples * 8 * 2);
    target.deleteFile();
}
BENCHMARK(BM_WriteEightChannel)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
