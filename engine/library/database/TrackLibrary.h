#pragma once

#include "engine/analysis/BeatDetector.h"
#include "engine/analysis/KeyDetector.h"
#include "engine/analysis/WaveformAnalyzer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

struct sqlite3;

namespace zorvan
{
class WalCheckpointer;

// The application's own database: one SQLite file ("library.db" in the data folder)
// holding analysis results, imported metadata, crates and each track's performance data
// (hot cues, saved loop, hand-corrected grid, censor regions, mix points, lyrics, play
// history).
//
// Design:
// - One connection, one re-entrant lock. Every database operation holds `lock` from
//   start to end, so the connection is never used by two threads at once and a caller
//   may call another operation from inside one. The one exception is `store`: with a
//   write-ahead log it writes through a second connection of its own (`analysisWriter`,
//   under `storeLock`), so the megabytes of a waveform never keep the screens' reads
//   waiting on `lock`. Readers of the main connection see the analysis whole or not at
//   all; a write of the main connection that meets the store waits for it (busy
//   timeout), and its transactions begin IMMEDIATE, so none can start reading before a
//   store and fail when it writes after it.
// - A track is keyed by its exact path text (case-sensitive, never normalised); a
//   juce::File argument stands for its full path name.
// - Every value reaches SQL as a bound parameter; only fixed table and column names
//   are ever spliced into statement text. Statements are prepared per call, never cached.
// - Failures are returned as the operation's empty result (false, 0, empty list or
//   text). A closed library answers every operation with its empty result at once.
// - Writes that replace a whole set (delete the old rows, insert the new ones) are
//   all-or-nothing: a failing statement rolls the group back and the call returns
//   false, so a full disk never leaves a track with half of its cues.
// - Write-ahead log with synchronous=NORMAL: a write that returned true survives a
//   crash of the process. The log is copied into the database file by a thread of its
//   own (WalCheckpointer), never inside a caller's commit.
//
// Threading: every public operation may be called from any thread, except `open`,
// `close` and the destructor, which the owner calls when no other thread can still
// call in (the shell destroys the library after the screens and workers that use it).
class TrackLibrary
{
public:
    // One hot cue. The library stores any slot number; the deck uses 0 to 7.
    struct StoredCue
    {
        int slot = 0;
        double positionSeconds = 0.0;
        juce::String label;
        juce::uint32 colour = 0; // ARGB
    };

    // One span to censor.
    struct CensorRegion
    {
        double startSeconds = 0.0;
        double endSeconds = 0.0;
        bool reverse = true;   // true: the span plays backwards; false: it is silenced
        bool confirmed = true; // false: proposed by word detection, not yet accepted
        juce::String word;
    };

    // Where to mix in and out; a negative value means not set.
    struct MixPoints
    {
        double inSeconds = -1.0;
        double outSeconds = -1.0;
    };

    struct LyricLine
    {
        double startSeconds = 0.0;
        double endSeconds = 0.0;
        juce::String text;
    };

    struct Lyrics
    {
        enum Source
        {
            none = 0,
            downloaded = 1,
            transcribed = 2
        };

        int source = none;
        bool found = false; // a lyrics row exists; set by loadLyrics, never stored
        std::vector<LyricLine> lines;
    };

    TrackLibrary();
    ~TrackLibrary();

    TrackLibrary(const TrackLibrary&) = delete;
    TrackLibrary& operator=(const TrackLibrary&) = delete;
    TrackLibrary(TrackLibrary&&) = delete;
    TrackLibrary& operator=(TrackLibrary&&) = delete;

    //==============================================================================
    // Lifetime and connection

    // "library.db" in the data folder; creates nothing. Any thread.
    static juce::File getDefaultDatabaseFile();

    // Opens or creates the database (and its folder), applies the connection settings
    // and creates or updates the schema. True when the library is open afterwards; on
    // false the library is closed and the file is left as it was. Owner thread.
    bool open(const juce::File& file);

    // Closes the connection; getDatabaseFile() keeps its value. Owner thread, no lock.
    void close();

    // The file given to the last open that got as far as a connection. Any thread.
    juce::File getDatabaseFile() const;

    // True while a database is open. Any thread.
    bool isOpen() const;

    // Copies the write-ahead log into the database file and truncates the log; for
    // callers that have just written in bulk. Any thread.
    void checkpoint();

    //==============================================================================
    // Backups

    // "Backups" beside the default database file, created when missing. Any thread.
    static juce::File getBackupDirectory();

    // Writes a complete copy of the open database to `target` (replacing it). Any thread.
    bool backupTo(const juce::File& target);

    // Writes "library-YYYY-MM-DD-HHMMSS.db" (local time) into the backup folder and
    // deletes the oldest backups beyond `keep` (at least 1 is kept). The new file, or an
    // empty juce::File on failure. Any thread.
    juce::File takeRotatingBackup(int keep);

    // Files named "library-*.db" in the backup folder. Any thread.
    int getBackupCount() const;

    // Modification time of the backup whose name sorts last; time 0 when none. Any thread.
    juce::Time getNewestBackupTime() const;

    //==============================================================================
    // Per-track performance data. Any thread.

    // Replaces the track's whole cue set; an empty list deletes them all. Of two cues
    // with the same slot the first is kept. False when closed or when the write failed
    // (then the stored set is unchanged).
    bool saveCues(const juce::File& track, const std::vector<StoredCue>& cues);
    // Keyed by the path text as it stands: an imported track's path may be written for
    // another system ("C:/Music/a.mp3"), which no juce::File can hold unchanged.
    bool saveCues(const juce::String& path, const std::vector<StoredCue>& cues);
    std::vector<StoredCue> loadCues(const juce::File& track); // ascending by slot

    bool saveLoop(const juce::File& track, double startSeconds, double endSeconds, double beats, bool active);
    bool saveLoop(const juce::String& path, double startSeconds, double endSeconds, double beats, bool active);
    // False (outputs untouched) when the track has no saved loop.
    bool loadLoop(const juce::File& track, double& startSeconds, double& endSeconds, double& beats, bool& active);

    // False without writing when bpm is not above 0.
    bool saveGridOverride(const juce::File& track, double bpm, double firstBeatSeconds);
    // With a stored row: writes both outputs and answers whether its tempo is above 0.
    bool loadGridOverride(const juce::File& track, double& bpm, double& firstBeatSeconds);
    bool clearGridOverride(const juce::File& track);

    // Replaces the track's whole region set; of two regions with the same start the
    // later is kept. False when closed or when the write failed (then the stored set is
    // unchanged).
    bool saveCensorRegions(const juce::File& track, const std::vector<CensorRegion>& regions);
    // Ascending by start; regions whose end is not after their start are left out.
    std::vector<CensorRegion> loadCensorRegions(const juce::File& track);
    // Loads the track's regions, lets `change` decide on them and saves them when it
    // returns true, all under the library's lock, so a region confirmed or removed
    // meanwhile is never overwritten. `change` must not wait on another thread that
    // uses the library. True when `change` asked for the save and it succeeded.
    bool modifyCensorRegions(const juce::File& track, const std::function<bool(std::vector<CensorRegion>&)>& change);
    // Accepts (confirms) or rejects (removes) the unconfirmed regions starting within
    // 0.01 s of startSeconds. True when something matched and the save succeeded.
    bool resolveCensorRegion(const juce::File& track, double startSeconds, bool accept);
    // Accept confirms every region; reject removes every unconfirmed one. Always saves.
    bool resolveAllCensorRegions(const juce::File& track, bool accept);

    // Both points negative deletes the track's row.
    bool saveMixPoints(const juce::File& track, const MixPoints& points);
    MixPoints loadMixPoints(const juce::File& track); // -1 for each unset value

    bool saveLyrics(const juce::File& track, const Lyrics& lyrics);
    Lyrics loadLyrics(const juce::File& track);
    // Loads the track's lyrics, lets `change` decide on them and saves them when it
    // returns true, all under the library's lock, so no other writer can store lyrics
    // between the decision and the save. `change` must not wait on another thread that
    // uses the library. True when `change` asked for the save and it succeeded; false
    // when closed, declined or failed.
    bool modifyLyrics(const juce::File& track, const std::function<bool(Lyrics&)>& change);

    // Play order: analysed tracks are numbered 1, 2, 3 ... as they are first played.
    int getSequence(const juce::String& path);    // 0 when none
    int assignSequence(const juce::String& path); // kept or new number; 0 when not analysed
    bool recordTransition(const juce::String& fromPath, const juce::String& toPath);
    juce::String followerOf(const juce::String& path); // most often played after path
    juce::String nextInSequence(int sequence);         // first played after that number

    //==============================================================================
    // Analysis cache and track listing. Any thread.

    // Every row that store writes carries this version; rows of another version are
    // treated as absent and replaced by the next store.
    static constexpr int analysisVersion = 5;

    // A cached analysis as lookup returns it (the beat candidates are not stored).
    struct CachedAnalysis
    {
        WaveformAnalyzer::WaveformData waveform;
        BeatDetector::Result beats;
        KeyDetector::Result key;
        double durationSeconds = 0.0;
        double sampleRate = 0.0;
        int channels = 0;
    };

    // One row of listTracks.
    struct LibraryTrack
    {
        juce::String path;
        juce::String title; // the file name without extension when none is known
        juce::String artist;
        juce::String album;
        juce::String genre;
        juce::String key;    // key text as an import wrote it
        juce::String source; // "analysed" for analysed tracks nothing was imported for
        double bpm = 0.0;    // imported tempo
        double analysedBpm = 0.0;
        double durationSeconds = 0.0;
        juce::String camelotKey; // of the analysed key
        juce::String isrc;
        bool identifyTried = false;
    };

    // One row of compareBpm.
    struct BpmComparison
    {
        juce::String path;
        juce::String artist;
        juce::String title;
        juce::String source;
        double analysedBpm = 0.0;
        double importedBpm = 0.0;
    };

    // What an import, the tag reader or a streaming service knows about one track.
    struct ExternalTrack
    {
        juce::String path;
        juce::String title;
        juce::String artist;
        juce::String album;
        juce::String genre;
        juce::String key;
        juce::String source;
        double bpm = 0.0;
        juce::String isrc;
    };

    // Writes the analysis row and the waveform together (one savepoint); false and
    // nothing written when either fails. The file's size and modification time are read
    // now and decide later whether the entry is still fresh. With a write-ahead log it
    // holds `storeLock`, not `lock` (see above). Not to be called from inside another
    // operation's transaction.
    bool store(const juce::File& file, double durationSeconds, double sampleRate, int channels,
               const WaveformAnalyzer::WaveformData& waveform, const BeatDetector::Result& beats,
               const KeyDetector::Result& key);
    // The cached analysis when it is fresh (same size, modification time and version)
    // and has a usable waveform; null otherwise.
    std::unique_ptr<CachedAnalysis> lookup(const juce::File& file);
    // A fresh analysis with a waveform exists (the waveform's size is not checked).
    bool isAnalysed(const juce::File& file);
    // Deletes the analyses of the paths; grids, cues and imported metadata stay. The
    // number of analysis rows deleted.
    int forgetAnalysis(const juce::StringArray& paths);
    // Every known track (crateId -1), sorted by artist then title ignoring case (then by
    // path), or the tracks of one crate in crate order.
    std::vector<LibraryTrack> listTracks(int crateId);
    int getTrackCount(); // analysed tracks
    // A number that changes whenever what listTracks would return may have changed: a
    // write to the analysis rows, the imported rows or the crates (through this library or
    // any other connection to its file), or another open. Equal numbers mean an earlier
    // listing is still current, so a screen may keep it instead of listing again.
    juce::uint64 getListingGeneration();

    // Fills the title, artist, album, genre and ISRC of the path's imported row where
    // they are empty, or creates the row with source "tags".
    bool fillMissingMetadata(const ExternalTrack& track);
    bool markIdentifyTried(const juce::String& path);
    // True only when a row changed.
    bool updateNames(const juce::String& path, const juce::String& artist, const juce::String& title);
    // The tempo an import gave the file, or 0.
    double importedBpm(const juce::File& file);
    // Tracks with both an analysed and an imported tempo, by artist then title.
    std::vector<BpmComparison> compareBpm();

    //==============================================================================
    // Crates, smart crates and imported tracks. Any thread.
    //
    // A crate is a fixed, ordered list of paths, identified by its name together with
    // its source ("serato", "rekordbox", "virtualdj", "files", "tags", "zorvan" or a
    // streaming service's identifier), so two programs' crates of one name stay apart.
    // A smart crate is a saved rule (SmartCrateFilter), stored unchecked.

    struct CrateInfo
    {
        int id = 0;
        juce::String name;
        juce::String source;
        int trackCount = 0;
    };

    struct SmartCrateInfo
    {
        int id = 0;
        juce::String name;
        juce::String query; // the rule text
    };

    // A table keyed by track path, and the column that holds the path.
    struct PathColumn
    {
        const char* table;
        const char* column;
    };

    // Every place a track's path is kept, which relocateTrack and removeTracks follow,
    // so a moved track keeps all it had (its confirmed censor regions included) and a
    // forgotten one leaves nothing behind. Play transitions hold paths in two columns.
    static constexpr PathColumn kPathTables[] = {
        {"tracks", "path"},
        {"track_waveforms", "path"},
        {"external_tracks", "path"},
        {"crate_tracks", "path"},
        {"cues", "path"},
        {"grid_overrides", "path"},
        {"loops", "path"},
        {"censor_regions", "path"},
        {"mix_points", "path"},
        {"lyrics", "path"},
        {"play_transitions", "from_path"},
        {"play_transitions", "to_path"},
    };

    // Inserts or replaces the imported row; an empty ISRC never erases a stored one and
    // the identification time is kept.
    bool storeExternalTrack(const ExternalTrack& track);
    // One imported track with the hot cues and the loop its import brings.
    struct ImportedTrack
    {
        ExternalTrack record;
        std::vector<StoredCue> cues; // replace the stored set when not empty
        bool hasLoop = false;        // saved with 0 beats, not active
        double loopStartSeconds = 0.0;
        double loopEndSeconds = 0.0;
    };

    // Stores many imported tracks in one transaction, as storeExternalTrack, saveLoop and
    // saveCues would one after another, each track (row, loop and cues) all or nothing. A
    // flag per track, 1 when it was written; when the transaction itself fails (its commit,
    // or an error after which SQLite abandons it) nothing of the batch stays and every flag
    // is 0. Holds the lock for the whole batch.
    std::vector<char> storeImportedTracks(const std::vector<ImportedTrack>& tracks);
    // Creates the crate when missing and gives it exactly these paths in this order (a
    // path listed twice ends at its last place); announces them. All or nothing.
    bool storeCrate(const juce::String& name, const juce::String& source, const juce::StringArray& paths);
    // Posts onCrateTracks(paths) to the message thread; nothing for no paths or no callback.
    void announceCrateTracks(const juce::StringArray& paths);
    std::vector<CrateInfo> listCrates(); // by source, then name
    // Crate id -> the roots of the drives its tracks lie on (removable drives and the
    // drive letters of imported libraries); crates with no such track have no entry.
    std::map<int, std::set<juce::String>> listCrateDrives();
    std::vector<SmartCrateInfo> listSmartCrates(); // by name
    bool saveSmartCrate(const juce::String& name, const juce::String& query);
    // Gives the listed paths positions 0, 1, 2 ...; others keep theirs.
    bool setCrateOrder(int crateId, const juce::StringArray& paths);
    // Appends the path (moving it to the end when already there) and announces it.
    bool addTrackToCrate(int crateId, const juce::String& path);
    bool removeTrackFromCrate(int crateId, const juce::String& path);
    bool deleteCrate(int crateId);
    bool deleteSmartCrate(int id);
    int getExternalTrackCount();
    int getCrateCount();
    // Every path of tracks and external_tracks, each once, in no particular order.
    std::vector<juce::String> listAllPaths();
    // Moves every row of oldPath to newPath (replacing rows that newPath had), in one
    // transaction: on a failure nothing moves and the result is false. True when a row
    // moved.
    bool relocateTrack(const juce::String& oldPath, const juce::String& newPath);
    // Deletes every row of the paths; the number of paths that had rows.
    int removeTracks(const juce::StringArray& paths);

    //==============================================================================
    // Waveforms of older databases sit in the track rows; after open a background
    // thread moves them into track_waveforms, two rows per step, never waiting for
    // `lock`. Stopping leaves the rest for the next open. Owner thread.
    void stopWaveformMigration();

    //==============================================================================
    // Called on the message thread with paths just put into a crate; empty by default.
    std::function<void(const juce::StringArray&)> onCrateTracks;

private:
    // Counts the waveforms left in the track rows and, when there are any, starts the
    // migration thread. Called by open with `lock` held.
    void startWaveformMigration();
    // Moves up to two waveforms in one transaction: the number moved, 0 when none is
    // left, -1 on failure. The caller holds `lock`.
    int migrateWaveformChunk();
    void runWaveformMigration(int total);

    // These three run only inside an operation that already holds `lock`.
    bool execute(const char* sql);
    bool createSchema();
    bool ensureColumn(const char* table, const char* column, const char* type);

    // Runs `writes` between BEGIN and COMMIT. On the first failure (BEGIN, any write,
    // COMMIT) the group is rolled back and the result is false. Caller holds `lock`.
    bool runAllOrNothing(const std::function<bool()>& writes);
    void rollBackIfOpen();

    void closeConnection();
    // The second connection for `store`, with the main connection's settings. Called by
    // open with `lock` held; false when it could not be opened (stores then go through
    // the main connection).
    bool openAnalysisWriter(const juce::File& file);
    // The row and the waveform through `db`, in one savepoint; the caller holds the lock
    // that belongs to `db`.
    bool writeAnalysis(sqlite3* db, const juce::String& path, juce::int64 fileSize, juce::int64 modified,
                       double durationSeconds, double sampleRate, int channels, const juce::MemoryBlock& waveBlob,
                       int waveResolution, float wavePeakLevel, const BeatDetector::Result& beats,
                       const juce::MemoryBlock& beatsBlob, const KeyDetector::Result& key);

    // SQLite's commit hook: the log has `pages` pages.
    static int logGrew(void* library, sqlite3*, const char*, int pages);
    // SQLite's row hook: a row of `table` was inserted, updated or deleted.
    static void rowChanged(void* library, int operation, const char* database, const char* table, long long rowId);

    sqlite3* connection = nullptr;
    std::unique_ptr<WalCheckpointer> checkpointer; // with a write-ahead log only
    juce::File databaseFile;
    juce::CriticalSection lock;
    // Only with a write-ahead log; set and cleared by open and close, used under
    // `storeLock`.
    sqlite3* analysisWriter = nullptr;
    juce::CriticalSection storeLock;
    // The waveform's block of each connection's stores, kept between them: under
    // `storeLock` for the writer's, under `lock` for the main connection's.
    juce::MemoryBlock writerWaveBlob, mainWaveBlob;
    std::thread migrationThread;
    std::atomic<bool> stopMigration{false};
    // Under `lock`: changes seen to the tables the listing reads, the database's data
    // version when last asked, and whether the write under way leaves the listing as it
    // is (a play-order number).
    juce::uint64 listingChanges = 0;
    juce::int64 lastDataVersion = -1;
    bool listingUnaffected = false;
};
} // namespace zorvan
