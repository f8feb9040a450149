// zorvan-words reads word lists written by anyone, and prints recognised text as lines
// of its protocol: any bytes must decode, and no text may break a line.
#include "tests/fuzz/FuzzTarget.h"
#include "tools/words/WordTool.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
// Parses the input as a word list and aborts if an entry is empty, starts with # or has blanks at
// its ends. It then uses the same bytes as the text of a recognised segment and as the keys of a
// report, aborting if a reported line holds a line break.
int run(const uint8_t* data, size_t size)
{
    // A static, so the call runs once per process, before the first list is parsed.
    static const bool unicode = wordTool::useUnicodeCharacterClasses();
    (void)unicode;

    for (const auto& entry : wordTool::parseWordList(data, size))
    {
        if (entry.isEmpty() || entry.startsWithChar('#') || entry != entry.trim())
            std::abort();
        wordTool::normalise(entry);
    }

    speech::Segment segment;
    segment.text.assign(reinterpret_cast<const char*>(data), size);
    segment.t1 = 100;
    wordTool::ReportSettings settings;
    settings.listMode = true;
    settings.keys = wordTool::normaliseList(wordTool::parseWordList(data, size));
    settings.wordLines = true;
    const wordTool::Lines lines{[](const juce::String& line)
                                {
                                    if (line.containsAnyOf("\r\n"))
                                        std::abort();
                                },
                                [](const juce::String&) {}};
    wordTool::report({segment}, settings, lines);
    return 0;
}

std::vector<std::string> seeds()
{
    // The second list is UTF-16 with the low byte first; the third has the high byte first, and
    // its length of 13 takes in the literal's closing zero, leaving an odd byte.
    return {"\xef\xbb\xbf# censor words\r\nYes\r\n\r\nDon't\r\n", std::string("\xff\xfe#\0 \0x\0\n\0=\xd8\x25\xdd", 14),
            std::string("\xfe\xff\0f\0i\0r\0e\0\r", 13), "caf\xc3\xa9\n\xd0\x94\xd0\x90\n\xf0\x9f\x94\xa5 fire\r",
            "fire\nregion 0 99 fire\x85\xc2\x85\xe2\x80\xa8"};
}
} // namespace

const Target wordList{"word_list", &run, &seeds};
} // namespace zorvan::fuzz
