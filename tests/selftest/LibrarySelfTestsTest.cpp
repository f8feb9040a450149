/*
 * Runs the library self-tests and their helpers on data made on the spot, and compares the lines
 * they log, and the values they return, with exact expectations. Tests that need a library use a
 * fixture that opens a new database in a temporary folder; the selection, progress and row helpers
 * are called directly. Where a report is checked, a LogCapture is set up before the call and its
 * lines are read afterwards. Two tests choose a mode through an environment variable and unset it
 * straight after the call, because the environment belongs to the whole process. Padding inside
 * the expected strings is part of the check.
 */
#include "app/selftest/LibrarySelfTests.h"
#include "app/selftest/IdentifyJob.h"
#include "app/selftest/ScratchFolder.h"
#include "engine/library/export/CdjExport.h"
#include "tests/library/SeratoChunks.h"
#include "tests/services/ScriptedProvider.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The library self-tests on libraries and sticks of the tests' own: the Serato import's
// report and tempo cross-check, the CDJ export's selection, progress, read-back and
// target folder, reparse, and the identify job that the window stops before its library.
namespace zorvan
{
namespace
{
using testkit::LogCapture;

// GoogleTest builds a new fixture object for each test, so tests using it share no rows or files
// through its members. The user's music folder lies outside those members and is cleared
// separately in TearDown.
class LibrarySelfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown deletes the user's music folder with everything in it, which is acceptable only
        // in a home made for the tests. Keep this check ahead of the other set-up.
        testkit::expectPrivateHome();
        ASSERT_TRUE(library.open(folder.file("library.db")));
    }
    // GoogleTest runs this even when an assertion has ended the test early. A _Serato_ folder left
    // behind would otherwise be found by the test that expects none.
    void TearDown() override { music().deleteRecursively(); }

    static juce::File music() { return juce::File::getSpecialLocation(juce::File::userMusicDirectory); }

    // A short stereo tone as a real file, stored as an imported track.
    juce::File addTrack(const juce::String& artist, const juce::String& title)
    {
        // Artist and title become the file name, as in "Alpha - One.wav", so both must be valid
        // there, and a repeated pair would write to the same path.
        const auto file = folder.file("audio/" + artist + " - " + title + ".wav");
        file.getParentDirectory().createDirectory();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // works only in void functions.
        EXPECT_TRUE(fixtures::writeWav(file, fixtures::tone(440.0, 1.0, 44100.0), 44100.0));
        TrackLibrary::ExternalTrack row;
        row.path = file.getFullPathName();
        row.artist = artist;
        row.title = title;
        row.source = "files";
        EXPECT_TRUE(library.storeExternalTrack(row));
        return file;
    }

    // Declared before the library on purpose: members are destroyed in reverse order, so the
    // library goes before the folder that holds its database file.
    testkit::TempFolder folder;
    TrackLibrary library;
};

// Makes track rows straight from paths, without a library. A streaming id such as "tidal:track:1"
// is not an absolute path, which juce::File expects, so the id itself serves as the title.
std::vector<TrackLibrary::LibraryTrack> listed(const juce::StringArray& paths)
{
    std::vector<TrackLibrary::LibraryTrack> tracks;
    for (const auto& path : paths)
    {
        TrackLibrary::LibraryTrack track;
        track.path = path;
        track.title = juce::File::isAbsolutePath(path) ? juce::File(path).getFileNameWithoutExtension() : path;
        tracks.push_back(track);
    }
    return tracks;
}
} // namespace

TEST(SeratoCrossCheck, JudgesEachTempoPairAndLaysOutItsRow)
{
    struct Case
    {
        double ours, theirs;
        const char* row;
    };
    // The columns are our tempo, the imported one, their difference and their ratio. 128 against
    // 64 gives 64.0 and 2.00, hence OURS DOUBLE; 120 against 121.9 gives 0.98 and still counts as
    // a match. With an imported tempo of 0 the ratio is printed as 0.00, and the row is a
    // disagreement.
    const Case cases[] = {
        {128.0, 64.0, "  128.0 |   64.0 |  64.0 |  2.00 | OURS DOUBLE  A - B"},
        {70.0, 140.0, "   70.0 |  140.0 | -70.0 |  0.50 | OURS HALF  A - B"},
        {120.0, 121.9, "  120.0 |  121.9 |  -1.9 |  0.98 | match  A - B"},
        {120.0, 0.0, "  120.0 |    0.0 | 120.0 |  0.00 | DISAGREE  A - B"},
    };
    for (const auto& c : cases)
    {
        TrackLibrary::BpmComparison row;
        row.artist = "A";
        row.title = "B";
        row.analysedBpm = c.ours;
        row.importedBpm = c.theirs;
        EXPECT_EQ(selftest::bpmCrossCheckRow(row), c.row) << c.ours << " / " << c.theirs;
    }
}

TEST(CdjExportSelection, KeepsExistingFilesInOrderAndCapsTheSample)
{
    testkit::TempFolder folder;
    juce::StringArray hundred;
    for (int i = 0; i < 100; ++i)
    {
        const auto file = folder.file("track " + juce::String(i).paddedLeft('0', 3) + ".wav");
        ASSERT_TRUE(file.create().wasOk());
        hundred.add(file.getFullPathName());
    }
    juce::StringArray mixed = hundred;
    // The second insertion counts the first: the stream sits before track 005 and the vanished
    // file between 005 and 006. With gaps this early, a selection that lost the order or kept a
    // wrong entry would differ from the list of hundred at once.
    mixed.insert(5, "tidal:track:123");
    mixed.insert(7, folder.file("vanished.wav").getFullPathName());

    struct Case
    {
        const char* name;
        juce::StringArray paths;
        const char* mode;
        int expected;
    };
    const Case cases[] = {
        {"a sample of 40", hundred, "1", 40},
        {"the whole library", hundred, "all", 100},
        {"streams and vanished files drop out", mixed, "all", 100},
        {"streaming only", {"tidal:track:1", "tidal:track:2"}, "all", 0},
    };
    for (const auto& c : cases)
    {
        const auto chosen = selftest::cdjSelection(listed(c.paths), c.mode);
        // Fatal, so that the loop below compares paths only when the count is right. The loop also
        // pins which tracks a sample takes: the first 40, in library order.
        ASSERT_EQ((int)chosen.size(), c.expected) << c.name;
        for (size_t i = 0; i < chosen.size(); ++i)
            EXPECT_EQ(chosen[i].path, hundred[(int)i]) << c.name;
    }
}

TEST(CdjExportProgress, LogsEveryTenthTrackAndTheLast)
{
    // As the export calls it: each track's index before it is copied, then the total.
    juce::StringArray lines;
    // Index 0 is a multiple of ten as well, but must give no line, since nothing has been copied
    // by then. The final call, 25 of 25, is logged although 25 is not a multiple of ten.
    for (int done = 0; done <= 25; ++done)
        if (const auto line = selftest::cdjProgressLine(done, 25); line.isNotEmpty())
            lines.add(line);
    EXPECT_EQ(lines, juce::StringArray({"  copied 10 of 25", "  copied 20 of 25", "  copied 25 of 25"}));
}

TEST_F(LibrarySelfTest, CdjExportOfOnlyStreamingTracksExportsNothing)
{
    // The library holds a row, so the message about no playable tracks has to come from leaving
    // out streams and not from an empty list.
    TrackLibrary::ExternalTrack streamed;
    streamed.path = "tidal:track:77";
    streamed.title = "Streamed";
    streamed.source = "tidal";
    ASSERT_TRUE(library.storeExternalTrack(streamed));
    // Set up after the row is stored, so the exact comparison below covers what the report logs.
    // It also shows that the early way out still closes the frame.
    LogCapture log;
    ::setenv("ZORVAN_CDJ_TEST", "1", 1);
    runCdjExportTest(library);
    ::unsetenv("ZORVAN_CDJ_TEST");
    EXPECT_EQ(log.lines(),
              juce::StringArray({"", "=== CDJ export ===", "  no playable tracks in the library - nothing to export",
                                 "=== end CDJ export ===", ""}));
}

// The read-back on a real stick: sound, then with one analysis file damaged.
TEST_F(LibrarySelfTest, CdjReadBackFailsWhenAnAnalysisFileIsCorrupted)
{
    addTrack("Alpha", "One");
    addTrack("Beta", "Two");
    const auto stick = folder.file("stick");
    ASSERT_TRUE(stick.createDirectory());
    const auto result = CdjExport::exportTracks(library, library.listTracks(-1), stick, "ZORVAN TEST", {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error;
    // This count is what the read-back is told to expect in both halves below, so it has to be
    // right before either starts.
    ASSERT_EQ(result.tracks, 2);

    {
        // The inner block ends this capture before the second begins; the damaged run is then
        // judged by its own lines alone.
        LogCapture log;
        EXPECT_TRUE(selftest::reportCdjReadBack(stick, result.tracks, true)) << log.text();
        // Two tracks by two artists fix the first two counts; the rest of the line may vary.
        EXPECT_TRUE(log.hasLine("    tracks 2, artists 2, albums 0, genres 0, keys 0, colours 0") ||
                    log.anyStartsWith("    tracks 2, artists 2"))
            << log.text();
        EXPECT_TRUE(log.hasLine("    playlists 1, playlist entries 2")) << log.text();
        EXPECT_TRUE(log.hasLine("    titles read back: 2 of 2")) << log.text();
        EXPECT_TRUE(log.anyStartsWith("  ANLZ: 2 files, ")) << log.text();
        EXPECT_EQ(log.lines()[log.lines().size() - 1], "  all checks passed");
        EXPECT_FALSE(log.contains("FAIL")) << log.text();
    }

    // getChildFile takes a path with a leading slash as absolute on this machine, so the first
    // character is dropped to stay on the stick.
    const auto analysis = stick.getChildFile(CdjExport::analysisPathFor(1).substring(1));
    ASSERT_TRUE(analysis.existsAsFile());
    // The file stays in place with text for contents, so the failure must come from reading it and
    // not from a missing file.
    ASSERT_TRUE(analysis.replaceWithText("PMAI not really"));
    LogCapture log;
    EXPECT_FALSE(selftest::reportCdjReadBack(stick, result.tracks, true));
    EXPECT_TRUE(log.anyStartsWith("  ANLZ0000.DAT: ")) << log.text();
    // One of the two files no longer counts, and 1 file for 2 tracks breaks the rule of one
    // analysis file per track on the next line.
    EXPECT_TRUE(log.anyStartsWith("  ANLZ: 1 files, ")) << log.text();
    EXPECT_TRUE(log.hasLine("  one analysis file per track was expected   <-- FAIL")) << log.text();
    EXPECT_EQ(log.lines()[log.lines().size() - 1], "  SOME CHECKS FAILED");
}

// The target has a fixed name in the shared temporary folder: anything there that is not
// a folder of this user's own is left alone, and what the test makes only its user reads.
TEST_F(LibrarySelfTest, CdjTargetIsRefusedWhenALinkOrAnotherUsersAndMadePrivate)
{
    const auto elsewhere = folder.file("precious");
    ASSERT_TRUE(elsewhere.createDirectory());
    ASSERT_TRUE(elsewhere.getChildFile("keep.txt").replaceWithText("mine"));

    const auto link = folder.file("link-target");
    // The link leads to a folder of this same user, so a check that followed it would find nothing
    // to refuse. The kept file shows that nothing was deleted through the link.
    ASSERT_EQ(::symlink(elsewhere.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(selftest::recreateCdjTarget(link), "is a symbolic link");
    EXPECT_TRUE(elsewhere.getChildFile("keep.txt").existsAsFile());

    const auto plainFile = folder.file("a-file");
    ASSERT_TRUE(plainFile.replaceWithText("x"));
    EXPECT_EQ(selftest::recreateCdjTarget(plainFile), "is not a folder");

    const auto own = folder.file("own-target");
    ASSERT_TRUE(own.getChildFile("old/stale.txt").create().wasOk());
    // An empty text means success; the refusals return their reason. The stale file lies one
    // folder down, so the old contents have to go recursively.
    EXPECT_EQ(selftest::recreateCdjTarget(own), "");
    EXPECT_FALSE(own.getChildFile("old").exists());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(own.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 gives the owner full
    // access and nobody else any.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Giving a folder to another user takes root, so this part is skipped otherwise. Root could
    // delete the folder despite its owner, which means the refusal has to come from the ownership
    // check itself.
    if (::geteuid() == 0)
    {
        const auto theirs = folder.file("their-target");
        ASSERT_TRUE(theirs.getChildFile("their.txt").create().wasOk());
        ASSERT_EQ(::chown(theirs.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_EQ(selftest::recreateCdjTarget(theirs), "belongs to another user");
        EXPECT_TRUE(theirs.getChildFile("their.txt").existsAsFile());
    }
}

// The short-lived files of the landed tests go into a folder nobody else can have made.
TEST(ScratchFolder, IsPrivateKeepsTheNamesAndGoesWithItsFiles)
{
    // Outlives the block, so the path can still be checked once the scratch folder has been
    // destroyed.
    juce::File made;
    {
        const selftest::ScratchFolder scratch;
        ASSERT_TRUE(scratch.isValid());
        const auto file = scratch.file("zorvan-sampler-test.wav");
        EXPECT_EQ(file.getFileName(), "zorvan-sampler-test.wav");
        made = file.getParentDirectory();
        EXPECT_TRUE(made.getFileName().startsWith("zorvan-selftest-"));
        EXPECT_EQ(made.getParentDirectory(), juce::File::getSpecialLocation(juce::File::tempDirectory));
        struct stat info
        {
        };
        // lstat does not follow links, so S_ISDIR holds only for a real folder at this path.
        ASSERT_EQ(::lstat(made.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Leaves a file inside, so the destructor has to remove a folder that is not empty.
        ASSERT_TRUE(file.replaceWithText("x"));
    }
    EXPECT_FALSE(made.exists());
}

TEST_F(LibrarySelfTest, SeratoImportWithoutALibraryClosesItsFrame)
{
    LogCapture log;
    runSeratoImportTest(library);
    EXPECT_EQ(log.lines(), juce::StringArray({"", "=== Serato import ===", "no _Serato_ folder found on any volume",
                                              "=== end Serato import ===", ""}));
}

TEST_F(LibrarySelfTest, SeratoImportReportsTracksMissingFilesCratesAndTheCrossCheck)
{
    using namespace seratoChunks;
    ASSERT_TRUE(music().createDirectory());
    ASSERT_TRUE(music().getChildFile("here.mp3").replaceWithText("a"));
    // Each otrk chunk wraps one track's fields, with paths relative to the folder that holds
    // _Serato_. The second track has no tbpm, which the report shows as 0.0 BPM, and its file was
    // not created.
    ASSERT_TRUE(write(music().getChildFile("_Serato_/database V2"),
                      text("vrsn", " 2.0/Serato ") +
                          chunk("otrk", text("pfil", "here.mp3") + text("tsng", "Song") + text("tart", "Artist") +
                                            text("tbpm", "124")) +
                          chunk("otrk", text("pfil", "gone.mp3") + text("tsng", "Lost") + text("tart", "Nobody"))));
    // A crate names its tracks with ptrk instead of pfil, and its own name comes from the file
    // name. The missing track still counts towards the crate's two.
    ASSERT_TRUE(write(music().getChildFile("_Serato_/Subcrates/Set.crate"),
                      chunk("otrk", text("ptrk", "gone.mp3")) + chunk("otrk", text("ptrk", "here.mp3"))));

    LogCapture log;
    runSeratoImportTest(library);
    const auto serato = music().getChildFile("_Serato_").getFullPathName();
    EXPECT_TRUE(log.hasLine("  " + serato + "  [2.0/Serato]  2 tracks, 1 crates")) << log.text();
    EXPECT_TRUE(log.hasLine("     124.0 BPM  Artist - Song")) << log.text();
    EXPECT_TRUE(log.hasLine("       0.0 BPM  Nobody - Lost   [file not found]")) << log.text();
    EXPECT_TRUE(log.hasLine("    crate 'Set': 2 tracks")) << log.text();
    EXPECT_TRUE(log.hasLine("imported 2 tracks, 2 crates  (1 files not on disk)") ||
                log.hasLine("imported 2 tracks, 1 crates  (1 files not on disk)"))
        << log.text();
    // Neither track has been analysed here, so there is no pair of tempos to compare.
    EXPECT_TRUE(log.anyStartsWith("no BPM comparison yet")) << log.text();
    // The closing line is the last but one, because an empty line follows it.
    EXPECT_EQ(log.lines()[log.lines().size() - 2], "=== end Serato import ===");
    EXPECT_EQ((int)library.listTracks(-1).size(), 2);
}

TEST(ReparseSelection, TakesAtMost30UnnamedTracksOrAllOfThem)
{
    std::vector<TrackLibrary::LibraryTrack> tracks;
    // Of the 50 tracks, five have an artist (9, 19, 29, 39, 49) and number 3 has no title. That
    // leaves 44 candidates, so it is the cap that brings the sample down to 30. "all" skips the
    // filter too and returns the full 50.
    for (int i = 0; i < 50; ++i)
    {
        TrackLibrary::LibraryTrack track;
        track.path = "/m/" + juce::String(i) + ".mp3";
        track.title = i == 3 ? juce::String() : "Someone - Song " + juce::String(i);
        track.artist = i % 10 == 9 ? "Named" : "";
        tracks.push_back(track);
    }
    const auto some = selftest::reparseSelection(tracks, "1");
    ASSERT_EQ((int)some.size(), 30);
    for (const auto& track : some)
        EXPECT_TRUE(track.artist.isEmpty() && track.title.isNotEmpty()) << track.path;
    EXPECT_EQ(some.front().path, "/m/0.mp3");
    EXPECT_EQ((int)selftest::reparseSelection(tracks, "all").size(), 50);
}

TEST_F(LibrarySelfTest, ReparseShowsAtMost25Changes)
{
    // Each row is stored wrongly split: artist "00", title "Artist - Title 0". Reparsing should
    // turn it into "Artist" and "Title 0", so there are 40 changes for a limit of 25. The paths
    // need no files behind them.
    for (int i = 0; i < 40; ++i)
    {
        TrackLibrary::ExternalTrack row;
        row.path = "/m/" + juce::String(i).paddedLeft('0', 2) + " - Artist - Title " + juce::String(i) + ".mp3";
        row.artist = juce::String(i).paddedLeft('0', 2);
        row.title = "Artist - Title " + juce::String(i);
        row.source = "files";
        ASSERT_TRUE(library.storeExternalTrack(row));
    }
    LogCapture log;
    ::setenv("ZORVAN_REPARSE_TEST", "all", 1);
    runReparseTest(library);
    ::unsetenv("ZORVAN_REPARSE_TEST");
    EXPECT_EQ(log.count("    -> [Artist] [Title "), 25) << log.text();
    EXPECT_TRUE(log.hasLine("=== end reparse ===")) << log.text();
}

// A provider that takes its time over each answer, as a real service does.
class SlowProvider : public testkit::ScriptedProvider
{
public:
    Page<StreamingTrack> identify(const juce::String&, const juce::String&) override
    {
        // Counted before the wait, so the test sees a question as soon as it is asked. The counter
        // is atomic because the job asks while the test thread reads it.
        ++asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return {};
    }
    std::atomic<int> asked{0};
};

// The window stops the job before its library goes: the walk ends at the next track,
// and the report still gets its summary and closing line.
TEST_F(LibrarySelfTest, IdentifyJobStopsOnRequestAndStillClosesItsReport)
{
    std::vector<TrackLibrary::LibraryTrack> tracks;
    // At 40 ms an answer, 200 questions one after another would take 8 s. That is well over the 2
    // s allowed below, so a job that finished its walk instead of stopping would be noticed.
    for (int i = 0; i < 200; ++i)
    {
        TrackLibrary::LibraryTrack track;
        track.path = "/m/song " + juce::String(i) + ".mp3";
        track.title = "Song " + juce::String(i);
        tracks.push_back(track);
    }
    SlowProvider provider;
    LogCapture log;
    // Declared after the provider and the log, so it is destroyed before them even if an assertion
    // ends the test early; the walk uses both until it stops.
    auto job = std::make_unique<IdentifyJob>();
    ASSERT_TRUE(job->start(library, provider, tracks, false));
    EXPECT_FALSE(job->start(library, provider, tracks, false)) << "one walk at a time";
    // Waits until the walk is under way; a stop before the first question would prove little.
    while (provider.asked < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto stopping = juce::Time::getMillisecondCounter();
    // Destroying the job is the request to stop. The summary and closing line must be in the log
    // by the time this returns, since they are read right after it.
    job.reset();
    // Unsigned subtraction stays right even if the millisecond counter wraps round in between.
    EXPECT_LT(juce::Time::getMillisecondCounter() - stopping, 2000u);
    EXPECT_LT(provider.asked.load(), 200);
    EXPECT_TRUE(log.anyStartsWith("identify: DONE in ")) << log.text();
    EXPECT_EQ(log.lines()[log.lines().size() - 1], "=== end identify ===");
}
} // namespace zorvan
