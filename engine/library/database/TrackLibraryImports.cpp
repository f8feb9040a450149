// Imported tracks written in batches: one transaction for many tracks, and a savepoint
// for each only when one of them fails.
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/database/TrackLibraryStatements.h"

#include <sqlite3.h>

namespace zorvan
{
std::vector<char> TrackLibrary::storeImportedTracks(const std::vector<ImportedTrack>& tracks)
{
    const juce::ScopedLock scopedLock(lock);
    std::vector<char> stored(tracks.size(), 0);
    if (connection == nullptr || tracks.empty())
        return stored;
    if (!execute("BEGIN IMMEDIATE;"))
        return stored;

    // Prepared once for the batch: preparing them per row costs more than the writes.
    SqliteStatement external(connection, libraryStatements::upsertExternalTrack);
    SqliteStatement loop(connection, libraryStatements::upsertLoop);
    SqliteStatement clearCues(connection, libraryStatements::deleteCues);
    SqliteStatement insertCue(connection, libraryStatements::insertCue);
    SqliteStatement savepoint(connection, "SAVEPOINT imported_track;");
    SqliteStatement release(connection, "RELEASE imported_track;");
    SqliteStatement rollBackTrack(connection, "ROLLBACK TO imported_track;");
    const auto run = [](SqliteStatement& statement)
    {
        const bool done = statement.stepDone();
        statement.reset();
        return done;
    };
    const auto writeTrack = [&](const ImportedTrack& track, juce::int64 now)
    {
        const auto& path = track.record.path;
        libraryStatements::bindExternalTrack(external, track.record, now);
        if (!run(external))
            return false;
        if (track.hasLoop)
        {
            libraryStatements::bindLoop(loop, path, track.loopStartSeconds, track.loopEndSeconds, 0.0, false);
            if (!run(loop))
                return false;
        }
        if (track.cues.empty())
            return true;
        clearCues.bindText(1, path);
        if (!run(clearCues))
            return false;
        for (const auto& cue : track.cues)
        {
            libraryStatements::bindCue(insertCue, path, cue);
            if (!run(insertCue))
                return false;
        }
        return true;
    };

    const auto now = juce::Time::currentTimeMillis();

    // The usual case, where nothing fails: every track straight into the transaction. (A
    // savepoint per track would copy every page it touches to a side journal first.)
    bool clean = true;
    for (size_t i = 0; i < tracks.size() && clean; ++i)
        clean = writeTrack(tracks[i], now);
    if (clean)
    {
        if (execute("COMMIT;"))
            std::fill(stored.begin(), stored.end(), 1);
        else
            rollBackIfOpen();
        return stored;
    }

    // A write failed, and the earlier writes of its track are in the transaction: the
    // batch is undone and written again with a savepoint per track, so that the failing
    // track alone is left out, whole.
    juce::Logger::writeToLog("library: SQL error - " + juce::String::fromUTF8(sqlite3_errmsg(connection)));
    rollBackIfOpen();
    if (!execute("BEGIN IMMEDIATE;"))
        return stored;
    bool abandoned = false;
    for (size_t i = 0; i < tracks.size() && !abandoned; ++i)
    {
        if (!run(savepoint))
        {
            abandoned = true;
            break;
        }
        if (writeTrack(tracks[i], now))
        {
            stored[i] = 1;
            abandoned = !run(release); // only when the transaction is in trouble
            continue;
        }
        // A full disk or an I/O error may have ended the whole transaction; otherwise
        // only this track's writes are undone and the batch goes on.
        abandoned = sqlite3_get_autocommit(connection) != 0;
        if (!abandoned)
        {
            run(rollBackTrack);
            run(release);
        }
    }
    if (abandoned || sqlite3_get_autocommit(connection) != 0 || !execute("COMMIT;"))
    {
        rollBackIfOpen();
        std::fill(stored.begin(), stored.end(), 0);
    }
    return stored;
}
} // namespace zorvan
