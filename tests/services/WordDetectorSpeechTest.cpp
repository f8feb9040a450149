// The word detector with the real zorvan-words and Debian's speech model (both linked
// into the program folder) on a spoken track with known keyword times.
#include "engine/formats/StemCache.h"
#include "engine/foundation/DataFolders.h"
#include "engine/services/tools/ServiceTools.h"
#include "engine/services/tools/WordDetector.h"
#include "tests/support/LibraryTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SpokenTrack.h"
#include "tests/support/WordToolOutput.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace zorvan
{
namespace
{
using Region = TrackLibrary::CensorRegion;
using Lyrics = TrackLibrary::Lyrics;

constexpr double padding = 0.12; // the tool's default
// Seconds by which a suggested region's start or end may miss the padded keyword time.
constexpr double edgeTolerance = 0.1;
constexpr int runWaitMs = 300000; // recognition on a slow, busy machine

// Flattens lyric lines into lower-case words without sentence punctuation, so that they can be
// compared with the spoken words whatever the line breaks.
juce::StringArray heardWords(const std::vector<TrackLibrary::LyricLine>& lines)
{
    juce::StringArray words;
    for (const auto& line : lines)
        words.addTokens(line.text.toLowerCase().removeCharacters(".,?!"), " ", "");
    words.removeEmptyStrings();
    return words;
}

// The pid of a child of this process running the named program, or 0.
int childRunning(const juce::String& program)
{
    // Entries that are not processes, or that vanish during the scan, yield an empty stat text and
    // so match no name.
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
    {
        // The name may itself hold spaces or brackets, so it is cut at the first "(" and the last
        // ")". For "812 (zorvan-words) S 790 ..." the rest is "S 790 ...", whose token 1 is the
        // parent pid, 790.
        const auto stat = entry.getChildFile("stat").loadFileAsString();
        // pid (comm) state ppid ...
        const auto afterName = stat.fromLastOccurrenceOf(")", false, false).trim();
        const auto name = stat.fromFirstOccurrenceOf("(", false, false).upToLastOccurrenceOf(")", false, false);
        // Linux keeps just 15 characters of the name in stat, so a longer program name has to be
        // cut the same way to match.
        if (name == program.substring(0, 15) &&
            juce::StringArray::fromTokens(afterName, " ", "")[1].getIntValue() == (int)getpid())
            return entry.getFileName().getIntValue();
    }
    return 0;
}

// Runs a real detector against a private program folder and an open library. The spoken track is
// made once for the suite, while folder links, word list, detector and outcomes are set up for
// each test. The detector's callbacks write one line each into outcomes, and the tests pump
// messages until the line they wait for is there.
class WordDetectorSpeech : public librarytest::OpenLibrary
{
protected:
    // The folder comes first because the spoken track is written into it.
    static void SetUpTestSuite()
    {
        shared = new testkit::TempFolder();
        spoken = new fixtures::SpokenTrack(fixtures::writeSpokenTrack(shared->file("spoken.wav")));
    }

    static void TearDownTestSuite()
    {
        delete spoken;
        delete shared;
    }

    // A failed ASSERT here skips the test body but not TearDown, which therefore has to cope with
    // a detector that was never made.
    void SetUp() override
    {
        OpenLibrary::SetUp();
        ASSERT_TRUE(spoken->isValid()) << "flite could not speak the fixture";
        // Creates the message manager if there is none yet, which makes this thread the message
        // thread that the tests pump.
        juce::MessageManager::getInstance();
        program = folder.file("install/usr/bin");
        ASSERT_TRUE(program.createDirectory());
        // Links rather than the real folder, so that a test can put extra model files beside the
        // tool without touching the build's own folder.
        for (const auto* name : {"zorvan-words", "pocketsphinx-en-us"})
            ASSERT_TRUE(executableDirectory().getChildFile(name).createSymbolicLink(program.getChildFile(name), true));
        serviceToolsTesting::setProgramFolder(program);

        juce::String words;
        for (const auto& keyword : spoken->keywords)
            words << keyword.word << "\r\n";
        const auto list = WordDetector::wordListFile();
        // Adds to the words already in the list instead of replacing them.
        list.replaceWithText(list.loadFileAsString() + words + "elephant\r\n");

        detector = std::make_unique<WordDetector>();
        detector->library = &library;
        // Gives "detected spoken.wav 4 0" for four suggestions and nothing left to do. A message
        // is appended only if there is one, so an exact match also shows that none came.
        detector->onDetected = [this](juce::File track, int count, int remaining, juce::String message)
        {
            outcomes.add("detected " + track.getFileName() + " " + juce::String(count) + " " + juce::String(remaining) +
                         (message.isEmpty() ? juce::String() : " " + message));
        };
        detector->onTranscribed = [this](juce::File track, int count, int remaining, juce::String message)
        {
            outcomes.add("transcribed " + track.getFileName() + " " + juce::String(count) + " " +
                         juce::String(remaining) + (message.isEmpty() ? juce::String() : " " + message));
        };
    }

    void TearDown() override
    {
        // The detector goes first, since it points at the library and its callbacks capture this
        // fixture. Lines it logs while shutting down are then still part of the text printed
        // below.
        detector.reset();
        // The lines the detector logged, for the test's own log.
        std::cout << log.text() << std::endl;
        serviceToolsTesting::setProgramFolder({});
        OpenLibrary::TearDown();
    }

    // A region that detection must leave alone. It is not reversed, unlike the suggestions, so the
    // two can be told apart; confirmed is left at Region's default, which the tests count on being
    // true.
    static Region confirmedRegion()
    {
        Region region;
        region.startSeconds = 10.0;
        region.endSeconds = 12.0;
        region.reverse = false;
        return region;
    }

    // The spoken track behind the shortest lead of silence (in steps of 50 ms) that
    // keeps every keyword's padded region clear of the confirmed 10-12 s region.
    juce::File trackClearOfConfirmed(const juce::String& name, std::vector<fixtures::SpokenKeyword>& keywords) const
    {
        const auto confirmed = confirmedRegion();
        // 0.12 + 0.1 = 0.22 s on either side: a keyword ending at 9.7 s is clear of the region
        // starting at 10 s, one ending at 9.9 s is not.
        const double margin = padding + edgeTolerance;
        double shift = 0.0;
        const auto clear = [&](double by)
        {
            return std::none_of(spoken->keywords.begin(), spoken->keywords.end(),
                                [&](const fixtures::SpokenKeyword& k) {
                                    return k.end + by + margin >= confirmed.startSeconds &&
                                           k.start + by - margin <= confirmed.endSeconds;
                                });
        };
        // Ends at the latest when the first keyword starts beyond 12.22 s. A single keyword at
        // 11.5-11.9 s collides up to a shift of 0.70 (12.20 - 0.22 = 11.98) and is clear at 0.75
        // (12.03).
        while (!clear(shift))
            shift += 0.05;

        const int lead = (int)std::lround(shift * spoken->sampleRate);
        const int length = spoken->audio.getNumSamples();
        juce::AudioBuffer<float> audio(1, lead + length);
        // A new AudioBuffer holds undefined samples, so the lead is silent only after this.
        audio.clear();
        audio.copyFrom(0, lead, spoken->audio, 0, 0, length);
        const auto file = folder.file(name);
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(fixtures::writeWav(file, audio, spoken->sampleRate));
        keywords = spoken->keywords;
        for (auto& keyword : keywords)
        {
            // Taken from the whole-sample lead and not from shift, so the times agree with the
            // audio as written.
            keyword.start += lead / spoken->sampleRate;
            keyword.end += lead / spoken->sampleRate;
        }
        return file;
    }

    juce::File program;
    // A pointer so that a test can destroy the detector mid-run. It is declared before outcomes
    // and log and would outlive them if TearDown did not reset it.
    std::unique_ptr<WordDetector> detector;
    juce::StringArray outcomes;
    testkit::LogCapture log;

    static testkit::TempFolder* shared;
    static fixtures::SpokenTrack* spoken;
};

testkit::TempFolder* WordDetectorSpeech::shared = nullptr;
fixtures::SpokenTrack* WordDetectorSpeech::spoken = nullptr;

// Both fake models must fail in turn before the speech model decodes the track. The new
// suggestions then replace the old unconfirmed one and leave the confirmed region as it was.
TEST_F(WordDetectorSpeech, SuggestsTheSpokenKeywordsAfterTheWhisperFilesFail)
{
    // Whisper model files, which this build's word tool cannot load, come first.
    ASSERT_TRUE(program.getChildFile("ggml-base.bin").replaceWithText("not a model"));
    // A second place that is searched for models, beside the usr folder that holds the programs.
    const auto vendorSmall = folder.file("install/vendor/whisper-models/ggml-small.bin");
    ASSERT_TRUE(vendorSmall.getParentDirectory().createDirectory());
    ASSERT_TRUE(vendorSmall.replaceWithText("not a model"));

    std::vector<fixtures::SpokenKeyword> keywords;
    const auto track = trackClearOfConfirmed("spoken.wav", keywords);
    const auto confirmed = confirmedRegion();
    Region old;
    old.startSeconds = 30.0;
    old.endSeconds = 31.0;
    old.confirmed = false;
    ASSERT_TRUE(library.saveCensorRegions(track, {confirmed, old}));
    // Set before the track is queued; the lyrics checked at the end come from this run's
    // transcript.
    detector->keepTranscripts = true;

    ASSERT_EQ(detector->enqueue(track), "listening to spoken.wav");
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return outcomes.size() == 1; }, runWaitMs));
    EXPECT_EQ(outcomes[0], "detected spoken.wav 4 0");

    const juce::StringArray expectedLog{
        "words: spoken.wav  (no stems - listening to the mix)", "words:   ggml-base - the word tool failed (exit 1)",
        "words:   ggml-small - the word tool failed (exit 1)", "words:   pocketsphinx-en-us - decoded",
        "words: spoken.wav - 4 suggested by pocketsphinx-en-us"};
    // Other parts may log too, so the exact comparison covers just the detector's lines, in order.
    juce::StringArray logged;
    for (const auto& line : log.lines())
        if (line.startsWith("words:"))
            logged.add(line);
    EXPECT_EQ(logged, expectedLog);

    const auto regions = library.loadCensorRegions(track);
    // Four suggestions and the confirmed region; the old suggestion would make six.
    ASSERT_EQ(regions.size(), 5u);
    int confirmedCount = 0;
    for (const auto& region : regions)
    {
        if (region.confirmed)
        {
            ++confirmedCount;
            EXPECT_EQ(region.startSeconds, confirmed.startSeconds);
            EXPECT_FALSE(region.reverse);
            continue;
        }
        EXPECT_TRUE(region.reverse);
        EXPECT_NE(region.startSeconds, 30.0) << "the old suggestion is dropped";
    }
    EXPECT_EQ(confirmedCount, 1);
    for (const auto& keyword : keywords)
    {
        const auto found = std::find_if(regions.begin(), regions.end(),
                                        [&](const Region& region) { return region.word == keyword.word; });
        // Must stop the test on a missing word, as the iterator is dereferenced next.
        ASSERT_NE(found, regions.end()) << keyword.word;
        EXPECT_FALSE(found->confirmed);
        // A keyword spoken at 5.00-5.40 s should be suggested as 4.88-5.52 s, each edge within 0.1
        // s.
        EXPECT_NEAR(found->startSeconds, keyword.start - padding, edgeTolerance) << keyword.word;
        EXPECT_NEAR(found->endSeconds, keyword.end + padding, edgeTolerance) << keyword.word;
    }

    // The transcript is kept as lyrics.
    const auto lyrics = library.loadLyrics(track);
    EXPECT_EQ(lyrics.source, Lyrics::transcribed);
    // Speech recognition is not word-perfect, so four fifths of the spoken words are enough.
    EXPECT_GE(fixtures::shareHeard(spoken->words, heardWords(lyrics.lines)), 0.8)
        << heardWords(lyrics.lines).joinIntoString(" ");
}

TEST_F(WordDetectorSpeech, TranscriptionHearsTheVocalsOfAReadyStemFile)
{
    // The track itself is silent; its stem file carries the speech as vocals.
    const int length = spoken->audio.getNumSamples();
    const auto track = folder.file("silent.wav");
    juce::AudioBuffer<float> silence(1, length);
    silence.clear();
    ASSERT_TRUE(fixtures::writeWav(track, silence, spoken->sampleRate));
    // Eight channels with speech in the last two alone, the pair that has to be read as vocals.
    juce::AudioBuffer<float> stems(8, length);
    stems.clear();
    for (int channel = 6; channel < 8; ++channel)
        stems.copyFrom(channel, 0, spoken->audio, 0, 0, length);
    ASSERT_TRUE(fixtures::writeWav(StemCache::fileFor(track), stems, spoken->sampleRate));
    // Without a ready stem file the run would have no vocals to hear, and the failures further
    // down would mislead.
    ASSERT_TRUE(StemCache::isReady(track));

    ASSERT_EQ(detector->enqueueLyrics(track), "silent.wav: no lyrics online - transcribing it");
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return outcomes.size() == 1; }, runWaitMs));
    EXPECT_TRUE(log.hasLine("words: silent.wav  (from the vocals stem)")) << log.text();

    const auto lyrics = library.loadLyrics(track);
    EXPECT_EQ(lyrics.source, Lyrics::transcribed);
    // How many lines the transcript breaks into isn't known beforehand, so the outcome and the log
    // are checked against the stored count, which must not be zero.
    ASSERT_FALSE(lyrics.lines.empty());
    EXPECT_EQ(outcomes[0], "transcribed silent.wav " + juce::String((int)lyrics.lines.size()) + " 0");
    EXPECT_TRUE(
        log.hasLine("words: silent.wav - " + juce::String((int)lyrics.lines.size()) + " lines of lyrics transcribed"));
    EXPECT_GE(fixtures::shareHeard(spoken->words, heardWords(lyrics.lines)), 0.8)
        << heardWords(lyrics.lines).joinIntoString(" ");
    // A transcribed line may hold eight words at most.
    for (const auto& line : lyrics.lines)
        EXPECT_LE(juce::StringArray::fromTokens(line.text, " ", "").size(), 8) << line.text;
}

TEST_F(WordDetectorSpeech, DestroyingTheDetectorMidRunKillsTheToolAndKeepsWhatWasStored)
{
    // Long enough that the run is still going when the detector goes.
    const int length = spoken->audio.getNumSamples();
    // Needs no clear(), because the six copies fill every sample.
    juce::AudioBuffer<float> audio(1, length * 6);
    for (int i = 0; i < 6; ++i)
        audio.copyFrom(0, i * length, spoken->audio, 0, 0, length);
    const auto track = folder.file("long.wav");
    ASSERT_TRUE(fixtures::writeWav(track, audio, spoken->sampleRate));

    Region old;
    old.startSeconds = 30.0;
    old.endSeconds = 31.0;
    old.confirmed = false;
    ASSERT_TRUE(library.saveCensorRegions(track, {confirmedRegion(), old}));
    ASSERT_TRUE(library.saveLyrics(track, {Lyrics::transcribed, false, {{1.0, 2.0, "stored"}}}));
    // Read back rather than built by hand, so the later comparison uses the regions just as the
    // library returns them.
    const auto regionsBefore = library.loadCensorRegions(track);
    // With transcripts kept, a run that finished or stored a partial result would replace the
    // "stored" line, which is what the last checks look for.
    detector->keepTranscripts = true;

    ASSERT_EQ(detector->enqueue(track), "listening to long.wav");
    int pid = 0;
    // Waits until the tool process really exists and keeps its pid from the same poll; destroying
    // the detector earlier would not test the kill.
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return (pid = childRunning("zorvan-words")) > 0; }, runWaitMs));
    detector.reset();

    errno = 0;
    // Signal 0 delivers nothing and just asks whether the pid exists. A killed child that has not
    // been waited for still exists, so ESRCH shows that the destructor also reaped it.
    EXPECT_EQ(::kill(pid, 0), -1) << "the tool is still there";
    EXPECT_EQ(errno, ESRCH);
    const auto regions = library.loadCensorRegions(track);
    ASSERT_EQ(regions.size(), regionsBefore.size());
    for (size_t i = 0; i < regions.size(); ++i)
    {
        EXPECT_EQ(regions[i].startSeconds, regionsBefore[i].startSeconds);
        EXPECT_EQ(regions[i].confirmed, regionsBefore[i].confirmed);
    }
    const auto lyrics = library.loadLyrics(track);
    ASSERT_EQ(lyrics.lines.size(), 1u);
    EXPECT_EQ(lyrics.lines[0].text, "stored");
    // The condition is never true, so this pumps for the full 100 ms and gives a callback still in
    // the queue the chance to show up in outcomes.
    testkit::pumpMessagesUntil([] { return false; }, 100);
    EXPECT_TRUE(outcomes.isEmpty());
}
} // namespace
} // namespace zorvan
