// The device database writer, checked against the independent stick reader
// (cdj_reader.py) for layout and against its own inspect for what verification relies on.
#include "engine/library/export/PdbWriter.h"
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
// Decodes as UTF-8, so escaped bytes in the literals become the intended characters.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// Copies into a vector, which gtest can compare and print byte by byte.
std::vector<uint8_t> bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return {data, data + block.getSize()};
}

// The result of the load isn't checked; a file that can't be read gives an empty block, which the
// comparisons below then show as different.
juce::MemoryBlock load(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data;
}

// Doesn't check the offset. The pointer is good only until the block is resized.
uint8_t* at(juce::MemoryBlock& block, size_t offset)
{
    return static_cast<uint8_t*>(block.getData()) + offset;
}

// Little-endian, lowest byte first: 8192 is stored as 00 20 00 00.
void putU32(juce::MemoryBlock& block, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        *at(block, offset + (size_t)i) = (uint8_t)(value >> (8 * i));
}

// The counterpart of putU32. Each byte is widened to 32 unsigned bits before the shift, since
// shifting a plain int by 24 could run into its sign bit.
uint32_t getU32(const juce::MemoryBlock& block, size_t offset)
{
    const auto* data = static_cast<const uint8_t*>(block.getData()) + offset;
    return (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) | ((uint32_t)data[3] << 24);
}

// First and last page of a table, from the header.
std::pair<uint32_t, uint32_t> pagesOf(const juce::MemoryBlock& file, int type)
{
    // Table entries start at 0x1C and take 16 bytes each, with the first page at +8 and the last
    // at +12. For table 3 that is 28 + 48 = 76, so the two numbers are at 84 and 88.
    return {getU32(file, 0x1C + 16 * (size_t)type + 8), getU32(file, 0x1C + 16 * (size_t)type + 12)};
}

// Fills in just enough for a valid track. The title also ends up in both file fields, so different
// titles give different paths.
PdbWriter::Track trackNumbered(int id, const juce::String& title)
{
    PdbWriter::Track track;
    track.trackId = id;
    track.title = title;
    track.filePath = "/Contents/Artist/" + title + ".mp3";
    track.fileName = title + ".mp3";
    track.tempo = 120.0;
    return track;
}

class PdbWriterTest : public ::testing::Test
{
protected:
    // The folders above the file don't exist at first, so a write has to create them.
    juce::File pdb() const { return folder.file("PIONEER/rekordbox/export.pdb"); }

    // A small database of three tracks in one playlist.
    void writeSample()
    {
        PdbWriter writer;
        PdbWriter::Playlist playlist{1, 0, 0, false, "Set", {}};
        for (int id = 1; id <= 3; ++id)
        {
            auto track = trackNumbered(id, "Track " + juce::String(id));
            // Asking for the same name in each round returns the same id, so the three tracks
            // share one artist row.
            track.artistId = writer.addArtist("Artist");
            writer.addTrack(track);
            playlist.trackIds.push_back(id);
        }
        writer.addPlaylist(playlist);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(writer.write(pdb()));
    }

    testkit::TempFolder folder;
    // Lives as long as the test, so lines from several writes pile up unless clear() is called.
    testkit::LogCapture log;
};
} // namespace

// Sets the base size: one header page, one empty first page for each of the 20 tables, and one
// page of colour rows, 22 in all. That makes 90112 bytes, or 88 KB.
TEST_F(PdbWriterTest, EmptyWriterWritesTheHeaderTwentyEmptyTablesAndTheColours)
{
    PdbWriter writer;
    ASSERT_TRUE(writer.write(pdb()));
    EXPECT_EQ(pdb().getSize(), 22 * 4096);
    EXPECT_TRUE(log.hasLine("pdb: " + pdb().getFullPathName() + " - 0 tracks, 0 playlists, 22 pages, 88 KB"));

    const auto summary = PdbWriter::inspect(pdb());
    EXPECT_EQ(summary.problem, "");
    EXPECT_EQ(summary.pageCount, 22);
    EXPECT_EQ(summary.tableCount, 20);
    // Even without any input the colour table has its eight fixed rows; the other tables must
    // report none.
    for (int type = 0; type < 20; ++type)
        EXPECT_EQ(summary.rowsOfType((PdbWriter::PageType)type), type == PdbWriter::colours ? 8 : 0) << type;

    // A second opinion from a reader that shares no code with the writer; exit code 0 means it
    // found no violation.
    const auto reading = cdjreader::readDatabase(pdb());
    ASSERT_EQ(reading.exitCode, 0) << reading.violation;
    const auto& database = reading.json["database"];
    EXPECT_EQ(juce::JSON::toString(database["colours"], true),
              R"(["Pink", "Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple"])");
    EXPECT_EQ(database["tables"].size(), 20);
    // Table 6 holds the colours. Its rows are on the page after its empty first page, hence a
    // distance of 1.
    EXPECT_EQ((int)database["tables"][6]["last_page"] - (int)database["tables"][6]["first_page"], 1);
}

// Checks total size and leading bytes of each encoding, above all at the points where the form
// changes.
TEST_F(PdbWriterTest, TextsTakeTheShortLongOrUtf16Form)
{
    const struct
    {
        juce::String text;
        size_t size;
        std::vector<uint8_t> head; // the first bytes
    } cases[] = {
        {"", 1, {0x03}},
        {"~", 2, {0x05, '~'}},
        {juce::String::repeatedString("a", 126), 127, {255, 'a'}},
        {juce::String::repeatedString("a", 127), 131, {0x40, 131, 0, 0, 'a'}},
        {utf8("Caf\xc3\xa9"), 14, {0x90, 14, 0, 0, 'C', 0, 'a', 0, 'f', 0, 0xe9, 0, 0, 0}},
        {utf8("\xf0\x9f\x98\x80"), 10, {0x90, 10, 0, 0, 0x3d, 0xd8, 0x00, 0xde, 0, 0}},
        {"tab\t", 14, {0x90, 14, 0, 0, 't', 0}},
        {juce::String::charToString(0x7f), 8, {0x90, 8, 0, 0, 0x7f, 0, 0, 0}},
        {juce::String::charToString(0xd800), 8, {0x90, 8, 0, 0, 0xfd, 0xff, 0, 0}}, // a lone surrogate
    };
    for (const auto& c : cases)
    {
        const auto encoded = bytesOf(PdbWriter::encodeText(c.text));
        EXPECT_EQ(encoded.size(), c.size) << c.text;
        // Compares just the listed bytes. The jmin keeps the range inside an encoding that came
        // out too short, so the test fails without reading past its end.
        EXPECT_EQ(
            std::vector<uint8_t>(encoded.begin(), encoded.begin() + (long)juce::jmin(encoded.size(), c.head.size())),
            c.head)
            << c.text;
    }
}

// The ids handed out are what track rows refer to, so the same name must give the same id and a
// different spelling a new one.
TEST_F(PdbWriterTest, NamesAreInternedCaseSensitivelyAndAlbumsKeepTheirFirstArtist)
{
    PdbWriter writer;
    EXPECT_EQ(writer.addArtist("Artist"), 1);
    EXPECT_EQ(writer.addArtist("artist"), 2);
    EXPECT_EQ(writer.addArtist("Artist"), 1);
    // 0 means no name; the empty text takes no id and, as the list below shows, writes no row.
    EXPECT_EQ(writer.addArtist(""), 0);
    EXPECT_EQ(writer.addGenre("Artist"), 1); // each kind numbers its own names
    EXPECT_EQ(writer.addAlbum("Album", 2), 1);
    // The second call names another artist but finds the album by its title, so the row keeps
    // artist 2.
    EXPECT_EQ(writer.addAlbum("Album", 1), 1);
    ASSERT_TRUE(writer.write(pdb()));

    const auto reading = cdjreader::readDatabase(pdb());
    ASSERT_EQ(reading.exitCode, 0) << reading.violation;
    EXPECT_EQ(juce::JSON::toString(reading.json["database"]["artists"], true), R"(["Artist", "artist"])");
    EXPECT_EQ((int)reading.json["database"]["albums"][0]["artist_id"], 2);
}

TEST_F(PdbWriterTest, RowsFillPagesIndexGroupBySixteen)
{
    // A genre row of a 228-character name is 236 bytes: sixteen fit a page beside one
    // index group, the seventeenth needs a second group and no longer fits.
    const struct
    {
        int rows;
        int nameLength;
        int genrePages; // the empty first page included
    } cases[] = {{16, 228, 2}, {17, 228, 3}, {17, 10, 2}, {300, 10, 3}};
    // A page has 4096 bytes, 40 of them header, and each index group takes 36. Sixteen rows need
    // 3776 + 40 + 36 = 3852 bytes; seventeen need 4012 + 40 + 72 = 4124, which is too much. The
    // 300 short rows take at least 15 bytes each, 4500 together, so they need two pages besides
    // the empty one.
    for (const auto& c : cases)
    {
        PdbWriter writer;
        // The number makes each name different; equal names would be interned into one row.
        for (int i = 0; i < c.rows; ++i)
            writer.addGenre(juce::String(i).paddedLeft('g', c.nameLength));
        ASSERT_TRUE(writer.write(pdb()));

        const auto reading = cdjreader::readDatabase(pdb());
        ASSERT_EQ(reading.exitCode, 0) << reading.violation;
        // Table 1 holds the genres.
        const auto& genres = reading.json["database"]["tables"][1];
        EXPECT_EQ((int)genres["rows"], c.rows);
        EXPECT_EQ((int)genres["last_page"] - (int)genres["first_page"] + 1, c.genrePages)
            << c.rows << "x" << c.nameLength;
        EXPECT_EQ(PdbWriter::inspect(pdb()).rowsOfType(PdbWriter::genres), c.rows);
    }
}

TEST_F(PdbWriterTest, RowsTooLargeForAPageAreLeftOutAndCounted)
{
    // A genre row is 8 bytes plus its name in the long form; a track row 164 bytes plus
    // its long title when its other texts are empty.
    const struct
    {
        bool track;
        int rowBytes;
        bool kept;
    } cases[] = {{false, 4020, true}, {false, 4021, false}, {true, 4020, true}, {true, 4021, false}};
    for (const auto& c : cases)
    {
        // The log spans the whole loop, so a warning from an earlier case would otherwise still be
        // found in a later one.
        log.clear();
        PdbWriter writer;
        if (c.track)
        {
            PdbWriter::Track track;
            track.trackId = 1;
            // Makes the row exactly rowBytes long: for 4020 the title gets 3856 characters.
            track.title = juce::String::repeatedString("t", c.rowBytes - 164);
            writer.addTrack(track);
        }
        else
        {
            writer.addGenre(juce::String::repeatedString("g", c.rowBytes - 8));
        }
        writer.addGenre("Small"); // rows after a left-out one still go in
        ASSERT_TRUE(writer.write(pdb()));

        const auto summary = PdbWriter::inspect(pdb());
        EXPECT_EQ(summary.problem, "");
        EXPECT_EQ(writer.getTooLargeCount(), c.kept ? 0 : 1) << c.rowBytes;
        // In the genre cases "Small" lands in the same table and adds one; in the track cases it
        // goes to another table and isn't counted.
        EXPECT_EQ(summary.rowsOfType(c.track ? PdbWriter::tracks : PdbWriter::genres),
                  (c.kept ? 1 : 0) + (c.track ? 0 : 1));
        // Compares both ways: the warning must be there when a row was dropped and absent when
        // none was.
        EXPECT_EQ(log.hasLine("pdb: WARNING - 1 row(s) too large for a page and left out"), !c.kept);
        if (c.kept)
        {
            const auto reading = cdjreader::readDatabase(pdb());
            EXPECT_EQ(reading.exitCode, 0) << reading.violation;
        }
    }
}

// Gives the fields distinct values, so two swapped columns would show, and makes three numbers too
// wide for their place in the row.
TEST_F(PdbWriterTest, TrackRowFieldsReadBackAndWideNumbersKeepTheirLowBits)
{
    PdbWriter writer;
    PdbWriter::Track track;
    track.trackId = 7;
    // The artist comes first because the album row needs its id.
    track.artistId = writer.addArtist("Artist");
    track.albumId = writer.addAlbum("Album", track.artistId);
    track.genreId = writer.addGenre("House");
    track.keyId = writer.addKey("8A");
    track.labelId = writer.addLabel("Label");
    track.colourId = 3;
    // The accent and the emoji force the UTF-16 form, which title_form checks further down.
    track.title = utf8("Caf\xc3\xa9 \xf0\x9f\x8e\x89");
    track.filePath = "/Contents/Artist/Cafe.mp3";
    track.fileName = "Cafe.mp3";
    track.analyzePath = "/PIONEER/USBANLZ/P007/00000007/ANLZ0000.DAT";
    track.comment = "comment";
    track.mixName = "Extended";
    track.dateAdded = "2024-05-01";
    track.releaseDate = "2020-01-01";
    track.analyzeDate = "2024-05-02";
    track.tempo = 128.0;
    track.duration = 70000; // wider than its 16 bits
    track.sampleRate = 44100;
    track.sampleDepth = 16;
    track.bitrate = 320;
    track.fileSize = -1; // 32 bits of ones
    track.trackNumber = 5;
    track.discNumber = 2;
    track.year = 1999;
    track.playCount = 12;
    track.rating = 300; // wider than its 8 bits
    writer.addTrack(track);
    ASSERT_TRUE(writer.write(pdb()));

    const auto summary = PdbWriter::inspect(pdb());
    ASSERT_EQ(summary.problem, "");
    EXPECT_EQ(summary.titles, std::vector<juce::String>{track.title});
    EXPECT_EQ(summary.paths, std::vector<juce::String>{track.filePath});

    const auto reading = cdjreader::readDatabase(pdb());
    ASSERT_EQ(reading.exitCode, 0) << reading.violation;
    const auto row = reading.json["database"]["tracks"][0];
    // Wide numbers are cut and not clamped: 70000 & 0xffff is 4464, 300 & 0xff is 44, and a file
    // size of -1 reads back as 4294967295.
    const std::pair<const char*, juce::var> expected[] = {
        {"id", 7},
        {"artist", "Artist"},
        {"album", "Album"},
        {"album_artist", "Artist"},
        {"genre", "House"},
        {"key", "8A"},
        {"label", "Label"},
        {"colour_id", 3},
        {"title", track.title},
        {"title_form", "utf16"},
        {"file_path", track.filePath},
        {"file_name", "Cafe.mp3"},
        {"analyze_path", track.analyzePath},
        {"comment", "comment"},
        {"mix_name", "Extended"},
        {"date_added", "2024-05-01"},
        {"release_date", "2020-01-01"},
        {"analyze_date", "2024-05-02"},
        {"tempo_x100", 12800},
        {"duration", 70000 & 0xffff},
        {"sample_rate", 44100},
        {"sample_depth", 16},
        {"bitrate", 320},
        {"file_size", (juce::int64)0xffffffff},
        {"track_number", 5},
        {"disc_number", 2},
        {"year", 1999},
        {"play_count", 12},
        {"rating", 300 & 0xff},
    };
    // Compared as text, because the JSON reader and the table may hold the same number in
    // different integer types.
    for (const auto& [field, value] : expected)
        EXPECT_EQ(row[field].toString(), value.toString()) << field;
}

// Tempo is stored as a whole number of hundredths, and values that can't be stored that way become
// 0.
TEST_F(PdbWriterTest, TempoIsWrittenTimesAHundredTiesToEven)
{
    const struct
    {
        double tempo;
        // Wider than 32 bits: the negative tempo reads back as 4294955296, which doesn't fit a
        // signed int.
        juce::int64 written;
    } cases[] = {
        {127.995, 12800},
        {125.125, 12512}, // a tie goes to the even neighbour
        {125.375, 12538},
        {0.0, 0},
        {-120.0, 0x100000000LL - 12000}, // low 32 bits
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {1e300, 0},
    };
    PdbWriter writer;
    int id = 1;
    for (const auto& c : cases)
    {
        auto track = trackNumbered(id++, "T");
        track.tempo = c.tempo;
        writer.addTrack(track);
    }
    ASSERT_TRUE(writer.write(pdb()));

    const auto reading = cdjreader::readDatabase(pdb());
    ASSERT_EQ(reading.exitCode, 0) << reading.violation;
    // Ids were given in table order from 1, so starting again pairs each row with its case.
    id = 1;
    for (const auto& c : cases)
    {
        // Looked up by id, so the test doesn't rely on the order of the rows in the file.
        const auto row = cdjreader::findBy(reading.json["database"]["tracks"], "id", id++);
        EXPECT_EQ((juce::int64)row["tempo_x100"], c.written) << c.tempo;
    }
}

// Tracks 1 and 3 are in both playlists, at different places, so an order shared between playlists
// would show up as a wrong list.
TEST_F(PdbWriterTest, PlaylistEntriesAreNumberedPerPlaylist)
{
    PdbWriter writer;
    for (int id = 1; id <= 3; ++id)
        writer.addTrack(trackNumbered(id, "T" + juce::String(id)));
    // The values are id, parent id, position and the folder flag, then name and tracks. Folder 10
    // is the parent of the two playlists below and has no entries.
    writer.addPlaylist({10, 0, 0, true, "Folder", {}});
    writer.addPlaylist({11, 10, 1, false, "First", {3, 1}});
    writer.addPlaylist({12, 10, 2, false, utf8("Zw\xc3\xa9i"), {2, 3, 1}});
    ASSERT_TRUE(writer.write(pdb()));

    const auto reading = cdjreader::readDatabase(pdb());
    ASSERT_EQ(reading.exitCode, 0) << reading.violation;
    const auto& playlists = reading.json["database"]["playlists"];
    EXPECT_EQ(juce::JSON::toString(cdjreader::findBy(playlists, "id", 11)["tracks"], true), "[3, 1]");
    EXPECT_EQ(juce::JSON::toString(cdjreader::findBy(playlists, "id", 12)["tracks"], true), "[2, 3, 1]");
    EXPECT_EQ(cdjreader::findBy(playlists, "id", 12)["name"].toString(), utf8("Zw\xc3\xa9i"));
    EXPECT_TRUE((bool)cdjreader::findBy(playlists, "id", 10)["folder"]);
    // Two entries for the first playlist and three for the second; the folder adds none.
    EXPECT_EQ(PdbWriter::inspect(pdb()).rowsOfType(PdbWriter::playlistEntries), 5);
}

// Damages one header value or the file length at a time and expects the matching message. Expected
// page numbers are taken from the undamaged file, so the table survives a change in the sample.
TEST_F(PdbWriterTest, InspectNamesTheFirstProblem)
{
    writeSample();
    const auto original = load(pdb());
    // Pages are numbered from 0, so this count is also the first page number that doesn't exist.
    const auto pages = (uint32_t)(original.getSize() / 4096);
    const auto [tracksFirst, tracksLast] = pagesOf(original, 0);
    const auto damaged = folder.file("damaged.pdb");

    const struct
    {
        const char* name;
        // Works on a copy of the good file, so no case sees the damage of another.
        std::function<void(juce::MemoryBlock&)> damage;
        juce::String problem;
    } cases[] = {
        {"shorter than a page", [](auto& b) { b.setSize(4000); }, "shorter than a single page"},
        {"page length", [](auto& b) { putU32(b, 4, 8192); }, "page length is 8192, expected 4096"},
        {"a page cut off", [](auto& b) { b.setSize(b.getSize() - 4096); },
         "header says " + juce::String(pages) + " pages, file holds " + juce::String(pages - 1)},
        {"a cut page", [](auto& b) { b.setSize(b.getSize() - 100); },
         "header says " + juce::String(pages) + " pages, file holds " + juce::String(pages - 1)},
        {"no tables", [](auto& b) { putU32(b, 8, 0); }, "table count 0 does not fit the header"},
        {"too many tables", [](auto& b) { putU32(b, 8, 255); }, "table count 255 does not fit the header"},
        {"first page 0", [](auto& b) { putU32(b, 0x1C + 16 * 3 + 8, 0); },
         "table 3 points at pages 0.." + juce::String(pagesOf(original, 3).second)},
        {"last page past the end", [pages](auto& b) { putU32(b, 0x1C + 12, pages); },
         "table 0 points at pages " + juce::String(tracksFirst) + ".." + juce::String(pages)},
        {"last before first", [](auto& b) { putU32(b, 0x1C + 16 * 2 + 12, 0); },
         "table 2 points at pages " + juce::String(pagesOf(original, 2).first) + "..0"},
        {"u32 sums", [](auto& b) { putU32(b, 0x1C + 8, 0xffffffffu); },
         "table 0 points at pages 4294967295.." + juce::String(tracksLast)},
    };
    for (const auto& c : cases)
    {
        auto bytes = original;
        c.damage(bytes);
        damaged.replaceWithData(bytes.getData(), bytes.getSize());
        EXPECT_EQ(PdbWriter::inspect(damaged).problem, c.problem) << c.name;
        // The independent reader has to reject the same files, though its message isn't compared.
        EXPECT_NE(cdjreader::readDatabase(damaged).exitCode, 0) << c.name;
    }
    EXPECT_EQ(PdbWriter::inspect(folder.file("none.pdb")).problem,
              "cannot read " + folder.file("none.pdb").getFullPathName());
}

// Unlike header damage, trouble with a single row or page is not reported as a problem; the
// affected rows or titles just go missing.
TEST_F(PdbWriterTest, InspectSkipsRowsMarkedAbsentAndPagesFlaggedAsOther)
{
    writeSample();
    const auto original = load(pdb());
    // The first page of a table has no rows, so the rows start on the page after it.
    const auto rowsPage = (size_t)pagesOf(original, 0).first + 1; // the first page with track rows
    const auto page = rowsPage * 4096;
    const auto damaged = folder.file("damaged.pdb");

    const struct
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> damage;
        // Kept apart from the titles, because a row can count while its texts can't be read.
        int trackRows;
        std::vector<juce::String> titles;
    } cases[] = {
        {"untouched", [](auto&) {}, 3, {"Track 1", "Track 2", "Track 3"}},
        {"presence bit of row 1 cleared", [page](auto& b) { *at(b, page + 4092) &= ~2; }, 2, {"Track 1", "Track 3"}},
        {"page flagged 0x40", [page](auto& b) { *at(b, page + 0x1B) |= 0x40; }, 0, {}},
        {"row offset past the heap",
         [page](auto& b)
         {
             *at(b, page + 4090) = 0xff;
             *at(b, page + 4091) = 0x0f;
         },
         2,
         {"Track 2", "Track 3"}},
        {"row offset too near the end for its texts",
         [page](auto& b)
         {
             *at(b, page + 4090) = 0x58;
             *at(b, page + 4091) = 0x0f;
         },
         3,
         {"Track 2", "Track 3"}},
    };
    for (const auto& c : cases)
    {
        auto bytes = original;
        c.damage(bytes);
        damaged.replaceWithData(bytes.getData(), bytes.getSize());
        const auto summary = PdbWriter::inspect(damaged);
        EXPECT_EQ(summary.problem, "") << c.name;
        EXPECT_EQ(summary.rowsOfType(PdbWriter::tracks), c.trackRows) << c.name;
        EXPECT_EQ(summary.titles, c.titles) << c.name;
    }
}

// Overwrites the stored title of the first track in several ways and checks that reading stays
// inside the page and yields valid text.
TEST_F(PdbWriterTest, DamagedTextsReadAsSafeText)
{
    writeSample();
    const auto original = load(pdb());
    const auto page = ((size_t)pagesOf(original, 0).first + 1) * 4096;
    const auto row = page + 0x28; // track 1
    // Text offsets start at 0x5E in the row, two bytes each, and the title is number 17: 0x5E + 34
    // = 0x80. getU32 reads four bytes, so the mask keeps just this offset. It counts from the
    // start of the row.
    const auto titleAt = row + (getU32(original, row + 0x5E + 2 * 17) & 0xffff);
    const auto damaged = folder.file("damaged.pdb");

    const struct
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> damage;
        juce::String title;
    } cases[] = {
        // "Track 1" is short ASCII: kind byte 17, then seven characters.
        {"invalid UTF-8",
         [titleAt](auto& b)
         {
             *at(b, titleAt + 1) = 0xc3;
             *at(b, titleAt + 2) = 0x28;
         },
         juce::String::charToString(0xfffd) + "(ack 1"},
        {"a lead byte at the very end", [titleAt](auto& b) { *at(b, titleAt + 7) = 0xf0; },
         juce::String("Track ") + juce::String::charToString(0xfffd)},
        {"a zero byte inside", [titleAt](auto& b) { *at(b, titleAt + 3) = 0; }, "Tr"},
        {"long form running past the page",
         [titleAt](auto& b)
         {
             *at(b, titleAt) = 0x40;
             *at(b, titleAt + 1) = 0xff;
             *at(b, titleAt + 2) = 0xff;
         },
         ""},
        {"UTF-16 with a lone surrogate",
         [titleAt](auto& b)
         {
             // Ten bytes: a four-byte header, the lone unit D800, "x" and a closing zero. The old
             // title took eight, so the last two overwrite the start of whatever follows; only
             // titles are checked here.
             const uint8_t utf16[] = {0x90, 10, 0, 0, 0x00, 0xd8, 'x', 0, 0, 0};
             std::memcpy(at(b, titleAt), utf16, sizeof(utf16));
         },
         juce::String::charToString(0xfffd) + "x"},
    };
    for (const auto& c : cases)
    {
        auto bytes = original;
        c.damage(bytes);
        damaged.replaceWithData(bytes.getData(), bytes.getSize());
        const auto summary = PdbWriter::inspect(damaged);
        // A damaged title stays in the list, even when empty, so the index of the other tracks
        // doesn't move.
        ASSERT_EQ(summary.titles.size(), 3u) << c.name;
        EXPECT_EQ(summary.titles[0], c.title) << c.name;
    }
}

// Writing must not change the state of the writer, and nothing that varies between runs, such as a
// time, may get into the file.
TEST_F(PdbWriterTest, WritingAgainGivesTheSameFile)
{
    PdbWriter writer;
    writer.addTrack(trackNumbered(1, "One"));
    writer.addPlaylist({1, 0, 0, false, "P", {1}});
    ASSERT_TRUE(writer.write(pdb()));
    const auto first = load(pdb());
    ASSERT_TRUE(writer.write(pdb()));
    EXPECT_EQ(load(pdb()), first);
}

// Covers a write that breaks off part way and one that can't start. In both cases write returns
// false, and an existing database stays as it was.
TEST_F(PdbWriterTest, AFailedWriteLeavesThePreviousDatabase)
{
    writeSample();
    const auto previous = load(pdb());

    // A database larger than the file-size limit: the write fails part way.
    PdbWriter bigger;
    // An empty database already takes 90112 bytes, so three more pages cross the limit of 100000;
    // 400 track rows need many more than that.
    for (int id = 1; id <= 400; ++id)
        bigger.addTrack(trackNumbered(id, "Track " + juce::String(id)));
    {
        // Ends with the block, so the limit is lifted before the files are looked at again.
        testkit::FileSizeLimit limit(100000);
        EXPECT_FALSE(bigger.write(pdb()));
    }
    EXPECT_EQ(load(pdb()), previous);
    // One entry means that just export.pdb is left in the folder.
    EXPECT_EQ(pdb().getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1)
        << "the temporary file is gone";

    // A folder that cannot be made: the stream cannot open.
    folder.file("blocked").replaceWithText("a file, not a folder");
    // A plain file stands where the folder would have to be, so the parent folders can't be
    // created.
    const auto blocked = folder.file("blocked/rekordbox/export.pdb");
    EXPECT_FALSE(bigger.write(blocked));
    EXPECT_TRUE(log.hasLine("pdb: cannot write " + blocked.getFullPathName()));
}
