/*
 * Runs the audio measurement reports and reads their results back from the log, so both the
 * wording and the measured values are held. A parameterised test takes a table of reports through
 * the same checks of frame, line count and verdict; the later tests run a report again and look at
 * single rows. Table rows come from rowNamed, which splits at the bars and puts the row's name in
 * cell 0. The cell count is asserted before the values, because a missing row gives an empty array
 * whose cells would read as 0.
 */
#include "app/selftest/MeasurementSelfTests.h"
#include "engine/foundation/DataFolders.h"
#include "engine/services/streaming/StreamingUriSelfTest.h"
#include "tests/selftest/ReportLines.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace zorvan
{
namespace
{
using testkit::LogCapture;
using testkit::rowNamed;

// Closing and verdict may be the same line. For drift, effects and sampler the closing line itself
// says OK, so a failed run is noticed because that line is not found.
struct ReportCase
{
    const char* name;
    std::function<void()> run;
    const char* opening; // the framed title, preceded by an empty line
    const char* closing; // the frame's last line
    const char* verdict; // the line that says every case passed
    int linesInside;     // header, rows and verdict between the two frame lines
};

// The sums follow the parts of each report, so a row added to a report needs its number changed
// here. The dvs entry covers the absolute position table; the decoder table logged by the same run
// lies outside this frame.
const ReportCase reportCases[] = {
    {"eq", runEqResponseTest, "=== EQ frequency response (dB relative to input) ===", "=== end EQ response ===",
     "=== end EQ response ===", 1 + 10},
    {"limiter", runLimiterTest, "=== master limiter ===", "=== end limiter ===", "=== end limiter ===", 1 + 6 + 1},
    {"dvs", runDvsTest, "=== DVS absolute position (ZVTC1) ===", "=== end DVS absolute ===", "  all cases passed",
     2 + 7 + 2 + 1},
    {"mp3", runMp3Test, "=== MP3 encoder ===", "=== end MP3 ===", "  all cases passed", 1 + 4 + 1},
    {"key", runKeyTest, "=== musical key detection ===", "=== end key detection ===", "  all cases passed",
     1 + 5 + 1 + 1},
    {"drift", runDriftTest, "=== clock drift test ===", "=== drift OK ===", "=== drift OK ===", 8},
    {"effects", runFxTest, "=== effects ===", "=== effects OK ===", "=== effects OK ===", 3},
    {"sampler", runSamplerTest, "=== sampler ===", "=== sampler OK ===", "=== sampler OK ===", 12},
};

class MeasurementReport : public ::testing::TestWithParam<ReportCase>
{
};

// Every report on a sound build: framed, opened after an empty line, every row present
// and no failure marked anywhere.
TEST_P(MeasurementReport, IsFramedAndPassesOnThisBuild)
{
    testkit::expectPrivateHome();
    const auto& report = GetParam();
    LogCapture log;
    report.run();
    // The MP3 encoder reports each stream it opens on a line of its own.
    juce::StringArray lines;
    for (const auto& line : log.lines())
        if (!line.startsWith("mp3: "))
            lines.add(line);

    const int opening = lines.indexOf(report.opening);
    // indexOf gives -1 for a missing line, and 0 would leave no room for the empty line before it.
    // At least 1 keeps the next index valid.
    ASSERT_GE(opening, 1) << log.text();
    EXPECT_TRUE(lines[opening - 1].isEmpty());
    const int closing = lines.indexOf(report.closing);
    ASSERT_GT(closing, opening) << log.text();
    // Leaves out both frame lines: with the eq title at 1 and its closing line at 13, 11 lines lie
    // inside, the header and ten rows.
    EXPECT_EQ(closing - opening - 1, report.linesInside) << log.text();
    EXPECT_TRUE(lines[lines.size() - 1].isEmpty()) << "a report ends with an empty line";
    EXPECT_TRUE(log.hasLine(report.verdict)) << log.text();
    EXPECT_FALSE(log.contains("FAIL")) << log.text();
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(EveryReport, MeasurementReport, ::testing::ValuesIn(reportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EqResponse, FlatIsTransparentAndEachBandCutsItsOwnRange)
{
    LogCapture log;
    runEqResponseTest();
    const auto lines = log.lines();

    struct Expectation
    {
        const char* frequency;
        int column; // 1 flat, 2 low cut, 3 mid cut, 4 high cut, 5 low boost
        double lowest, highest;
    };
    // The cuts and the boost are read inside their own band and away from it. The low cut, for
    // example, must take 40 Hz down by 15 to 30 dB yet leave 16000 Hz within 1 dB.
    const Expectation expectations[] = {
        {"40", 1, -0.3, 0.3},    {"1000", 1, -0.3, 0.3},    {"16000", 1, -0.3, 0.3}, {"40", 2, -30.0, -15.0},
        {"16000", 2, -1.0, 1.0}, {"1000", 3, -30.0, -10.0}, {"40", 3, -3.0, 0.5},    {"16000", 4, -30.0, -15.0},
        {"40", 4, -0.5, 0.5},    {"40", 5, 8.0, 13.0},      {"16000", 5, -0.5, 0.5},
    };
    for (const auto& expected : expectations)
    {
        const auto cells = rowNamed(lines, expected.frequency);
        ASSERT_EQ(cells.size(), 6) << expected.frequency << "\n" << log.text();
        const double dB = cells[expected.column].getDoubleValue();
        EXPECT_GE(dB, expected.lowest) << expected.frequency << " Hz, column " << expected.column;
        EXPECT_LE(dB, expected.highest) << expected.frequency << " Hz, column " << expected.column;
    }
}

TEST(LimiterReport, PassesQuietTonesAndHoldsLoudOnesUnderTheCeiling)
{
    LogCapture log;
    runLimiterTest();
    const auto lines = log.lines();

    // Half of full scale is 20 * log10(0.5) = -6.02 dB, and a tone this quiet has to come out
    // unchanged.
    const auto quiet = rowNamed(lines, "0.500");
    ASSERT_EQ(quiet.size(), 5) << log.text();
    EXPECT_EQ(quiet[1], "0.5000");
    EXPECT_NEAR(quiet[2].getDoubleValue(), -6.02, 0.01);

    const auto loud = rowNamed(lines, "4.000");
    ASSERT_EQ(loud.size(), 5) << log.text();
    // 0.1 dB is a factor of about 1.012, so up to 0.902 is accepted. The lower bound catches a
    // limiter that turns the tone down much too far.
    EXPECT_LE(loud[1].getDoubleValue(), 0.891 * 1.012); // within 0.1 dB of the ceiling
    EXPECT_GT(loud[1].getDoubleValue(), 0.8);
    EXPECT_EQ(loud[4], "no");
    EXPECT_TRUE(log.hasLine("  ceiling 0.8910 (-1.00 dBTP), latency 72 samples")) << log.text();
}

TEST(DvsReport, BothTablesPassAndReadTheRightSpeedAndPosition)
{
    LogCapture log;
    runDvsTest();
    const auto lines = log.lines();
    EXPECT_TRUE(log.hasLine("=== DVS timecode decoder ===")) << log.text();
    EXPECT_TRUE(log.hasLine("=== end DVS ===")) << log.text();
    // One verdict for each table. The parameterised test is content with a single such line, so a
    // failure in the other table's verdict shows here.
    EXPECT_EQ(log.count("  all cases passed"), 2) << log.text();
    EXPECT_TRUE(log.hasLine("  carrier 1000 Hz, 40-bit frames, addresses 11.7 h")) << log.text();

    const auto reverse = rowNamed(lines, "reverse");
    ASSERT_EQ(reverse.size(), 5) << log.text();
    EXPECT_NEAR(reverse[2].getDoubleValue(), -1.0, 0.02);

    const auto late = rowNamed(lines, "68 min in");
    ASSERT_EQ(late.size(), 5) << log.text();
    // 68 minutes are 4080 s, and 140 * 512 = 71680 samples add 1.49 s at 48000 Hz.
    EXPECT_NEAR(late[2].getDoubleValue(), 4081.49, 0.05); // 140 blocks of 512 samples after 4080 s
    EXPECT_EQ(late[4], "yes");
}

TEST(Mp3Report, ResampledCaseDecodesAtTheEncodersRate)
{
    LogCapture log;
    runMp3Test();
    const auto resampled = rowNamed(log.lines(), "96 kHz resample");
    ASSERT_EQ(resampled.size(), 7) << log.text();
    // Cells 1 and 2 are the rates in kHz before and after. MP3 has no 96 kHz rate, so the input
    // has to be resampled to 48.
    EXPECT_EQ(resampled[1], "96.0");
    EXPECT_EQ(resampled[2], "48.0");
    EXPECT_NEAR(resampled[5].getDoubleValue(), 0.5, 0.1); // the tone's own level
    EXPECT_GT(resampled[6].getDoubleValue(), 0.8);
}

TEST(KeyReport, NamesEveryKeyAndNothingInSilence)
{
    LogCapture log;
    runKeyTest();
    const auto lines = log.lines();
    const auto aMinor = rowNamed(lines, "Am");
    ASSERT_EQ(aMinor.size(), 4) << log.text();
    EXPECT_EQ(aMinor[1], "Am");
    EXPECT_EQ(aMinor[2], "8A");
    // Compared as a whole line because rowNamed drops empty cells, and the last cell of this row
    // is empty.
    EXPECT_TRUE(log.hasLine("   silence |      none |         |")) << log.text();
}

TEST(FxReport, EchoLandsAQuarterBeatLater)
{
    LogCapture log;
    runFxTest();
    EXPECT_TRUE(log.anyStartsWith("  ok   echo lands a 1/4 beat later at 120 BPM (")) << log.text();
    // A beat at 120 BPM lasts 0.5 s, a quarter of it 0.125 s, which is 6000 samples at 48000 Hz.
    EXPECT_TRUE(log.contains("expected 6000)")) << log.text();
}

TEST(SamplerReport, DrawsItsPanelAndLeavesNoTestFileBehind)
{
    // The run writes a picture into the data folder, so the home is checked before it starts.
    testkit::expectPrivateHome();
    LogCapture log;
    runSamplerTest();
    EXPECT_TRUE(log.hasLine("=== sampler OK ===")) << log.text();
    // Looks for the name directly in the shared temporary folder, where other programs' files lie
    // too.
    EXPECT_FALSE(
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zorvan-sampler-test.wav").exists());

    const auto picture = dataDirectory().getChildFile("sampler-panel.png");
    EXPECT_TRUE(log.hasLine("  ok   sampler panel drawn to " + picture.getFullPathName())) << log.text();
    const auto image = juce::ImageFileFormat::loadFrom(picture);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 420);
    EXPECT_EQ(image.getHeight(), 300);
    testkit::savePicture(image, "sampler-panel.png");
}

// With the card pair's ratio turned round the tone comes out far from 440 Hz: the drift
// test has to see that and say so.
TEST(DriftReport, InverseRatioIsCaughtAsAFailure)
{
    ::setenv("ZORVAN_BREAK_RATIO", "1", 1);
    LogCapture log;
    // The variable is unset right after this call, since the other drift tests need the proper
    // ratio.
    runDriftTest();
    ::unsetenv("ZORVAN_BREAK_RATIO");

    EXPECT_TRUE(log.hasLine("=== drift FAILED (1) ===")) << log.text();
    EXPECT_TRUE(log.anyStartsWith("  FAIL 48000 -> 44100: 440 Hz came out at ")) << log.text();
    // The report has eight lines inside its frame: one fails here and the other seven must still
    // pass, so the fault stays with this card pair.
    EXPECT_EQ(log.count("  ok   "), 7) << log.text();
}

TEST(DriftReport, ResampledToneStaysInTune)
{
    LogCapture log;
    runDriftTest();
    const auto lines = log.lines();
    juce::String row;
    // These lines have no bars, so rowNamed cannot find them. A row marked FAIL does not match the
    // prefix either and leaves the text empty for the assertion below.
    for (const auto& line : lines)
        if (line.startsWith("  ok   48000 -> 44100: "))
            row = line;
    ASSERT_TRUE(row.isNotEmpty()) << log.text();
    const auto hertz =
        row.fromFirstOccurrenceOf("came out at ", false, false).upToFirstOccurrenceOf(" Hz", false, false);
    EXPECT_NEAR(hertz.getDoubleValue(), 440.0, 1.0);
}

TEST(StreamingReport, TellsEveryPathApart)
{
    LogCapture log;
    runStreamingUriSelfTest();
    // This report has no frame: the whole log must be this one line.
    EXPECT_EQ(log.lines(), juce::StringArray("streaming: OK - 12 paths told apart correctly"));
}
} // namespace
} // namespace zorvan
