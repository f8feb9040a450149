// The whole render callback of the main window, per 512-sample block at 48 kHz, with
// four decks playing through the mixer, the limiters and the master meters, reported
// as the fraction of the block's duration ("block_fraction"). It builds the real window,
// so it needs a display: run it through `scripts/run-isolated --xvfb`.
#include "tests/shell/MainWindowTestAccess.h"

#include "engine/foundation/DataFolders.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int blocksPerBatch = 200; // about 2.1 s, well inside the decks' read-ahead

// The decks' load and analysis lines would drown the figures.
struct QuietLogger : juce::Logger
{
    void logMessage(const juce::String&) override {}
};

void renderWithDecksPlaying(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger(&quiet);
    const int playing = (int)state.range(0);
    const auto track = zorvan::dataDirectory().getChildFile("render-bench.wav");
    zorvan::dataDirectory().createDirectory();
    zorvan::fixtures::writeWav(track, zorvan::fixtures::chord({57, 61, 64}, 10.0, rate), rate);

    auto window = std::make_unique<MainWindow>("ZORVAN DECK");
    MainWindowTestAccess engine(*window);
    engine.cancelEngineStart();
    engine.prepareWithoutDevice(rate, block);
    for (int deck = 1; deck <= playing; ++deck)
    {
        engine.deck(deck).loadTrack(track.getFullPathName().toStdString());
        engine.deck(deck).play();
    }

    std::vector<float> left(block), right(block);
    float* outputs[] = {left.data(), right.data()};
    int inBatch = blocksPerBatch;
    for (auto _ : state)
    {
        if (inBatch == blocksPerBatch)
        {
            state.PauseTiming();
            for (int deck = 1; deck <= playing; ++deck)
                engine.deck(deck).setPosition(0);
            juce::Thread::sleep(300);
            inBatch = 0;
            state.ResumeTiming();
        }
        window->renderAudio(nullptr, 0, outputs, 2, block);
        benchmark::DoNotOptimize(left[0]);
        ++inBatch;
    }
    state.counters["block_fraction"] = benchmark::Counter((double)state.iterations() * block / rate,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    window.reset();
    track.deleteFile();
    juce::Logger::setCurrentLogger(nullptr);
}
} // namespace

BENCHMARK(renderWithDecksPlaying)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
