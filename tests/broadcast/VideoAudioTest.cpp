// Soundtrack extraction with the real ffmpeg from small generated videos.
#include "engine/formats/VideoAudio.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

namespace
{
// A short video: a test picture and a sine of the given frequency (or no sound at all).
bool makeVideo(const juce::File& file, double frequency, double seconds = 2.0, bool withAudio = true)
{
    // "-y" lets a second call replace the file at the same path. Without it ffmpeg, which cannot
    // ask because of "-nostdin", would refuse to overwrite.
    juce::StringArray arguments{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                "-y",     "-f",           "lavfi",     "-i",    "testsrc=size=160x120:rate=10"};
    if (withAudio)
        arguments.addArray(
            juce::StringArray{"-f", "lavfi", "-i", "sine=frequency=" + juce::String(frequency) + ":sample_rate=48000"});
    // The generated picture and sine have no end of their own, so "-t" sets the length.
    arguments.addArray(juce::StringArray{"-t", juce::String(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    if (withAudio)
        arguments.addArray(juce::StringArray{"-c:a", "aac"});
    arguments.add(file.getFullPathName());
    return fixtures::runProgram(arguments, 60000).exitCode == 0;
}

// Returns 0 when the file cannot be read, which fails any comparison with a real frequency. The
// channel count is then left as the caller set it.
double soundtrackFrequency(const juce::File& wav, int& channels, double& rate)
{
    juce::AudioBuffer<float> audio;
    if (!fixtures::readAudio(wav, audio, rate))
        return 0.0;
    channels = audio.getNumChannels();
    // The middle half: clear of the encoder's start-up and its quiet padding at the end.
    const int quarter = audio.getNumSamples() / 4;
    // For 2 s at 44100 Hz, quarter is 22050, so samples 22050 to 66149 are measured.
    return testkit::measureFrequency(audio.getReadPointer(0) + quarter, 2 * quarter, rate);
}
} // namespace

TEST(VideoAudio, VideoFilesAreKnownByExtensionInAnyCase)
{
    // Only the last extension counts, so "a.mp4.txt" is no video, and neither is "mp4", a name
    // without any extension.
    const struct
    {
        const char* name;
        bool video;
    } cases[] = {{"Clip.MP4", true}, {"clip.webm", true}, {"a.mov", true}, {"a.M4V", true}, {"a.avi", true},
                 {"a.mkv", true},    {"clip.mp3", false}, {"clip", false}, {"mp4", false},  {"a.mp4.txt", false}};
    for (const auto& c : cases)
        EXPECT_EQ(VideoAudio::looksLikeVideo(juce::File("/videos").getChildFile(c.name)), c.video) << c.name;
}

TEST(VideoAudio, SoundtrackIsExtractedOnceAndThenServedFromTheCache)
{
    testkit::TempFolder folder;
    testkit::LogCapture log;
    const auto video = folder.file("Clip.mp4");
    ASSERT_TRUE(makeVideo(video, 440.0));

    juce::String error;
    const auto wav = VideoAudio::extract(video, error);
    ASSERT_NE(wav, juce::File()) << error;
    EXPECT_EQ(wav.getParentDirectory(), VideoAudio::directory());
    EXPECT_EQ(VideoAudio::directory().getFileName(), "video-audio");
    EXPECT_EQ(wav, VideoAudio::cacheFileFor(video));
    EXPECT_EQ(log.count("video: audio extracted from Clip.mp4 to " + wav.getFileName()), 1) << log.text();

    int channels = 0;
    double rate = 0;
    EXPECT_NEAR(soundtrackFrequency(wav, channels, rate), 440.0, 1.0);
    // The source was a mono sine at 48 kHz, so stereo at 44100 Hz shows that the extraction
    // converts to one fixed format.
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100.0);

    // The second load does not run ffmpeg: same file, untouched, nothing logged.
    const auto written = wav.getLastModificationTime();
    log.clear();
    // Gives the clock time to move on, so that a file written again would show a different
    // modification time.
    juce::Thread::sleep(20);
    EXPECT_EQ(VideoAudio::extract(video, error), wav);
    EXPECT_EQ(wav.getLastModificationTime(), written);
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}

TEST(VideoAudio, ReplacedVideoNeverPlaysTheOldSoundtrack)
{
    testkit::TempFolder folder;
    const auto video = folder.file("clip.mp4");
    ASSERT_TRUE(makeVideo(video, 440.0, 2.0));
    juce::String error;
    const auto first = VideoAudio::extract(video, error);
    ASSERT_NE(first, juce::File()) << error;

    ASSERT_TRUE(makeVideo(video, 880.0, 3.0));
    // Sets the time clearly apart from the first video's, so the change is seen even where file
    // times are coarse.
    video.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::seconds(5));
    const auto second = VideoAudio::extract(video, error);
    ASSERT_NE(second, juce::File()) << error;
    // The cache name depends on the state of the video and not just its path, so the replaced
    // video gets an entry of its own.
    EXPECT_NE(second, first);

    int channels = 0;
    double rate = 0;
    EXPECT_NEAR(soundtrackFrequency(second, channels, rate), 880.0, 2.0);

    // Paths are exact here: another letter case is another file.
    EXPECT_NE(VideoAudio::cacheFileFor(folder.file("CLIP.mp4")), VideoAudio::cacheFileFor(video));
}

TEST(VideoAudio, UndersizedCacheEntryIsMadeAgain)
{
    testkit::TempFolder folder;
    const auto video = folder.file("clip.mkv");
    ASSERT_TRUE(makeVideo(video, 440.0));
    const auto entry = VideoAudio::cacheFileFor(video);
    // Leaves 1024 zero bytes under the exact name the cache would use, like an entry that was
    // never properly written.
    juce::MemoryBlock stub(1024, true);
    ASSERT_TRUE(entry.replaceWithData(stub.getData(), stub.getSize()));

    juce::String error;
    EXPECT_EQ(VideoAudio::extract(video, error), entry) << error;
    // 2 s of stereo at 44100 Hz are 176400 samples, so a real soundtrack passes this limit even at
    // one byte a sample, and the stub does not.
    EXPECT_GT(entry.getSize(), 100000);
}

TEST(VideoAudio, FailuresAreSentencesAndLeaveNothingBehind)
{
    testkit::TempFolder folder;
    testkit::LogCapture log;

    juce::String error;
    EXPECT_EQ(VideoAudio::extract(folder.file("gone.mp4"), error), juce::File());
    EXPECT_EQ(error, "no such file: gone.mp4");

    const auto fake = folder.file("notes.mp4");
    fake.replaceWithText("this is a text file, not a video\n");
    // Cleared before each further attempt, so that the previous message cannot satisfy the checks
    // that follow.
    error.clear();
    EXPECT_EQ(VideoAudio::extract(fake, error), juce::File());
    EXPECT_TRUE(error.isNotEmpty());
    EXPECT_FALSE(error.containsAnyOf("\r\n")) << error;
    // The message must give a specific reason, on a single line, and not the general fallback
    // sentence.
    EXPECT_NE(error, "no audio could be read from that file");

    const auto silent = folder.file("silent.mp4");
    // The frequency is not used here, because withAudio is false and the video gets no sound
    // stream at all.
    ASSERT_TRUE(makeVideo(silent, 0.0, 1.0, false));
    error.clear();
    EXPECT_EQ(VideoAudio::extract(silent, error), juce::File());
    EXPECT_TRUE(error.isNotEmpty());

    // A failed extraction must leave no cache entry, or the next load could take it for a finished
    // soundtrack.
    EXPECT_FALSE(VideoAudio::cacheFileFor(fake).exists());
    EXPECT_FALSE(VideoAudio::cacheFileFor(silent).exists());
    EXPECT_TRUE(VideoAudio::directory().findChildFiles(juce::File::findFiles, false, "*.partial.wav").isEmpty());
    // Failures are reported through the error text alone, and it is left to the caller to show or
    // log it.
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}
