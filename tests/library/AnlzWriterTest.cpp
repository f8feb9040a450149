// The track analysis file writer: its grid, its sections as the independent stick
// reader (cdj_reader.py) sees them, its field rounding and clamping, and inspect.
#include "engine/library/export/AnlzWriter.h"
#include "tests/library/CdjReader.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace zorvan;

namespace
{
// Checks a binary writer from three sides: raw bytes at computed offsets, the writer's own
// inspect, and a separate reader run on the same file. Tests fill a writer with path, beats, cues
// and preview, then build the bytes in memory or write them to one path in a temporary folder that
// is new for each test. The same layout numbers recur: a 28-byte file header, 24-byte list
// headers, and a length field 8 bytes into a section. Two non-finite constants feed the rounding
// and grid cases.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Reads two bytes with the high byte first, as the file stores its numbers. The offset is not
// checked, so it must leave two bytes in the block.
uint32_t u16At(const juce::MemoryBlock& block, size_t offset)
{
    const auto* data = static_cast<const uint8_t*>(block.getData()) + offset;
    return ((uint32_t)data[0] << 8) | data[1];
}

uint32_t u32At(const juce::MemoryBlock& block, size_t offset)
{
    return (u16At(block, offset) << 16) | u16At(block, offset + 2);
}

// Overwrites four bytes in place, high byte first; the block must already reach offset + 4.
void putU32(juce::MemoryBlock& block, size_t offset, uint32_t value)
{
    auto* data = static_cast<uint8_t*>(block.getData()) + offset;
    for (int i = 0; i < 4; ++i)
        data[i] = (uint8_t)(value >> (24 - 8 * i));
}

// Where a section starts, walking the section lengths; the n-th of that tag.
size_t sectionOffset(const juce::MemoryBlock& file, const char* tag, int nth = 0)
{
    // The word at 4 gives the first section's offset, the word at 8 inside a section its full
    // length. nth-- runs only when the tag matches, thanks to the short circuit, so nth = 1 passes
    // over one PCOB and finds the second. A return of 0 means not found.
    for (size_t at = u32At(file, 4); at + 12 <= file.getSize(); at += u32At(file, at + 8))
        if (std::memcmp(static_cast<const char*>(file.getData()) + at, tag, 4) == 0 && nth-- == 0)
            return at;
    return 0;
}

class AnlzWriterTest : public ::testing::Test
{
protected:
    juce::File anlz() const { return folder.file("PIONEER/USBANLZ/P001/00000001/ANLZ0000.DAT"); }

    testkit::TempFolder folder;
    testkit::LogCapture log;
};
} // namespace

TEST_F(AnlzWriterTest, GridFromTempoStartsAtTheEarliestBeatInPhase)
{
    // At 120 bpm beats are 0.5 s apart: a first beat at 1.25 moves back to 0.25, and 10 s hold 20
    // beats, the last at 0.25 + 19 * 0.5 = 9.75. A negative first beat moves forward, -0.1 to 0.4.
    // A tempo that is zero, negative or not finite gives no beats, and the 1e7 bpm case shows the
    // cap of 250000.
    const struct
    {
        double bpm, firstBeat, duration;
        size_t beats;
        double first, last;
    } cases[] = {
        {120, 1.25, 10, 20, 0.25, 9.75},
        {120, -0.1, 2, 4, 0.4, 1.9},
        {120, 1e12 + 0.25, 1, 2, 0.25, 0.75}, // far off: found in one step
        {128, 0, 0.001, 1, 0, 0},
        {0, 0, 10, 0, 0, 0},
        {-120, 0, 10, 0, 0, 0},
        {120, 0, 0, 0, 0, 0},
        {120, 0, -5, 0, 0, 0},
        {notANumber, 0, 10, 0, 0, 0},
        {infinity, 0, 10, 0, 0, 0},
        {120, notANumber, 10, 0, 0, 0},
        {120, 0, notANumber, 0, 0, 0},
        {1e7, 0, 1e6, 250000, 0, 249999 * 6e-6},
        {1e-300, 0, 10, 1, 0, 0},
    };
    for (const auto& c : cases)
    {
        const auto grid = AnlzWriter::gridFromTempo(c.bpm, c.firstBeat, c.duration);
        ASSERT_EQ(grid.size(), c.beats) << c.bpm << " " << c.firstBeat << " " << c.duration;
        if (grid.empty())
            continue;
        EXPECT_NEAR(grid.front().time, c.first, 1e-9);
        EXPECT_NEAR(grid.back().time, c.last, 1e-6);
        for (size_t i = 0; i < grid.size(); ++i)
        {
            // Counts 1 to 4 from the first beat of the grid, wherever the given first beat was.
            ASSERT_EQ(grid[i].beatInBar, (int)(i % 4) + 1);
            ASSERT_EQ(grid[i].tempo, c.bpm);
        }
    }
}

TEST_F(AnlzWriterTest, AnEmptyWriterWritesPathBeatsAndTwoCueLists)
{
    const struct
    {
        juce::String path;
        int units;
    } cases[] = {{"", 0},
                 {"/Contents/A/B.mp3", 17},
                 {juce::String("/") + juce::String::charToString(0x1f600), 3}}; // a surrogate pair
    for (const auto& c : cases)
    {
        AnlzWriter writer;
        writer.path = c.path;
        ASSERT_TRUE(writer.write(anlz()));
        // File header 28, path section 18 plus two bytes per UTF-16 unit, then three empty lists
        // of 24: 118 bytes for no path, 152 for the 17-unit one.
        EXPECT_EQ(anlz().getSize(), 28 + (18 + 2 * c.units) + 24 + 24 + 24) << c.path;

        const auto summary = AnlzWriter::inspect(anlz());
        EXPECT_EQ(summary.problem, "");
        EXPECT_EQ(summary.path, c.path);
        EXPECT_EQ(summary.sections.joinIntoString(","), "PPTH,PQTZ,PCOB,PCOB");
        EXPECT_EQ(summary.beats + summary.memoryCues + summary.hotCues + summary.previewBytes, 0);

        const auto reading = cdjreader::readAnalysis(anlz());
        ASSERT_EQ(reading.exitCode, 0) << reading.violation;
        EXPECT_EQ(reading.json["analysis"][juce::Identifier(anlz().getFullPathName())]["path"].toString(), c.path);
    }
}

TEST_F(AnlzWriterTest, CuesGoToTheirListsInOrderWithLinks)
{
    AnlzWriter writer;
    writer.path = "/Contents/A/B.mp3";
    // Start in seconds, number, loop end in seconds, loop flag. A number of 0 or less goes to the
    // memory list, one above 8 becomes 8, and both lists keep the order given here rather than
    // sorting by time.
    writer.cues = {
        {1.0, 1, 0.0, 0},     // hot cue A
        {3.0, 0, 0.0, 0},     // memory
        {2.0, 9, 0.0, 0},     // beyond H: written as H
        {4.0, -2, 0.0, 0},    // memory
        {5.0, 0, 12.3456, 1}, // memory loop
        {-1.0, 2, 0.0, 0},    // a negative time is 0
    };
    ASSERT_TRUE(writer.write(anlz()));

    const auto reading = cdjreader::readAnalysis(anlz());
    ASSERT_EQ(reading.exitCode, 0) << reading.violation;
    const auto& file = reading.json["analysis"][juce::Identifier(anlz().getFullPathName())];
    EXPECT_EQ(juce::JSON::toString(file["hot_cues"], true),
              R"([{"number": 1, "loop": false, "start_ms": 1000, "end_ms": null}, )"
              R"({"number": 8, "loop": false, "start_ms": 2000, "end_ms": null}, )"
              R"({"number": 2, "loop": false, "start_ms": 0, "end_ms": null}])");
    EXPECT_EQ(juce::JSON::toString(file["memory_cues"], true),
              R"([{"number": 0, "loop": false, "start_ms": 3000, "end_ms": null}, )"
              R"({"number": 0, "loop": false, "start_ms": 4000, "end_ms": null}, )"
              R"({"number": 0, "loop": true, "start_ms": 5000, "end_ms": 12346}])");

    const auto summary = AnlzWriter::inspect(anlz());
    EXPECT_EQ(summary.problem, "");
    EXPECT_EQ(summary.memoryCues, 3);
    EXPECT_EQ(summary.hotCues, 3);

    // The single-entry case: both links are "none".
    writer.cues = {{1.0, 3, 0.0, 0}};
    const auto bytes = writer.build();
    // The hot cues are in the second PCOB, and the first entry follows its 24-byte header.
    const auto entry = sectionOffset(bytes, "PCOB", 1) + 24;
    EXPECT_EQ(u16At(bytes, entry + 24), 0xffffu);
    EXPECT_EQ(u16At(bytes, entry + 26), 0xffffu);
    EXPECT_EQ(u32At(bytes, entry + 36), 0xffffffffu); // a point cue has no loop end
}

TEST_F(AnlzWriterTest, BeatFieldsAreRoundedAndClamped)
{
    // Tempo is stored times 100 and time in milliseconds: 125.125 becomes 12512.5 and rounds to
    // 12512, while 0.0005 s is 0.5 ms and rounds to 1. The beat is kept within 1 to 4, the tempo
    // within 0 to 65535. A NaN tempo or a non-finite time becomes 0, and 5e6 s keeps the low 32
    // bits of 5000000000, which is 705032704.
    const struct
    {
        AnlzWriter::Beat beat;
        uint32_t beatInBar, tempo, milliseconds;
    } cases[] = {
        {{1, 120.0, 12.3456}, 1, 12000, 12346},
        {{0, 125.125, 0.0005}, 1, 12512, 1}, // tempo tie to even, time tie away from zero
        {{5, 125.375, -1.0}, 4, 12538, 0},
        {{3, 700.0, notANumber}, 3, 65535, 0},
        {{2, -3.0, infinity}, 2, 0, 0},
        {{4, notANumber, 5e6}, 4, 0, (uint32_t)(5000000000LL & 0xffffffff)}, // low 32 bits
    };
    AnlzWriter writer;
    for (const auto& c : cases)
        writer.beats.push_back(c.beat);
    const auto bytes = writer.build();
    const auto first = sectionOffset(bytes, "PQTZ") + 24;
    // The last four bytes of the list header hold the number of beats.
    ASSERT_EQ(u32At(bytes, first - 4), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto at = first + 8 * i;
        EXPECT_EQ(u16At(bytes, at), cases[i].beatInBar) << i;
        EXPECT_EQ(u16At(bytes, at + 2), cases[i].tempo) << i;
        EXPECT_EQ(u32At(bytes, at + 4), cases[i].milliseconds) << i;
    }
}

TEST_F(AnlzWriterTest, PreviewIsFourHundredBytesOfHeightAndWhiteness)
{
    AnlzWriter writer;
    // Height takes the low 5 bits and whiteness the top 3, so 40 is cut to 31 and 9 to 7, giving
    // 255. The third column has no whiteness and gets 0, and columns past the input are 0.
    writer.setWaveformPreview({40, 5, 31}, {9, 2});
    const auto& preview = writer.getPreview();
    ASSERT_EQ(preview.size(), 400u);
    EXPECT_EQ(preview[0], 31 | (7 << 5));
    EXPECT_EQ(preview[1], 5 | (2 << 5));
    EXPECT_EQ(preview[2], 31);
    EXPECT_EQ(std::count(preview.begin() + 3, preview.end(), 0), 397);
}

TEST_F(AnlzWriterTest, InspectReadsBackWhatWasWritten)
{
    AnlzWriter writer;
    writer.path = "/Contents/Artist/Track.mp3";
    writer.beats = AnlzWriter::gridFromTempo(120, 0.25, 10);
    writer.cues = {{1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}, {4, 0, 0, 0}, {5, 0, 6, 1}};
    writer.setWaveformPreview(std::vector<uint8_t>(400, 20), std::vector<uint8_t>(400, 4));
    ASSERT_TRUE(writer.write(anlz()));

    const auto summary = AnlzWriter::inspect(anlz());
    EXPECT_EQ(summary.problem, "");
    EXPECT_EQ(summary.path, writer.path);
    EXPECT_EQ(summary.sections.joinIntoString(","), "PPTH,PQTZ,PCOB,PCOB,PWAV");
    EXPECT_EQ(summary.beats, 20);
    EXPECT_DOUBLE_EQ(summary.firstBeat, 0.25);
    EXPECT_DOUBLE_EQ(summary.lastBeat, 9.75);
    EXPECT_EQ(summary.memoryCues, 2);
    EXPECT_EQ(summary.hotCues, 3);
    EXPECT_EQ(summary.previewBytes, 400);

    const auto reading = cdjreader::readAnalysis(anlz());
    ASSERT_EQ(reading.exitCode, 0) << reading.violation;
    const auto& file = reading.json["analysis"][juce::Identifier(anlz().getFullPathName())];
    EXPECT_EQ((int)file["beat_count"], 20);
    EXPECT_EQ((int)file["first_beat_ms"], 250);
    EXPECT_EQ((int)file["last_beat_ms"], 9750);
    EXPECT_EQ((int)file["preview"]["max_height"], 20);
}

TEST_F(AnlzWriterTest, InspectNamesTheFirstProblem)
{
    AnlzWriter writer;
    writer.path = "/Contents/A/B.mp3";
    writer.beats = AnlzWriter::gridFromTempo(120, 0, 2);
    writer.cues = {{1, 0, 0, 0}, {2, 1, 0, 0}};
    // Built once and copied for each case, so damage does not carry over. No case moves a section,
    // so offsets found here hold in the copies.
    const auto original = writer.build();
    const auto size = (uint32_t)original.getSize();
    const auto beats = (uint32_t)sectionOffset(original, "PQTZ");
    const auto memory = sectionOffset(original, "PCOB", 0);
    const auto hot = sectionOffset(original, "PCOB", 1);
    const auto damaged = folder.file("damaged.DAT");

    // Later checks are reached only when earlier ones pass: the stray bytes case also raises the
    // length in the header by 5, since otherwise the length mismatch would be reported. The hot
    // list has one entry, so a count of 2 makes entry 1 the bad one.
    const struct
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> damage;
        juce::String problem;
    } cases[] = {
        {"too short", [](auto& b) { b.setSize(20); }, "not an ANLZ file (no PMAI header)"},
        {"another magic", [](auto& b) { static_cast<char*>(b.getData())[3] = 'X'; },
         "not an ANLZ file (no PMAI header)"},
        {"file length", [size](auto& b) { putU32(b, 8, size + 1); },
         "header says " + juce::String(size + 1) + " bytes, file holds " + juce::String(size)},
        {"section shorter than its header", [beats](auto& b) { putU32(b, beats + 8, 8); },
         "section PQTZ claims 8 bytes at offset " + juce::String(beats)},
        {"section past the end", [beats](auto& b) { putU32(b, beats + 8, 0xffffffffu); },
         "section PQTZ claims 4294967295 bytes at offset " + juce::String(beats)},
        {"hot list count beyond its entries", [hot](auto& b) { static_cast<uint8_t*>(b.getData())[hot + 19] = 2; },
         "cue 1 in the hot list is not a PCPT entry"},
        {"memory entry without its tag", [memory](auto& b) { static_cast<char*>(b.getData())[memory + 24] = 'X'; },
         "cue 0 in the memory list is not a PCPT entry"},
        {"stray bytes after the sections",
         [size](auto& b)
         {
             b.append("12345", 5);
             putU32(b, 8, size + 5);
         },
         "sections stop at " + juce::String(size) + " of " + juce::String(size + 5)},
        {"first section past the end", [size](auto& b) { putU32(b, 4, size + 100); },
         "sections stop at " + juce::String(size + 100) + " of " + juce::String(size)},
    };
    for (const auto& c : cases)
    {
        auto bytes = original;
        c.damage(bytes);
        damaged.replaceWithData(bytes.getData(), bytes.getSize());
        EXPECT_EQ(AnlzWriter::inspect(damaged).problem, c.problem) << c.name;
        // The separate reader must reject the file too, though its wording is not compared.
        EXPECT_NE(cdjreader::readAnalysis(damaged).exitCode, 0) << c.name;
    }
    EXPECT_EQ(AnlzWriter::inspect(folder.file("none.DAT")).problem,
              "cannot read " + folder.file("none.DAT").getFullPathName());
}

TEST_F(AnlzWriterTest, AFailedWriteLeavesThePreviousFile)
{
    AnlzWriter writer;
    writer.path = "/Contents/A/B.mp3";
    ASSERT_TRUE(writer.write(anlz()));
    juce::MemoryBlock previous;
    anlz().loadFileAsData(previous);

    writer.beats = AnlzWriter::gridFromTempo(120, 0, 600); // 1200 beats, about 9.7 KB
    {
        // The limit lasts for this block, so the reads below are not affected. The new file would
        // need 152 + 1200 * 8 = 9752 bytes, well over 4096.
        testkit::FileSizeLimit limit(4096);
        EXPECT_FALSE(writer.write(anlz()));
    }
    juce::MemoryBlock after;
    anlz().loadFileAsData(after);
    EXPECT_EQ(after, previous);
    // One child means that no partial or temporary file was left beside the old one.
    EXPECT_EQ(anlz().getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_TRUE(log.hasLine("anlz: cannot write " + anlz().getFullPathName()));
}
