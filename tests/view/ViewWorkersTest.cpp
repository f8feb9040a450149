// The background workers and the library's requests to them, through the real view: the
// stem, analysis and lyrics states of library rows, the decks' reload from the stem
// cache, the crate analysis, the censor marks kept in library.db and the grid follow.
#include "app/view/StemReload.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/formats/StemCache.h"
#include "engine/foundation/AppSettings.h"
#include "engine/services/tools/ServiceTools.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/view/ClickTracks.h"
#include "tests/view/ViewRig.h"

#include <algorithm>
#include <cstdlib>

namespace zorvan
{
namespace
{
using testkit::ViewRig;

// A stand-in zorvan-stems that waits for a file "go" beside it before it writes
// nothing and fails, so a test can hold one job running and others queued.
const char* const heldTool = R"py(#!/usr/bin/env python3
import os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
print("progress 0.25", flush=True)
while not os.path.exists(os.path.join(here, "go")):
    time.sleep(0.02)
sys.exit(3)
)py";

struct HeldStemTool
{
    explicit HeldStemTool(testkit::TempFolder& folder) : program(folder.file("program"))
    {
        EXPECT_TRUE(program.createDirectory());
        const auto tool = program.getChildFile("zorvan-stems");
        EXPECT_TRUE(tool.replaceWithText(heldTool, false, false, "\n"));
        EXPECT_TRUE(tool.setExecutePermission(true));
        EXPECT_TRUE(program.getChildFile("zorvan-stems-4s-f16.bin").replaceWithText("weights"));
        serviceToolsTesting::setProgramFolder(program);
    }
    ~HeldStemTool() { serviceToolsTesting::setProgramFolder({}); }
    void release() const { program.getChildFile("go").create(); }

    juce::File program;
};

TEST(LibraryJobs, StemStateAndProgressOfCachedQueuedUnknownAndStreamingRows)
{
    ViewRig rig;
    HeldStemTool tool(rig.folder);
    auto& view = *rig.view;
    auto& panel = view.getLibraryPanel();
    juce::int64 now = 1000;
    view.stemCacheClock() = [&now] { return now; };

    const auto running = rig.track("running.wav", 1.0);
    const auto waiting = rig.track("waiting.wav", 1.0);
    const auto cached = rig.track("cached.wav", 1.0);
    const auto unknown = rig.track("unknown.wav", 1.0);
    EXPECT_TRUE(panel.separateStems(running.getFullPathName()).startsWith("queued running.wav"));
    EXPECT_TRUE(
        testkit::runMessageLoopUntil([&] { return panel.stemProgressOf(running.getFullPathName()) > 0.0f; }, 60000))
        << "the tool never reported progress";
    const auto queuedVersion = panel.stemStatesVersion();
    EXPECT_TRUE(panel.separateStemsForAll({waiting.getFullPathName(), "tidal:track:7"}).isNotEmpty());
    // The version the library's STEMS order keeps moves with every change of state.
    EXPECT_NE(panel.stemStatesVersion(), queuedVersion) << "a track was queued";

    // The cache is scanned at most once a second: a stem file that appears shows as
    // ready at the first scan after it.
    EXPECT_EQ(panel.stemStateOf(cached.getFullPathName()), 0);
    const auto stemFile = StemCache::fileFor(cached);
    EXPECT_TRUE(fixtures::writeWav(stemFile, fixtures::eightChannelStems(0.1, 48000.0), 48000.0));
    now += 600;
    EXPECT_EQ(panel.stemStateOf(cached.getFullPathName()), 0);
    const auto scannedVersion = panel.stemStatesVersion();
    now += 400;
    EXPECT_NE(panel.stemStatesVersion(), scannedVersion) << "a stem file appeared";
    EXPECT_EQ(panel.stemStatesVersion(), panel.stemStatesVersion()) << "nothing changed";

    struct Row
    {
        const char* label;
        juce::String path;
        int stemState;
        float progressLow, progressHigh;
    };
    const Row rows[] = {
        {"separating", running.getFullPathName(), 1, 0.25f, 0.25f},
        {"queued", waiting.getFullPathName(), 1, 0.0f, 0.0f},
        {"cached", cached.getFullPathName(), 2, -1.0f, -1.0f},
        {"unknown", unknown.getFullPathName(), 0, -1.0f, -1.0f},
        {"streaming", "tidal:track:7", 0, -1.0f, -1.0f},
        {"imported from another system", "C:/Music/elsewhere.mp3", 0, -1.0f, -1.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(panel.stemStateOf(row.path), row.stemState);
        const auto progress = panel.stemProgressOf(row.path);
        EXPECT_GE(progress, row.progressLow);
        EXPECT_LE(progress, row.progressHigh);
        EXPECT_EQ(panel.analysisStateOf(row.path), 0);
    }
    EXPECT_EQ(panel.separateStems("tidal:track:7"), "a streaming track has no file to work on");
    EXPECT_EQ(panel.suggestCensorMarks("tidal:track:7"), "a streaming track has no file to work on");
    EXPECT_EQ(panel.separateStems("C:/Music/elsewhere.mp3"), "missing file: elsewhere.mp3");

    // The failed job shows its line, and touches no deck.
    tool.release();
    EXPECT_TRUE(
        testkit::runMessageLoopUntil([&] { return view.getLastStatus().startsWith("stems: running.wav - "); }, 60000));
    view.getStemSeparator().cancelPending();
    testkit::runMessageLoopUntil([&] { return !view.getStemSeparator().running.load(); }, 60000);
}

TEST(LibraryJobs, AnalyseRepaintsAndReanalyseReloadsTheTable)
{
    ViewRig rig;
    auto& panel = rig.view->getLibraryPanel();
    rig.listTracks(3);
    ASSERT_EQ(panel.getNumRows(), 3);
    const auto paths = panel.listedTrackPaths();

    // A track the table does not list yet shows only when the table is read again.
    TrackLibrary::ExternalTrack extra;
    extra.path = rig.folder.file("extra.wav").getFullPathName();
    extra.title = "Extra";
    ASSERT_TRUE(rig.library.fillMissingMetadata(extra));

    EXPECT_TRUE(panel.analyseTracks(paths).isNotEmpty());
    EXPECT_EQ(panel.getNumRows(), 3);
    EXPECT_TRUE(panel.reanalyseTracks(paths).isNotEmpty());
    EXPECT_EQ(panel.getNumRows(), 4);
    testkit::runMessageLoopUntil([&] { return rig.view->getLastStatus() == "analysis finished"; }, 30000);
}

TEST(LibraryJobs, LyricsSwitchedOffAskNothing)
{
    ViewRig rig;
    auto& view = *rig.view;
    auto& panel = view.getLibraryPanel();
    const auto song = rig.track("song.wav", 2.0);

    // Switched on: a list of streaming tracks only queues nothing.
    EXPECT_EQ(panel.getLyricsForAll({"tidal:track:1", "tidal:track:2"}), "nothing new to look up");
    EXPECT_TRUE(view.getWordDetector().keepTranscripts.load());

    appSettings().setValue("lyricsOnWaveform", false);
    view.applyLyricsSetting();
    EXPECT_FALSE(view.getWordDetector().keepTranscripts.load());
    EXPECT_EQ(panel.getLyrics(song.getFullPathName()), "lyrics are switched off in settings");
    EXPECT_EQ(panel.getLyricsForAll({song.getFullPathName()}), "lyrics are switched off in settings");
    // The waveform asks for nothing either.
    rig.loadNow(1, song);
    EXPECT_TRUE(view.waveformFor(1).getLyrics(song.getFullPathName()).lines.empty());
    EXPECT_FALSE(view.getLyricsProvider().isThreadRunning());
    appSettings().removeValue("lyricsOnWaveform");
}

// Stems arrive for a track on deck 1 (playing) and deck 3 (paused): both load it again
// from the stem file and go on where they were.
TEST(Workers, StemsDoneReloadEveryDeckHoldingTheTrack)
{
    ViewRig rig;
    auto& view = *rig.view;
    view.setFourDeckMode(true);
    // Analysed in the library, so the decks need no analysis of their own.
    // Long enough that deck 1 is still playing when the reload ends on a busy machine.
    const auto song = testkit::analysedClickTrack(rig, {"song.wav", 120.0, 80.0});
    const auto other = testkit::analysedClickTrack(rig, {"other.wav", 120.0, 30.0});
    ASSERT_TRUE(fixtures::writeWav(StemCache::fileFor(song), fixtures::eightChannelStems(80.0, 48000.0), 48000.0));

    testkit::loadAnalysed(rig, 1, song, 42.5, true);
    testkit::loadAnalysed(rig, 3, song, 10.0);
    testkit::loadAnalysed(rig, 2, other, 0.0, true);
    testkit::runMessageLoopFor(200);
    ASSERT_EQ(rig.deck(1).getPlaybackState(), 1);

    // Every line the status bar shows: two completions that land in one pass of the
    // message loop each show theirs, the later one over the earlier.
    juce::StringArray statuses;
    view.onStatusShown = [&statuses](const juce::String& line) { statuses.add(line); };
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    const auto startBlocks = rig.render->blocksRendered();
    const auto startSeconds = rig.deck(1).getPositionSeconds();
    view.getStemSeparator().onDone(song, true, "separated in 3.1 s");
    EXPECT_EQ(view.getLastStatus(), "stems: song.wav - separated in 3.1 s");
    EXPECT_TRUE(testkit::runMessageLoopUntil(
        [&] {
            return statuses.contains("deck 1: stems are live") &&
                   statuses.contains("deck 3: stems are live - press play");
        },
        20000))
        << statuses.joinIntoString(" | ");
    view.onStatusShown = nullptr;
    const auto endMs = juce::Time::getMillisecondCounterHiRes();
    const auto endBlocks = rig.render->blocksRendered();
    const auto endSeconds = rig.deck(1).getPositionSeconds();
    EXPECT_TRUE(rig.deck(1).hasStemsData());
    EXPECT_TRUE(rig.deck(3).hasStemsData());

    // Deck 1 played on through the reload: no jump back by the load's duration. The
    // reload resumes by the wall clock and the deck then moves with the audio played, so
    // the distance lies between the audio played in all and the wall-clock time: one and
    // the same on a machine that renders at pace, apart by the render's lag on a busy one.
    EXPECT_EQ(rig.deck(1).getPlaybackState(), 1);
    const double moved = endSeconds - startSeconds;
    const double rendered = (double)(endBlocks - startBlocks) * rig.render->blockSize / rig.render->sampleRate;
    const double wall = (endMs - startMs) / 1000.0;
    EXPECT_GE(moved, std::min(rendered, wall) - 0.05);
    EXPECT_LE(moved, std::max(rendered, wall) + 0.05);
    EXPECT_EQ(rig.deck(3).getPosition(), (std::int64_t)(10.0 * 48000.0));
    EXPECT_NE(rig.deck(3).getPlaybackState(), 1);
    EXPECT_FALSE(rig.deck(2).hasStemsData());
    EXPECT_EQ(rig.deck(2).getPlaybackState(), 1);
    rig.deck(1).stop();
    rig.deck(2).stop();
}

// A stem request always leaves a status line, and the list's progress must move under
// it: while a job runs, the list is painted again twice a second.
TEST(Workers, StemProgressMovesInTheListWhileAStatusStands)
{
    ViewRig rig;
    auto& view = *rig.view;
    auto& panel = view.getLibraryPanel();
    rig.listTracks(3);
    int painted = 0;
    const auto progressOf = panel.stemProgressOf;
    panel.stemProgressOf = [&painted, progressOf](const juce::String& path)
    {
        ++painted;
        return progressOf(path);
    };
    // The repaints already asked for are painted now, however long a busy machine
    // would take to get to them.
    const auto paintPending = [&view]
    {
        if (auto* peer = view.getPeer())
            peer->performAnyPendingRepaintsNow();
    };
    view.addToDesktop(0);
    view.setVisible(true);
    view.setStatusMessage("queued song.wav for separation (0 waiting)");
    paintPending();
    ASSERT_GT(painted, 0) << "no first picture";

    auto& running = view.getStemSeparator().running;
    running.store(true);
    painted = 0;
    EXPECT_TRUE(testkit::runMessageLoopUntil([&painted] { return painted >= 3; }, 20000))
        << "the rows were not painted again while the job ran";

    running.store(false);
    paintPending();
    painted = 0;
    testkit::runMessageLoopFor(1500);
    EXPECT_EQ(painted, 0) << "the rows were painted again after the job stopped";
    view.removeFromDesktop();
}

TEST(Workers, AFailedStemJobShowsItsLineOnly)
{
    ViewRig rig;
    const auto song = rig.track("song.wav", 5.0);
    rig.loadNow(1, song, 2);
    rig.view->getStemSeparator().onDone(song, false, "zorvan-stems stopped with code 3");
    testkit::runMessageLoopFor(300);
    EXPECT_EQ(rig.view->getLastStatus(), "stems: song.wav - zorvan-stems stopped with code 3");
    EXPECT_FALSE(rig.deck(1).hasStemsData());
}

// The resume point of a reload: the taken position, plus the load's time at the deck's
// speed while it plays.
TEST(Workers, AReloadResumesWhereThePlayingDeckHasGot)
{
    struct Case
    {
        const char* label;
        bool playing;
        double pitchCents, elapsedMs;
        std::int64_t sample;
    };
    const Case cases[] = {
        {"paused", false, 0.0, 800.0, 2040000},                 // 42.5 s
        {"playing", true, 0.0, 500.0, 2064000},                 // 43.0 s
        {"playing an octave up", true, 1200.0, 500.0, 2088000}, // 43.5 s
        {"playing a semitone down", true, -100.0, 1000.0, 2085305},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const StemReload reload{42.5, c.playing, c.pitchCents, 1000.0};
        EXPECT_EQ(reload.resumeSample(48000.0, 1000.0 + c.elapsedMs), c.sample);
    }
}

TEST(Workers, CrateAnalysisProgressSetsStatusesAndReloadsTheTable)
{
    ViewRig rig;
    auto& view = *rig.view;
    auto& panel = view.getLibraryPanel();
    rig.listTracks(1);
    // The library file outlives each rig: count from what the table shows now.
    int listed = panel.getNumRows();

    juce::StringArray statuses, reloadedAt;
    const auto report = [&](const juce::File& track, int remaining)
    {
        // One more track in the library each time: the table shows it only when reloaded.
        TrackLibrary::ExternalTrack row;
        row.path = rig.folder.file("more " + juce::String(listed) + ".wav").getFullPathName();
        row.title = "More " + juce::String(listed);
        ASSERT_TRUE(rig.library.fillMissingMetadata(row));
        ++listed;
        view.getCrateAnalyser().onProgress(track, remaining);
        if (panel.getNumRows() == listed)
            reloadedAt.add(track == juce::File() ? "end" : juce::String(remaining));
        statuses.addIfNotAlreadyThere(view.getLastStatus());
    };
    for (int remaining = 11; remaining >= 0; --remaining)
        report(rig.folder.file("analysed " + juce::String(remaining) + ".wav"), remaining);
    report({}, 0);

    EXPECT_EQ(statuses.joinIntoString("|").toStdString(), "|analysing: 10 to go|analysing: 5 to go|analysis finished");
    EXPECT_EQ(reloadedAt.joinIntoString(" ").toStdString(), "10 5 4 3 2 1 0 end");
}

TEST(Workers, ANewCrateIsAnalysedInTheBackground)
{
    ViewRig rig;
    const auto a = rig.track("crate a.wav", 1.0);
    const auto b = rig.track("crate b.wav", 1.0);
    ASSERT_TRUE(rig.library.storeCrate("Warm-up", "test", {a.getFullPathName(), b.getFullPathName()}));
    EXPECT_TRUE(
        testkit::runMessageLoopUntil([&] { return rig.view->getLastStatus().startsWith("new crate: "); }, 5000));
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return rig.view->getLastStatus() == "analysis finished"; }, 60000));
    EXPECT_TRUE(rig.library.isAnalysed(a));
    EXPECT_TRUE(rig.library.isAnalysed(b));
}

TEST(Workers, WordAndTranscriptionOutcomesOnTheStatusLine)
{
    ViewRig rig;
    auto& words = rig.view->getWordDetector();
    const juce::File track = rig.folder.file("song.mp3");
    struct Case
    {
        bool transcription;
        int count, remaining;
        const char* error;
        const char* status;
    };
    const Case cases[] = {
        {false, 4, 2, "", "song.mp3: 4 suggested, 2 to go"},
        {false, 1, 0, "", "song.mp3: 1 suggested - review them on the deck"},
        {false, 0, 3, "the decode could not be trusted",
         "song.mp3: could not be transcribed - the decode could not be trusted  (3 to go)"},
        {true, 0, 0, "", "song.mp3: no words heard"},
        {true, 12, 1, "", "song.mp3: 12 lines of lyrics transcribed  (1 to go)"},
        {true, 0, 0, "no speech model", "song.mp3: could not be transcribed - no speech model"},
    };
    for (const auto& c : cases)
    {
        (c.transcription ? words.onTranscribed : words.onDetected)(track, c.count, c.remaining, c.error);
        EXPECT_EQ(rig.view->getLastStatus(), c.status);
    }
}

TEST(Workers, TheWordsTestOnAnEmptyFolder)
{
    testkit::LogCapture log;
    testkit::TempFolder empty;
    ::setenv("ZORVAN_WORDS_TEST", empty.path().getFullPathName().toRawUTF8(), 1);
    {
        ViewRig rig;
        EXPECT_TRUE(log.hasLine("=== words test ==="));
        EXPECT_TRUE(log.hasLine("  0 file(s) in " + empty.path().getFileName()));
        EXPECT_TRUE(log.hasLine("  " + WordDetector().enqueueAll({})));
    }
    ::unsetenv("ZORVAN_WORDS_TEST");
}

struct CensorRow
{
    double start, end;
    int confirmed;
    juce::String word;
};

std::vector<CensorRow> storedRegions(const juce::File& track)
{
    std::vector<CensorRow> rows;
    juce::StringArray lines;
    lines.addLines(
        testkit::sqlite("SELECT start_seconds, end_seconds, confirmed, ifnull(word, '') FROM censor_regions WHERE "
                        "path = '" +
                        track.getFullPathName().replace("'", "''") + "' ORDER BY start_seconds;"));
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        juce::StringArray fields;
        fields.addTokens(line, "|", "");
        rows.push_back({fields[0].getDoubleValue(), fields[1].getDoubleValue(), fields[2].getIntValue(), fields[3]});
    }
    return rows;
}

juce::String describe(const std::vector<CensorRow>& rows)
{
    juce::StringArray text;
    for (const auto& row : rows)
        text.add(juce::String(row.start, 2) + "-" + juce::String(row.end, 2) + (row.confirmed ? " mark" : " offer") +
                 (row.word.isNotEmpty() ? " " + row.word : juce::String()));
    return text.joinIntoString(", ");
}

juce::String deckMarks(const DeckProcessor& deck)
{
    juce::StringArray text;
    if (const auto regions = deck.getCensorRegions())
        for (const auto& region : *regions)
            text.add(juce::String(region.startSeconds, 2) + "-" + juce::String(region.endSeconds, 2));
    return text.joinIntoString(", ");
}

// Keep, drop, the deck's own marks and keep-all, through the deck panel's callbacks;
// what library.db then holds is read with the sqlite3 program.
TEST(CensorMarks, KeepDropAndTheDecksMarksAsStored)
{
    ViewRig rig;
    auto& view = *rig.view;
    auto& panel = view.deckPanelFor(1);
    const auto song = rig.track("song.wav", 60.0);
    const auto path = song.getFullPathName();
    ASSERT_TRUE(rig.library.saveCensorRegions(song, {{5.0, 6.0, true, true, "alpha"},
                                                     {10.0, 11.0, true, false, "beta"},
                                                     {20.0, 21.0, true, false, "gamma"},
                                                     {30.0, 31.0, false, false, "delta"},
                                                     {40.0, 41.0, true, false, "epsilon"}}));
    rig.deck(1).trackLibrary = &rig.library;
    rig.loadNow(1, song);
    EXPECT_EQ(deckMarks(rig.deck(1)), "5.00-6.00");
    const auto offered = panel.getCensorSuggestions(path);
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[0], std::make_pair(10.0, juce::String("beta")));

    panel.onResolveSuggestion(path, 10.0, true);
    EXPECT_EQ(view.getLastStatus(), "mark kept");
    EXPECT_EQ(deckMarks(rig.deck(1)), "5.00-6.00, 10.00-11.00");
    panel.onResolveSuggestion(path, 20.0, false);
    EXPECT_EQ(view.getLastStatus(), "suggestion dropped");
    EXPECT_EQ(describe(storedRegions(song)),
              "5.00-6.00 mark alpha, 10.00-11.00 mark beta, 30.00-31.00 offer delta, 40.00-41.00 offer epsilon");

    // The DJ marks a span on the deck: the deck's list is saved, and the suggestions
    // and the words of the marks stay. A suggestion where a mark starts gives way.
    auto marks = *rig.deck(1).getCensorRegions();
    marks.push_back({30.004, 32.0, true});
    marks.push_back({50.0, 51.5, false});
    rig.deck(1).setCensorRegions(std::make_shared<const std::vector<DeckProcessor::CensorRegion>>(marks));
    panel.saveCensorRegions();
    EXPECT_EQ(describe(storedRegions(song)), "5.00-6.00 mark alpha, 10.00-11.00 mark beta, 30.00-32.00 mark, "
                                             "40.00-41.00 offer epsilon, 50.00-51.50 mark");
    EXPECT_EQ(testkit::sqlite("SELECT mode FROM censor_regions WHERE start_seconds = 50.0;"), "0");

    panel.onResolveAllSuggestions(path, true);
    EXPECT_EQ(view.getLastStatus(), "every suggestion kept");
    EXPECT_EQ(deckMarks(rig.deck(1)), "5.00-6.00, 10.00-11.00, 30.00-32.00, 40.00-41.00, 50.00-51.50");
    EXPECT_TRUE(panel.getCensorSuggestions(path).empty());

    // Forgetting every mark keeps nothing confirmed but takes no suggestion with it.
    ASSERT_TRUE(rig.library.modifyCensorRegions(song,
                                                [](std::vector<TrackLibrary::CensorRegion>& regions)
                                                {
                                                    regions.push_back({70.0, 71.0, true, false, "zeta"});
                                                    return true;
                                                }));
    rig.deck(1).setCensorRegions(nullptr);
    panel.saveCensorRegions();
    EXPECT_EQ(describe(storedRegions(song)), "70.00-71.00 offer zeta");

    panel.onResolveAllSuggestions(path, false);
    EXPECT_EQ(view.getLastStatus(), "every suggestion dropped");
    EXPECT_EQ(testkit::sqlite("SELECT count(*) FROM censor_regions;"), "0");

    // Out of range: nothing.
    panel.onCensorRegionsChanged(0);
    panel.onCensorRegionsChanged(5);
}

TEST(CensorMarks, LeadInAndPlaySwitchReachEveryDeck)
{
    ViewRig rig;
    auto& view = *rig.view;
    struct Case
    {
        double seconds;
        const char* status;
        double decks;
        const char* stored;
    };
    const Case cases[] = {
        {0.0, "marks start where the button is pressed", 0.0, "0.000"},
        {0.15, "marks start 150 ms before the press", 0.15, "0.150"},
        {2.0, "marks start 2000 ms before the press", 1.0, "2.000"},
    };
    for (const auto& c : cases)
    {
        view.deckPanelFor(3).onMarkLeadIn(c.seconds);
        EXPECT_EQ(view.getLastStatus(), c.status);
        EXPECT_EQ(appSettings().getValue("censorLeadInSeconds"), c.stored);
        for (int n = 1; n <= 4; ++n)
            EXPECT_DOUBLE_EQ(rig.deck(n).markLeadSeconds, c.decks);
    }
    view.deckPanelFor(2).onPlayMarks(false);
    EXPECT_EQ(view.getLastStatus(), "censor marks are kept but will not play");
    EXPECT_FALSE(appSettings().getBoolValue("censorMarksEnabled", true));
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(rig.deck(n).playMarks.load());
    view.deckPanelFor(2).onPlayMarks(true);
    EXPECT_EQ(view.getLastStatus(), "censor marks will play");
    EXPECT_TRUE(rig.deck(4).playMarks.load());
}

TEST(CensorMarks, TheStoredSettingsAreReadAtConstruction)
{
    struct Case
    {
        const char* leadIn;
        bool play;
        double decks;
    };
    const Case cases[] = {{"0.35", true, 0.35}, {"1.5", false, 1.0}, {"-2", true, 0.0}, {"soon", true, 0.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.leadIn);
        ViewRig rig; // forgets the settings first
        appSettings().setValue("censorLeadInSeconds", c.leadIn);
        appSettings().setValue("censorMarksEnabled", c.play);
        rig.view.reset();
        rig.view = std::make_unique<PerformanceView>(rig.deck(1), rig.deck(2), rig.deck(3), rig.deck(4), rig.mixer,
                                                     &rig.library, &rig.recorder);
        for (int n = 1; n <= 4; ++n)
        {
            EXPECT_DOUBLE_EQ(rig.deck(n).markLeadSeconds, c.decks);
            EXPECT_EQ(rig.deck(n).playMarks.load(), c.play);
        }
    }
}

TEST(GridFollow, ADeckHoldingTheSameFileReadsTheCorrection)
{
    testkit::LogCapture log;
    ViewRig rig;
    const auto song = testkit::analysedClickTrack(rig, {"Groove.wav", 120.0, 20.0, 0.5});
    testkit::loadAnalysed(rig, 1, song);
    testkit::loadAnalysed(rig, 2, song);
    const auto before = rig.deck(2).getBeatGrid().firstBeatSample;

    rig.deck(1).nudgeBeatGrid(0.02);
    EXPECT_EQ(rig.deck(2).getBeatGrid().firstBeatSample, rig.deck(1).getBeatGrid().firstBeatSample);
    EXPECT_NE(rig.deck(2).getBeatGrid().firstBeatSample, before);
    EXPECT_TRUE(log.hasLine("grid: deck 2 follows the correction made on deck 1"));

    // A path that differs in letter case is another file here.
    testkit::loadAnalysed(rig, 2, testkit::analysedClickTrack(rig, {"GROOVE.wav", 120.0, 20.0, 0.5}));
    const auto own = rig.deck(2).getBeatGrid().firstBeatSample;
    rig.deck(1).nudgeBeatGrid(0.02);
    EXPECT_EQ(rig.deck(2).getBeatGrid().firstBeatSample, own);
    int follows = 0;
    for (const auto& line : log.lines())
        follows += line.startsWith("grid: ") ? 1 : 0;
    EXPECT_EQ(follows, 1);
}
} // namespace
} // namespace zorvan
