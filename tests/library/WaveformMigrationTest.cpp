/*
 * Builds a database in which waveforms still sit in the track rows, opens it with the library and
 * checks that they move to a table of their own in the background. The fixture writes the old rows
 * with plain SQL; the tests follow the move through captured log lines and through row counts read
 * from the file. The log capture has to exist before the library is opened, as the move is
 * announced during opening. Lookups must give the same waveform before, during and after the move.
 */
#include "tests/support/LibraryTestSupport.h"

#include <thread>

using namespace zorvan;
using namespace zorvan::librarytest;

namespace
{
// One more than two full steps of 200, so the log must show 200, 400 and then the odd last row.
// The SQL in the set-up repeats both this number and the resolution as literals; change them
// together.
constexpr int rowsToMove = 401;
constexpr int resolution = 4;

// Polls the log every 10 ms until the fragment appears, and returns false once the time is up, so
// a stuck move fails the test and does not hang it.
bool waitForLine(const CapturedLog& log, const juce::String& fragment, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!log.lines().joinIntoString("\n").contains(fragment))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep(10);
    }
    return true;
}

// A library as versions before track_waveforms left it: every waveform in its track row.
// Three of the rows belong to real files, so lookup finds them fresh.
class OldWaveforms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::expectPrivateHome();
        database = folder.file("library.db");
        juce::String sql = R"sql(
CREATE TABLE tracks (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, file_size INTEGER NOT NULL,
    file_modified INTEGER NOT NULL, duration_seconds REAL, sample_rate REAL, channels INTEGER, bpm REAL,
    first_beat_seconds REAL, beat_confidence REAL, beat_positions BLOB, wave_resolution INTEGER,
    wave_peak_level REAL, wave_data BLOB, analysis_version INTEGER NOT NULL, analysed_at INTEGER NOT NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 401)
INSERT INTO tracks (path, file_size, file_modified, bpm, wave_resolution, wave_peak_level, wave_data,
                    analysis_version, analysed_at)
SELECT '/music/old-' || i || '.mp3', 1, 1, 120, 4, 0.5, randomblob(112), 5, 1 FROM n;
)sql";
        // The real files take the rows with ids 1, 151 and 301, spread over the 401 rows.
        for (int i = 0; i < 3; ++i)
        {
            const auto file = folder.file("Music/track-" + juce::String(i) + ".mp3");
            file.getParentDirectory().createDirectory();
            file.replaceWithText("audio " + juce::String(i));
            files.push_back(file);
            // Size and modification time are taken from the file just written, because lookup
            // accepts a row only while they match the file.
            sql << "UPDATE tracks SET path = '" << file.getFullPathName() << "', file_size = " << file.getSize()
                << ", file_modified = " << file.getLastModificationTime().toMilliseconds() << ", wave_data = x'"
                << waveformHex(i) << "' WHERE id = " << (i * 150 + 1) << ";";
        }
        sqlite(database, sql);
    }

    // Seven planes of `resolution` little-endian floats, value = seed + plane + slice / 10.
    static juce::String waveformHex(int seed)
    {
        juce::MemoryBlock blob;
        for (int plane = 0; plane < 7; ++plane)
            for (int slice = 0; slice < resolution; ++slice)
            {
                // The value tells where it came from: seed 2, plane 6, slice 3 gives 8.3, so a
                // swapped plane or row shows up at once.
                const float value = (float)seed + (float)plane + (float)slice / 10.0f;
                blob.append(&value, sizeof(value)); // this machine is little-endian
            }
        return juce::String::toHexString(blob.getData(), (int)blob.getSize(), 0);
    }

    // Checks one value in the first plane and one in the last: for file 1 these are 1 + 0 + 0.1
    // and 1 + 6 + 0.3. A failed ASSERT leaves only this helper, not the test that called it.
    void expectLookupsFindTheirWaveforms(TrackLibrary& library)
    {
        for (int i = 0; i < (int)files.size(); ++i)
        {
            const auto analysis = library.lookup(files[(size_t)i]);
            ASSERT_NE(analysis, nullptr) << i;
            ASSERT_EQ(analysis->waveform.numSlices, resolution);
            EXPECT_FLOAT_EQ(analysis->waveform.peakL[1], (float)i + 0.1f);
            EXPECT_FLOAT_EQ(analysis->waveform.high[3], (float)i + 6.3f);
            EXPECT_FLOAT_EQ(analysis->waveform.peakLevel, 0.5f);
        }
    }

    // Gives "rows still to move/rows moved", so a finished move reads "0/401".
    juce::String movedState()
    {
        return sqlite(database, "SELECT (SELECT count(*) FROM tracks WHERE wave_data IS NOT NULL) || '/' || "
                                "(SELECT count(*) FROM track_waveforms);");
    }

    testkit::TempFolder folder;
    juce::File database;
    std::vector<juce::File> files;
};
} // namespace

TEST_F(OldWaveforms, MoveInTheBackgroundWhileLookupsKeepFindingThem)
{
    CapturedLog log;
    TrackLibrary library;
    ASSERT_TRUE(library.open(database));

    // Lookups from another thread while the rows move: each finds its waveform in
    // whichever place it is at that moment.
    std::thread reader(
        [&]
        {
            for (int round = 0; round < 40; ++round)
                expectLookupsFindTheirWaveforms(library);
        });
    // Joined before the log is examined, so the reader has finished with the library before it is
    // closed further down.
    reader.join();

    ASSERT_TRUE(waitForLine(log, "waveform(s) in ", 30000)) << log.lines().joinIntoString("\n");
    // The shortened prefix catches both the "moving" and the "moved" lines: one at the start, two
    // on the way and one at the end.
    const auto lines = log.linesStartingWith("library: mov");
    ASSERT_EQ(lines.size(), 4) << lines.joinIntoString("\n");
    EXPECT_EQ(lines[0], "library: moving 401 waveform(s) out of the track table, in the background");
    EXPECT_EQ(lines[1], "library: moved 200 of 401 waveform(s)");
    EXPECT_EQ(lines[2], "library: moved 400 of 401 waveform(s)");
    EXPECT_TRUE(lines[3].startsWith("library: moved 401 waveform(s) in ")) << lines[3];
    EXPECT_TRUE(lines[3].endsWith(" s - browsing no longer reads them")) << lines[3];
    // Cuts out the number between " in " and " s"; the pattern wants exactly one character after
    // the dot, so "0.4" passes and "0.42" does not.
    EXPECT_TRUE(lines[3]
                    .fromFirstOccurrenceOf(" in ", false, false)
                    .upToFirstOccurrenceOf(" s", false, false)
                    .matchesWildcard("*.?", false))
        << "seconds with one decimal";

    EXPECT_EQ(movedState(), "0/401");
    expectLookupsFindTheirWaveforms(library);

    // Nothing is left to move at the next open.
    library.close();
    // The log is emptied first, so a line found below can only come from the second opening.
    log.clear();
    ASSERT_TRUE(library.open(database));
    library.close();
    EXPECT_TRUE(log.linesStartingWith("library: mov").isEmpty());
}

TEST_F(OldWaveforms, ClosingMidWayStopsQuietlyAndTheNextOpenFinishes)
{
    CapturedLog log;
    TrackLibrary library;
    ASSERT_TRUE(library.open(database));
    // Waits until at least 20 rows have moved, so that closing falls inside the move and not
    // before it.
    while (sqlite(database, "SELECT count(*) FROM track_waveforms;").getIntValue() < 20)
        juce::Thread::sleep(5);
    library.close();
    const auto left = sqlite(database, "SELECT count(*) FROM tracks WHERE wave_data IS NOT NULL;").getIntValue();
    EXPECT_GT(left, 0);
    EXPECT_LT(left, rowsToMove);
    // The two counts must add up to 401: with 381 left, exactly 20 have moved. A row lost, or held
    // in both places, would break this.
    EXPECT_EQ(movedState(), juce::String(left) + "/" + juce::String(rowsToMove - left));
    EXPECT_FALSE(log.lines().joinIntoString("\n").contains("stopped after")) << "a stop is no failure";
    EXPECT_FALSE(log.lines().joinIntoString("\n").contains("browsing no longer reads them"));

    log.clear();
    ASSERT_TRUE(library.open(database));
    // Read straight after opening without waiting, so the line must be logged before open returns.
    // It counts only the rows that remain, not all 401.
    EXPECT_EQ(log.linesStartingWith("library: moving").joinIntoString(""),
              "library: moving " + juce::String(left) + " waveform(s) out of the track table, in the background");
    ASSERT_TRUE(waitForLine(log, "browsing no longer reads them", 30000));
    EXPECT_EQ(movedState(), "0/401");
    expectLookupsFindTheirWaveforms(library);
}

// A fresh database has nothing to move, so no log line may mention waveforms at all.
TEST(WaveformMigration, ANewLibraryStartsNoMigration)
{
    testkit::TempFolder folder;
    CapturedLog log;
    TrackLibrary library;
    ASSERT_TRUE(library.open(folder.file("library.db")));
    library.close();
    EXPECT_FALSE(log.lines().joinIntoString("\n").contains("waveform"));
}
