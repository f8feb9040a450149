// The settings file as the program opens it: a file that is no text the XML parser can
// safely read is set aside and never written over; the readable encodings still read.
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/XmlText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

namespace
{
// The length is given because some samples hold zero bytes, which would end a C string early.
// Callers pass sizeof - 1 to leave out the literal's own closing zero.
juce::MemoryBlock bytesOf(const char* text, size_t length)
{
    return juce::MemoryBlock(text, length);
}

// The three mark bytes are written by hand, as writeText adds a mark only to UTF-16. The null line
// ending keeps each line feed as it is in the text.
juce::MemoryBlock utf8(const juce::String& text, bool mark)
{
    juce::MemoryOutputStream out;
    if (mark)
        out.write("\xef\xbb\xbf", 3);
    out.writeText(text, false, false, nullptr);
    return out.getMemoryBlock();
}

juce::MemoryBlock utf16(const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeText(text, true, true, nullptr); // little-endian, with its mark
    return out.getMemoryBlock();
}

// The accented letter is two bytes in UTF-8 (C3 A9) but the single byte E9 in Latin-1, so a file
// read in the wrong encoding cannot compare equal.
const juce::String cafe = juce::String::fromUTF8("Caf\xc3\xa9 Pad");

// The device name goes into the attribute unescaped, so it must hold no quotes, ampersands or
// angle brackets.
juce::String settingsXml(const juce::String& device)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioDevice\" val=\"" + device +
           "\"/>\n</PROPERTIES>\n";
}
} // namespace

TEST(SettingsFile, UnreadableFilesAreSetAsideAndReadableOnesRead)
{
    testkit::TempFolder folder;
    const char latin1[] =
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"audioDevice\" val=\"Caf\xe9\"/></PROPERTIES>";
    // Ends on C3, the first byte of a two-byte character whose second byte never comes.
    const char cut[] = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"audioDevice\" val=\"Caf\xc3";
    const char binary[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0";
    // Zero bytes in the middle are refused because text follows them; the padded sample below
    // differs only in having nothing after its zeros.
    const char zeroThenMore[] = "<PROPERTIES/>\0\0<VALUE name=\"a\"/>";
    auto padded = utf8(settingsXml(cafe), false);
    // The count of 4 is needed: taken as a C string, this literal would be empty.
    padded.append("\0\0\0\0", 4);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool setAside;
    } cases[] = {
        {"plain UTF-8", utf8(settingsXml(cafe), false), false},
        {"UTF-8 with its mark", utf8(settingsXml(cafe), true), false},
        {"UTF-16 with its mark", utf16(settingsXml(cafe)), false},
        {"zero padding after the text", padded, false},
        {"Latin-1", bytesOf(latin1, sizeof(latin1) - 1), true},
        {"cut inside a character", bytesOf(cut, sizeof(cut) - 1), true},
        {"binary", bytesOf(binary, sizeof(binary) - 1), true},
        {"text after a zero byte", bytesOf(zeroThenMore, sizeof(zeroThenMore) - 1), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder.file("ZorvanDeck.settings");
        const auto aside = folder.file("ZorvanDeck.settings.unreadable");
        // Both names are cleared, so a file set aside by the case before cannot pass for this
        // one's.
        file.deleteFile();
        aside.deleteFile();
        ASSERT_TRUE(file.replaceWithData(c.bytes.getData(), c.bytes.getSize()));

        testkit::LogCapture log;
        const auto settings = openSettingsFile(file);
        if (!c.setAside)
        {
            EXPECT_EQ(settings->getValue("audioDevice"), cafe);
            EXPECT_TRUE(log.lines().isEmpty()) << log.text();
            juce::MemoryBlock now;
            file.loadFileAsData(now);
            // Opening a readable file must not rewrite it either: the UTF-16 sample, for example,
            // is still UTF-16 on disk afterwards.
            EXPECT_EQ(now, c.bytes) << "left as it was";
            continue;
        }
        EXPECT_TRUE(settings->getAllProperties().getAllKeys().isEmpty()) << "starts from the defaults";
        // The unreadable file is moved, not copied: its old name is free until the first save.
        EXPECT_FALSE(file.exists());
        juce::MemoryBlock kept;
        ASSERT_TRUE(aside.loadFileAsData(kept));
        EXPECT_EQ(kept, c.bytes);
        ASSERT_EQ(log.lines().size(), 1) << log.text();
        EXPECT_EQ(log.lines()[0], "settings: ZorvanDeck.settings is not text that can be read - kept as "
                                  "ZorvanDeck.settings.unreadable, starting from the defaults");

        // The program goes on and saves; the unreadable file stays as it was.
        settings->setValue("fontScale", "1.4");
        ASSERT_TRUE(settings->saveIfNeeded());
        // Opened a second time, so the value comes from the newly saved file and not from the
        // settings object in memory.
        EXPECT_TRUE(openSettingsFile(file)->getValue("fontScale") == "1.4");
        kept.reset();
        aside.loadFileAsData(kept);
        EXPECT_EQ(kept, c.bytes);
    }
}

TEST(SettingsFile, TheTextCheckTakesWhatTheParserCanRead)
{
    juce::String text = "unchanged";
    // No bytes at all count as readable text, and the result is still assigned: the old content
    // gives way to an empty string.
    EXPECT_TRUE(xmlTextFromBytes("", 0, text));
    EXPECT_EQ(text, "");
    const auto marked = utf8("<a/>", true);
    // The mark is taken off, so the parser sees the opening bracket first.
    EXPECT_TRUE(xmlTextFromBytes(marked.getData(), marked.getSize(), text));
    EXPECT_EQ(text, "<a/>");
    const auto wide = utf16("<a b=\"" + cafe + "\"/>");
    EXPECT_TRUE(xmlTextFromBytes(wide.getData(), wide.getSize(), text));
    EXPECT_EQ(text, "<a b=\"" + cafe + "\"/>");
    text = "unchanged";
    // The byte FF occurs nowhere in valid UTF-8. On refusal the caller's string keeps what it had,
    // so the return value must be checked before the string is used.
    EXPECT_FALSE(xmlTextFromBytes("<a b=\"\xff\"/>", 9, text));
    EXPECT_EQ(text, "unchanged");
}
