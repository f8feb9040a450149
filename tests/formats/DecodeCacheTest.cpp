/*
 * Checks how compressed audio is turned into cached WAV files, using generated tones that a real
 * ffmpeg encodes first. Each case opens such a file through the registered formats or asks
 * readableFileFor for its cache entry, then looks at the tone heard, the files in the cache folder
 * and the lines logged. The cache folder is shared by the whole run, so the fixture empties it
 * before each of its tests. Failures of ffmpeg are played out in a child process: the last test
 * copies this program, passes the case through two environment variables, and DecodeChild.Case
 * does the checks inside the copy.
 */
#include "engine/formats/AudioFormats.h"
#include "engine/formats/AudioFormatsTesting.h"
#include "engine/foundation/DataFolders.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <filesystem>

using namespace zorvan;

namespace
{
// The tone lasts two seconds, 88200 frames, which leaves room for toneOf to read frames 22050 to
// 66150.
juce::File makeTone(const testkit::TempFolder& folder, const juce::String& name, double hz = 440.0)
{
    const auto wav = folder.file(name + ".wav");
    EXPECT_TRUE(fixtures::writeWav(wav, fixtures::tone(hz, 2.0, 44100.0), 44100.0));
    return wav;
}

// The source tone is named after the whole target name, so tone.m4a and tone.aac come from
// separate WAV files. A failed conversion is reported but does not stop the caller, which still
// gets the path.
juce::File makeEncoded(const testkit::TempFolder& folder, const juce::String& fileName, double hz = 440.0)
{
    const auto target = folder.file(fileName);
    EXPECT_TRUE(fixtures::convertWithFfmpeg(makeTone(folder, fileName + "-source", hz), target));
    return target;
}

juce::Array<juce::File> cacheFiles(const juce::String& pattern = "*")
{
    return decodeCacheDirectory().findChildFiles(juce::File::findFiles, false, pattern);
}

// Builds a new format manager for each call, so two opens share no format objects. The result is
// null when no registered format can read the file.
std::unique_ptr<juce::AudioFormatReader> open(const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}

// Starts half a second in, which keeps any lead-in an encoder adds out of the measurement. The
// reader's own sample rate turns samples into Hz.
double toneOf(juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> audio((int)reader.numChannels, 44100);
    reader.read(&audio, 0, 44100, 22050, true, true);
    return testkit::measureFrequency(audio.getReadPointer(0), audio.getNumSamples(), reader.sampleRate);
}

// Leftover entries would upset the file counts and turn expected decodes into hits, hence the wipe
// before each test. The log capture is a member, so every test starts with no lines.
class DecodeCache : public ::testing::Test
{
protected:
    void SetUp() override { decodeCacheDirectory().deleteRecursively(); }
    testkit::TempFolder folder;
    testkit::LogCapture log;
};
} // namespace

TEST_F(DecodeCache, WindowsMediaAudioOpensAsAWavReaderOverTheCacheEntry)
{
    const auto wma = makeEncoded(folder, "tone.wma");
    auto reader = open(wma);
    ASSERT_NE(reader, nullptr);
    // The format name tells that the plain WAV reader answers, reading the decoded copy rather
    // than the wma itself.
    EXPECT_EQ(reader->getFormatName(), "WAV file");
    EXPECT_EQ(reader->bitsPerSample, 16u);
    EXPECT_NEAR(toneOf(*reader), 440.0, 2.0);

    ASSERT_EQ(cacheFiles("*.wav").size(), 1);
    // The work file must be gone once the entry is in place.
    EXPECT_EQ(cacheFiles("*.partial").size(), 0);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1) << lines.joinIntoString("\n");
    EXPECT_TRUE(lines[0].startsWith("decode: tone.wma -> ")) << lines[0];
    EXPECT_TRUE(lines[0].contains(" MB WAV in ")) << lines[0];
    EXPECT_TRUE(lines[0].endsWith(" ms")) << lines[0];
}

TEST_F(DecodeCache, AacIsDecodedTheSameWay)
{
    for (const juce::String name : {"tone.m4a", "tone.aac"})
    {
        auto reader = open(makeEncoded(folder, name, 660.0));
        ASSERT_NE(reader, nullptr) << name;
        EXPECT_NEAR(toneOf(*reader), 660.0, 2.0) << name;
    }
}

TEST_F(DecodeCache, ASecondOpenIsAHitThatOnlyTouchesTheEntry)
{
    const auto wma = makeEncoded(folder, "hit.wma");
    const auto entry = readableFileFor(wma);
    ASSERT_TRUE(entry.existsAsFile());
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::days(3);
    // The entry is made three days old so that a touch can be told from its original time.
    entry.setLastModificationTime(old);
    log.clear();

    // A hit returns the same path and logs nothing, since only a decode writes a line. The new
    // time must be less than a day old, which matters because trimming picks its victims by age.
    EXPECT_EQ(readableFileFor(wma), entry);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().joinIntoString("\n");
    EXPECT_GT(entry.getLastModificationTime(), old + juce::RelativeTime::days(2));
}

TEST_F(DecodeCache, ARewrittenSourceGetsANewEntryAndTheOldOneStays)
{
    const auto wma = makeEncoded(folder, "changing.wma");
    const auto first = readableFileFor(wma);
    ASSERT_TRUE(first.existsAsFile());

    ASSERT_TRUE(fixtures::convertWithFfmpeg(makeTone(folder, "other", 880.0), wma));
    // Moving the time five seconds ahead makes the rewritten source differ from the first one even
    // if both encodes finish within one clock tick.
    wma.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::seconds(5));
    const auto second = readableFileFor(wma);
    ASSERT_TRUE(second.existsAsFile());
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.existsAsFile());
    // Hearing 880 Hz rather than 440 proves the open did not fall back on the first entry, which
    // is still there.
    auto reader = open(wma);
    ASSERT_NE(reader, nullptr);
    EXPECT_NEAR(toneOf(*reader), 880.0, 3.0);
}

TEST_F(DecodeCache, AnEntryThatIsOnlyAHeaderCountsAsAbsent)
{
    const auto wma = makeEncoded(folder, "header.wma");
    const auto entry = readableFileFor(wma);
    ASSERT_TRUE(entry.existsAsFile());
    // Forty-four zero bytes stand in for a WAV that holds a header and no audio.
    juce::MemoryBlock header(44, true);
    entry.replaceWithData(header.getData(), header.getSize());
    // Drops the line of the first decode, so the one found below can only come from the second.
    log.clear();

    EXPECT_EQ(readableFileFor(wma), entry);
    EXPECT_GT(entry.getSize(), 44);
    EXPECT_TRUE(log.contains("decode: header.wma -> "));
}

TEST_F(DecodeCache, AnyFileStreamGivenToTheDecodedFormatGoesThroughFfmpeg)
{
    const auto mp3 = makeEncoded(folder, "disguised.mp3");
    // The extension says nothing about the content, so the wma format is asked directly instead of
    // letting the manager choose.
    const auto disguised = folder.file("disguised.bin");
    ASSERT_TRUE(mp3.copyFileTo(disguised));

    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    auto* decoded = formats.findFormatForFileExtension("wma");
    ASSERT_NE(decoded, nullptr);

    // The format takes over the stream, and the true argument has it deleted when no reader can be
    // made, so the failing calls below leak nothing.
    std::unique_ptr<juce::AudioFormatReader> reader(
        decoded->createReaderFor(new juce::FileInputStream(disguised), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_NEAR(toneOf(*reader), 440.0, 2.0);

    // A stream that is not a file cannot be handed to ffmpeg.
    EXPECT_EQ(decoded->createReaderFor(new juce::MemoryInputStream("abc", 3, true), true), nullptr);
    EXPECT_EQ(decoded->createReaderFor(nullptr, true), nullptr);
}

TEST_F(DecodeCache, TrimmingDropsTheOldestEntriesButNeverTheNewOne)
{
    // 2.5 GiB of old entries as sparse files: sizes count, disk space does not.
    decodeCacheDirectory().createDirectory();
    constexpr std::uintmax_t half = 512ull * 1024 * 1024;
    juce::Array<juce::File> old;
    for (int i = 0; i < 5; ++i)
    {
        const auto entry = decodeCacheDirectory().getChildFile("old" + juce::String(i) + ".wav");
        entry.create();
        std::filesystem::resize_file(entry.getFullPathName().toStdString(), half);
        // Ages run from 10 hours for old0 down to 6 hours for old4, which fixes the order in which
        // they must go.
        entry.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(10 - i));
        old.add(entry);
    }
    // If this file counted towards the limit, a third entry would have to go: 3 GiB less two
    // halves is still 2 GiB plus the new entry. That old[2] survives shows it is left out of the
    // sum.
    const auto stray = decodeCacheDirectory().getChildFile("stray.partial");
    stray.create();
    std::filesystem::resize_file(stray.getFullPathName().toStdString(), half);

    const auto entry = readableFileFor(makeEncoded(folder, "fresh.wma"));
    ASSERT_TRUE(entry.existsAsFile());

    // 2.5 GiB + the new entry: the two oldest must go to come under 2 GiB.
    EXPECT_FALSE(old[0].exists());
    EXPECT_FALSE(old[1].exists());
    EXPECT_TRUE(old[2].exists());
    EXPECT_TRUE(old[3].exists());
    EXPECT_TRUE(old[4].exists());
    EXPECT_TRUE(stray.exists()); // work files are never trimmed

    juce::int64 total = 0;
    for (const auto& file : cacheFiles("*.wav"))
        total += file.getSize();
    EXPECT_LE(total, 2147483648LL);
}

// The cases that need ffmpeg absent, failing or hung run in a copy of this test program
// placed in a folder of its own, where "ffmpeg beside the executable" is whatever the
// case puts there. The copy runs only DecodeChild.Case, told what to expect by the
// environment.
namespace
{
// One way for ffmpeg to fail. The name travels to the child in the environment and also names the
// folder its copy runs in.
struct ChildCase
{
    const char* name;
    const char* fakeFfmpeg; // shell script body, or nullptr for no ffmpeg at all
    const char* expectedLine;
};

// In the scripts, the empty for loop leaves the last argument, the output path, in $last. The
// header-only case exits with 0, so a good exit code alone must not be accepted. The hanging case
// uses exec, so sleep takes the shell's place and a single process is left to stop.
const ChildCase childCases[] = {
    {"missing", nullptr, "decode: no ffmpeg beside the app, so song.wma cannot be read"},
    {"failing", "#!/bin/sh\necho 'Invalid data found when processing input' >&2\nexit 1\n",
     "decode: ffmpeg could not decode song.wma (exit 1): Invalid data found when processing input"},
    {"header-only", "#!/bin/sh\nfor last; do :; done\nhead -c 44 /dev/zero > \"$last\"\nexit 0\n",
     "decode: ffmpeg could not decode song.wma (exit 0): "},
    {"hanging", "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\nexec sleep 600\n",
     "decode: ffmpeg had not finished after 1 s on song.wma"},
};
} // namespace

// A plain TEST, not the DecodeCache fixture, whose SetUp would delete the entry the parent expects
// to survive.
TEST(DecodeChild, Case)
{
    const auto which = juce::SystemStats::getEnvironmentVariable("ZORVAN_DECODE_CHILD", {});
    if (which.isEmpty())
        GTEST_SKIP() << "runs only inside a copy of this program";

    const auto* chosen =
        std::find_if(std::begin(childCases), std::end(childCases), [&](const ChildCase& c) { return which == c.name; });
    ASSERT_NE(chosen, std::end(childCases));
    // Only the hanging ffmpeg meets the limit; the others get all the time a loaded
    // machine needs to start a shell and run it.
    audioFormatsTesting::setDecodeTimeoutMs(which == "hanging" ? 1500 : 60000);

    testkit::LogCapture log;
    const auto source = juce::File(juce::SystemStats::getEnvironmentVariable("ZORVAN_DECODE_SOURCE", {}));
    EXPECT_EQ(readableFileFor(source), juce::File());
    EXPECT_EQ(open(source), nullptr);

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2) << lines.joinIntoString("\n"); // one line per attempt, nothing remembered
    // The whole line must match. In the hanging case the limit of 1500 ms appears as 1 s.
    EXPECT_EQ(lines[0], juce::String(chosen->expectedLine));
    EXPECT_EQ(cacheFiles("*.partial").size(), 0);
}

TEST_F(DecodeCache, MissingFailingOrHungFfmpegFailsCleanlyAndKeepsTheCache)
{
    // Something already in the cache that must survive every failure.
    const auto kept = readableFileFor(makeEncoded(folder, "kept.wma"));
    ASSERT_TRUE(kept.existsAsFile());
    const auto keptSize = kept.getSize();

    // This file is encoded but never opened here, so no cache entry can spare a child the call to
    // ffmpeg.
    const auto source = makeEncoded(folder, "song.wma");
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);

    for (const auto& c : childCases)
    {
        const auto place = folder.file(juce::String("child-") + c.name);
        place.createDirectory();
        const auto copy = place.getChildFile(self.getFileName());
        ASSERT_TRUE(self.copyFileTo(copy));
        copy.setExecutePermission(true);
        if (c.fakeFfmpeg != nullptr)
        {
            const auto fake = place.getChildFile("ffmpeg");
            // Written without a byte order mark and with bare newlines, because the kernel needs
            // #! as the first two bytes.
            fake.replaceWithText(c.fakeFfmpeg, false, false, "\n");
            fake.setExecutePermission(true);
        }

        // The child inherits both variables. They are removed right after the run so that
        // DecodeChild.Case still skips itself in this process.
        setenv("ZORVAN_DECODE_CHILD", c.name, 1);
        setenv("ZORVAN_DECODE_SOURCE", source.getFullPathName().toRawUTF8(), 1);
        const auto result = fixtures::runProgram({copy.getFullPathName(), "--gtest_filter=DecodeChild.Case"}, 60000);
        unsetenv("ZORVAN_DECODE_CHILD");
        unsetenv("ZORVAN_DECODE_SOURCE");

        EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.output;
        // Exit code 0 is not proof enough: a skipped case, or a filter that matches nothing, also
        // exits with 0 but reports no passed test.
        EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << c.name << "\n" << result.output;
        EXPECT_TRUE(kept.existsAsFile()) << c.name;
        EXPECT_EQ(kept.getSize(), keptSize) << c.name;
    }
    EXPECT_EQ(cacheFiles("*.partial").size(), 0);
}
