/*
 * Checks what the main window does with the track library and two environment switches at
 * start-up, mostly by reading captured log lines and the files left on disk. The backup rule is
 * tested as a plain function with a fixed clock. The start-up tests share one helper that builds a
 * window without starting the engine, lets it run briefly and waits for the desktop to empty. The
 * log capture and the environment have to be in place before the window is built. The data folder
 * outlives a window, so the tests that depend on its contents clear it first.
 */
#include "app/shell/MainWindow.h"
#include "engine/foundation/DataFolders.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/timecode/TimecodeGenerator.h"
#include "tests/shell/MainWindowTestAccess.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using zorvan::TrackLibrary;

TEST(LibraryBackupRule, DueWhenNoneOrOldOrDatedInTheFuture)
{
    // One reading of the clock serves both the backup ages and the rule, so the exact 24-hour case
    // cannot drift while the test runs.
    const auto now = juce::Time::getCurrentTime();
    const auto hours = [](double h) { return juce::RelativeTime::hours(h); };
    struct Case
    {
        const char* what;
        int count;
        juce::Time newest;
        bool due;
    };
    // The limit is inclusive: 23.99 hours is not due, 24.0 is. A newest time ahead of the clock
    // counts as due, since its negative age would otherwise hold off backups until the clock
    // caught up.
    const Case cases[] = {
        {"no backup yet", 0, juce::Time(), true},
        {"23 hours old", 3, now - hours(23.0), false},
        {"just under a day", 3, now - hours(23.99), false},
        {"exactly 24 hours old", 3, now - hours(24.0), true},
        {"a week old", 10, now - hours(24.0 * 7), true},
        {"dated an hour ahead of the clock", 3, now + hours(1.0), true},
        {"dated a year ahead of the clock", 3, now + hours(24.0 * 365), true},
        {"taken just now", 1, now, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::libraryBackupIsDue(c.count, c.newest, now), c.due) << c.what;
}

namespace
{
juce::Array<juce::File> backups()
{
    // Looks only at the top level of the backup folder. The order of the results is not relied on:
    // the one caller that indexes them has first made sure there is exactly one.
    return TrackLibrary::getBackupDirectory().findChildFiles(juce::File::findFiles, false, "library-*.db");
}

// The splash deletes itself after its fade, and the fade's stand-in follows; the tests
// wait for both so that no window outlives the X connection.
void buildAndCloseWindow()
{
    auto window = std::make_unique<MainWindow>("ZORVAN DECK");
    // Has to come before the message loop runs, because the engine start is a posted message that
    // would otherwise be delivered during the 50 ms below.
    MainWindowTestAccess(*window).cancelEngineStart();
    EXPECT_TRUE(window->isVisible());
    zorvan::testkit::runMessageLoopFor(50);
    window.reset();
    EXPECT_TRUE(zorvan::testkit::runMessageLoopUntil(
        [] { return juce::Desktop::getInstance().getNumComponents() == 0; }, 5000));
}
} // namespace

TEST(MainWindowLibrary, OpensTheLibraryLogsItAndBacksUpWhenDue)
{
    zorvan::testkit::expectPrivateHome();
    zorvan::testkit::ensureGuiEnvironment();
    // With no data folder the library starts with 0 tracks and no backups, which the expected log
    // line and the first backup depend on.
    zorvan::dataDirectory().deleteRecursively();

    {
        zorvan::testkit::LogCapture log;
        buildAndCloseWindow();
        const auto expected =
            "library: " + TrackLibrary::getDefaultDatabaseFile().getFullPathName() + " (0 tracks known)";
        EXPECT_TRUE(log.lines().contains(expected)) << log.lines().joinIntoString("\n");
        EXPECT_TRUE(log.contains("library: backed up to library-")) << log.lines().joinIntoString("\n");
    }
    // Fatal on failure, because the later step changes the date of element 0.
    ASSERT_EQ(backups().size(), 1);

    // A fresh backup: the next start takes none.
    {
        zorvan::testkit::LogCapture log;
        buildAndCloseWindow();
        EXPECT_FALSE(log.contains("backed up")) << log.lines().joinIntoString("\n");
    }
    EXPECT_EQ(backups().size(), 1);

    // A backup dated in the future (a clock that once ran ahead) does not stop backups.
    ASSERT_TRUE(backups()[0].setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::days(30)));
    juce::Thread::sleep(1100); // the new backup's name has a different second
    {
        zorvan::testkit::LogCapture log;
        buildAndCloseWindow();
        EXPECT_TRUE(log.contains("library: backed up to library-")) << log.lines().joinIntoString("\n");
    }
    // The backup dated 30 days ahead stays beside the new one, so the count goes from 1 to 2.
    EXPECT_EQ(backups().size(), 2);
}

TEST(MainWindowLibrary, ALibraryThatCannotOpenIsLoggedAndStartUpGoesOn)
{
    zorvan::testkit::expectPrivateHome();
    zorvan::testkit::ensureGuiEnvironment();
    zorvan::dataDirectory().deleteRecursively();
    // A folder where the database file should be: SQLite cannot open it.
    ASSERT_TRUE(TrackLibrary::getDefaultDatabaseFile().createDirectory());

    zorvan::testkit::LogCapture log;
    buildAndCloseWindow();
    EXPECT_TRUE(log.lines().contains("library: unavailable - analysis will not be cached"))
        << log.lines().joinIntoString("\n");
    EXPECT_FALSE(log.contains("backed up"));
    // Left in place, the folder would also stop the library from opening in a later test that does
    // not clear the data folder.
    TrackLibrary::getDefaultDatabaseFile().deleteRecursively();
}

// All four decks keep their per-track data: a hot cue, a loop and a grid correction set
// on deck 4 come back when the track is loaded again, there or on another deck.
TEST(MainWindowLibrary, EveryDeckStoresItsCuesLoopAndGridInTheLibrary)
{
    zorvan::testkit::expectPrivateHome();
    zorvan::testkit::ensureGuiEnvironment();
    zorvan::dataDirectory().deleteRecursively();
    // The track is written before a window exists, so the folder deleted above is made again here.
    zorvan::dataDirectory().createDirectory();
    const auto track = zorvan::dataDirectory().getChildFile("deck-four.wav");
    ASSERT_TRUE(zorvan::fixtures::writeWav(track, zorvan::fixtures::noise(8.0, 48000.0), 48000.0));
    const auto path = track.getFullPathName().toStdString();

    auto window = std::make_unique<MainWindow>("ZORVAN DECK");
    MainWindowTestAccess engine(*window);
    engine.cancelEngineStart();
    for (int n = 1; n <= 4; ++n)
        EXPECT_NE(engine.deck(n).trackLibrary, nullptr) << "deck " << n;

    auto& deck4 = engine.deck(4);
    ASSERT_TRUE(deck4.loadTrack(path));
    // The edits wait until the analysis has ended, so that the two do not overlap.
    deck4.waitForAnalysis();
    deck4.setCueAt(2, 3.25, "drop");
    deck4.setBeatGridTempo(128.0);
    // Positions are in samples: at 48000 Hz the loop is set from 48000 (1 s) to 144000 (3 s).
    deck4.setPosition(48000);
    deck4.setLoopIn();
    deck4.setPosition(144000);
    deck4.setLoopOut();
    // The reloaded loop is compared with the points the deck reports here, not with 1 and 3
    // seconds, so any adjustment the deck makes to them does not matter.
    const auto loop = deck4.getLoop();
    ASSERT_TRUE(loop.active);

    // Deck 4 shows that a reload restores the data. Deck 3 was never given these edits, so it can
    // only have them from storage the decks share.
    for (const int n : {4, 3})
    {
        auto& deck = engine.deck(n);
        ASSERT_TRUE(deck.loadTrack(path));
        deck.waitForAnalysis();
        EXPECT_TRUE(deck.getCue(2).set) << "deck " << n;
        EXPECT_DOUBLE_EQ(deck.getCue(2).seconds, 3.25) << "deck " << n;
        EXPECT_EQ(deck.getCue(2).name, "drop") << "deck " << n;
        EXPECT_DOUBLE_EQ(deck.getLoop().inSeconds, loop.inSeconds) << "deck " << n;
        EXPECT_DOUBLE_EQ(deck.getLoop().outSeconds, loop.outSeconds) << "deck " << n;
        EXPECT_FLOAT_EQ(deck.getBeatGrid().bpm, 128.0f) << "deck " << n;
    }
    window.reset();
    EXPECT_TRUE(zorvan::testkit::runMessageLoopUntil(
        [] { return juce::Desktop::getInstance().getNumComponents() == 0; }, 5000));
}

TEST(MainWindowSwitches, TimecodeFollowingFromTheEnvironmentIsLoggedOnce)
{
    zorvan::testkit::ensureGuiEnvironment();
    struct Case
    {
        const char* value;
        const char* line;
    };
    const Case cases[] = {{"12", "dvs: following timecode on deck(s) 12 from startup"},
                          {"2", "dvs: following timecode on deck(s) 2 from startup"},
                          {nullptr, nullptr}};
    // The case without a value comes last and removes the variable the earlier ones set, so it
    // also shows that nothing carries over from one window to the next.
    for (const auto& c : cases)
    {
        if (c.value != nullptr)
            setenv("ZORVAN_DVS_ON", c.value, 1);
        else
            unsetenv("ZORVAN_DVS_ON");
        zorvan::testkit::LogCapture log;
        buildAndCloseWindow();
        if (c.line != nullptr)
            EXPECT_TRUE(log.lines().contains(c.line)) << log.lines().joinIntoString("\n");
        else
            EXPECT_FALSE(log.contains("dvs:")) << log.lines().joinIntoString("\n");
    }
    unsetenv("ZORVAN_DVS_ON");
}

TEST(MainWindowSwitches, AControlSignalLengthWritesAndVerifiesTheFile)
{
    zorvan::testkit::expectPrivateHome();
    zorvan::testkit::ensureGuiEnvironment();
    const auto file = zorvan::TimecodeGenerator::getDefaultControlSignalFile();
    // Removed first, so that finding the file at the end proves this run wrote it.
    file.deleteFile();
    setenv("ZORVAN_TIMECODE_WRITE", "0.05", 1);
    {
        zorvan::testkit::LogCapture log;
        buildAndCloseWindow();
        EXPECT_TRUE(log.contains("timecode: wrote ")) << log.lines().joinIntoString("\n");
        EXPECT_TRUE(log.contains("read back correctly at every point")) << log.lines().joinIntoString("\n");
    }
    // The environment belongs to the whole process, so a later test's window would otherwise see
    // the switch too.
    unsetenv("ZORVAN_TIMECODE_WRITE");
    EXPECT_TRUE(file.existsAsFile());
    file.deleteFile();
}
