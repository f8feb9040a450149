// Speed of the three analysers on a five-minute stereo track at 44.1 kHz, one thread.
// The "x_realtime" counter is seconds of audio analysed per second of wall time.
// The "fft" label says whether JUCE's FFT runs on FFTW or on its own fallback.
#include "engine/analysis/BeatDetector.h"
#include "engine/analysis/KeyDetector.h"
#include "engine/analysis/WaveformAnalyzer.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double trackSeconds = 300.0;
constexpr double sampleRate = 44100.0;

const juce::File& trackFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile(".wav");
        auto audio = zorvan::fixtures::drumPattern(124.0, trackSeconds, sampleRate, 0.0, 0.02f);
        const auto pad = zorvan::fixtures::chord({57, 60, 64}, trackSeconds, sampleRate, 2, 0.3f);
        for (int c = 0; c < 2; ++c)
            audio.addFrom(c, 0, pad, c, 0, audio.getNumSamples());
        zorvan::fixtures::writeWav(f, audio, sampleRate);
        return f;
    }();
    return file;
}

std::unique_ptr<juce::AudioFormatReader> openTrack()
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader>(
        wav.createReaderFor(trackFile().createInputStream().release(), true));
}

std::string fftEngineName()
{
    // JUCE opens FFTW at run time when built for it; the mapping shows whether it did.
    juce::dsp::FFT probe(10);
    const auto maps = juce::File("/proc/self/maps").loadFileAsString();
    return maps.contains("libfftw3f") ? "fftw" : "juce-fallback";
}

void report(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(trackSeconds * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.SetLabel("fft=" + fftEngineName());
}

void BM_WaveformAnalyzer(benchmark::State& state)
{
    auto reader = openTrack();
    zorvan::WaveformAnalyzer analyzer;
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzer.analyze(*reader, 0).numSlices);
    report(state);
}

void BM_BeatDetector(benchmark::State& state)
{
    auto reader = openTrack();
    zorvan::BeatDetector detector;
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.detect(*reader, 0.0).bpm);
    report(state);
}

void BM_KeyDetector(benchmark::State& state)
{
    auto reader = openTrack();
    zorvan::KeyDetector detector;
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.detect(*reader).key);
    report(state);
}

BENCHMARK(BM_WaveformAnalyzer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BeatDetector)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KeyDetector)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    trackFile().deleteFile();
    benchmark::Shutdown();
    return 0;
}
