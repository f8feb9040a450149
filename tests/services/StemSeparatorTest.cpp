// The stem separator against a stand-in zorvan-stems: a python3 script put in the
// program folder that records its arguments, prints the tool's line forms, writes an
// eight-channel (or a stereo, or no) WAV and exits as the test chose.
#include "engine/services/tools/StemSeparator.h"
#include "engine/formats/AudioFormats.h"
#include "engine/formats/StemCache.h"
#include "engine/services/tools/ServiceTools.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <map>

using namespace zorvan;

namespace
{
// Behaviour comes from fake-stems.json beside the script: "default", then the entry
// named after the input file's name. Keys: lines (printed to standard output), hang
// (wait for a file "go" beside the script), write ("eight", "stereo" or "none"),
// signal (end by SIGKILL), exit (the code).
const char* const fakeTool = R"py(#!/usr/bin/env python3
import json, os, signal, sys, time, wave
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "calls.txt"), "a") as calls:
    calls.write(json.dumps(sys.argv) + "\n")
with open(os.path.join(here, "fake-stems.json")) as f:
    config = json.load(f)
name = os.path.basename(sys.argv[2]) if len(sys.argv) > 2 else ""
behaviour = dict(config.get("default", {}))
behaviour.update(config.get(name, {}))
with open(os.path.join(here, "pid-" + name), "w") as f:
    f.write(str(os.getpid()))
sys.stderr.write("progress 0.99\n(99% from standard error\n")
sys.stderr.flush()
for line in behaviour.get("lines", []):
    print(line, flush=True)
if behaviour.get("hang"):
    while not os.path.exists(os.path.join(here, "go")):
        time.sleep(0.02)
shape = behaviour.get("write", "eight")
if shape != "none":
    channels = 8 if shape == "eight" else 2
    out = wave.open(sys.argv[3], "wb")
    out.setnchannels(channels)
    out.setsampwidth(2)
    out.setframerate(44100)
    out.writeframes(b"\x10\x00" * channels * 441)
    out.close()
    print("done " + sys.argv[3], flush=True)
if behaviour.get("signal"):
    os.kill(os.getpid(), signal.SIGKILL)
sys.exit(behaviour.get("exit", 0))
)py";

// This is a limit, not a delay: a wait ends as soon as its condition holds.
constexpr int waitMs = 120000; // generous: a loaded machine may take seconds to start python

// Makes a list from strings computed at run time, so that a whole argument list can be compared in
// one check.
juce::StringArray strings(std::initializer_list<juce::String> items)
{
    juce::StringArray result;
    for (const auto& item : items)
        result.add(item);
    return result;
} // generous: CI machines may be far slower than this one

// Gives each test its own program folder and a real separator that starts the script there as a
// process. Tests steer the script through files: fake-stems.json sets its behaviour before it
// starts and "go" releases a hanging run. They learn what ran from calls.txt and the pid files.
// Outcomes arrive on the message thread, so a test has to pump messages while it waits for them.
class StemSeparatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creating the message manager here makes the test's thread the message thread, which the
        // check in onDone relies on.
        juce::MessageManager::getInstance();
        program = folder.file("install/usr/bin");
        ASSERT_TRUE(program.createDirectory());
        serviceToolsTesting::setProgramFolder(program);
        tool = program.getChildFile("zorvan-stems");
        // The explicit "\n" matters: with JUCE's default line ending the first line would end in a
        // carriage return, and the system would look for an interpreter of that name.
        ASSERT_TRUE(tool.replaceWithText(fakeTool, false, false, "\n"));
        ASSERT_TRUE(tool.setExecutePermission(true));
        weights = program.getChildFile("zorvan-stems-4s-f16.bin");
        // The script never opens the weights, so any text will do; the separator just has to find
        // the file.
        ASSERT_TRUE(weights.replaceWithText("weights"));
        // The script opens this file on each start, so it must exist even when a test sets
        // nothing. An empty object means eight channels written and exit code 0.
        configure("{}");
        separator = std::make_unique<StemSeparator>();
        separator->onDone = [this](juce::File track, bool ok, juce::String message)
        {
            EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
            // Outcomes are keyed by file name without the folder, so tracks within one test need
            // different names. A second outcome for the same name replaces the first here but
            // still raises outcomeCount.
            outcomes[track.getFileName()] = {ok, message};
            ++outcomeCount;
        };
    }

    void TearDown() override
    {
        // Releases a script that a failed test may have left hanging, before the separator is
        // destroyed.
        program.getChildFile("go").create();
        // The worker must be gone before the program folder is reset and before the members that
        // onDone and the log capture use are destroyed.
        separator.reset();
        serviceToolsTesting::setProgramFolder({});
    }

    void configure(const juce::String& json)
    {
        // The script reads this once, at its start. A run already under way keeps its old
        // behaviour, and the next one follows the new text.
        program.getChildFile("fake-stems.json").replaceWithText(json, false, false, "\n");
    }

    juce::File track(const juce::String& name)
    {
        const auto file = folder.file("music/" + name);
        file.getParentDirectory().createDirectory();
        // An existing file is left alone, so asking twice for a name gives the same track. It also
        // means that calling this for a deleted track would bring it back.
        if (!file.existsAsFile())
            fixtures::writeWav(file, fixtures::tone(440.0, 0.05, 8000.0, 2), 8000.0);
        return file;
    }

    // Every argument list the tool was started with, in order.
    std::vector<juce::StringArray> calls() const
    {
        std::vector<juce::StringArray> result;
        juce::StringArray lines;
        // Before the first run there is no calls.txt; the list of lines then stays empty and so
        // does the result.
        program.getChildFile("calls.txt").readLines(lines);
        for (const auto& line : lines)
        {
            if (line.isEmpty())
                continue;
            juce::StringArray arguments;
            // Each line is Python's sys.argv as a JSON array: index 0 is the script itself, 1 the
            // weights, 2 the input and 3 the stem file.
            const auto parsed = juce::JSON::parse(line);
            if (const auto* array = parsed.getArray())
                for (const auto& argument : *array)
                    arguments.add(argument.toString());
            result.push_back(arguments);
        }
        return result;
    }

    // The count is the total since SetUp, not the number still to come: a test that has seen two
    // outcomes and expects two more waits for 4.
    bool waitForOutcomes(int count)
    {
        return testkit::pumpMessagesUntil([&] { return outcomeCount >= count; }, waitMs);
    }

    // Waits until the tool runs on `file` (its pid file is there) and returns its pid.
    int waitForRunningTool(const juce::File& file)
    {
        const auto pidFile = program.getChildFile("pid-" + file.getFileName());
        // Python creates the file empty and then writes to it, so waiting for mere existence could
        // read no number. The file stays after the script ends: it proves a start, not that the
        // tool is still running.
        testkit::pumpMessagesUntil([&] { return pidFile.getSize() > 0; }, waitMs);
        // If the wait ran out, the missing or empty file reads as 0, which a caller can tell from
        // a real pid.
        return pidFile.loadFileAsString().getIntValue();
    }

    // Declared first and so destroyed last, after everything that uses files inside it.
    testkit::TempFolder folder;
    juce::File program, tool, weights;
    std::unique_ptr<StemSeparator> separator;
    std::map<juce::String, std::pair<bool, juce::String>> outcomes;
    // Counts each call of onDone, so a repeated outcome shows up that the map would hide. It needs
    // no lock, as it is written and read on the message thread.
    int outcomeCount = 0;
    testkit::LogCapture log;
};

// Runs one job for each way the tool can end and compares outcome, log line and arguments. The
// exit code is judged before the file: written-but-3.wav leaves an eight-channel file and still
// fails with exit 3. With exit 0 the file decides, so a stereo file or none gives the unusable
// cache message. A kill by signal 9 is reported as 128 + 9 = 137.
TEST_F(StemSeparatorTest, OutcomeOfARunFollowsExitCodeAndStemFile)
{
    struct Case
    {
        const char* name;
        const char* behaviour;
        bool ok;
        const char* message;
    } cases[] = {
        {"written.wav", R"({"write": "eight"})", true, "stems ready"},
        {"failed.wav", R"({"write": "none", "exit": 3})", false, "separation failed (exit 3)"},
        {"killed.wav", R"({"write": "none", "signal": true})", false, "separation failed (exit 137)"},
        {"stereo.wav", R"({"write": "stereo"})", false, "the tool finished but the cache is not usable"},
        {"nothing.wav", R"({"write": "none"})", false, "the tool finished but the cache is not usable"},
        {"written-but-3.wav", R"({"write": "eight", "exit": 3})", false, "separation failed (exit 3)"},
    };
    // Joins the rows into one object keyed by track name, since the jobs run back to back and the
    // script picks its own entry at each start. The length is 1 while only the brace is there, so
    // the first row gets no comma.
    juce::String json = "{";
    for (const auto& c : cases)
        json << (json.length() > 1 ? ", " : "") << "\"" << c.name << "\": " << c.behaviour;
    configure(json + "}");

    // Just the start of the line is compared: the number waiting depends on how many jobs the
    // worker has already taken.
    for (const auto& c : cases)
        EXPECT_TRUE(separator->enqueue(track(c.name)).startsWith("queued " + juce::String(c.name))) << c.name;
    ASSERT_TRUE(waitForOutcomes((int)std::size(cases)));

    const auto runs = calls();
    // Must stop the test on a mismatch, because the loop below indexes runs by case.
    ASSERT_EQ(runs.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto file = track(c.name);
        EXPECT_EQ(outcomes[c.name], std::make_pair(c.ok, juce::String(c.message)));
        EXPECT_TRUE(log.hasLine("stems: " + juce::String(c.name) + " - " + c.message)) << log.text();
        // In queue order, with full paths: the tool, the weights, the track, the stem file.
        EXPECT_EQ(runs[i], strings({tool.getFullPathName(), weights.getFullPathName(), file.getFullPathName(),
                                    StemCache::fileFor(file).getFullPathName()}));
        if (c.ok)
        {
            EXPECT_TRUE(StemCache::isReady(file));
        }
        // A finished track reports -1, whether it succeeded or failed, which sets it apart from a
        // waiting one at 0.
        EXPECT_EQ(separator->progressFor(file), -1.0f);
    }
    EXPECT_FALSE(separator->running.load());
}

// A hanging script holds the job open after its printed lines, so the state during a run can be
// checked without racing its end.
TEST_F(StemSeparatorTest, ProgressIsReadFromStandardOutputWhileTheToolRuns)
{
    configure(R"({"default": {"hang": true, "lines": ["threads 1", "progress 0.25"]}})");
    const auto file = track("slow.wav");
    // The count includes the new job itself, hence 1 on an idle separator.
    ASSERT_EQ(separator->enqueue(file), "queued slow.wav for separation (1 waiting)");
    // Holds whether or not the worker has taken the job yet, so no wait is needed first.
    EXPECT_TRUE(separator->isPendingOrRunning(file));
    // Standard error says 0.99; only standard output counts.
    EXPECT_TRUE(testkit::pumpMessagesUntil([&] { return separator->progressFor(file) == 0.25f; }, waitMs))
        << separator->progressFor(file);
    EXPECT_TRUE(separator->running.load());
    // The running job has left the queue, so it is not counted as waiting.
    EXPECT_EQ(separator->getQueueLength(), 0);

    program.getChildFile("go").create();
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomes["slow.wav"].second, "stems ready");
    EXPECT_FALSE(separator->isPendingOrRunning(file));
    EXPECT_EQ(separator->progressFor(file), -1.0f);
}

// Destroys the separator while one tool hangs and a second track waits. The process must be ended
// and the job logged as cancelled, with no outcome delivered and the second track never started.
TEST_F(StemSeparatorTest, DestructorEndsAHangingToolAndDropsTheOutcome)
{
    configure(R"({"default": {"hang": true, "lines": ["progress 0.5"]}})");
    const auto file = track("hangs.wav");
    separator->enqueue(file);
    separator->enqueue(track("never.wav"));
    // Without this wait the separator might be destroyed before the tool started, and the test
    // would pass with no process to end.
    const int pid = waitForRunningTool(file);
    // A pid of 0 must not go further: kill would then address the test's own process group.
    ASSERT_GT(pid, 0);

    const auto start = juce::Time::getMillisecondCounter();
    separator.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 5000u) << "the destructor gave up waiting for the worker";
    errno = 0;
    // Signal 0 delivers nothing and just checks that the process exists. ESRCH also proves that it
    // was reaped, since a dead child nobody waited for would still be found.
    EXPECT_EQ(::kill(pid, 0), -1) << "the tool is still there";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(log.hasLine("stems: hangs.wav - cancelled")) << log.text();

    // The outcome posted before the separator went is dropped, and the waiting track never ran.
    testkit::pumpMessagesUntil([] { return false; }, 200);
    // The 200 ms of pumping before this gives a posted callback its chance to arrive; without it
    // the count would be 0 even if one were still on its way.
    EXPECT_EQ(outcomeCount, 0);
    EXPECT_EQ(calls().size(), 1u);
}

// The tool gets a WAV from the decode cache as its input, while the outcome and the stem file
// still go by the original track.
TEST_F(StemSeparatorTest, WindowsMediaTrackIsHandedOverAsItsDecodedCopy)
{
    const auto wav = track("source.wav");
    const auto wma = folder.file("music/song.wma");
    // Needs ffmpeg on the machine; where it cannot make the file, the test fails here.
    ASSERT_TRUE(fixtures::convertWithFfmpeg(wav, wma));
    separator->enqueue(wma);
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomes["song.wma"], std::make_pair(true, juce::String("stems ready")));

    const auto runs = calls();
    ASSERT_EQ(runs.size(), 1u);
    // Index 2 is the input path in the recorded arguments.
    const juce::File input(runs[0][2]);
    EXPECT_EQ(input.getParentDirectory(), decodeCacheDirectory());
    EXPECT_EQ(input.getFileExtension(), ".wav");
    EXPECT_TRUE(input.existsAsFile());
    EXPECT_EQ(runs[0][3], StemCache::fileFor(wma).getFullPathName()) << "the stems belong to the track, not its copy";
}

// Checks the two points at which a job can be turned away: when it is queued, with a line returned
// at once, and when the worker reaches it, with an outcome through onDone. The second half keeps
// the worker busy with a blocker, so that something can be removed between those points.
TEST_F(StemSeparatorTest, RefusalsAndOutcomesBeforeTheToolRuns)
{
    // The queueing lines, and the outcome of a job whose tool or input went away.
    const auto ready = track("ready.wav");
    // Eight channels with audio in the cache make this track count as already separated.
    ASSERT_TRUE(fixtures::writeWav(StemCache::fileFor(ready), fixtures::eightChannelStems(0.05, 8000.0), 8000.0));
    const auto missing = folder.file("music/missing.wav");
    // A streaming URI is no absolute path, so the ordinary File constructor would not take it as
    // it stands.
    const auto streaming = juce::File::createFileWithoutCheckingPath("tidal:track:12345");

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        juce::File track;
        const char* line;
    } cases[] = {
        {"no tool", [&] { tool.moveFileTo(tool.withFileExtension("off")); }, track("a.wav"),
         "this build has no separation engine"},
        {"no weights", [&] { weights.deleteFile(); }, track("a.wav"),
         "no stem model - expected zorvan-stems-4s-f16.bin"},
        {"streaming", {}, streaming, "TIDAL tracks have no audio here to separate"},
        {"missing", {}, missing, "no such file: missing.wav"},
        {"separated", {}, ready, "ready.wav already has stems"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Rows that need no preparation hold an empty function, and calling one would throw.
        if (c.arrange)
            c.arrange();
        EXPECT_EQ(separator->enqueue(c.track), c.line);
        EXPECT_EQ(separator->enqueueNext(c.track), c.line);
        // A missing tool or model stops a whole batch with the same line as a single track. The
        // other refusals concern one track, and enqueueAll adds those up as counts instead.
        if (juce::String(c.line).startsWith("this build") || juce::String(c.line).startsWith("no stem"))
        {
            EXPECT_EQ(separator->enqueueAll({c.track}), c.line);
        }
        // Undoes the row's change so that each case starts with tool and weights in place; when
        // nothing was renamed, the move has nothing to do.
        tool.withFileExtension("off").moveFileTo(tool);
        weights.replaceWithText("weights");
    }
    // No refusal may leave a job behind, since the outcome counts below start from zero.
    EXPECT_EQ(separator->getQueueLength(), 0);

    // Weights shipped in the vendor folder two levels up are found there.
    weights.deleteFile();
    const auto shipped = folder.file("install/vendor/stem-weights/zorvan-stems-4s-f16.bin");
    ASSERT_TRUE(shipped.getParentDirectory().createDirectory());
    ASSERT_TRUE(shipped.replaceWithText("weights"));
    EXPECT_EQ(StemSeparator::modelFile(), shipped);

    // A track that went missing after it was queued, and a tool that went away.
    configure(R"({"default": {"hang": true}})");
    const auto blocker = track("blocker.wav");
    const auto vanishing = track("vanishing.wav");
    separator->enqueue(blocker);
    // The blocker must hold the worker before the next track is queued, or that track could run
    // before its file is deleted.
    waitForRunningTool(blocker);
    separator->enqueue(vanishing);
    // The file has to go after queueing: enqueue refuses a missing file at once, and the later
    // check would not be reached.
    ASSERT_TRUE(vanishing.deleteFile());
    program.getChildFile("go").create();
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(outcomes["vanishing.wav"], std::make_pair(false, juce::String("could not decode vanishing.wav")));
    EXPECT_TRUE(log.hasLine("stems: could not decode vanishing.wav"));
    ASSERT_FALSE(calls().empty());
    // The first run received the vendor copy, so the fallback reaches the tool's arguments and not
    // just modelFile.
    EXPECT_EQ(calls()[0][1], shipped.getFullPathName());

    const auto late = track("late.wav");
    // The earlier "go" is still there and would let the next blocker end at once.
    program.getChildFile("go").deleteFile();
    separator->enqueue(track("blocker2.wav"));
    waitForRunningTool(track("blocker2.wav"));
    separator->enqueue(late);
    // Python has read the script by the time the pid file is written, so the blocker carries on
    // without it. The start of late.wav is what finds nothing to run.
    ASSERT_TRUE(tool.deleteFile());
    program.getChildFile("go").create();
    // Four in total: blocker, vanishing, blocker2 and late.
    ASSERT_TRUE(waitForOutcomes(4));
    EXPECT_EQ(outcomes["late.wav"],
              std::make_pair(false, juce::String("no separation tool beside the app (zorvan-stems)")));
}

// Walks the queue through a fixed series of calls and compares the line each returns. The running
// track is held throughout, so the counts change only through these calls and can be compared
// exactly.
TEST_F(StemSeparatorTest, QueueingLinesAndOrder)
{
    // The first track holds the worker while the others wait.
    configure(R"({"default": {"hang": true}})");
    const auto running = track("running.wav");
    ASSERT_EQ(separator->enqueue(running), "queued running.wav for separation (1 waiting)");
    // Until the worker has taken this job it would still count as waiting, and all the numbers
    // below would be one higher.
    waitForRunningTool(running);
    ASSERT_EQ(separator->getQueueLength(), 0);

    const auto a = track("a.wav"), b = track("b.wav"), c = track("c.wav"), d = track("d.wav");
    const auto upper = track("A.wav"); // a different file here, however alike the names
    const auto ready = track("ready.wav");
    ASSERT_TRUE(fixtures::writeWav(StemCache::fileFor(ready), fixtures::eightChannelStems(0.05, 8000.0), 8000.0));
    const auto stereoCache = track("stereo-cache.wav");
    // A stereo file in the cache does not count as stems, so this track is accepted like a new
    // one.
    ASSERT_TRUE(fixtures::writeWav(StemCache::fileFor(stereoCache), fixtures::tone(440.0, 0.05, 8000.0, 2), 8000.0));

    // The steps depend on one another. After b and then c are moved to the front, the queue is c,
    // b, a, A; stereo-cache.wav makes it five, d.wav six and running.wav seven. Putting in,
    // removing or moving a step changes the numbers after it.
    struct Step
    {
        std::function<juce::String()> call;
        const char* line;
    } steps[] = {
        {[&] { return separator->enqueue(a); }, "queued a.wav for separation (1 waiting)"},
        {[&] { return separator->enqueue(a); }, "a.wav is already queued"},
        {[&] { return separator->enqueue(upper); }, "queued A.wav for separation (2 waiting)"},
        {[&] { return separator->enqueue(b); }, "queued b.wav for separation (3 waiting)"},
        {[&] { return separator->enqueueNext(b); }, "b.wav moved to the front of the queue"},
        {[&] { return separator->enqueueNext(b); }, "b.wav is already queued"},
        {[&] { return separator->enqueueNext(c); }, "c.wav moved to the front of the queue"},
        {[&] { return separator->enqueue(stereoCache); }, "queued stereo-cache.wav for separation (5 waiting)"},
        {[&] { return separator->enqueueAll({}); }, "nothing to separate"},
        {[&] {
             // Here d.wav is new, ready.wav has stems, and both a.wav, which waits, and
             // running.wav count as already waiting. The time covers the one new track at 20
             // minutes, not the five queued before.
             return separator->enqueueAll({d, ready, a, running});
         },
         "queued 1, 1 already done, 2 already waiting, about 20 min to go"},
        {[&]
         {
             // Nothing is queued here, so the line leaves out that part and the time as well.
             return separator->enqueueAll({folder.file("music/gone1.wav"), folder.file("music/gone2.wav"),
                                           juce::File::createFileWithoutCheckingPath("tidal:track:1")});
         },
         "2 missing, 1 that only stream"},
        // The running track may be queued again by hand.
        {[&] { return separator->enqueue(running); }, "queued running.wav for separation (7 waiting)"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(step.call(), step.line);

    EXPECT_EQ(separator->getQueueLength(), 7);
    // A waiting track reports 0, while one the separator does not know reports -1.
    EXPECT_EQ(separator->progressFor(a), 0.0f);
    EXPECT_EQ(separator->progressFor(track("idle.wav")), -1.0f);
    EXPECT_NE(StemCache::fileFor(upper), StemCache::fileFor(a));

    // Three new tracks and a separated one, all at once.
    const auto e = track("e.wav"), f = track("f.wav"), g = track("g.wav");
    // Three new tracks at 20 minutes each give 60; the seven already waiting are not added.
    EXPECT_EQ(separator->enqueueAll({e, ready, f, g}), "queued 3, 1 already done, about 60 min to go");

    // The cancelled ones never run; the running one finishes.
    const auto waiting = separator->getQueueLength();
    EXPECT_EQ(waiting, 10);
    separator->cancelPending();
    EXPECT_EQ(separator->getQueueLength(), 0);
    // The job queued a second time is cancelled with the rest; this holds because of the run under
    // way.
    EXPECT_TRUE(separator->isPendingOrRunning(running));
    program.getChildFile("go").create();
    ASSERT_TRUE(waitForOutcomes(1));
    // Once the thread has ended no further job can start, so the two counts below are final.
    testkit::pumpMessagesUntil([&] { return !separator->isThreadRunning(); }, waitMs);
    EXPECT_EQ(outcomeCount, 1);
    EXPECT_EQ(calls().size(), 1u);
}

// Holds the worker on the first track, queues x, y and z, then moves z forward. The others must
// keep their order of arrival, giving first, z, x, y.
TEST_F(StemSeparatorTest, FrontOfTheQueueRunsNext)
{
    // Order only: a shell stand-in that notes its input and waits for "go".
    ASSERT_TRUE(tool.replaceWithText("#!/bin/sh\nhere=$(dirname \"$0\")\necho \"$2\" >> \"$here/order.txt\"\n"
                                     "while [ ! -f \"$here/go\" ]; do sleep 0.02; done\n",
                                     false, false, "\n"));
    // JUCE writes the text to a temporary file and moves it over the old one, so the permission
    // has to be set again.
    ASSERT_TRUE(tool.setExecutePermission(true));
    const auto order = program.getChildFile("order.txt");
    separator->enqueue(track("first.wav"));
    // This script writes no pid file, so its first line in order.txt is the sign that the worker
    // is held.
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return order.getSize() > 0; }, waitMs));
    for (const auto* name : {"x.wav", "y.wav", "z.wav"})
        separator->enqueue(track(name));
    EXPECT_EQ(separator->enqueueNext(track("z.wav")), "z.wav moved to the front of the queue");
    // The file stays in place, so the three later runs find it at once and do not wait.
    program.getChildFile("go").create();
    // The script writes no stems, so these outcomes are failures; just their number matters here.
    ASSERT_TRUE(waitForOutcomes(4));

    juce::StringArray names;
    order.readLines(names);
    names.removeEmptyStrings();
    for (auto& name : names)
        name = juce::File(name).getFileName();
    EXPECT_EQ(names, juce::StringArray({"first.wav", "z.wav", "x.wav", "y.wav"}));
}

// Aims at the moment when the worker finds the queue empty and is about to end while a new job
// arrives. If that job did not get the worker going again, it would stay in the queue and the wait
// for all 200 outcomes would run out.
TEST_F(StemSeparatorTest, JobsQueuedOneAtATimeWhileTheWorkerDrainsAllRun)
{
    // A tool that ends at once keeps the worker leaving its loop and starting again.
    ASSERT_TRUE(tool.deleteFile());
    // The link makes the tool a program that ignores its arguments and exits with 0, far quicker
    // than starting Python.
    ASSERT_TRUE(juce::File("/bin/true").createSymbolicLink(tool, true));
    constexpr int jobs = 200;
    for (int i = 0; i < jobs; ++i)
    {
        const auto file = folder.file("quick/" + juce::String(i) + ".wav");
        // An empty file is enough: the input has to exist, and this tool never reads it.
        file.create();
        EXPECT_TRUE(separator->enqueue(file).startsWith("queued ")) << i;
        // A millisecond of pumping delivers outcomes and gives the worker time to run dry between
        // jobs; queueing them all at once would keep it busy and miss the case.
        testkit::pumpMessagesUntil([] { return false; }, 1);
    }
    ASSERT_TRUE(waitForOutcomes(jobs)) << outcomeCount;
    // The 200 names differ, so a full map shows that each job had its own outcome and none was
    // reported twice in place of another.
    EXPECT_EQ((int)outcomes.size(), jobs);
    for (const auto& [name, outcome] : outcomes)
        EXPECT_EQ(outcome.second, "the tool finished but the cache is not usable") << name;
}

TEST(StemProgress, ReadsBothLineFormsOfTheTool)
{
    struct Case
    {
        const char* output;
        float expected; // from 0.5
    } cases[] = {
        {"progress 0.25\n", 0.25f},
        {"progress 1.7\n", 1.0f},
        {"progress -3\n", 0.0f},
        {"progress 0.0384615\n", 0.0384615f},
        {"progress 0.1\nprogress 0.2\nprogress 0.3", 0.3f},
        {"(37.5% done", 0.375f},
        {"[THREAD 3] (12.000%) encoder 2\n[THREAD 0] (37.500%) decoder 1\n", 0.375f},
        {"[THREAD 0] (150.000%) x\n", 1.0f},
        {"(50.000%) x\nprogress 0.75\n", 0.75f},
        {"progress 0.75\n[THREAD 1] (12.000%) x\n", 0.12f},
        // Brackets that hold no percentage leave the value alone, or let an earlier one count.
        {"(%", 0.5f},
        {"progress 0.3\n2., apply model w/ split, offset: 0, chunk shape: (2, 343980)\n", 0.3f},
        {"[THREAD 1] (12.000%) shape (4, 2048, 336)\n", 0.12f},
        {"1., apply model w/ shift, offset: 1234\n", 0.5f},
        // Numbers that do not read, or are not finite, are ignored.
        {"progress abc\n", 0.5f},
        {"progress nan\n", 0.5f},
        {"progress inf\n", 0.5f},
        {"progress 1e999\n", 0.5f},
        {"(nan%)", 0.5f},
        {"", 0.5f},
        {"threads 4\n", 0.5f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(StemSeparator::parseProgress(c.output, 0.5f), c.expected) << c.output;
}
} // namespace
