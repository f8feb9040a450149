/*
 * Checks how the bytes of a word list file become entries, and how entries become the keys they
 * are compared by. The first test writes each case to a file and loads it, covering line ends,
 * comments, encodings and paths that give no list. The second turns on the Unicode character
 * classes before it makes any key, then checks single texts and a whole list.
 */
#include "tests/support/TestSupport.h"
#include "tools/words/WordTool.h"

using namespace zorvan;
using namespace zorvan::wordTool;

namespace
{
juce::File writeBytes(const juce::File& file, const std::string& bytes)
{
    file.replaceWithData(bytes.data(), bytes.size());
    return file;
}

// Puts the byte-order mark first, then the two bytes of each unit: U+0414 becomes 14 04 in
// little-endian order and 04 14 in big-endian. A character beyond U+FFFF is two units, written one
// after the other.
std::string utf16(const std::u16string& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (const char16_t unit : text)
    {
        const char high = (char)(unit >> 8), low = (char)(unit & 0xff);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}
} // namespace

TEST(WordList, ReadsTheApplicationsFilesAndOthers)
{
    testkit::TempFolder folder;
    struct Case
    {
        const char* name;
        // A std::string, because UTF-16 text holds zero bytes that would end a C string.
        std::string bytes;
        // Entries are trimmed before they are compared, and case counts: of "Yes", "yes", "Yes"
        // and " YES" only the second "Yes" is dropped.
        juce::StringArray expected;
    } cases[] = {
        {"byte-order mark, CR LF, comment, spaces", "\xef\xbb\xbf# censor words\r\n\r\n  Yes  \r\n", {"Yes"}},
        {"LF, CR and CR LF all end lines", "one\ntwo\rthree\r\nfour", {"one", "two", "three", "four"}},
        {"duplicates dropped, case kept apart", "Yes\nyes\nYes\n YES\n", {"Yes", "yes", "YES"}},
        {"a '#' only counts at the start", "# comment\n  # indented comment\nC#\n", {"C#"}},
        {"entries keep their inner spaces and punctuation", "hell fire\nDon't!\n", {"hell fire", "Don't!"}},
        {"UTF-16 little-endian",
         utf16(u"# head\r\nCaf\u00e9\r\n\u0414\u0410\r\n", false),
         {juce::String::fromUTF8("Caf\xc3\xa9"), juce::String::fromUTF8("\xd0\x94\xd0\x90")}},
        {"UTF-16 big-endian with a pair of surrogates",
         utf16(u"fire\n\U0001F525\n", true),
         {"fire", juce::String::fromUTF8("\xf0\x9f\x94\xa5")}},
        {"invalid UTF-8 replaced",
         "caf\xe9\nok\n\xc0\xaf\n",
         {juce::String::fromUTF8("caf\xef\xbf\xbd"), "ok", juce::String::fromUTF8("\xef\xbf\xbd\xef\xbf\xbd")}},
        {"comments only", "# one\r\n#two\r\n\r\n", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadWordList(writeBytes(folder.file("list.txt"), c.bytes)), c.expected) << c.name;

    // A path that cannot be read as a file gives an empty list, just like a file without entries.
    EXPECT_TRUE(loadWordList(folder.file("missing.txt")).isEmpty());
    EXPECT_TRUE(loadWordList(folder.path()).isEmpty()) << "a folder reads as empty";
}

TEST(WordList, KeysAreLettersAndDigitsInLowerCase)
{
    // Comes before the cases because some of them expect letters outside ASCII to be kept and
    // lowered.
    ASSERT_TRUE(useUnicodeCharacterClasses());
    struct Case
    {
        juce::String text, key;
    } cases[] = {
        {"Don't", "dont"},
        {"don't,", "dont"},
        {"DONT", "dont"},
        {"Hello,", "hello"},
        {"F-16", "f16"},
        {"...", ""},
        {"hell fire", "hellfire"},
        {juce::String::fromUTF8("Caf\xc3\xa9"), juce::String::fromUTF8("caf\xc3\xa9")},
        {juce::String::fromUTF8("\xd0\x94\xd0\x90"), juce::String::fromUTF8("\xd0\xb4\xd0\xb0")},
        {juce::String::fromUTF8("\xe2\x99\xaa"), ""}, // a music sign
        {juce::String::fromUTF8("\xef\xbf\xbd"), ""}, // what invalid bytes became
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalise(c.text), c.key) << c.text;

    // Three spellings share the key "dont" and leave one entry, and "..." has an empty key and is
    // dropped. The others keep the order in which they first appear.
    EXPECT_EQ(normaliseList({"Don't", "dont", "...", "F-16", "DONT", "f16", "hell fire"}),
              juce::StringArray({"dont", "f16", "hellfire"}));
}
