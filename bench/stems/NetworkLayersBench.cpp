// The separation network's stages at the shapes of one 343,980-sample segment, on one
// core, with the generated weights: every encoder and decoder of both branches, the
// channel samplers, the cross-domain transformer, the STFT pair and the whole segment,
// beside Eigen's single-precision matrix product on the same core for reference.
//
// Each stage reports its work, "GMAC" (the multiply-adds the network defines for it:
// every convolution tap that can meet an input sample, every product of the
// transformer), and its rate, "GFLOP/s" = 2 x GMAC per CPU second. Times are CPU time
// of the one thread that runs the stage, so other processes on the core do not count;
// pin the benchmark to one core and repeat it for the spread:
//
//   taskset -c 7 bench_stems_network_avx2 --benchmark_repetitions=5
//
// Every stage runs once before it is timed, with the scratch arena it keeps, as the
// segments after a run's first do. The whole segment also reports each stage's CPU time
// inside the pass, which adds up to the segment's.
#include "tests/support/Processes.h"
#include "tools/stems/stemnet/CrossTransformerPass.h"
#include "tools/stems/stemnet/DecoderLayers.h"
#include "tools/stems/stemnet/EncoderLayers.h"
#include "tools/stems/stemnet/ModelLoader.h"
#include "tools/stems/stemnet/SegmentPass.h"
#include "tools/stems/stemnet/Stft.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <iostream>
#include <map>

namespace
{
using stemnet::tensor3;

constexpr double frames = 336;
constexpr long levelChannels[4] = {48, 96, 192, 384};
constexpr long levelRows[4] = {512, 128, 32, 8};
constexpr long levelSamples[4] = {85995, 21499, 5375, 1344};
constexpr double width = 512, feedForward = 2048;
constexpr double frequencyPositions = 8 * 336, timePositions = 1344;

const stemnet::separation_model& model()
{
    static const stemnet::separation_model* loaded = []
    {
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

// --- work per stage, in multiply-adds --------------------------------------------------

// The dilated branch at c channels over `positions` (rows x frames): per layer a
// kernel-3 convolution to c/8 and a 1 x 1 convolution back to 2c.
double branchMacs(double positions, double c)
{
    return 2.0 * positions * (3.0 * c * (c / 8) + (c / 8) * 2.0 * c);
}

double encoderMacs(double positions, double in, double out)
{
    return positions * 8.0 * in * out + branchMacs(positions, out) + positions * out * 2.0 * out;
}

double freqEncoderMacs(int i)
{
    return encoderMacs((double)levelRows[i] * frames, i == 0 ? 4 : (double)levelChannels[i - 1],
                       (double)levelChannels[i]);
}

double timeEncoderMacs(int i)
{
    return encoderMacs((double)levelSamples[i], i == 0 ? 2 : (double)levelChannels[i - 1], (double)levelChannels[i]);
}

// A decoder at c channels over `positions`: the rewrite (taps x c to 2c), the branch, and
// the transposed convolution, whose every input position meets its 8 taps once.
double decoderMacs(double positions, double taps, double c, double out)
{
    return positions * taps * c * 2.0 * c + branchMacs(positions, c) + positions * c * out * 8.0;
}

double freqDecoderMacs(int i)
{
    const int level = 3 - i;
    return decoderMacs((double)levelRows[level] * frames, 9.0, (double)levelChannels[level],
                       level == 0 ? 16.0 : (double)levelChannels[level] / 2);
}

double timeDecoderMacs(int i)
{
    const int level = 3 - i;
    return decoderMacs((double)levelSamples[level], 3.0, (double)levelChannels[level],
                       level == 0 ? 8.0 : (double)levelChannels[level] / 2);
}

// One transformer layer: T queries against Tk keys and values.
double transformerLayerMacs(double T, double Tk)
{
    const double C = width;
    return T * C * C + Tk * C * 2.0 * C // projections in
           + 2.0 * T * Tk * C           // scores and weighted values, all heads
           + T * C * C                  // projection out
           + 2.0 * T * C * feedForward; // feed-forward
}

double transformerMacs()
{
    const double F = frequencyPositions, T = timePositions;
    return 3.0 * (transformerLayerMacs(F, F) + transformerLayerMacs(T, T)) +
           2.0 * (transformerLayerMacs(F, T) + transformerLayerMacs(T, F));
}

double samplerMacs()
{
    return 2.0 * (frequencyPositions + timePositions) * 384.0 * width;
}

double segmentMacs()
{
    double total = transformerMacs() + samplerMacs();
    for (int i = 0; i < 4; ++i)
        total += freqEncoderMacs(i) + timeEncoderMacs(i) + freqDecoderMacs(i) + timeDecoderMacs(i);
    return total;
}

void report(benchmark::State& state, double macs)
{
    state.counters["GMAC"] = macs * 1e-9;
    state.counters["GFLOP/s"] =
        benchmark::Counter(2.0 * macs * 1e-9 * (double)state.iterations(), benchmark::Counter::kIsRate);
}

// --- stages -----------------------------------------------------------------------------

void BM_EigenSgemm(benchmark::State& state)
{
    const long m = state.range(0), n = state.range(1), k = state.range(2);
    const Eigen::MatrixXf a = Eigen::MatrixXf::Random(m, k);
    const Eigen::MatrixXf b = Eigen::MatrixXf::Random(k, n);
    Eigen::MatrixXf c(m, n);
    c.noalias() = a * b;
    for (auto _ : state)
    {
        c.noalias() = a * b;
        benchmark::DoNotOptimize(c.data());
    }
    report(state, (double)m * (double)n * (double)k);
}
// Square, and the transformer's feed-forward product (2048 x 512 weights, 2688 positions).
BENCHMARK(BM_EigenSgemm)->Args({2048, 2048, 2048})->Args({2048, 2688, 512})->Unit(benchmark::kMillisecond);

// Runs `layer` (given the arena it keeps) once untimed, then timed.
template <typename Layer> void runLayer(benchmark::State& state, double macs, Layer layer)
{
    stemnet::scratch_arena arena;
    layer(arena);
    for (auto _ : state)
        layer(arena);
    report(state, macs);
}

void BM_FreqEncoder(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const tensor3 input = randomTensor(i == 0 ? 4 : levelChannels[i - 1], i == 0 ? 2048 : levelRows[i - 1], 336);
    tensor3 output;
    runLayer(state, freqEncoderMacs(i),
             [&](stemnet::scratch_arena& arena) { stemnet::apply_freq_encoder(model(), i, input, output, arena); });
}
BENCHMARK(BM_FreqEncoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_TimeEncoder(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const tensor3 input = randomTensor(1, i == 0 ? 2 : levelChannels[i - 1], i == 0 ? 343980 : levelSamples[i - 1]);
    tensor3 output;
    runLayer(state, timeEncoderMacs(i),
             [&](stemnet::scratch_arena& arena) { stemnet::apply_time_encoder(model(), i, input, output, arena); });
}
BENCHMARK(BM_TimeEncoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_FreqDecoder(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const int level = 3 - i;
    const tensor3 input = randomTensor(levelChannels[level], levelRows[level], 336);
    const tensor3 skip = randomTensor(levelChannels[level], levelRows[level], 336);
    tensor3 output;
    runLayer(state, freqDecoderMacs(i),
             [&](stemnet::scratch_arena& arena)
             { stemnet::apply_freq_decoder(model(), i, input, output, skip, arena); });
}
BENCHMARK(BM_FreqDecoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_TimeDecoder(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const int level = 3 - i;
    const tensor3 input = randomTensor(1, levelChannels[level], levelSamples[level]);
    const tensor3 skip = randomTensor(1, levelChannels[level], levelSamples[level]);
    tensor3 output;
    runLayer(state, timeDecoderMacs(i),
             [&](stemnet::scratch_arena& arena)
             { stemnet::apply_time_decoder(model(), i, input, output, skip, arena); });
}
BENCHMARK(BM_TimeDecoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The four 1 x 1 samplers around the transformer.
void BM_ChannelSamplers(benchmark::State& state)
{
    const tensor3 x = randomTensor(384, 8, 336);
    const tensor3 xt = randomTensor(1, 384, 1344);
    tensor3 wide, wideT, narrow, narrowT;
    for (auto _ : state)
    {
        stemnet::upsample_channels(model(), x, wide, false);
        stemnet::upsample_channels(model(), xt, wideT, true);
        // After the transformer the frequency branch is a sequence, (1, 512, 2688).
        wide.resize(1, 512, 8 * 336);
        stemnet::downsample_channels(model(), wide, narrow, false);
        stemnet::downsample_channels(model(), wideT, narrowT, true);
    }
    report(state, samplerMacs());
}
BENCHMARK(BM_ChannelSamplers)->Unit(benchmark::kMillisecond);

// The transformer's ten layers on a segment's bottleneck (attention 2688 x 2688 and
// 1344 x 1344 per layer, 2688 x 1344 across, feed-forward 2048 wide).
void BM_Crosstransformer(benchmark::State& state)
{
    const tensor3 x = randomTensor(512, 8, 336);
    const tensor3 xt = randomTensor(1, 512, 1344);
    tensor3 frequency = x;
    tensor3 time = xt;
    stemnet::scratch_arena arena;
    const auto ignore = [](float, const std::string&) {};
    stemnet::apply_crosstransformer(model(), frequency, time, ignore, 0.0f, 1.0f, arena);
    for (auto _ : state)
    {
        state.PauseTiming();
        frequency = x;
        time = xt;
        state.ResumeTiming();
        stemnet::apply_crosstransformer(model(), frequency, time, ignore, 0.0f, 1.0f, arena);
        benchmark::DoNotOptimize(frequency.data());
    }
    report(state, transformerMacs());
}
BENCHMARK(BM_Crosstransformer)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_StftPair)->Unit(benchmark::kMillisecond);

// The stage a progress report of the segment pass closes: the time since the previous
// report belongs to it.
std::string stageOfReport(const std::string& message)
{
    const auto numbered = [&](const char* prefix, const char* stage) -> std::string
    {
        const std::string p(prefix);
        return message.compare(0, p.size(), p) == 0 ? std::string(stage) + message.substr(p.size()) : std::string();
    };
    for (const auto& [prefix, stage] : {std::pair{"Time encoder ", "time_encoder_"},
                                        {"Freq encoder ", "freq_encoder_"},
                                        {"Freq: decoder ", "freq_decoder_"},
                                        {"Time: decoder ", "time_decoder_"}})
        if (auto name = numbered(prefix, stage); !name.empty())
            return name;
    if (message.find("rosstransformer") != std::string::npos)
        return "transformer";
    if (message.find("channels") != std::string::npos)
        return "samplers";
    if (message == "Mask + istft" || message.compare(0, 5, "mix: ") == 0)
        return "istft_and_sources";
    return "stft_and_inputs";
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// One whole segment (7.8 s of audio) through both branches, after a first segment has
// sized its buffers; "audio_s_per_s" counts the 257,985 new samples that each segment of
// a long track adds. The CPU time between the pass's progress reports gives each
// stage's share of the segment ("ms_<stage>" counters, per segment).
void BM_SegmentPass(benchmark::State& state)
{
    stemnet::separation_segment_buffers buffers(2, 343980, 4);
    stemnet::stft_buffers stft_buf(buffers.padded_segment_samples);
    buffers.mix = Eigen::MatrixXf::Random(2, 343980) * 0.5f;
    std::map<std::string, double> stages;
    double last = 0.0;
    const auto timed = [&](float, const std::string& message)
    {
        const double now = threadSeconds();
        stages[stageOfReport(message)] += now - last;
        last = now;
    };
    stemnet::model_inference(
        model(), buffers, stft_buf, [](float, const std::string&) {}, 0.0f, 1.0f);
    for (auto _ : state)
    {
        last = threadSeconds();
        stemnet::model_inference(model(), buffers, stft_buf, timed, 0.0f, 1.0f);
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(257985.0 / 44100.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
    for (const auto& [stage, seconds] : stages)
        state.counters["ms_" + stage] = seconds * 1e3 / (double)state.iterations();
    report(state, segmentMacs());
}
BENCHMARK(BM_SegmentPass)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
