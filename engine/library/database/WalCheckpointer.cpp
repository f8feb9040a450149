#include "engine/library/database/WalCheckpointer.h"

#include <sqlite3.h>

#include <algorithm>

namespace zorvan
{
WalCheckpointer::WalCheckpointer(const juce::File& database, int pageSize)
    : pagesBeforeCheckpoint(std::max(1, bytesBeforeCheckpoint / std::max(512, pageSize)))
{
    thread = std::thread([this, path = database.getFullPathName()] { run(path); });
}

WalCheckpointer::~WalCheckpointer()
{
    {
        const std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void WalCheckpointer::logGrew(int pages)
{
    if (pages < pagesBeforeCheckpoint)
        return;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        due = true;
    }
    wake.notify_one();
}

int WalCheckpointer::checkpointsRun() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return runs;
}

void WalCheckpointer::run(const juce::String& path)
{
    juce::Thread::setCurrentThreadName("zorvan library checkpoint");
    sqlite3* connection = nullptr;
    // Opened on the first checkpoint: most runs of the program never need one.
    for (;;)
    {
        {
            std::unique_lock<std::mutex> hold(mutex);
            wake.wait(hold, [this] { return due || stopping; });
            if (stopping)
                break;
            due = false;
        }
        if (connection == nullptr)
        {
            // A connection learns that the file keeps a log only once it has read the
            // database header: until then a checkpoint does nothing.
            if (sqlite3_open_v2(path.toRawUTF8(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                    SQLITE_OK ||
                sqlite3_exec(connection, "PRAGMA schema_version;", nullptr, nullptr, nullptr) != SQLITE_OK)
            {
                sqlite3_close_v2(connection);
                connection = nullptr;
                continue;
            }
        }
        // Passive: copies what it can without waiting for readers or writers.
        sqlite3_wal_checkpoint_v2(connection, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        const std::lock_guard<std::mutex> hold(mutex);
        ++runs;
    }
    sqlite3_close_v2(connection);
}
} // namespace zorvan
