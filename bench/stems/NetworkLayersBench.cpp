// The separation network's layers at the shapes of one 343,980-sample segment, on one
// core: every encoder and decoder of both branches and the STFT pair, with the generated
// weights. For the layers, "GFLOP/s" counts the multiply-adds of their matrix products as
// built (a transposed convolution's patch matrix included, zeros and all), "useful" only
// the taps that meet an input sample.
#include "tests/support/Processes.h"
#include "tools/stems/stemnet/CrossTransformerPass.h"
#include "tools/stems/stemnet/DecoderLayers.h"
#include "tools/stems/stemnet/EncoderLayers.h"
#include "tools/stems/stemnet/ModelLoader.h"
#include "tools/stems/stemnet/SegmentPass.h"
#include "tools/stems/stemnet/Stft.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace
{
using stemnet::tensor3;

constexpr long frames = 336;
constexpr long levelChannels[4] = {48, 96, 192, 384};
constexpr long levelRows[4] = {512, 128, 32, 8};
constexpr long levelSamples[4] = {85995, 21499, 5375, 1344};

const stemnet::separation_model& model()
{
    static const stemnet::separation_model* loaded = [] {
        auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zorvan-bench-stems");
        folder.createDirectory();
        const auto file = folder.getChildFile("four-source.bin");
        if (!file.existsAsFile())
            zorvan::fixtures::runProgram({ZORVAN_STEMS_PYTHON, ZORVAN_STEMS_MAKE_WEIGHTS, file.getFullPathName()},
                                         120000);
        auto* m = new stemnet::separation_model;
        auto* previous = std::cout.rdbuf(nullptr); // the loader's lines
        const bool ok = stemnet::load_separation_model(file.getFullPathName().toStdString(), m);
        std::cout.rdbuf(previous);
        if (!ok)
            std::cerr << "the generated weights did not load" << std::endl;
        return m;
    }();
    return *loaded;
}

tensor3 randomTensor(long d0, long d1, long d2)
{
    tensor3 t(d0, d1, d2);
    t.setRandom();
    return t - t.constant(0.5f);
}

struct Flops
{
    double built = 0;
    double useful = 0;
};

// A convolution of `positions` outputs, `columns` taps each, `out` channels.
void addProduct(Flops& f, double positions, double columns, double out, double usefulFraction = 1.0)
{
    f.built += 2.0 * positions * columns * out;
    f.useful += 2.0 * positions * columns * out * usefulFraction;
}

void addBranch(Flops& f, double positions, double c)
{
    for (int layer = 0; layer < 2; ++layer)
    {
        addProduct(f, positions, 3 * c, c / 8);
        addProduct(f, positions, c / 8, 2 * c);
    }
}

void report(benchmark::State& state, const Flops& f)
{
    state.counters["GFLOP/s"] =
        benchmark::Counter(f.built * 1e-9 * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["useful_GFLOP/s"] =
        benchmark::Counter(f.useful * 1e-9 * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FreqEncoder(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const long in = i == 0 ? 4 : levelChannels[i - 1];
    const long rows = i == 0 ? 2048 : levelRows[i - 1];
    const long out = levelChannels[i];
    const tensor3 input = randomTensor(in, rows, frames);
    tensor3 output;
    Flops f;
    const double positions = (double)levelRows[i] * frames;
    addProduct(f, positions, 8.0 * in, out);
    addBranch(f, positions, out);
    addProduct(f, positions, out, 2.0 * out);
    for (auto _ : state)
        stemnet::apply_freq_encoder(model(), i, input, output);
    report(state, f);
}
BENCHMARK(BM_FreqEncoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimeEncoder(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const long in = i == 0 ? 2 : levelChannels[i - 1];
    const long length = i == 0 ? 343980 : levelSamples[i - 1];
    const long out = levelChannels[i];
    const tensor3 input = randomTensor(1, in, length);
    tensor3 output;
    Flops f;
    const double positions = (double)levelSamples[i];
    addProduct(f, positions, 8.0 * in, out);
    addBranch(f, positions, out);
    addProduct(f, positions, out, 2.0 * out);
    for (auto _ : state)
        stemnet::apply_time_encoder(model(), i, input, output);
    report(state, f);
}
BENCHMARK(BM_TimeEncoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FreqDecoder(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const int level = 3 - i;
    const long c = levelChannels[level];
    const long rows = levelRows[level];
    const long out = level == 0 ? 16 : c / 2;
    const tensor3 input = randomTensor(c, rows, frames);
    const tensor3 skip = randomTensor(c, rows, frames);
    tensor3 output;
    Flops f;
    const double positions = (double)rows * frames;
    addProduct(f, positions, 9.0 * c, 2.0 * c);
    addBranch(f, positions, c);
    // Each output row of a stride-4, kernel-8 transposed convolution meets 2 of 8 taps.
    addProduct(f, (4.0 * rows + 4) * frames, 8.0 * c, out, 0.25);
    for (auto _ : state)
        stemnet::apply_freq_decoder(model(), i, input, output, skip);
    report(state, f);
}
BENCHMARK(BM_FreqDecoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimeDecoder(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const int level = 3 - i;
    const long c = levelChannels[level];
    const long length = levelSamples[level];
    const long out = level == 0 ? 8 : c / 2;
    const tensor3 input = randomTensor(1, c, length);
    const tensor3 skip = randomTensor(1, c, length);
    tensor3 output;
    Flops f;
    addProduct(f, (double)length, 3.0 * c, 2.0 * c);
    addBranch(f, (double)length, c);
    addProduct(f, 4.0 * length + 4, 8.0 * c, out, 0.25);
    for (auto _ : state)
        stemnet::apply_time_decoder(model(), i, input, output, skip);
    report(state, f);
}
BENCHMARK(BM_TimeDecoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StftPair(benchmark::State& state)
{
    stemnet::stft_buffers buffers(347136);
    buffers.waveform.setRandom();
    for (auto _ : state)
    {
        stemnet::stft(buffers);
        stemnet::istft(buffers);
    }
    state.counters["segments/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StftPair)->Unit(benchmark::kMillisecond)->UseRealTime();
// The transformer's ten layers on a segment's bottleneck: about 211 GFLOP of products
// (attention 2688 x 2688 and 1344 x 1344 per head, 2688 x 1344 across, feed-forward 2048).
void BM_Crosstransformer(benchmark::State& state)
{
    const tensor3 x = randomTensor(512, 8, frames);
    const tensor3 xt = randomTensor(1, 512, 1344);
    for (auto _ : state)
    {
        tensor3 frequency = x;
        tensor3 time = xt;
        stemnet::apply_crosstransformer(model(), frequency, time, [](float, const std::string&) {}, 0.0f, 1.0f);
        benchmark::DoNotOptimize(frequency.data());
    }
}
BENCHMARK(BM_Crosstransformer)->Unit(benchmark::kMillisecond)->UseRealTime();

// One whole segment (7.8 s of audio) through both branches; "audio_s_per_s" counts the
// 257,985 new samples that each segment of a long track adds.
void BM_SegmentPass(benchmark::State& state)
{
    stemnet::separation_segment_buffers buffers(2, 343980, 4);
    stemnet::stft_buffers stft_buf(buffers.padded_segment_samples);
    buffers.mix = Eigen::MatrixXf::Random(2, 343980) * 0.5f;
    for (auto _ : state)
        stemnet::model_inference(model(), buffers, stft_buf, [](float, const std::string&) {}, 0.0f, 1.0f);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(257985.0 / 44100.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SegmentPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace

BENCHMARK_MAIN();
