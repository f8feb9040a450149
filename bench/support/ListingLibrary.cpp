/*
 * Fills a library database with generated tracks and one crate, inside a single transaction. The
 * tables must exist already, as nothing here creates them. Each value follows from the track's
 * index, so the same counts give the same rows, and listingPathOf() supplies the path that ties a
 * track's rows together across the tables.
 */
#include "bench/support/ListingLibrary.h"

#include <sqlite3.h>
#include <vector>

namespace zorvan::benchsupport
{
// Artists repeat after 997 tracks, while the track number keeps each path distinct: 1000 gives
// "/music/library/Artist 3/Track 1000.mp3".
juce::String listingPathOf(int i)
{
    return "/music/library/Artist " + juce::String(i % 997) + "/Track " + juce::String(i) + ".mp3";
}

namespace
{
void bindBlob(sqlite3_stmt* statement, int index, const std::vector<char>& bytes)
{
    // SQLITE_STATIC makes SQLite use the bytes in place, so the vector must outlive the
    // statement's use of them.
    sqlite3_bind_blob(statement, index, bytes.data(), (int)bytes.size(), SQLITE_STATIC);
}
} // namespace

void fillListingLibrary(const juce::File& database, int beatCount)
{
    sqlite3* db = nullptr;
    sqlite3_open(database.getFullPathName().toRawUTF8(), &db);
    // Without one transaction around the inserts, each would be committed on its own, which is far
    // slower.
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
        const auto path = listingPathOf(i);
        // The index range decides which tables a track enters. With counts of 3, 2 and 1, tracks 0
        // to 2 are in both, 3 and 4 are only imported, and 5 is only analysed.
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
            // A statement that was stepped must be reset before new values can be bound to it.
            sqlite3_reset(track);
            sqlite3_bind_text(waveform, 1, path.toRawUTF8(), -1, SQLITE_TRANSIENT);
            bindBlob(waveform, 2, wave);
            sqlite3_step(waveform);
            sqlite3_reset(waveform);
        }
        if (imported)
        {
            sqlite3_bind_text(external, 1, path.toRawUTF8(), -1, SQLITE_TRANSIENT);
            // The text is a temporary that is gone after this line, so SQLITE_TRANSIENT has SQLite
            // copy it.
            sqlite3_bind_text(external, 2, ("Title " + juce::String(i)).toRawUTF8(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(external, 3, ("Artist " + juce::String(i % 997)).toRawUTF8(), -1, SQLITE_TRANSIENT);
            // Every third track gets a tempo of 0, the others 120 to 129.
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
        // Scatters the crate over the library. 37 shares no factor with 50000, so no path repeats
        // in the first 50000 positions; position 1352 gives 50024 % 50000 = track 24.
        sqlite3_bind_text(crate, 1, listingPathOf(i * 37 % 50000).toRawUTF8(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(crate, 2, i);
        sqlite3_step(crate);
        sqlite3_reset(crate);
    }
    sqlite3_finalize(crate);
    // Closing with the transaction still open would roll all the rows back.
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}
} // namespace zorvan::benchsupport
