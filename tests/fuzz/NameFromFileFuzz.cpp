// File names come from anywhere: any Unicode, any length, brackets and digits only.
#include "engine/library/import/NameFromFile.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
// Valid UTF-8 as it stands; other bytes as code points of three bytes each, so that
// every plane of Unicode is reached.
juce::String textOf(const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    if (juce::CharPointer_UTF8::isValidString(bytes, (int)size))
        return juce::String::fromUTF8(bytes, (int)size);
    std::vector<juce::juce_wchar> codePoints;
    for (size_t i = 0; i + 2 < size; i += 3)
    {
        const auto c = (juce::juce_wchar)(((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]) % 0x110000);
        if (c != 0 && (c < 0xd800 || c > 0xdfff))
            codePoints.push_back(c);
    }
    codePoints.push_back(0);
    return juce::String(juce::CharPointer_UTF32(codePoints.data()));
}

int run(const uint8_t* data, size_t size)
{
    const auto name = textOf(data, size);
    const auto parsed = nameFromFile::parse(name);
    const auto title = nameFromFile::searchable(parsed.title);
    const auto whole = nameFromFile::searchable(name);
    // Nothing is invented: a separator becomes at most " - ", and searching only drops.
    if (parsed.artist.length() + parsed.title.length() > 3 * name.length() || title.length() > parsed.title.length() ||
        whole.length() > name.length())
        std::abort();
    return 0;
}

std::vector<std::string> seeds()
{
    return {"01 - Artist - Title",
            "037. A - B",
            "artist_name-song_title-WIS",
            "a-b-\"(web)\"-bpm",
            "(Intro) - Artist - Title",
            "[Dembow]_-_artist-title",
            "Song_12-03-2021",
            "Song (Extended Mix) [Clean]",
            "((]]))[[",
            "2024",
            "\xc3\x9cn\xc3\xaf"
            "c\xc3\xb6"
            "d\xc3\xa9 - \xce\xa9 \xf0\x9f\x8e\xb5",
            " - ",
            ""};
}
} // namespace

const Target fileNames{"file_names", &run, &seeds};
} // namespace zorvan::fuzz
