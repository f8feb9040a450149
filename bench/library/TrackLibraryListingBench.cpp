// listTracks on a library of 50,000 tracks: 30,000 imported and analysed, 10,000
// imported only, 10,000 analysed only, each analysis with a beat list and a small
// waveform, and one crate of 1,000 tracks. The library logs a listing slower than
// 100 ms; "slow_log_lines" counts those lines per run, "MiB" is the database's size.
// BM_StoreIntoLibrary stores one more track's analysis into that library (what the
// listing index adds to each store).
#include "bench/support/ListingLibrary.h"
#include "engine/library/database/TrackLibrary.h"

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace zorvan;
using namespace zorvan::benchsupport;

namespace
{
struct CountingLogger : juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        if (message.startsWith("library: listing "))
            ++slowListings;
    }
    int slowListings = 0;
};

struct ListingLibrary
{
    explicit ListingLibrary(int beatCount)
    {
        juce::Logger::setCurrentLogger(&logger);
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvan-bench", "");
        const auto database = folder.getChildFile("library.db");
        library.open(database);
        fillListingLibrary(database, beatCount);
    }
    ~ListingLibrary()
    {
        library.close();
        folder.deleteRecursively();
        juce::Logger::setCurrentLogger(nullptr);
    }

    CountingLogger logger;
    juce::File folder;
    TrackLibrary library;
};

// One library per beat-list length, built on first use.
ListingLibrary& sharedLibrary(int beatCount)
{
    static std::map<int, std::unique_ptr<ListingLibrary>> libraries;
    auto& library = libraries[beatCount];
    if (library == nullptr)
        library = std::make_unique<ListingLibrary>(beatCount);
    return *library;
}

double mebibytesOf(const juce::File& database)
{
    const auto wal = database.getSiblingFile(database.getFileName() + "-wal");
    return (double)(database.getSize() + wal.getSize()) / (1024.0 * 1024.0);
}

void run(benchmark::State& state, int crateId)
{
    auto& shared = sharedLibrary((int)state.range(0));
    shared.logger.slowListings = 0;
    size_t rows = 0;
    for (auto _ : state)
        rows = shared.library.listTracks(crateId).size();
    state.counters["rows"] = (double)rows;
    state.counters["slow_log_lines"] =
        benchmark::Counter((double)shared.logger.slowListings, benchmark::Counter::kAvgIterations);
    shared.library.checkpoint();
    state.counters["MiB"] = mebibytesOf(shared.library.getDatabaseFile());
}

void BM_ListWholeLibrary(benchmark::State& state)
{
    run(state, -1);
}

void BM_ListCrate(benchmark::State& state)
{
    run(state, 1);
}

// The argument is the length of each stored beat list: 500 (a four-minute track) or
// none. The beat list is stored before the key columns, so a long one pushes them onto
// an overflow page that the listing must read.
// A four-minute track as a deck stores it: 500 beats, a waveform of 400 slices a second.
void BM_StoreIntoLibrary(benchmark::State& state)
{
    auto& shared = sharedLibrary((int)state.range(0));
    const auto track = shared.folder.getChildFile("four-minutes.mp3");
    track.replaceWithText("stands in for audio");
    WaveformAnalyzer::WaveformData waveform;
    waveform.numSlices = 96000;
    for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low, &waveform.mid,
                        &waveform.high})
        plane->assign((size_t)waveform.numSlices, 0.5f);
    BeatDetector::Result beats;
    beats.bpm = 125.0f;
    for (int beat = 0; beat < 500; ++beat)
        beats.beats.push_back(beat * 0.48);
    KeyDetector::Result key;
    key.key = 9;
    for (auto _ : state)
        benchmark::DoNotOptimize(shared.library.store(track, 240.0, 44100.0, 2, waveform, beats, key));
}

BENCHMARK(BM_ListWholeLibrary)->Arg(500)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ListCrate)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StoreIntoLibrary)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
