#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zorvan
{
// Copies the track library's write-ahead log into the database file on a thread and a
// connection of its own.
//
// Why: SQLite's automatic checkpoint runs inside the commit that grows the log past its
// limit, so whichever caller happens to commit then (a deck or the crate analyser storing
// a waveform of several megabytes) also reads the log back, writes the database file and
// waits for the disk, all while holding the library's lock. A checkpoint here never blocks
// the library's connection: it copies what no reader still needs and leaves the rest for
// the next round, and writers keep appending to the log meanwhile.
//
// Threading: `logGrew` from any thread (the library calls it from its commit hook, under
// its lock); the constructor and destructor on the library's owner thread. The thread
// "zorvan library checkpoint" sleeps until a commit leaves the log at
// bytesBeforeCheckpoint bytes of pages or more.
class WalCheckpointer
{
public:
    // SQLite's own default for the automatic checkpoint (1,000 pages of 4 KiB), kept in
    // bytes so that a library of larger pages does not let its log grow further.
    static constexpr int bytesBeforeCheckpoint = 1000 * 4096;

    // `pageSize` is the database's, in bytes.
    WalCheckpointer(const juce::File& database, int pageSize);
    // Finishes a checkpoint under way and closes the connection.
    ~WalCheckpointer();

    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // A commit left the log at `pages` pages.
    void logGrew(int pages);

    // Checkpoints run so far (for tests).
    int checkpointsRun() const;

private:
    void run(const juce::String& path);

    mutable std::mutex mutex;
    std::condition_variable wake;
    const int pagesBeforeCheckpoint;
    bool due = false;
    bool stopping = false;
    int runs = 0;
    std::thread thread;
};
} // namespace zorvan
