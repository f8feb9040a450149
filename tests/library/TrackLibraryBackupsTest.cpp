/*
 * Exercises dated and plain copies of an open library: their names, their contents, the rotation,
 * and the result when a target cannot be written. The fixture starts each case with an empty
 * backup folder and 50 tracks of one cue, so a complete copy can be recognised by its row count
 * and sums. Cases then plant files in the folder, call takeRotatingBackup or backupTo, and read
 * the copy through sqlite or a second TrackLibrary, not through the library that wrote it. Since
 * the folder is shared, cases running at the same time would disturb each other.
 */
#include "tests/support/LibraryTestSupport.h"

using namespace zorvan;
using namespace zorvan::librarytest;

namespace
{
// The backup folder belongs to the data folder, shared by every case of this program.
class TrackLibraryBackups : public OpenLibrary
{
protected:
    void SetUp() override
    {
        OpenLibrary::SetUp();
        // Leftovers of an earlier case would change the counts and what the rotation prunes. The
        // result is not checked, as there may be no folder yet.
        TrackLibrary::getBackupDirectory().deleteRecursively();
        // Track i gets one cue in slot i, so the slots add up to 0 + 1 + ... + 49 = 1225, the sum
        // a copy is compared with. A failed save leaves SetUp at once, and GoogleTest then skips
        // the body of the case.
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(library.saveCues(track("t" + juce::String(i) + ".mp3"), {{i, i * 2.0, "cue", 0xff102030}}));
    }

    // Stand-ins for older backups: any file with a matching name counts.
    static void addOldBackups(int count)
    {
        // The day is padded to two digits so that text order is date order: without it, day 10
        // would sort before day 2.
        for (int i = 0; i < count; ++i)
            TrackLibrary::getBackupDirectory()
                .getChildFile("library-2020-01-" + juce::String(i + 1).paddedLeft('0', 2) + "-120000.db")
                .replaceWithText("old");
    }

    // Takes the plain files directly in the folder, whether or not their names look like backups,
    // and leaves out subfolders. Sorting makes the result comparable with a fixed list, since
    // findChildFiles promises no order.
    static juce::StringArray backupNames()
    {
        juce::StringArray names;
        for (const auto& file : TrackLibrary::getBackupDirectory().findChildFiles(juce::File::findFiles, false))
            names.add(file.getFileName());
        names.sort(false);
        return names;
    }
};
} // namespace

TEST_F(TrackLibraryBackups, RotatingBackupIsACompleteDatedCopyThatPassesTheIntegrityCheck)
{
    CapturedLog log;
    EXPECT_EQ(library.getBackupCount(), 0);
    EXPECT_EQ(library.getNewestBackupTime(), juce::Time(0));

    const auto before = juce::Time::getCurrentTime();
    const auto backup = library.takeRotatingBackup(10);
    ASSERT_TRUE(backup.existsAsFile());
    EXPECT_EQ(backup.getParentDirectory(), TrackLibrary::getDefaultDatabaseFile().getSiblingFile("Backups"));

    // library-YYYY-MM-DD-HHMMSS.db in local time, taken between before and now.
    const auto name = backup.getFileName();
    ASSERT_EQ(name.length(), (int)juce::String("library-2025-03-07-091502.db").length()) << name;
    // The fixed offsets are valid because the length was checked first. juce::Time counts months
    // from 0, so 03 in the name has to become 2.
    const juce::Time stamped(name.substring(8, 12).getIntValue(), name.substring(13, 15).getIntValue() - 1,
                             name.substring(16, 18).getIntValue(), name.substring(19, 21).getIntValue(),
                             name.substring(21, 23).getIntValue(), name.substring(23, 25).getIntValue(), 0, true);
    // The name carries no milliseconds: a backup begun at 10:00:00.900 reads as 10:00:00.000,
    // which is earlier than before. One second of slack covers that.
    EXPECT_GE(stamped.toMilliseconds(), before.toMilliseconds() - 1000);
    EXPECT_LE(stamped.toMilliseconds(), juce::Time::currentTimeMillis());

    EXPECT_EQ(sqlite(backup, "PRAGMA integrity_check;"), "ok");
    // The cast binds before the multiplication, which keeps the expected 213962344800 in 64 bits.
    // In 32 bits it would wrap and not match SQLite's sum.
    EXPECT_EQ(sqlite(backup, "SELECT count(*), sum(slot), sum(colour) FROM cues;"),
              "50|1225|" + juce::String((juce::int64)0xff102030 * 50));
    EXPECT_EQ(library.getBackupCount(), 1);
    EXPECT_EQ(library.getNewestBackupTime(), backup.getLastModificationTime());
    EXPECT_EQ(log.lines(), juce::StringArray("library: backed up to " + name + " (1 kept)"));
}

TEST_F(TrackLibraryBackups, RotationKeepsTheTenNamesThatSortLast)
{
    addOldBackups(12);
    CapturedLog log;
    // Twelve old files and the new one make 13, so keeping 10 drops days 01 to 03. The nine left
    // sort before the new name, whose year is later.
    const auto backup = library.takeRotatingBackup(10);
    ASSERT_TRUE(backup.existsAsFile());

    juce::StringArray expected;
    for (int day = 4; day <= 12; ++day)
        expected.add("library-2020-01-" + juce::String(day).paddedLeft('0', 2) + "-120000.db");
    expected.add(backup.getFileName());
    EXPECT_EQ(backupNames(), expected);
    EXPECT_EQ(library.getBackupCount(), 10);
    EXPECT_EQ(log.lines(), juce::StringArray("library: backed up to " + backup.getFileName() + " (10 kept)"));
}

TEST_F(TrackLibraryBackups, KeepBelowTwoRetainsOnlyTheNewBackup)
{
    // Zero and negative values act like 1: the three old files go, and the file that is returned
    // stays.
    for (const int keep : {1, 0, -3})
    {
        addOldBackups(3);
        const auto backup = library.takeRotatingBackup(keep);
        ASSERT_TRUE(backup.existsAsFile()) << keep;
        EXPECT_EQ(backupNames(), juce::StringArray(backup.getFileName())) << keep;
        TrackLibrary::getBackupDirectory().deleteRecursively();
    }
}

TEST_F(TrackLibraryBackups, TwoBackupsInOneSecondShareTheNameAndTheCountDoesNotGrow)
{
    // Start early in a second so that both fall into it. A loaded machine (the copies are
    // synced to disk) may still cross into the next one: then the pair is taken again.
    juce::File first, second;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        // Waiting for the first 300 ms of a second leaves about 700 ms for both copies and the
        // save between them.
        while (juce::Time::getCurrentTime().getMilliseconds() > 300)
            juce::Thread::sleep(5);
        const auto startedIn = juce::Time::currentTimeMillis() / 1000;
        first = library.takeRotatingBackup(10);
        // Saving the same set again on a retry must not add a row, since 51 is expected whichever
        // attempt succeeds.
        ASSERT_TRUE(library.saveCues(track("later.mp3"), {{3, 4.0, {}, 0}}));
        second = library.takeRotatingBackup(10);
        if (juce::Time::currentTimeMillis() / 1000 == startedIn)
            break;
        // A pair that crossed into the next second may have left two files. After a fifth miss the
        // folder stays deleted, and the count check below fails.
        TrackLibrary::getBackupDirectory().deleteRecursively();
    }

    EXPECT_EQ(first, second);
    EXPECT_EQ(library.getBackupCount(), 1);
    EXPECT_EQ(sqlite(second, "SELECT count(*) FROM cues;"), "51") << "the second copy replaced the first";
    EXPECT_EQ(sqlite(second, "PRAGMA integrity_check;"), "ok");
}

TEST_F(TrackLibraryBackups, AHandNamedBackupCountsAndSortsAfterEveryDatedOne)
{
    addOldBackups(1);
    const auto manual = TrackLibrary::getBackupDirectory().getChildFile("library-manual.db");
    manual.replaceWithText("manual");
    // Month 4 is May. The dated file was written just now, so its modification time is later than
    // this one. getNewestBackupTime must still return manualTime, which shows that it goes by the
    // last name and not by the latest time.
    const juce::Time manualTime(2021, 5, 4, 3, 2, 1, 0, true);
    ASSERT_TRUE(manual.setLastModificationTime(manualTime));
    // Not backups: other names and folders.
    TrackLibrary::getBackupDirectory().getChildFile("notes.txt").replaceWithText("x");
    TrackLibrary::getBackupDirectory().getChildFile("library-folder.db").createDirectory();

    EXPECT_EQ(library.getBackupCount(), 2);
    EXPECT_EQ(library.getNewestBackupTime(), manualTime);

    // Three backups compete for two places, and the 2020 file loses. Letters sort after digits, so
    // library-manual.db stays behind the new dated name. notes.txt is neither counted nor pruned.
    const auto backup = library.takeRotatingBackup(2);
    EXPECT_EQ(backupNames(), juce::StringArray(backup.getFileName(), "library-manual.db", "notes.txt"));
    EXPECT_EQ(library.getNewestBackupTime(), manualTime);

    // Keeping one: the hand-named file sorts last, but the copy just written survives
    // the pruning, so the returned file is really there.
    juce::Thread::sleep(1100);
    // The pause is longer than a second, so this copy gets a name of its own instead of replacing
    // the previous one.
    const auto only = library.takeRotatingBackup(1);
    ASSERT_TRUE(only.existsAsFile());
    EXPECT_EQ(sqlite(only, "PRAGMA integrity_check;"), "ok");
}

TEST_F(TrackLibraryBackups, BackupToReplacesAnExistingFileAndCreatesItsFolder)
{
    const auto target = folder.file("elsewhere/deeper/copy.db");
    ASSERT_TRUE(target.getParentDirectory().createDirectory());
    target.replaceWithText("not a database");
    ASSERT_TRUE(library.backupTo(target));
    EXPECT_EQ(sqlite(target, "PRAGMA integrity_check;"), "ok");

    // The copy opens as a library of its own with the same data.
    TrackLibrary copy;
    ASSERT_TRUE(copy.open(target));
    EXPECT_EQ(copy.loadCues(track("t7.mp3")).size(), 1u);
    EXPECT_EQ(copy.loadCues(track("t7.mp3"))[0].colour, 0xff102030u);

    ASSERT_TRUE(library.backupTo(folder.file("new/folder/copy.db")));
    EXPECT_EQ(sqlite(folder.file("new/folder/copy.db"), "SELECT count(*) FROM cues;"), "50");
}

TEST_F(TrackLibraryBackups, UnwritableTargetIsReportedAndNothingIsLeftBehind)
{
    const auto blocker = folder.file("a-file");
    blocker.replaceWithText("x");
    // A path below a plain file cannot be created whatever the user's permissions, so the failure
    // does not depend on who runs the test.
    const auto target = blocker.getChildFile("copy.db");

    CapturedLog log;
    EXPECT_FALSE(library.backupTo(target));
    EXPECT_EQ(log.lines(), juce::StringArray("library: cannot create backup at " + target.getFullPathName()));
    EXPECT_FALSE(target.exists());
    EXPECT_EQ(blocker.loadFileAsString(), "x");
}
