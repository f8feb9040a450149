// The whole render callback of the main window, per 512-sample block at 48 kHz, as a
// fraction of the block's duration: the median ("median_fraction"), the 99th percentile
// ("p99_fraction") and the worst block ("max_fraction") of each case. Cases: 0, 2 and 4
// decks playing; 4 decks with keylock on at +6 %; 4 decks with keylock on at four
// different pitches; and, last and heaviest, the +6 % case with the broadcast server
// encoding MP3 for one listener and the master recorder writing.
//
// The same three figures of the render thread's own CPU time per block ("_cpu_" in their
// names) leave out the time the thread waited for a core: on a machine busy with other
// work they show what the render itself costs.
//
// Blocks are rendered at four times real time at most, so the threads that follow the
// render (read-ahead, recorder, encoder) keep up as they would on a device; only the
// render itself is timed. It builds the real window, so it needs a display: run it
// through `scripts/run-isolated --xvfb` (and under `taskset -c 0` for one core).
#include "tests/shell/MainWindowTestAccess.h"

#include "engine/foundation/DataFolders.h"
#include "tests/support/Fixtures.h"
#include "tests/support/StreamClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <time.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double blockSeconds = block / rate;
constexpr int blocksPerBatch = 400; // about 4.3 s, inside the decks' read-ahead
constexpr int blocksPerCase = 6000; // about 64 s of audio
constexpr double fastestPace = 4.0;

// The decks' load and analysis lines would drown the figures.
struct QuietLogger : juce::Logger
{
    void logMessage(const juce::String&) override {}
};

struct Case
{
    int decksPlaying = 0;
    bool keylock = false;
    bool broadcastAndRecord = false;
    bool fourPitches = false; // keylocked decks at -6, -2, +3 and +8 % instead of all at +6 %
};

float keylockPitchCents(const Case& c, int deck)
{
    constexpr double fourPitches[] = {0.94, 0.98, 1.03, 1.08};
    return (float)(1200.0 * std::log2(c.fourPitches ? fourPitches[deck - 1] : 1.06));
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1.0e-9;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    const auto index = std::min(values.size() - 1, (size_t)std::floor(fraction * (double)(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + (long)index, values.end());
    return values[index];
}

void render(benchmark::State& state, const Case& c)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger(&quiet);
    const auto track = zorvan::dataDirectory().getChildFile("render-bench.wav");
    zorvan::dataDirectory().createDirectory();
    zorvan::fixtures::writeWav(track, zorvan::fixtures::chord({57, 61, 64}, 10.0, rate), rate);

    auto window = std::make_unique<MainWindow>("ZORVAN DECK");
    MainWindowTestAccess engine(*window);
    engine.cancelEngineStart();
    engine.prepareWithoutDevice(rate, block);
    engine.routing().mapSource(zorvan::MASTER, 0, 0, 2, "bench");
    engine.routing().publish();
    for (int deck = 1; deck <= c.decksPlaying; ++deck)
    {
        engine.deck(deck).loadTrack(track.getFullPathName().toStdString());
        if (c.keylock)
        {
            engine.deck(deck).setKeylock(true);
            engine.deck(deck).setPitch(keylockPitchCents(c, deck));
        }
        engine.deck(deck).play();
    }

    std::unique_ptr<zorvan::testkit::StreamClient> listener;
    if (c.broadcastAndRecord)
    {
        engine.masterRecorder().start(zorvan::dataDirectory().getChildFile("render-bench-recording.wav"));
        engine.broadcast().start(rate, 2, 0);
        listener = std::make_unique<zorvan::testkit::StreamClient>(engine.broadcast().getPort(),
                                                                   "GET /stream.mp3 HTTP/1.0\r\n\r\n");
    }

    std::vector<float> left(block), right(block);
    float* outputs[] = {left.data(), right.data()};
    std::vector<double> fractions, cpuFractions;
    fractions.reserve(blocksPerCase);
    cpuFractions.reserve(blocksPerCase);
    int inBatch = blocksPerBatch;
    auto paceStart = std::chrono::steady_clock::now();
    double pacedSeconds = 0.0;
    for (auto _ : state)
    {
        if (inBatch == blocksPerBatch)
        {
            for (int deck = 1; deck <= c.decksPlaying; ++deck)
                engine.deck(deck).setPosition(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            paceStart = std::chrono::steady_clock::now();
            pacedSeconds = 0.0;
            inBatch = 0;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuSeconds();
        window->renderAudio(nullptr, 0, outputs, 2, block);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        cpuFractions.push_back((threadCpuSeconds() - cpuStart) / blockSeconds);
        benchmark::DoNotOptimize(left[0]);
        state.SetIterationTime(took.count());
        fractions.push_back(took.count() / blockSeconds);
        ++inBatch;

        pacedSeconds += blockSeconds / fastestPace;
        std::this_thread::sleep_until(paceStart + std::chrono::duration<double>(pacedSeconds));
    }
    state.counters["median_fraction"] = percentile(fractions, 0.5);
    state.counters["p99_fraction"] = percentile(fractions, 0.99);
    state.counters["max_fraction"] = percentile(fractions, 1.0);
    state.counters["median_cpu_fraction"] = percentile(cpuFractions, 0.5);
    state.counters["p99_cpu_fraction"] = percentile(cpuFractions, 0.99);
    state.counters["max_cpu_fraction"] = percentile(cpuFractions, 1.0);

    if (c.broadcastAndRecord)
    {
        state.counters["listener_bytes"] = (double)listener->bytesReceived();
        listener.reset();
        engine.broadcast().stop();
        engine.masterRecorder().stop();
        engine.masterRecorder().getFile().deleteFile();
    }
    window.reset();
    track.deleteFile();
    juce::Logger::setCurrentLogger(nullptr);
}
} // namespace

BENCHMARK_CAPTURE(render, noDecks, Case{0, false, false})
    ->Iterations(blocksPerCase)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(render, twoDecks, Case{2, false, false})
    ->Iterations(blocksPerCase)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(render, fourDecks, Case{4, false, false})
    ->Iterations(blocksPerCase)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(render, fourDecksKeylockPlus6Percent, Case{4, true, false})
    ->Iterations(blocksPerCase)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(render, fourDecksKeylockFourPitches, Case{4, true, false, true})
    ->Iterations(blocksPerCase)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// The heaviest case, last.
BENCHMARK_CAPTURE(render, fourDecksKeylockBroadcastAndRecording, Case{4, true, true})
    ->Iterations(blocksPerCase)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
