/*
 * Tests the signal generator at two levels: samples rendered to memory, and control files written
 * to disk and read back by the generator's own verification. Rendered cycles are measured one by
 * one, since each carries one bit in its amplitude. The tests that write or verify files work in a
 * temporary folder and capture the log, because the outcome shows there as well as in the returned
 * flag.
 */
#include "engine/timecode/TimecodeGenerator.h"
#include "engine/foundation/DataFolders.h"
#include "engine/timecode/TimecodeDecoder.h"
#include "engine/timecode/TimecodeFormat.h"
#include "tests/support/TestSupport.h"
#include "tests/timecode/TimecodeTestSupport.h"

#include <cmath>

using namespace zorvan;
using timecodetest::LogCapture;

namespace
{
// Magnitude of (left, right) in the middle of each carrier cycle. (The phase is summed
// step by step, so a cycle's first sample may still carry the previous amplitude.)
std::vector<double> cycleLevels(const std::vector<float>& left, const std::vector<float>& right, int samplesPerCycle,
                                int cycles)
{
    std::vector<double> levels;
    for (int c = 0; c < cycles; ++c)
    {
        // Left and right are a quarter turn apart, so their hypotenuse is the amplitude at
        // whatever phase the sample falls. With 48 samples a cycle, cycle 2 is read at sample 2 *
        // 48 + 24 = 120.
        const auto middle = (size_t)(c * samplesPerCycle + samplesPerCycle / 2);
        levels.push_back(std::hypot((double)left[middle], (double)right[middle]));
    }
    return levels;
}
} // namespace

TEST(TimecodeGenerator, CycleAmplitudesSpellTheFirstTwoFrames)
{
    std::vector<float> left, right;
    double phase = 0.0;
    // 48 samples per cycle at 48 kHz; 80 cycles hold frames 0 and 1.
    const auto next = TimecodeGenerator::render(left, right, 80 * 48 + 1, 48000.0, 0, &phase, 1.0, 0.5f);
    EXPECT_EQ(next, 80);
    // The one extra sample leaves the phase a single step, 1/48 turn, past a whole number of
    // turns. Comparing cosines makes the count of turns irrelevant.
    EXPECT_NEAR(std::cos(phase), std::cos(juce::MathConstants<double>::twoPi / 48.0), 1e-6);

    const auto levels = cycleLevels(left, right, 48, 80);
    const std::uint64_t words[] = {0xAF3C000000ull, 0xAF3C000013ull}; // index 0 with CRC 0, index 1 with CRC 3
    for (int c = 0; c < 80; ++c)
    {
        // Bits go out highest first: cycle 0 reads bit 39 and cycle 40 starts the second word. 0xA
        // is 1010, so the first four levels are 0.5, 0.25, 0.5, 0.25.
        const bool one = ((words[c / 40] >> (39 - c % 40)) & 1u) != 0;
        EXPECT_NEAR(levels[(size_t)c], one ? 0.5 : 0.25, 1e-4) << "cycle " << c;
    }
}

TEST(TimecodeGenerator, UnframedLeadInReverseAndEmptyRender)
{
    std::vector<float> left, right;
    double phase = 0.0;
    // Cycles before 0 carry half amplitude; in reverse the right channel is negated and
    // the cycle count still advances.
    EXPECT_EQ(TimecodeGenerator::render(left, right, 2 * 48 + 1, 48000.0, -2, &phase, -1.0, 0.8f), 0);
    const auto levels = cycleLevels(left, right, 48, 2);
    EXPECT_NEAR(levels[0], 0.4, 1e-4);
    EXPECT_NEAR(levels[1], 0.4, 1e-4);
    EXPECT_LT(right[12], 0.0f); // a quarter cycle in: sin is +1 forwards

    // No samples means no progress: the start cycle comes back, the buffers are emptied and the
    // phase pointer may be null. A rate of 0 also leaves the cycle at 7, yet the buffers still get
    // their 64 samples.
    EXPECT_EQ(TimecodeGenerator::render(left, right, 0, 48000.0, 7, nullptr, 1.0, 0.5f), 7);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(TimecodeGenerator::render(left, right, 64, 0.0, 7, nullptr, 1.0, 0.5f), 7);
    EXPECT_EQ(left.size(), 64u);
}

TEST(TimecodeGenerator, WrittenControlSignalVerifies)
{
    testkit::TempFolder folder;
    LogCapture log;
    const auto file = folder.file("signal.wav");

    ASSERT_TRUE(TimecodeGenerator::writeControlSignal(file, 0.5, 44100.0, 0.5f));
    const auto mib = juce::String((double)file.getSize() / (1024.0 * 1024.0), 1);
    EXPECT_TRUE(
        log.hasLine("timecode: wrote 0.5 min to " + file.getFullPathName() + " (" + mib + " MB, 1000 Hz carrier)"));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->bitsPerSample, 16u);
    EXPECT_EQ(reader->lengthInSamples, 30 * 44100);
    // Lets go of the file before the verification opens it again.
    reader.reset();

    // Dropping the write's line makes the indices below count from the verification's first line:
    // 0 is the title, 1 the column heads, 2 the first row.
    log.clear();
    EXPECT_TRUE(TimecodeGenerator::verifyControlSignal(file));
    EXPECT_TRUE(log.hasLine("timecode: verifying signal.wav (30.0 s at 44100 Hz)"));
    EXPECT_TRUE(log.hasLine("        seek to |  expected |  reported |     error"));
    EXPECT_TRUE(log.hasLine("  read back correctly at every point"));
    // Five rows, the first at 5 %: 129 blocks of 512 after sample 66150 end at 2.998 s.
    EXPECT_EQ(log.lines().size(), 2 + 5 + 1);
    EXPECT_TRUE(log.lines()[2].startsWith("            5% |     2.998 |")) << log.lines()[2];
}

TEST(TimecodeGenerator, FilesWithoutFramesOrUnreadableFailVerification)
{
    testkit::TempFolder folder;
    LogCapture log;

    // A plain quadrature tone turns like the signal but carries no frames.
    std::vector<float> left, right;
    TimecodeDecoder::generateTestSignal(left, right, 10 * 44100, 44100.0, 1000.0, 1.0, 0.5f, nullptr);
    juce::AudioBuffer<float> tone(2, (int)left.size());
    tone.copyFrom(0, 0, left.data(), (int)left.size());
    tone.copyFrom(1, 0, right.data(), (int)right.size());
    const auto toneFile = folder.file("tone.wav");
    ASSERT_TRUE(fixtures::writeWav(toneFile, tone, 44100.0));
    EXPECT_FALSE(TimecodeGenerator::verifyControlSignal(toneFile));
    EXPECT_TRUE(log.hasLine("  READ BACK WRONG - the file is not usable"));
    // A wrong reading is marked in its own row as well as in the closing verdict.
    EXPECT_TRUE(log.lines()[2].endsWith("   <-- FAIL")) << log.lines()[2];

    const auto missing = folder.file("missing.wav");
    EXPECT_FALSE(TimecodeGenerator::verifyControlSignal(missing));
    EXPECT_TRUE(log.hasLine("timecode: cannot read back " + missing.getFullPathName()));
}

// One second leaves no room for a reading at any of the five points, so the log holds the two
// opening lines and the closing one, and the check still passes.
TEST(TimecodeGenerator, ShortFileSkipsEveryPoint)
{
    testkit::TempFolder folder;
    LogCapture log;
    const auto file = folder.file("one-second.wav");
    ASSERT_TRUE(TimecodeGenerator::writeControlSignal(file, 1.0 / 60.0, 48000.0, 0.5f));
    log.clear();
    EXPECT_TRUE(TimecodeGenerator::verifyControlSignal(file));
    EXPECT_EQ(log.lines().size(), 3);
    EXPECT_TRUE(log.hasLine("  read back correctly at every point"));
}

// 2^20 frames of 40 cycles at 1000 Hz last 41943.04 s, or 699.05 min, the limit that the message
// rounds to 699.1.
TEST(TimecodeGenerator, RefusesLengthsBeyondTheFrameIndex)
{
    testkit::TempFolder folder;
    LogCapture log;
    const auto file = folder.file("long.wav");
    EXPECT_FALSE(TimecodeGenerator::writeControlSignal(file, 700.0, 44100.0, 0.5f));
    EXPECT_TRUE(log.hasLine("timecode: 700.0 min exceeds the 699.1 min a 20-bit frame index can address"));
    EXPECT_FALSE(file.exists());

    // A parent that is a plain file cannot hold the signal.
    const auto blocked = folder.file("plain");
    ASSERT_TRUE(blocked.replaceWithText("x"));
    const auto unwritable = blocked.getChildFile("signal.wav");
    EXPECT_FALSE(TimecodeGenerator::writeControlSignal(unwritable, 0.1, 44100.0, 0.5f));
    EXPECT_TRUE(log.hasLine("timecode: cannot write " + unwritable.getFullPathName()));

    // A length or rate of zero is refused too, and no file is left behind.
    EXPECT_FALSE(TimecodeGenerator::writeControlSignal(file, 0.0, 44100.0, 0.5f));
    EXPECT_FALSE(TimecodeGenerator::writeControlSignal(file, 1.0, 0.0, 0.5f));
    EXPECT_FALSE(file.exists());
}

TEST(TimecodeGenerator, DefaultFileLivesInTheSecondFolder)
{
    testkit::expectPrivateHome();
    EXPECT_EQ(TimecodeGenerator::getDefaultControlSignalFile(),
              configDirectory().getChildFile("zorvan-control-signal.wav"));
}
