// zorvan-words over spoken tracks with known keyword times, through Debian's US English
// model: the keywords must come out in padded regions at the right times, most words
// must be heard, from a WAV, an MP3 and the vocals of an eight-channel stem file, and a
// track without speech must be called unreliable.
#include "engine/foundation/DataFolders.h"
#include "tests/support/SpokenTrack.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WordToolOutput.h"

using namespace zorvan;

namespace
{
constexpr double padding = 0.12; // the tool's default
// In seconds, either way: a keyword spoken from 2.0 to 2.5 should give a region from 1.88 to 2.62,
// and each edge may be off by up to this much.
constexpr double edgeTolerance = 0.1;

juce::File tool()
{
    return executableDirectory().getChildFile("zorvan-words");
}

juce::File model()
{
    return executableDirectory().getChildFile("pocketsphinx-en-us");
}

// The parsed output lines of one run together with its exit code, which is -1 until the run has
// been made.
struct ToolRun : fixtures::WordToolOutput
{
    int exitCode = -1;
};

// The model always goes first, so the tests pass the input and the options after it.
ToolRun runTool(const juce::StringArray& arguments)
{
    juce::StringArray command{tool().getFullPathName(), model().getFullPathName()};
    command.addArray(arguments);
    const auto result = fixtures::runProgram(command, 300000);
    ToolRun run;
    // Assigns just the inherited part, since the parser knows nothing of the exit code, which is
    // filled in on its own afterwards.
    static_cast<fixtures::WordToolOutput&>(run) = fixtures::parseWordToolOutput(result.output);
    run.exitCode = result.exitCode;
    return run;
}

// The folder and the spoken track are made once and shared by all tests of the suite, so a test
// must leave the track and its file as they are. Files written by one test stay there for the
// next.
class WordRecognition : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The folder comes first because the track is written into it.
        folder = new testkit::TempFolder();
        track = new fixtures::SpokenTrack(fixtures::writeSpokenTrack(folder->file("spoken.wav")));
    }

    static void TearDownTestSuite()
    {
        delete track;
        delete folder;
    }

    void SetUp() override
    {
        ASSERT_TRUE(tool().existsAsFile());
        ASSERT_TRUE(model().isDirectory()) << "the speech model is linked beside the programs";
        // Checked before each test, so none goes on to read samples or keyword times from a track
        // that could not be made.
        ASSERT_TRUE(track->isValid()) << "flite could not speak the fixture";
    }

    // Writes the same list on each call: the keywords of the track, plus one word that must never
    // turn up in a region.
    static juce::File keywordList()
    {
        auto file = folder->file("keywords.txt");
        juce::String text = "# keywords\r\n";
        for (const auto& keyword : track->keywords)
            text << keyword.word << "\r\n";
        text << "elephant\r\n"; // listed, never spoken
        file.replaceWithText(text);
        return file;
    }

    static testkit::TempFolder* folder;
    static fixtures::SpokenTrack* track;
};

testkit::TempFolder* WordRecognition::folder = nullptr;
fixtures::SpokenTrack* WordRecognition::track = nullptr;

// Sends the same speech through three files and expects the same keyword times from each, so
// mixing, resampling and lossy coding must not shift or lose the words.
TEST_F(WordRecognition, KeywordsComeOutInPaddedRegionsWhateverTheFile)
{
    // Channels 0-5 of the stem file hold other speech, louder than the vocals; the tool
    // hears only channels 6 and 7.
    const juce::StringArray otherSpeech{"seven purple elephants jumped over the fence",
                                        "an airplane landed at midnight in the snow",
                                        "thirty horses galloped across the beach"};
    // Words such as "the" and "in" are left out, because hearing one would not prove which channel
    // it came from.
    const juce::StringArray otherWords{"seven",    "purple", "elephants", "jumped", "fence",    "airplane", "landed",
                                       "midnight", "snow",   "thirty",    "horses", "galloped", "beach"};

    const auto mp3 = folder->file("spoken.mp3");
    ASSERT_TRUE(fixtures::convertWithFfmpeg(track->file, mp3, {"-ar", "44100", "-ac", "2", "-b:a", "128k"}));

    const int length = track->audio.getNumSamples();
    juce::AudioBuffer<float> stems(8, length);
    // A new buffer's contents are undefined, and the speech below is added to what is already
    // there, so it has to start from silence.
    stems.clear();
    // Sentence 0 goes to channels 0 and 1, sentence 1 to channels 2 and 3, and sentence 2 to
    // channels 4 and 5.
    for (int pair = 0; pair < 3; ++pair)
    {
        const auto speech = fixtures::speak(otherSpeech[pair], "rms", folder->file("scratch"));
        ASSERT_GT(speech.getNumSamples(), 0);
        // Brings the sentence to twice the RMS level of the vocals: if they are at 0.1 and the
        // sentence at 0.05, the gain is 4.
        const float gain = (float)(2.0 * track->speechRms / speech.getRMSLevel(0, 0, speech.getNumSamples()));
        // Repeats the sentence up to the end with 8000 silent samples between copies, and cuts the
        // last one to fit. At 16 kHz, with 40000 samples of speech in a length of 90000, copies
        // start at 8000 and 56000, and the second is cut to 34000.
        for (int at = (int)(0.5 * track->sampleRate); at < length; at += speech.getNumSamples() + 8000)
            for (int c = 2 * pair; c < 2 * pair + 2; ++c)
                stems.addFrom(c, at, speech, 0, 0, std::min(speech.getNumSamples(), length - at), gain);
    }
    // Both channels hold the same vocals, so the mean of the two gives the track back unchanged.
    for (int c = 6; c < 8; ++c)
        stems.copyFrom(c, 0, track->audio, 0, 0, length);
    const auto stems16k = folder->file("stems-16k.wav");
    const auto stemFile = folder->file("stems.wav");
    ASSERT_TRUE(fixtures::writeWav(stems16k, stems, track->sampleRate));
    ASSERT_TRUE(fixtures::convertWithFfmpeg(stems16k, stemFile, {"-ar", "44100", "-c:a", "pcm_s16le"}));

    const auto list = keywordList();
    for (const auto& [name, file] : {std::pair<const char*, juce::File>{"16 kHz mono WAV", track->file},
                                     {"44.1 kHz stereo MP3", mp3},
                                     {"44.1 kHz eight-channel stem file", stemFile}})
    {
        SCOPED_TRACE(name);
        // With a list the tool reports regions; --words adds the line for each word that the share
        // of words heard is worked out from.
        const auto report = runTool({file.getFullPathName(), "--list", list.getFullPathName(), "--words"});
        ASSERT_EQ(report.exitCode, 0) << report.lines.joinIntoString("\n");
        EXPECT_TRUE(report.inOrder) << report.lines.joinIntoString("\n");
        ASSERT_FALSE(report.progress.empty());
        EXPECT_EQ(report.progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(report.progress.begin(), report.progress.end()));
        EXPECT_EQ(report.unreliable, "");
        // With a list, the closing count is the number of regions, not of words.
        EXPECT_EQ(report.done, (int)report.regions.size());

        for (const auto& keyword : track->keywords)
        {
            const auto* region = report.regionWith(keyword.word);
            // Stops the test when a keyword has no region, since the lines below read through the
            // pointer.
            ASSERT_NE(region, nullptr) << keyword.word << "\n" << report.lines.joinIntoString("\n");
            EXPECT_NEAR(region->start, keyword.start - padding, edgeTolerance) << keyword.word;
            EXPECT_NEAR(region->end, keyword.end + padding, edgeTolerance) << keyword.word;
        }
        for (const auto& region : report.regions)
            EXPECT_FALSE(region.words.contains("elephant"));

        const auto heard = report.heardWords();
        // Recognition is not exact, so a fifth of the spoken words may be missed, while every
        // keyword must be found.
        EXPECT_GE(fixtures::shareHeard(track->words, heard), 0.8) << heard.joinIntoString(" ");
        for (const auto& word : otherWords)
            EXPECT_FALSE(heard.contains(word)) << word << " came from a channel the tool must not hear";
    }
}

TEST_F(WordRecognition, SmokeAndFireCloseTogetherMakeOneRegion)
{
    const auto speech = fixtures::speak("there was smoke and fire coming from the old house on the hill", "rms",
                                        folder->file("scratch"));
    ASSERT_GT(speech.getNumSamples(), 0);
    // Leaves 8000 silent samples before the speech and as many after it, half a second each at 16
    // kHz.
    juce::AudioBuffer<float> audio(1, speech.getNumSamples() + 16000);
    audio.clear();
    audio.copyFrom(0, 8000, speech, 0, 0, speech.getNumSamples());
    const auto file = folder->file("smoke.wav");
    ASSERT_TRUE(fixtures::writeWav(file, audio, 16000.0));
    const auto list = folder->file("fire.txt");
    list.replaceWithText("smoke\nfire\n");

    const auto report = runTool({file.getFullPathName(), "--list", list.getFullPathName()});
    ASSERT_EQ(report.exitCode, 0);
    EXPECT_TRUE(report.words.empty()) << "no word lines in list mode without --words";
    ASSERT_EQ(report.regions.size(), 1u) << report.lines.joinIntoString("\n");
    // The one region names both words, in the order they were spoken.
    EXPECT_EQ(report.regions[0].words, juce::StringArray({"smoke", "fire"}));
    EXPECT_EQ(report.done, 1);
}

TEST_F(WordRecognition, ChordBedAloneIsUnreliable)
{
    const auto file = folder->file("bed.wav");
    const auto seconds = track->audio.getNumSamples() / track->sampleRate;
    // As long as the spoken track but at a tenth of its speech level, with no voice in it at all.
    ASSERT_TRUE(fixtures::writeWav(file, fixtures::chordBed(seconds, 16000.0, track->speechRms * 0.1), 16000.0));

    const auto report = runTool({file.getFullPathName(), "--list", keywordList().getFullPathName()});
    // An unreliable result is still a successful run: the verdict is in the output, and no region
    // may be reported beside it.
    ASSERT_EQ(report.exitCode, 0);
    EXPECT_TRUE(report.unreliable.startsWith("unreliable ")) << report.lines.joinIntoString("\n");
    EXPECT_TRUE(report.regions.empty());
    EXPECT_EQ(report.done, 0);
}
} // namespace
