// Imports of large libraries from other DJ programs: a rekordbox XML export of 50,000
// tracks and 500 playlists, and a Serato library of 50,000 tracks and 200 crates. Time of
// the whole job (read, parse, store) and the process's peak resident memory during it.
#include "engine/library/import/ImportJobs.h"
#include "tests/library/SeratoChunks.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

using namespace zorvan;

namespace
{
// Each benchmark generates a source library on disk, then hands an import job to measure, which
// runs it against an empty database and reports time, memory and counts. Both generators take
// their names from trackPath, and only the paths are written, with no audio files behind them. The
// memory figures come from Linux's /proc, and the peak is reset after the source has been
// generated so that it belongs to the job alone. An import that stores a different number of
// tracks than was generated counts as an error.
constexpr int trackCount = 50000;

// Returns an unused name without creating the folder.
juce::File freshFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvan-bench", "");
}

// Resident memory now and its peak since the last reset, in MB, from /proc.
double statusMegabytes(const char* field)
{
    juce::StringArray lines;
    lines.addLines(juce::File("/proc/self/status").loadFileAsString());
    // The first line starting with the field wins. "VmHWM: 204800 kB" gives 204800 / 1024 = 200
    // MB, as the number parser stops at the unit. A field that is not found gives 0.
    for (const auto& line : lines)
        if (line.startsWith(field))
            return line.fromFirstOccurrenceOf(":", false, false).trim().getDoubleValue() / 1024.0;
    return 0.0;
}

void resetPeakMemory()
{
    // Writing 5 makes the kernel set the peak (VmHWM) back to the current resident size. Without
    // it the peak would include the memory used to generate the source files. The temporary stream
    // is flushed and closed at the end of the statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The track number makes each path unique, and 997 artists get 50 or 51 tracks each: i = 1000
// gives "Artist 3/Track 1000.mp3".
juce::String trackPath(const juce::File& music, int i)
{
    return music.getChildFile("Artist " + juce::String(i % 997) + "/Track " + juce::String(i) + ".mp3")
        .getFullPathName();
}

void writeRekordboxXml(const juce::File& file, const juce::File& music)
{
    juce::FileOutputStream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
           "<PRODUCT Name=\"rekordbox\" Version=\"6.8.5\"/>\n<COLLECTION Entries=\""
        << trackCount << "\">\n";
    for (int i = 0; i < trackCount; ++i)
    {
        const auto location = juce::URL(juce::File(trackPath(music, i))).toString(false);
        // Besides its tags, each track has a beat grid entry, a coloured hot cue and a memory loop
        // from 64 to 72 seconds, so the import has cues to parse too. AverageBpm runs from 120.00
        // to 129.00.
        out << "<TRACK TrackID=\"" << i << "\" Name=\"Track " << i << "\" Artist=\"Artist " << i % 997
            << "\" Album=\"Album\" Genre=\"House\" Tonality=\"8A\" AverageBpm=\"" << 120 + i % 10
            << ".00\" TotalTime=\"300\" Location=\"" << location.replace("file://", "file://localhost") << "\">"
            << "<TEMPO Inizio=\"0.025\" Bpm=\"128.00\" Metro=\"4/4\" Battito=\"1\"/>"
            << "<POSITION_MARK Name=\"Drop\" Type=\"0\" Start=\"32.1\" Num=\"1\" Red=\"40\" Green=\"226\" Blue=\"20\"/>"
            << "<POSITION_MARK Name=\"\" Type=\"4\" Start=\"64\" End=\"72\" Num=\"-1\"/></TRACK>\n";
    }
    out << "</COLLECTION>\n<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\" Count=\"5\">\n";
    for (int folder = 0; folder < 5; ++folder)
    {
        out << "<NODE Type=\"0\" Name=\"Folder " << folder << "\" Count=\"100\">\n";
        for (int p = 0; p < 100; ++p)
        {
            out << "<NODE Name=\"Playlist " << p << "\" Type=\"1\" KeyType=\"0\" Entries=\"100\">";
            // Playlists start 97 tracks apart and hold 100, so neighbours share three. Folder 2,
            // playlist 5 starts at 205 * 97 = 19885 and ends at 19984. The highest key is 499 * 97
            // + 99 = 48502, so each one names a track in the collection.
            for (int t = 0; t < 100; ++t)
                out << "<TRACK Key=\"" << (folder * 100 + p) * 97 % trackCount + t << "\"/>";
            out << "</NODE>\n";
        }
        out << "</NODE>\n";
    }
    out << "</NODE></PLAYLISTS>\n</DJ_PLAYLISTS>\n";
}

void writeSeratoLibrary(const juce::File& serato, const juce::File& music)
{
    using namespace seratoChunks;
    std::string database = text("vrsn", "2.0/Serato Scratch LIVE Database");
    for (int i = 0; i < trackCount; ++i)
    {
        // Cuts off the music folder and the slash after it, leaving "Artist 3/Track 1000.mp3". The
        // crates below cut their paths the same way, so both name a track identically.
        const auto relative = trackPath(music, i).substring(music.getFullPathName().length() + 1);
        // The outer chunk wraps the finished field chunks of one track. The last field is a single
        // zero byte, built with an explicit length because a "\0" literal would convert to an
        // empty string.
        database +=
            chunk("otrk", text("ttyp", "mp3") + text("pfil", relative) + text("tsng", "Track " + juce::String(i)) +
                              text("tart", "Artist " + juce::String(i % 997)) + text("talb", "Album") +
                              text("tgen", "House") + text("tkey", "Am") +
                              text("tbpm", juce::String(120 + i % 10) + ".00") + chunk("bmis", std::string(1, '\0')));
    }
    write(serato.getChildFile("database V2"), database);
    for (int c = 0; c < 200; ++c)
    {
        std::string crate = text("vrsn", "1.0/Serato ScratchLive Crate");
        for (int t = 0; t < 250; ++t)
        {
            // Crates start 251 tracks apart and hold 250, so neighbours do not overlap. The
            // remainder matters for the last one: crate 199 starts at 49949, reaches 49999 and
            // goes on from track 0 to 198.
            const auto relative =
                trackPath(music, (c * 251 + t) % trackCount).substring(music.getFullPathName().length() + 1);
            crate += chunk("otrk", text("ptrk", relative));
        }
        write(serato.getChildFile("Subcrates/Crate " + juce::String(c) + ".crate"), crate);
    }
}

// The job is any callable that takes the open library and returns a summary with tracks, crates
// and describe().
template <typename Job> void measure(benchmark::State& state, const juce::File& folder, Job&& job)
{
    const auto database = folder.getChildFile("library.db");
    for (auto _ : state)
    {
        state.PauseTiming();
        // Starting without a database makes each run insert its tracks instead of meeting those of
        // an earlier run.
        database.deleteFile();
        TrackLibrary library;
        library.open(database);
        // Read with the library already open, so the difference between peak_mb and rss_before_mb
        // is what the import itself added.
        const double before = statusMegabytes("VmRSS");
        resetPeakMemory();
        state.ResumeTiming();

        const double started = juce::Time::getMillisecondCounterHiRes();
        const auto summary = job(library);
        // Taken right after the job returns. The framework's own time also includes reading /proc
        // and closing the library.
        state.counters["seconds"] = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        state.counters["peak_mb"] = statusMegabytes("VmHWM");
        state.counters["rss_before_mb"] = before;
        state.counters["tracks"] = summary.tracks;
        state.counters["crates"] = summary.crates;
        if (summary.tracks != trackCount)
            state.SkipWithError(summary.describe().toRawUTF8());
    }
}

void BM_RekordboxXmlImport(benchmark::State& state)
{
    const auto folder = freshFolder();
    folder.createDirectory();
    const auto xml = folder.getChildFile("rekordbox.xml");
    writeRekordboxXml(xml, folder.getChildFile("Music"));
    state.counters["file_mb"] = (double)xml.getSize() / (1024.0 * 1024.0);
    // The XML is written before measure starts, so generating it is not part of the time.
    measure(state, folder, [&](TrackLibrary& library) { return importRekordboxXml(library, xml); });
    folder.deleteRecursively();
}
BENCHMARK(BM_RekordboxXmlImport)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SeratoImport(benchmark::State& state)
{
    // The job looks in the Music folder of HOME: a private one for the run.
    const auto folder = freshFolder();
    const auto home = folder.getChildFile("home");
    const auto music = home.getChildFile("Music");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const juce::String previousHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    // This has to come before the job runs, and the final 1 replaces the value already there. The
    // old value is put back after the measurement, since the environment belongs to the whole
    // process.
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    writeSeratoLibrary(music.getChildFile("_Serato_"), music);
    state.counters["file_mb"] = (double)music.getChildFile("_Serato_/database V2").getSize() / (1024.0 * 1024.0);
    measure(state, folder, [&](TrackLibrary& library) { return importSeratoLibraries(library); });
    setenv("HOME", previousHome.toRawUTF8(), 1);
    folder.deleteRecursively();
}
BENCHMARK(BM_SeratoImport)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
