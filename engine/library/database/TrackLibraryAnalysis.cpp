// The analysis cache (tracks and track_waveforms) and the listing of every known track.
#include "engine/library/database/SqliteStatement.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/database/TrackListing.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

namespace zorvan
{
namespace
{
// Keeps each file's analysis in SQLite and returns it while the path, size, modification time and
// analysis version all still match. store packs beats and waveform into little-endian blobs before
// writeAnalysis saves the tracks row and its waveform together; lookup unpacks them again, and
// treats a waveform it cannot read as a miss. Stores use analysisWriter under storeLock when that
// connection exists; the other methods here use the main connection under lock. Further down, the
// external_tracks methods fill in, rename and compare imported metadata, joined to the analysis by
// path.
constexpr int wavePlaneCount = 7;
constexpr double slowListingMs = 100.0;

// The full path is the key in both tables and external_tracks. The SQL compares it as exact text,
// so a file must be turned into a key the same way for storing and for looking up.
juce::String keyOf(const juce::File& file)
{
    return file.getFullPathName();
}

juce::int64 now()
{
    return juce::Time::currentTimeMillis();
}

// lookup and isAnalysed compare this value for equality, so it must be computed the same way as
// when the row was stored.
juce::int64 modificationTimeOf(const juce::File& file)
{
    return file.getLastModificationTime().toMilliseconds();
}

// The seven planes in the order WaveformData declares them, which is the blob's order.
std::array<const std::vector<float>*, wavePlaneCount> planesOf(const WaveformAnalyzer::WaveformData& waveform)
{
    return {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR,
            &waveform.low,   &waveform.mid,   &waveform.high};
}

// Writable twin of the overload above, used when reading a blob back. Both must list the planes in
// the same order, or a stored waveform would come back with its planes swapped.
std::array<std::vector<float>*, wavePlaneCount> planesOf(WaveformAnalyzer::WaveformData& waveform)
{
    return {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR,
            &waveform.low,   &waveform.mid,   &waveform.high};
}

// The blobs are sized once and filled in place: appending value by value reallocates
// (and copies) the whole block each time.
void putLittleEndian(juce::MemoryBlock& block, size_t index, float value)
{
    // The float's bits are copied into an integer, because byte swapping works on integers and
    // memcpy avoids a pointer cast that breaks the aliasing rules.
    juce::uint32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    bits = juce::ByteOrder::swapIfBigEndian(bits);
    // The index counts values, not bytes: float 3 starts at byte 12. Nothing checks the range
    // here, so the caller must have sized the block first.
    std::memcpy(static_cast<char*>(block.getData()) + index * sizeof(bits), &bits, sizeof(bits));
}

// Same as the float version with eight bytes per value, so index 3 starts at byte 24.
void putLittleEndian(juce::MemoryBlock& block, size_t index, double value)
{
    juce::uint64 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    bits = juce::ByteOrder::swapIfBigEndian(bits);
    std::memcpy(static_cast<char*>(block.getData()) + index * sizeof(bits), &bits, sizeof(bits));
}

// Reverses putLittleEndian for floats. The copy through memcpy also means the blob's data needs no
// particular alignment. The caller keeps the index inside the block.
float floatAt(const juce::MemoryBlock& block, size_t index)
{
    juce::uint32 bits = 0;
    std::memcpy(&bits, static_cast<const char*>(block.getData()) + index * sizeof(bits), sizeof(bits));
    bits = juce::ByteOrder::swapIfBigEndian(bits);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

double doubleAt(const juce::MemoryBlock& block, size_t index)
{
    juce::uint64 bits = 0;
    std::memcpy(&bits, static_cast<const char*>(block.getData()) + index * sizeof(bits), sizeof(bits));
    bits = juce::ByteOrder::swapIfBigEndian(bits);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Seven planes of R little-endian floats, plane after plane; short planes are padded
// with 0 and long ones cut at R. Empty (stored as NULL) when R is 0. Filled into `blob`,
// which keeps its memory between stores: a fresh block of a ten-minute waveform's
// 6.7 MB costs more in the system's page faults than the database takes to write it.
void fillWaveformBlob(const WaveformAnalyzer::WaveformData& waveform, juce::MemoryBlock& blob)
{
    const int resolution = std::max(0, waveform.numSlices);
    // setSize leaves new bytes uninitialised. That is fine only because the loop below writes
    // every one of them, either from a plane or as padding. For 1000 slices the size is 1000 * 7 *
    // 4 = 28,000 bytes.
    blob.setSize((size_t)resolution * wavePlaneCount * sizeof(float));
    size_t index = 0;
    for (const auto* plane : planesOf(waveform))
    {
        // With a resolution of 4, a plane of 3 values gives 3 and gets one zero, while a plane of
        // 6 gives its first 4. Each plane therefore fills exactly `resolution` places and the next
        // one starts where the reader expects it.
        const auto given = std::min((size_t)resolution, plane->size());
#if JUCE_LITTLE_ENDIAN
        // The floats are already in the blob's byte order: one copy per plane.
        std::memcpy(static_cast<char*>(blob.getData()) + index * sizeof(float), plane->data(), given * sizeof(float));
        index += given;
#else
        for (size_t i = 0; i < given; ++i)
            putLittleEndian(blob, index++, (*plane)[i]);
#endif
        // Continues from the index that either branch above left behind, so both must advance it
        // by `given`.
        for (size_t i = given; i < (size_t)resolution; ++i)
            putLittleEndian(blob, index++, 0.0f);
    }
}

// A block this large (a waveform of over 25 minutes) is given back after the store rather
// than kept for the next one.
constexpr size_t keptWaveBlobBytes = 16u << 20;

// Splits a blob from fillWaveformBlob back into its planes and sets numSlices. On false the
// waveform is left untouched. The peak level is not part of the blob, so the caller sets it.
bool readWaveformBlob(const juce::MemoryBlock& blob, int resolution, WaveformAnalyzer::WaveformData& waveform)
{
    // The resolution is tested first because a negative one would turn into a huge size_t. The
    // length must then match exactly: a resolution of 1000 accepts 28,000 bytes and nothing else,
    // which keeps floatAt inside the block.
    if (resolution <= 0 || blob.getSize() != (size_t)resolution * wavePlaneCount * sizeof(float))
        return false;
    size_t index = 0;
    for (auto* plane : planesOf(waveform))
    {
        plane->resize((size_t)resolution);
        for (auto& value : *plane)
            value = floatAt(blob, index++);
    }
    waveform.numSlices = resolution;
    return true;
}

// Consecutive little-endian doubles (seconds); empty (stored as NULL) for no beats.
juce::MemoryBlock beatBlob(const std::vector<double>& beats)
{
    juce::MemoryBlock blob(beats.size() * sizeof(double));
    for (size_t i = 0; i < beats.size(); ++i)
        putLittleEndian(blob, i, beats[i]);
    return blob;
}

// Reverses beatBlob. The count comes from the length alone: 24 bytes give three beats, and an
// empty blob gives an empty list.
std::vector<double> beatsFromBlob(const juce::MemoryBlock& blob)
{
    std::vector<double> beats(blob.getSize() / sizeof(double)); // trailing bytes are ignored
    for (size_t i = 0; i < beats.size(); ++i)
        beats[i] = doubleAt(blob, i);
    return beats;
}

// A default stream prints six significant digits, so 1234.5678 becomes 1234.57 in the log.
juce::String shortNumber(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

//==============================================================================
// Analysis cache

bool TrackLibrary::store(const juce::File& file, double durationSeconds, double sampleRate, int channels,
                         const WaveformAnalyzer::WaveformData& waveform, const BeatDetector::Result& beats,
                         const KeyDetector::Result& key)
{
    // Everything that needs no database is made before any lock.
    const auto beatsBlob = beatBlob(beats.beats);
    const auto path = keyOf(file);
    const auto fileSize = file.getSize();
    const auto modified = modificationTimeOf(file);
    // Clamped just as in fillWaveformBlob, so the stored wave_resolution agrees with the blob's
    // length. lookup rejects a row where the two differ.
    const int resolution = std::max(0, waveform.numSlices);
    // Through `db` with its lock held, the waveform in that connection's kept block.
    const auto write = [&](sqlite3* db, juce::MemoryBlock& waveBlob)
    {
        fillWaveformBlob(waveform, waveBlob);
        const bool stored = writeAnalysis(db, path, fileSize, modified, durationSeconds, sampleRate, channels, waveBlob,
                                          resolution, waveform.peakLevel, beats, beatsBlob, key);
        if (waveBlob.getSize() > keptWaveBlobBytes)
            waveBlob.reset();
        return stored;
    };

    {
        // With a write-ahead log the write takes the analysis writer's lock only: the
        // screens keep reading through the main connection meanwhile.
        const juce::ScopedLock storing(storeLock);
        // Returns from inside the block, so storeLock stays held until the whole write is done.
        if (analysisWriter != nullptr)
            return write(analysisWriter, writerWaveBlob);
    }

    // Reached only when there is no analysisWriter. storeLock has been released by now, so a store
    // never holds both locks at once.
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;
    return write(connection, mainWaveBlob);
}

// The caller must hold the lock that guards `db` and pass a waveBlob built for waveResolution.
// True means that both rows were written and the savepoint was released. Each failure is logged
// and returns false.
bool TrackLibrary::writeAnalysis(sqlite3* db, const juce::String& path, juce::int64 fileSize, juce::int64 modified,
                                 double durationSeconds, double sampleRate, int channels,
                                 const juce::MemoryBlock& waveBlob, int waveResolution, float wavePeakLevel,
                                 const BeatDetector::Result& beats, const juce::MemoryBlock& beatsBlob,
                                 const KeyDetector::Result& key)
{
    // A re-analysis replaces every column but id, path and sequence, so the track keeps
    // its play-order number.
    SqliteStatement upsert(db, R"sql(
INSERT INTO tracks (path, file_size, file_modified, duration_seconds, sample_rate, channels, bpm,
                    first_beat_seconds, beat_confidence, beat_positions, wave_resolution, wave_peak_level,
                    wave_data, key_tonic, key_minor, key_confidence, analysis_version, analysed_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(path) DO UPDATE SET
    file_size = excluded.file_size, file_modified = excluded.file_modified,
    duration_seconds = excluded.duration_seconds, sample_rate = excluded.sample_rate,
    channels = excluded.channels, bpm = excluded.bpm, first_beat_seconds = excluded.first_beat_seconds,
    beat_confidence = excluded.beat_confidence, beat_positions = excluded.beat_positions,
    wave_resolution = excluded.wave_resolution, wave_peak_level = excluded.wave_peak_level,
    wave_data = excluded.wave_data, key_tonic = excluded.key_tonic, key_minor = excluded.key_minor,
    key_confidence = excluded.key_confidence, analysis_version = excluded.analysis_version,
    analysed_at = excluded.analysed_at;)sql");
    // Checked before the savepoint is opened, so this return has nothing to undo.
    if (!upsert.isValid())
    {
        juce::Logger::writeToLog("library: prepare failed - " + juce::String(sqlite3_errmsg(db)));
        return false;
    }

    // Parameter numbers start at 1 and follow the column list of the INSERT. A column added there
    // shifts every number after it.
    upsert.bindText(1, path);
    upsert.bindInt64(2, fileSize);
    upsert.bindInt64(3, modified);
    upsert.bindDouble(4, durationSeconds);
    upsert.bindDouble(5, sampleRate);
    upsert.bindInt64(6, channels);
    upsert.bindDouble(7, beats.bpm);
    upsert.bindDouble(8, beats.firstBeatSeconds);
    upsert.bindDouble(9, beats.confidence);
    upsert.bindBlob(10, beatsBlob.getData(), beatsBlob.getSize());
    upsert.bindInt64(11, waveResolution);
    upsert.bindDouble(12, wavePeakLevel);
    // On a re-analysis this NULL also reaches the existing row through excluded.wave_data,
    // clearing a waveform that the row still carried in tracks.
    upsert.bindNull(13); // the waveform lives in track_waveforms
    // A negative key means that none was found, while 0 is a real value. All three key columns
    // become NULL together, and lookup tests only key_tonic to decide whether to read them.
    if (key.key >= 0)
    {
        upsert.bindInt64(14, key.key);
        upsert.bindInt64(15, key.minor ? 1 : 0);
        upsert.bindDouble(16, key.confidence);
    }
    else
    {
        upsert.bindNull(14);
        upsert.bindNull(15);
        upsert.bindNull(16);
    }
    // lookup and isAnalysed ask for this exact version, so changing the constant makes every row
    // stored under another one count as not analysed.
    upsert.bindInt64(17, analysisVersion);
    upsert.bindInt64(18, now());

    // Both writes inside one savepoint: no reader ever sees the row without its waveform.
    // Its first statement writes, so a store that meets another writer waits for it.
    const bool outermost = sqlite3_get_autocommit(db) != 0;
    if (sqlite3_exec(db, "SAVEPOINT store_track;", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        juce::Logger::writeToLog("library: store failed - " + juce::String(sqlite3_errmsg(db)));
        return false;
    }
    bool stored = upsert.stepDone();
    if (stored)
    {
        // Updated in place rather than replaced: a waveform of the same size (a track
        // analysed again) overwrites the pages it has, writing only those that differ,
        // instead of freeing thousands of pages and taking them again.
        SqliteStatement wave(db, "INSERT INTO track_waveforms (path, wave_data) VALUES (?, ?) "
                                 "ON CONFLICT(path) DO UPDATE SET wave_data = excluded.wave_data;");
        wave.bindText(1, path);
        // The block belongs to the caller and stays unchanged until the step below has finished.
        wave.bindBlobInPlace(2, waveBlob.getData(), waveBlob.getSize());
        stored = wave.stepDone();
    }
    if (!stored)
    {
        // Logged before the rollback, since the next call on the connection replaces the error
        // message.
        juce::Logger::writeToLog("library: store failed - " + juce::String(sqlite3_errmsg(db)));
        // Takes back the tracks row if only the waveform failed. ROLLBACK TO leaves the savepoint
        // itself open, so the RELEASE below is needed after a failure as well as after a success.
        sqlite3_exec(db, "ROLLBACK TO store_track;", nullptr, nullptr, nullptr);
    }
    if (sqlite3_exec(db, "RELEASE store_track;", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        // The commit failed (a full disk, a writer that kept the lock past the wait):
        // the transaction would otherwise stay open and swallow the next writes.
        juce::Logger::writeToLog("library: store failed - " + juce::String(sqlite3_errmsg(db)));
        // Only a transaction started by this savepoint is rolled back; inside a caller's
        // transaction, ROLLBACK would throw away the caller's work too. Autocommit is asked again
        // because SQLite may already have rolled back by itself.
        if (outermost && sqlite3_get_autocommit(db) == 0)
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return false;
    }
    return stored;
}

// Returns null for every kind of miss: no connection, no row, a changed file, another analysis
// version or an unusable waveform. If a file's size goes from 8,000,000 to 8,000,512 bytes, its
// row no longer matches even though the path does.
std::unique_ptr<TrackLibrary::CachedAnalysis> TrackLibrary::lookup(const juce::File& file)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return nullptr;

    // The LEFT JOIN keeps a track that has no row in track_waveforms, so that its older wave_data
    // column can still be used.
    SqliteStatement select(connection, R"sql(
SELECT t.duration_seconds, t.sample_rate, t.channels, t.bpm, t.first_beat_seconds, t.beat_confidence,
       t.beat_positions, t.wave_resolution, t.wave_peak_level, t.key_tonic, t.key_minor, t.key_confidence,
       w.wave_data, t.wave_data
FROM tracks t LEFT JOIN track_waveforms w ON w.path = t.path
WHERE t.path = ? AND t.file_size = ? AND t.file_modified = ? AND t.analysis_version = ?;)sql");
    select.bindText(1, keyOf(file));
    select.bindInt64(2, file.getSize());
    select.bindInt64(3, modificationTimeOf(file));
    select.bindInt64(4, analysisVersion);
    if (!select.stepRow())
        return nullptr;

    auto analysis = std::make_unique<CachedAnalysis>();
    // Result columns count from 0 in the order of the SELECT, unlike the bound parameters, which
    // count from 1.
    analysis->durationSeconds = select.columnDouble(0);
    analysis->sampleRate = select.columnDouble(1);
    analysis->channels = (int)select.columnInt64(2);
    analysis->beats.bpm = (float)select.columnDouble(3);
    analysis->beats.firstBeatSeconds = select.columnDouble(4);
    analysis->beats.confidence = (float)select.columnDouble(5);
    analysis->beats.beats = beatsFromBlob(select.columnBlob(6));
    // A NULL key_tonic means no key was found; analysis->key then keeps the values it was
    // constructed with.
    if (!select.isNull(9))
    {
        analysis->key.key = (int)select.columnInt64(9);
        analysis->key.minor = select.columnInt64(10) != 0;
        analysis->key.confidence = (float)select.columnDouble(11);
    }

    // The waveform moved to track_waveforms; rows not yet migrated still carry it here.
    const int waveBlobColumn = select.isNull(12) ? 13 : 12;
    // Without a readable waveform the whole row counts as a miss, even though the other columns
    // were fine. This includes a track stored with 0 slices, since readWaveformBlob refuses a
    // resolution of 0.
    if (select.isNull(waveBlobColumn) ||
        !readWaveformBlob(select.columnBlob(waveBlobColumn), (int)select.columnInt64(7), analysis->waveform))
        return nullptr;
    analysis->waveform.peakLevel = (float)select.columnDouble(8);
    return analysis;
}

// Uses the same match on path, size, time and version as lookup, but only asks whether a waveform
// is present in either table. No blob is loaded or measured, which keeps it cheaper than a lookup.
bool TrackLibrary::isAnalysed(const juce::File& file)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    SqliteStatement select(connection, R"sql(
SELECT 1 FROM tracks t
WHERE t.path = ? AND t.file_size = ? AND t.file_modified = ? AND t.analysis_version = ?
  AND (t.wave_data IS NOT NULL
       OR EXISTS (SELECT 1 FROM track_waveforms w WHERE w.path = t.path AND w.wave_data IS NOT NULL));)sql");
    select.bindText(1, keyOf(file));
    select.bindInt64(2, file.getSize());
    select.bindInt64(3, modificationTimeOf(file));
    select.bindInt64(4, analysisVersion);
    return select.stepRow();
}

// Deletes the analysis of the given paths from both tables and returns how many tracks rows went.
// A path is unique in tracks, so each adds 0 or 1: three paths of which one was never analysed
// give 2.
int TrackLibrary::forgetAnalysis(const juce::StringArray& paths)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || paths.isEmpty())
        return 0;

    int forgotten = 0;
    // One transaction for the whole list spares a commit per statement. IMMEDIATE takes the write
    // lock at the start instead of at the first DELETE.
    sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    for (const auto& path : paths)
    {
        SqliteStatement track(connection, "DELETE FROM tracks WHERE path = ?;");
        track.bindText(1, path);
        // sqlite3_changes keeps the count of the last statement that succeeded, so it is read only
        // after this DELETE has.
        if (track.stepDone())
            forgotten += sqlite3_changes(connection);
        // Runs even when no tracks row was found, so a waveform left without its track goes too.
        // It does not add to the count.
        SqliteStatement wave(connection, "DELETE FROM track_waveforms WHERE path = ?;");
        wave.bindText(1, path);
        wave.stepDone();
    }
    sqlite3_exec(connection, "COMMIT;", nullptr, nullptr, nullptr);
    juce::Logger::writeToLog("library: forgot the analysis of " + juce::String(forgotten) +
                             " track(s) - grids corrected by hand are untouched");
    return forgotten;
}

int TrackLibrary::getTrackCount()
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return 0;
    SqliteStatement count(connection, "SELECT COUNT(*) FROM tracks;");
    return count.stepRow() ? (int)count.columnInt64(0) : 0;
}

//==============================================================================
// Track listing

std::vector<TrackLibrary::LibraryTrack> TrackLibrary::listTracks(int crateId)
{
    const juce::ScopedLock scopedLock(lock);
    std::vector<LibraryTrack> tracks;
    if (connection == nullptr)
        return tracks;
    // Started after the lock is held, so the time logged covers the listing and not the wait for
    // another thread.
    const double started = juce::Time::getMillisecondCounterHiRes();

    if (crateId == -1)
    {
        tracks = trackListing::wholeLibrary(connection);
        trackListing::sortByArtistAndTitle(tracks);
    }
    else
    {
        tracks = trackListing::crate(connection, crateId);
    }

    const double elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    if (elapsed > slowListingMs)
        juce::Logger::writeToLog("library: listing " + juce::String((int)tracks.size()) + " tracks took " +
                                 shortNumber(elapsed) + " ms");
    return tracks;
}

//==============================================================================
// Imported metadata

bool TrackLibrary::fillMissingMetadata(const ExternalTrack& track)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || track.path.isEmpty())
        return false;

    // In the UPDATE part a bare column name is the stored value and excluded is the new one. The
    // bpm of 0 in a new row stands for none: importedBpm returns it as 0 and compareBpm leaves it
    // out.
    SqliteStatement upsert(connection, R"sql(
INSERT INTO external_tracks (path, source, title, artist, album, genre, isrc, key, bpm, imported_at)
VALUES (?, 'tags', ?, ?, ?, ?, ?, '', 0, ?)
ON CONFLICT(path) DO UPDATE SET
    title = CASE WHEN title IS NULL OR title = '' THEN excluded.title ELSE title END,
    artist = CASE WHEN artist IS NULL OR artist = '' THEN excluded.artist ELSE artist END,
    album = CASE WHEN album IS NULL OR album = '' THEN excluded.album ELSE album END,
    genre = CASE WHEN genre IS NULL OR genre = '' THEN excluded.genre ELSE genre END,
    isrc = CASE WHEN isrc IS NULL OR isrc = '' THEN excluded.isrc ELSE isrc END;)sql");
    upsert.bindText(1, track.path);
    upsert.bindText(2, track.title);
    upsert.bindText(3, track.artist);
    upsert.bindText(4, track.album);
    upsert.bindText(5, track.genre);
    upsert.bindText(6, track.isrc);
    upsert.bindInt64(7, now());
    return upsert.stepDone();
}

// Stamps the row with the current time. Unlike updateNames it does not check for a match, so it
// returns true for a path without a row as well.
bool TrackLibrary::markIdentifyTried(const juce::String& path)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || path.isEmpty())
        return false;
    SqliteStatement update(connection, "UPDATE external_tracks SET identify_tried_at = ? WHERE path = ?;");
    update.bindInt64(1, now());
    update.bindText(2, path);
    return update.stepDone();
}

// Overwrites both names whatever was there, even with empty text, where fillMissingMetadata would
// keep them.
bool TrackLibrary::updateNames(const juce::String& path, const juce::String& artist, const juce::String& title)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || path.isEmpty())
        return false;
    SqliteStatement update(connection, "UPDATE external_tracks SET artist = ?, title = ? WHERE path = ?;");
    update.bindText(1, artist);
    update.bindText(2, title);
    update.bindText(3, path);
    // SQLite counts a matched row even if its values stay the same, so false here means an error
    // or an unknown path. The step comes first so that the count belongs to this UPDATE.
    return update.stepDone() && sqlite3_changes(connection) > 0;
}

// Returns 0 when there is no usable tempo: no connection, no row, a NULL or a negative value.
double TrackLibrary::importedBpm(const juce::File& file)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return 0.0;
    SqliteStatement select(connection, "SELECT bpm FROM external_tracks WHERE path = ?;");
    select.bindText(1, keyOf(file));
    if (!select.stepRow() || select.isNull(0))
        return 0.0;
    return std::max(0.0, select.columnDouble(0));
}

// Pairs the analysed tempo with the imported one. Tracks missing from either table, or with a
// tempo of 0 on either side, are left out.
std::vector<TrackLibrary::BpmComparison> TrackLibrary::compareBpm()
{
    const juce::ScopedLock scopedLock(lock);
    std::vector<BpmComparison> rows;
    if (connection == nullptr)
        return rows;
    SqliteStatement select(connection, R"sql(
SELECT t.path, e.artist, e.title, e.source, t.bpm, e.bpm
FROM tracks t JOIN external_tracks e ON e.path = t.path
WHERE t.bpm > 0 AND e.bpm > 0
ORDER BY e.artist, e.title;)sql");
    while (select.stepRow())
        rows.push_back({select.columnText(0), select.columnText(1), select.columnText(2), select.columnText(3),
                        select.columnDouble(4), select.columnDouble(5)});
    return rows;
}
} // namespace zorvan
