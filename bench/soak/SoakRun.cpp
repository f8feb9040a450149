/*
 * Runs a program in a private HOME under random or replayed input, ends it with SIGTERM and turns
 * what was observed into figures and failures. runSoak calls prepare, drive and finish in that
 * order, and the last two rely on what prepare set up. The random loop in drive polls the log,
 * checks that the program still runs and answers, reads the screen, acts on it and writes the
 * action with its commands to a log that can be replayed. Actions, recordings and log lines are
 * timed on one clock, state.nowMs(). finish closes the measurements before the check methods judge
 * them.
 */
#include "bench/soak/SoakRun.h"

#include "bench/soak/ActionPicker.h"
#include "bench/soak/CrashStack.h"
#include "bench/soak/DeckAnswerWatch.h"
#include "bench/soak/LogFollower.h"
#include "bench/soak/MemoryWatch.h"
#include "bench/soak/ScreenMapReader.h"
#include "bench/soak/SoakLibrary.h"
#include "bench/soak/SoakProgram.h"
#include "bench/soak/StreamListener.h"
#include "bench/soak/XInput.h"
#include "engine/foundation/DataFolders.h"
#include "tests/support/Processes.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/WavSizes.h"

#include <cstdlib>
#include <set>

namespace zorvan::soak
{
namespace
{
constexpr int streamPort = 8000;
// Limit for one screen request. A request that runs past it counts as unanswered once the drive
// has begun, and a single unanswered one fails the run in checkEnd.
constexpr int answerTimeoutMs = 15000;
// Spacing of the memory and crate samples. The log is polled on every call of sampleWhileRunning,
// whatever this value is.
constexpr double sampleEveryMs = 5000.0;

juce::File libraryFile()
{
    return dataDirectory().getChildFile("library.db");
}

// Every crate and smart crate the library holds, one line each.
juce::StringArray cratesInLibrary(bool whileRunning)
{
    // The prefixes in the query keep a crate and a smart crate of the same name apart: "House"
    // gives a line starting "crate " and another reading "smart crate: House". cratesSeen and
    // checkLibrary compare these lines whole.
    juce::StringArray arguments{"sqlite3"};
    // While the program has the library open, the query must not write to it. The option has to
    // stand before the file name, as sqlite3 takes its options first.
    if (whileRunning)
        arguments.add("-readonly");
    arguments.addArray({libraryFile().getFullPathName(),
                        "SELECT 'crate ' || source || ': ' || name FROM crates UNION ALL "
                        "SELECT 'smart crate: ' || name FROM smart_crates;"});
    // Error output is kept apart so that a message from sqlite3 can't be taken for a crate's name.
    const auto result = fixtures::runProgram(arguments, 30000, fixtures::ErrorStream::separate);
    // A failed query looks the same as a library without crates. During the run that only adds
    // nothing to cratesSeen, but at the end it makes every crate seen so far count as missing.
    if (result.exitCode != 0)
        return {};
    auto lines = juce::StringArray::fromLines(result.output);
    lines.removeEmptyStrings();
    return lines;
}

// The number after a label in a diagnostics line ("XRUNS 3"), 0 when absent.
int countAfter(const juce::String& line, const juce::String& label)
{
    // getIntValue stops at the first character that is not a digit, so "XRUNS 3 SKIPPED 1" gives 3
    // for "XRUNS " and 1 for "SKIPPED ".
    return line.contains(label) ? line.fromFirstOccurrenceOf(label, false, false).trim().getIntValue() : 0;
}

// One run from start to verdict. It keeps references to the options and the report, so both must
// outlive it; runSoak holds the report in a local declared before the Soak.
class Soak
{
public:
    Soak(const SoakOptions& soakOptions, SoakReport& soakReport) : options(soakOptions), report(soakReport) {}

    bool prepare();
    void drive();
    void finish();

private:
    // Returns false so that prepare can record the reason and give up in one statement. The checks
    // after the run add to report.failures directly instead, so one run can gather several
    // failures.
    bool fail(const juce::String& why)
    {
        report.failures.add(why);
        return false;
    }
    bool readScreen(Screen& screen);
    void noteRecordingState(const Screen& screen);
    void sampleWhileRunning(bool force = false);
    bool stillRunning();
    bool stillAnswering();
    void actionMade(const juce::String& name, const juce::String& path);
    void saveThreadStacks();
    void randomStep(const Screen& screen);
    void replayActions();
    void writeActionLine(const juce::String& text);
    void checkEnd(const juce::StringArray& lines);
    void checkRecordings(const juce::StringArray& lines);
    void checkListener();
    void checkLibrary();
    void checkMemory();
    void checkSanitizers();

    const SoakOptions& options;
    SoakReport& report;
    juce::File work, stage, mapFile, outputFile, programFile;
    SoakProgram program;
    std::unique_ptr<ScreenMapReader> mapReader;
    std::unique_ptr<StreamListener> listener;
    std::unique_ptr<LogFollower> logFollower;
    DeckAnswerWatch deckWatch;
    XInput input;
    juce::Random random;
    // Shared with the gestures through SoakStep. It also carries the clock, the recordings seen on
    // REC and the pending REC click.
    SoakState state;
    ActionPicker picker{soakActions()};
    std::unique_ptr<juce::FileOutputStream> actionLog;
    juce::StringArray commands; // the xdotool runs of the action being made, tab-joined
    // Only grows during the run, starting with the crates of the prepared library, so one that was
    // seen once is still looked for in checkLibrary.
    std::set<juce::String> cratesSeen;
    // Far enough in the past that the first call finds a sample due.
    double lastSampleMs = -1.0e9;
    // driveStartMs stays 0 until drive begins, and readScreen takes that as the sign that the
    // program is still starting. Both times are on the clock of state.nowMs().
    double driveStartMs = 0.0, terminateMs = 0.0;
    MemoryWatch memory;
    // The state of REC's light at the last reading. A recording opens or closes only where a new
    // reading differs from it.
    bool recordingShown = false;
    bool modalShown = false; // in the last screen read: input outside that window is refused
    juce::String windowsShown;
};

// Sets up the folders, library, environment, program and listener. The first failure is recorded
// and ends the run, as runSoak then calls neither drive nor finish.
bool Soak::prepare()
{
    // This check has to come before anything is deleted, since the data folder is wiped further
    // down. An unset ZORVAN_TEST_HOME reads as empty, which never equals the home path, so the run
    // is refused then as well.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // Never a real user's folders: the program writes its data folder, settings and
    // library under HOME.
    if (juce::SystemStats::getEnvironmentVariable("ZORVAN_TEST_HOME", {}) != home.getFullPathName())
        return fail("HOME is not a private folder (run it through scripts/run-isolated)");
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty() ||
        juce::SystemStats::getEnvironmentVariable("JACK_DEFAULT_SERVER", {}).isEmpty())
        return fail("no private X display or JACK server");

    work = options.work != juce::File() ? options.work : home.getChildFile("soak");
    work.createDirectory();
    stage = work.getChildFile("stage");
    // Leftovers of an earlier run in the same work folder would mix with this run's files, so the
    // stage is emptied before the library and the program go into it.
    stage.deleteRecursively();
    stage.createDirectory();
    mapFile = work.getChildFile("screen.map");
    outputFile = work.getChildFile("zorvan-deck.out");
    outputFile.deleteFile();
    report.seed = options.seed;
    // The picker, the gestures and the rests between them all draw from this one generator, so an
    // extra draw anywhere shifts every choice after it.
    random.setSeed((juce::int64)options.seed);
    report.actionLog = work.getChildFile("soak-actions.log");
    // juce::FileOutputStream writes at the end of a file that exists, so without the deletion the
    // new lines would follow the old ones.
    report.actionLog.deleteFile();
    actionLog = std::make_unique<juce::FileOutputStream>(report.actionLog);

    // makeSoakLibrary must start from an empty data folder, and the crates it leaves there are the
    // first entries of cratesSeen.
    dataDirectory().deleteRecursively();
    const auto library = makeSoakLibrary(stage, options.trackCount);
    if (library.failure.isNotEmpty())
        return fail("library: " + library.failure);
    state.home = home;
    state.musicFolder = library.musicFolder;
    state.trackPaths = library.trackPaths;
    state.searchWords = library.searchWords;
    for (const auto& crate : cratesInLibrary(false))
        cratesSeen.insert(crate);

    // Without a program in the options, the one next to this executable is used.
    const auto built =
        options.program != juce::File() ? options.program : executableDirectory().getChildFile("zorvan-deck");
    if (!built.existsAsFile())
        return fail("no program at " + built.getFullPathName());
    if (!e2e::stageProgram(stage, built.getFileName(), built.getParentDirectory()))
        return fail("cannot stage " + built.getFullPathName());

    ::setenv("ZORVAN_DEVICE", "system", 1);
    ::setenv("ZORVAN_BROADCAST", "1", 1);
    ::setenv("ZORVAN_SCREEN_MAP", mapFile.getFullPathName().toRawUTF8(), 1);
    // A sanitizer build writes its reports apart, where the checks look for them; other
    // builds ignore these. Options already in the environment are kept after ours.
    const auto reports = work.getChildFile("sanitizer").getFullPathName();
    const juce::String givenAsan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS",
             ("log_path=" + reports + ":detect_leaks=1" + (givenAsan.isEmpty() ? "" : ":" + givenAsan)).toRawUTF8(), 1);
    ::setenv("UBSAN_OPTIONS", ("log_path=" + reports + ":print_stacktrace=1").toRawUTF8(), 1);
    // checkSanitizers counts every file of this name in the work folder, so reports of an earlier
    // run would fail this one.
    for (const auto& old : work.findChildFiles(juce::File::findFiles, false, "sanitizer.*"))
        old.deleteFile();

    // The reader, the log follower and the two callbacks must be in place before the wait for the
    // window below, which already reads the screen.
    mapReader = std::make_unique<ScreenMapReader>(mapFile);
    logFollower = std::make_unique<LogFollower>(dataDirectory().getChildFile("zorvan-deck.log"));
    // Each log line goes to both watches: the deck watch needs its time to measure silences, the
    // memory watch only its text.
    logFollower->onLine = [this](double nowMs, const juce::String& line)
    {
        deckWatch.logLine(nowMs, line);
        memory.logLine(line);
    };
    // Gathers the commands of the action being made. randomStep empties the list before each try,
    // so a logged line holds only the commands of its own gesture.
    input.journal = [this](const juce::StringArray& arguments) { commands.add(arguments.joinIntoString("\t")); };

    std::cout << "soak: starting " << built.getFullPathName() << " with " << library.trackPaths.size() << " tracks"
              << std::endl;
    // The staged copy is the one that runs, and checkEnd hands the same file to crashStack.
    programFile = stage.getChildFile(built.getFileName());
    if (!program.start(programFile, outputFile, options.startPatienceMs))
        return fail("the program did not start (or another instance held the machine throughout)");
    // Zero of the run's clock. Adding this value to a time from state.nowMs() gives the
    // millisecond counter's time, which checkRecordings does to ask the listener about a stretch
    // of audio.
    state.clockStartMs = juce::Time::getMillisecondCounterHiRes();

    // The window is up once the screen map shows it; the engine once its line is there.
    Screen screen;
    // Up to 120 tries with half a second between them, so at least a minute of patience. The
    // screen is not asked for until the engine's line is in the log, because the conditions are
    // tested left to right.
    for (int attempt = 0; attempt < 120; ++attempt)
    {
        if (!program.isRunning())
            return fail("the program ended during its start");
        if (e2e::indexOf(e2e::logLines(), "Audio engine RUNNING") >= 0 && readScreen(screen) &&
            screen.windowTitled("ZORVAN DECK") != nullptr)
            break;
        juce::Thread::sleep(500);
    }
    // The loop also ends when its tries run out. If the engine's line never came, the screen was
    // never read and is still empty, so that case ends here too.
    if (screen.windowTitled("ZORVAN DECK") == nullptr)
        return fail("the main window never showed");

    listener = std::make_unique<StreamListener>(streamPort, "/soak.mp3");
    listener->begin(30000);
    return true;
}

// Fills the screen and updates what depends on it: the request figures, the modal flag, the
// windows seen and the recordings. Without an answer it returns false and leaves all but the
// request figures as they were.
bool Soak::readScreen(Screen& screen)
{
    double latencyMs = 0.0;
    const bool answered = mapReader->read(screen, answerTimeoutMs, latencyMs);
    // The program answers from the moment its window shows; while it starts, a late
    // answer is no fault.
    if (driveStartMs > 0.0)
    {
        ++report.mapRequests;
        report.slowestAnswerMs = std::max(report.slowestAnswerMs, latencyMs);
        report.unanswered += answered ? 0 : 1;
    }
    if (!answered)
        return false;
    modalShown = screen.modalWindow() != nullptr;
    juce::StringArray windows;
    for (const auto& window : screen.windows)
    {
        windows.add(window.className + ":" + window.title + (window.modal ? " (modal)" : ""));
        report.windowsSeen.addIfNotAlreadyThere(window.className + ":" + window.title);
    }
    // The log says which windows are up whenever that changes.
    if (const auto shown = windows.joinIntoString(", "); shown != windowsShown)
    {
        // Written in the action log without the " ::" and tab that mark an action, so
        // replayActions passes over such a line.
        windowsShown = shown;
        writeActionLine(juce::String(state.nowMs() / 1000.0, 3) + " windows: " + shown);
    }
    noteRecordingState(screen);
    return true;
}

// REC is lit while the master recording runs (and shows the recording's clock instead of
// its name): each change of its light opens or closes a recording, timed by the click
// that asked for it.
void Soak::noteRecordingState(const Screen& screen)
{
    // Without the main window the light can't be read, so the recording's state stays as it was
    // rather than counting as off.
    const auto* main = screen.windowTitled("ZORVAN DECK");
    if (main == nullptr)
        return;
    for (const auto& control : screen.controls)
    {
        // The title alone would not do, as it must match recordButtonTitles within a button of the
        // first PerformanceView in the main window. The first control that passes settles the
        // reading.
        if (control.window != main->number || control.kind != "button" ||
            !control.path.matchesWildcard("PerformanceView#1/*Button#*", false) ||
            !matchesPattern(control.title, recordButtonTitles))
            continue;
        const bool lit = control.toggled();
        // The light is seen only at the next screen reading, later than the click. With a click at
        // 61000 ms and a reading at 61400 ms, the recording is timed from 61000; without a pending
        // click the time of the reading has to do.
        const double at = state.recordClickPending ? state.lastRecordToggleMs : state.nowMs();
        state.recordClickPending = false;
        if (lit && !recordingShown)
            state.recordings.push_back({at, 0.0});
        else if (!lit && recordingShown && !state.recordings.empty())
            state.recordings.back().offMs = at;
        recordingShown = lit;
        return;
    }
}

// Called several times per turn, so the early end is recorded only while endedEarlyAtSeconds is
// still negative. Later calls just return false.
bool Soak::stillRunning()
{
    if (program.isRunning())
        return true;
    if (report.endedEarlyAtSeconds < 0.0)
    {
        report.endedEarlyAtSeconds = state.nowMs() / 1000.0;
        report.failures.add("the program ended during the run, exit code " + juce::String(program.exitCode()));
    }
    return false;
}

// A program that stops answering the decks fails the run when it happens, with the
// threads' stacks kept beside the action log, rather than only at the end.
bool Soak::stillAnswering()
{
    // Once a stall is recorded the answer stays false, which ends both loops without a second
    // failure or a second set of stacks.
    if (report.stoppedAnsweringAtSeconds >= 0.0)
        return false;
    const auto why = deckWatch.stalled(state.nowMs());
    if (why.isEmpty())
        return true;
    report.stoppedAnsweringAtSeconds = state.nowMs() / 1000.0;
    report.failures.add(why);
    std::cout << "soak: FAILED at " << juce::String(state.nowMs() / 1000.0, 1) << " s: " << why << std::endl;
    writeActionLine(juce::String(state.nowMs() / 1000.0, 3) + " FAILED: " + why);
    // Comes last because gdb may take up to two minutes. By then the failure is already in the
    // report, on the console and in the action log.
    saveThreadStacks();
    return false;
}

// A replay makes its clicks where they were made, so behind a modal window that this
// run opened and the first did not, the program rightly refuses them: those are no deck
// actions it failed to answer. (Random use acts only on a modal window while one is up.)
void Soak::actionMade(const juce::String& name, const juce::String& path)
{
    deckWatch.actionMade(state.nowMs(), !modalShown && DeckAnswerWatch::isDeckAction(name, path));
}

void Soak::saveThreadStacks()
{
    // gdb attaches to the live process, so this has to run before finish sends SIGTERM. Its errors
    // are merged into the file, which then also tells why there are no stacks if attaching failed.
    const auto stacks = work.getChildFile("stacks.txt");
    const auto result =
        fixtures::runProgram({"gdb", "-p", juce::String(program.processId()), "-batch", "-ex", "thread apply all bt"},
                             120000, fixtures::ErrorStream::merged);
    stacks.replaceWithText(result.output);
    std::cout << "soak: the threads' stacks are in " << stacks.getFullPathName() << std::endl;
}

// Polls the log on each call but samples memory and crates only every five seconds, as a sample
// starts an sqlite3 process. drive forces a sample at its start and end so both are covered
// however short the run.
void Soak::sampleWhileRunning(bool force)
{
    logFollower->poll(state.nowMs());
    if (!force && state.nowMs() - lastSampleMs < sampleEveryMs)
        return;
    lastSampleMs = state.nowMs();
    // Times here count from the start of the drive, not of the program, so the reference time in
    // checkMemory does too.
    memory.sample(state.nowMs() - driveStartMs, program.residentBytes());
    for (const auto& crate : cratesInLibrary(true))
        cratesSeen.insert(crate);
}

void Soak::writeActionLine(const juce::String& text)
{
    actionLog->writeText(text + "\n", false, false, "\n");
    // Flushed line by line, so the log is complete up to the last action even if the run is cut
    // short.
    actionLog->flush();
}

// Makes at most one action. A gesture that reports it did nothing is counted as skipped and
// another is picked; after four such picks the step ends with no action and no log line.
void Soak::randomStep(const Screen& screen)
{
    std::vector<const SoakAction*> tried;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        // The actions that did nothing on this screen go along, so the picker knows them when it
        // chooses again.
        const auto choice = picker.pick(screen, random, tried);
        if (choice.action == nullptr)
        {
            // Nothing to act on: a window the table knows nothing of, without controls.
            commands.clear();
            // Escape may close such a window. It is logged in the form of an action, with its
            // command, so a replay presses it as well.
            input.key("Escape");
            writeActionLine(juce::String(state.nowMs() / 1000.0, 3) + " seed " + juce::String(options.seed) + " #" +
                            juce::String(report.actions + 1) + " nothing to act on | | ::\t" +
                            commands.joinIntoString("\t::\t"));
            ++report.actions;
            return;
        }
        commands.clear();
        SoakStep step{screen, *choice.control, input, random, state};
        // Taken before the gesture, because the replay waits for the logged time and then begins
        // the commands. actionMade in turn takes the time after the gesture.
        const auto startedMs = state.nowMs();
        if (!choice.action->gesture(step))
        {
            ++report.skipped;
            tried.push_back(choice.action);
            continue;
        }
        ++report.actions;
        ++report.actionCounts[choice.action->name];
        actionMade(choice.action->name, choice.control->path);
        writeActionLine(juce::String(startedMs / 1000.0, 3) + " seed " + juce::String(options.seed) + " #" +
                        juce::String(report.actions) + " " + choice.action->name + " | " + choice.control->path +
                        " | " + choice.control->title + " ::\t" + commands.joinIntoString("\t::\t"));
        return;
    }
}

// Repeats the commands of a logged run without picking anything. The length comes from the log, so
// options.minutes plays no part.
void Soak::replayActions()
{
    // Each line's commands, at the time it was first made (times count from the
    // program's start).
    const auto lines = juce::StringArray::fromLines(options.replay.loadFileAsString());
    for (const auto& line : lines)
    {
        if (!stillRunning() || !stillAnswering())
            break;
        // Only action lines hold this mark; the lines about windows and failures don't.
        if (!line.contains(" ::\t"))
            continue;
        // The line starts with seconds: "12.345 seed 7 #3 ..." gives 12345 ms. If the replay is
        // already later than that, the action follows at once.
        const double at = line.upToFirstOccurrenceOf(" ", false, false).getDoubleValue() * 1000.0;
        while (state.nowMs() < at && stillRunning() && stillAnswering())
        {
            sampleWhileRunning();
            juce::Thread::sleep(5);
        }
        // The text after the number and up to the first bar is the action's name: "#3 record on or
        // off | ..." gives "record on or off".
        const auto name = line.fromFirstOccurrenceOf("#", false, false)
                              .fromFirstOccurrenceOf(" ", false, false)
                              .upToFirstOccurrenceOf(" | ", false, false);
        // No gesture runs in a replay, so the click is noted here. It must be noted before the
        // commands are sent, so that the reading after them finds its time.
        if (name == "record on or off")
        {
            state.lastRecordToggleMs = state.nowMs();
            state.recordClickPending = true;
        }
        // Commands are parted by a "::" between tabs, and the arguments within one by single tabs.
        // After the last command there is no separator left, so rest becomes empty and the loop
        // ends.
        auto rest = line.fromFirstOccurrenceOf(" ::\t", false, false);
        while (rest.isNotEmpty())
        {
            const auto command = rest.upToFirstOccurrenceOf("\t::\t", false, false);
            rest = rest.fromFirstOccurrenceOf("\t::\t", false, false);
            if (command.isNotEmpty())
                input.run(juce::StringArray::fromTokens(command, "\t", {}));
        }
        ++report.actions;
        ++report.actionCounts[name];
        actionMade(name, line.fromFirstOccurrenceOf(" | ", false, false).upToFirstOccurrenceOf(" | ", false, false));
        writeActionLine(line);
        // The reading keeps the recordings, the modal flag and the windows up to date for the next
        // line. Its result is not needed, as the checks at the top of the loop decide whether to
        // go on.
        Screen screen;
        readScreen(screen);
    }
}

void Soak::drive()
{
    // Must be set first: the samples are timed from it, and readScreen counts its requests from
    // here on.
    driveStartMs = state.nowMs();
    sampleWhileRunning(true);
    deckWatch.begin(state.nowMs());
    if (options.replay != juce::File())
        replayActions();
    else
    {
        const double endMs = driveStartMs + options.minutes * 60000.0;
        while (state.nowMs() < endMs && stillRunning())
        {
            // The log is polled before the deck watch is asked, so lines that have already arrived
            // count as answers.
            sampleWhileRunning();
            if (!stillAnswering())
                break;
            Screen screen;
            // No rest is needed after an unanswered request, which may have waited out its whole
            // limit. The loop's own checks then tell whether the program ended or stalled.
            if (!readScreen(screen))
                continue;
            randomStep(screen);
            // A hand rests between gestures.
            juce::Thread::sleep(40 + random.nextInt(260));
        }
    }
    // The time really spent, which is shorter than asked after a failure and is the log's length
    // in a replay.
    report.minutes = (state.nowMs() - driveStartMs) / 60000.0;
    report.longestDeckSilenceSeconds = deckWatch.longestSilenceMs() / 1000.0;
    Screen last;
    // One more reading catches a change of REC or of the windows made by the last action.
    if (stillRunning())
        readScreen(last);
    sampleWhileRunning(true);
}

// The order matters: the listener and the recordings are closed before SIGTERM, and the rendered
// share is worked out before checkRecordings and checkListener use it.
void Soak::finish()
{
    if (listener != nullptr)
    {
        // Ended before the program is, so that the stream's closing at shutdown is not part of its
        // figures.
        listener->end();
        report.listener = listener->figures();
    }
    terminateMs = state.nowMs();
    // An offMs of 0 marks a recording that is still open.
    if (recordingShown && !state.recordings.empty() && state.recordings.back().offMs == 0.0)
        state.recordings.back().offMs = terminateMs; // the quit closes the recording
    if (!program.terminate(180000))
        report.failures.add("the program did not end within three minutes of SIGTERM");
    report.exitCode = program.exitCode();
    actionLog.reset();

    // Takes in the lines written since the last poll, the shutdown's among them, before the share
    // is computed. The share itself covers only the time from the drive's start to SIGTERM.
    logFollower->poll(state.nowMs());
    report.renderedShare = logFollower->renderedShare(driveStartMs, terminateMs, &report.renderedShareUncertainty);

    const auto lines = e2e::logLines();
    checkEnd(lines);
    checkRecordings(lines);
    checkListener();
    checkLibrary();
    checkMemory();
    checkSanitizers();
}

void Soak::checkEnd(const juce::StringArray& lines)
{
    report.lastLogLine = lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
    // The program has to handle SIGTERM and return 0; ending by the signal itself would not pass.
    if (report.exitCode != 0)
        report.failures.add("exit code " + juce::String(report.exitCode) + " after SIGTERM");
    if (report.lastLogLine != "ZORVAN DECK shutting down")
        report.failures.add("the last log line is \"" + report.lastLogLine + "\", not the shutdown line");
    for (const auto& line : lines)
    {
        // Either flag stays set once a line has matched, so several matching lines still give one
        // failure each.
        report.crashReport = report.crashReport || line.contains("*** CRASHED");
        report.xServerLost = report.xServerLost || line == "X server connection lost";
        if (line.startsWith("output: peak "))
        {
            report.xrunsReported += countAfter(line, "XRUNS ");
            report.skippedBlocks += countAfter(line, "SKIPPED ");
        }
    }
    if (report.crashReport)
        report.failures.add("a crash report in the log:\n" + crashStack(lines, programFile));
    if (report.xServerLost)
        report.failures.add("the X server connection was lost");
    if (report.unanswered > 0)
        report.failures.add(juce::String(report.unanswered) + " screen requests unanswered");
    // The xrun counts of the program and of the JACK server are figures only and fail nothing
    // here. A log that can't be read gives no lines and a count of 0.
    const auto jackLog = state.home.getChildFile("jackd.log").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines(jackLog))
        if (line.containsIgnoreCase("xrun"))
            ++report.xrunsJackLog;
}

void Soak::checkRecordings(const juce::StringArray& lines)
{
    juce::StringArray files;
    // The name is cut at the last " (", so parentheses inside it survive: "recorder: started
    // /m/take (2).wav (x)" gives "/m/take (2).wav".
    for (const auto& line : lines)
        if (line.startsWith("recorder: started "))
            files.add(line.fromFirstOccurrenceOf("recorder: started ", false, false)
                          .upToLastOccurrenceOf(" (", false, false));
    if (files.size() != (int)state.recordings.size())
        report.failures.add(juce::String(files.size()) + " recordings in the log, " +
                            juce::String((int)state.recordings.size()) + " seen on REC");
    // Recordings are paired by order, the first in the log with the first seen on REC. When the
    // counts differ, the pairs that exist are still checked.
    for (int i = 0; i < files.size() && i < (int)state.recordings.size(); ++i)
    {
        const auto& seen = state.recordings[(size_t)i];
        SoakReport::Recording recording;
        recording.file = files[i];
        recording.wallSeconds = (seen.offMs - seen.onMs) / 1000.0;
        // What the program rendered while REC was lit: the stream carries the same
        // render callback's audio, so what the listener heard meanwhile is the time the
        // recording ran as the audio device counted it (a late cycle the device skipped
        // is missing from both). Without the listener, the wall clock times the device's
        // share over the run.
        recording.renderedSeconds =
            listener != nullptr && report.listener.everConnected
                ? listener->audioBetween(state.clockStartMs + seen.onMs, state.clockStartMs + seen.offMs)
                : recording.wallSeconds * report.renderedShare;
        // A RIFF size leaves out the 8 bytes of its own tag and length, and the data must reach
        // exactly to the end of the file. With data starting at byte 44 and 1000000 bytes long,
        // the file has 1000044 bytes and the RIFF size must be 1000036.
        const auto sizes = fixtures::readWavSizes(juce::File(files[i]));
        recording.headerMatchesData =
            sizes.parsed && sizes.riffSize == sizes.fileSize - 8 && sizes.dataStart + sizes.dataSize == sizes.fileSize;
        recording.headerSeconds = sizes.headerSeconds();
        if (!recording.headerMatchesData)
            report.failures.add("the header of " + recording.file + " does not match its data");
        // Half a second either way is allowed. Against 59.4 s rendered, a header of 59.2 s passes
        // and one of 58.8 s fails.
        if (std::abs(recording.headerSeconds - recording.renderedSeconds) > 0.5)
            report.failures.add(recording.file + " holds " + juce::String(recording.headerSeconds, 2) + " s of " +
                                juce::String(recording.renderedSeconds, 2) + " s rendered while it ran");
        report.recordings.push_back(recording);
    }
}

void Soak::checkListener()
{
    const auto& heard = report.listener;
    // Without a stream the comparisons below would mean nothing, so this one failure stands for
    // them all.
    if (!heard.everConnected || !heard.head.contains(" 200 "))
    {
        report.failures.add("the listener never got the stream (\"" + heard.head + "\")");
        return;
    }
    // The stream ran for the whole time: the audio heard keeps up with what the program
    // rendered (a second and a half of slack for the encoder's and the socket's buffers
    // at the two ends), without pauses or dropped connections, every second of audio in
    // the bytes its bit rate gives. The rendered share is known only as well as the log's
    // lines could be timed, which widens the slack by that much.
    const double expected = heard.connectedSeconds * report.renderedShare;
    // For example, 600 s connected at a share of 0.99 should give 594 s of audio. With an
    // uncertainty of 0.001 the slack is 1.5 + 0.6 = 2.1 s.
    if (std::abs(heard.audioSeconds - expected) > 1.5 + heard.connectedSeconds * report.renderedShareUncertainty)
        report.failures.add("the listener heard " + juce::String(heard.audioSeconds, 1) + " s of audio in " +
                            juce::String(heard.connectedSeconds, 1) + " s (" + juce::String(expected, 1) +
                            " s rendered)");
    // Kilobits per second times 125 is bytes per second: 128 gives 16000. For 600 s that is
    // 9600000 bytes, with 1 % and 1500 bytes, so 97500, allowed either way. A rate of 0 fails
    // outright.
    const double byteRate = heard.bitrateKbps * 125.0;
    if (byteRate <= 0.0 ||
        std::abs(heard.bytes - byteRate * heard.audioSeconds) > byteRate * heard.audioSeconds * 0.01 + 1500)
        report.failures.add("the listener got " + juce::String(heard.bytes) + " bytes for " +
                            juce::String(heard.audioSeconds, 1) + " s of audio at " + juce::String(byteRate, 0) +
                            " bytes/s");
    if (heard.longestGapSeconds > 2.0)
        report.failures.add("the stream paused for " + juce::String(heard.longestGapSeconds, 1) + " s");
    if (heard.reconnections > 0)
        report.failures.add("the stream closed " + juce::String(heard.reconnections) + " times");
}

void Soak::checkLibrary()
{
    // Runs after the program has ended, so the library is judged as it was left on disk. SQLite
    // answers with the single word "ok" when it finds nothing wrong, and a query that could not
    // run fails the comparison too.
    const auto result = fixtures::runProgram({"sqlite3", libraryFile().getFullPathName(), "PRAGMA integrity_check;"},
                                             60000, fixtures::ErrorStream::separate);
    report.integrityCheck = result.output.trim();
    if (report.integrityCheck != "ok")
        report.failures.add("integrity_check: " + report.integrityCheck + result.errors);
    const auto atEnd = cratesInLibrary(false);
    for (const auto& crate : cratesSeen)
    {
        report.cratesMade.add(crate);
        if (!atEnd.contains(crate))
            report.cratesMissing.add(crate);
    }
    if (!report.cratesMissing.isEmpty())
        report.failures.add("crates lost: " + report.cratesMissing.joinIntoString(", "));
}

void Soak::checkMemory()
{
    // The figures are copied whether or not the limit was kept, so a run that passes reports them
    // as well. changeBySelf is a fraction: 0.031 is printed as 3.1 %.
    const auto result = memory.check(options.memoryReferenceMinutes * 60000.0);
    report.memoryReferenceSeconds = result.referenceSeconds;
    report.memoryAtReference = result.residentAtReference;
    report.memoryAtEnd = result.residentAtEnd;
    report.sampleAudioAtReference = result.sampleAudioAtReference;
    report.sampleAudioAtEnd = result.sampleAudioAtEnd;
    report.memoryChangeBySelf = result.changeBySelf;
    if (!result.withinLimit)
        report.failures.add("resident memory changed by " + juce::String(100.0 * result.changeBySelf, 1) +
                            " % after the first " + juce::String(options.memoryReferenceMinutes, 0) +
                            " minutes, besides the sampler's audio");
}

void Soak::checkSanitizers()
{
    // The one place that adds a report, so the total and the first line kept for the summary stay
    // in step.
    const auto count = [this](const juce::String& line)
    {
        ++report.sanitizerReports;
        if (report.firstSanitizerLine.isEmpty())
            report.firstSanitizerLine = line.trim();
    };
    // Returns how many report lines the text held, which lets the caller tell a file with none of
    // the known lines from one already counted.
    const auto countReports = [&count](const juce::String& text)
    {
        int found = 0;
        for (const auto& line : juce::StringArray::fromLines(text))
            if (line.contains("ERROR: AddressSanitizer") || line.contains("ERROR: LeakSanitizer") ||
                line.contains("runtime error:"))
            {
                count(line);
                ++found;
            }
        return found;
    };
    countReports(outputFile.loadFileAsString());
    // A sanitizer writes its file only to report, so a file without a known report line
    // (a sanitizer's own fatal error, a failed leak check) counts as one report.
    for (const auto& file : work.findChildFiles(juce::File::findFiles, false, "sanitizer.*"))
    {
        // A file with two "runtime error:" lines adds 2, one with only other text adds 1, and one
        // holding nothing but blanks adds none.
        const auto text = file.loadFileAsString();
        if (countReports(text) == 0 && text.trim().isNotEmpty())
            count(juce::StringArray::fromLines(text.trim())[0]);
    }
    if (report.sanitizerReports > 0)
        report.failures.add(juce::String(report.sanitizerReports) + " sanitizer reports");
}
} // namespace

// A failed prepare gives a report with its reason and otherwise mostly unset figures, so callers
// should look at passed() before reading the rest.
SoakReport runSoak(const SoakOptions& options)
{
    SoakReport report;
    Soak soak(options, report);
    if (!soak.prepare())
        return report;
    soak.drive();
    soak.finish();
    return report;
}
} // namespace zorvan::soak
