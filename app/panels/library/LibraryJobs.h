#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zorvan
{
// What the library panel shares with its job threads: whether the panel still exists,
// and how many jobs still run. The jobs hold the library pointer, and the shell deletes
// the library right after the screens, so the panel's destructor clears `alive` and
// waits until `running()` is 0 before the library can go.
//
// Threading: any thread. `begin` runs on the message thread before a job starts,
// `end` as the job's last step on its own thread.
class LibraryJobs
{
public:
    void begin()
    {
        const std::lock_guard<std::mutex> hold(mutex);
        ++count;
    }

    void end()
    {
        const std::lock_guard<std::mutex> hold(mutex);
        --count;
        finished.notify_all();
    }

    int running() const
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return count;
    }

    // Blocks until every job has ended.
    void waitForAll()
    {
        std::unique_lock<std::mutex> hold(mutex);
        finished.wait(hold, [this] { return count == 0; });
    }

    // Cleared by the panel's destructor; a job's stop test reads it.
    std::atomic<bool> alive{true};

private:
    mutable std::mutex mutex;
    std::condition_variable finished;
    int count = 0;
};
} // namespace zorvan
