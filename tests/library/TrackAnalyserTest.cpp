/*
 * Runs TrackAnalyser on generated audio and checks what it returns, stores, logs and reports. The
 * audio is made once for the suite and only read, while each test opens a library of its own, so
 * no result carries over. A test queues files with enqueue(), the worker thread analyses them in
 * order, and progress lands in reports as the test pumps messages; an empty juce::File closes the
 * run. Tests that must catch the worker in the middle of a file hold it on a named pipe or give it
 * a longer track.
 */
#include "engine/library/import/TrackAnalyser.h"
#include "engine/foundation/LogNumbers.h"
#include "engine/library/database/TrackLibrary.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>

namespace zorvan
{
namespace
{
constexpr double rate = 44100.0;
// Generous: the sanitizer builds analyse many times slower.
constexpr int runTimeoutMs = 240000;

// Clicks on every beat over an A minor chord.
juce::AudioBuffer<float> clicksAndChord(double bpm, double seconds)
{
    // The clicks give the analysis a known tempo. The chord's MIDI notes 57, 60 and 64 (A, C, E)
    // give it a known key, checked later as 9 because 57 mod 12 is 9.
    auto audio = fixtures::clickTrack(bpm, seconds, rate, 0.25);
    const auto chord = fixtures::chord({57, 60, 64}, seconds, rate, 2, 0.2f);
    for (int c = 0; c < 2; ++c)
        audio.addFrom(c, 0, chord, c, 0, audio.getNumSamples());
    return audio;
}

// The generated tracks every test reads; each test has its own library, so each finds
// them unanalysed.
struct Tracks
{
    testkit::TempFolder folder;
    juce::File wav120, mp3128, flac124, clicks140, long60;

    Tracks()
    {
        wav120 = write("clicks-120.wav", clicksAndChord(120.0, 20.0));
        const auto source128 = write("source-128.wav", clicksAndChord(128.0, 20.0));
        mp3128 = folder.file("tagged-128.mp3");
        // AnalysesEachFileStoresItAndReportsIt reads these tags back from the library, so a change
        // here needs one there.
        EXPECT_TRUE(fixtures::convertWithFfmpeg(source128, mp3128,
                                                {"-id3v2_version", "4", "-metadata", "title=Night Ferry", "-metadata",
                                                 "artist=Kalvo Renn", "-metadata", "album=Harbour", "-metadata",
                                                 "genre=House", "-metadata", "TSRC=gb-xyz-24-00017"}));
        const auto source124 = write("source-124.wav", clicksAndChord(124.0, 20.0));
        flac124 = folder.file("clicks-124.flac");
        EXPECT_TRUE(fixtures::convertWithFfmpeg(source124, flac124));
        clicks140 = write("clicks-140.wav", fixtures::clickTrack(140.0, 20.0, rate, 0.25));
        long60 = write("long-60.wav", clicksAndChord(126.0, 60.0));
    }

    juce::File write(const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        const auto file = folder.file(name);
        EXPECT_TRUE(fixtures::writeWav(file, audio, rate));
        return file;
    }
};

// A named pipe that looks like a track: the worker's open blocks on it until release()
// lets it through (and then reads nothing), so a test can look at the analyser while
// a file is being analysed.
class HeldTrack
{
public:
    explicit HeldTrack(const juce::File& fileToUse) : file(fileToUse)
    {
        EXPECT_EQ(mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
    }
    // Lets a blocked worker go when a test leaves early on a failed ASSERT. Locals die before
    // TearDown(), where destroying the analyser could otherwise wait on the open.
    ~HeldTrack() { release(); }

    // Opens and closes the writing end once the worker has opened the reading end.
    bool release()
    {
        if (released)
            return true;
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            // Opening a pipe for writing without blocking fails until a reader has it open, so
            // success shows that the worker has arrived. A blocking open would hang the test if no
            // reader came; this one is retried every 2 ms for up to 20 s.
            const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
            {
                ::close(fd);
                released = true;
                return true;
            }
            juce::Thread::sleep(2);
        }
        return false;
    }

    const juce::File file;

private:
    bool released = false;
};

class CrateAnalyser : public ::testing::Test
{
protected:
    // Rendering and encoding happen once, so the tests must leave these files as they are.
    static void SetUpTestSuite() { tracks = std::make_unique<Tracks>(); }
    static void TearDownTestSuite() { tracks.reset(); }

    void SetUp() override
    {
        // The thread that first creates the MessageManager becomes the message thread, so this has
        // to be the thread that later pumps.
        juce::MessageManager::getInstance();
        ASSERT_TRUE(library.open(folder.file("library.db")));
        analyser = std::make_unique<TrackAnalyser>();
        analyser->library = &library;
        // Appends without a lock, which holds as long as the callback runs on the thread that
        // pumps messages.
        analyser->onProgress = [this](const juce::File& file, int remaining) { reports.push_back({file, remaining}); };
        log.clear();
    }

    void TearDown() override
    {
        // The analyser holds a plain pointer to the library, so it goes before the library closes.
        analyser.reset();
        library.close();
    }

    using Report = std::pair<juce::File, int>;

    // Looks at the last report only, so a test that starts a second run must clear reports first,
    // or the end of the previous run counts.
    bool runEnded() const { return !reports.empty() && reports.back().first == juce::File(); }
    bool waitForRunEnd()
    {
        return testkit::pumpMessagesUntil([this] { return runEnded(); }, runTimeoutMs);
    }

    bool waitUntilCurrent(const juce::File& file)
    {
        const auto end = juce::Time::getMillisecondCounter() + runTimeoutMs;
        while (analyser->getCurrent() != file)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep(1);
        }
        return true;
    }

    static juce::StringArray pathsOf(std::initializer_list<juce::File> files)
    {
        juce::StringArray paths;
        for (const auto& file : files)
            paths.add(file.getFullPathName());
        return paths;
    }

    static inline std::unique_ptr<Tracks> tracks;

    // Members are destroyed from the bottom up: the analyser before the reports and the library it
    // uses, and the folder with the database last.
    testkit::TempFolder folder;
    testkit::LogCapture log;
    TrackLibrary library;
    std::vector<Report> reports;
    std::unique_ptr<TrackAnalyser> analyser;
};

// The rows run in order and build on each other: clicks140 is first analysed by the fourth, the
// fifth can forget 2 only because both files are done by then, and the sixth finds them done
// again.
TEST_F(CrateAnalyser, EnqueueSummaries)
{
    ASSERT_TRUE(analyser->analyse(tracks->wav120)); // analysed before the table runs
    const auto missing = folder.file("missing.wav");
    const auto subfolder = folder.file("folder.wav");
    ASSERT_TRUE(subfolder.createDirectory());

    struct Case
    {
        const char* what;
        juce::StringArray paths;
        bool reanalyse;
        const char* expected;
        bool starts;
    } cases[] = {
        {"an empty list", {}, false, "nothing to analyse", false},
        {"one of each that needs nothing",
         {"tidal:track:12345", missing.getFullPathName(), tracks->wav120.getFullPathName()},
         false,
         "1 already done, 1 missing, 1 that only stream",
         false},
        {"what no juce::File can stand for",
         {"relative/track.wav", "", "track.wav", subfolder.getFullPathName()},
         false,
         "4 missing",
         false},
        {"a file given twice is added once", pathsOf({tracks->clicks140, tracks->clicks140}), false,
         "analysing 1, 1 already queued", true},
        {"re-analysis forgets and analyses every file", pathsOf({tracks->wav120, tracks->clicks140}), true,
         "forgot 2, analysing 2", true},
        {"then they are done again", pathsOf({tracks->wav120, tracks->clicks140}), false, "2 already done", false},
    };
    for (const auto& c : cases)
    {
        reports.clear();
        EXPECT_EQ(analyser->enqueue(c.paths, c.reanalyse), c.expected) << c.what;
        if (c.starts)
            ASSERT_TRUE(waitForRunEnd()) << c.what;
        else
            EXPECT_FALSE(analyser->isThreadRunning()) << c.what;
    }

    TrackAnalyser unattached;
    EXPECT_EQ(unattached.enqueue(juce::Array<juce::File>{tracks->wav120}, false),
              "no library to store the analysis in");
    // Without a library even an empty list gets the library message and not "nothing to analyse",
    // so that check comes first.
    EXPECT_EQ(unattached.enqueue(juce::StringArray{}, true), "no library to store the analysis in");
    EXPECT_FALSE(unattached.analyse(tracks->wav120));
}

TEST_F(CrateAnalyser, AnalysesEachFileStoresItAndReportsIt)
{
    const juce::Array<juce::File> crate{tracks->wav120, tracks->mp3128, tracks->flac124};
    EXPECT_EQ(analyser->enqueue(crate, false), "analysing 3");
    ASSERT_TRUE(waitForRunEnd());

    // Each report gives the number of files left after it, 2, 1, 0, before the empty file.
    EXPECT_EQ(reports, (std::vector<Report>{{tracks->wav120, 2}, {tracks->mp3128, 1}, {tracks->flac124, 0}, {{}, 0}}));
    EXPECT_EQ(analyser->getRemaining(), 0);
    EXPECT_EQ(analyser->getCurrent(), juce::File());

    const std::map<juce::File, double> tempo{
        {tracks->wav120, 120.0}, {tracks->mp3128, 128.0}, {tracks->flac124, 124.0}};
    // The groups are file name, tempo with one decimal, and time, which may carry an exponent. A
    // file name with a space would not match.
    const std::regex line(R"(analyse: (\S+)  (\d+\.\d) BPM  ([0-9.]+(e\+\d+)?) ms)");
    for (const auto& [file, bpm] : tempo)
    {
        const auto stored = library.lookup(file);
        ASSERT_NE(stored, nullptr) << file.getFileName();
        EXPECT_NEAR(stored->beats.bpm, bpm, 1.0) << file.getFileName();
        // 20 s make 8000 slices, and 40 slices are the same 0.1 s that the duration may be off.
        EXPECT_NEAR(stored->waveform.numSlices, 8000, 40) << file.getFileName(); // 400 per second
        EXPECT_NEAR(stored->durationSeconds, 20.0, 0.1) << file.getFileName();
        EXPECT_EQ(stored->sampleRate, rate);
        EXPECT_EQ(stored->channels, 2);
        EXPECT_EQ(stored->key.key, 9) << file.getFileName(); // A minor
        EXPECT_TRUE(stored->key.minor) << file.getFileName();
        EXPECT_EQ(analyser->stateOf(file), 0);

        const auto lines = log.lines();
        int found = 0;
        for (const auto& text : lines)
        {
            std::smatch match;
            const auto s = text.toStdString();
            if (!std::regex_match(s, match, line) || match[1] != file.getFileName().toStdString())
                continue;
            ++found;
            EXPECT_EQ(match[2], fixedNumber(stored->beats.bpm, 1).toStdString()) << s;
            EXPECT_GT(std::stod(match[3]), 0.0) << s;
        }
        EXPECT_EQ(found, 1) << file.getFileName() << "\n" << log.text();
    }

    // Tags of the MP3 fill a row of their own; the WAV has none.
    std::map<juce::String, TrackLibrary::LibraryTrack> listed;
    for (const auto& row : library.listTracks(-1))
        listed[row.path] = row;
    const auto& tagged = listed[tracks->mp3128.getFullPathName()];
    EXPECT_EQ(tagged.source, "tags");
    EXPECT_EQ(tagged.title, "Night Ferry");
    EXPECT_EQ(tagged.artist, "Kalvo Renn");
    EXPECT_EQ(tagged.album, "Harbour");
    EXPECT_EQ(tagged.genre, "House");
    // The tag gb-xyz-24-00017 is stored in capitals and without its dashes.
    EXPECT_EQ(tagged.isrc, "GBXYZ2400017");
    EXPECT_EQ(listed[tracks->wav120.getFullPathName()].source, "analysed");

    // The next list of the same tracks needs nothing.
    EXPECT_EQ(analyser->enqueue(crate, false), "3 already done");
    EXPECT_FALSE(analyser->isThreadRunning());
}

TEST_F(CrateAnalyser, AnImportedTempoGuidesTheDetector)
{
    {
        // The imported row goes in through a connection of its own, closed again before the
        // library is asked for it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(library.getDatabaseFile().getFullPathName().toRawUTF8(), &db), SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO external_tracks (path, source, title, artist, bpm, imported_at) "
                           "VALUES (?, 'rekordbox', 'Clicks', 'Nobody', 140, 0);",
                           -1, &insert, nullptr);
        const auto path = tracks->clicks140.getFullPathName().toStdString();
        sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // sqlite3_close() refuses while a statement is open, so the statement goes first.
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    // Without this check, a row the library cannot see could still let the test pass on detection
    // alone.
    ASSERT_EQ(library.importedBpm(tracks->clicks140), 140.0);

    EXPECT_EQ(analyser->enqueue(juce::Array<juce::File>{tracks->clicks140}, false), "analysing 1");
    ASSERT_TRUE(waitForRunEnd());
    const auto stored = library.lookup(tracks->clicks140);
    ASSERT_NE(stored, nullptr);
    EXPECT_NEAR(stored->beats.bpm, 140.0, 0.5);
}

TEST_F(CrateAnalyser, WhileAFileRuns)
{
    // Queued first, the pipe keeps the worker busy, so the states of the other files stay put
    // while they are checked.
    HeldTrack held(folder.file("held.wav"));
    const auto a = tracks->wav120, b = tracks->mp3128;
    EXPECT_EQ(analyser->enqueue(pathsOf({held.file, a, b}), false), "analysing 3");
    ASSERT_TRUE(waitUntilCurrent(held.file));

    EXPECT_EQ(analyser->stateOf(held.file), 2);
    EXPECT_EQ(analyser->stateOf(a), 1);
    EXPECT_EQ(analyser->stateOf(b), 1);
    EXPECT_EQ(analyser->stateOf(tracks->flac124), 0);
    EXPECT_EQ(analyser->stateOf(juce::File()), 0);
    // Counts the running file too: 1 running and 2 waiting.
    EXPECT_EQ(analyser->getRemaining(), 3);

    // The file being analysed and a queued one are not queued again.
    EXPECT_EQ(analyser->enqueue(pathsOf({held.file, a}), false), "2 already queued");
    EXPECT_EQ(analyser->getRemaining(), 3);

    analyser->cancelPending();
    // Only the waiting files are dropped; the running one stays counted and still gets its report.
    EXPECT_EQ(analyser->getRemaining(), 1);
    EXPECT_EQ(analyser->stateOf(a), 0);
    EXPECT_EQ(analyser->getCurrent(), held.file);

    ASSERT_TRUE(held.release());
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(reports, (std::vector<Report>{{held.file, 0}, {{}, 0}}));
    EXPECT_EQ(log.count("analyse: cannot read held.wav"), 1);
    EXPECT_FALSE(library.isAnalysed(a));
    EXPECT_EQ(analyser->getRemaining(), 0);
}

TEST_F(CrateAnalyser, UnreadableFilesAreReportedAndTheRunGoesOn)
{
    const auto text = folder.file("notes.wav");
    ASSERT_TRUE(text.replaceWithText("not audio at all, only words"));
    const auto cut = folder.file("cut.wav");
    {
        juce::MemoryBlock whole;
        ASSERT_TRUE(tracks->wav120.loadFileAsData(whole));
        // 30 bytes are fewer than the 44 a plain WAV header takes, so no audio is left.
        ASSERT_TRUE(cut.replaceWithData(whole.getData(), 30));
    }
    const auto empty = folder.file("empty.mp3");
    ASSERT_TRUE(empty.create());
    const auto subfolder = folder.file("folder.flac");
    ASSERT_TRUE(subfolder.createDirectory());

    // Directly, one file at a time.
    for (const auto& file : {text, cut, empty, subfolder, folder.file("never-there.wav")})
    {
        log.clear();
        EXPECT_FALSE(analyser->analyse(file)) << file.getFileName();
        EXPECT_EQ(log.lines(), juce::StringArray("analyse: cannot read " + file.getFileName()));
        EXPECT_FALSE(library.isAnalysed(file));
    }

    // In a run, with one file removed after it was queued.
    log.clear();
    // Holding the worker here leaves time to delete gone.wav after it was queued and before its
    // turn; deleted sooner, it would be counted as missing and not queued.
    HeldTrack held(folder.file("held.wav"));
    const auto gone = folder.file("gone.wav");
    ASSERT_TRUE(tracks->wav120.copyFileTo(gone));
    EXPECT_EQ(analyser->enqueue(pathsOf({held.file, text, gone, empty, tracks->wav120}), false), "analysing 5");
    ASSERT_TRUE(waitUntilCurrent(held.file));
    ASSERT_TRUE(gone.deleteFile());
    ASSERT_TRUE(held.release());
    ASSERT_TRUE(waitForRunEnd());

    // Failed files are reported like good ones, and the count falls by one each time, from 4 to 0.
    EXPECT_EQ(reports,
              (std::vector<Report>{{held.file, 4}, {text, 3}, {gone, 2}, {empty, 1}, {tracks->wav120, 0}, {{}, 0}}));
    for (const auto& name : {"held.wav", "notes.wav", "gone.wav", "empty.mp3"})
        EXPECT_EQ(log.count(juce::String("analyse: cannot read ") + name), 1) << name;
    EXPECT_TRUE(library.isAnalysed(tracks->wav120));
}

TEST_F(CrateAnalyser, AClearedCallbackIsNeverCalled)
{
    HeldTrack held(folder.file("held.wav"));
    EXPECT_EQ(analyser->enqueue(pathsOf({held.file, tracks->clicks140}), false), "analysing 2");
    ASSERT_TRUE(waitUntilCurrent(held.file));
    // Cleared while the first file is still running, so the reports of both files and of the run's
    // end would come later.
    analyser->clearProgressCallback();
    ASSERT_TRUE(held.release());
    // With no reports to wait for, the stored result of the second file shows how far the run is.
    ASSERT_TRUE(testkit::pumpMessagesUntil([this] { return library.isAnalysed(tracks->clicks140); }, runTimeoutMs));
    analyser->waitForThreadToExit(runTimeoutMs);
    // Gives messages already posted 200 ms to arrive before the list is checked.
    testkit::pumpMessagesUntil([] { return false; }, 200);
    EXPECT_TRUE(reports.empty());
}

TEST_F(CrateAnalyser, DestroyedMidFileItStoresNothingAndCallsNothing)
{
    const auto file = tracks->long60;
    EXPECT_EQ(analyser->enqueue(juce::Array<juce::File>{file, tracks->wav120}, false), "analysing 2");
    ASSERT_TRUE(waitUntilCurrent(file));
    // Happens during the 60 s track with a second file still waiting. TearDown() later resets an
    // empty pointer, which does nothing.
    analyser.reset();

    // A message posted before the destruction would be delivered here and must not reach the
    // callback.
    testkit::pumpMessagesUntil([] { return false; }, 200);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(library.isAnalysed(file));
    EXPECT_FALSE(library.isAnalysed(tracks->wav120));
    EXPECT_FALSE(log.contains("analyse: long-60.wav"));
}
} // namespace
} // namespace zorvan
