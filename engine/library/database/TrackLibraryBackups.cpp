#include "engine/library/database/TrackLibrary.h"

#include <sqlite3.h>

#include <algorithm>

namespace zorvan
{
namespace
{
// Any file matching this counts as a backup for counting, rotation and dating.
constexpr const char* backupPattern = "library-*.db";

// Sorted by full path name. The dated names have fixed-width fields, so this is oldest
// first; a hand-named file such as library-manual.db sorts after all of them.
std::vector<juce::File> listBackups()
{
    auto files = TrackLibrary::getBackupDirectory().findChildFiles(juce::File::findFiles, false, backupPattern);
    std::vector<juce::File> sorted(files.begin(), files.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName().compare(b.getFullPathName()) < 0; });
    return sorted;
}

juce::String twoDigits(int value)
{
    return juce::String(value).paddedLeft('0', 2);
}

// library-2025-03-07-091502.db for 09:15:02 on 7 March 2025, local time.
juce::String backupNameFor(const juce::Time& time)
{
    return "library-" + juce::String(time.getYear()) + "-" + twoDigits(time.getMonth() + 1) + "-" +
           twoDigits(time.getDayOfMonth()) + "-" + twoDigits(time.getHours()) + twoDigits(time.getMinutes()) +
           twoDigits(time.getSeconds()) + ".db";
}
} // namespace

juce::File TrackLibrary::getBackupDirectory()
{
    auto folder = getDefaultDatabaseFile().getParentDirectory().getChildFile("Backups");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

bool TrackLibrary::backupTo(const juce::File& target)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    target.getParentDirectory().createDirectory();
    if (target.exists())
        target.deleteFile();

    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(target.getFullPathName().toRawUTF8(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
    {
        juce::Logger::writeToLog("library: cannot create backup at " + target.getFullPathName());
        sqlite3_close_v2(copy);
        return false;
    }

    bool succeeded = false;
    if (auto* backup = sqlite3_backup_init(copy, "main", connection, "main"))
    {
        // All pages in one step: the lock is held, so nothing changes under the copy.
        succeeded = sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        sqlite3_backup_finish(backup);
    }
    if (!succeeded)
        juce::Logger::writeToLog("library: backup failed - " + juce::String::fromUTF8(sqlite3_errmsg(copy)));

    sqlite3_close_v2(copy);
    if (!succeeded)
        target.deleteFile();
    return succeeded;
}

juce::File TrackLibrary::takeRotatingBackup(int keep)
{
    {
        const juce::ScopedLock scopedLock(lock);
        if (connection == nullptr)
            return {};
    }

    const auto target = getBackupDirectory().getChildFile(backupNameFor(juce::Time::getCurrentTime()));
    if (!backupTo(target))
        return {};

    // Oldest names first. The copy just written is never pruned, even when a
    // hand-named file sorts after it, so the file returned always exists.
    auto backups = listBackups();
    const size_t limit = (size_t)std::max(keep, 1);
    for (size_t i = 0; backups.size() > limit && i < backups.size();)
    {
        if (backups[i] == target)
        {
            ++i;
            continue;
        }
        backups[i].deleteFile();
        backups.erase(backups.begin() + (std::ptrdiff_t)i);
    }

    juce::Logger::writeToLog("library: backed up to " + target.getFileName() + " (" +
                             juce::String((int)backups.size()) + " kept)");
    return target;
}

int TrackLibrary::getBackupCount() const
{
    return (int)listBackups().size();
}

juce::Time TrackLibrary::getNewestBackupTime() const
{
    const auto backups = listBackups();
    if (backups.empty())
        return juce::Time(0);
    return backups.back().getLastModificationTime();
}
} // namespace zorvan
