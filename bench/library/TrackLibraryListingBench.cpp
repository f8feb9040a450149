// listTracks on a library of 50,000 tracks: 30,000 imported and analysed, 10,000
// imported only, 10,000 analysed only, each analysis with a beat list and a small
// waveform, and one crate of 1,000 tracks. The library logs a listing slower than
// 100 ms; "slow_log_lines" counts those lines per run, "MiB" is the database's size.
// BM_StoreIntoLibrary stores one more track's analysis into that library (what the
// listing index adds to each store).
#include "engine/library/TrackLibrary.h"

#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <sqlite3.h>

using namespace zorvan;

namespace
{
constexpr int importedAndAnalysed = 30000;
constexpr int importedOnly = 10000;
constexpr int analysedOnly = 10000;
constexpr int crateSize = 1000;

struct CountingLogger : juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        if (message.startsWith("library: listing "))
            ++slowListings;
    }
    int slowListings = 0;
};

juce::String pathOf(int i)
{
    return "/music/library/Artist " + juce::String(i % 997) + "/Track " + juce::String(i) + ".mp3";
}

void bindBlob(sqlite3_stmt* statement, int index, const std::vector<char>& bytes)
{
    sqlite3_bind_blob(statement, index, bytes.data(), (int)bytes.size(), SQLITE_STATIC);
}

// Fills the tables in one transaction over a second connection: storing 40,000
// analyses one by one would take longer than the measurement.
void fill(const juce::File& database, int beatCount)
{
    sqlite3* db = nullptr;
    sqlite3_open(database.getFullPathName().toRawUTF8(), &db);
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    const std::vector<char> beats((size_t)beatCount * 8, 1);
    const std::vector<char> wave(28 * 64, 2);

    sqlite3_stmt* track = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO tracks (path, file_size, file_modified, duration_seconds, sample_rate, channels, "
                       "bpm, first_beat_seconds, beat_confidence, beat_positions, wave_resolution, wave_peak_level, "
                       "key_tonic, key_minor, key_confidence, analysis_version, analysed_at) "
                       "VALUES (?, 1000, 1, 240, 44100, 2, ?, 0.1, 0.8, ?, 64, 0.9, ?, ?, 0.5, 5, 1);",
                       -1, &track, nullptr);
    sqlite3_stmt* waveform = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO track_waveforms (path, wave_data) VALUES (?, ?);", -1, &waveform, nullptr);
    sqlite3_stmt* external = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO external_tracks (path, source, title, artist, album, genre, key, bpm, "
                       "imported_at, isrc) VALUES (?, 'rekordbox', ?, ?, 'Album', 'House', '8A', ?, 1, NULL);",
                       -1, &external, nullptr);

    for (int i = 0; i < importedAndAnalysed + importedOnly + analysedOnly; ++i)
    {
        const auto path = pathOf(i);
        const bool analysed = i < importedAndAnalysed || i >= importedAndAnalysed + importedOnly;
        const bool imported = i < importedAndAnalysed + importedOnly;
        if (analysed)
        {
            sqlite3_bind_text(track, 1, path.toRawUTF8(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(track, 2, 90.0 + i % 60);
            bindBlob(track, 3, beats);
            sqlite3_bind_int(track, 4, i % 12);
            sqlite3_bind_int(track, 5, i % 2);
            sqlite3_step(track);
            sqlite3_reset(track);
            sqlite3_bind_text(waveform, 1, path.toRawUTF8(), -1, SQLITE_TRANSIENT);
            bindBlob(waveform, 2, wave);
            sqlite3_step(waveform);
            sqlite3_reset(waveform);
        }
        if (imported)
        {
            sqlite3_bind_text(external, 1, path.toRawUTF8(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(external, 2, ("Title " + juce::String(i)).toRawUTF8(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(external, 3, ("Artist " + juce::String(i % 997)).toRawUTF8(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(external, 4, i % 3 == 0 ? 0.0 : 120.0 + i % 10);
            sqlite3_step(external);
            sqlite3_reset(external);
        }
    }
    sqlite3_finalize(track);
    sqlite3_finalize(waveform);
    sqlite3_finalize(external);

    sqlite3_exec(db, "INSERT INTO crates (id, name, source) VALUES (1, 'Bench', 'zorvan');", nullptr, nullptr, nullptr);
    sqlite3_stmt* crate = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO crate_tracks (crate_id, path, position) VALUES (1, ?, ?);", -1, &crate,
                       nullptr);
    for (int i = 0; i < crateSize; ++i)
    {
        sqlite3_bind_text(crate, 1, pathOf(i * 37 % 50000).toRawUTF8(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(crate, 2, i);
        sqlite3_step(crate);
        sqlite3_reset(crate);
    }
    sqlite3_finalize(crate);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct ListingLibrary
{
    explicit ListingLibrary(int beatCount)
    {
        juce::Logger::setCurrentLogger(&logger);
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvan-bench", "");
        const auto database = folder.getChildFile("library.db");
        library.open(database);
        fill(database, beatCount);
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
    for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low,
                        &waveform.mid, &waveform.high})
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
