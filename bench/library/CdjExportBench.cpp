// The CDJ export of 200 generated four-minute MP3 tracks (about 3.8 MB each) to a
// folder, as a whole and stage by stage (copy, waveform preview, database,
// verification), and the device database of 10,000 tracks written and read back.
// Everything lives in a temporary folder (about 2.5 GB while it runs).
#include "engine/library/export/CdjExport.h"
#include "engine/library/export/PdbWriter.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

using namespace zorvan;

namespace
{
// Each benchmark prepares its data before its timing loop or with the clock paused, so the figures
// cover the work named. The export, copy, preview and verify stages read one shared Collection,
// built on first use and deleted at exit, while databaseOf fills a PdbWriter with made-up rows for
// the database stages. Failed or incomplete results from the export, verify and inspect calls are
// reported as errors instead of times. Benchmarks run in the order they are registered at the end,
// which lets the verify stage reuse the stick that the whole export left behind.
constexpr int trackCount = 200;
constexpr int bigDatabaseTracks = 10000;

// The writers log a line per file; the benchmarks keep them off the terminal.
struct QuietLogger : juce::Logger
{
    // The global instance below registers itself before main. The shared Collection is built later
    // and so destroyed earlier, which keeps this logger in place while the library closes.
    QuietLogger() { juce::Logger::setCurrentLogger(this); }
    ~QuietLogger() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String&) override {}
};
QuietLogger quiet;

struct Collection
{
    Collection()
    {
        // This only picks an unused name, so two runs never share a folder; the folder itself is
        // created by the next line.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("cdj-bench", "");
        folder.createDirectory();
        library.open(folder.getChildFile("library.db"));

        // One four-minute track encoded once, copied under 200 names.
        const auto wav = folder.getChildFile("source.wav");
        const auto mp3 = folder.getChildFile("source.mp3");
        // The tempo and length must agree with analysedBpm and durationSeconds below. At 128
        // kbit/s, 240 seconds give 128000 / 8 * 240 = 3,840,000 bytes of audio per track.
        fixtures::writeWav(wav, fixtures::drumPattern(124.0, 240.0, 44100.0, 0.0, 0.05f), 44100.0);
        fixtures::convertWithFfmpeg(wav, mp3, {"-b:a", "128k"});
        wav.deleteFile();

        for (int i = 0; i < trackCount; ++i)
        {
            TrackLibrary::LibraryTrack track;
            // Twenty artist folders with ten tracks each: i = 37 becomes "Artist 17/Track 37.mp3".
            // Because 20 divides 40, an album number always goes with the same artist.
            const auto file =
                folder.getChildFile("music/Artist " + juce::String(i % 20) + "/Track " + juce::String(i) + ".mp3");
            file.getParentDirectory().createDirectory();
            mp3.copyFileTo(file);
            track.path = file.getFullPathName();
            track.title = "Track " + juce::String(i);
            track.artist = "Artist " + juce::String(i % 20);
            track.album = "Album " + juce::String(i % 40);
            track.genre = "House";
            // Keys cycle from 1A to 12A: i = 11 gives 12A and i = 12 starts again at 1A.
            track.camelotKey = juce::String(i % 12 + 1) + "A";
            track.analysedBpm = 124.0;
            track.durationSeconds = 240.0;
            tracks.push_back(track);
            // Three unnamed cues in slots 0 to 2, at 1, 30 and 60 seconds. Only the cues go into
            // the library here; the track records reach the export through the vector.
            std::vector<TrackLibrary::StoredCue> cues{{0, 1.0, {}, 0}, {1, 30.0, {}, 0}, {2, 60.0, {}, 0}};
            library.saveCues(file, cues);
        }
        // All tracks are copies of this one file, so its size times 200 is the total, about 768
        // MB.
        sourceBytes = mp3.getSize() * trackCount;
    }

    ~Collection()
    {
        // The database file lies inside the folder, so it is closed before the folder is deleted.
        library.close();
        folder.deleteRecursively();
    }

    // Returns an empty folder of that name, wiping what an earlier iteration left, so that each
    // run writes everything again.
    juce::File stick(const juce::String& name) const
    {
        const auto made = folder.getChildFile(name);
        made.deleteRecursively();
        made.createDirectory();
        return made;
    }

    juce::File folder;
    TrackLibrary library;
    std::vector<TrackLibrary::LibraryTrack> tracks;
    juce::int64 sourceBytes = 0;
};

// Built on the first call, so running only the big database benchmarks encodes and copies nothing.
// Callers fetch it ahead of their loop to keep the building out of the measured time.
Collection& collection()
{
    static Collection shared;
    return shared;
}

void BM_ExportWhole(benchmark::State& state)
{
    auto& shared = collection();
    for (auto _ : state)
    {
        // Deleting the previous export can take long, so it happens with the clock stopped.
        state.PauseTiming();
        const auto destination = shared.stick("stick");
        state.ResumeTiming();
        const auto result = CdjExport::exportTracks(shared.library, shared.tracks, destination, "Bench", {});
        if (result.error.isNotEmpty() || result.tracks != trackCount)
            state.SkipWithError(result.describe().toRawUTF8());
    }
    // Throughput is counted in source audio: two iterations count as twice sourceBytes, and the
    // database and analysis files add nothing to it.
    state.SetBytesProcessed(state.iterations() * shared.sourceBytes);
}

void BM_StageCopy(benchmark::State& state)
{
    auto& shared = collection();
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto destination = shared.stick("copies");
        state.ResumeTiming();
        int i = 0;
        // The copies get flat names such as "0.mp3", so the time holds no creation of artist
        // folders.
        for (const auto& track : shared.tracks)
            juce::File(track.path).copyFileTo(destination.getChildFile(juce::String(i++) + ".mp3"));
    }
    state.SetBytesProcessed(state.iterations() * shared.sourceBytes);
}

void BM_StagePreview(benchmark::State& state)
{
    auto& shared = collection();
    for (auto _ : state)
        for (const auto& track : shared.tracks)
        {
            // A fresh writer for each track keeps one track's preview data from carrying over into
            // the next.
            AnlzWriter writer;
            benchmark::DoNotOptimize(CdjExport::readWaveformPreview(juce::File(track.path), writer));
        }
}

// Fills a writer with tracks numbered from 1. Names repeat by remainder: 10,000 tracks use 500
// artists, 1,000 albums, 30 genres and 12 keys, while 200 tracks each have an artist and album of
// their own.
PdbWriter databaseOf(int tracks)
{
    PdbWriter writer;
    PdbWriter::Playlist playlist{1, 0, 0, false, "Bench", {}};
    for (int i = 1; i <= tracks; ++i)
    {
        PdbWriter::Track track;
        track.trackId = i;
        // The artist comes first because the album is added with its id. Track 501 asks for
        // "Artist 1" again, so repeated names are part of the work.
        track.artistId = writer.addArtist("Artist " + juce::String(i % 500));
        track.albumId = writer.addAlbum("Album " + juce::String(i % 1000), track.artistId);
        track.genreId = writer.addGenre("Genre " + juce::String(i % 30));
        track.keyId = writer.addKey(juce::String(i % 12 + 1) + "A");
        track.title = "Track number " + juce::String(i);
        // Paths are only text in the database; no such files are made.
        track.filePath = "/Contents/Artist " + juce::String(i % 500) + "/Track number " + juce::String(i) + ".mp3";
        track.fileName = "Track number " + juce::String(i) + ".mp3";
        track.analyzePath = CdjExport::analysisPathFor(i);
        track.dateAdded = track.analyzeDate = "2024-05-01";
        track.tempo = 124.0;
        track.duration = 240;
        track.sampleRate = 44100;
        track.sampleDepth = 16;
        track.trackNumber = i;
        writer.addTrack(track);
        // The playlist refers to tracks by the same number as trackId, in the order they were
        // added.
        playlist.trackIds.push_back(i);
    }
    writer.addPlaylist(playlist);
    return writer;
}

// Filling the writer and writing the file, as the export's last step does.
void BM_StageDatabase(benchmark::State& state)
{
    auto& shared = collection();
    const auto pdb = shared.folder.getChildFile("stage/export.pdb");
    for (auto _ : state)
    {
        // The writer is filled inside the loop, so its cost is counted here, unlike in
        // BM_WriteBigDatabase, where only the write is timed.
        auto writer = databaseOf(trackCount);
        benchmark::DoNotOptimize(writer.write(pdb));
    }
}

void BM_StageVerify(benchmark::State& state)
{
    auto& shared = collection();
    const auto destination = shared.folder.getChildFile("stick");
    // When BM_ExportWhole was filtered out there is no stick to check, so one is exported here,
    // before the timing starts.
    if (!destination.getChildFile("PIONEER/rekordbox/export.pdb").existsAsFile())
        CdjExport::exportTracks(shared.library, shared.tracks, shared.stick("stick"), "Bench", {});
    for (auto _ : state)
        if (CdjExport::verifyExport(destination).isNotEmpty())
            state.SkipWithError("verification failed");
}

void BM_WriteBigDatabase(benchmark::State& state)
{
    auto writer = databaseOf(bigDatabaseTracks);
    const auto pdb = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("big", ".pdb");
    for (auto _ : state)
        benchmark::DoNotOptimize(writer.write(pdb));
    // The size in units of 4096 bytes, taken from the file as the last iteration wrote it.
    state.counters["pages"] = (double)(pdb.getSize() / 4096);
    pdb.deleteFile();
}

void BM_InspectBigDatabase(benchmark::State& state)
{
    auto writer = databaseOf(bigDatabaseTracks);
    const auto pdb = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("big", ".pdb");
    writer.write(pdb);
    for (auto _ : state)
    {
        const auto summary = PdbWriter::inspect(pdb);
        // The count must match as well, so that a reader which stops early without reporting a
        // problem does not pass as a fast one.
        if (summary.problem.isNotEmpty() || summary.paths.size() != (size_t)bigDatabaseTracks)
            state.SkipWithError("inspect failed");
    }
    pdb.deleteFile();
}
} // namespace

BENCHMARK(BM_WriteBigDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectBigDatabase)->Unit(benchmark::kMillisecond);
// Two fixed iterations, because each pass handles about 768 MB and the library would otherwise
// choose the count itself.
BENCHMARK(BM_ExportWhole)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_StageCopy)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_StagePreview)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_StageDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageVerify)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
