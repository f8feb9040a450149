/*
 * Checks how TrackLibrary stores, finds, lists and forgets track analyses, against a real SQLite
 * file in a temporary folder. Most tests run in the AnalysisCache fixture, which opens a library
 * and writes one WAV; made-up waveform, beat and key results go in through store and are compared
 * with what lookup, isAnalysed and listTracks give back. RawDatabase opens the same file beside
 * the library, so a test can see the stored bytes, damage them, or hold the write lock while the
 * library works. The last two tests stand outside the fixture: one needs two database files of its
 * own, the other a library that was never opened.
 */
#include "engine/library/database/TrackLibrary.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace zorvan
{
namespace
{
// A second connection to the same database, for what the library's own operations
// cannot do: look at raw blobs, age a row's version, add imported rows and crates.
class RawDatabase
{
public:
    // sqlite3_open creates the file when it is absent, which the older-library test uses to build
    // its own database. In the fixture's tests SetUp has opened the library first, so the tables
    // already exist here.
    explicit RawDatabase(const juce::File& file) { sqlite3_open(file.getFullPathName().toRawUTF8(), &db); }
    // Several checks use a temporary RawDatabase inside one expression; this closes its connection
    // at the end of that statement, so it holds nothing open for the steps after it.
    ~RawDatabase() { sqlite3_close(db); }

    // sqlite3_exec runs all the statements in a semicolon-separated string and stops at the first
    // error. True means that none failed, not that a row changed: an UPDATE that matches nothing
    // also gives true.
    bool run(const juce::String& sql)
    {
        return sqlite3_exec(db, sql.toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The blob (or NULL as nullopt) of the first row.
    std::optional<juce::MemoryBlock> blob(const juce::String& sql)
    {
        // Stays null if the prepare fails. Stepping a null statement then gives an error code
        // rather than a row, and finalizing null does nothing, so bad SQL ends as nullopt.
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.toRawUTF8(), -1, &statement, nullptr);
        std::optional<juce::MemoryBlock> result;
        // The bytes belong to the statement and are gone once it is finalized, so they are copied
        // into the MemoryBlock first. No row and a NULL column both give nullopt; isNull tells the
        // two apart.
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
            result = juce::MemoryBlock(sqlite3_column_blob(statement, 0), (size_t)sqlite3_column_bytes(statement, 0));
        sqlite3_finalize(statement);
        return result;
    }

    // The first column of the first row as text.
    juce::String text(const juce::String& sql)
    {
        // No row, or SQL that does not prepare, gives an empty string, so a comparison with an
        // expected text such as "4096" fails instead of crashing.
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.toRawUTF8(), -1, &statement, nullptr);
        juce::String result;
        if (sqlite3_step(statement) == SQLITE_ROW)
            result = juce::String::fromUTF8((const char*)sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return result;
    }

    // True only when a row exists and its first column is NULL. A missing row gives false, so a
    // passing check also proves that the row is there.
    bool isNull(const juce::String& sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.toRawUTF8(), -1, &statement, nullptr);
        const bool null = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_NULL;
        sqlite3_finalize(statement);
        return null;
    }

    // Binds one blob to the single parameter of sql.
    bool runWithBlob(const juce::String& sql, const juce::MemoryBlock& data)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.toRawUTF8(), -1, &statement, nullptr);
        // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the bytes,
        // so the statement does not depend on how long the caller's block lives.
        sqlite3_bind_blob(statement, 1, data.getData(), (int)data.getSize(), SQLITE_TRANSIENT);
        // A statement that returns no rows ends in SQLITE_DONE. As with run, that is also the
        // result when the WHERE clause matches nothing.
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        return done;
    }

private:
    sqlite3* db = nullptr;
};

// Turns text into an SQL string literal by doubling each single quote: it's becomes 'it''s'. Paths
// and names are spliced into the statements, so an apostrophe would otherwise end the literal
// early.
juce::String quoted(const juce::String& text)
{
    return "'" + text.replace("'", "''") + "'";
}

// Fills the seven planes in the order in which the blob holds them, peakL as plane 0 up to high as
// plane 6. Plane 2, slice 3 is 0.2 + 0.003 + 0.3333 = 0.5363. The planes start 0.1 apart, so
// swapped planes show up, and the added third gives values with no short decimal form, so a
// rounded round trip would show too.
WaveformAnalyzer::WaveformData sampleWaveform(int slices)
{
    WaveformAnalyzer::WaveformData waveform;
    waveform.numSlices = slices;
    int plane = 0;
    for (auto* values : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low, &waveform.mid,
                         &waveform.high})
    {
        for (int i = 0; i < slices; ++i)
            values->push_back(0.1f * (float)plane + 0.001f * (float)i + 1.0f / 3.0f);
        ++plane;
    }
    waveform.peakLevel = 0.875f;
    return waveform;
}

// The beats lie 0.486 s apart, which is 60 / 123.456, so they agree with the tempo. The long
// decimals need full double precision to survive storage. The candidates are there to show that
// lookup does not give them back.
BeatDetector::Result sampleBeats()
{
    BeatDetector::Result beats;
    beats.bpm = 123.456f;
    beats.firstBeatSeconds = 0.1234567890123;
    beats.beats = {0.1234567890123, 0.6094567890123, 1.0954567890123};
    beats.confidence = 0.777f;
    beats.candidates = {{123.456f, 1.0f}, {61.7f, 0.5f}};
    return beats;
}

// Tonics count semitones from C: 11 in major is listed as "1B", the Camelot code of B major. A
// default-built result, as opposed to one made here, has key -1 for no key found.
KeyDetector::Result keyOf(int tonic, bool minor, float confidence)
{
    KeyDetector::Result key;
    key.key = tonic;
    key.minor = minor;
    key.confidence = confidence;
    return key;
}

class AnalysisCache : public ::testing::Test
{
protected:
    // gtest builds a new fixture for each test, so each starts with an empty database in its own
    // folder. The WAV has to be a real file because its size and modification time decide whether
    // a stored analysis still holds.
    void SetUp() override
    {
        ASSERT_TRUE(library.open(databaseFile));
        ASSERT_TRUE(fixtures::writeWav(track, fixtures::tone(440.0, 0.5, 44100.0), 44100.0));
    }

    // Duration, sample rate and channel count are fixed whatever the file holds; some tests pass a
    // 0.1 or 0.2 second file and still store 0.5.
    bool storeSample(const juce::File& file, const WaveformAnalyzer::WaveformData& waveform,
                     const BeatDetector::Result& beats, const KeyDetector::Result& key)
    {
        return library.store(file, 0.5, 44100.0, 2, waveform, beats, key);
    }

    // Members are built in this order and destroyed in reverse: the paths below need the folder,
    // and the library goes before the folder that holds its database.
    testkit::TempFolder folder;
    juce::File databaseFile = folder.file("library.db");
    juce::File track = folder.file("Music/Some Track.wav");
    TrackLibrary library;
};

// Planes and beats are compared with exact equality, since they are stored as raw bits and must
// come back unchanged.
TEST_F(AnalysisCache, StoreAndLookupRoundTripEveryField)
{
    const auto waveform = sampleWaveform(5);
    ASSERT_TRUE(storeSample(track, waveform, sampleBeats(), keyOf(9, true, 0.625f)));
    EXPECT_TRUE(library.isAnalysed(track));
    EXPECT_EQ(library.getTrackCount(), 1);

    const auto cached = library.lookup(track);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->waveform.numSlices, 5);
    EXPECT_EQ(cached->waveform.peakL, waveform.peakL);
    EXPECT_EQ(cached->waveform.peakR, waveform.peakR);
    EXPECT_EQ(cached->waveform.rmsL, waveform.rmsL);
    EXPECT_EQ(cached->waveform.rmsR, waveform.rmsR);
    EXPECT_EQ(cached->waveform.low, waveform.low);
    EXPECT_EQ(cached->waveform.mid, waveform.mid);
    EXPECT_EQ(cached->waveform.high, waveform.high);
    EXPECT_FLOAT_EQ(cached->waveform.peakLevel, 0.875f);
    EXPECT_FLOAT_EQ(cached->beats.bpm, 123.456f);
    EXPECT_DOUBLE_EQ(cached->beats.firstBeatSeconds, 0.1234567890123);
    EXPECT_EQ(cached->beats.beats, sampleBeats().beats);
    EXPECT_FLOAT_EQ(cached->beats.confidence, 0.777f);
    // sampleBeats has two candidates, but they are not part of what is cached.
    EXPECT_TRUE(cached->beats.candidates.empty());
    EXPECT_EQ(cached->key.key, 9);
    EXPECT_TRUE(cached->key.minor);
    EXPECT_FLOAT_EQ(cached->key.confidence, 0.625f);
    EXPECT_DOUBLE_EQ(cached->durationSeconds, 0.5);
    EXPECT_DOUBLE_EQ(cached->sampleRate, 44100.0);
    EXPECT_EQ(cached->channels, 2);
}

// The waveform's block is kept from one store to the next: each store, longer or
// shorter than the one before or over what is kept (a half-hour mix), reads back whole.
TEST_F(AnalysisCache, StoresOfEverySizeInTurnEachReadBackWhole)
{
    // A slice takes 28 bytes, so 700,000 slices make 19.6 MB. Small sizes follow large ones to
    // show that nothing of a longer waveform is left in a shorter one. The file names come from
    // these numbers, so they must differ, or two stores would land on one path.
    const int sizes[] = {6, 3, 700'000, 2, 0, 5};
    std::vector<juce::File> tracks;
    for (const int slices : sizes)
    {
        const auto file = folder.file("Music/" + juce::String(slices) + ".wav");
        ASSERT_TRUE(fixtures::writeWav(file, fixtures::tone(440.0, 0.1, 44100.0), 44100.0));
        // For 0 slices a default-built waveform is passed rather than sampleWaveform(0), which
        // would still set a peak level. The store itself succeeds; only the later lookup finds
        // nothing.
        ASSERT_TRUE(storeSample(file, slices > 0 ? sampleWaveform(slices) : WaveformAnalyzer::WaveformData{},
                                sampleBeats(), keyOf(1, false, 0.5f)));
        tracks.push_back(file);
    }
    // Lookups start only after the last store, so a store that spoiled an earlier row would be
    // noticed here.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto cached = library.lookup(tracks[i]);
        if (sizes[i] == 0)
        {
            EXPECT_EQ(cached, nullptr) << "no waveform, no analysis";
            continue;
        }
        ASSERT_NE(cached, nullptr) << sizes[i];
        const auto expected = sampleWaveform(sizes[i]);
        EXPECT_EQ(cached->waveform.numSlices, sizes[i]);
        EXPECT_EQ(cached->waveform.peakL, expected.peakL) << sizes[i];
        EXPECT_EQ(cached->waveform.high, expected.high) << sizes[i];
    }
}

TEST_F(AnalysisCache, BlobsAreLittleEndianPlanesAndDoubles)
{
    auto waveform = sampleWaveform(3);
    waveform.mid.resize(1);        // short plane: padded with 0
    waveform.high.push_back(9.0f); // long plane: cut at numSlices
    ASSERT_TRUE(storeSample(track, waveform, sampleBeats(), keyOf(0, false, 0.5f)));

    RawDatabase raw(databaseFile);
    const auto path = quoted(track.getFullPathName());
    const auto wave = raw.blob("SELECT wave_data FROM track_waveforms WHERE path = " + path);
    ASSERT_TRUE(wave.has_value());
    // Seven planes of 4-byte floats make 28 bytes a slice, so 3 slices take 84 bytes. The size
    // follows numSlices, not the lengths of the two planes altered above.
    ASSERT_EQ(wave->getSize(), 28u * 3u);
    // Index is plane * 3 + slice. The value is put together from single bytes, lowest first, so
    // the check on the stored byte order does not depend on the machine's own; memcpy then takes
    // the bits as a float without converting them.
    const auto floatAt = [&](size_t index)
    {
        const auto* bytes = static_cast<const juce::uint8*>(wave->getData()) + 4 * index;
        const juce::uint32 bits = (juce::uint32)bytes[0] | (juce::uint32)bytes[1] << 8 | (juce::uint32)bytes[2] << 16 |
                                  (juce::uint32)bytes[3] << 24;
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    };
    EXPECT_EQ(floatAt(0), waveform.peakL[0]);     // plane 0 first
    // Index 5 is plane 1, slice 2, at byte 20.
    EXPECT_EQ(floatAt(3 + 2), waveform.peakR[2]); // plane 1 from byte 4R
    // Mid is plane 5 and starts at 5 * 3 = 15. Its one real value is followed by padding at 16 and
    // 17.
    EXPECT_EQ(floatAt(15), waveform.mid[0]);
    EXPECT_EQ(floatAt(16), 0.0f);
    // Index 20 is plane 6, slice 2, the last float in the blob. The extra 9.0 would have been
    // index 21, past the end.
    EXPECT_EQ(floatAt(20), waveform.high[2]);
    // The waveform goes to track_waveforms alone; the column of the same name in tracks is left
    // NULL.
    EXPECT_TRUE(raw.isNull("SELECT wave_data FROM tracks WHERE path = " + path));

    const auto beats = raw.blob("SELECT beat_positions FROM tracks WHERE path = " + path);
    ASSERT_TRUE(beats.has_value());
    // Three beats of 8 bytes each.
    ASSERT_EQ(beats->getSize(), 24u);
    const auto* bytes = static_cast<const juce::uint8*>(beats->getData());
    juce::uint64 bits = 0;
    // Goes from the last byte to the first, because the most significant byte of a little-endian
    // double comes last.
    for (int b = 7; b >= 0; --b)
        bits = bits << 8 | bytes[b];
    double first;
    std::memcpy(&first, &bits, 8);
    EXPECT_EQ(first, sampleBeats().beats[0]);

    // The padding and the cut are also what a reader sees: lookup gives each plane numSlices
    // values, not the lengths that were passed in.
    const auto cached = library.lookup(track);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->waveform.mid, (std::vector<float>{waveform.mid[0], 0.0f, 0.0f}));
    EXPECT_EQ(cached->waveform.high.size(), 3u);
}

TEST_F(AnalysisCache, ChangedFileOrOtherVersionIsStale)
{
    struct Case
    {
        const char* name;
        std::function<void(const juce::File&, RawDatabase&)> change;
    };
    // Each case makes a fresh analysis stale in one way only. They share one track, and its
    // changes add up, which does no harm because each round begins with a store that records the
    // file as it is by then.
    const Case cases[] = {
        {"modification time", [](const juce::File& f, RawDatabase&)
         { f.setLastModificationTime(f.getLastModificationTime() + juce::RelativeTime::seconds(10)); }},
        {"size",
         [](const juce::File& f, RawDatabase&)
         {
             // Appending also moves the modification time, so the old time is put back to leave
             // the size as the only difference.
             const auto time = f.getLastModificationTime();
             f.appendText("x");
             f.setLastModificationTime(time);
         }},
        {"analysis version", [](const juce::File& f, RawDatabase& raw)
         { raw.run("UPDATE tracks SET analysis_version = 4 WHERE path = " + quoted(f.getFullPathName())); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(storeSample(track, sampleWaveform(4), sampleBeats(), keyOf(2, false, 0.3f)));
        // Shows that the analysis was valid just before the change, so the failed lookup below can
        // only come from the change.
        ASSERT_NE(library.lookup(track), nullptr);
        RawDatabase raw(databaseFile);
        c.change(track, raw);
        EXPECT_EQ(library.lookup(track), nullptr);
        EXPECT_FALSE(library.isAnalysed(track));
        // Staleness is decided when reading: the row is passed over, not deleted, and
        // getTrackCount still counts it.
        EXPECT_EQ(library.getTrackCount(), 1); // the row is still there
        // The next store replaces the stale row.
        ASSERT_TRUE(storeSample(track, sampleWaveform(4), sampleBeats(), keyOf(2, false, 0.3f)));
        EXPECT_NE(library.lookup(track), nullptr);
        EXPECT_EQ(library.getTrackCount(), 1);
    }
}

TEST_F(AnalysisCache, MissingPartsOfAnAnalysis)
{
    // No key: three NULL columns, key -1 back, no Camelot code in the listing.
    ASSERT_TRUE(storeSample(track, sampleWaveform(2), BeatDetector::Result{}, KeyDetector::Result{}));
    RawDatabase raw(databaseFile);
    const auto path = quoted(track.getFullPathName());
    // isNull needs a row, so this also shows that the track was stored although no key and no
    // beats were found.
    for (const char* column : {"key_tonic", "key_minor", "key_confidence", "beat_positions"})
        EXPECT_TRUE(raw.isNull(juce::String("SELECT ") + column + " FROM tracks WHERE path = " + path)) << column;
    auto cached = library.lookup(track);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->key.key, -1);
    EXPECT_TRUE(cached->beats.beats.empty());
    // -1 asks for the whole library; any other number is taken as a crate's id.
    const auto listed = library.listTracks(-1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].camelotKey, "");

    // No waveform: stored, but counts as no analysis.
    ASSERT_TRUE(storeSample(track, WaveformAnalyzer::WaveformData{}, sampleBeats(), keyOf(1, true, 0.2f)));
    // The row in track_waveforms exists but holds NULL, which replaces the two-slice waveform
    // stored above. Without that, lookup would still find the old waveform.
    EXPECT_TRUE(raw.isNull("SELECT wave_data FROM track_waveforms WHERE path = " + path));
    EXPECT_EQ(library.lookup(track), nullptr);
    EXPECT_FALSE(library.isAnalysed(track));
}

// Rewrites stored blobs through the second connection while the file stays unchanged, so the size
// and time checks pass and only the blob decides the outcome.
TEST_F(AnalysisCache, DamagedAndOlderBlobs)
{
    ASSERT_TRUE(storeSample(track, sampleWaveform(4), sampleBeats(), keyOf(4, false, 0.4f)));
    RawDatabase raw(databaseFile);
    const auto path = quoted(track.getFullPathName());

    // A beat blob of 20 bytes reads as two beats.
    juce::MemoryBlock twenty(20, true);
    // 20 / 8 gives 2 whole doubles; the remaining 4 bytes are dropped rather than making the
    // lookup fail.
    ASSERT_TRUE(raw.runWithBlob("UPDATE tracks SET beat_positions = ? WHERE path = " + path, twenty));
    auto cached = library.lookup(track);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->beats.beats.size(), 2u);

    // A waveform one byte short: no lookup, yet isAnalysed (which does not measure it).
    juce::MemoryBlock shortWave(28 * 4 - 1, true);
    // Four slices need 4 * 28 = 112 bytes and this blob has 111. Lookup must measure the blob
    // before it splits it into planes, or it would read past the end.
    ASSERT_TRUE(raw.runWithBlob("UPDATE track_waveforms SET wave_data = ? WHERE path = " + path, shortWave));
    EXPECT_EQ(library.lookup(track), nullptr);
    EXPECT_TRUE(library.isAnalysed(track));

    // A database from before the waveform table: the waveform is read from tracks.
    juce::MemoryBlock oldWave(28 * 4, true);
    // With 4 slices a plane, plane 1 begins at index 4.
    static_cast<float*>(oldWave.getData())[4] = 0.5f; // peakR[0]
    // With this row gone, only the column in tracks can supply a waveform.
    ASSERT_TRUE(raw.run("DELETE FROM track_waveforms WHERE path = " + path));
    ASSERT_TRUE(raw.runWithBlob("UPDATE tracks SET wave_data = ? WHERE path = " + path, oldWave));
    EXPECT_TRUE(library.isAnalysed(track));
    cached = library.lookup(track);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->waveform.peakR[0], 0.5f);

    // The next store empties the old place.
    ASSERT_TRUE(storeSample(track, sampleWaveform(4), sampleBeats(), keyOf(4, false, 0.4f)));
    EXPECT_TRUE(raw.isNull("SELECT wave_data FROM tracks WHERE path = " + path));
}

// Follows what outlives an analysis: the play-order number survives a second store, and a grid set
// by hand survives forgetAnalysis, which deletes the analysis row itself.
TEST_F(AnalysisCache, ReanalysisKeepsPlayOrderAndForgetKeepsGrids)
{
    ASSERT_TRUE(storeSample(track, sampleWaveform(4), sampleBeats(), keyOf(4, false, 0.4f)));
    const int sequence = library.assignSequence(track.getFullPathName());
    ASSERT_GE(sequence, 1);
    // Another slice count and key, so the row really changes while its play-order number has to
    // stay.
    ASSERT_TRUE(storeSample(track, sampleWaveform(6), sampleBeats(), keyOf(5, true, 0.4f)));
    EXPECT_EQ(library.getSequence(track.getFullPathName()), sequence);

    ASSERT_TRUE(library.saveGridOverride(track, 128.0, 0.25));
    const auto other = folder.file("Music/Other.wav");
    ASSERT_TRUE(fixtures::writeWav(other, fixtures::tone(220.0, 0.2, 44100.0), 44100.0));
    ASSERT_TRUE(storeSample(other, sampleWaveform(2), sampleBeats(), keyOf(4, false, 0.4f)));

    // Must exist before forgetAnalysis runs, or the message would be logged with nothing capturing
    // it.
    testkit::LogCapture log;
    // The result counts analyses removed, not paths given: three paths go in, and the one that was
    // never analysed is not counted.
    EXPECT_EQ(library.forgetAnalysis({track.getFullPathName(), other.getFullPathName(), "/not/analysed.mp3"}), 2);
    EXPECT_TRUE(
        log.lines().contains("library: forgot the analysis of 2 track(s) - grids corrected by hand are untouched"));
    EXPECT_EQ(library.getTrackCount(), 0);
    EXPECT_EQ(library.lookup(track), nullptr);
    double bpm = 0.0, firstBeat = 0.0;
    EXPECT_TRUE(library.loadGridOverride(track, bpm, firstBeat));
    EXPECT_DOUBLE_EQ(bpm, 128.0);
    EXPECT_EQ(library.forgetAnalysis({}), 0);
}

TEST_F(AnalysisCache, ListingJoinsImportedAndAnalysedTracks)
{
    RawDatabase raw(databaseFile);
    // identify_tried_at is set in this row and left NULL in the next one; the listing turns that
    // into identifyTried true and false.
    ASSERT_TRUE(raw.run("INSERT INTO external_tracks (path, source, title, artist, album, genre, key, bpm, "
                        "imported_at, isrc, identify_tried_at) VALUES ('/m/imported.mp3', 'rekordbox', 'Song', "
                        "'artist b', 'Album', 'House', '8A', 124.0, 1, 'GBX1', 5)"));
    ASSERT_TRUE(raw.run("INSERT INTO external_tracks (path, source, title, artist, imported_at) VALUES "
                        "('/m/second.mp3', 'serato', 'Another', 'Artist A', 1)"));
    ASSERT_TRUE(storeSample(track, sampleWaveform(2), sampleBeats(), keyOf(11, false, 0.5f)));

    const auto all = library.listTracks(-1);
    ASSERT_EQ(all.size(), 3u);
    // The analysed-only track has no artist, and the empty text sorts first; artists
    // compare ignoring case.
    EXPECT_EQ(all[0].path, track.getFullPathName());
    // With no imported title, the file name without its extension serves as the title.
    EXPECT_EQ(all[0].title, "Some Track");
    EXPECT_EQ(all[0].source, "analysed");
    EXPECT_EQ(all[0].camelotKey, "1B");
    // The tempo was a float before it became a double, so it is close to 123.456 but not equal to
    // it.
    EXPECT_NEAR(all[0].analysedBpm, 123.456, 1e-4);
    EXPECT_DOUBLE_EQ(all[0].durationSeconds, 0.5);
    EXPECT_EQ(all[1].artist, "Artist A");
    EXPECT_FALSE(all[1].identifyTried);
    EXPECT_EQ(all[2].title, "Song");
    EXPECT_EQ(all[2].album, "Album");
    EXPECT_EQ(all[2].genre, "House");
    EXPECT_EQ(all[2].key, "8A");
    EXPECT_EQ(all[2].source, "rekordbox");
    EXPECT_DOUBLE_EQ(all[2].bpm, 124.0);
    // 0 stands for no analysis. The imported tempo stays in bpm, and the two are never merged.
    EXPECT_EQ(all[2].analysedBpm, 0.0);
    EXPECT_EQ(all[2].isrc, "GBX1");
    EXPECT_TRUE(all[2].identifyTried);

    // A crate lists in its own order, with whatever is known of each path.
    ASSERT_TRUE(raw.run("INSERT INTO crates (id, name, source) VALUES (7, 'Set', 'zorvan'), (8, 'Empty', 'zorvan')"));
    // The rows go in with positions 2, 0, 1, so the expected order can only come from the position
    // column, not from insertion. The first path listed is in neither the imported nor the
    // analysed table and still gets an entry, with a title taken from its file name.
    ASSERT_TRUE(raw.run("INSERT INTO crate_tracks (crate_id, path, position) VALUES (7, '/m/imported.mp3', 2), "
                        "(7, '/nowhere/Ghost Song.flac', 0), (7, " +
                        quoted(track.getFullPathName()) + ", 1)"));
    const auto crate = library.listTracks(7);
    ASSERT_EQ(crate.size(), 3u);
    EXPECT_EQ(crate[0].path, "/nowhere/Ghost Song.flac");
    EXPECT_EQ(crate[0].title, "Ghost Song");
    EXPECT_EQ(crate[0].source, "");
    EXPECT_EQ(crate[0].bpm, 0.0);
    EXPECT_EQ(crate[0].durationSeconds, 0.0);
    EXPECT_EQ(crate[1].source, ""); // analysed, but a crate does not say "analysed"
    EXPECT_EQ(crate[1].camelotKey, "1B");
    EXPECT_EQ(crate[2].title, "Song");
    // An empty crate and an id that does not exist both give an empty list.
    EXPECT_TRUE(library.listTracks(8).empty());
    EXPECT_TRUE(library.listTracks(99).empty());
}

TEST_F(AnalysisCache, ListingSortsLikeCompareIgnoreCase)
{
    RawDatabase raw(databaseFile);
    // Has pairs that differ only in case, with ASCII and with non-ASCII letters, plus an empty
    // name, a digit and an underscore. SQLite's built-in NOCASE folds ASCII letters only, so it
    // would not order all of these as compareIgnoreCase does.
    const char* artists[] = {"b", "B", "a", "\xc3\x89mile", "emile", "", "Zed", "\xc3\xa4ne", "\xc3\x84ne", "_x", "10"};
    // Numbers the paths so that each row has its own, and ends as the expected count: 11 artists *
    // 3 titles = 33.
    int n = 0;
    for (const char* artist : artists)
        for (const char* title : {"beta", "Alpha", "alpha"})
            ASSERT_TRUE(raw.run("INSERT INTO external_tracks (path, source, title, artist, imported_at) VALUES ('/m/" +
                                juce::String(n++) + ".mp3', 'serato', " + quoted(title) + ", " +
                                quoted(juce::String::fromUTF8(artist)) + ", 1)"));
    const auto listed = library.listTracks(-1);
    ASSERT_EQ((int)listed.size(), n);
    // Compares neighbours by artist and then title instead of against a fixed list. Equal pairs
    // pass, because "Alpha" and "alpha" tie and their order is left open.
    for (size_t i = 1; i < listed.size(); ++i)
    {
        const auto& a = listed[i - 1];
        const auto& b = listed[i];
        const int byArtist = a.artist.compareIgnoreCase(b.artist);
        EXPECT_TRUE(byArtist < 0 || (byArtist == 0 && a.title.compareIgnoreCase(b.title) <= 0))
            << a.artist << "/" << a.title << " before " << b.artist << "/" << b.title;
    }
}

TEST_F(AnalysisCache, ImportedMetadataHelpers)
{
    RawDatabase raw(databaseFile);
    ASSERT_TRUE(raw.run("INSERT INTO external_tracks (path, source, title, artist, key, bpm, imported_at) VALUES "
                        "('/m/a.mp3', 'serato', '', 'Kept Artist', 'Am', 126.5, 1), "
                        "('/m/zero.mp3', 'serato', 'Z', 'Z', '', 0, 1), "
                        "('/m/negative.mp3', 'serato', 'N', 'N', '', -3, 1)"));

    // Holds a value for each field the first row already has, so the checks below can tell a
    // filled gap from an overwritten value. Row a.mp3 lacks a title and an album, and only those
    // two may change.
    TrackLibrary::ExternalTrack tags;
    tags.path = "/m/a.mp3";
    tags.title = "New Title";
    tags.artist = "Tag Artist";
    tags.album = "Tag Album";
    tags.key = "C";
    tags.source = "ignored";
    tags.bpm = 99.0;
    ASSERT_TRUE(library.fillMissingMetadata(tags));
    // The same values under an unknown path create a row. Its source becomes "tags" whatever the
    // struct says, and the key and bpm of the struct are not stored.
    tags.path = "/m/new.mp3";
    ASSERT_TRUE(library.fillMissingMetadata(tags));
    tags.path = "";
    EXPECT_FALSE(library.fillMissingMetadata(tags));

    std::map<juce::String, TrackLibrary::LibraryTrack> byPath;
    // Indexing by path keeps the checks below independent of the listing's order. A path that is
    // missing would give a default entry, whose empty source fails the comparison.
    for (const auto& t : library.listTracks(-1))
        byPath[t.path] = t;
    EXPECT_EQ(byPath["/m/a.mp3"].title, "New Title");
    EXPECT_EQ(byPath["/m/a.mp3"].artist, "Kept Artist");
    EXPECT_EQ(byPath["/m/a.mp3"].album, "Tag Album");
    EXPECT_EQ(byPath["/m/a.mp3"].source, "serato");
    EXPECT_EQ(byPath["/m/a.mp3"].key, "Am");
    EXPECT_DOUBLE_EQ(byPath["/m/a.mp3"].bpm, 126.5);
    EXPECT_EQ(byPath["/m/new.mp3"].source, "tags");
    EXPECT_EQ(byPath["/m/new.mp3"].key, "");
    EXPECT_EQ(byPath["/m/new.mp3"].bpm, 0.0);

    EXPECT_TRUE(library.markIdentifyTried("/m/a.mp3"));
    EXPECT_TRUE(library.markIdentifyTried("/m/unknown.mp3")); // runs, changes nothing
    EXPECT_FALSE(library.markIdentifyTried(""));
    EXPECT_TRUE(library.updateNames("/m/zero.mp3", "Fixed Artist", "Fixed Title"));
    // Unlike markIdentifyTried, which reports only that its statement ran, updateNames gives true
    // only if a row with that path exists.
    EXPECT_FALSE(library.updateNames("/m/unknown.mp3", "A", "T"));
    EXPECT_FALSE(library.updateNames("", "A", "T"));
    for (const auto& t : library.listTracks(-1))
    {
        if (t.path == "/m/a.mp3")
        {
            EXPECT_TRUE(t.identifyTried);
        }
        if (t.path == "/m/zero.mp3")
        {
            EXPECT_EQ(t.artist + "|" + t.title, "Fixed Artist|Fixed Title");
        }
    }

    // Only a tempo above 0 counts as imported: 126.5 comes back, while 0, -3 and an unknown path
    // all give 0.
    EXPECT_DOUBLE_EQ(library.importedBpm(juce::File("/m/a.mp3")), 126.5);
    EXPECT_EQ(library.importedBpm(juce::File("/m/zero.mp3")), 0.0);
    EXPECT_EQ(library.importedBpm(juce::File("/m/negative.mp3")), 0.0);
    EXPECT_EQ(library.importedBpm(juce::File("/m/unknown.mp3")), 0.0);
}

TEST_F(AnalysisCache, CompareBpmPairsBothTempos)
{
    const auto second = folder.file("Music/B.wav");
    ASSERT_TRUE(fixtures::writeWav(second, fixtures::tone(220.0, 0.2, 44100.0), 44100.0));
    ASSERT_TRUE(storeSample(track, sampleWaveform(2), sampleBeats(), keyOf(4, false, 0.4f)));
    ASSERT_TRUE(storeSample(second, sampleWaveform(2), sampleBeats(), keyOf(4, false, 0.4f)));
    RawDatabase raw(databaseFile);
    // The third row has an imported tempo but no analysis, so it must be left out; its artist 'A'
    // would have sorted first. The others go in against the expected order, so insertion order
    // cannot pass for sorting.
    ASSERT_TRUE(raw.run("INSERT INTO external_tracks (path, source, title, artist, bpm, imported_at) VALUES (" +
                        quoted(track.getFullPathName()) + ", 'serato', 'T2', 'b', 62.0, 1), (" +
                        quoted(second.getFullPathName()) + ", 'rekordbox', 'T1', 'B', 124.0, 1), " +
                        "('/m/not-analysed.mp3', 'serato', 'T', 'A', 120.0, 1)"));
    const auto rows = library.compareBpm();
    ASSERT_EQ(rows.size(), 2u);
    // Byte-wise order: "B" before "b".
    EXPECT_EQ(rows[0].path, second.getFullPathName());
    EXPECT_EQ(rows[0].source, "rekordbox");
    // Both tempos are reported as they stand. The other row pairs 62.0 with 123.456, and nothing
    // is halved or doubled to make them match.
    EXPECT_DOUBLE_EQ(rows[0].importedBpm, 124.0);
    EXPECT_NEAR(rows[0].analysedBpm, 123.456, 1e-4);
    EXPECT_EQ(rows[1].title, "T2");
}

// The listing's generation moves with every write that can change what listTracks
// gives, through the library or another connection, and stays for everything else.
TEST_F(AnalysisCache, ListingGenerationMovesOnlyWithWhatTheListingShows)
{
    TrackLibrary::ExternalTrack imported;
    imported.path = "/music/imported.mp3";
    imported.source = "rekordbox";
    const juce::File crateTrack("/music/in-a-crate.mp3");
    RawDatabase raw(databaseFile);
    struct Case
    {
        const char* what;
        bool changesListing;
        std::function<void()> write;
    };
    // The order matters, because later writes need rows made by earlier ones: the names and genre
    // updates change the imported row, and forgetting needs the analysis stored first. A write
    // that touched no row would prove nothing about the generation.
    const Case cases[] = {
        {"an analysis stored", true,
         [&] { storeSample(track, sampleWaveform(4), sampleBeats(), keyOf(9, true, 0.5f)); }},
        {"an imported row", true, [&] { library.storeExternalTrack(imported); }},
        {"names corrected", true, [&] { library.updateNames(imported.path, "A", "B"); }},
        {"a crate stored", true, [&] { library.storeCrate("Set", "zorvan", {crateTrack.getFullPathName()}); }},
        {"another connection's write", true,
         [&] { raw.run("UPDATE external_tracks SET genre = 'Techno' WHERE path = '/music/imported.mp3';"); }},
        {"analyses forgotten", true, [&] { library.forgetAnalysis({track.getFullPathName()}); }},
        {"cues saved", false,
         [&] {
             library.saveCues(track, {{1, 2.0, "drop", 0}});
         }},
        {"a loop saved", false, [&] { library.saveLoop(track, 1.0, 2.0, 4.0, true); }},
        {"a transition noted", false, [&] { library.recordTransition("/a.mp3", "/b.mp3"); }},
        {"the listing read", false, [&] { library.listTracks(-1); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Only equality with the value read just before the write is checked, so the generation
        // may move by any amount and need not grow.
        const auto before = library.getListingGeneration();
        c.write();
        EXPECT_EQ(library.getListingGeneration() != before, c.changesListing);
    }

    // A track played gets a play-order number, which the listing does not show.
    const auto numbered = folder.file("Music/Other.wav");
    ASSERT_TRUE(fixtures::writeWav(numbered, fixtures::tone(440.0, 0.5, 44100.0), 44100.0));
    ASSERT_TRUE(storeSample(numbered, sampleWaveform(4), sampleBeats(), keyOf(9, true, 0.5f)));
    // Read after the store, which moves the generation itself, so that only assignSequence lies
    // between the two readings.
    const auto beforeNumbering = library.getListingGeneration();
    EXPECT_EQ(library.assignSequence(numbered.getFullPathName()), 1);
    EXPECT_EQ(library.getListingGeneration(), beforeNumbering);

    // Another open is another library.
    const auto open = library.getListingGeneration();
    ASSERT_TRUE(library.open(databaseFile));
    EXPECT_NE(library.getListingGeneration(), open);
}

// Waveforms of megabytes grow the write-ahead log past its limit within a few stores;
// the log is then copied into the database file by the library's own thread, not inside
// a store (and not only when the library closes).
TEST_F(AnalysisCache, TheLogIsCheckpointedInTheBackground)
{
    // 60,000 * 28 = 1,680,000 bytes, or about 410 pages of 4,096. The four stores together write
    // over 1,600 pages.
    const auto large = sampleWaveform(60000); // 1.7 MB, over 400 pages
    ASSERT_TRUE(storeSample(track, large, sampleBeats(), keyOf(9, true, 0.5f)));
    // These files are never created on disk: store accepts a path without a file, and here only
    // the amount written matters.
    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE(storeSample(folder.file("Music/Other " + juce::String(i) + ".wav"), large, sampleBeats(),
                                keyOf(9, true, 0.5f)));
    // The copying happens on another thread with nothing to wait on, so the file size is polled,
    // for 20 seconds at most. In write-ahead mode the database file grows only when the log is
    // copied into it, and the library stays open throughout, so closing cannot be the cause.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (databaseFile.getSize() < 1700000 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(10);
    EXPECT_GE(databaseFile.getSize(), 1700000) << "nothing copied the log into the database file";
    const auto lookedUp = library.lookup(track);
    ASSERT_NE(lookedUp, nullptr);
    EXPECT_EQ(lookedUp->waveform.numSlices, 60000);

    // Analysed again to a waveform of the same size: the row is rewritten in place, and
    // what differs (here the last value of the last plane) is what lookup gives back.
    auto changed = large;
    // The old value here was about 60.93, so 0.25 is a real change in the last 4 bytes of the
    // blob. A rewrite that stopped early would miss it, and the peakL check shows that the first
    // plane is still right.
    changed.high.back() = 0.25f;
    ASSERT_TRUE(storeSample(track, changed, sampleBeats(), keyOf(9, true, 0.5f)));
    const auto again = library.lookup(track);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->waveform.high, changed.high);
    EXPECT_EQ(again->waveform.peakL, large.peakL);
}

// Analyses go through a connection of the library's own beside the main one. A write
// of either that meets another writer (here a second program holding the write lock for
// a moment) waits for it and lands, instead of failing with "database is locked"; and a
// transaction of the main connection cannot start reading before a store and then fail
// to write after it.
TEST_F(AnalysisCache, WritesThatMeetAnotherWriterWaitAndLand)
{
    RawDatabase other(databaseFile);
    const auto large = sampleWaveform(60000);
    struct Case
    {
        const char* what;
        std::function<bool()> write;
    };
    // The first case writes through the analysis connection and the others through the main one,
    // so both have to wait for a lock.
    const Case cases[] = {
        {"an analysis stored", [&] { return storeSample(track, large, sampleBeats(), keyOf(9, true, 0.5f)); }},
        {"cues saved",
         [&] {
             return library.saveCues(track, {{1, 2.0, "drop", 0}});
         }},
        {"a crate stored", [&] { return library.storeCrate("Set", "zorvan", {track.getFullPathName()}); }},
        {"a transition noted", [&] { return library.recordTransition("/a.mp3", "/b.mp3"); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The same
        // pair is inserted in each round: the first adds the row, and the later three only raise
        // its count, since a plain INSERT would clash with the row already committed.
        ASSERT_TRUE(other.run("BEGIN IMMEDIATE; INSERT INTO play_transitions (from_path, to_path, count, last_at) "
                              "VALUES ('/x.mp3', '/y.mp3', 1, 0) ON CONFLICT DO UPDATE SET count = count + 1;"));
        std::atomic<bool> written{false};
        // The write needs its own thread because it blocks until the COMMIT below; on this thread
        // it would wait for a lock that only this thread can release.
        std::thread writer([&] { written = c.write(); });
        // Gives the writer time to reach the lock before it is released.
        juce::Thread::sleep(150);
        ASSERT_TRUE(other.run("COMMIT;"));
        // Joining first makes sure that the write has finished and its result is set before it is
        // read.
        writer.join();
        EXPECT_TRUE(written.load());
    }
    const auto stored = library.lookup(track);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->waveform.high, large.high);
    EXPECT_EQ(library.loadCues(track).size(), 1u);
}

// New libraries keep SQLite's 4 KiB pages, as every earlier version's did (larger pages
// halve a store's page writes but make an import of 50,000 tracks slower than its goal);
// an earlier version's library opens, reads its analyses and stores new ones through the
// analysis writer's own connection.
TEST(AnalysisCachePages, NewAndOlderLibrariesKeepTheSamePagesAndAnalyses)
{
    testkit::TempFolder folder;
    const auto fresh = folder.file("new/library.db");
    const auto older = folder.file("older/library.db");
    {
        // The block ends the library's life before a separate connection reads the page size from
        // the file.
        TrackLibrary library;
        ASSERT_TRUE(library.open(fresh));
    }
    EXPECT_EQ(RawDatabase(fresh).text("PRAGMA page_size;"), "4096");

    // An earlier version's library: 4 KiB pages, a write-ahead log, an analysis stored.
    const auto track = folder.file("Music/Older.wav");
    ASSERT_TRUE(fixtures::writeWav(track, fixtures::tone(440.0, 0.5, 44100.0), 44100.0));
    const auto earlier = sampleWaveform(30000);
    // sqlite3_open creates a missing file but not a missing folder.
    older.getParentDirectory().createDirectory();
    {
        RawDatabase raw(older);
        // The page size has to come first: it takes effect when the database is first written and
        // cannot be changed in write-ahead mode. The table makes SQLite write the file, and the
        // journal mode is kept in it, so the library finds both settings already made.
        ASSERT_TRUE(raw.run("PRAGMA page_size=4096; PRAGMA journal_mode=WAL; CREATE TABLE earlier (x);"));
    }
    {
        TrackLibrary library;
        ASSERT_TRUE(library.open(older));
        ASSERT_TRUE(library.store(track, 0.5, 44100.0, 2, earlier, sampleBeats(), keyOf(2, false, 0.5f)));
    }
    EXPECT_EQ(RawDatabase(older).text("PRAGMA page_size;"), "4096");

    // A second library on the same file, so the lookup below can only come from what was stored on
    // disk, not from anything the first one held in memory.
    TrackLibrary library;
    ASSERT_TRUE(library.open(older));
    const auto cached = library.lookup(track);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->waveform.peakL, earlier.peakL);
    EXPECT_EQ(cached->waveform.high, earlier.high);
    const auto second = folder.file("Music/Second.wav");
    ASSERT_TRUE(fixtures::writeWav(second, fixtures::tone(220.0, 0.5, 44100.0), 44100.0));
    ASSERT_TRUE(library.store(second, 0.5, 44100.0, 2, sampleWaveform(30000), sampleBeats(), keyOf(2, false, 0.5f)));
    EXPECT_NE(library.lookup(second), nullptr);
    // Closed before the last two checks, so they look at the file as the library leaves it.
    library.close();
    EXPECT_EQ(RawDatabase(older).text("PRAGMA page_size;"), "4096");
    // integrity_check gives the single row "ok" when it finds nothing wrong, and a description of
    // the problem otherwise.
    EXPECT_EQ(RawDatabase(older).text("PRAGMA integrity_check;"), "ok");
}

// The library is never opened, so each call has to notice that there is no database and return
// false, null, 0 or an empty list instead of using a connection it does not have.
TEST(AnalysisCacheClosed, EveryOperationGivesItsEmptyResult)
{
    TrackLibrary library;
    const juce::File file("/tmp/none.wav");
    EXPECT_FALSE(library.store(file, 1.0, 44100.0, 2, sampleWaveform(2), sampleBeats(), keyOf(1, false, 0.1f)));
    EXPECT_EQ(library.lookup(file), nullptr);
    EXPECT_FALSE(library.isAnalysed(file));
    EXPECT_EQ(library.forgetAnalysis({"/tmp/none.wav"}), 0);
    EXPECT_TRUE(library.listTracks(-1).empty());
    EXPECT_EQ(library.getTrackCount(), 0);
    // The values follow the order in which ExternalTrack declares its members, so a new or moved
    // member changes what they mean. The path is not empty, since an empty one is refused even by
    // an open library.
    EXPECT_FALSE(library.fillMissingMetadata({"/a", "t", "a", "", "", "", "", 0.0, ""}));
    EXPECT_FALSE(library.markIdentifyTried("/a"));
    EXPECT_FALSE(library.updateNames("/a", "a", "t"));
    EXPECT_EQ(library.importedBpm(file), 0.0);
    EXPECT_TRUE(library.compareBpm().empty());
}
} // namespace
} // namespace zorvan
