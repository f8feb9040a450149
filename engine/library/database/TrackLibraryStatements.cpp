/*
 * Holds the SQL text for imported rows, loops and cues, with the functions that bind values to it.
 * An operation prepares one of the texts as a SqliteStatement, passes it to the matching bind
 * function, then steps it. Parameter numbers start at 1 and follow the column list in the text, so
 * a column added or moved in one has to change in the other.
 */
#include "engine/library/database/TrackLibraryStatements.h"

namespace zorvan::libraryStatements
{
// In the update, excluded is the row that could not be inserted and a bare column name is the
// stored one. A stored ISRC therefore survives an import that has none, and any non-empty one
// replaces it.
const char* const upsertExternalTrack = R"sql(
INSERT INTO external_tracks (path, source, title, artist, album, genre, isrc, key, bpm, imported_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT(path) DO UPDATE SET
    source = excluded.source, title = excluded.title, artist = excluded.artist, album = excluded.album,
    genre = excluded.genre, key = excluded.key, bpm = excluded.bpm, imported_at = excluded.imported_at,
    isrc = CASE WHEN excluded.isrc <> '' THEN excluded.isrc ELSE isrc END;)sql";

void bindExternalTrack(SqliteStatement& statement, const TrackLibrary::ExternalTrack& track, juce::int64 now)
{
    statement.bindText(1, track.path);
    statement.bindText(2, track.source);
    statement.bindText(3, track.title);
    statement.bindText(4, track.artist);
    statement.bindText(5, track.album);
    statement.bindText(6, track.genre);
    statement.bindText(7, track.isrc);
    statement.bindText(8, track.key);
    statement.bindDouble(9, track.bpm);
    statement.bindInt64(10, now);
}

const char* const upsertLoop = "INSERT INTO loops (path, start_seconds, end_seconds, beats, active) "
                               "VALUES (?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET "
                               "start_seconds = excluded.start_seconds, end_seconds = excluded.end_seconds, "
                               "beats = excluded.beats, active = excluded.active;";

void bindLoop(SqliteStatement& statement, const juce::String& path, double startSeconds, double endSeconds,
              double beats, bool active)
{
    statement.bindText(1, path);
    statement.bindDouble(2, startSeconds);
    statement.bindDouble(3, endSeconds);
    statement.bindDouble(4, beats);
    // Kept as 1 or 0; loadLoop reads any non-zero value as active.
    statement.bindInt64(5, active ? 1 : 0);
}

const char* const deleteCues = "DELETE FROM cues WHERE path = ?;";
const char* const insertCue =
    "INSERT OR IGNORE INTO cues (path, slot, position_seconds, label, colour) VALUES (?, ?, ?, ?, ?);";

void bindCue(SqliteStatement& statement, const juce::String& path, const TrackLibrary::StoredCue& cue)
{
    statement.bindText(1, path);
    statement.bindInt64(2, cue.slot);
    statement.bindDouble(3, cue.positionSeconds);
    statement.bindText(4, cue.label);
    statement.bindInt64(5, (juce::int64)cue.colour); // widened without sign
}
} // namespace zorvan::libraryStatements
