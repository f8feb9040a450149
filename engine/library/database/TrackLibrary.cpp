#include "engine/library/database/TrackLibrary.h"

#include "engine/foundation/DataFolders.h"
#include "engine/library/database/SqliteStatement.h"
#include "engine/library/database/WalCheckpointer.h"
#include "engine/library/export/Drives.h"

#include <sqlite3.h>

#include <cstring>

namespace zorvan
{
namespace
{
// The thirteen tables without the columns that later versions added (ensureColumn adds
// those, to new and old databases alike) and the two indexes that every version had.
constexpr const char* schemaStatements = R"sql(
CREATE TABLE IF NOT EXISTS tracks (
    id INTEGER PRIMARY KEY,
    path TEXT UNIQUE NOT NULL,
    file_size INTEGER NOT NULL,
    file_modified INTEGER NOT NULL,
    duration_seconds REAL,
    sample_rate REAL,
    channels INTEGER,
    bpm REAL,
    first_beat_seconds REAL,
    beat_confidence REAL,
    beat_positions BLOB,
    wave_resolution INTEGER,
    wave_peak_level REAL,
    wave_data BLOB,
    key_tonic INTEGER,
    key_minor INTEGER,
    key_confidence REAL,
    analysis_version INTEGER NOT NULL,
    analysed_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS track_waveforms (
    path TEXT PRIMARY KEY,
    wave_data BLOB);
CREATE TABLE IF NOT EXISTS external_tracks (
    path TEXT PRIMARY KEY,
    source TEXT NOT NULL,
    title TEXT,
    artist TEXT,
    album TEXT,
    genre TEXT,
    key TEXT,
    bpm REAL,
    imported_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS crates (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    source TEXT NOT NULL,
    UNIQUE (name, source));
CREATE TABLE IF NOT EXISTS crate_tracks (
    crate_id INTEGER NOT NULL REFERENCES crates(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    position INTEGER,
    PRIMARY KEY (crate_id, path));
CREATE TABLE IF NOT EXISTS censor_regions (
    path TEXT NOT NULL,
    start_seconds REAL NOT NULL,
    end_seconds REAL NOT NULL,
    mode INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (path, start_seconds));
CREATE TABLE IF NOT EXISTS cues (
    path TEXT NOT NULL,
    slot INTEGER NOT NULL,
    position_seconds REAL NOT NULL,
    label TEXT,
    colour INTEGER,
    PRIMARY KEY (path, slot));
CREATE TABLE IF NOT EXISTS smart_crates (
    id INTEGER PRIMARY KEY,
    name TEXT UNIQUE NOT NULL,
    query TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS grid_overrides (
    path TEXT PRIMARY KEY,
    bpm REAL NOT NULL,
    first_beat_seconds REAL NOT NULL,
    corrected_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS mix_points (
    path TEXT PRIMARY KEY,
    in_seconds REAL,
    out_seconds REAL,
    set_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS lyrics (
    path TEXT PRIMARY KEY,
    source TEXT NOT NULL,
    lines TEXT,
    saved_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS play_transitions (
    from_path TEXT NOT NULL,
    to_path TEXT NOT NULL,
    count INTEGER NOT NULL DEFAULT 0,
    last_at INTEGER NOT NULL,
    PRIMARY KEY (from_path, to_path));
CREATE TABLE IF NOT EXISTS loops (
    path TEXT PRIMARY KEY,
    start_seconds REAL NOT NULL,
    end_seconds REAL NOT NULL,
    beats REAL,
    active INTEGER);
CREATE INDEX IF NOT EXISTS idx_tracks_path ON tracks(path);
CREATE INDEX IF NOT EXISTS idx_transitions_from ON play_transitions(from_path);
)sql";

struct AddedColumn
{
    const char* table;
    const char* column;
    const char* type;
};

// In the order they were introduced. The key columns are also in the creation
// statement of tracks; they are added here only to databases made before them.
constexpr AddedColumn addedColumns[] = {
    {"tracks", "sequence", "INTEGER"},          {"tracks", "key_tonic", "INTEGER"},
    {"tracks", "key_minor", "INTEGER"},         {"tracks", "key_confidence", "REAL"},
    {"external_tracks", "isrc", "TEXT"},        {"external_tracks", "identify_tried_at", "INTEGER"},
    {"censor_regions", "confirmed", "INTEGER"}, {"censor_regions", "word", "TEXT"},
};

constexpr const char* isrcIndexStatement =
    "CREATE INDEX IF NOT EXISTS idx_external_isrc ON external_tracks(isrc) WHERE isrc IS NOT NULL AND isrc <> '';";

// Every column the listing reads from tracks, so it never visits the rows themselves:
// key_tonic and key_minor sit behind the beat list and the former waveform, and a long
// beat list pushes them onto overflow pages. Older versions ignore the index, and SQLite
// keeps it current whichever version writes.
// A write of one connection that meets another's waits this long before it fails: the
// other is the analysis writer (a store takes some milliseconds) or a checkpoint.
constexpr int busyWaitMs = 2000;
constexpr int checkpointWaitMs = 250;

constexpr const char* listingIndexStatement = "CREATE INDEX IF NOT EXISTS idx_tracks_listing ON tracks(path, bpm, "
                                              "duration_seconds, key_tonic, key_minor);";
} // namespace

TrackLibrary::TrackLibrary() = default;

TrackLibrary::~TrackLibrary()
{
    close();
}

juce::File TrackLibrary::getDefaultDatabaseFile()
{
    return dataDirectory().getChildFile("library.db");
}

bool TrackLibrary::open(const juce::File& file)
{
    const juce::ScopedLock scopedLock(lock);
    closeConnection();

    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
        folder.createDirectory();

    sqlite3* handle = nullptr;
    // No mutex of SQLite's own: `lock` already keeps the connection to one thread at a
    // time, and SQLite's would be taken again on every column read.
    if (sqlite3_open_v2(file.getFullPathName().toRawUTF8(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    {
        const juce::String message = handle != nullptr ? juce::String::fromUTF8(sqlite3_errmsg(handle)) : "unknown";
        juce::Logger::writeToLog("library: cannot open " + file.getFullPathName() + " - " + message);
        sqlite3_close_v2(handle);
        return false;
    }

    connection = handle;
    databaseFile = file;
    // A library on a removable drive (the plain USB export's) keeps a rollback journal,
    // synchronised in full, and no memory map: the write-ahead log's index is a shared
    // memory map that FUSE file systems (a FAT stick without the kernel's driver) cannot
    // give, a stick may be pulled at any time, and a read error in a mapped page would
    // end the program instead of failing one call.
    const bool removable = drives::isExternal(file.getFullPathName());
    sqlite3_busy_timeout(connection, busyWaitMs);
    execute(removable ? "PRAGMA journal_mode=DELETE;" : "PRAGMA journal_mode=WAL;");
    execute(removable ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;");
    execute("PRAGMA foreign_keys=ON;");
    // Reads through a memory map of the file: SQLite's own page cache is 2 MB, so a
    // crate of scattered tracks would otherwise read most of its pages from the system
    // again on every listing.
    if (!removable)
    {
        execute("PRAGMA mmap_size=2147418112;");
        // In place of SQLite's automatic checkpoint, which would run inside the commit.
        SqliteStatement pageSize(connection, "PRAGMA page_size;");
        checkpointer =
            std::make_unique<WalCheckpointer>(file, pageSize.stepRow() ? (int)pageSize.columnInt64(0) : 4096);
        sqlite3_wal_hook(connection, &TrackLibrary::logGrew, this);
    }
    sqlite3_update_hook(connection, &TrackLibrary::rowChanged, this);
    ++listingChanges;
    lastDataVersion = -1;

    if (!createSchema())
    {
        closeConnection();
        return false;
    }
    if (!removable && !openAnalysisWriter(file))
        juce::Logger::writeToLog("library: analyses are stored through the main connection");
    startWaveformMigration();
    return true;
}

void TrackLibrary::close()
{
    closeConnection();
}

void TrackLibrary::closeConnection()
{
    stopMigration = true;
    if (migrationThread.joinable())
        migrationThread.join();
    {
        const juce::ScopedLock storing(storeLock);
        if (analysisWriter != nullptr)
            sqlite3_close_v2(analysisWriter);
        analysisWriter = nullptr;
        writerWaveBlob.reset();
    }
    {
        const juce::ScopedLock scopedLock(lock);
        mainWaveBlob.reset();
    }
    checkpointer.reset();
    if (connection != nullptr)
    {
        sqlite3_close_v2(connection);
        connection = nullptr;
    }
}

bool TrackLibrary::openAnalysisWriter(const juce::File& file)
{
    sqlite3* writer = nullptr;
    if (sqlite3_open_v2(file.getFullPathName().toRawUTF8(), &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
    {
        sqlite3_close_v2(writer);
        return false;
    }
    sqlite3_busy_timeout(writer, busyWaitMs);
    // Per connection: without these the writer would sync on every commit, skip the
    // foreign keys and checkpoint inside its own commits.
    if (sqlite3_exec(writer, "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
    {
        sqlite3_close_v2(writer);
        return false;
    }
    sqlite3_wal_hook(writer, &TrackLibrary::logGrew, this);
    const juce::ScopedLock storing(storeLock);
    analysisWriter = writer;
    return true;
}

void TrackLibrary::rowChanged(void* library, int, const char*, const char* table, long long)
{
    // Called inside a write, with `lock` held by the writing operation.
    auto& self = *static_cast<TrackLibrary*>(library);
    if (self.listingUnaffected)
        return;
    for (const char* listed : {"tracks", "external_tracks", "crate_tracks", "crates"})
        if (std::strcmp(table, listed) == 0)
        {
            ++self.listingChanges;
            return;
        }
}

juce::uint64 TrackLibrary::getListingGeneration()
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return listingChanges;
    // Writes through other connections reach no hook of ours; the data version tells.
    SqliteStatement version(connection, "PRAGMA data_version;");
    if (version.stepRow() && version.columnInt64(0) != lastDataVersion)
    {
        lastDataVersion = version.columnInt64(0);
        ++listingChanges;
    }
    return listingChanges;
}

int TrackLibrary::logGrew(void* library, sqlite3*, const char*, int pages)
{
    // Called inside a commit, with `lock` (or `storeLock`) held by the committing operation.
    if (auto* checkpointer = static_cast<TrackLibrary*>(library)->checkpointer.get())
        checkpointer->logGrew(pages);
    return SQLITE_OK;
}

juce::File TrackLibrary::getDatabaseFile() const
{
    const juce::ScopedLock scopedLock(lock);
    return databaseFile;
}

bool TrackLibrary::isOpen() const
{
    const juce::ScopedLock scopedLock(lock);
    return connection != nullptr;
}

bool TrackLibrary::execute(const char* sql)
{
    if (connection == nullptr)
        return false;

    char* message = nullptr;
    if (sqlite3_exec(connection, sql, nullptr, nullptr, &message) != SQLITE_OK)
    {
        juce::Logger::writeToLog(juce::String("library: SQL error - ") +
                                 (message != nullptr ? juce::String::fromUTF8(message) : juce::String("unknown")));
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool TrackLibrary::createSchema()
{
    if (!execute(schemaStatements))
        return false;
    for (const auto& added : addedColumns)
        if (!ensureColumn(added.table, added.column, added.type))
            return false;
    return execute(isrcIndexStatement) && execute(listingIndexStatement);
}

bool TrackLibrary::ensureColumn(const char* table, const char* column, const char* type)
{
    if (connection == nullptr)
        return false;

    {
        // Table names come only from the fixed list above; PRAGMA takes no parameters.
        SqliteStatement tableInfo(connection, ("PRAGMA table_info(" + juce::String(table) + ");").toRawUTF8());
        if (!tableInfo.isValid())
            return false;
        while (tableInfo.stepRow())
            if (tableInfo.columnText(1) == column)
                return true;
    }

    juce::Logger::writeToLog("library: adding column " + juce::String(table) + "." + column);
    const auto alter = "ALTER TABLE " + juce::String(table) + " ADD COLUMN " + column + " " + type + ";";
    return execute(alter.toRawUTF8());
}

void TrackLibrary::checkpoint()
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return;
    // A short wait only, for the background checkpoint (SQLite answers busy at once
    // while another connection checkpoints) or a store under way: `lock` is held
    // meanwhile, and what is left is copied by the checkpointer later.
    sqlite3_busy_timeout(connection, 0);
    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32)checkpointWaitMs;
    while (sqlite3_wal_checkpoint_v2(connection, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_BUSY &&
           juce::Time::getMillisecondCounter() < giveUpAt)
        juce::Thread::sleep(2);
    sqlite3_busy_timeout(connection, busyWaitMs);
}

bool TrackLibrary::runAllOrNothing(const std::function<bool()>& writes)
{
    if (!execute("BEGIN IMMEDIATE;"))
        return false;

    if (!writes())
    {
        juce::Logger::writeToLog("library: SQL error - " + juce::String::fromUTF8(sqlite3_errmsg(connection)));
        rollBackIfOpen();
        return false;
    }
    if (!execute("COMMIT;"))
    {
        rollBackIfOpen();
        return false;
    }
    return true;
}

void TrackLibrary::rollBackIfOpen()
{
    // A full disk or an I/O error may already have rolled the transaction back.
    if (sqlite3_get_autocommit(connection) == 0)
        execute("ROLLBACK;");
}
} // namespace zorvan
