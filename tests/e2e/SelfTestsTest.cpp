/*
 * Starts the real program once per row of a table, each time with other environment switches, and
 * judges it by its log, its exit code and the pictures it leaves in the data directory. The test
 * first builds one stage folder and seeds the libraries, which all runs share; each run then
 * clears the switches, the log and the old screenshots, starts the program, waits for the expected
 * line prefixes and sees it exit. Checks particular to a run are chosen by its name. The runs
 * depend on their order, since the window size found in the layout shots is what later pictures
 * are measured against.
 */
#include "engine/foundation/DataFolders.h"
#include "engine/library/database/TrackLibrary.h"
#include "tests/library/SeratoChunks.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowCloseRequest.h"

#include <atomic>
#include <cstdlib>
#include <tuple>
#include <vector>

using namespace zorvan;
using namespace zorvan::e2e;

// The real program started with its self-test switches, run after run, from a folder of
// its own: a `tracks` folder with a long 440 Hz tone, a `beattest` folder with a click
// track, a library seeded with playable, streaming and vanished tracks, a Serato library
// in the Music folder and a metadata service on the loopback that answers every request
// with an error. Each run waits for its report lines in the log, then closes the window
// and expects a clean exit.
namespace
{
constexpr double rate = 48000.0;

// A stand-in for the music-metadata service: every request gets "500 Internal Server
// Error", as a service that is down would answer. Loopback only; stops with the object.
class FailingMetadataService : private juce::Thread
{
public:
    // Port 0 lets the system pick a free port, which origin then reports. The thread starts only
    // if the listener could be bound.
    FailingMetadataService() : juce::Thread("fake metadata service")
    {
        if (listener.createListener(0, "127.0.0.1"))
            startThread();
    }
    ~FailingMetadataService() override
    {
        // The exit flag goes up before the listener closes, so that when the closing releases the
        // wait for a connection, the loop sees the flag and ends instead of waiting again.
        signalThreadShouldExit();
        listener.close();
        stopThread(5000);
    }

    juce::String origin() const { return "http://127.0.0.1:" + juce::String(listener.getBoundPort()); }
    // Incremented on the service's thread and read on the test's, hence atomic. It adds up over
    // all runs, as one service outlives them.
    std::atomic<int> requests{0};

private:
    void run() override
    {
        while (!threadShouldExit())
        {
            // The accepted socket comes as a raw pointer that the caller owns. It is null when the
            // wait ends without a connection, as it does once the listener is closed, and the loop
            // condition then decides.
            std::unique_ptr<juce::StreamingSocket> client(listener.waitForNextConnection());
            if (client == nullptr)
                continue;
            char head[4096];
            // One read is enough, because what was asked does not matter. A client that sends
            // nothing within two seconds is not counted but still gets the answer.
            if (client->waitUntilReady(true, 2000) == 1 && client->read(head, sizeof(head), false) > 0)
                ++requests;
            const char answer[] = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
                                  "Content-Length: 6\r\nConnection: close\r\n\r\nbroken";
            // One byte less than the array, to leave out the string's terminating zero. The body
            // \"broken\" has the six bytes that Content-Length announces.
            client->write(answer, (int)sizeof(answer) - 1);
        }
    }

    // As a member this is destroyed before the Thread base, so the destructor above has to stop
    // the thread while the listener still exists.
    juce::StreamingSocket listener;
};

// One start of the program. It holds bare character pointers and owns no text, so whatever they
// point to must live until the run is over.
struct Run
{
    // Shown in failure traces, and compared by the test to choose the run's own checks: a name
    // changed only in the table silently drops those checks.
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    std::vector<const char*> expected; // line prefixes, each of which must appear
    // Limits the wait for the expected lines only; starting and exiting have their own limits in
    // the test.
    int patienceMs;
    // The screenshot and action runs end the program themselves, and run with an empty
    // `tracks` folder: a playing deck 1 would have the view ask before loading onto it.
    bool quitsItself = false;
};

// Every switch of this table's runs, unset before each run so that no run inherits one.
const char* const everySwitch[] = {
    "ZORVAN_EQ_TEST",       "ZORVAN_IMPORT",           "ZORVAN_CUE_TEST",      "ZORVAN_DVS_WATCH",
    "ZORVAN_LIMIT_TEST",    "ZORVAN_BEAT_TEST",        "ZORVAN_DVS_TEST",      "ZORVAN_TIMECODE_WRITE",
    "ZORVAN_MP3_TEST",      "ZORVAN_CDJ_TEST",         "ZORVAN_KEY_TEST",      "ZORVAN_SECRET_TEST",
    "ZORVAN_STREAM_TEST",   "ZORVAN_NAME_TEST",        "ZORVAN_MATCH_TEST",    "ZORVAN_ABOUT_TEST",
    "ZORVAN_REPARSE_TEST",  "ZORVAN_IDENTIFY_TEST",    "ZORVAN_ROUTING_TEST",  "ZORVAN_DRIFT_TEST",
    "ZORVAN_BREAK_RATIO",   "ZORVAN_SOURCE_TEST",      "ZORVAN_RTMP_TEST",     "ZORVAN_VIDEO_TEST",
    "ZORVAN_MIC_TEST",      "ZORVAN_LINEIN_TEST",      "ZORVAN_FX_TEST",       "ZORVAN_SAMPLER_TEST",
    "ZORVAN_SETTINGS_TEST", "ZORVAN_WORDS_TEST",       "ZORVAN_STEM_TEST",     "ZORVAN_WAVE_TEST",
    "ZORVAN_PITCH_TEST",    "ZORVAN_SHOT_TRACKS",      "ZORVAN_SHOT_DELAY_MS", "ZORVAN_SHOT",
    "ZORVAN_SHOT_SKINS",    "ZORVAN_SHOT_TRANSITIONS", "ZORVAN_ACTION_TEST",   "ZORVAN_SHOT_QUIT",
};

// The runs.
std::vector<Run> runs(const juce::File& stage)
{
    // Short files for the words and stem workers, which start real work on them.
    static juce::String wordsFolder, shortTrack, shotTracks, lastWindowShot, deckOneShot, deckFourShot;
    // These strings are static because the table keeps pointers from toRawUTF8 into them, which
    // would dangle if the strings died with this call. Calling runs again reassigns them, so a
    // table from an earlier call must not be used after that.
    wordsFolder = stage.getChildFile("words").getFullPathName();
    shortTrack = stage.getChildFile("words/Alpha - One.wav").getFullPathName();
    // Decks 1 to 4 get a track, an empty piece, a missing file and a track; the fifth
    // piece is one too many.
    const auto one = stage.getChildFile("library/Alpha - One.wav").getFullPathName();
    const auto two = stage.getChildFile("library/Beta - Two.wav").getFullPathName();
    // Cut at the bars, this gives the first track with spaces around it, nothing, the missing file
    // with spaces, then the second and the first track. The expected lines hold the paths without
    // those spaces.
    shotTracks = " " + one + " || /nowhere/missing.wav |" + two + "|" + one;
    deckOneShot = "shot: deck 1 <- " + one;
    deckFourShot = "shot: deck 4 <- " + two;
    lastWindowShot = "shot: " + dataDirectory().getChildFile("window-mtpfx-two-decks.png").getFullPathName();
    // The layout shots must stay ahead of the controller pictures and the transitions, whose
    // checks use the window size found there. Expected prefixes may appear in the log in any
    // order.
    return {
        {"every start-up switch at once",
         {{"ZORVAN_EQ_TEST", "1"},
          {"ZORVAN_IMPORT", "1"},
          {"ZORVAN_LIMIT_TEST", "1"},
          {"ZORVAN_BEAT_TEST", "1"},
          {"ZORVAN_DVS_TEST", "1"},
          {"ZORVAN_TIMECODE_WRITE", "0.05"},
          {"ZORVAN_MP3_TEST", "1"},
          {"ZORVAN_CDJ_TEST", "1"},
          {"ZORVAN_KEY_TEST", "1"},
          {"ZORVAN_SECRET_TEST", "1"},
          {"ZORVAN_STREAM_TEST", "1"},
          {"ZORVAN_NAME_TEST", "1"},
          {"ZORVAN_MATCH_TEST", "1"},
          {"ZORVAN_ABOUT_TEST", "1"},
          {"ZORVAN_REPARSE_TEST", "1"},
          {"ZORVAN_IDENTIFY_TEST", "1"},
          {"ZORVAN_ROUTING_TEST", "1"},
          {"ZORVAN_DRIFT_TEST", "1"},
          {"ZORVAN_SOURCE_TEST", "1"},
          {"ZORVAN_RTMP_TEST", "1"},
          {"ZORVAN_VIDEO_TEST", "make one"},
          {"ZORVAN_MIC_TEST", "1"},
          {"ZORVAN_LINEIN_TEST", "1"},
          {"ZORVAN_FX_TEST", "1"},
          {"ZORVAN_SAMPLER_TEST", "1"},
          {"ZORVAN_SETTINGS_TEST", "1"},
          {"ZORVAN_WORDS_TEST", wordsFolder.toRawUTF8()},
          {"ZORVAN_STEM_TEST", shortTrack.toRawUTF8()}},
         {"=== end EQ response ===",
          "imported 2 tracks, 1 crates  (1 files not on disk)",
          "=== end Serato import ===",
          "=== end limiter ===",
          "=== 1/2 within +/-2 BPM ===",
          "=== end DVS ===",
          "=== end DVS absolute ===",
          "=== end MP3 ===",
          "  exporting 4 of 4 playable tracks",
          "  all checks passed",
          "=== end CDJ export ===",
          "=== end key detection ===",
          "secrets: round trip ok",
          "streaming: OK",
          "names: OK",
          "match: OK",
          "=== end about ===",
          "=== end reparse ===",
          "=== end identify ===",
          "=== routing OK ===",
          "=== drift OK ===",
          "=== broadcast source protocols OK ===",
          "=== RTMP OK ===",
          "=== video OK ===",
          "=== microphone OK ===",
          "=== line input OK ===",
          "=== effects OK ===",
          "=== sampler OK ===",
          "=== settings OK ===",
          "=== words test ===",
          "  1 file(s) in words",
          "stems: ",
          "Found 1 file(s) in tracks/"},
         480000},
        {"the deck tests",
         {{"ZORVAN_CUE_TEST", "1"}, {"ZORVAN_PITCH_TEST", "1"}, {"ZORVAN_WAVE_TEST", "1"}},
         {"Audio engine RUNNING", "=== waveform analysis (", "=== end waveform ===", "cue/loop: test complete",
          "pitch test: complete"},
         180000},
        {"a drift test made to fail",
         {{"ZORVAN_DRIFT_TEST", "1"}, {"ZORVAN_BREAK_RATIO", "1"}},
         {"=== drift FAILED (1) ===", "Found 1 file(s) in tracks/"},
         120000},
        {"a switch that is not \"1\"", {{"ZORVAN_EQ_TEST", "yes"}}, {"Found 1 file(s) in tracks/"}, 120000},
        {"the layout shots",
         {{"ZORVAN_SHOT", "1"}, {"ZORVAN_SHOT_QUIT", "1"}},
         {lastWindowShot.toRawUTF8()},
         120000,
         true},
        {"the controller pictures", {{"ZORVAN_SHOT_SKINS", "1"}, {"ZORVAN_SHOT_QUIT", "1"}}, {"shot: "}, 180000, true},
        {"the layout transitions",
         {{"ZORVAN_SHOT_TRANSITIONS", "1"}, {"ZORVAN_SHOT_QUIT", "1"}},
         {"shot: layout transitions written"},
         180000,
         true},
        {"the action test",
         {{"ZORVAN_ACTION_TEST", "1"}, {"ZORVAN_SHOT_QUIT", "1"}},
         {"action test: 0 unanswered"},
         120000,
         true},
        // The layout shots end the program before the action test is due.
        {"shots with tracks, then the action test after the quit",
         {{"ZORVAN_SHOT", "1"},
          {"ZORVAN_ACTION_TEST", "1"},
          {"ZORVAN_SHOT_QUIT", "1"},
          {"ZORVAN_SHOT_TRACKS", shotTracks.toRawUTF8()},
          {"ZORVAN_SHOT_DELAY_MS", "abc"}},
         {deckOneShot.toRawUTF8(), "shot: deck 2 <-", "shot: deck 3 <- /nowhere/missing.wav", deckFourShot.toRawUTF8(),
          lastWindowShot.toRawUTF8()},
         120000,
         true},
    };
}

// A report frame is a whole line between triple equals signs, whether it opens or closes a report.
bool isFrameLine(const juce::String& line)
{
    return line.startsWith("=== ") && line.endsWith(" ===");
}

// Meant for lines that already passed isFrameLine. A verdict closes a report as well as an \"end\"
// line does: \"=== routing OK ===\", \"=== drift FAILED (1) ===\" and \"=== 1/2 within +/-2 BPM
// ===\" all count.
bool closesAFrame(const juce::String& line)
{
    return line.startsWith("=== end ") || line.endsWith(" OK ===") || line.contains(" FAILED (") ||
           line.contains(" within +/-2 BPM ===");
}

// The report lines that a run's program wrote which mark a failure.
juce::StringArray failureLines(const juce::StringArray& lines)
{
    // The reports word their failures differently, so each wording is listed, with its spaces and
    // colon as part of the match. A line is added once, however many wordings it holds. A new
    // report with another wording needs its own entry here.
    juce::StringArray failures;
    for (const auto& line : lines)
        if (line.contains("<-- FAIL") || line.startsWith("  FAIL ") || line.contains("SOME CASES FAILED") ||
            line.contains("SOME CHECKS FAILED") || line.contains(" FAILED (") || line.contains(": FAIL") ||
            line.contains("round trip FAILED"))
            failures.add(line);
    return failures;
}

// Frames opened and not closed before the next one opens, or at the end. The words test
// has no closing line by design: its jobs report as they run.
juce::StringArray unclosedFrames(const juce::StringArray& lines)
{
    // Keeps at most one open frame. The lines \"=== a ===\", \"=== b ===\", \"=== end b ===\" give
    // \"=== a ===\", since b opened before a was closed. Names are not compared: a closing line
    // clears whatever is open, and one with nothing open is ignored.
    juce::StringArray unclosed;
    juce::String open;
    for (const auto& line : lines)
    {
        if (!isFrameLine(line))
            continue;
        if (closesAFrame(line))
        {
            open = {};
            continue;
        }
        if (open.isNotEmpty())
            unclosed.add(open);
        // The words test still ends the frame before it, through the check above, but is itself
        // remembered as nothing open.
        open = line == "=== words test ===" ? juce::String() : line;
    }
    // A report cut short by the end of the log has no later frame to expose it, so the last one is
    // checked here.
    if (open.isNotEmpty())
        unclosed.add(open);
    return unclosed;
}

// The frequencies the pitch test measured, in step order.
std::vector<double> measuredFrequencies(const juce::StringArray& lines)
{
    std::vector<double> found;
    // The three leading spaces belong to the prefix. The number is read from just after the label,
    // and getDoubleValue stops at the first character that cannot be part of it, so a unit behind
    // it does no harm.
    for (const auto& line : lines)
        if (line.startsWith("   measured: "))
            found.push_back(line.fromFirstOccurrenceOf("measured: ", false, false).getDoubleValue());
    return found;
}

// What `identify` (ImageMagick, written apart from our PNG writer) reads of a picture.
struct PictureFacts
{
    // Zeros stand for a picture that could not be read, and the callers' lower limits on colours
    // then fail.
    int width = 0, height = 0, colours = 0;
};

PictureFacts identify(const juce::File& picture)
{
    juce::ChildProcess identify;
    PictureFacts facts;
    // The format asks for width, height and the number of distinct colours, parted by spaces, so
    // that \"1280 800 950\" becomes three words. Arguments go as a list, so spaces in the path
    // need no quoting.
    if (!identify.start(juce::StringArray{"identify", "-format", "%w %h %k", picture.getFullPathName()}))
        return facts;
    // Reading all output lasts until the tool has finished, which is why the exit code is asked
    // for only afterwards.
    const auto words = juce::StringArray::fromTokens(identify.readAllProcessOutput(), " ", "");
    // Both conditions matter: an error text could also split into three words, and a successful
    // run could print something else.
    if (identify.getExitCode() == 0 && words.size() == 3)
        facts = {words[0].getIntValue(), words[1].getIntValue(), words[2].getIntValue()};
    return facts;
}

juce::Array<juce::File> picturesNamed(const juce::String& pattern)
{
    auto found = dataDirectory().findChildFiles(juce::File::findFiles, false, pattern);
    // The folder search promises no order, and the layout check compares the joined names with a
    // fixed string.
    found.sort();
    return found;
}

// The pictures of the screenshot runs, gone before each run so that each counts its own.
void forgetScreenshots()
{
    // Only the screenshot runs' own pictures go. Panel pictures such as about-panel.png match
    // neither pattern and stay.
    for (const auto* pattern : {"window-*.png", "transition-*.png"})
        for (const auto& picture : picturesNamed(pattern))
            picture.deleteFile();
    dataDirectory().getChildFile("skins").deleteRecursively();
}

// Copies the pictures for a person to look at, when ZORVAN_SCREENSHOT_DIR names a folder.
void keepForLooking(const juce::Array<juce::File>& pictures, const juce::String& prefix)
{
    // An unset variable or a relative path copies nothing. The prefix keeps apart pictures that
    // have the same file name in different runs.
    const auto shots = juce::SystemStats::getEnvironmentVariable("ZORVAN_SCREENSHOT_DIR", {});
    if (shots.isNotEmpty() && juce::File::isAbsolutePath(shots))
        for (const auto& picture : pictures)
            picture.copyFileTo(juce::File(shots).getChildFile(prefix + picture.getFileName()));
}

// Fills the program's default database before its first start. The library object is local, so it
// is gone again before the program opens the same file.
void seedLibrary(const juce::File& stage)
{
    TrackLibrary library;
    ASSERT_TRUE(library.open(TrackLibrary::getDefaultDatabaseFile()));
    // Two seconds of tone, shared by all three files, keep the work of the tests that read them
    // short.
    const auto short_ = fixtures::tone(440.0, 2.0, rate);
    const char* const names[][2] = {{"Alpha", "One"}, {"Beta", "Two"}, {"Gamma", "Three"}};
    for (const auto& name : names)
    {
        const auto file = stage.getChildFile(juce::String("library/") + name[0] + " - " + name[1] + ".wav");
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(fixtures::writeWav(file, short_, rate));
        TrackLibrary::ExternalTrack row;
        row.path = file.getFullPathName();
        row.artist = name[0];
        row.title = name[1];
        row.source = "files";
        ASSERT_TRUE(library.storeExternalTrack(row));
    }
    // Rows that stream, vanished or have no title: skipped by the tests that need a file.
    TrackLibrary::ExternalTrack streamed;
    streamed.path = "tidal:track:4242";
    streamed.title = "Streamed";
    streamed.source = "tidal";
    ASSERT_TRUE(library.storeExternalTrack(streamed));
    // This path is inside the stage, but no file is written for it. It also has no title or
    // artist, so one row covers two odd cases.
    TrackLibrary::ExternalTrack vanished;
    vanished.path = stage.getChildFile("library/Gone - Away.wav").getFullPathName();
    vanished.source = "files";
    ASSERT_TRUE(library.storeExternalTrack(vanished));
}

// Needs seedLibrary to have run, because it copies one of its files. The Music folder lies outside
// the stage, so this writes into the home folder of whoever runs the test.
void seedSeratoLibrary(const juce::File& stage)
{
    using namespace seratoChunks;
    const auto music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    ASSERT_TRUE(music.createDirectory());
    ASSERT_TRUE(stage.getChildFile("library/Alpha - One.wav").copyFileTo(music.getChildFile("serato-one.wav")));
    // Two track entries, of which only serato-one.wav exists, and the single crate below are what
    // the expected line \"imported 2 tracks, 1 crates  (1 files not on disk)\" counts.
    ASSERT_TRUE(write(music.getChildFile("_Serato_/database V2"),
                      text("vrsn", "2.0/Serato Scratch LIVE Database") +
                          chunk("otrk", text("pfil", "serato-one.wav") + text("tsng", "One") + text("tart", "Alpha") +
                                            text("tbpm", "124")) +
                          chunk("otrk", text("pfil", "not-here.wav") + text("tsng", "Missing"))));
    ASSERT_TRUE(write(music.getChildFile("_Serato_/Subcrates/Warm up.crate"),
                      chunk("otrk", text("ptrk", "serato-one.wav")) + chunk("otrk", text("ptrk", "not-here.wav"))));
}
} // namespace

TEST(SelfTests, EverySwitchReportsItsVerdictInTheRealProgram)
{
    // Has to stay ahead of the deletion below, which removes the whole data directory of the
    // current user.
    testkit::expectPrivateHome();
    ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty());
    ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("JACK_DEFAULT_SERVER", {}).isNotEmpty());
    dataDirectory().deleteRecursively();
    ASSERT_TRUE(dataDirectory().createDirectory());

    testkit::TempFolder stage;
    ASSERT_TRUE(stageProgram(stage.path()));
    for (const auto* tool : {"zorvan-words", "zorvan-stems"})
    {
        // The worker programs are optional: one that was not built is left out of the stage, and
        // the table's expected words and stem lines have to appear without it too.
        if (executableDirectory().getChildFile(tool).existsAsFile())
        {
            ASSERT_TRUE(stageProgram(stage.path(), tool));
        }
    }
    ASSERT_TRUE(stage.file("tracks").createDirectory());
    // The tone's 440 Hz is the base of the frequencies expected from the pitch test. This is the
    // single file behind \"Found 1 file(s) in tracks/\".
    ASSERT_TRUE(fixtures::writeWav(stage.file("tracks/tone.wav"), fixtures::tone(440.0, 90.0, rate), rate));
    ASSERT_TRUE(stage.file("beattest").createDirectory());
    ASSERT_TRUE(fixtures::writeWav(stage.file("beattest/bpm-120.wav"), fixtures::clickTrack(120.0, 20.0, rate), rate));
    // The order matters from here on: the words folder and the Serato library both copy a file
    // that this call writes.
    seedLibrary(stage.path());
    ASSERT_TRUE(stage.file("words").createDirectory());
    ASSERT_TRUE(stage.file("library/Alpha - One.wav").copyFileTo(stage.file("words/Alpha - One.wav")));
    seedSeratoLibrary(stage.path());

    // Lives outside the loop so that it answers during every run. Its port is known only once it
    // exists, so the address is put in the environment after this.
    FailingMetadataService metadata;
    ::setenv("ZORVAN_MUSICBRAINZ_URL", metadata.origin().toRawUTF8(), 1);
    ::setenv("ZORVAN_DEVICE", "system", 1);

    // The window's size as the layout shots show it, for the runs after them.
    int windowWidth = 0, windowHeight = 0;
    for (const auto& run : runs(stage.path()))
    {
        SCOPED_TRACE(run.name);
        // Everything is cleared before the run's own switches are set, since the environment
        // belongs to this process and would carry over from the run before. A switch newly used in
        // the table must also join everySwitch.
        for (const auto* name : everySwitch)
            ::unsetenv(name);
        for (const auto& [name, value] : run.environment)
            ::setenv(name, value, 1);
        // A log left from the run before would satisfy the expected prefixes at once, before the
        // new program had written anything.
        dataDirectory().getChildFile("zorvan-deck.log").deleteFile();
        forgetScreenshots();
        const auto tracks = stage.file("tracks"), tracksAside = stage.file("tracks-aside");
        if (run.quitsItself)
        {
            // The full folder is moved aside and an empty one takes its place; both steps are
            // undone after the program has ended, so the next run finds its track again.
            ASSERT_TRUE(tracks.moveFileTo(tracksAside));
            ASSERT_TRUE(tracks.createDirectory());
        }

        const auto started = juce::Time::getMillisecondCounter();
        RunningProgram app;
        ASSERT_TRUE(app.start(stage.file("zorvan-deck"), 60000));
        // Reads the log afresh at every call, so the same lambda serves as the waiting condition
        // and as the list in the failure message.
        const auto missing = [&]
        {
            juce::StringArray absent;
            const auto lines = logLines();
            for (const auto* prefix : run.expected)
                if (indexOf(lines, prefix) < 0)
                    absent.add(prefix);
            return absent;
        };
        // An expectation, not an assertion: when lines are missing, the run still goes on to close
        // the program and put the tracks folder back.
        EXPECT_TRUE(app.waitFor([&] { return missing().isEmpty(); }, run.patienceMs))
            << "missing: " << missing().joinIntoString(" / ") << "\n"
            << logLines().joinIntoString("\n");
        std::cout << run.name << ": " << (juce::Time::getMillisecondCounter() - started) / 1000.0 << " s" << std::endl;

        if (run.quitsItself)
        {
            EXPECT_TRUE(app.waitFor([&] { return !app.process->isRunning(); }, 60000))
                << "it did not end by itself\n"
                << logLines().joinIntoString("\n");
            // A program that failed to end by itself has already been reported above. Closing its
            // window here lets the remaining checks and runs go on.
            if (app.process->isRunning())
                ASSERT_TRUE(testkit::requestWindowClose("ZORVAN DECK"));
            ASSERT_TRUE(tracks.deleteRecursively());
            ASSERT_TRUE(tracksAside.moveFileTo(tracks));
        }
        else
            ASSERT_TRUE(testkit::requestWindowClose("ZORVAN DECK"));
        // The exit code and the last log line mean something only once the process is gone, so all
        // checks on the log come after this wait.
        ASSERT_TRUE(app.waitFor([&] { return !app.process->isRunning(); }, 60000)) << "it did not quit";
        EXPECT_EQ(app.process->exitCode(), 0);

        const auto lines = logLines();
        const auto all = lines.joinIntoString("\n");
        EXPECT_EQ(lines[lines.size() - 1], "ZORVAN DECK shutting down") << all;
        const juce::String name(run.name);
        if (name == "every start-up switch at once")
        {
            // Failure lines are looked for in this run only, as a later run breaks the drift test
            // on purpose and expects its FAILED line. Comparing with an empty list makes a
            // mismatch print the offending lines.
            EXPECT_EQ(failureLines(lines), juce::StringArray()) << all;
            EXPECT_EQ(unclosedFrames(lines), juce::StringArray()) << all;
            // The service answers with errors, so the finished identify report alone does not show
            // that a request was made; the count does.
            EXPECT_GE(metadata.requests.load(), 1) << "identify never asked the service";
            // The tests work with rows that point to this file, and none of them may remove it.
            EXPECT_TRUE(stage.file("library").getChildFile("Alpha - One.wav").existsAsFile());
            for (const auto* picture : {"about-panel.png", "sampler-panel.png", "settings-panel.png"})
                EXPECT_TRUE(dataDirectory().getChildFile(picture).existsAsFile()) << picture;
            // The panels as the program drew them, for a person to look at.
            const auto shots = juce::SystemStats::getEnvironmentVariable("ZORVAN_SCREENSHOT_DIR", {});
            if (shots.isNotEmpty() && juce::File::isAbsolutePath(shots))
                for (const auto& picture : dataDirectory().findChildFiles(juce::File::findFiles, false, "*.png"))
                    picture.copyFileTo(juce::File(shots).getChildFile("program-" + picture.getFileName()));
        }
        else if (name == "the deck tests")
        {
            const auto frequencies = measuredFrequencies(lines);
            // The tone as it is, an octave up, back, an octave down and back. The five percent
            // allows 22 Hz at 440, 44 Hz at 880 and 11 Hz at 220.
            const double expected[] = {440.0, 880.0, 440.0, 220.0, 440.0};
            // Stops the test on a different count, because the loop below indexes both lists
            // together.
            ASSERT_EQ(frequencies.size(), std::size(expected)) << all;
            for (size_t i = 0; i < frequencies.size(); ++i)
                EXPECT_NEAR(frequencies[i], expected[i], expected[i] * 0.05) << "step " << i << "\n" << all;
        }
        else if (name == "a switch that is not \"1\"")
        {
            // The value \"yes\" must leave the switch off, so not a single report line may appear,
            // opening or closing.
            for (const auto& line : lines)
                EXPECT_FALSE(line.startsWith("=== ")) << "a report was written: " << line;
        }
        else if (name == "the layout shots" || name.startsWith("shots with tracks"))
        {
            const auto pictures = picturesNamed("window-*.png");
            juce::StringArray names;
            for (const auto& picture : pictures)
                names.add(picture.getFileName());
            // One comparison of the sorted names catches a missing picture, an extra one and a
            // misspelt one alike.
            EXPECT_EQ(names.joinIntoString(" "),
                      "window-easy-four-decks.png window-easy-two-decks.png window-mtpfx-two-decks.png "
                      "window-pro-four-decks.png window-pro-two-decks.png window-sr2-four-decks.png "
                      "window-sr2-two-decks.png window-zv-four-decks.png window-zv-two-decks.png");
            for (const auto& picture : pictures)
            {
                const auto facts = identify(picture);
                // The limits catch a tiny or nearly blank picture, and also the zeros that
                // identify returns when it could not read the file.
                EXPECT_GE(facts.width, 800) << picture.getFileName();
                EXPECT_GE(facts.colours, 16) << picture.getFileName();
                // The first readable picture of the first layout run sets the size. All later
                // ones, those of the run with tracks included, must match it exactly.
                if (windowWidth == 0)
                    std::tie(windowWidth, windowHeight) = std::pair{facts.width, facts.height};
                EXPECT_EQ(facts.width, windowWidth) << picture.getFileName();
                EXPECT_EQ(facts.height, windowHeight) << picture.getFileName();
            }
            // The list of tracks has a fifth piece, but there is no fifth deck, so no line may
            // mention one.
            EXPECT_EQ(indexOf(lines, "shot: deck 5"), -1) << all;
            // The quit came before the action test was due.
            EXPECT_EQ(indexOf(lines, "action test:"), -1) << all;
            keepForLooking(pictures, name.startsWith("shots with tracks") ? "program-tracks-" : "program-");
        }
        else if (name == "the controller pictures")
        {
            const auto pictures = dataDirectory().getChildFile("skins").findChildFiles(juce::File::findFiles, false);
            int shotLines = 0;
            for (const auto& line : lines)
                shotLines += line.startsWith("shot: ") && line.contains("/skins/skin-") ? 1 : 0;
            // Each file must have its line and no line may lack its file: the log's count of skin
            // pictures is held against the folder's.
            EXPECT_EQ(pictures.size(), shotLines) << all;
            EXPECT_GE(pictures.size(), 10);
            for (const auto* model : {"skin-sr2.png", "skin-mtpfx.png", "skin-ddj-sr.png", "skin-mixtrack-pro-3.png"})
                EXPECT_TRUE(dataDirectory().getChildFile("skins").getChildFile(model).existsAsFile()) << model;
            for (const auto& picture : pictures)
            {
                // Drawn at twice its size: wider than the window it stands in.
                const auto facts = identify(picture);
                // Doubling any whole size gives an even number, so an odd side would mean the
                // picture was not drawn at twice its size.
                EXPECT_EQ(facts.width % 2, 0) << picture.getFileName();
                EXPECT_EQ(facts.height % 2, 0) << picture.getFileName();
                // This has force only after the layout shots: with the width still 0, any readable
                // picture would pass.
                EXPECT_GT(facts.width, windowWidth) << picture.getFileName();
                EXPECT_GE(facts.colours, 16) << picture.getFileName();
            }
            keepForLooking(pictures, "program-");
        }
        else if (name == "the layout transitions")
        {
            const auto pictures = picturesNamed("transition-*.png");
            EXPECT_EQ(pictures.size(), 40);
            for (const auto* picture : {"transition-4-zv-from-easy.png", "transition-easy-from-zv.png"})
                EXPECT_TRUE(dataDirectory().getChildFile(picture).existsAsFile()) << picture;
            for (const auto& picture : pictures)
            {
                const auto facts = identify(picture);
                // A picture taken in the middle of a transition must already have the full window
                // size that the layout shots showed.
                EXPECT_EQ(facts.width, windowWidth) << picture.getFileName();
                EXPECT_EQ(facts.height, windowHeight) << picture.getFileName();
                EXPECT_GE(facts.colours, 16) << picture.getFileName();
            }
            keepForLooking(pictures, "program-");
        }
    }
}
