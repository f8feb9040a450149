// The stem tool as the application runs it: a child process, its standard output and
// standard error read apart, its exit code and the file it leaves. These tests run the
// tool with a pass-through in place of the network; the last one runs zorvan-stems.
#include "tests/stems/StemTestSupport.h"
#include "tools/stems/StemTool.h"

#include <unistd.h>

#include <regex>

using namespace zorvan;

namespace
{
// Compared with the whole of standard error, so the final line break counts too.
const std::string usage = "usage: zorvan-stems <model file> <input audio> <output wav> [threads]\n";

// Looks beside the running test executable, so the working directory does not matter, but the
// build has to put the tool programs in the same folder as this test.
juce::File sibling(const char* program)
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(program);
}

struct Run
{
    int exitCode = -1;
    std::string out, err;
    std::vector<std::string> outLines() const { return stemtest::lines(out); }
};

// The arguments exclude the program name, which is put in front here. The pass-through is the
// default because it skips the network; a test that wants the real program names it and passes a
// longer timeout.
Run runTool(const juce::StringArray& arguments, const char* program = "zorvan-stems-passthrough",
            int timeoutMs = 120000)
{
    juce::StringArray command{sibling(program).getFullPathName()};
    command.addArray(arguments);
    // Several tests compare one stream exactly or expect it to be empty, which merged output would
    // make impossible.
    const auto result = fixtures::runProgram(command, timeoutMs, fixtures::ErrorStream::separate);
    return {result.exitCode, result.output.toStdString(), result.errors.toStdString()};
}

std::string path(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

struct Stems
{
    int channels = 0;
    double rate = 0;
    juce::AudioBuffer<float> audio;
};

Stems readStems(const juce::File& file)
{
    Stems stems;
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true flag has the stream deleted when no
    // reader can be made for it.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    // An unreadable file comes back with 0 channels, which expectStemsEqualInput then reports as a
    // channel mismatch.
    if (reader == nullptr)
        return stems;
    stems.channels = (int)reader->numChannels;
    stems.rate = reader->sampleRate;
    stems.audio.setSize(stems.channels, (int)reader->lengthInSamples);
    reader->read(&stems.audio, 0, (int)reader->lengthInSamples, 0, true, true);
    return stems;
}

// Every stem is the input as decoded, within one 16-bit step.
void expectStemsEqualInput(const Stems& stems, const juce::AudioBuffer<float>& input)
{
    // A failed ASSERT leaves this helper but not the calling test, so the two size checks protect
    // the sample loop below while the caller carries on.
    ASSERT_EQ(stems.channels, 8);
    ASSERT_EQ(stems.audio.getNumSamples(), input.getNumSamples());
    for (int channel = 0; channel < 8; ++channel)
    {
        // Channels come in left and right pairs, one pair per stem. Channel 5 compares with input
        // channel 5 % 2 = 1, or with channel 0 when the input is mono, since the index is capped
        // at the last input channel.
        const float* in = input.getReadPointer(std::min(channel % 2, input.getNumChannels() - 1));
        const float* out = stems.audio.getReadPointer(channel);
        // The extra hundredth of a step leaves room for float rounding on top of one full 16-bit
        // step.
        for (int t = 0; t < input.getNumSamples(); ++t)
            ASSERT_NEAR(out[t], in[t], 1.01f / 32768.0f) << "channel " << channel << " frame " << t;
    }
}

// A line-protocol reader's view: "threads N" before any progress line, nothing after
// "done". Returns the thread count.
int expectProtocolOrder(const Run& run, const juce::File& output)
{
    const auto lines = run.outLines();
    int threadsAt = -1, firstProgress = -1, threads = 0;
    for (int i = 0; i < (int)lines.size(); ++i)
    {
        // rfind with position 0 is a starts-with test. The check on threadsAt keeps the first
        // match, so a later "threads" line changes neither the position nor the count.
        if (lines[(size_t)i].rfind("threads ", 0) == 0 && threadsAt < 0)
        {
            threadsAt = i;
            // Skips the eight characters of "threads " and reads the rest, so "threads 4" gives 4.
            threads = std::stoi(lines[(size_t)i].substr(8));
        }
        const bool progress = lines[(size_t)i].rfind("progress ", 0) == 0 || lines[(size_t)i].rfind("[THREAD ", 0) == 0;
        if (progress && firstProgress < 0)
            firstProgress = i;
    }
    EXPECT_GE(threadsAt, 0) << run.out;
    // firstProgress stays -1 when no progress line came, so this also fails for a run that
    // reported no progress.
    EXPECT_GT(firstProgress, threadsAt) << run.out;
    EXPECT_FALSE(lines.empty());
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // back() needs its own guard against an empty vector.
    if (!lines.empty())
    {
        EXPECT_EQ(lines.back(), "done " + path(output));
    }
    return threads;
}

// GoogleTest builds a new fixture object for each test, so tests get their own folder and can
// reuse names such as in.wav without meeting each other's files.
class StemToolProgram : public testing::Test
{
protected:
    // At the default 16 bits the samples are rounded on writing. A test that compares against the
    // buffer in memory should pass 32 bits or use values that 16 bits hold exactly.
    juce::File writeInput(const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 44100.0,
                          int bits = 16)
    {
        const auto file = folder.file(name);
        EXPECT_TRUE(fixtures::writeWav(file, audio, rate, bits));
        return file;
    }

    juce::AudioBuffer<float> stereoNoise(int samples)
    {
        // The length passes through seconds and back, which may round to a neighbouring frame
        // count. The resize fixes it at exactly the requested number and keeps the samples already
        // there.
        auto audio = fixtures::noise((double)samples / 44100.0, 44100.0, 2, 0.5f);
        audio.setSize(2, samples, true);
        return audio;
    }

    // A weights file with the four-source magic but no records: it gets past the check of the
    // magic and then fails to load, which is what exit code 6 stands for.
    juce::File fourCmdOnly()
    {
        const auto file = folder.file("empty-four.bin");
        EXPECT_TRUE(stemtest::makeWeights(file, {"--records", "0"}));
        return file;
    }

    testkit::TempFolder folder;
};
} // namespace

TEST_F(StemToolProgram, ArgumentCountsOtherThanThreeOrFourPrintTheUsage)
{
    for (const auto& arguments :
         std::vector<juce::StringArray>{{}, {"a", "b"}, {"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e", "f"}})
    {
        SCOPED_TRACE(arguments.joinIntoString(" "));
        const auto run = runTool(arguments);
        // Usage errors have their own code, 2, and leave standard output empty, so a reader of the
        // line protocol sees nothing at all.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, usage);
        EXPECT_EQ(run.out, "");
    }
}

// The table fixes which check wins as well as the codes. The model path is tested before the
// input, and the input before the loader runs, so codes 3 to 5 leave standard output empty while 6
// and 7 come after the loader's first lines.
TEST_F(StemToolProgram, ExpectedFailuresEachHaveTheirLineAndCode)
{
    const auto input = writeInput("in.wav", stereoNoise(5000));
    const auto text = folder.file("notes.wav");
    ASSERT_TRUE(text.replaceWithText("these are not samples\n"));
    // A valid WAV with zero frames can be read, so it must end with code 5 and not with the code 4
    // of an unreadable file.
    const auto headerOnly = writeInput("header-only.wav", juce::AudioBuffer<float>(2, 0));
    const auto output = folder.file("out.wav");
    // The tool reports resolved paths. The expected text is built from this process's home and
    // working directory, which the child has to share for the lines to match.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // 8-bit mono whose header claims 2^32 - 16 frames: outside the tool's 32-bit range.
    const auto huge = folder.file("huge.wav");
    {
        juce::MemoryOutputStream wav;
        wav.write("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and
        // 8 for the data header make 36, plus the 64 data bytes.
        wav.writeInt(36 + 64);
        wav.write("WAVEfmt ", 8);
        wav.writeInt(16);
        wav.writeShort(1);  // PCM
        wav.writeShort(1);  // mono
        wav.writeInt(8000); // rate
        wav.writeInt(8000); // bytes per second
        wav.writeShort(1);  // bytes per frame
        wav.writeShort(8);  // bits
        wav.write("data", 4);
        // With one byte per frame the claimed byte count is also the frame count: 0xFFFFFFF0 is
        // 4294967280. Just 64 frames follow, so the rejection has to come from the header's claim.
        wav.writeInt((int)0xFFFFFFF0u);
        for (int i = 0; i < 64; ++i)
            wav.writeByte((char)0x80);
        ASSERT_TRUE(huge.replaceWithData(wav.getData(), wav.getDataSize()));
    }

    // This file has no records either, yet the expected code is 7 and not 6: the wrong source
    // count is reported ahead of the missing weights.
    const auto six = folder.file("six.bin");
    ASSERT_TRUE(stemtest::makeWeights(six, {"--sources", "6", "--records", "0"}));
    const auto four = fourCmdOnly();

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        int exitCode;
        std::string lastErrorLine;
        // True when the failure comes after loading began, which decides what both streams must
        // hold.
        bool loaderRan;
    };
    const std::vector<Case> cases{
        {"model path names a folder, input bad too",
         {folder.path().getFullPathName(), text.getFullPathName(), output.getFullPathName()},
         3,
         "no model at " + path(folder.path()),
         false},
        {"relative model path",
         {"absent.bin", input.getFullPathName(), output.getFullPathName()},
         3,
         "no model at " + path(cwd.getChildFile("absent.bin")),
         false},
        {"model path under ~",
         {"~/absent.bin", input.getFullPathName(), output.getFullPathName()},
         3,
         "no model at " + path(home.getChildFile("absent.bin")),
         false},
        {"input is not audio",
         {four.getFullPathName(), text.getFullPathName(), output.getFullPathName()},
         4,
         "cannot read " + path(text),
         false},
        {"input is missing",
         {four.getFullPathName(), "no-such.wav", output.getFullPathName()},
         4,
         "cannot read " + path(cwd.getChildFile("no-such.wav")),
         false},
        {"2^31 frames or more",
         {four.getFullPathName(), huge.getFullPathName(), output.getFullPathName()},
         4,
         "cannot read " + path(huge),
         false},
        {"header without samples",
         {four.getFullPathName(), headerOnly.getFullPathName(), output.getFullPathName()},
         5,
         "empty file",
         false},
        {"four-source magic and no records",
         {four.getFullPathName(), input.getFullPathName(), output.getFullPathName()},
         6,
         "cannot load the model",
         true},
        {"six-source weights",
         {six.getFullPathName(), input.getFullPathName(), output.getFullPathName()},
         7,
         "model is not the 4-source one",
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const auto errors = stemtest::lines(run.err);
        ASSERT_FALSE(errors.empty());
        // The loader writes its own line to standard error first, so the tool's message is the
        // last line and not necessarily the sole one.
        EXPECT_EQ(errors.back(), c.lastErrorLine);
        if (c.loaderRan)
        {
            EXPECT_EQ(run.out.rfind("Loading model_file... \n", 0), 0u) << run.out;
            EXPECT_EQ(errors.front(), "load_separation_model: loading model");
        }
        else
        {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(errors.size(), 1u) << run.err;
        }
        // A failed run must stop before it announces its workers, and must not leave an output
        // file that could be taken for a result.
        EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("threads ")));
        EXPECT_FALSE(output.exists());
    }
}

TEST_F(StemToolProgram, AnOutputFolderThatCannotTakeTheFileEndsWithCode8)
{
    const auto input = writeInput("in.wav", stereoNoise(3000));
    const auto missingFolder = folder.file("missing");
    // The first target lies in a folder that does not exist. The tool must report that and not
    // create the folder, as the last check of this test confirms.
    std::vector<juce::File> targets{missingFolder.getChildFile("out.wav")};
    // Root ignores permission bits, so a read-only folder would accept the file there; /proc
    // refuses new files from root as well.
    if (geteuid() == 0)
        targets.push_back(juce::File("/proc/zorvan-stems-program-test.wav")); // refuses even root
    else
    {
        const auto readOnly = folder.file("read-only");
        ASSERT_TRUE(readOnly.createDirectory() && readOnly.setReadOnly(true));
        targets.push_back(readOnly.getChildFile("out.wav"));
    }

    for (const auto& target : targets)
    {
        SCOPED_TRACE(path(target));
        // Complete weights and a valid input rule out the earlier exit codes, so the output path
        // is the one thing left to fail.
        const auto run = runTool(
            {stemtest::fullWeights().getFullPathName(), input.getFullPathName(), target.getFullPathName(), "1"});
        EXPECT_EQ(run.exitCode, 8);
        EXPECT_EQ(stemtest::lines(run.err).back(), "cannot open " + path(target));
        EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("done ")));
        EXPECT_FALSE(target.exists());
    }
    EXPECT_FALSE(missingFolder.exists());
}

TEST_F(StemToolProgram, ASuccessfulRunPrintsItsLinesInOrderAndWritesTheStems)
{
    const auto audio = stereoNoise(20000);
    const auto input = writeInput("in.wav", audio);
    const auto output = folder.file("out.wav");
    const auto run =
        runTool({stemtest::fullWeights().getFullPathName(), input.getFullPathName(), output.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // An exact match: a successful run adds nothing to the loader's single line.
    EXPECT_EQ(run.err, "load_separation_model: loading model\n");

    // Matched as a prefix that stops before the load time, which differs from run to run.
    EXPECT_THAT(run.out,
                testing::StartsWith("Loading model_file... \nChecking the magic of model_file\n"
                                    "Model magic is 4-source\nLoading separation model... \n"
                                    "Loading weights from model_file\nLoaded model (533 tensors,  80.08 MB) in "));
    // Without a thread argument the tool picks its own count. chooseThreads runs here on the same
    // machine, so both processes should reach the same number.
    EXPECT_EQ(expectProtocolOrder(run, output), chooseThreads());
    // The input is read back from its file because the 16-bit WAV has already rounded the noise;
    // comparing with the buffer would add that rounding to the tolerance.
    expectStemsEqualInput(readStems(output), readStems(input).audio);
}

TEST_F(StemToolProgram, TheThreadArgumentChoosesThePathAndItsProgressLines)
{
    const auto audio = stereoNoise(6000);
    const auto input = writeInput("in.wav", audio);
    const auto output = folder.file("out.wav");
    struct Case
    {
        const char* argument;
        int threads;
    };
    // One worker reports plain "progress" lines and several report "[THREAD n]" lines, so the
    // cases cover both paths, the clamps at 1 and 16, and a leading space with a plus sign.
    for (const auto& c : std::vector<Case>{{"0", 1}, {"-3", 1}, {"abc", 1}, {" +2", 2}, {"64", 16}})
    {
        SCOPED_TRACE(c.argument);
        const auto run = runTool(
            {stemtest::fullWeights().getFullPathName(), input.getFullPathName(), output.getFullPathName(), c.argument});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(expectProtocolOrder(run, output), c.threads);

        // Accepts 0, 1, up to six decimals such as 0.333333, and small values in exponent form
        // such as 2.5e-05.
        const std::regex single(R"(progress (0|1|0\.\d{1,6}|\d\.\d+e-\d+))");
        // Matches, for example, "[THREAD 3] (12.500%) text"; the first group is the worker's
        // number.
        const std::regex threaded(R"(\[THREAD (\d+)\] \(\d+\.\d{3}%\) .*)");
        std::set<int> workers;
        int progressLines = 0;
        for (const auto& line : run.outLines())
        {
            std::smatch match;
            // The prefix is tested without the following space, so a misshapen progress line still
            // gets here and fails against the full pattern instead of being passed over.
            if (line.rfind("progress", 0) == 0)
            {
                EXPECT_EQ(c.threads, 1) << line;
                EXPECT_TRUE(std::regex_match(line, single)) << line;
                ++progressLines;
            }
            else if (line.rfind("[THREAD", 0) == 0)
            {
                EXPECT_GT(c.threads, 1) << line;
                ASSERT_TRUE(std::regex_match(line, match, threaded)) << line;
                workers.insert(std::stoi(match[1]));
                ++progressLines;
            }
        }
        // Without this, output holding no progress lines would pass the loop untested.
        EXPECT_GT(progressLines, 0);
        if (c.threads > 1)
        {
            // The set drops repeats, so this asks that as many different workers reported as were
            // requested.
            EXPECT_EQ((int)workers.size(), c.threads);
        }
        expectStemsEqualInput(readStems(output), readStems(input).audio);
    }
}

TEST_F(StemToolProgram, InputsAreTakenAsTheyAre)
{
    // Mono fills both rows; 48 kHz stays 48 kHz; one frame with sixteen workers still
    // gives one frame; float samples that are not finite become silence.
    auto mono = fixtures::tone(440.0, 0.2, 48000.0, 1, 0.7f);
    // 0.25 and -0.5 are whole numbers of 16-bit steps, 8192 and -16384, so the 16-bit input file
    // holds them exactly.
    juce::AudioBuffer<float> oneFrame(2, 1);
    oneFrame.setSample(0, 0, 0.25f);
    oneFrame.setSample(1, 0, -0.5f);
    auto broken = stereoNoise(4000);
    // The first frame, one inside, and the last of the 4000, so an edge missed by the clean-up
    // would show.
    const int badFrames[] = {0, 17, 3999};
    for (const int t : badFrames)
    {
        broken.setSample(0, t, std::numeric_limits<float>::quiet_NaN());
        broken.setSample(1, t,
                         t == 17 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity());
    }

    struct Case
    {
        const char* what;
        juce::File input;
        juce::AudioBuffer<float> expected;
        double rate;
        const char* threads;
    };
    // A copy of the damaged audio with just the bad frames zeroed, so the neighbouring samples
    // must come through unchanged.
    auto cleaned = broken;
    for (const int t : badFrames)
        for (int c = 0; c < 2; ++c)
            cleaned.setSample(c, t, 0.0f);
    // The 32-bit files hold float samples, which NaN and infinity need; integer samples cannot
    // store them. It also spares the mono tone a first rounding, so it can be compared with the
    // buffer in memory.
    const std::vector<Case> cases{
        {"mono at 48 kHz", writeInput("mono.wav", mono, 48000.0, 32), mono, 48000.0, "2"},
        {"one frame, sixteen workers", writeInput("one.wav", oneFrame), oneFrame, 44100.0, "16"},
        {"NaN and infinity", writeInput("broken.wav", broken, 44100.0, 32), cleaned, 44100.0, "1"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one output path, so a later run has to replace the earlier file. The
        // one-frame case follows a mono one of 9600 frames, and leftovers would fail the frame
        // count.
        const auto output = folder.file("out.wav");
        const auto run = runTool({stemtest::fullWeights().getFullPathName(), c.input.getFullPathName(),
                                  output.getFullPathName(), c.threads});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto stems = readStems(output);
        EXPECT_EQ(stems.rate, c.rate);
        expectStemsEqualInput(stems, c.expected);
    }
}

// The shipped program with generated weights, through the network: one short segment per
// run, single-threaded. The shift comes from the never-seeded generator, so two runs
// print the same shift and write the same bytes.
TEST_F(StemToolProgram, ZorvanStemsWritesAFileFfprobeReadsAndRepeatsItself)
{
    const auto audio = stereoNoise(12345);
    const auto input = writeInput("in.wav", audio, 44100.0);
    std::vector<std::string> shiftLines;
    std::vector<juce::MemoryBlock> files;
    for (const char* name : {"stems.wav", "again.wav"})
    {
        const auto output = folder.file(name);
        // The network is far slower than the pass-through, so this run may take 15 minutes instead
        // of the default two.
        const auto run =
            runTool({stemtest::fullWeights().getFullPathName(), input.getFullPathName(), output.getFullPathName(), "1"},
                    "zorvan-stems", 900000);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, testing::HasSubstr("Loaded model (533 tensors,  80.08 MB)"));
        expectProtocolOrder(run, output);
        // With one segment pass per run there is one shift line each; the check for two lines in
        // total below depends on that.
        for (const auto& line : run.outLines())
            if (line.rfind("1., apply model w/ shift, offset: ", 0) == 0)
                shiftLines.push_back(line);
        files.emplace_back();
        ASSERT_TRUE(output.loadFileAsData(files.back()));
    }
    // An ASSERT, because the next line indexes both entries. Comparing the shifts before the bytes
    // tells a changed shift apart from a difference in the computation.
    ASSERT_EQ(shiftLines.size(), 2u);
    EXPECT_EQ(shiftLines[0], shiftLines[1]);
    EXPECT_TRUE(files[0] == files[1]) << "the two runs wrote different stems";

    // A reader independent of JUCE checks the header the tool wrote; ffprobe must be on the path.
    const auto probe = fixtures::runProgram(
        {"ffprobe", "-v", "error", "-of", "json", "-show_streams", folder.file("stems.wav").getFullPathName()});
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    const auto stream = juce::JSON::parse(probe.output)["streams"][0];
    EXPECT_EQ(stream["codec_name"].toString(), "pcm_s16le");
    EXPECT_EQ((int)stream["channels"], 8);
    EXPECT_EQ(stream["sample_rate"].toString(), "44100");
    // For a WAV file the time base is one sample, so duration_ts is the frame count and must equal
    // the 12345 input frames.
    EXPECT_EQ(stream["duration_ts"].toString(), "12345");
}
