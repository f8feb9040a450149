/*
 * Tests the reader that takes title, artist, album, genre and ISRC from the ID3 tags of MP3 files.
 * Most tests assemble a file in memory from frames, a tag header, filler audio and sometimes an
 * ID3v1 tag, read it through a stream and compare all five fields as one string. The last tests
 * work on real files and need ffmpeg and ffprobe. The global allocation functions are replaced for
 * the whole program, so one test can see how much memory the reader asked for.
 */
#include "engine/library/tags/TrackTags.h"
#include "tests/library/Id3TagBytes.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

using namespace zorvan;
using namespace zorvan::id3bytes;

// The largest single allocation this program makes, so a test can see that a lying
// size was never allocated.
static std::atomic<size_t> largestAllocation{0};

// Replaces the standard version for all code in the program, on whatever thread, hence the atomic.
// The standard new[] calls this one, so arrays are counted as well.
void* operator new(size_t size)
{
    // When another thread gets in first, the exchange reloads seen with the value now stored. The
    // loop then ends either because this size was written or because a size at least as large is
    // already there.
    for (auto seen = largestAllocation.load(); size > seen && !largestAllocation.compare_exchange_weak(seen, size);)
    {
    }
    // malloc(0) may return null, which would look like running out of memory, so a request for
    // nothing asks for one byte.
    if (void* block = std::malloc(size > 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

// The compiler cannot tell that this pair replaces the standard one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept
{
    // The blocks come from malloc above, so they have to go back through free.
    std::free(block);
}

// Compilers may call this sized form instead of the plain one, so both must be replaced together.
void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
#pragma GCC diagnostic pop

namespace
{
// JUCE expects plain ASCII from a bare char pointer, so literals with accents have to be converted
// explicitly.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// The false tells the stream not to copy the data, so bytes must outlive it, as it does within
// this call.
trackTags::Tags readBytes(const Bytes& bytes)
{
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    return trackTags::read(stream);
}

// The brackets make empty fields and stray spaces visible in a failure message.
std::string describe(const trackTags::Tags& tags)
{
    return ("[" + tags.title + "] [" + tags.artist + "] [" + tags.album + "] [" + tags.genre + "] [" + tags.isrc + "]")
        .toStdString();
}

void expectTags(const trackTags::Tags& actual, const trackTags::Tags& expected, const std::string& what)
{
    EXPECT_EQ(describe(actual), describe(expected)) << what;
}

trackTags::Tags tagsOf(const char* title, const char* artist = "", const char* album = "", const char* genre = "",
                       const char* isrc = "")
{
    // Filled by position. Arguments left out stay empty, so a case also checks that fields it does
    // not name were not filled by mistake.
    return {utf8(title), utf8(artist), utf8(album), utf8(genre), utf8(isrc)};
}

Bytes v3(const std::string& id, const Bytes& body)
{
    return frame(3, id, body);
}

// A file: an ID3v2 tag, some audio, optionally an ID3v1 tag.
Bytes mp3(const Bytes& tagBytes, const Bytes& v1 = {})
{
    // The ID3v1 tag has to come last, since it is looked for in the final 128 bytes of the file.
    return tagBytes + audio(600) + v1;
}

// Counts what a reader takes from a stream.
class CountingStream : public juce::MemoryInputStream
{
public:
    using juce::MemoryInputStream::MemoryInputStream;

    int read(void* destination, int howMany) override
    {
        // Adds up what was delivered and not what was asked for. Moving the position without
        // reading costs nothing here.
        const int got = juce::MemoryInputStream::read(destination, howMany);
        bytesRead += got;
        return got;
    }

    juce::int64 bytesRead = 0;
};

} // namespace

TEST(TrackTags, TextEncodingsAndValues)
{
    // U+1F3B5 needs two UTF-16 units, 0xd83c and 0xdfb5, which must be joined into one character.
    const std::u16string surrogatePair = u"\U0001F3B5 x";
    // Holds a high surrogate followed by a letter, a low one with no high one before it, and a
    // high one at the very end. Each must become a single U+FFFD without swallowing the letter
    // next to it.
    const std::u16string loneSurrogates{u'a', 0xd83c, u'b', 0xdf75, u'c', 0xd83c};

    // The first byte of a text frame names its encoding, but the reader does not rely on it
    // blindly: valid UTF-8 marked as ISO-8859-1 is read as UTF-8, and invalid UTF-8 falls back to
    // ISO-8859-1. In the cut sequence, the bytes E2 and 82 thus become the characters U+00E2 and
    // U+0082, which the expected text spells as C3 A2 C2 82. Strings with a NUL inside are given
    // an explicit length, since a plain literal would end there.
    struct Case
    {
        const char* what;
        Bytes frames;
        trackTags::Tags expected;
    } cases[] = {
        {"ISO-8859-1 in encoding 0",
         v3("TIT2", latin1Text("Caf\xe9 Noir")) +
             v3("TPE1", latin1Text("Ma\xef"
                                   "a")) +
             v3("TALB", latin1Text("Nuit")),
         tagsOf("Café Noir", "Maïa", "Nuit")},
        {"valid UTF-8 in encoding 0 reads as UTF-8", v3("TIT2", latin1Text("Caf\xc3\xa9")), tagsOf("Café")},
        {"UTF-16 with mark FF FE is little-endian", v3("TIT2", utf16Text(u"Ünïcödé ŁÓDŹ", false)),
         tagsOf("Ünïcödé ŁÓDŹ")},
        {"UTF-16 with mark FE FF is big-endian", v3("TIT2", utf16Text(u"Ünïcödé ŁÓDŹ", true)), tagsOf("Ünïcödé ŁÓDŹ")},
        {"any other mark reads little-endian", v3("TIT2", encodedText(1, Bytes("\x00\x00", 2) + Bytes("A\0B\0", 4))),
         tagsOf("AB")},
        {"UTF-16 big-endian without a mark (encoding 2)", v3("TIT2", utf16BigEndianText(u"Ōsaka Ñ")),
         tagsOf("Ōsaka Ñ")},
        {"UTF-8 (encoding 3) beyond the basic plane", v3("TIT2", utf8Text("Lumi\xc3\xa8re \xf0\x9f\x8e\xb5")),
         tagsOf("Lumière 🎵")},
        {"invalid UTF-8 in encoding 3 reads as ISO-8859-1", v3("TIT2", utf8Text("\xe9t\xe9")), tagsOf("été")},
        {"a UTF-8 sequence cut at the end reads as ISO-8859-1", v3("TIT2", utf8Text("ab\xe2\x82")),
         tagsOf("ab\xc3\xa2\xc2\x82")},
        {"an unknown encoding reads as UTF-8", v3("TIT2", encodedText(7, "Caf\xc3\xa9")), tagsOf("Café")},
        {"a surrogate pair is one character", v3("TIT2", utf16Text(surrogatePair, false)), tagsOf("🎵 x")},
        {"lone surrogates become U+FFFD, a final high one too", v3("TIT2", utf16Text(loneSurrogates, true)),
         tagsOf("a\xef\xbf\xbd"
                "b\xef\xbf\xbd"
                "c\xef\xbf\xbd")},
        {"an odd final byte is ignored", v3("TIT2", utf16BigEndianText(u"Hi") + "\x41"), tagsOf("Hi")},
        {"NUL-separated values give the first",
         v3("TPE1", latin1Text(Bytes("Ana\0Bo", 6))) + v3("TIT2", utf16Text(std::u16string(u"One\0Two", 7), false)),
         tagsOf("One", "Ana")},
        {"values are trimmed", v3("TIT2", latin1Text("  Spaced Out \t")), tagsOf("Spaced Out")},
        {"a later frame replaces an earlier one; an empty one does not",
         v3("TIT2", latin1Text("First")) + v3("TIT2", latin1Text("Second")) + v3("TIT2", latin1Text("")) +
             v3("TIT2", Bytes(1, '\x01')),
         tagsOf("Second")},
        {"UTF-16 text shorter than its mark and one unit is empty",
         v3("TIT2", encodedText(1, "\xff\xfe")) + v3("TPE1", encodedText(1, "\xff\xfe"
                                                                            "A")),
         tagsOf("")},
        {"other frames are skipped",
         v3("TXXX", latin1Text("desc\0val")) + v3("APIC", audio(300)) + v3("COMM", latin1Text("eng\0hi")) +
             v3("TIT2", latin1Text("Kept")),
         tagsOf("Kept")},
        {"genre and ISRC", v3("TCON", latin1Text("(17)")) + v3("TSRC", latin1Text("us-abc-12-34567")),
         tagsOf("", "", "", "Rock", "USABC1234567")},
    };
    // Each set of frames goes into a version 2.3 tag with 20 bytes of padding, so the reader also
    // has to stop where the frames end.
    for (const auto& c : cases)
        expectTags(readBytes(mp3(tag(3, c.frames, 20))), c.expected, c.what);
}

TEST(TrackTags, GenreResolution)
{
    // Lies outside the range of a genre byte and means that no ID3v1 tag is appended.
    constexpr int noV1 = -1;
    // A number, bare or in brackets, is looked up in a list that runs from 0, Blues, to 79, Hard
    // Rock; a number beyond it gives an empty genre. Text that is not a complete number reference,
    // such as "(RX)", "(17" or "()", is kept as written. The long run of zeros must still give 17,
    // so the count of digits says nothing about the value.
    struct Case
    {
        const char* tcon;
        int v1Genre;
        const char* expected;
    } cases[] = {
        {"(17)", noV1, "Rock"},
        {"17", noV1, "Rock"},
        {"(17)Rock", noV1, "Rock"},
        {"0", noV1, "Blues"},
        {"(40)", noV1, "Alt. Rock"},
        {"79", noV1, "Hard Rock"},
        {"0000000000000000000000017", noV1, "Rock"},
        {"80", noV1, ""},
        {"(255)", 16, "Reggae"}, // an empty TCON lets the ID3v1 genre fill it
        {"99", 16, "Reggae"},
        {"99", noV1, ""},
        {"Reggae", noV1, "Reggae"},
        {"  Dancehall ", noV1, "Dancehall"},
        {"(RX)", noV1, "(RX)"},
        {"(17", noV1, "(17"},
        {"()", noV1, "()"},
    };
    for (const auto& c : cases)
    {
        // The text fields are empty, so the genre is all this tag can contribute.
        const Bytes v1 = c.v1Genre == noV1 ? Bytes() : v1Tag("", "", "", (uint8_t)c.v1Genre);
        const auto tags = readBytes(mp3(tag(4, frame(4, "TCON", latin1Text(c.tcon))), v1));
        EXPECT_EQ(tags.genre, utf8(c.expected)) << c.tcon;
    }
}

TEST(TrackTags, IsrcCheck)
{
    // Hyphens and spaces are removed and letters made upper case before the check. What remains
    // must be 12 characters: two letters, three letters or digits, then seven digits.
    // "usab11234567" passes as US, AB1 and 1234567. A code that fails gives an empty field, not a
    // repaired or shortened one.
    struct Case
    {
        const char* tsrc;
        const char* expected;
    } cases[] = {
        {"us-abc-12-34567", "USABC1234567"},
        {"US ABC 12 34567", "USABC1234567"},
        {"usab11234567", "USAB11234567"},
        {"USABC123456", ""},   // 11 characters
        {"USABC12345678", ""}, // 13
        {"U1ABC1234567", ""},  // a digit where a letter belongs
        {"USABC123456X", ""},  // a letter where a digit belongs
        {"US-AB!-12-34567", ""},
        {"ÜSABC1234567", ""}, // a letter, but not a plain one
    };
    for (const auto& c : cases)
    {
        const auto tags = readBytes(mp3(tag(3, v3("TSRC", utf8Text(c.tsrc)))));
        EXPECT_EQ(tags.isrc, juce::String(c.expected)) << c.tsrc;
    }
}

TEST(TrackTags, VersionOneFillsWhatVersionTwoLeftEmpty)
{
    // The tags are merged field by field: the title comes from version 2, while the other three
    // come from ID3v1, whose genre byte 17 is Rock.
    const auto both = readBytes(mp3(tag(4, frame(4, "TIT2", utf8Text("Ni\xc3\xb1o"))),
                                    v1Tag("Other Title", "Fallback Artist", "Fallback Album", 17)));
    expectTags(both, tagsOf("Niño", "Fallback Artist", "Fallback Album", "Rock"), "v2.4 title wins");

    // These files have no ID3v2 tag, so everything comes from ID3v1. Its text fields are 30 bytes
    // long and have no closing zero when full. In the cut case, 26 letters and "012" fill 29
    // bytes, and the 30th holds just the first half of a two-byte character, which has to be
    // dropped.
    struct Case
    {
        const char* what;
        Bytes v1;
        trackTags::Tags expected;
    } cases[] = {
        {"fields up to the first zero, trimmed", v1Tag("  Song ", "Band", "LP", 13),
         tagsOf("Song", "Band", "LP", "Pop")},
        {"a full 30-byte field", v1Tag("abcdefghijklmnopqrstuvwxyz0123", "", "", 255),
         tagsOf("abcdefghijklmnopqrstuvwxyz0123")},
        {"ISO-8859-1", v1Tag("Caf\xe9", "", "", 255), tagsOf("Café")},
        {"UTF-8, as ffmpeg writes it", v1Tag("Caf\xc3\xa9", "", "", 255), tagsOf("Café")},
        {"UTF-8 cut at the 30th byte", v1Tag("abcdefghijklmnopqrstuvwxyz012\xc3\xa9", "", "", 255),
         tagsOf("abcdefghijklmnopqrstuvwxyz012")},
        {"genre 80 or above stays empty", v1Tag("T", "", "", 80), tagsOf("T")},
        {"genre 79", v1Tag("", "", "", 79), tagsOf("", "", "", "Hard Rock")},
    };
    for (const auto& c : cases)
        expectTags(readBytes(audio(500) + c.v1), c.expected, c.what);
}

TEST(TrackTags, VersionTwoPointTwoFrames)
{
    // Version 2.2 uses three-letter frame names and a shorter frame header than later versions.
    // The COM frame sits before TYE at the end, and neither may disturb the fields already read.
    const Bytes frames = frame(2, "TT2", latin1Text("Old Song")) + frame(2, "TP1", utf16Text(u"Zoë", false)) +
                         frame(2, "TAL", latin1Text("Tape")) + frame(2, "TCO", latin1Text("(17)")) +
                         frame(2, "TRC", latin1Text("gb-xyz-24-00017")) + frame(2, "COM", latin1Text("eng\0x")) +
                         frame(2, "TYE", latin1Text("1999"));
    expectTags(readBytes(mp3(tag(2, frames, 10))), tagsOf("Old Song", "Zoë", "Tape", "Rock", "GBXYZ2400017"), "v2.2");
}

TEST(TrackTags, DamagedTagsKeepWhatWasReadBefore)
{
    // Two complete frames that must survive whatever damage comes after them.
    const Bytes good = v3("TIT2", latin1Text("Kept")) + v3("TPE1", latin1Text("Also Kept"));
    const Bytes album = v3("TALB", latin1Text("Album"));
    const Bytes wholeTag = tag(3, good + album);

    // A frame counts only if it is there in full. One that runs past the tag or the file ends the
    // reading, but what was found before it stays. A frame of size 0, or one whose size has the
    // top bit set, is stepped over, and reading goes on directly behind its header, where the
    // album frame is found. The second case keeps the 10-byte tag header, both good frames and 4
    // bytes of the next frame header.
    struct Case
    {
        const char* what;
        Bytes bytes;
        trackTags::Tags expected;
    } cases[] = {
        {"cut inside the third frame", wholeTag.substr(0, wholeTag.size() - 3), tagsOf("Kept", "Also Kept")},
        {"cut inside a frame header", wholeTag.substr(0, 10 + good.size() + 4), tagsOf("Kept", "Also Kept")},
        {"a frame larger than the tag ends it",
         tagHeader(3, 200) + good + frameHeader(3, "TALB", 5000) + latin1Text("Album") + Bytes(200, '\0'),
         tagsOf("Kept", "Also Kept")},
        {"a frame within the tag but beyond the file",
         tagHeader(4, 0x0fffffff) + frame(4, "TIT2", latin1Text("Kept")) + frameHeader(4, "TPE1", 0x0ffffff0) + "x",
         tagsOf("Kept")},
        {"a tag size beyond the file", tagHeader(3, 0x0fffffff) + good + album, tagsOf("Kept", "Also Kept", "Album")},
        {"padding ends the frames", tag(3, good, 40) + album, tagsOf("Kept", "Also Kept")},
        {"a frame of size 0 is passed over", tag(3, frameHeader(3, "TIT2", 0) + album), tagsOf("", "", "Album")},
        {"a size with its top bit set is passed over", tag(3, frameHeader(3, "PRIV", 0x80000010u) + album),
         tagsOf("", "", "Album")},
        {"an unknown major version leaves ID3v1 alone",
         Bytes("ID3\x05\x00\x00", 6) + sevenBitSize(30) + good + audio(300) + v1Tag("V1", "", "", 1),
         tagsOf("V1", "", "", "Classic Rock")},
        {"garbage after ID3", Bytes("ID3\xff\xff\xff\xff\xff\xff\xff", 11) + audio(200) + v1Tag("V1", "", "", 1),
         tagsOf("V1", "", "", "Classic Rock")},
        {"only a tag header", tagHeader(3, 100), tagsOf("")},
        {"three bytes", Bytes("ID3"), tagsOf("")},
        {"nothing", Bytes(), tagsOf("")},
        {"shorter than 128 bytes without a tag", audio(127), tagsOf("")},
        {"\"TAG\" in a file shorter than 128 bytes", "TAG" + audio(100), tagsOf("")},
    };
    for (const auto& c : cases)
        expectTags(readBytes(c.bytes), c.expected, c.what);
}

TEST(TrackTags, LyingSizesAllocateNothingLarge)
{
    // 28-bit sizes in a 1 KB file: reading them in would take 256 MB each.
    const Bytes frameBeyondFile = tagHeader(4, 0x0fffffff) + frameHeader(4, "TIT2", 0x0ffffff0) + audio(1000);
    // The first frame fits inside the size its tag claims, so it takes a comparison with the real
    // length of the stream to catch it. This second one is already larger than its own tag.
    const Bytes frameBeyondTag = tagHeader(3, 0x0fffff) + frameHeader(3, "TIT2", 0xfffffff0u) + audio(1000);
    // Reset after the test data is built, so that earlier, larger blocks do not count against the
    // reader.
    largestAllocation = 0;
    EXPECT_EQ(readBytes(frameBeyondFile).title, juce::String());
    EXPECT_EQ(readBytes(frameBeyondTag).title, juce::String());
    // Far more than a 1 KB file needs, and far less than either claimed size.
    EXPECT_LT(largestAllocation.load(), (size_t)64 * 1024);
}

TEST(TrackTags, ReadsOnlyTheTagBytes)
{
    // The 100 bytes of padding belong to the tag, so they are included in the limit below.
    const Bytes tagBytes = tag(3, v3("TIT2", latin1Text("Title")), 100);
    const Bytes file = tagBytes + audio(4 * 1024 * 1024) + v1Tag("", "Artist", "", 1);
    CountingStream stream(file.data(), file.size(), false);
    expectTags(trackTags::read(stream), tagsOf("Title", "Artist", "", "Classic Rock"), "tags");
    // Allows for the whole ID3v2 tag plus the 128 bytes at the end. The 4 MB of audio between them
    // have to be skipped by moving the position, not by reading.
    EXPECT_LE(stream.bytesRead, (juce::int64)(tagBytes.size() + 128));
}

class TrackTagFiles : public ::testing::Test
{
protected:
    // A short MP3 written by ffmpeg with the given tag options, checked by ffprobe.
    juce::File makeMp3(const juce::String& name, const juce::StringArray& tagArguments)
    {
        // The tone is made on first use and shared by the MP3s of the same test.
        const auto wav = folder.file("tone.wav");
        if (!wav.existsAsFile())
        {
            EXPECT_TRUE(fixtures::writeWav(wav, fixtures::tone(440.0, 0.5, 44100.0), 44100.0));
        }
        const auto mp3 = folder.file(name);
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_TRUE(fixtures::convertWithFfmpeg(wav, mp3, tagArguments)) << name;
        return mp3;
    }

    // The tags as ffprobe reads them, one "key=value" per line.
    juce::String probedTags(const juce::File& file)
    {
        const auto result = fixtures::runProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                                                  "default=noprint_wrappers=1:nokey=0", file.getFullPathName()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    testkit::TempFolder folder;
};

TEST_F(TrackTagFiles, FfmpegWrittenTagsReadLikeFfprobeReadsThem)
{
    // Handed to ffmpeg after the options of each case, so all the files carry the same tags.
    juce::StringArray metadata;
    for (const char* argument :
         {"title=Café Ñandú", "artist=Señora Lumière", "album=Été à Øya", "genre=Reggae", "TSRC=gb-xyz-24-00017"})
        metadata.addArray({"-metadata", utf8(argument)});
    const auto everything = tagsOf("Café Ñandú", "Señora Lumière", "Été à Øya", "Reggae", "GBXYZ2400017");

    struct Case
    {
        const char* name;
        juce::StringArray options;
        bool withoutVersion2; // the ID3v2 tag cut off, leaving ffmpeg's ID3v1 tag alone
        trackTags::Tags expected;
    } cases[] = {
        {"v3.mp3", {"-id3v2_version", "3"}, false, everything},
        {"v4.mp3", {"-id3v2_version", "4"}, false, everything},
        {"v4-and-v1.mp3", {"-id3v2_version", "4", "-write_id3v1", "1"}, false, everything},
        // ID3v1 holds no ISRC, and ffmpeg writes its fields as UTF-8.
        {"v1-only.mp3",
         {"-id3v2_version", "3", "-write_id3v1", "1"},
         true,
         tagsOf("Café Ñandú", "Señora Lumière", "Été à Øya", "Reggae")},
    };
    for (auto& c : cases)
    {
        auto options = c.options;
        options.addArray(metadata);
        const auto file = makeMp3(c.name, options);
        const auto probed = probedTags(file);
        // Confirms with a second reader that ffmpeg really wrote the tags. If the comparison
        // further down then fails, the cause lies in reading and not in the file.
        EXPECT_TRUE(probed.contains(utf8("title=Café Ñandú"))) << c.name << "\n" << probed;
        EXPECT_TRUE(probed.contains("genre=Reggae")) << c.name << "\n" << probed;
        EXPECT_TRUE(probed.contains("TSRC=gb-xyz-24-00017")) << c.name << "\n" << probed;

        if (c.withoutVersion2)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE(file.loadFileAsData(bytes));
            const auto* data = static_cast<const uint8_t*>(bytes.getData());
            ASSERT_EQ(juce::String((const char*)data, 3), "ID3");
            // The size is spread over four bytes with 7 bits in each and leaves out the 10-byte
            // header. Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the tag would end at 267.
            const size_t tagEnd = 10 + (size_t)((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]);
            ASSERT_LT(tagEnd + 128, bytes.getSize());
            // Makes sure the ID3v1 tag is there before the other one is cut off; otherwise the
            // file would be left with no tag at all.
            EXPECT_EQ(juce::String((const char*)data + bytes.getSize() - 128, 3), "TAG");
            ASSERT_TRUE(file.replaceWithData(data + tagEnd, bytes.getSize() - tagEnd));
        }
        expectTags(trackTags::read(file), c.expected, c.name);
    }
}

TEST_F(TrackTagFiles, OnlyMp3FilesAreRead)
{
    const auto mp3 = makeMp3("song.mp3", {"-id3v2_version", "3", "-metadata", "title=Loud"});
    // Shows that these bytes do hold a readable title, so an empty result for the renamed copy
    // must come from its name.
    ASSERT_EQ(trackTags::read(mp3).title, "Loud");

    const auto capitals = folder.file("SONG.MP3");
    ASSERT_TRUE(mp3.copyFileTo(capitals));
    // The file extension is matched without regard to case.
    EXPECT_EQ(trackTags::read(capitals).title, "Loud");

    // The same bytes under another name, and a WAV file that starts with an ID3 tag.
    const auto renamed = folder.file("song.wav");
    ASSERT_TRUE(mp3.copyFileTo(renamed));
    // Has a tag of each version, one at the front and one at the end, so a reader that checked
    // either place would find "Hidden".
    const Bytes taggedWav = tag(3, v3("TIT2", latin1Text("Hidden"))) + "RIFF" + audio(400) + v1Tag("Hidden", "", "", 1);
    const auto wav = folder.file("tagged.wav");
    ASSERT_TRUE(wav.replaceWithData(taggedWav.data(), taggedWav.size()));
    // A folder whose name ends in .mp3 passes a check of the name alone, but it has no content to
    // read.
    const auto folderNamedMp3 = folder.file("folder.mp3");
    ASSERT_TRUE(folderNamedMp3.createDirectory());

    // A wrong extension, a folder and a missing file are all handled alike: the result is a set of
    // empty tags.
    for (const auto& file : {renamed, wav, folderNamedMp3, folder.file("missing.mp3")})
        expectTags(trackTags::read(file), tagsOf(""), file.getFileName().toStdString());
}
