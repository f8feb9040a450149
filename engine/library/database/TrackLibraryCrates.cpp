// Crates, smart crates, imported tracks, and following a track's path through every table.
#include "engine/library/database/SqliteStatement.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/database/TrackLibraryStatements.h"
#include "engine/library/export/Drives.h"

#include <juce_events/juce_events.h>
#include <sqlite3.h>

namespace zorvan
{
namespace
{
// Stores crates, smart crates and imported tracks, and keeps every table that refers to a track by
// path in step when the file moves or is removed. Each database method takes lock and returns an
// empty or false result without a connection. storeCrate and addTrackToCrate report new paths
// through announceCrateTracks, which passes them to the message thread. relocateTrack and
// removeTracks walk kPathTables, so a table has to be listed there for them to reach it.
juce::int64 now()
{
    return juce::Time::currentTimeMillis();
}

// The caller holds the lock and has checked the connection. A statement that fails gives 0, just
// like an empty table.
int countRows(sqlite3* connection, const char* sql)
{
    SqliteStatement count(connection, sql);
    return count.stepRow() ? (int)count.columnInt64(0) : 0;
}
} // namespace

// The SQL text and its binding both come from libraryStatements and must agree on the parameter
// order. The current time is passed in as the import time.
bool TrackLibrary::storeExternalTrack(const ExternalTrack& track)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    SqliteStatement upsert(connection, libraryStatements::upsertExternalTrack);
    libraryStatements::bindExternalTrack(upsert, track, now());
    return upsert.stepDone();
}

// Finds or creates the crate by name and source, then replaces its whole content, numbering the
// paths from 0. An empty list leaves the crate in place with no tracks and still returns true.
bool TrackLibrary::storeCrate(const juce::String& name, const juce::String& source, const juce::StringArray& paths)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || !execute("BEGIN IMMEDIATE;"))
        return false;

    int crateId = 0;
    {
        // An existing crate is ignored here and so keeps its id. The id is then read with a
        // SELECT, because an ignored insert does not update SQLite's last inserted row id.
        SqliteStatement insert(connection, "INSERT OR IGNORE INTO crates (name, source) VALUES (?, ?);");
        insert.bindText(1, name);
        insert.bindText(2, source);
        insert.stepDone();
        SqliteStatement select(connection, "SELECT id FROM crates WHERE name = ? AND source = ?;");
        select.bindText(1, name);
        select.bindText(2, source);
        if (insert.isValid() && select.stepRow())
            crateId = (int)select.columnInt64(0);
    }
    // Still 0 when the insert could not be prepared or no row was found. The transaction is
    // already open, so it has to be ended before returning.
    if (crateId == 0)
    {
        rollBackIfOpen();
        return false;
    }

    // Single rows that fail are left out; the rest of the crate is still committed.
    SqliteStatement clear(connection, "DELETE FROM crate_tracks WHERE crate_id = ?;");
    clear.bindInt64(1, crateId);
    clear.stepDone();
    SqliteStatement insert(connection,
                           "INSERT OR REPLACE INTO crate_tracks (crate_id, path, position) VALUES (?, ?, ?);");
    for (int position = 0; position < paths.size(); ++position)
    {
        // The statement is prepared once for all paths, and SQLite accepts new bindings only after
        // a reset.
        insert.reset();
        insert.bindInt64(1, crateId);
        insert.bindText(2, paths[position]);
        insert.bindInt64(3, position);
        insert.stepDone();
    }
    if (!execute("COMMIT;"))
    {
        rollBackIfOpen();
        return false;
    }
    // Comes after the COMMIT, so a store that failed announces nothing.
    announceCrateTracks(paths);
    return true;
}

// Does nothing for an empty list or when no callback is set. Otherwise it returns at once and the
// callback runs later, so calling it with the lock held does not run the callback under that lock.
void TrackLibrary::announceCrateTracks(const juce::StringArray& paths)
{
    if (paths.isEmpty() || !onCrateTracks)
        return;
    // Copies of both, so the call depends neither on this library nor on the callback
    // still being there when the message thread gets to it.
    juce::MessageManager::callAsync([callback = onCrateTracks, paths] { callback(paths); });
}

// The count comes from a subquery rather than a join, so a crate without tracks is still listed,
// with 0.
std::vector<TrackLibrary::CrateInfo> TrackLibrary::listCrates()
{
    const juce::ScopedLock scopedLock(lock);
    std::vector<CrateInfo> crates;
    if (connection == nullptr)
        return crates;
    SqliteStatement select(connection, R"sql(
SELECT c.id, c.name, c.source, (SELECT count(*) FROM crate_tracks t WHERE t.crate_id = c.id)
FROM crates c ORDER BY c.source, c.name;)sql");
    while (select.stepRow())
        crates.push_back(
            {(int)select.columnInt64(0), select.columnText(1), select.columnText(2), (int)select.columnInt64(3)});
    return crates;
}

// Maps a crate's id to the drive roots its tracks lie on. A crate with no path on such a drive has
// no entry at all.
std::map<int, std::set<juce::String>> TrackLibrary::listCrateDrives()
{
    const juce::ScopedLock scopedLock(lock);
    std::map<int, std::set<juce::String>> drivesOfCrates;
    if (connection == nullptr)
        return drivesOfCrates;

    // Only paths that can be on a drive reach the loop: drive letters ("C:\", "C:/") and
    // paths under the folders where removable drives are mounted. The statement's text
    // holds one placeholder per folder; the folders are bound.
    const auto prefixes = drives::prefixes();
    // For C:\Music the two characters from position 2 are a colon and a backslash. The doubled
    // backslash is C++ escaping; SQL sees a single one.
    juce::String sql = "SELECT crate_id, path FROM crate_tracks WHERE substr(path, 2, 2) IN (':\\', ':/')";
    // Two folders add tests on ?1 and ?2. Numbered placeholders let each folder be bound once
    // although its test uses it twice, and they start at 1 as SQLite requires.
    for (int i = 0; i < prefixes.size(); ++i)
        sql << " OR substr(path, 1, length(?" << (i + 1) << ")) = ?" << (i + 1);
    sql << ";";

    SqliteStatement select(connection, sql.toRawUTF8());
    for (int i = 0; i < prefixes.size(); ++i)
        select.bindText(i + 1, prefixes[i]);
    // rootOf has the final say: a path that passed the SQL filter but yields no root is dropped.
    // The set keeps one entry per drive however many tracks share it.
    while (select.stepRow())
        if (const auto root = drives::rootOf(select.columnText(1)); root.isNotEmpty())
            drivesOfCrates[(int)select.columnInt64(0)].insert(root);
    return drivesOfCrates;
}

std::vector<TrackLibrary::SmartCrateInfo> TrackLibrary::listSmartCrates()
{
    const juce::ScopedLock scopedLock(lock);
    std::vector<SmartCrateInfo> crates;
    if (connection == nullptr)
        return crates;
    SqliteStatement select(connection, "SELECT id, name, query FROM smart_crates ORDER BY name;");
    while (select.stepRow())
        crates.push_back({(int)select.columnInt64(0), select.columnText(1), select.columnText(2)});
    return crates;
}

// The name identifies a smart crate, so saving under an existing name changes its query and keeps
// its id.
bool TrackLibrary::saveSmartCrate(const juce::String& name, const juce::String& query)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;
    SqliteStatement upsert(connection, "INSERT INTO smart_crates (name, query) VALUES (?, ?) "
                                       "ON CONFLICT(name) DO UPDATE SET query = excluded.query;");
    upsert.bindText(1, name);
    upsert.bindText(2, query);
    return upsert.stepDone();
}

// Numbers the given paths from 0 within the crate. Paths that are not in the crate are not added,
// and tracks missing from the list keep their old position. BEGIN is the last test in the
// condition, so a refused call opens no transaction.
bool TrackLibrary::setCrateOrder(int crateId, const juce::StringArray& paths)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || crateId <= 0 || paths.isEmpty() || !execute("BEGIN IMMEDIATE;"))
        return false;

    for (int position = 0; position < paths.size(); ++position)
    {
        SqliteStatement update(connection, "UPDATE crate_tracks SET position = ? WHERE crate_id = ? AND path = ?;");
        if (!update.isValid())
        {
            rollBackIfOpen();
            return false;
        }
        update.bindInt64(1, position);
        update.bindInt64(2, crateId);
        update.bindText(3, paths[position]);
        update.stepDone();
    }
    if (!execute("COMMIT;"))
    {
        rollBackIfOpen();
        return false;
    }
    return true;
}

// Appends at the end: with positions 0, 1 and 4 the new track gets 5. In an empty crate max is
// NULL, and coalesce turns that into 0.
bool TrackLibrary::addTrackToCrate(int crateId, const juce::String& path)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;
    SqliteStatement insert(connection, R"sql(
INSERT OR REPLACE INTO crate_tracks (crate_id, path, position)
VALUES (?1, ?2, (SELECT coalesce(max(position) + 1, 0) FROM crate_tracks WHERE crate_id = ?1));)sql");
    insert.bindInt64(1, crateId);
    insert.bindText(2, path);
    if (!insert.stepDone())
        return false;
    announceCrateTracks({path});
    return true;
}

// The other tracks are not renumbered. The gap is harmless to addTrackToCrate, which counts on
// from the highest position. A path that was not in the crate also returns true.
bool TrackLibrary::removeTrackFromCrate(int crateId, const juce::String& path)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;
    SqliteStatement remove(connection, "DELETE FROM crate_tracks WHERE crate_id = ? AND path = ?;");
    remove.bindInt64(1, crateId);
    remove.bindText(2, path);
    return remove.stepDone();
}

bool TrackLibrary::deleteCrate(int crateId)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;
    SqliteStatement tracks(connection, "DELETE FROM crate_tracks WHERE crate_id = ?;");
    // Stops before anything has been deleted, so the crate and its tracks both stay.
    if (!tracks.isValid())
        return false;
    tracks.bindInt64(1, crateId);
    const bool tracksDeleted = tracks.stepDone();
    SqliteStatement crate(connection, "DELETE FROM crates WHERE id = ?;");
    crate.bindInt64(1, crateId);
    return crate.stepDone() && tracksDeleted;
}

bool TrackLibrary::deleteSmartCrate(int id)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;
    SqliteStatement remove(connection, "DELETE FROM smart_crates WHERE id = ?;");
    remove.bindInt64(1, id);
    return remove.stepDone();
}

int TrackLibrary::getExternalTrackCount()
{
    const juce::ScopedLock scopedLock(lock);
    return connection == nullptr ? 0 : countRows(connection, "SELECT count(*) FROM external_tracks;");
}

int TrackLibrary::getCrateCount()
{
    const juce::ScopedLock scopedLock(lock);
    return connection == nullptr ? 0 : countRows(connection, "SELECT count(*) FROM crates;");
}

// UNION removes duplicates, so a path that is both analysed and imported appears once.
std::vector<juce::String> TrackLibrary::listAllPaths()
{
    const juce::ScopedLock scopedLock(lock);
    std::vector<juce::String> paths;
    if (connection == nullptr)
        return paths;
    SqliteStatement select(connection, "SELECT path FROM tracks UNION SELECT path FROM external_tracks;");
    while (select.stepRow())
        if (!select.isNull(0))
            paths.push_back(select.columnText(0));
    return paths;
}

// Rewrites the old path to the new one in every place named by kPathTables. Returns true only if
// the transaction succeeded and at least one row carried the old path.
bool TrackLibrary::relocateTrack(const juce::String& oldPath, const juce::String& newPath)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || oldPath.isEmpty() || newPath.isEmpty() || oldPath == newPath)
        return false;

    // All or nothing: a failure half-way would leave the track's data split between
    // the two paths.
    int moved = 0;
    const bool done = runAllOrNothing(
        [&]
        {
            for (const auto& place : kPathTables)
            {
                // Table and column names cannot be bound as parameters, so they are joined into
                // the text from kPathTables, while the paths are bound. OR REPLACE lets the moved
                // row win where a row for the new path already stands in its way.
                const auto sql = juce::String("UPDATE OR REPLACE ") + place.table + " SET " + place.column +
                                 " = ?1 WHERE " + place.column + " = ?2;";
                SqliteStatement update(connection, sql.toRawUTF8());
                update.bindText(1, newPath);
                update.bindText(2, oldPath);
                // Returning false makes runAllOrNothing give up the tables already changed as
                // well.
                if (!update.stepDone())
                    return false;
                moved += sqlite3_changes(connection);
            }
            // A transition between the two paths would now lead from the track to itself.
            SqliteStatement loop(connection, "DELETE FROM play_transitions WHERE from_path = ?1 AND to_path = ?1;");
            loop.bindText(1, newPath);
            return loop.stepDone();
        });
    return done && moved > 0;
}

// Deletes each path from every place in kPathTables and returns the number of paths that had any
// row, not the number of rows: a track found in four tables counts once.
int TrackLibrary::removeTracks(const juce::StringArray& paths)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || paths.isEmpty())
        return 0;

    int removed = 0;
    sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    for (const auto& path : paths)
    {
        int rows = 0;
        for (const auto& place : kPathTables)
        {
            const auto sql = juce::String("DELETE FROM ") + place.table + " WHERE " + place.column + " = ?;";
            SqliteStatement remove(connection, sql.toRawUTF8());
            remove.bindText(1, path);
            // Read only after a successful step, since a failed one leaves the previous
            // statement's count in place.
            if (remove.stepDone())
                rows += sqlite3_changes(connection);
        }
        if (rows > 0)
            ++removed;
    }
    sqlite3_exec(connection, "COMMIT;", nullptr, nullptr, nullptr);
    return removed;
}
} // namespace zorvan
