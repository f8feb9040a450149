// Cost of the library calls the decks and screens make while a DJ plays: each is one
// small transaction on the write-ahead log, so a deck's save never stalls the screen.
#include "engine/library/database/TrackLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace zorvan;

namespace
{
// The schema lines of every fresh database would drown the figures.
struct QuietLogger : juce::Logger
{
    void logMessage(const juce::String&) override {}
};

// A library in a fresh temporary folder holding the cues of `tracks` tracks.
struct BenchLibrary
{
    explicit BenchLibrary(int tracks)
    {
        juce::Logger::setCurrentLogger(&quiet);
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvan-bench", "");
        library.open(folder.getChildFile("library.db"));
        for (int i = 0; i < tracks; ++i)
            library.saveCues(trackNumber(i), cues(i));
    }
    ~BenchLibrary()
    {
        library.close();
        folder.deleteRecursively();
        juce::Logger::setCurrentLogger(nullptr);
    }

    static juce::File trackNumber(int i) { return juce::File("/music/bench/track-" + juce::String(i) + ".mp3"); }

    static std::vector<TrackLibrary::StoredCue> cues(int seed)
    {
        std::vector<TrackLibrary::StoredCue> set;
        for (int slot = 0; slot < 8; ++slot)
            set.push_back({slot, seed + slot * 4.0, "Cue " + juce::String(slot), 0xff3366ccu});
        return set;
    }

    QuietLogger quiet;
    juce::File folder;
    TrackLibrary library;
};

void saveEightCues(benchmark::State& state)
{
    BenchLibrary bench((int)state.range(0));
    int i = 0;
    for (auto _ : state)
    {
        const int n = i++;
        benchmark::DoNotOptimize(bench.library.saveCues(BenchLibrary::trackNumber(n % 100), BenchLibrary::cues(n)));
    }
}
BENCHMARK(saveEightCues)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void loadEightCues(benchmark::State& state)
{
    BenchLibrary bench((int)state.range(0));
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.library.loadCues(BenchLibrary::trackNumber(i++ % 100)));
}
BENCHMARK(loadEightCues)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void saveAndResolveCensorRegions(benchmark::State& state)
{
    BenchLibrary bench(0);
    const auto track = BenchLibrary::trackNumber(1);
    for (auto _ : state)
    {
        bench.library.saveCensorRegions(track, {{1.0, 2.0, true, false, "a"}, {5.0, 6.0, true, false, "b"}});
        benchmark::DoNotOptimize(bench.library.resolveCensorRegion(track, 1.0, true));
    }
}
BENCHMARK(saveAndResolveCensorRegions)->Unit(benchmark::kMicrosecond);

void recordTransition(benchmark::State& state)
{
    BenchLibrary bench(0);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.library.recordTransition("/music/a.mp3", "/music/" + juce::String(i++ % 50)));
}
BENCHMARK(recordTransition)->Unit(benchmark::kMicrosecond);

// The start-up backup holds the lock for the whole copy, so every other call waits it out.
void backupOfTenThousandTracks(benchmark::State& state)
{
    BenchLibrary bench(10000);
    const auto target = bench.folder.getChildFile("copy.db");
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.library.backupTo(target));
    state.counters["MiB"] = (double)target.getSize() / (1024.0 * 1024.0);
}
BENCHMARK(backupOfTenThousandTracks)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

// The analysis of a ten-minute track as a deck stores it: a waveform of 400 slices a
// second in seven planes (6.7 MB) and a beat list of 1280 beats.
struct TenMinuteAnalysis
{
    TenMinuteAnalysis()
    {
        waveform.numSlices = 240000;
        for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low,
                            &waveform.mid, &waveform.high})
            plane->assign((size_t)waveform.numSlices, 0.5f);
        beats.bpm = 128.0;
        for (int beat = 0; beat < 1280; ++beat)
            beats.beats.push_back(beat * 60.0 / 128.0);
    }

    bool storeAs(TrackLibrary& library, const juce::File& track) const
    {
        return library.store(track, 600.0, 44100.0, 2, waveform, beats, key);
    }

    WaveformAnalyzer::WaveformData waveform;
    BeatDetector::Result beats;
    KeyDetector::Result key;
};

// /again stores the same track over and over (a re-analysis replaces the row and frees
// its pages); /new stores a track not analysed before each time, as the crate analyser
// does through a crate.
void storeTenMinuteAnalysis(benchmark::State& state)
{
    BenchLibrary bench(0);
    const TenMinuteAnalysis analysis;
    const bool again = state.range(0) == 0;
    const auto track = bench.folder.getChildFile("ten-minutes.wav");
    track.replaceWithText("stands in for audio");
    int next = 0;
    for (auto _ : state)
    {
        auto stored = track;
        if (!again)
        {
            state.PauseTiming();
            stored = bench.folder.getChildFile("track-" + juce::String(next++) + ".wav");
            stored.replaceWithText("stands in for audio");
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(analysis.storeAs(bench.library, stored));
    }
    state.SetLabel(again ? "again" : "new");
}
BENCHMARK(storeTenMinuteAnalysis)->ArgName("new")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a screen meets while the crate analyser stores: a thread stores ten-minute
// analyses of new tracks back to back, and each iteration is one read a screen makes
// (the cues of a track). The slowest reads are the time a keystroke's read waits.
void readWhileAnalysesAreStored(benchmark::State& state)
{
    BenchLibrary bench(100);
    const TenMinuteAnalysis analysis;
    std::atomic<bool> stop{false};
    std::atomic<int> stores{0};
    std::thread analyser(
        [&]
        {
            for (int next = 0; !stop; ++next)
            {
                const auto track = bench.folder.getChildFile("analysed-" + juce::String(next) + ".wav");
                track.replaceWithText("stands in for audio");
                if (analysis.storeAs(bench.library, track))
                    ++stores;
            }
        });
    while (stores == 0)
        std::this_thread::yield();

    std::vector<double> waits;
    int i = 0;
    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench.library.loadCues(BenchLibrary::trackNumber(i++ % 100)));
        waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    stop = true;
    analyser.join();
    std::sort(waits.begin(), waits.end());
    state.counters["p99_ms"] = waits[waits.size() * 99 / 100];
    state.counters["max_ms"] = waits.back();
    state.counters["stores"] = stores.load();
}
BENCHMARK(readWhileAnalysesAreStored)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

BENCHMARK_MAIN();
