// Crates, smart crates and the waveform migration at the sizes a large library reaches.
#include "engine/library/database/SmartCrateFilter.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/export/DrivesTesting.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace zorvan;

namespace
{
// These benchmarks fill a library database with generated rows, mostly by direct SQL, and then
// time TrackLibrary or SmartCrateFilter on them. For the migration, this logger is how the
// benchmark learns that the work is done: it watches for the library's closing message and sets a
// flag that the lookup loop polls. The SQL helper uses a connection of its own, so a TrackLibrary
// has to have opened the database first to create the tables.
struct WatchingLogger : juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        // The text has to match the library's message. If the wording there changes, the loop in
        // BM_WaveformMigration never ends.
        if (message.contains("browsing no longer reads them"))
            finished = true;
    }
    // Atomic, because the message may be logged on another thread while the benchmark reads the
    // flag.
    std::atomic<bool> finished{false};
};

juce::File freshFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvan-bench", "");
}

// Bypasses TrackLibrary, which allows rows in a state that its own calls need not produce, and
// inserts thousands of them in one transaction.
void run(const juce::File& database, const juce::String& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(database.getFullPathName().toRawUTF8(), &db);
    sqlite3_exec(db, sql.toRawUTF8(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// 1,000 tracks whose 60-second waveforms (24,000 slices, 672,000 bytes) are still in the
// track rows: the whole move, and the longest a deck's lookup waited meanwhile.
void BM_WaveformMigration(benchmark::State& state)
{
    WatchingLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    const auto folder = freshFolder();
    const auto database = folder.getChildFile("library.db");
    const auto track = folder.getChildFile("deck.mp3");
    for (auto _ : state)
    {
        state.PauseTiming();
        folder.deleteRecursively();
        folder.createDirectory();
        track.replaceWithText("stands in for audio");
        {
            // The first library creates the tables and stores the one track that is looked up
            // later. It is closed at the end of this block, so the old rows are in place before
            // the library under test opens.
            TrackLibrary library;
            library.open(database);
            WaveformAnalyzer::WaveformData waveform;
            // 60 seconds at 400 slices a second. Seven planes of 24,000 four-byte floats make
            // 672,000 bytes, the blob size used for the old rows below.
            waveform.numSlices = 24000;
            for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low,
                                &waveform.mid, &waveform.high})
                plane->assign(24000, 0.5f);
            library.store(track, 60.0, 44100.0, 2, waveform, {}, {});
        }
        // The recursive query counts from 1 to 1000 and yields one row per number, with a blob of
        // zeros as its waveform: about 672 MB in all, committed once.
        run(database, "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                      "INSERT INTO tracks (path, file_size, file_modified, wave_resolution, wave_data, "
                      "analysis_version, analysed_at) SELECT '/music/old-' || i || '.mp3', 1, 1, 24000, "
                      "zeroblob(672000), 5, 1 FROM n; COMMIT;");
        // The first open may have logged the message too. Without clearing the flag before the
        // second open, the loop below could end at once.
        logger.finished = false;
        state.ResumeTiming();

        TrackLibrary library;
        const double started = juce::Time::getMillisecondCounterHiRes();
        library.open(database);
        double longestLookupMs = 0.0;
        // Lookups go on until the logger sees the closing message, and the longest one is kept.
        // The pause of 2 ms leaves the migration room between them, and it means the end can be
        // noticed about that much late.
        while (!logger.finished)
        {
            const double before = juce::Time::getMillisecondCounterHiRes();
            benchmark::DoNotOptimize(library.lookup(track));
            longestLookupMs = std::max(longestLookupMs, juce::Time::getMillisecondCounterHiRes() - before);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        state.counters["seconds"] = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        state.counters["longest_lookup_ms"] = longestLookupMs;
    }
    folder.deleteRecursively();
    // The logger is a local object, so it is unregistered before it goes out of scope. The library
    // under test is already gone by then, as it lives inside the loop.
    juce::Logger::setCurrentLogger(nullptr);
}
BENCHMARK(BM_WaveformMigration)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each field repeats with its own period, so conditions combine in many ways. Track 7 is "Drum &
// Bass" from rekordbox with analysedBpm 97, bpm 127, 187 seconds and key 8A.
std::vector<TrackLibrary::LibraryTrack> manyTracks(int count)
{
    const char* genres[] = {"Deep House", "Techno", "Drum & Bass", "Tech House", "Disco"};
    std::vector<TrackLibrary::LibraryTrack> tracks((size_t)count);
    for (int i = 0; i < count; ++i)
    {
        auto& t = tracks[(size_t)i];
        t.path = "/music/Artist " + juce::String(i % 997) + "/Track " + juce::String(i) + ".mp3";
        t.title = "Track " + juce::String(i);
        t.artist = "Artist " + juce::String(i % 997);
        t.genre = genres[i % 5];
        t.source = i % 3 == 0 ? "serato" : "rekordbox";
        // Every fourth track has an analysed tempo of 0 and a tempo only in bpm.
        t.analysedBpm = i % 4 == 0 ? 0.0 : 90.0 + i % 60;
        t.bpm = 120.0 + i % 10;
        t.durationSeconds = 180.0 + i % 240;
        t.camelotKey = juce::String(1 + i % 12) + (i % 2 ? "A" : "B");
    }
    return tracks;
}

// The library screen tests every listed track against the selected smart crate.
void BM_SmartCrateMatches(benchmark::State& state)
{
    const auto tracks = manyTracks(50000);
    juce::String error;
    // Parsed once before the loop, so only the matching is timed. The condition mixes numbers,
    // text and a negation; "house" is meant to find both Deep House and Tech House.
    const auto filter = SmartCrateFilter::parse("bpm >= 120 and bpm < 130 and genre contains house and "
                                                "not source = serato and duration > 200",
                                                error);
    size_t matched = 0;
    for (auto _ : state)
    {
        // Cleared on each pass, so the counter shows the matches of one pass and not their sum.
        matched = 0;
        for (const auto& track : tracks)
            matched += filter.matches(track) ? 1 : 0;
    }
    state.counters["matched"] = (double)matched;
}
BENCHMARK(BM_SmartCrateMatches)->Unit(benchmark::kMillisecond);

// 50,000 crate rows: a third on a stick, a third under a drive letter, a third local.
void BM_ListCrateDrives(benchmark::State& state)
{
    // The stick paths below lie under /media/dj, so the user name is fixed to match them on any
    // machine. It is a global setting, undone at the end by reset.
    drivesTesting::setUserName("dj");
    const auto folder = freshFolder();
    const auto database = folder.getChildFile("library.db");
    TrackLibrary library;
    library.open(database);
    run(database, "BEGIN; INSERT INTO crates (id, name, source) SELECT value, 'Crate ' || value, 'serato' FROM "
                  "generate_series(1, 50); COMMIT;");
    // Each of the 50 crates gets 1,000 rows of all three kinds. Row 3 is "/media/dj/STICK
    // 3/Music/3.mp3" in crate 4, and row 4 is "E:\Music\4.mp3" in crate 5; the doubled backslashes
    // are single ones in the SQL. The row number also serves as position, so it rises within a
    // crate.
    run(database, "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999) "
                  "INSERT INTO crate_tracks (crate_id, path, position) SELECT 1 + i % 50, CASE i % 3 "
                  "WHEN 0 THEN '/media/dj/STICK ' || (i % 4) || '/Music/' || i || '.mp3' "
                  "WHEN 1 THEN 'E:\\Music\\' || i || '.mp3' ELSE '/home/dj/Music/' || i || '.mp3' END, i FROM n; "
                  "COMMIT;");
    size_t roots = 0;
    for (auto _ : state)
    {
        roots = 0;
        // Adding up the set sizes uses the result of the call and gives a figure to compare
        // between runs.
        for (const auto& [crate, set] : library.listCrateDrives())
            roots += set.size();
    }
    state.counters["roots"] = (double)roots;
    // Closed by hand because the folder is deleted while the library object still exists.
    library.close();
    folder.deleteRecursively();
    drivesTesting::reset();
}
BENCHMARK(BM_ListCrateDrives)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
