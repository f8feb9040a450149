// The word detector against a stand-in zorvan-words (a shell script in the program
// folder that records its arguments and prints a canned output, per model), on a real
// library: the queue and its lines, the files it looks for and creates, the choice of
// model, and what becomes of a finished run's output.
#include "engine/services/tools/WordDetector.h"
#include "engine/formats/StemCache.h"
#include "engine/foundation/DataFolders.h"
#include "engine/services/tools/ServiceTools.h"
#include "tests/support/LibraryTestSupport.h"
#include "tests/support/LogCapture.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>

namespace zorvan
{
namespace
{
using Region = TrackLibrary::CensorRegion;
using Lyrics = TrackLibrary::Lyrics;

// Prints out-<model name> (else canned.txt) and exits with exit-<model name> (else 0);
// with a file "hang" beside it, waits for a file "go" first. Its standard error carries
// a region line that must never be read.
const char* const fakeTool = R"sh(#!/bin/sh
here=$(dirname "$0")
model=$(basename "$1")
{ for argument in "$0" "$@"; do printf '%s\t' "$argument"; done; printf '\n'; } >> "$here/calls.txt"
echo $$ > "$here/pid"
echo "region 1 2 from-standard-error" >&2
if [ -f "$here/out-$model" ]; then cat "$here/out-$model"; else cat "$here/canned.txt"; fi
if [ -f "$here/hang" ]; then while [ ! -f "$here/go" ]; do sleep 0.02; done; fi
if [ -f "$here/signal-$model" ]; then kill -9 $$; fi
if [ -f "$here/exit-$model" ]; then exit "$(cat "$here/exit-$model")"; fi
exit 0
)sh";

constexpr int waitMs = 120000; // generous: a loaded machine may take seconds to start a shell

// Takes juce::String items, so full path names and plain literals can stand side by side in one
// expected argument list.
juce::StringArray strings(std::initializer_list<juce::String> items)
{
    juce::StringArray result;
    for (const auto& item : items)
        result.add(item);
    return result;
}

// Each region reads "start-end flags word": c for confirmed or u for a suggestion, then r for
// reversed or s for not. A reversed suggestion of "fire" from 40 to 41 s is "40.00-41.00 ur fire";
// an empty word adds nothing after the flags.
juce::String regionsText(const std::vector<Region>& regions)
{
    juce::StringArray parts;
    for (const auto& r : regions)
        parts.add(juce::String(r.startSeconds, 2) + "-" + juce::String(r.endSeconds, 2) + (r.confirmed ? " c" : " u") +
                  (r.reverse ? "r" : "s") + (r.word.isEmpty() ? juce::String() : " " + r.word));
    return parts.joinIntoString("; ");
}

// The source of the lyrics is not part of this text, so tests that care about it compare it
// separately.
juce::String linesText(const std::vector<TrackLibrary::LyricLine>& lines)
{
    juce::StringArray parts;
    for (const auto& line : lines)
        parts.add(juce::String(line.startSeconds, 2) + "-" + juce::String(line.endSeconds, 2) + " " + line.text);
    return parts.joinIntoString(" | ");
}

// Tests steer the fake tool through small files in the program folder and read back what the
// detector stored, logged and reported. Callbacks append to outcomes and lyricsChanged, so their
// order can be compared as plain text.
class WordDetectorTest : public librarytest::OpenLibrary
{
protected:
    void SetUp() override
    {
        OpenLibrary::SetUp();
        // Creating the message manager here makes the test's own thread the message thread, which
        // onDetected checks for below.
        juce::MessageManager::getInstance();
        program = folder.file("install/usr/bin");
        ASSERT_TRUE(program.createDirectory());
        // Set before the first use of the detector, so it finds the fake tool and models here
        // instead of looking beside the test binary. TearDown takes it back.
        serviceToolsTesting::setProgramFolder(program);
        tool = program.getChildFile("zorvan-words");
        installTool(fakeTool);
        // An empty folder of this name is enough to count as a model, because the fake tool uses
        // just its name.
        model = program.getChildFile("pocketsphinx-en-us");
        ASSERT_TRUE(model.createDirectory());
        // A complete run that heard nothing, so a test that sets no output of its own still gets a
        // successful run.
        canned("done 0\n");
        // Without at least one entry in the list, enqueue refuses with "no words listed yet".
        listWords("fire\r\nsmoke\r\n");
        song = folder.file("music/song.wav");
        song.getParentDirectory().createDirectory();
        ASSERT_TRUE(fixtures::writeWav(song, fixtures::tone(440.0, 0.05, 8000.0, 1), 8000.0));

        detector = std::make_unique<WordDetector>();
        // The detector holds a plain pointer to the fixture's library, so it has to be destroyed
        // before the library closes.
        detector->library = &library;
        detector->onDetected = [this](juce::File track, int count, int remaining, juce::String message)
        {
            EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
            outcomes.add("detected " + track.getFileName() + " " + juce::String(count) + " " + juce::String(remaining) +
                         (message.isEmpty() ? juce::String() : " " + message));
        };
        // Goes into the same list as the detections, so the order in which the two kinds of job
        // finish is checked too.
        detector->onTranscribed = [this](juce::File track, int count, int remaining, juce::String message)
        {
            outcomes.add("transcribed " + track.getFileName() + " " + juce::String(count) + " " +
                         juce::String(remaining) + (message.isEmpty() ? juce::String() : " " + message));
        };
        detector->onLyricsChanged = [this](juce::File track) { lyricsChanged.add(track.getFileName()); };
    }

    void TearDown() override
    {
        // Lets go of a fake tool that is still looping on "hang", so it does not hold up the
        // detector's destruction or outlive the test.
        program.getChildFile("go").create();
        // Destroyed while the library and the program folder are still in place, as a worker may
        // still be using both.
        detector.reset();
        // The folder is set outside the fixture and would otherwise carry over into the next test.
        serviceToolsTesting::setProgramFolder({});
        OpenLibrary::TearDown();
    }

    void installTool(const juce::String& script)
    {
        // Written with bare LF ends: with CR LF the first line would name an interpreter called
        // "/bin/sh" plus a carriage return, and the script would not start.
        ASSERT_TRUE(tool.replaceWithText(script, false, false, "\n"));
        ASSERT_TRUE(tool.setExecutePermission(true));
    }

    void canned(const juce::String& output)
    {
        program.getChildFile("canned.txt").replaceWithText(output, false, false, "\n");
    }

    void listWords(const juce::String& words)
    {
        // wordListFile() writes a missing list with its header first. The whole text is then read
        // and written back with the words added, so the header stays and repeated calls add up.
        const auto list = WordDetector::wordListFile();
        list.replaceWithText(list.loadFileAsString() + words);
    }

    // The argument lists of every run so far, oldest first; then forgets them.
    std::vector<juce::StringArray> takeCalls()
    {
        std::vector<juce::StringArray> result;
        juce::StringArray lines;
        program.getChildFile("calls.txt").readLines(lines);
        // The fake prints a tab after each argument, so the last tab is cut before splitting or
        // each list would end in an empty item. Item 0 is the tool's own path, item 1 the model
        // and item 2 the audio file. No quote characters are given, so quotes in a path stay as
        // they are.
        for (const auto& line : lines)
            if (line.isNotEmpty())
                result.push_back(
                    juce::StringArray::fromTokens(line.upToLastOccurrenceOf("\t", false, false), "\t", ""));
        // The fake appends to this file and creates it when missing, so deleting it makes the next
        // call return just the runs since this one.
        program.getChildFile("calls.txt").deleteFile();
        return result;
    }

    // Replaces the song's regions with one confirmed region and one leftover suggestion. A
    // detection that stores its result keeps the first and drops the second, so finding "old"
    // afterwards shows that nothing was stored.
    void storeBaseline()
    {
        Region confirmed;
        confirmed.startSeconds = 10.0;
        confirmed.endSeconds = 12.0;
        // Set explicitly because the default is the other way: the region below leaves reverse
        // alone and reads back with an "r" in the baseline text.
        confirmed.reverse = false;
        confirmed.confirmed = true;
        Region old;
        old.startSeconds = 30.0;
        old.endSeconds = 31.0;
        old.confirmed = false;
        old.word = "old";
        ASSERT_TRUE(library.saveCensorRegions(song, {confirmed, old}));
    }

    bool waitForOutcomes(int count)
    {
        // Outcomes arrive on the message thread, which is this one, so waiting has to pump
        // messages. The test is >= so that a surplus outcome ends the wait and then fails the
        // exact comparison, instead of running into the timeout.
        return testkit::pumpMessagesUntil([&] { return outcomes.size() >= count; }, waitMs);
    }

    juce::File program, tool, model, song;
    std::unique_ptr<WordDetector> detector;
    juce::StringArray outcomes, lyricsChanged;
    testkit::LogCapture log;
};

// What storeBaseline leaves, as regionsText prints it. Some case tables keep raw pointers into
// this string, so it has to live longer than they do.
const juce::String baseline = "10.00-12.00 cs; 30.00-31.00 ur old";

// Runs detect on this thread, without the queue, once for each output. Suggestions that overlap or
// touch the confirmed 10-12 s region are dropped: 11.5-12.5 overlaps it, 12-13 starts where it
// ends and 9-10 ends where it starts.
TEST_F(WordDetectorTest, DetectionMergesSuggestionsWithConfirmedRegions)
{
    struct Case
    {
        const char* name;
        // A region needs a start and a later end; the word may be missing, so "region 5" is
        // dropped and "region 5 6" kept. Both numbers have to be finite and read to their last
        // character: nan, inf, 1e999 and 1.5x lose the line, and so does a doubled space before
        // the start.
        const char* output;
        // Counts the regions really stored, not the number after "done": the first case prints
        // "done 2", but one of its two regions overlaps the confirmed one, so this is 1.
        int suggested;
        // Sorted by start time, confirmed and suggested together. Suggestions are not merged with
        // each other: 40-41 and 40.5-42 both stay. The "old" suggestion is gone in each case, even
        // when nothing was heard.
        const char* stored;
        // Empty for a trusted decode. Otherwise it is the text after the three numbers of the
        // "unreliable" line, or a general sentence when the line stops before a reason. The
        // suggestions are stored either way.
        const char* message;
    } cases[] = {
        {"overlapping and new", "progress 0.5\nregion 11.5 12.5 fire\nregion 40 41 smoke,fire\ndone 2\n", 1,
         "10.00-12.00 cs; 40.00-41.00 ur smoke,fire", ""},
        {"touching a confirmed one", "region 12 13 fire\nregion 9 10 fire\ndone 2\n", 0, "10.00-12.00 cs", ""},
        {"end not after start", "region 5 5 x\nregion 7 6 x\ndone 2\n", 0, "10.00-12.00 cs", ""},
        {"short lines", "region 5\nregion 5 6\nregion\ndone 1\n", 1, "5.00-6.00 ur; 10.00-12.00 cs", ""},
        {"numbers that do not read",
         "region nan 6 x\nregion 1 inf x\nregion a b x\nregion 1e999 2 x\nregion 1.5x 2 x\n"
         "region  1 2 x\ndone 0\n",
         0, "10.00-12.00 cs", ""},
        {"sorted by start", "region 50 51 b\nregion 40 41 a\nregion 40.5 42 c\ndone 3\n", 3,
         "10.00-12.00 cs; 40.00-41.00 ur a; 40.50-42.00 ur c; 50.00-51.00 ur b", ""},
        {"untrusted", "region 40 41 x\nunreliable 12 3 25 too few distinct words\ndone 1\n", 1,
         "10.00-12.00 cs; 40.00-41.00 ur x", "too few distinct words"},
        {"untrusted, reason cut", "region 40 41 x\nunreliable 12 3\ndone 1\n", 1, "10.00-12.00 cs; 40.00-41.00 ur x",
         "the decode could not be trusted"},
        {"nothing heard", "done 0\n", 0, "10.00-12.00 cs", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        storeBaseline();
        canned(c.output);
        // Both results start with values no case expects, so a detect that left one of them
        // untouched would fail the comparison.
        int suggested = -1;
        juce::String message = "stale";
        EXPECT_TRUE(detector->detect(song, suggested, message));
        EXPECT_EQ(suggested, c.suggested);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(regionsText(library.loadCensorRegions(song)), c.stored);
        const auto line =
            "words: song.wav - " + juce::String(c.suggested) + " suggested by pocketsphinx-en-us" +
            (juce::String(c.message).isEmpty() ? juce::String() : "  -  UNRELIABLE: " + juce::String(c.message));
        EXPECT_TRUE(log.hasLine(line)) << log.text();
    }
    // The song has no stems here, so the tool is handed the song file itself, as the argument list
    // below shows.
    EXPECT_TRUE(log.hasLine("words: song.wav  (no stems - listening to the mix)"));

    // Arguments: no thread count or padding; no "--words" unless transcripts are kept.
    const auto runs = takeCalls();
    // One run for each case: with a single model installed there is nothing further to try after
    // an untrusted decode.
    ASSERT_EQ(runs.size(), std::size(cases));
    EXPECT_EQ(runs[0], strings({tool.getFullPathName(), model.getFullPathName(), song.getFullPathName(), "--vocab",
                                WordDetector::vocabularyFile("en").getFullPathName(), "--language", "en", "--list",
                                WordDetector::wordListFile().getFullPathName()}));
    EXPECT_TRUE(lyricsChanged.isEmpty());
    // keepTranscripts is left at its default in this test, so the detections must leave no lyrics
    // entry behind.
    EXPECT_FALSE(library.loadLyrics(song).found);
}

TEST_F(WordDetectorTest, KeptTranscriptsOnlyFromTrustedDetections)
{
    detector->keepTranscripts = true;
    storeBaseline();
    canned(
        "word 40 40.5 hello\nword 40.5 41 fire\nregion 39.88 41.12 fire\nunreliable 2 2 100 too few words\ndone 1\n");
    int suggested = 0;
    juce::String message;
    ASSERT_TRUE(detector->detect(song, suggested, message));
    // The run still counts as a success and its suggestion is stored; the lack of trust costs just
    // the transcript.
    EXPECT_EQ(message, "too few words");
    EXPECT_FALSE(library.loadLyrics(song).found) << "an untrusted run keeps no transcript";

    canned("word 40 40.5 hello\nword 40.5 41 fire\nregion 39.88 41.12 fire\ndone 1\n");
    ASSERT_TRUE(detector->detect(song, suggested, message));
    EXPECT_EQ(suggested, 1);
    const auto lyrics = library.loadLyrics(song);
    EXPECT_EQ(lyrics.source, Lyrics::transcribed);
    // The two words follow each other without a gap, so they form one line from the start of the
    // first to the end of the last.
    EXPECT_EQ(linesText(lyrics.lines), "40.00-41.00 hello fire");
    // Pumps messages instead of checking at once, so a callback posted to the message loop has
    // time to arrive.
    EXPECT_TRUE(testkit::pumpMessagesUntil([&] { return lyricsChanged.size() == 1; }, waitMs));

    // A transcription run never passes the word list, whatever the setting.
    juce::String transcribed;
    // Returns the number of lyric lines kept. The transcript stored by the detection above does
    // not stand in the way, since a new transcript replaces an older one.
    EXPECT_EQ(detector->transcribe(song, transcribed), 1);
    const auto runs = takeCalls();
    ASSERT_EQ(runs.size(), 3u);
    // The first two runs are the detections, where keepTranscripts adds "--words" as the last
    // argument. The third is the transcription, which has neither "--list" nor "--words".
    EXPECT_EQ(runs[1][runs[1].size() - 1], "--words");
    EXPECT_EQ(runs[2], strings({tool.getFullPathName(), model.getFullPathName(), song.getFullPathName(), "--vocab",
                                WordDetector::vocabularyFile("en").getFullPathName(), "--language", "en"}));
}

// Feeds tool output straight into keepTranscript, so no process runs. Stored lines that were
// downloaded win over a transcript, a transcript replaces an earlier transcript, and a transcript
// without words replaces no stored lines.
TEST_F(WordDetectorTest, TranscriptBecomesLyricLines)
{
    struct Case
    {
        const char* name;
        std::function<void()> stored; // the lyrics stored before
        // Everything after the two times is the text, so "two words" is one entry. "word 3.2 2.5
        // late" ends before it starts but is kept: the next word at 3.5 joins its line, although a
        // gap counted from 2.5 would be 1.0 s, more than the 0.8 s that splits a line in the
        // "pauses" case.
        const char* output;
        // The number of lines written by this call, 0 when the stored lyrics were left alone or
        // the new entry is empty.
        int kept;
        // A line ends after a full stop even if the next word follows 0.1 s later, and after eight
        // words, so ten words give 8 and 2. A pause ends it as well: the gap from 1 to 1.6 s stays
        // within the line, the one from 2 to 2.8 s starts a new one.
        const char* lines; // stored afterwards
        // An empty result over no lyrics, or over downloaded lyrics without lines, still leaves an
        // entry that can be found, with the source none.
        int source;        // stored afterwards
        // True when an entry was written, even an empty one, so it can be true while kept is 0. It
        // is false when the stored lines stay.
        bool told;         // onLyricsChanged
    } cases[] = {
        {"sentences end lines",
         {},
         "word 0 0.5 Hello\nword 0.5 1 world.\nword 1.1 1.5 How\nword 1.5 1.8 are\n"
         "word 1.8 2 you\ndone 5\n",
         2,
         "0.00-1.00 Hello world. | 1.10-2.00 How are you",
         Lyrics::transcribed,
         true},
        {"eight words a line",
         {},
         "word 0 0.1 a\nword 0.1 0.2 b\nword 0.2 0.3 c\nword 0.3 0.4 d\nword 0.4 0.5 e\n"
         "word 0.5 0.6 f\nword 0.6 0.7 g\nword 0.7 0.8 h\nword 0.8 0.9 i\nword 0.9 1 j\n",
         2,
         "0.00-0.80 a b c d e f g h | 0.80-1.00 i j",
         Lyrics::transcribed,
         true},
        {"pauses",
         {},
         "word 0 1 one\nword 1.6 2 two\nword 2.8 3 three\n",
         2,
         "0.00-2.00 one two | 2.80-3.00 three",
         Lyrics::transcribed,
         true},
        {"noise and punctuation left out",
         {},
         "word 0 1 [Music]\nword 1 2 (laughs)\nword 2 3 ...\nword 3 4 \xc2\xbf\xc2\xa1\n"
         "word 4 5 yes\nword 5 6  \n",
         1,
         "4.00-5.00 yes",
         Lyrics::transcribed,
         true},
        {"lines that do not read",
         {},
         "word 1 2\nword x 2 hi\nword 1 nan hi\nword 3.2 2.5 late\nword 3.5 5 two words\n",
         1,
         "3.20-5.00 late two words",
         Lyrics::transcribed,
         true},
        {"downloaded lyrics stay",
         [this] {
             library.saveLyrics(song, {Lyrics::downloaded, false, {{1.0, 2.0, "sung"}}});
         },
         "word 0 1 heard\n", 0, "1.00-2.00 sung", Lyrics::downloaded, false},
        {"a newer transcript replaces an older one",
         [this] {
             library.saveLyrics(song, {Lyrics::transcribed, false, {{1.0, 2.0, "old"}}});
         },
         "word 0 1 new\n", 1, "0.00-1.00 new", Lyrics::transcribed, true},
        {"an empty transcript wipes nothing",
         [this] {
             library.saveLyrics(song, {Lyrics::transcribed, false, {{1.0, 2.0, "old"}}});
         },
         "word 0 1 [Music]\n", 0, "1.00-2.00 old", Lyrics::transcribed, false},
        {"nothing heard over no lyrics", {}, "done 0\n", 0, "", Lyrics::none, true},
        {"nothing heard over empty downloaded lyrics",
         [this] {
             library.saveLyrics(song, {Lyrics::downloaded, false, {}});
         },
         "done 0\n", 0, "", Lyrics::none, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // From no entry at all, unless the case stores one.
        librarytest::sqlite(databaseFile, "DELETE FROM lyrics;");
        // Most cases have no function here, and calling an empty std::function throws.
        if (c.stored)
            c.stored();
        lyricsChanged.clear();
        // fromUTF8 is needed because one case holds multi-byte characters, which juce::String's
        // plain char constructor does not decode.
        EXPECT_EQ(detector->keepTranscript(song, juce::String::fromUTF8(c.output)), c.kept);
        const auto lyrics = library.loadLyrics(song);
        EXPECT_TRUE(lyrics.found);
        EXPECT_EQ(linesText(lyrics.lines), c.lines);
        EXPECT_EQ(lyrics.source, c.source);
        // The condition never holds, so this pumps messages for the full 20 ms. A callback that
        // should not come is given the time to show itself.
        testkit::pumpMessagesUntil([] { return false; }, 20);
        EXPECT_EQ(lyricsChanged.size(), c.told ? 1 : 0);
    }
}

TEST_F(WordDetectorTest, TranscriptionJobKeepsDownloadedLyricsAndSaysWhy)
{
    library.saveLyrics(song, {Lyrics::downloaded, false, {{1.0, 2.0, "sung"}}});
    canned("word 0 1 heard\ndone 1\n");
    juce::String message;
    // The transcript is dropped because downloaded lyrics are stored, and the run reports 0 lines.
    EXPECT_EQ(detector->transcribe(song, message), 0);
    EXPECT_TRUE(log.hasLine("words: song.wav - 0 lines of lyrics transcribed")) << log.text();

    canned("word 0 1 heard\nunreliable 1 1 100 too few words\ndone 1\n");
    // Clears the downloaded lyrics, so that what keeps the next transcript out is the untrusted
    // decode and not the lyrics from before.
    library.saveLyrics(song, {});
    EXPECT_EQ(detector->transcribe(song, message), 0);
    EXPECT_EQ(message, "too few words");
    EXPECT_TRUE(log.hasLine("words: song.wav - lyrics not kept: too few words"));
    EXPECT_TRUE(library.loadLyrics(song).lines.empty());
}

TEST_F(WordDetectorTest, ModelsAreTriedInOrderUntilOneRunCountsAndTrustsItsDecode)
{
    // Whisper files go first: one beside the program, one shipped in the vendor folder.
    const auto base = program.getChildFile("ggml-base.bin");
    const auto small = folder.file("install/vendor/whisper-models/ggml-small.bin");
    // A model counts by its name and place, not by its contents, so a text file will do.
    ASSERT_TRUE(base.replaceWithText("not a model"));
    ASSERT_TRUE(small.getParentDirectory().createDirectory());
    ASSERT_TRUE(small.replaceWithText("not a model"));
    EXPECT_EQ(WordDetector::availableModels(), juce::Array<juce::File>({base, small, model}));
    EXPECT_EQ(WordDetector::modelFile(), base);

    // The name includes the extension, because the fake tool builds it from the base name of its
    // model argument: "out-ggml-base.bin". The log lines name the same model without it, as
    // "ggml-base".
    const auto out = [this](const juce::String& name, const juce::String& text)
    { program.getChildFile("out-" + name).replaceWithText(text, false, false, "\n"); };
    const auto exitWith = [this](const juce::String& name, int code)
    { program.getChildFile("exit-" + name).replaceWithText(juce::String(code), false, false, "\n"); };
    const auto reset = [this]
    {
        // The pattern also matches the tool and the ggml files themselves, so the prefixes decide
        // what is deleted. Without that check the first reset would remove the program under test.
        for (const auto& file : program.findChildFiles(juce::File::findFiles, false, "*-*"))
            if (file.getFileName().startsWith("out-") || file.getFileName().startsWith("exit-") ||
                file.getFileName().startsWith("signal-"))
                file.deleteFile();
        takeCalls();
    };

    // A run counts when it exits with 0 and prints a "done" line. Models are tried in order until
    // one such run is also trusted, and the results of different models are never mixed.
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        // True as soon as one run counted, trusted or not.
        bool ok;
        const char* stored; // regions afterwards (baseline when nothing was stored)
        const char* message;
        juce::StringArray logged; // in order
    } cases[] = {
        {"the tool could not load the whisper files",
         [&]
         {
             // With no output file of its own this model prints the canned "done 0", so it is the
             // exit code alone that makes the run fail.
             exitWith("ggml-base.bin", 1);
             out("ggml-small.bin", "region 40 41 fire\n"); // no "done": it did not finish
             out("pocketsphinx-en-us", "region 20 21 fire\ndone 1\n");
         },
         true,
         "10.00-12.00 cs; 20.00-21.00 ur fire",
         "",
         {"words:   ggml-base - the word tool failed (exit 1)", "words:   ggml-small - the word tool failed (exit 0)",
          "words:   pocketsphinx-en-us - decoded", "words: song.wav - 1 suggested by pocketsphinx-en-us"}},
        {"the first trusted decode wins",
         [&]
         {
             // This run counts but is not trusted, so the next model is tried and its 20-21 region
             // is stored in place of 40-41. No line is expected for pocketsphinx-en-us, as the
             // search stops at ggml-small.
             out("ggml-base.bin", "region 40 41 fire\nunreliable 9 1 11 one word again and again\ndone 1\n");
             out("ggml-small.bin", "region 20 21 fire\ndone 1\n");
         },
         true,
         "10.00-12.00 cs; 20.00-21.00 ur fire",
         "",
         {"words:   ggml-base - one word again and again", "words:   ggml-small - decoded",
          "words: song.wav - 1 suggested by ggml-small"}},
        {"with none trusted, the first is kept",
         [&]
         {
             out("ggml-base.bin", "region 40 41 fire\nunreliable 9 1 11 first reason\ndone 1\n");
             out("ggml-small.bin", "region 20 21 fire\nunreliable 9 1 11 second reason\ndone 1\n");
             // The last model fails outright, so the choice is between two untrusted decodes. The
             // earlier one is kept, with its reason as the message.
             exitWith("pocketsphinx-en-us", 2);
         },
         true,
         "10.00-12.00 cs; 40.00-41.00 ur fire",
         "first reason",
         {"words:   ggml-base - first reason", "words:   ggml-small - second reason",
          "words:   pocketsphinx-en-us - the word tool failed (exit 2)",
          "words: song.wav - 1 suggested by ggml-base  -  UNRELIABLE: first reason"}},
        {"every run failed: the last failure is named",
         [&]
         {
             exitWith("ggml-base.bin", 1);
             exitWith("ggml-small.bin", 1);
             // Here both signs of failure come together, no "done" and a non-zero exit; the region
             // printed must not reach the library.
             out("pocketsphinx-en-us", "region 20 21 fire\n");
             exitWith("pocketsphinx-en-us", 3);
         },
         false,
         baseline.toRawUTF8(),
         "the word tool failed (exit 3)",
         {"words:   ggml-base - the word tool failed (exit 1)", "words:   ggml-small - the word tool failed (exit 1)",
          "words:   pocketsphinx-en-us - the word tool failed (exit 3)",
          "words: song.wav - the word tool failed (exit 3)"}},
        {"a tool ended by a signal",
         [&]
         {
             exitWith("ggml-base.bin", 1);
             exitWith("ggml-small.bin", 1);
             // The fake prints "done 0" and then kills itself with signal 9, so complete output
             // does not rescue the run. The exit code becomes 128 + 9 = 137, and detect reports a
             // lack of memory instead of the plain exit code.
             program.getChildFile("signal-pocketsphinx-en-us").create();
         },
         false,
         baseline.toRawUTF8(),
         "there was not enough free memory to run a speech model",
         {"words:   ggml-base - the word tool failed (exit 1)", "words:   ggml-small - the word tool failed (exit 1)",
          "words:   pocketsphinx-en-us - the word tool failed (exit 137)",
          "words: song.wav - there was not enough free memory to run a speech model"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Has to come before arrange, since it deletes the very files that arrange writes.
        reset();
        storeBaseline();
        c.arrange();
        // The capture keeps growing over the cases, so the lines already there are counted and cut
        // off before comparing.
        const auto before = log.lines().size();
        int suggested = 0;
        juce::String message;
        EXPECT_EQ(detector->detect(song, suggested, message), c.ok);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(regionsText(library.loadCensorRegions(song)), c.stored);
        auto lines = log.lines();
        lines.removeRange(0, before);
        // The line about missing stems is the same for each case and is left out of the expected
        // lists.
        lines.removeString("words: song.wav  (no stems - listening to the mix)");
        EXPECT_EQ(lines.joinIntoString("\n"), c.logged.joinIntoString("\n"));
    }
}

TEST_F(WordDetectorTest, RunsThatCannotStartOrPrintTooMuchFail)
{
    storeBaseline();
    int suggested = 0;
    juce::String message;

    // Output past 16 MiB: the tool is ended and the run fails.
    installTool("#!/bin/sh\nexec yes 'region 40 41 fire'\n");
    // The tool just installed prints without end, so detect can return only by ending it. With
    // exec, yes takes the place of the shell, and there is one process to end.
    EXPECT_FALSE(detector->detect(song, suggested, message));
    EXPECT_EQ(message, "the word tool printed more than 16 MiB");

    // Bytes that are not UTF-8 read as U+FFFD.
    installTool("#!/bin/sh\nprintf 'region 40 41 f\\377re\\ndone 1\\n'\n");
    EXPECT_TRUE(detector->detect(song, suggested, message));
    // The script's \377 is the single byte 0xFF, which cannot occur in UTF-8. Regions are sorted
    // by start, so index 0 is the confirmed one at 10 s and index 1 is the new one at 40 s.
    EXPECT_EQ(library.loadCensorRegions(song)[1].word, juce::String::fromUTF8("f\xef\xbf\xbdre"));

    // The successful run above replaced the old suggestion, so the baseline is stored again for
    // the failures that follow.
    storeBaseline();
    ASSERT_TRUE(tool.setExecutePermission(false));
    EXPECT_FALSE(detector->detect(song, suggested, message));
    EXPECT_EQ(message, "could not start zorvan-words");
    EXPECT_TRUE(log.hasLine("words: could not start zorvan-words"));

    ASSERT_TRUE(song.deleteFile());
    EXPECT_FALSE(detector->detect(song, suggested, message));
    // The tool is still not executable at this point, yet the message is about the song: the song
    // is looked at before the tool is started.
    EXPECT_EQ(message, "could not decode song.wav");
    EXPECT_TRUE(log.hasLine("words: could not decode song.wav"));
    EXPECT_EQ(regionsText(library.loadCensorRegions(song)), baseline);

    // No library: no run, no message.
    detector->library = nullptr;
    EXPECT_FALSE(detector->detect(song, suggested, message));
    // The message still held the text of the failure above, so an empty one shows that detect
    // clears it before giving up.
    EXPECT_EQ(message, "");
}

TEST_F(WordDetectorTest, ModelAndListFiles)
{
    // With no model at all, the named model is the shipped base.en file, which is missing.
    ASSERT_TRUE(model.deleteRecursively());
    EXPECT_TRUE(WordDetector::availableModels().isEmpty());
    // modelFile() names a file even when none exists, so its result has to be checked before use;
    // hasModel() is what tells whether there is one.
    EXPECT_EQ(WordDetector::modelFile(), folder.file("install/vendor/whisper-models/ggml-base.en.bin"));
    EXPECT_FALSE(WordDetector::hasModel());

    // The recogniser's model folder found in the vendor folder; a file of its name is no model.
    const auto shipped = folder.file("install/vendor/whisper-models/pocketsphinx-en-us");
    ASSERT_TRUE(program.getChildFile("pocketsphinx-en-us").replaceWithText("a file"));
    ASSERT_TRUE(shipped.createDirectory());
    EXPECT_EQ(WordDetector::availableModels(), juce::Array<juce::File>({shipped}));
    EXPECT_TRUE(WordDetector::hasModel());

    // A fresh configuration folder gets the list and the vocabulary with their headers,
    // byte for byte: UTF-8 without a byte-order mark, CR LF line ends.
    configDirectory().deleteRecursively();
    const auto list = WordDetector::wordListFile();
    EXPECT_EQ(list, configDirectory().getChildFile("censor-words.txt"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(list.loadFileAsData(bytes));
    const juce::String expectedList =
        "# Words this station will not broadcast. One per line.\r\n#\r\n"
        "# Lines starting with # are ignored, and so is anything but letters and\r\n"
        "# digits - case and punctuation do not matter on either side.\r\n#\r\n"
        "# Deliberately empty. What has to go differs by jurisdiction, by licence\r\n"
        "# and by the hour of the day, and a list shipped in the application would\r\n"
        "# be one you had to find and correct before it was either right or\r\n# complete.\r\n#\r\n"
        "# Changing this list means running the detection again: the matching is\r\n"
        "# done by the worker, and the censor keeps no transcript of your records.\r\n"
        "# (Lyrics on the waveform keep one separately, and only while that\r\n# setting is on.)\r\n";
    EXPECT_EQ(bytes.toString(), expectedList);
    // The sizes are compared as well, so extra bytes that turning the data into text might hide
    // would still fail.
    EXPECT_EQ(bytes.getSize(), (size_t)expectedList.getNumBytesAsUTF8());

    const auto vocabulary = WordDetector::vocabularyFile("en");
    EXPECT_EQ(vocabulary.getFileName(), "censor-vocabulary-en.txt");
    // An empty language means English for the vocabulary. The word list differs: its name has no
    // suffix for an empty language, and "fr" gives "censor-words-fr.txt".
    EXPECT_EQ(WordDetector::vocabularyFile(""), vocabulary);
    const auto vocabularyText = vocabulary.loadFileAsString();
    EXPECT_TRUE(vocabularyText.startsWith("# Spellings to put in front of the recogniser before it listens, one per\r\n"
                                          "# line, so it is willing to hear them.\r\n#\r\n"));
    EXPECT_TRUE(vocabularyText.endsWith("\r\n#\r\n# Anything past the budget is dropped, so put the ones that matter "
                                        "first.\r\n"));
    // Trimmed first, so the final line end cannot add an empty line to the count.
    EXPECT_EQ(juce::StringArray::fromLines(vocabularyText.trimEnd()).size(), 10);
    EXPECT_EQ(WordDetector::wordListFile("fr").getFileName(), "censor-words-fr.txt");
    EXPECT_EQ(WordDetector::wordListFile("").getFileName(), "censor-words.txt");

    // The fresh list holds comment lines only, and those do not count as words.
    EXPECT_FALSE(detector->hasWords());
    // Even a lone comma counts as an entry here: this check does not apply the letters-and-digits
    // rule that the header describes for matching.
    list.appendText("  ,\r\n");
    EXPECT_TRUE(detector->hasWords());
    detector->setLanguage(" FR ");
    EXPECT_FALSE(detector->hasWords()) << "French has a list of its own";
    detector->setLanguage("");
    EXPECT_TRUE(detector->hasWords());

    // A list that went missing is written again with its header.
    ASSERT_TRUE(list.deleteFile());
    // Asking for words creates the missing file with nothing but its header, so the entry added
    // above is gone and the answer is no.
    EXPECT_FALSE(detector->hasWords());
    EXPECT_EQ(list.loadFileAsString(), expectedList);
}

TEST_F(WordDetectorTest, QueueingLinesAndCallbacks)
{
    const auto other = folder.file("music/other.wav");
    ASSERT_TRUE(song.copyFileTo(other));
    const auto missing = folder.file("music/missing.wav");
    // Renaming the tool makes it missing and renaming it back restores it, execute permission
    // included.
    const auto offTool = tool.withFileExtension("off");

    struct Refusal
    {
        const char* name;
        std::function<void()> arrange, restore;
        const char* line;
        // A transcription does not use the word list, so an empty list is no reason to refuse one.
        bool lyricsToo;
    } refusals[] = {
        {"no tool", [&] { tool.moveFileTo(offTool); }, [&] { offTool.moveFileTo(tool); },
         "this build has no word detector", true},
        {"no model", [&] { model.deleteRecursively(); }, [&] { model.createDirectory(); },
         "the speech model is not installed", true},
        {"no words", [&] { WordDetector::wordListFile().deleteFile(); }, [&] { listWords("fire\r\n"); },
         "no words listed yet - add them to censor-words.txt", false},
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE(r.name);
        r.arrange();
        EXPECT_EQ(detector->enqueue(song), r.line);
        EXPECT_EQ(detector->enqueueAll({song}), r.line);
        if (r.lyricsToo)
        {
            EXPECT_EQ(detector->enqueueLyrics(song), r.line);
        }
        // Put back before the next case, so that each refusal has a single cause.
        r.restore();
    }
    EXPECT_EQ(detector->getRemaining(), 0);

    // A running job holds the worker while the others wait.
    program.getChildFile("hang").create();
    // Written before the first job is queued, because the fake reads it as soon as it starts. It
    // holds no "word" lines, so the transcription queued below ends with 0 lines.
    canned("region 40 41 fire\ndone 1\n");
    // The steps build on each other's queue, so their order matters. A detection and a
    // transcription of one track are separate jobs. Of {other, missing, other, song} one is new:
    // missing does not exist, the second other is a duplicate and song is already queued.
    struct Step
    {
        std::function<juce::String()> call;
        const char* line;
    } steps[] = {
        {[&] { return detector->enqueue(song); }, "listening to song.wav"},
        {[&] { return detector->enqueue(song); }, "song.wav is already queued"},
        {[&] { return detector->enqueueLyrics(song); }, "song.wav: no lyrics online - transcribing it"},
        {[&] { return detector->enqueueLyrics(song); }, "song.wav is already being transcribed"},
        {[&] { return detector->enqueue(missing); }, "missing file: missing.wav"},
        {[&] { return detector->enqueueLyrics(missing); }, "missing file: missing.wav"},
        {[&] {
             return detector->enqueueAll({other, missing, other, song});
         },
         "listening to 1 track"},
        {[&] {
             return detector->enqueueAll({other, song});
         },
         "nothing new to listen to"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(step.call(), step.line);
    // The fake writes this file when it starts, so from here on the first job is known to be
    // running and held by "hang".
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return program.getChildFile("pid").existsAsFile(); }, waitMs));
    EXPECT_EQ(detector->getCurrent(), song);
    // The running job counts too: the detection of song, its transcription and the detection of
    // other make 3.
    EXPECT_EQ(detector->getRemaining(), 3);
    EXPECT_TRUE(detector->isQueued(song, false));
    EXPECT_TRUE(detector->isQueued(song, true));
    // The second argument asks about transcriptions, and other is queued for detection alone.
    EXPECT_FALSE(detector->isQueued(other, true));

    // The file stays, so the two later jobs pass the "hang" loop without waiting.
    program.getChildFile("go").create();
    ASSERT_TRUE(waitForOutcomes(3));
    EXPECT_EQ(outcomes,
              juce::StringArray({"detected song.wav 1 2", "transcribed song.wav 0 1", "detected other.wav 1 0"}));
    // The worker thread ends by itself once the queue is empty, so this waits for it before
    // looking at the final state.
    testkit::pumpMessagesUntil([&] { return !detector->isThreadRunning(); }, waitMs);
    EXPECT_EQ(detector->getRemaining(), 0);
    EXPECT_EQ(detector->getCurrent(), juce::File());

    // Cancelling leaves the running job alone.
    program.getChildFile("go").deleteFile();
    // Removed so that the wait below sees the new run's file and not the one left by the jobs
    // above.
    program.getChildFile("pid").deleteFile();
    outcomes.clear();
    detector->enqueue(song);
    detector->enqueue(other);
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return program.getChildFile("pid").existsAsFile(); }, waitMs));
    detector->cancelPending();
    // Only the running job is left; the waiting one for other has been dropped.
    EXPECT_EQ(detector->getRemaining(), 1);
    program.getChildFile("go").create();
    ASSERT_TRUE(waitForOutcomes(1));
    // Waiting for the worker to stop, and not just for one outcome, gives a job that was wrongly
    // kept the chance to show up in the comparison.
    testkit::pumpMessagesUntil([&] { return !detector->isThreadRunning(); }, waitMs);
    EXPECT_EQ(outcomes, juce::StringArray({"detected song.wav 1 0"}));
}

// The tool ends almost at once, so the queue keeps running empty while jobs are still being added.
// A job that arrives just as the worker is about to stop must still be run.
TEST_F(WordDetectorTest, JobsQueuedOneAtATimeWhileTheWorkerDrainsAllRun)
{
    installTool("#!/bin/sh\necho 'done 0'\n");
    constexpr int jobs = 60;
    for (int i = 0; i < jobs; ++i)
    {
        const auto file = folder.file("quick/" + juce::String(i) + ".wav");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(song.copyFileTo(file));
        EXPECT_EQ(detector->enqueue(file), "listening to " + file.getFileName());
        // A short pause between jobs gives the worker time to empty the queue, so that jobs also
        // arrive around the moment it stops.
        testkit::pumpMessagesUntil([] { return false; }, 1);
    }
    ASSERT_TRUE(waitForOutcomes(jobs)) << outcomes.size();
}

TEST_F(WordDetectorTest, DestroyingTheDetectorMidRunKillsTheToolAndStoresNothing)
{
    storeBaseline();
    library.saveLyrics(song, {Lyrics::transcribed, false, {{1.0, 2.0, "old"}}});
    // Switched on so that a finished run would change both the regions and the lyrics, which are
    // both compared afterwards.
    detector->keepTranscripts = true;
    program.getChildFile("hang").create();
    canned("word 40 41 fire\nregion 39.88 41.12 fire\n");
    ASSERT_EQ(detector->enqueue(song), "listening to song.wav");
    const auto pidFile = program.getChildFile("pid");
    // Waits for content, not just for the file: the shell creates it before echo writes the number
    // into it.
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return pidFile.getSize() > 0; }, waitMs));
    const int pid = pidFile.loadFileAsString().getIntValue();

    // The destructor has to end the tool and the worker before it returns, as the checks follow
    // straight after it.
    detector.reset();
    errno = 0;
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but has
    // not been waited for still exists, so ESRCH shows that the tool was both killed and reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << "the tool is still there";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(regionsText(library.loadCensorRegions(song)), baseline);
    EXPECT_EQ(linesText(library.loadLyrics(song).lines), "1.00-2.00 old");
    // Gives a callback posted before the destruction time to be delivered, so the empty list means
    // that none was left behind.
    testkit::pumpMessagesUntil([] { return false; }, 100);
    EXPECT_TRUE(outcomes.isEmpty());
}
} // namespace
} // namespace zorvan
