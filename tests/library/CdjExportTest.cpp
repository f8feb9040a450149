// The CDJ export end to end: a library of generated tracks goes to a folder standing
// for the stick, and the independent reader (cdj_reader.py) reads the stick back and is
// held against the library.
#include "engine/library/export/CdjExport.h"
#include "engine/library/export/PdbWriter.h"
#include "tests/library/CdjReader.h"
#include "tests/library/CdjSampleLibrary.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <unistd.h>

using namespace zorvan;

namespace
{
using Track = TrackLibrary::LibraryTrack;

// Exports nine generated tracks to a temporary folder, then compares what a separate reader and
// the exporter's own verification find there with what went in. The sample library is built once
// for the fixture, while each test gets a fresh folder. Damage tests overwrite chosen bytes of a
// good export, and table-driven tests prepare a destination, run the export and check counts and
// messages. The last tests call the naming, path, status and text-cutting functions directly,
// without a library.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

juce::String emoji(juce::juce_wchar c)
{
    return juce::String::charToString(c);
}

juce::MemoryBlock load(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data;
}

void save(const juce::File& file, const juce::MemoryBlock& data)
{
    file.replaceWithData(data.getData(), data.getSize());
}

// A file of the given size that takes no room on the disk.
bool makeSparse(const juce::File& file, juce::int64 size)
{
    // truncate lengthens the new empty file without writing data, so on a file system with sparse
    // files the size may exceed the free space.
    file.getParentDirectory().createDirectory();
    return file.create().wasOk() && ::truncate(file.getFullPathName().toRawUTF8(), (off_t)size) == 0;
}

// Seconds of audio in a file, as a reader of the format sees it.
double secondsOf(const juce::File& file)
{
    // Gives 0 when the file cannot be decoded or reports no sample rate, which also avoids
    // dividing by a zero rate.
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    return fixtures::readAudio(file, audio, rate) && rate > 0.0 ? audio.getNumSamples() / rate : 0.0;
}

// Times are whole milliseconds, as the analysis file stores them. The zero defaults mean a track
// without beats.
struct ExpectedGrid
{
    int beats = 0;
    int firstMs = 0;
    int lastMs = 0;
};

// The beats a constant tempo puts into a track: from the earliest beat at or after 0 s
// in phase with the first beat, every 60 / bpm seconds while before the end.
ExpectedGrid gridOf(double bpm, double firstBeat, double duration)
{
    if (bpm <= 0.0)
        return {};
    // For 128 bpm, a first beat at 0.3 and 6 s: the interval is 0.46875, floor gives 0 so first
    // stays 0.3, and 5.7 / 0.46875 = 12.16 rounds up to 13 beats. The last is at 0.3 + 12 *
    // 0.46875 = 5.925 s, or 5925 ms. Using floor, not truncation, also brings a negative first
    // beat to 0 or later.
    const double interval = 60.0 / bpm;
    const double first = firstBeat - std::floor(firstBeat / interval) * interval;
    const int beats = (int)std::ceil((duration - first) / interval);
    return {beats, (int)std::lround(first * 1000.0), (int)std::lround((first + (beats - 1) * interval) * 1000.0)};
}

class CdjExportTest : public ::testing::Test
{
protected:
    // Builds the audio and the library once for the fixture's tests; they copy a Track before
    // altering it, so sample stays as built. The folder comes first because the database is opened
    // inside it.
    static void SetUpTestSuite()
    {
        shared = std::make_unique<testkit::TempFolder>();
        library = std::make_unique<TrackLibrary>();
        ASSERT_TRUE(library->open(shared->file("library.db")));
        sample = cdjsample::build(*library, shared->file("music"));
        ASSERT_EQ(sample.size(), 9u) << "the sample library needs ffmpeg";
    }

    // The library goes first, since its database file lies in the folder that shared owns.
    static void TearDownTestSuite()
    {
        library.reset();
        shared.reset();
    }

    // Stops a test before it indexes sample when the suite's setup did not deliver nine tracks.
    void SetUp() override { ASSERT_EQ(sample.size(), 9u); }

    CdjExport::Result exportTo(const juce::File& destination, const std::vector<Track>& tracks,
                               const juce::String& name = "My Crate")
    {
        return CdjExport::exportTracks(*library, tracks, destination, name, {});
    }

    // Names the folder without creating it, so a test must call createDirectory first. newStick
    // does create its folder.
    juce::File stick() const { return folder.file("stick"); }
    juce::File newStick(const juce::String& name) const
    {
        const auto made = folder.file(name);
        made.createDirectory();
        return made;
    }

    static std::unique_ptr<testkit::TempFolder> shared;
    static std::unique_ptr<TrackLibrary> library;
    static std::vector<Track> sample;

    testkit::TempFolder folder;
    testkit::LogCapture log;
};

std::unique_ptr<testkit::TempFolder> CdjExportTest::shared;
std::unique_ptr<TrackLibrary> CdjExportTest::library;
std::vector<Track> CdjExportTest::sample;
} // namespace

TEST_F(CdjExportTest, TheStickReadsBackAsTheLibraryHoldsIt)
{
    stick().createDirectory();

    // Run as the screens do: on a thread of its own, progress reported on that thread.
    struct Call
    {
        int index, total;
        juce::String name;
        std::thread::id thread;
    };
    std::vector<Call> calls;
    CdjExport::Result result;
    std::thread::id exporter;
    // The locals need no lock: while the worker runs nothing else touches them, and join comes
    // before the first read.
    std::thread worker(
        [&]
        {
            exporter = std::this_thread::get_id();
            result = CdjExport::exportTracks(*library, sample, stick(), "My Crate",
                                             [&calls](int index, int total, const juce::String& name) {
                                                 calls.push_back({index, total, name, std::this_thread::get_id()});
                                             });
        });
    worker.join();

    ASSERT_EQ(result.error, "");
    // Of nine tracks, one only streams and eight have audio. The track without a tempo is still
    // exported but counted in withoutGrid, and the two clashes are the files named Intro (2) and
    // intro (3).
    EXPECT_EQ(result.tracks, 8);
    EXPECT_EQ(result.analysisFiles, 8);
    EXPECT_EQ(result.copied, 8);
    EXPECT_EQ(result.alreadyThere, 0);
    EXPECT_EQ(result.missing, 0);
    EXPECT_EQ(result.streamOnly, 1);
    EXPECT_EQ(result.withoutGrid, 1);
    EXPECT_EQ(result.nameClashes, 2);
    // The streaming track's path is not absolute, so it is left out of the sum before a juce::File
    // is made from it.
    juce::int64 sourceBytes = 0;
    for (const auto& track : sample)
        if (juce::File::isAbsolutePath(track.path))
            sourceBytes += juce::File(track.path).getSize();
    EXPECT_EQ(result.bytesCopied, sourceBytes);
    EXPECT_EQ(result.describe(), "8 tracks (7 with beat grids, " + juce::File::descriptionOfSizeInBytes(sourceBytes) +
                                     " copied), 1 that only stream, 1 WITHOUT a grid (no tempo known - analyse "
                                     "them first), 2 renamed to avoid a clash");

    // One call for each of the nine tracks, the streaming one included, and a tenth with index
    // equal to total for the database.
    ASSERT_EQ(calls.size(), 10u);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(calls[(size_t)i].index, i);
        EXPECT_EQ(calls[(size_t)i].total, 9);
        EXPECT_EQ(calls[(size_t)i].name, sample[(size_t)i].path.fromLastOccurrenceOf("/", false, false));
    }
    EXPECT_EQ(calls[9].index, 9);
    EXPECT_EQ(calls[9].name, "writing the database");
    for (const auto& call : calls)
        EXPECT_EQ(call.thread, exporter);

    const auto reading = cdjreader::readStick(stick());
    ASSERT_EQ(reading.exitCode, 0) << reading.violation;
    const auto& database = reading.json["database"];
    EXPECT_EQ(reading.json["stray_analysis_files"].size(), 0);

    const auto today = juce::Time::getCurrentTime().formatted("%Y-%m-%d");
    // Measured from the file instead of given as a number, because MP3 encoding can add padding.
    const auto mp3Nine = secondsOf(juce::File(sample[8].path));
    // An id is the position in sample plus one, so id 3 is absent: that track streams. File names
    // lose characters outside ASCII while titles keep them, a name with nothing left becomes Track
    // and the id, and clashes are found without regard to case, as intro (3) shows. A tempo of 0
    // means that none is known.
    const struct
    {
        int id;
        juce::String filePath, title, artist, album, albumArtist, key;
        double bpm, firstBeat, duration;
    } expected[] = {
        {1, "/Contents/Artist A/Intro.wav", "Intro", "Artist A", "First Album", "Artist A", "8A", 120, 0, 10},
        {2, "/Contents/Artist A/Intro (2).wav", "Intro", "Artist A", "First Album", "Artist A", "Fm", 126, 0, 10},
        {4, "/Contents/Artist A/intro (3).wav", "intro", "Artist A", "", "", "5A", 128, 0, 8},
        {5, "/Contents/Bjrk/Caf del Mar.flac", utf8("Caf\xc3\xa9 del Mar"), utf8("Bj\xc3\xb6rk"),
         utf8("\xc3\x9cn\xc3\xaf"
              "code"),
         utf8("Bj\xc3\xb6rk"), "Am", 124.5, 0, 6},
        {6, "/Contents/DJ/Party.mp3", "Party " + emoji(0x1f389), "DJ " + emoji(0x1f525), "", "", "11B", 128, 0.3, 6},
        {7, "/Contents/Artist B/" + cdjsample::longTitle().substring(0, 60) + ".wav", cdjsample::longTitle(),
         "Artist B", "Shared", "Artist B", "3A", 174, 0, 6},
        {8, "/Contents/Artist C/No Tempo.wav", "No Tempo", "Artist C", "Shared", "Artist B", "", 0, 0, 6},
        {9, "/Contents/Unknown Artist/Track 9.mp3", emoji(0x1f389) + emoji(0x1f389), "Unknown Artist", "", "", "", 90,
         0, mp3Nine},
    };
    ASSERT_EQ(database["tracks"].size(), (int)std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const auto& e = expected[i];
        const auto& row = database["tracks"][(int)i];
        SCOPED_TRACE("track " + juce::String(e.id).toStdString());
        EXPECT_EQ((int)row["id"], e.id);
        EXPECT_EQ((int)row["track_number"], e.id);
        EXPECT_EQ(row["file_path"].toString(), e.filePath);
        EXPECT_EQ(row["file_name"].toString(), e.filePath.fromLastOccurrenceOf("/", false, false));
        EXPECT_EQ(row["title"].toString(), e.title);
        EXPECT_EQ(row["artist"].toString(), e.artist);
        EXPECT_EQ(row["album"].toString(), e.album);
        EXPECT_EQ(row["album_artist"].toString(), e.albumArtist);
        EXPECT_EQ(row["key"].toString(), e.key);
        // Tempo is stored in hundredths, 124.5 as 12450, and duration in whole seconds.
        EXPECT_EQ((int)row["tempo_x100"], (int)std::lround(e.bpm * 100));
        EXPECT_EQ((int)row["duration"], (int)std::lround(e.duration));
        EXPECT_EQ((int)row["sample_rate"], 44100);
        EXPECT_EQ((int)row["sample_depth"], 16);
        EXPECT_EQ(row["date_added"].toString(), today);
        EXPECT_EQ(row["analyze_date"].toString(), today);
        EXPECT_EQ((juce::int64)row["file_size"], juce::File(sample[(size_t)e.id - 1].path).getSize());
        EXPECT_TRUE(stick().getChildFile(e.filePath.substring(1)).existsAsFile());

        const auto analysisPath =
            "/PIONEER/USBANLZ/P00" + juce::String(e.id) + "/0000000" + juce::String(e.id) + "/ANLZ0000.DAT";
        EXPECT_EQ(row["analyze_path"].toString(), analysisPath);
        const auto& analysis = row["analysis"];
        EXPECT_EQ(analysis["path"].toString(), e.filePath);
        const auto grid = gridOf(e.bpm, e.firstBeat, e.duration);
        EXPECT_EQ((int)analysis["beat_count"], grid.beats);
        if (grid.beats > 0)
        {
            // The export and gridOf each round to milliseconds by their own route, so a difference
            // of 1 is allowed.
            EXPECT_NEAR((int)analysis["first_beat_ms"], grid.firstMs, 1);
            EXPECT_NEAR((int)analysis["last_beat_ms"], grid.lastMs, 1);
        }
        EXPECT_EQ((int)analysis["preview"]["length"], 400);
        EXPECT_EQ((int)analysis["preview"]["columns_drawn"], 400);
        EXPECT_NEAR((int)analysis["preview"]["max_height"], 22, 1); // a tone at half scale
    }
    // Row 5 is id 7, because id 3 has no row; its title is the long one.
    EXPECT_EQ(database["tracks"][5]["title_form"].toString(), "long");

    // Hot cues: slots 0-7 are A-H, slot 9 a memory cue; the saved loop a memory loop.
    const auto& first = database["tracks"][0]["analysis"];
    // Slot i starts at 500 + 1000 * i ms and gets the number i + 1, so slot 7 is number 8 at 7500
    // ms.
    ASSERT_EQ(first["hot_cues"].size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ((int)first["hot_cues"][i]["number"], i + 1);
        EXPECT_EQ((int)first["hot_cues"][i]["start_ms"], 500 + 1000 * i);
    }
    EXPECT_EQ(juce::JSON::toString(first["memory_cues"], true),
              R"([{"number": 0, "loop": false, "start_ms": 9500, "end_ms": null}])");
    EXPECT_EQ(juce::JSON::toString(database["tracks"][5]["analysis"]["memory_cues"], true),
              R"([{"number": 0, "loop": true, "start_ms": 2000, "end_ms": 4000}])");
    EXPECT_EQ(database["tracks"][5]["analysis"]["hot_cues"].size(), 0);

    ASSERT_EQ(database["playlists"].size(), 1);
    EXPECT_EQ(database["playlists"][0]["name"].toString(), "My Crate");
    EXPECT_EQ(juce::JSON::toString(database["playlists"][0]["tracks"], true), "[1, 2, 4, 5, 6, 7, 8, 9]");

    EXPECT_EQ(CdjExport::verifyExport(stick()), "");
}

TEST_F(CdjExportTest, DamageOnTheStickIsCaught)
{
    stick().createDirectory();
    ASSERT_EQ(exportTo(stick(), sample).error, "");
    const auto pdb = stick().getChildFile("PIONEER/rekordbox/export.pdb");
    const auto anlz = stick().getChildFile("PIONEER/USBANLZ/P001/00000001/ANLZ0000.DAT");
    // Good copies of both files: the cases damage a copy of these, and the loop writes them back
    // afterwards.
    const auto pdbBytes = load(pdb);
    const auto anlzBytes = load(anlz);
    const size_t rowsPage = 2 * 4096; // the track table: its empty first page 1, its rows on page 2

    auto poke = [](juce::MemoryBlock& block, size_t at, uint8_t value)
    { static_cast<uint8_t*>(block.getData())[at] = value; };
    // verification is compared as a prefix, since one message goes on with detail that is not
    // spelled out here.
    const struct
    {
        const char* name;
        std::function<void()> damage;
        juce::String verification; // what verifyExport says; empty: it need not notice
    } cases[] = {
        {"cleared presence bit",
         [&]
         {
             auto bytes = pdbBytes;
             // Clears the lowest bit of the byte 4 from the end of the page, which hides one row
             // from readers: seven rows are left for eight analysis files.
             poke(bytes, rowsPage + 4092, static_cast<const uint8_t*>(pdbBytes.getData())[rowsPage + 4092] & ~1);
             save(pdb, bytes);
         },
         "8 analysis files for 7 tracks"},
        {"shifted row offset",
         [&]
         {
             auto bytes = pdbBytes;
             // The row is still marked present but its offset now points 4 bytes too far. The
             // separate reader must reject this, while verifyExport is not required to.
             poke(bytes, rowsPage + 4088, static_cast<const uint8_t*>(pdbBytes.getData())[rowsPage + 4088] + 4);
             save(pdb, bytes);
         },
         {}},
        {"cut page",
         [&]
         {
             auto bytes = pdbBytes;
             // Losing 100 bytes leaves the last page incomplete, so whole-page division gives one
             // page fewer than the header states; 40 pages would count as 39.
             bytes.setSize(bytes.getSize() - 100);
             save(pdb, bytes);
         },
         "export.pdb does not read back: header says " + juce::String((int)(pdbBytes.getSize() / 4096)) +
             " pages, file holds " + juce::String((int)(pdbBytes.getSize() / 4096) - 1)},
        {"wrong section length",
         [&]
         {
             auto bytes = anlzBytes;
             // PPTH's total length (big-endian, at 28 + 8) grows by 8
             poke(bytes, 28 + 11, static_cast<const uint8_t*>(anlzBytes.getData())[28 + 11] + 8);
             save(anlz, bytes);
         },
         "ANLZ0000.DAT does not read back: "},
    };
    for (const auto& c : cases)
    {
        c.damage();
        EXPECT_NE(cdjreader::readStick(stick()).exitCode, 0) << c.name;
        if (c.verification.isNotEmpty())
        {
            EXPECT_TRUE(CdjExport::verifyExport(stick()).startsWith(c.verification))
                << c.name << ": " << CdjExport::verifyExport(stick());
        }
        // Writing back both files lets the next case start from a good stick, whichever file was
        // damaged; the check after the loop confirms it.
        save(pdb, pdbBytes);
        save(anlz, anlzBytes);
    }
    EXPECT_EQ(CdjExport::verifyExport(stick()), "");
}

TEST_F(CdjExportTest, VerificationFindsAnalysisFilesAnyCaseAndStaysOnTheStick)
{
    stick().createDirectory();
    ASSERT_EQ(exportTo(stick(), {sample[0], sample[1]}).error, "");
    const auto pdb = stick().getChildFile("PIONEER/rekordbox/export.pdb");

    // A FAT stick may show short names in lower case.
    const auto anlz = stick().getChildFile("PIONEER/USBANLZ/P001/00000001/ANLZ0000.DAT");
    // The rename changes the letters' case and nothing else, so verification must still find two
    // analysis files.
    ASSERT_TRUE(anlz.moveFileTo(anlz.getSiblingFile("anlz0000.dat")));
    EXPECT_EQ(CdjExport::verifyExport(stick()), "");
    juce::MemoryBlock broken;
    broken.setSize(10, true);
    save(anlz.getSiblingFile("anlz0000.dat"), broken);
    EXPECT_EQ(CdjExport::verifyExport(stick()), "anlz0000.dat does not read back: not an ANLZ file (no PMAI header)");
    anlz.getSiblingFile("anlz0000.dat").deleteFile();
    EXPECT_EQ(CdjExport::verifyExport(stick()), "1 analysis files for 2 tracks");

    // Paths in a database are the stick's own: one leading out of it is not on it.
    folder.file("outside.mp3").replaceWithText("x");
    const struct
    {
        juce::String path;
        juce::String verification;
    } cases[] = {
        {"/../outside.mp3", "export.pdb points at /../outside.mp3, which is not on the stick"},
        {"Contents/Artist A/Intro.wav", "export.pdb points at Contents/Artist A/Intro.wav, which is not on the stick"},
        {"", "a track row has an empty file path"},
    };
    for (const auto& c : cases)
    {
        // Each database holds one row and one analysis file is left from above, so the counts
        // agree and the path is what gets reported.
        PdbWriter writer;
        PdbWriter::Track track;
        track.trackId = 1;
        track.filePath = c.path;
        writer.addTrack(track);
        ASSERT_TRUE(writer.write(pdb));
        EXPECT_EQ(CdjExport::verifyExport(stick()), c.verification) << c.path;
    }

    // A database without rows is an error of its own, distinct from one that cannot be read.
    PdbWriter empty;
    ASSERT_TRUE(empty.write(pdb));
    EXPECT_EQ(CdjExport::verifyExport(stick()), "export.pdb has no track rows");
    pdb.deleteFile();
    EXPECT_EQ(CdjExport::verifyExport(stick()), "export.pdb does not read back: cannot read " + pdb.getFullPathName());
}

TEST_F(CdjExportTest, ExportCases)
{
    const auto free = folder.path().getBytesFreeOnVolume();
    // 64 GiB more than is free now, so some space released while the test runs does not make it
    // fit.
    const juce::int64 huge = free + ((juce::int64)64 << 30);

    // prepare may change the destination before the export and returns the tracks to select. An
    // empty check function is skipped.
    const struct
    {
        const char* name;
        std::function<std::vector<Track>(const juce::File& stick)> prepare;
        juce::String error; // a prefix of the error; empty for success
        std::function<void(const CdjExport::Result&, const juce::File& stick)> check;
    } cases[] = {
        {"exported twice: everything already there",
         [this](const juce::File& stick)
         {
             // The first export puts the audio in place; the one under test then finds its files
             // there and copies none.
             exportTo(stick, sample);
             return sample;
         },
         {},
         [](const auto& result, const auto& stick)
         {
             EXPECT_EQ(result.copied, 0);
             EXPECT_EQ(result.bytesCopied, 0);
             EXPECT_EQ(result.alreadyThere, 8);
             EXPECT_TRUE(result.describe().contains("8 already there"));
             EXPECT_EQ(cdjreader::readStick(stick).exitCode, 0);
         }},
        {"analysis folders of an earlier, larger export",
         [this](const juce::File& stick)
         {
             // Six analysis files of the first export outlast the second, so verification counts 8
             // files against 2 tracks and the export reports that as its error.
             exportTo(stick, sample);
             return std::vector<Track>{sample[0], sample[1]};
         },
         "8 analysis files for 2 tracks",
         {}},
        {"no tempo, no override: no beats, tempo 0",
         [this](const juce::File&) { return std::vector<Track>{sample[7]}; },
         {},
         [](const auto& result, const auto& stick)
         {
             EXPECT_EQ(result.withoutGrid, 1);
             const auto reading = cdjreader::readStick(stick);
             EXPECT_EQ((int)reading.json["database"]["tracks"][0]["tempo_x100"], 0);
             EXPECT_EQ((int)reading.json["database"]["tracks"][0]["analysis"]["beat_count"], 0);
         }},
        {"nothing of the title fits a file name",
         [this](const juce::File&) {
             // The number in the name comes from the position in the selection, not from how many
             // were exported: the streaming track takes 1, so this one is Track 2.
             return std::vector<Track>{sample[2], sample[8]};
         },
         {},
         [](const auto&, const auto& stick)
         { EXPECT_TRUE(stick.getChildFile("Contents/Unknown Artist/Track 2.mp3").existsAsFile()); }},
        {"not enough space",
         [this, huge](const juce::File&)
         {
             auto big = sample[0];
             big.path = folder.file("big/huge.wav").getFullPathName();
             // The estimate in the message is the file's size plus 204800 and 8388608 bytes. The
             // space check comes before any copying, so no Contents folder may appear.
             makeSparse(juce::File(big.path), huge);
             return std::vector<Track>{big};
         },
         "1 tracks need about " + juce::File::descriptionOfSizeInBytes(huge + 204800 + 8388608) + " and ",
         [](const auto& result, const auto& stick)
         {
             EXPECT_TRUE(result.error.endsWith(" free"));
             EXPECT_FALSE(stick.getChildFile("Contents").exists()) << "nothing was started";
         }},
        {"a huge track already on the stick needs no space",
         [this, huge](const juce::File& stick)
         {
             auto big = sample[0];
             big.path = folder.file("big/huge.wav").getFullPathName();
             makeSparse(juce::File(big.path), huge);
             // A file of the same size at the target counts as already there, so its size is left
             // out of the space needed. sample[3] is small and is the one copied.
             makeSparse(stick.getChildFile("Contents/Artist A/Intro.wav"), huge);
             return std::vector<Track>{big, sample[3]};
         },
         {},
         [](const auto& result, const auto&)
         {
             EXPECT_EQ(result.alreadyThere, 1);
             EXPECT_EQ(result.copied, 1);
         }},
        {"no audio on disk",
         [this](const juce::File&)
         {
             // Four ways to have no audio: a streaming track, a file that is gone, a Windows path
             // and an empty path. With none left to export, the whole export fails.
             auto missing = sample[0];
             missing.path = folder.file("gone.wav").getFullPathName();
             auto windows = sample[0];
             windows.path = "C:\\Music\\track.mp3";
             auto empty = sample[0];
             empty.path = {};
             return std::vector<Track>{sample[2], missing, windows, empty};
         },
         "none of the selected tracks have their audio on disk",
         {}},
        {"nothing selected", [](const juce::File&) { return std::vector<Track>{}; }, "nothing selected to export", {}},
        {"no folder to export to",
         [this](const juce::File& stick)
         {
             stick.deleteRecursively();
             return sample;
         },
         "is not a folder",
         {}},
        {"folders cannot be made",
         [this](const juce::File& stick)
         {
             stick.getChildFile("PIONEER").replaceWithText("a file");
             return sample;
         },
         "cannot create folders on ",
         {}},
        {"the database cannot be written",
         [this](const juce::File& stick)
         {
             // PIONEER is a real folder but rekordbox inside it a file, so the audio is copied and
             // the failure comes later, at the database.
             stick.getChildFile("PIONEER/rekordbox").getParentDirectory().createDirectory();
             stick.getChildFile("PIONEER/rekordbox").replaceWithText("a file");
             return std::vector<Track>{sample[0]};
         },
         "could not write ",
         [](const auto& result, const auto& stick)
         {
             EXPECT_TRUE(result.error.endsWith("PIONEER/rekordbox/export.pdb"));
             EXPECT_EQ(result.copied, 1);
             EXPECT_TRUE(stick.getChildFile("Contents/Artist A/Intro.wav").existsAsFile()) << "the audio stays";
         }},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto destination = newStick("case" + juce::String(n++));
        const auto tracks = c.prepare(destination);
        const auto result = exportTo(destination, tracks);
        // An expected error may be the start or the end of the message, because part of some
        // messages varies: "is not a folder" is matched at the end.
        if (c.error.isEmpty())
            EXPECT_EQ(result.error, "");
        else
            EXPECT_TRUE(result.error.startsWith(c.error) || result.error.endsWith(c.error)) << result.error;
        if (c.check)
            c.check(result, destination);
        folder.file("big").deleteRecursively();
    }
}

TEST_F(CdjExportTest, AwkwardTracksAreCountedNeverFatal)
{
    const auto music = folder.file("awkward");
    const auto tone = fixtures::tone(330.0, 6.0, 44100.0);
    // Writes the shared 6 s tone under the given name, so these tracks differ in their metadata
    // and not in their sound.
    auto make = [&](const juce::String& name)
    {
        const auto file = music.getChildFile(name);
        file.getParentDirectory().createDirectory();
        fixtures::writeWav(file, tone, 44100.0);
        return file.getFullPathName();
    };
    auto track =
        [](const juce::String& path, const juce::String& title, const juce::String& artist, double bpm, double duration)
    {
        Track t;
        t.path = path;
        t.title = title;
        t.artist = artist;
        t.analysedBpm = bpm;
        t.durationSeconds = duration;
        return t;
    };

    const auto long4000 = juce::String::repeatedString("L", 4000);
    const auto emoji4000 = juce::String::repeatedString(emoji(0x1f3b5), 4000);
    auto everythingLong = track(make("long.wav"), long4000, long4000, 120, 6);
    everythingLong.album = long4000;
    everythingLong.genre = emoji4000;
    everythingLong.key = long4000;

    const auto broken = music.getChildFile("broken.mp3");
    juce::MemoryBlock noise;
    // Takes the first byte of each int, which on a little-endian machine repeats 0 to 255: 5000
    // bytes that do not form an MP3 stream.
    for (int i = 0; i < 5000; ++i)
        noise.append(&i, 1);
    broken.replaceWithData(noise.getData(), noise.getSize());
    music.getChildFile("empty.wav").create();

    const std::vector<Track> tracks = {
        track(make("control.wav"), "Ctrl\x01\x02\n\tEnd", "Tab\tArtist", 120, 6),
        everythingLong,
        track(make("emoji.wav"), emoji4000, emoji(0x1f525), 120, 6),
        track(make("negative.wav"), "Negative", "A", -120, 6),
        track(make("huge.wav"), "Huge", "A", 1e9, 6),
        track(make("nan.wav"), "NaN", "A", std::numeric_limits<double>::quiet_NaN(), 6),
        track(make("unknown length.wav"), "No Duration", "A", 120, 0),
        track(broken.getFullPathName(), "Broken", "A", 120, 0),
        track(music.getChildFile("empty.wav").getFullPathName(), "Empty", "A", 120, 0),
        track("C:\\Music\\imported.mp3", "Imported elsewhere", "A", 120, 0), // no juce::File is made of it
        track("tidal:track:9", "Streamed", "A", 120, 0),
    };
    stick().createDirectory();
    const auto result = exportTo(stick(), tracks);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.note, "");
    // Eleven tracks go in. The Windows path counts as missing and the stream as streamOnly; the
    // other nine are exported, even the broken and the empty file, whose audio cannot be read.
    EXPECT_EQ(result.tracks, 9);
    EXPECT_EQ(result.analysisFiles, 9);
    EXPECT_EQ(result.withoutGrid, 4); // negative, NaN, broken and empty
    EXPECT_EQ(result.missing, 1);
    EXPECT_EQ(result.streamOnly, 1);

    const auto reading = cdjreader::readStick(stick());
    ASSERT_EQ(reading.exitCode, 0) << reading.violation;
    const auto& rows = reading.json["database"]["tracks"];
    EXPECT_EQ(rows[0]["title"].toString(), "Ctrl\x01\x02\n\tEnd");
    // The title keeps its control characters in the database, but the file and folder names drop
    // them.
    EXPECT_EQ(rows[0]["file_path"].toString(), "/Contents/TabArtist/CtrlEnd.wav");
    // Texts are cut at 1000 UTF-16 units, while length() counts characters, so texts of two-unit
    // emoji come back with 500.
    EXPECT_EQ(rows[1]["title"].toString().length(), 1000);
    EXPECT_EQ(rows[1]["artist"].toString().length(), 1000);
    EXPECT_EQ(rows[1]["album"].toString().length(), 1000);
    EXPECT_EQ(rows[1]["genre"].toString().length(), 500); // 1000 UTF-16 units of pairs
    EXPECT_EQ(rows[1]["key"].toString().length(), 1000);
    EXPECT_EQ(rows[2]["title"].toString().length(), 500);
    EXPECT_EQ((int)rows[3]["tempo_x100"], 0);
    // 1e9 bpm over 6 s would be 100 million beats; the grid stops at 250000.
    EXPECT_EQ((int)rows[4]["analysis"]["beat_count"], 250000);
    EXPECT_EQ((int)rows[5]["tempo_x100"], 0);
    // The library gave duration 0, so 6 comes from the audio; 120 bpm then makes 6 / 0.5 = 12
    // beats.
    EXPECT_EQ((int)rows[6]["duration"], 6);
    EXPECT_EQ((int)rows[6]["analysis"]["beat_count"], 12);
    EXPECT_TRUE(rows[7]["analysis"]["preview"].isVoid());
    EXPECT_TRUE(rows[8]["analysis"]["preview"].isVoid());
}

TEST_F(CdjExportTest, AFullStickEndsInAFailureAndKeepsTheEarlierDatabase)
{
    stick().createDirectory();
    ASSERT_EQ(exportTo(stick(), {sample[3], sample[4]}).error, "");
    const auto pdb = stick().getChildFile("PIONEER/rekordbox/export.pdb");
    // Kept to show that a failed export leaves the old database unchanged, byte for byte.
    const auto earlier = load(pdb);

    CdjExport::Result result;
    {
        // Nothing bigger than 40 KB fits any more: no audio copy and no database.
        testkit::FileSizeLimit limit(40 * 1024);
        result = exportTo(stick(), sample);
    }
    // Failed audio copies do not end the export; they are counted as missing, and the error names
    // the database. The nine tracks split into 1 already there, 7 missing and 1 streaming.
    EXPECT_EQ(result.error, "could not write " + pdb.getFullPathName());
    EXPECT_EQ(result.copied, 0);
    EXPECT_EQ(result.alreadyThere, 1); // Cafe; "intro" is now the third Intro of its folder
    EXPECT_EQ(result.missing, 7);
    EXPECT_EQ(result.streamOnly, 1);
    EXPECT_EQ(load(pdb), earlier);
    EXPECT_TRUE(result.describe().startsWith("CDJ export failed: could not write "));
}

TEST(CdjExportNames, SafeNamesSuitAFatStick)
{
    // A name is cut to 60 characters before its end is trimmed: 59 letters, a space and b lose the
    // b in the cut and then the space, leaving 59. Sixty dots and an x lose the x, then the dots,
    // so the fallback is used. Characters outside ASCII and ones such as / : * ? and the comma are
    // dropped, not replaced.
    const struct
    {
        juce::String text;
        juce::String name;
    } cases[] = {
        {"Intro", "Intro"},
        {"", "fallback"},
        {"   ", "fallback"},
        {utf8("\xf0\x9f\x8e\x89\xf0\x9f\x8e\x89"), "fallback"},
        {"AC/DC: Back*In?Black", "ACDC BackInBlack"},
        {utf8("Caf\xc3\xa9"), "Caf"},
        {"Rock & Roll (Live) + 'Edit', Vol. 2!", "Rock & Roll (Live) + 'Edit' Vol. 2!"},
        {"Name.", "Name"}, // FAT drops trailing dots and spaces
        {"Name . . ", "Name"},
        {"...", "fallback"},
        {"  Spaced  ", "Spaced"},
        {juce::String::repeatedString("a", 80), juce::String::repeatedString("a", 60)},
        {juce::String::repeatedString("a", 59) + " b", juce::String::repeatedString("a", 59)},
        {juce::String::repeatedString(".", 60) + "x", "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CdjExport::safeName(c.text, "fallback"), c.name) << c.text;
}

TEST(CdjExportNames, AnalysisPathsAndStatusLines)
{
    // The folder after P is the low three hex digits of the index, the next one the full index in
    // eight: 4096 is 1000 in hex and gives P000, 4097 gives P001. Indexes 4096 apart share the
    // first folder but not the second.
    const std::pair<int, const char*> paths[] = {{1, "/PIONEER/USBANLZ/P001/00000001/ANLZ0000.DAT"},
                                                 {255, "/PIONEER/USBANLZ/P0FF/000000FF/ANLZ0000.DAT"},
                                                 {4096, "/PIONEER/USBANLZ/P000/00001000/ANLZ0000.DAT"},
                                                 {4097, "/PIONEER/USBANLZ/P001/00001001/ANLZ0000.DAT"}};
    for (const auto& [index, path] : paths)
        EXPECT_EQ(CdjExport::analysisPathFor(index), path);

    // Counts left at zero, such as missing or renamed tracks, have no part in the line, and one
    // track is written in the singular.
    CdjExport::Result one;
    one.tracks = 1;
    one.analysisFiles = 1;
    one.copied = 1;
    one.bytesCopied = 2048;
    EXPECT_EQ(one.describe(), "1 track (1 with beat grids, " + juce::File::descriptionOfSizeInBytes(2048) + " copied)");

    // The grids are 5 analysis files less 2 without a grid, giving 3. The bytes copied stay in the
    // line even at 0, and the note comes last after a dash.
    CdjExport::Result all;
    all.tracks = 5;
    all.analysisFiles = 5;
    all.alreadyThere = 2;
    all.missing = 1;
    all.streamOnly = 3;
    all.withoutGrid = 2;
    all.nameClashes = 1;
    all.note = "1 track(s) had names too long for the database and were left out";
    EXPECT_EQ(all.describe(), "5 tracks (3 with beat grids, 0 bytes copied), 2 already there, 1 missing, 3 that only "
                              "stream, 2 WITHOUT a grid (no tempo known - analyse them first), 1 renamed to avoid a "
                              "clash - 1 track(s) had names too long for the database and were left out");

    // An error replaces the whole line, although the counts and the note are still set.
    all.error = "nothing selected to export";
    EXPECT_EQ(all.describe(), "CDJ export failed: nothing selected to export");
}

TEST(CdjExportNames, DatabaseTextsAreCutWithoutSplittingAPair)
{
    // This character takes two UTF-16 units against a limit of 1000. After 999 letters it would
    // end at 1001, and cutting between its halves would leave broken text, so the whole character
    // goes; after 998 it ends at 1000 and stays.
    const auto pair = juce::String::charToString(0x1f3b5);
    EXPECT_EQ(CdjExport::cutForDatabase("short"), "short");
    EXPECT_EQ(CdjExport::cutForDatabase(juce::String::repeatedString("a", 1000)).length(), 1000);
    EXPECT_EQ(CdjExport::cutForDatabase(juce::String::repeatedString("a", 1001)).length(), 1000);
    EXPECT_EQ(CdjExport::cutForDatabase(juce::String::repeatedString("a", 999) + pair),
              juce::String::repeatedString("a", 999));
    EXPECT_EQ(CdjExport::cutForDatabase(juce::String::repeatedString("a", 998) + pair),
              juce::String::repeatedString("a", 998) + pair);
}
