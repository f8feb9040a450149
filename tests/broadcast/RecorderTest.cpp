/*
 * Drives a Recorder the way an audio device would and checks the outcome from three sides: what it
 * reports about itself, the lines it logs, and the WAV file on disk as ffprobe and the test
 * readers see it. The normal order is prepare with a rate and channel count, start with a file,
 * write blocks, then stop. Longer tones go through feed, which paces the blocks, while the tests
 * of idle, empty and concurrent writes call write directly. Files go to temporary folders, except
 * in the last test, which looks at the default recording folder.
 */
#include "engine/broadcast/Recorder.h"
#include "engine/foundation/DataFolders.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavSizes.h"

#include <thread>

namespace zorvan
{
namespace
{
using testkit::LogCapture;

// Feeds a buffer to the recorder in device-sized blocks, as the render callback would,
// at no more than four times real time so that the disk writer keeps up even on a loaded
// machine (at 96 kHz the writer buffer holds one second: it must drain within a quarter).
void feed(Recorder& recorder, const juce::AudioBuffer<float>& audio, int blockSize, double sampleRate = 48000.0)
{
    // All blocks are timed against this one moment rather than with a sleep per block, so sleeps
    // that run long do not add up over the tone.
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // At 48 kHz the block that starts at frame 48000 is worth 1000 ms of audio, so it waits
        // until 250 ms have passed. The first block starts at 0 and does not wait.
        while ((juce::Time::getMillisecondCounterHiRes() - startMs) * 4.0 < start * 1000.0 / sampleRate)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The last block is cut to what is left: 1.5 s at 96 kHz is 144000 frames, which is 432
        // blocks of 333 and a final one of 144.
        const int count = std::min(blockSize, audio.getNumSamples() - start);
        // Room for eight channels, so a buffer passed to feed may not have more. Entries beyond
        // its channel count stay null.
        const float* channels[8] = {};
        for (int c = 0; c < audio.getNumChannels(); ++c)
            channels[c] = audio.getReadPointer(c, start);
        recorder.write(channels, audio.getNumChannels(), count);
    }
}

// Returns the chosen fields of the first audio stream as plain key=value lines without section
// markers, so callers can look for "channels=2" or cut a value out of the text.
juce::String probe(const juce::File& file, const juce::String& entries)
{
    return fixtures::runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entries, "-of",
                                 "default=noprint_wrappers=1", file.getFullPathName()})
        .output;
}

TEST(Recorder, RecordsTwentyFourBitWavThatFfprobeAndTheToneConfirm)
{
    testkit::expectPrivateHome();
    testkit::TempFolder folder;
    LogCapture log;

    struct Case
    {
        double rate;
        int channels;
        int blockSize;
    };
    // The three cases differ in rate, channel count and block size. 441 divides its tone of 66150
    // frames exactly, while 512 and 333 leave a short last block.
    for (const auto& c : {Case{48000.0, 2, 512}, Case{44100.0, 2, 441}, Case{96000.0, 1, 333}})
    {
        SCOPED_TRACE(c.rate);
        Recorder recorder;
        recorder.prepare(c.rate, c.channels);
        const auto file = folder.file("take " + juce::String((int)c.rate) + ".wav");
        ASSERT_TRUE(recorder.start(file));
        EXPECT_TRUE(recorder.isRecording());
        EXPECT_TRUE(log.contains("recorder: started " + file.getFullPathName() + " (" + juce::String((int)c.rate) +
                                 " Hz, " + juce::String(c.channels) + " ch, 24-bit)"));

        const auto tone = fixtures::tone(1000.0, 1.5, c.rate, c.channels, 0.5f);
        feed(recorder, tone, c.blockSize, c.rate);
        recorder.stop();
        EXPECT_FALSE(recorder.isRecording());
        // One lost frame would shift the result by at least 1/96000 s, about 1e-5, so this
        // tolerance demands that every frame was counted.
        EXPECT_NEAR(recorder.getRecordedSeconds(), 1.5, 1e-9);
        EXPECT_TRUE(log.contains("recorder: stopped after 1.5 s"));
        EXPECT_FALSE(recorder.hadDropouts());

        const auto streamInfo = probe(file, "stream=codec_name,sample_rate,channels,duration");
        EXPECT_TRUE(streamInfo.contains("codec_name=pcm_s24le")) << streamInfo;
        EXPECT_TRUE(streamInfo.contains("sample_rate=" + juce::String((int)c.rate))) << streamInfo;
        EXPECT_TRUE(streamInfo.contains("channels=" + juce::String(c.channels))) << streamInfo;
        // Takes the text between "duration=" and the end of its line, as the order of the other
        // fields is not relied on.
        const auto duration =
            streamInfo.fromFirstOccurrenceOf("duration=", false, false).upToFirstOccurrenceOf("\n", false, false);
        EXPECT_NEAR(duration.getDoubleValue(), 1.5, 0.001) << streamInfo;

        juce::AudioBuffer<float> readBack;
        double readRate = 0.0;
        ASSERT_TRUE(fixtures::readAudio(file, readBack, readRate));
        // The comparison below indexes both buffers with the same i, so a different length has to
        // end the test here.
        ASSERT_EQ(readBack.getNumSamples(), tone.getNumSamples());
        EXPECT_NEAR(testkit::measureFrequency(readBack.getReadPointer(0), readBack.getNumSamples(), readRate), 1000.0,
                    0.5);
        // 24 bits keep the signal to within one step of 2^-23.
        float worst = 0.0f;
        // Compares the last recorded channel with the tone's first one, which works because the
        // tone is expected to be the same in every channel. In the stereo cases this covers
        // channel 1, which the frequency check leaves out.
        for (int i = 0; i < tone.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(readBack.getSample(c.channels - 1, i) - tone.getSample(0, i)));
        // The limit is about 2.4e-7. Samples rounded to 16 bits could be off by about 1.5e-5 and
        // would fail.
        EXPECT_LT(worst, 2.0f / 8388608.0f);
    }
}

TEST(Recorder, IgnoresBlocksWhileIdleAndEmptyBlocksWhileRecording)
{
    testkit::TempFolder folder;
    LogCapture log;
    Recorder recorder;
    const auto tone = fixtures::tone(440.0, 0.1, 48000.0);
    const float* channels[2] = {tone.getReadPointer(0), tone.getReadPointer(1)};

    EXPECT_DOUBLE_EQ(recorder.getRecordedSeconds(), 0.0);
    recorder.write(channels, 2, tone.getNumSamples()); // never started
    // Without a prepare there is no rate or channel count to record with, so start refuses, and it
    // must do so before it creates the file.
    EXPECT_FALSE(recorder.start(folder.file("no device.wav")));
    EXPECT_TRUE(log.contains("recorder: no audio device running"));
    EXPECT_FALSE(folder.file("no device.wav").exists());

    recorder.prepare(48000.0, 2);
    ASSERT_TRUE(recorder.start(folder.file("a.wav")));
    // A block with no frames and a block with no channels both count as nothing, so the recorded
    // time has to stay at exactly zero.
    recorder.write(channels, 2, 0);
    recorder.write(channels, 0, tone.getNumSamples());
    EXPECT_DOUBLE_EQ(recorder.getRecordedSeconds(), 0.0);
    // This is the one write that counts: 4800 frames at 48 kHz make 0.1 s. If the write after stop
    // counted as well, the total would be 0.2 s.
    recorder.write(channels, 2, 4800);
    recorder.stop();
    recorder.write(channels, 2, 4800); // after stop
    // The length and the file name remain readable after stop, until a later start replaces them.
    EXPECT_NEAR(recorder.getRecordedSeconds(), 0.1, 1e-9);
    EXPECT_EQ(recorder.getFile(), folder.file("a.wav"));
}

TEST(Recorder, NeverOverwritesAnEarlierRecording)
{
    testkit::TempFolder folder;
    LogCapture log;
    Recorder recorder;
    recorder.prepare(48000.0, 2);
    const auto tone = fixtures::tone(440.0, 0.5, 48000.0);
    const auto wanted = folder.file("set.wav");

    ASSERT_TRUE(recorder.start(wanted));
    feed(recorder, tone, 480);
    // Stops before reading the size, because audio still waiting for the disk writer and the final
    // header are only in the file once the recording is closed.
    const auto firstSize = [&]
    {
        recorder.stop();
        return wanted.getSize();
    }();

    // Starting again on the same name, and starting while recording, both keep what is there.
    ASSERT_TRUE(recorder.start(wanted));
    EXPECT_EQ(recorder.getFile(), folder.file("set (2).wav"));
    // Starting while recording first closes the current take. No audio reached "set (2).wav",
    // hence the 0.0 s in the log, yet it keeps its name and the next take becomes (3).
    ASSERT_TRUE(recorder.start(wanted));
    EXPECT_TRUE(log.contains("recorder: stopped after 0.0 s"));
    EXPECT_EQ(recorder.getFile(), folder.file("set (3).wav"));
    recorder.stop();
    EXPECT_EQ(wanted.getSize(), firstSize);
    // Half a second of 48 kHz stereo at 3 bytes a sample is 72000 bytes. The file must be larger
    // than that because the header comes on top.
    EXPECT_GT(firstSize, 0.5 * 48000 * 2 * 3);
}

TEST(Recorder, PrepareStopsOnlyWhenTheDeviceChanges)
{
    testkit::TempFolder folder;
    LogCapture log;
    Recorder recorder;
    recorder.prepare(48000.0, 2);
    ASSERT_TRUE(recorder.start(folder.file("p.wav")));

    // Preparing again with the same rate and channel count must not cut a running recording.
    recorder.prepare(48000.0, 2);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_FALSE(log.contains("recorder: stopped"));

    // A WAV file has one sample rate for its whole length, so a new rate has to end the take.
    recorder.prepare(44100.0, 2);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(log.contains("recorder: stopped after"));

    ASSERT_TRUE(recorder.start(folder.file("q.wav")));
    // NaN is equal to nothing, not even itself, so it can never pass as the rate already in use,
    // and the recording must end.
    recorder.prepare(std::numeric_limits<double>::quiet_NaN(), 2);
    EXPECT_FALSE(recorder.isRecording());
}

TEST(Recorder, ABlockLargerThanTheWriterBufferIsDroppedWholeAndFlagged)
{
    testkit::TempFolder folder;
    LogCapture log;
    Recorder recorder;
    recorder.prepare(48000.0, 2);
    ASSERT_TRUE(recorder.start(folder.file("gap.wav")));

    const auto small = fixtures::tone(440.0, 0.5, 48000.0);
    // 2.5 s at 48 kHz is 120000 frames, which cannot fit even when the buffer is empty.
    const auto huge = fixtures::tone(440.0, 2.5, 48000.0); // more than the 96000-frame buffer
    // With the block size equal to the tone's length, feed makes a single write call, and without
    // a wait since it starts at frame 0.
    feed(recorder, small, small.getNumSamples());
    feed(recorder, huge, huge.getNumSamples());
    recorder.stop();

    EXPECT_TRUE(recorder.hadDropouts());
    // Only the small block's 24000 frames count. Had the huge block been written in part, the
    // length would be more than 0.5 s.
    EXPECT_NEAR(recorder.getRecordedSeconds(), 0.5, 1e-9);
    EXPECT_TRUE(log.contains("recorder: stopped after 0.5 s (with dropouts)"));

    // A new start clears the flag.
    ASSERT_TRUE(recorder.start(folder.file("clean.wav")));
    EXPECT_FALSE(recorder.hadDropouts());
}

// A recording the program never got to close (a crash, a lost display, power pulled
// from a laptop whose disk keeps what was written) is read by its header: the header is
// brought up to date as the recording goes, so the file plays all but its last second
// or so, and it never claims audio the file does not hold.
TEST(Recorder, AFileCutOffMidRecordingKeepsAllButItsLastSecond)
{
    testkit::TempFolder folder;
    Recorder recorder;
    recorder.prepare(48000.0, 2);
    const auto file = folder.file("cut off.wav");
    ASSERT_TRUE(recorder.start(file));
    // Paced at four times real time, the 4 s of audio take about one second to feed.
    feed(recorder, fixtures::tone(440.0, 4.0, 48000.0), 512);
    // The disk writer catches up with what was fed, and updates the header as it goes.
    ASSERT_TRUE(testkit::waitUntil(
        [&]
        {
            // The header is read while the recorder still has the file open, so a read that does
            // not parse just means another try.
            const auto written = fixtures::readWavSizes(file);
            return written.parsed && written.headerSeconds() >= 3.0;
        },
        20000))
        << "the header counts " << fixtures::readWavSizes(file).headerSeconds() << " s of 4 s";

    const auto sizes = fixtures::readWavSizes(file); // as the file stands, not closed
    ASSERT_TRUE(sizes.parsed);
    // The data the header claims must end inside the file as it stands. A header updated ahead of
    // its samples would break this.
    EXPECT_LE(sizes.dataStart + sizes.dataSize, sizes.fileSize);
    // The RIFF size leaves out its own first 8 bytes, the tag and the size field. With data from
    // byte 44 and 432000 bytes of it, the value is 432036.
    EXPECT_EQ(sizes.riffSize, sizes.dataStart + sizes.dataSize - 8);
    EXPECT_GE(sizes.headerSeconds(), 3.0) << "the header counts " << sizes.headerSeconds() << " s of 4 s";
    // ffprobe, a reader apart from ours, plays it for as long.
    EXPECT_NEAR(probe(file, "stream=duration").fromFirstOccurrenceOf("duration=", false, false).getDoubleValue(),
                sizes.headerSeconds(), 0.01);
    recorder.stop();
}

TEST(Recorder, StopWhileTheAudioThreadWritesLeavesAWholeFile)
{
    testkit::TempFolder folder;
    Recorder recorder;
    recorder.prepare(48000.0, 2);
    const auto tone = fixtures::tone(1000.0, 0.02, 48000.0);
    const float* channels[2] = {tone.getReadPointer(0), tone.getReadPointer(1)};

    std::atomic<bool> done{false};
    // Stands in for the audio callback: it keeps calling write across all the starts and stops, so
    // blocks arrive before, during and after each take.
    std::thread audio(
        [&]
        {
            while (!done.load())
            {
                recorder.write(channels, 2, tone.getNumSamples());
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (int round = 0; round < 20; ++round)
    {
        // The same name is asked for in every round. Earlier takes are kept under it and its
        // numbered variants, so getFile names the last round's file afterwards.
        ASSERT_TRUE(recorder.start(folder.file("race.wav")));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        recorder.stop();
    }
    // The thread uses the recorder and the tone by reference, so it must have ended before they go
    // out of scope.
    done.store(true);
    audio.join();

    juce::AudioBuffer<float> readBack;
    double rate = 0.0;
    ASSERT_TRUE(fixtures::readAudio(recorder.getFile(), readBack, rate));
    // The frames in the file must match the frames counted, so no block may be counted but not
    // written, or the reverse. Rounding is needed because seconds times 48000 may land just below
    // the whole number.
    EXPECT_EQ(readBack.getNumSamples(), (int)std::llround(recorder.getRecordedSeconds() * 48000.0));
}

TEST(Recorder, DefaultFolderAndTimestampedNames)
{
    testkit::expectPrivateHome();
    const auto music = juce::File::getSpecialLocation(juce::File::userMusicDirectory).getChildFile("ZorvanDeck");
    const auto recordings = dataDirectory().getChildFile("Recordings");
    // Without this folder the default is the one under the music directory. Once it exists, as
    // created further down, it takes precedence.
    recordings.deleteRecursively();

    EXPECT_EQ(Recorder::getDefaultDirectory(), music);
    EXPECT_TRUE(music.isDirectory());
    EXPECT_EQ(Recorder::makeTimestampedFile().getParentDirectory(), music);

    ASSERT_TRUE(recordings.createDirectory());
    EXPECT_EQ(Recorder::getDefaultDirectory(), recordings);
    const auto made = Recorder::makeTimestampedFile();
    EXPECT_EQ(made.getParentDirectory(), recordings);
    // Only a name is made, not a file, so the name is free until someone creates it.
    EXPECT_FALSE(made.exists());
    const juce::String shape = "zorvan 0000-00-00 00.00.00.wav"; // 0 stands for any digit
    const auto name = made.getFileName();
    // Equal length is checked first so that name[i] stays in range, and the loop ends at the first
    // character that differs.
    bool matches = name.length() == shape.length();
    for (int i = 0; matches && i < shape.length(); ++i)
        matches = shape[i] == '0' ? juce::CharacterFunctions::isDigit(name[i]) : name[i] == shape[i];
    EXPECT_TRUE(matches) << name;

    // Two recordings in the same second get different names.
    ASSERT_TRUE(made.create());
    const auto next = Recorder::makeTimestampedFile();
    EXPECT_NE(next, made);
    EXPECT_FALSE(next.exists());

    struct Case
    {
        int year, month, day, hours, minutes, seconds;
        const char* expected;
    };
    // juce::Time counts months from 0, so March is passed as 2. The cases cover zero padding, the
    // 24-hour clock (21, not 09) and midnight as 00.
    for (const auto& c : {Case{2025, 3, 7, 9, 5, 3, "zorvan 2025-03-07 09.05.03.wav"},
                          Case{2025, 3, 7, 21, 5, 9, "zorvan 2025-03-07 21.05.09.wav"},
                          Case{1999, 12, 31, 0, 0, 0, "zorvan 1999-12-31 00.00.00.wav"}})
        EXPECT_EQ(Recorder::timestampedName(juce::Time(c.year, c.month - 1, c.day, c.hours, c.minutes, c.seconds)),
                  c.expected);
}
} // namespace
} // namespace zorvan
