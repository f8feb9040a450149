// Moving waveforms that older versions kept in the track rows into track_waveforms, on a
// background thread that never waits for the library's lock.
#include "engine/library/database/SqliteStatement.h"
#include "engine/library/database/TrackLibrary.h"

#include <sqlite3.h>

#include <chrono>

namespace zorvan
{
namespace
{
constexpr int busyBackOffMs = 20;
constexpr int pauseBetweenStepsMs = 5;
constexpr int progressEvery = 200;

void sleepFor(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
} // namespace

void TrackLibrary::startWaveformMigration()
{
    if (connection == nullptr)
        return;
    // Counting what is still in the track rows makes the move resumable: after an interrupted run
    // only the rest is counted, and with nothing left no thread is started.
    SqliteStatement count(connection, "SELECT count(*) FROM tracks WHERE wave_data IS NOT NULL;");
    if (!count.stepRow())
        return;
    const int total = (int)count.columnInt64(0);
    if (total <= 0)
        return;

    juce::Logger::writeToLog("library: moving " + juce::String(total) +
                             " waveform(s) out of the track table, in the background");
    // Reset before the thread starts, or a flag left by an earlier stop would end the loop at
    // once. An earlier thread must have been joined first, as assigning over a joinable
    // std::thread terminates the program.
    stopMigration = false;
    migrationThread = std::thread([this, total] { runWaveformMigration(total); });
}

void TrackLibrary::stopWaveformMigration()
{
    // Set before the join, so that the wait lasts for the step in progress and not for the whole
    // move.
    stopMigration = true;
    if (migrationThread.joinable())
        migrationThread.join();
}

// Moves at most two waveforms in one transaction, which keeps each hold of the lock short. Returns
// the number copied, 0 when none is left and -1 on failure. The caller holds the lock.
int TrackLibrary::migrateWaveformChunk()
{
    if (!execute("BEGIN IMMEDIATE;"))
        return -1;
    if (!execute("INSERT OR REPLACE INTO track_waveforms (path, wave_data) "
                 "SELECT path, wave_data FROM tracks WHERE wave_data IS NOT NULL LIMIT 2;"))
    {
        rollBackIfOpen();
        return -1;
    }
    // Read before the update below, which replaces the count with its own.
    const int moved = sqlite3_changes(connection);
    if (!execute("UPDATE tracks SET wave_data = NULL WHERE wave_data IS NOT NULL "
                 "AND path IN (SELECT path FROM track_waveforms);"))
    {
        rollBackIfOpen();
        return -1;
    }
    if (!execute("COMMIT;"))
        return -1;
    return moved;
}

void TrackLibrary::runWaveformMigration(int total)
{
    juce::Thread::setCurrentThreadName("zorvan waveform migration");
    const double started = juce::Time::getMillisecondCounterHiRes();
    int moved = 0;
    while (!stopMigration)
    {
        // Never wait for the lock: open may be joining this thread while it holds it.
        int step = 0;
        {
            const juce::ScopedTryLock held(lock);
            if (!held.isLocked())
            {
                sleepFor(busyBackOffMs);
                continue;
            }
            // Tested again under the lock, since either may have changed after the loop's own
            // test.
            if (connection == nullptr || stopMigration)
                return;
            step = migrateWaveformChunk();
        }
        if (step < 0)
        {
            juce::Logger::writeToLog("library: moving waveforms stopped after " + juce::String(moved) +
                                     " - will carry on next launch");
            return;
        }
        if (step == 0)
        {
            const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            juce::Logger::writeToLog("library: moved " + juce::String(moved) + " waveform(s) in " +
                                     juce::String(seconds, 1) + " s - browsing no longer reads them");
            return;
        }
        moved += step;
        // True once for each multiple of 200 passed, even if the count jumps over it: going from
        // 199 to 201 leaves 1, below the step of 2.
        if (moved % progressEvery < step)
            juce::Logger::writeToLog("library: moved " + juce::String(moved) + " of " + juce::String(total) +
                                     " waveform(s)");
        // Sleeps with the lock released, giving other threads a chance to take it between steps.
        sleepFor(pauseBetweenStepsMs);
    }
}
} // namespace zorvan
