/*
 * Splits a file name into artist and title, stripping decoration first and cutting at hyphens
 * second. parse() turns the name into code points, removes a track number, a trailing date and a
 * leading bracketed group, in that order, then lets splitIntoParts() cut the rest and drops
 * release tags from the end. Each stripping step returns its input unchanged when its pattern does
 * not fit, and a name without a hyphen ends up as a title with no artist. searchable() works
 * separately on a finished title, and runSelfTest() tries both on fixed examples.
 */
#include "engine/library/import/NameFromFile.h"

#include <string>
#include <vector>

namespace zorvan::nameFromFile
{
namespace
{
// Names are worked on as arrays of code points: a juce::String indexes its UTF-8 text
// from the start on every access.
using Text = std::basic_string<juce::juce_wchar>;

// Tags that release groups put last; compared trimmed, unquoted, without brackets and
// in lower case.
const char* const releaseTags[] = {"wis", "fr3sh", "jah",    "pmedia", "xtc", "mtd", "ftd",
                                   "oma", "hbz",   "talion", "int",    "web", "bpm", "just"};

Text toText(const juce::String& string)
{
    Text text;
    text.reserve((size_t)string.length());
    for (auto c : string)
        text.push_back(c);
    return text;
}

juce::String toString(const Text& text)
{
    // Reads up to the terminator that c_str() supplies, so the text must hold no NUL of its own;
    // toText() never adds one, because a juce::String ends at its first NUL.
    return juce::String(juce::CharPointer_UTF32(text.c_str()));
}

bool isSpace(juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace(c);
}

bool isDigit(juce::juce_wchar c)
{
    // ASCII digits only: those of other scripts neither number a track nor form a date.
    return c >= '0' && c <= '9';
}

Text trim(const Text& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

size_t skipSpaces(const Text& text, size_t i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

// "037. ", "01 - ", "1) ": one to three digits and a separator, when something follows.
// Four digits are a year, and a number without a separator belongs to the title.
Text withoutTrackNumber(const Text& text)
{
    // Counting up to four is enough to tell a year from a track number: "1999 - Song" gives 4 and
    // is returned untouched, "037. Pell Arden" gives 3 and goes on.
    size_t digits = 0;
    while (digits < text.size() && digits < 4 && isDigit(text[digits]))
        ++digits;
    if (digits == 0 || digits > 3)
        return text;
    size_t i = skipSpaces(text, digits);
    if (i >= text.size())
        return text;
    const auto c = text[i];
    if (c != '.' && c != '-' && c != '_' && c != ')')
        return text;
    i = skipSpaces(text, i + 1);
    return i < text.size() ? text.substr(i) : text;
}

// "_dd-dd-dddd" at the end.
Text withoutTrailingDate(const Text& text)
{
    // Exactly ten characters must follow the last underscore: "Brisa-summer set_14-07-2023" is cut
    // to "Brisa-summer set". Left in place, the date's hyphens would be taken for separators by
    // splitIntoParts(). Only the shape is tested, not whether the day exists.
    const auto underscore = text.rfind('_');
    if (underscore == Text::npos || text.size() - underscore - 1 != 10)
        return text;
    static constexpr char shape[] = "dd-dd-dddd";
    for (size_t i = 0; i < 10; ++i)
    {
        const auto c = text[underscore + 1 + i];
        if (shape[i] == 'd' ? !isDigit(c) : c != '-')
            return text;
    }
    return text.substr(0, underscore);
}

// "(Dembow) - Artist - Title" loses its group; a name that is only a group keeps it.
Text withoutLeadingGroup(const Text& text)
{
    if (text.empty() || (text[0] != '(' && text[0] != '['))
        return text;
    const auto closer = text.find(text[0] == '(' ? ')' : ']');
    if (closer == Text::npos)
        return text;
    // For "(Dembow) - Artist - Title" the trimmed rest is "- Artist - Title"; unless that first
    // hyphen goes too, the split at " - " would give "- Artist" as the artist.
    auto rest = trim(text.substr(closer + 1));
    while (!rest.empty() && (rest[0] == '-' || rest[0] == '_'))
        rest = trim(rest.substr(1));
    return rest.empty() ? text : rest;
}

std::vector<Text> splitIntoParts(const Text& text)
{
    std::vector<Text> pieces;
    // One spaced hyphen anywhere makes it the only separator: "Jay-Ro Vance - Sunday Drive" keeps
    // the hyphen inside the artist, and underscores stay as they are.
    static const Text spacedHyphen{' ', '-', ' '};
    if (text.find(spacedHyphen) != Text::npos)
    {
        size_t start = 0;
        for (auto found = text.find(spacedHyphen); found != Text::npos; found = text.find(spacedHyphen, start))
        {
            pieces.push_back(text.substr(start, found - start));
            start = found + spacedHyphen.size();
        }
        pieces.push_back(text.substr(start));
    }
    else
    {
        // Otherwise every hyphen cuts and underscores stand for spaces:
        // "kalvo_renn-mirror_lake-wis" becomes "kalvo renn", "mirror lake" and "wis".
        Text spaced = text;
        for (auto& c : spaced)
            if (c == '_')
                c = ' ';
        size_t start = 0;
        for (auto found = spaced.find('-'); found != Text::npos; found = spaced.find('-', start))
        {
            pieces.push_back(spaced.substr(start, found - start));
            start = found + 1;
        }
        pieces.push_back(spaced.substr(start));
    }

    // Blank pieces, left by doubled or outer hyphens, are dropped, so the list can be empty ("--"
    // gives no parts) and parse() has to check for that.
    std::vector<Text> parts;
    for (const auto& piece : pieces)
        if (auto trimmed = trim(piece); !trimmed.empty())
            parts.push_back(std::move(trimmed));
    return parts;
}

bool isReleaseTag(const Text& part)
{
    auto tag = trim(part);
    const auto isQuote = [](juce::juce_wchar c) { return c == '"' || c == '\''; };
    if (!tag.empty() && isQuote(tag.front()))
    {
        // A closing quote goes only if there was an opening one.
        tag.erase(0, 1);
        if (!tag.empty() && isQuote(tag.back()))
            tag.pop_back();
    }
    Text bare;
    for (auto c : tag)
        if (c != '[' && c != ']' && c != '(' && c != ')')
            bare.push_back(juce::CharacterFunctions::toLowerCase(c));

    for (const auto* releaseTag : releaseTags)
        if (bare == toText(releaseTag))
            return true;
    return false;
}

struct SelfTestCase
{
    // Keep these strings ASCII: a failure line builds a juce::String straight from the char
    // pointer, which JUCE expects to be ASCII.
    const char* input;
    const char* artist;
    const char* title;
};

// One case per shape of name the parser is built for.
constexpr SelfTestCase selfTestCases[] = {
    {"kalvo_renn-mirror_lake-wis", "kalvo renn", "mirror lake"},
    {"tessa_vane_and_the_pilots-low_tide-wis", "tessa vane and the pilots", "low tide"},
    {"Kalvo_Renn-Night_Ferry-JAH", "Kalvo Renn", "Night Ferry"},
    {"orla_mist-paper_suns-fr3sh", "orla mist", "paper suns"},
    {"Marrow Lane - Glass Harbour", "Marrow Lane", "Glass Harbour"},
    {"Marrow Lane - Glass Harbour [Tidewell Remix]", "Marrow Lane", "Glass Harbour [Tidewell Remix]"},
    {"Juno Hale & Ferro - Static Bloom", "Juno Hale & Ferro", "Static Bloom"},
    {"(Dembow)-dj_kaleo-noche_larga", "dj kaleo", "noche larga"},
    {"(Moombahton) velo ruiz - calle siete", "velo ruiz", "calle siete"},
    {"[Interlude]", "", "[Interlude]"},
    {"037. Pell Arden - Cinder Road", "Pell Arden", "Cinder Road"},
    {"04 - Pell Arden - Slow Orbit", "Pell Arden", "Slow Orbit"},
    {"Brisa-summer set_14-07-2023", "Brisa", "summer set"},
    {"Noor-Quiet Hours Again", "Noor", "Quiet Hours Again"},
    {"Jay-Ro Vance - Sunday Drive", "Jay-Ro Vance", "Sunday Drive"},
    {"Selka - Part One - Part Two", "Selka", "Part One - Part Two"},
    {"09 Intro", "", "09 Intro"},
    {"Outro", "", "Outro"},
};
} // namespace

Parsed parse(const juce::String& name)
{
    const auto whole = trim(toText(name));
    // The innermost call runs first. The number must go before the group, since
    // withoutLeadingGroup() looks only at the first character: in "03. (Dembow) - A - B" the
    // bracket comes first only once "03. " is gone.
    const auto text = withoutLeadingGroup(withoutTrailingDate(withoutTrackNumber(whole)));
    // A name that is only a date, such as "_14-07-2023", is stripped to nothing; the whole trimmed
    // name then serves as the title.
    if (text.empty())
        return {{}, toString(whole)};

    auto parts = splitIntoParts(text);
    if (parts.empty())
        return {{}, toString(whole)};

    // Two parts always stay, so a title that is itself a tag word survives: "Noor-Just" keeps
    // "Just", while "orla_mist-paper_suns-fr3sh" loses "fr3sh". Several tags in a row all go.
    while (parts.size() > 2 && isReleaseTag(parts.back()))
        parts.pop_back();

    if (parts.size() == 1)
        return {{}, toString(parts[0])};

    // Further parts belong to the title and are rejoined with a spaced hyphen, whichever separator
    // cut them: "a-b-c" gives "a" and "b - c".
    Text title = parts[1];
    for (size_t i = 2; i < parts.size(); ++i)
        title += Text{' ', '-', ' '} + parts[i];
    return {toString(parts[0]), toString(title)};
}

juce::String searchable(const juce::String& title)
{
    const auto text = toText(title);
    Text kept;
    // One counter serves both kinds of bracket, so nested groups vanish whole. A stray closer is
    // dropped and leaves the depth at 0; an opener that is never closed hides the rest, so "Song
    // (Live" gives "Song".
    int depth = 0;
    for (auto c : text)
    {
        if (c == '(' || c == '[')
            ++depth;
        else if (c == ')' || c == ']')
            depth = depth > 0 ? depth - 1 : 0;
        else if (depth == 0)
            kept.push_back(c);
    }
    const auto result = trim(kept);
    return toString(result.empty() ? trim(text) : result);
}

void runSelfTest()
{
    int failures = 0;
    const auto fail = [&](const juce::String& line)
    {
        juce::Logger::writeToLog("names: FAIL - " + line);
        ++failures;
    };

    for (const auto& testCase : selfTestCases)
    {
        const auto parsed = parse(juce::CharPointer_UTF8(testCase.input));
        if (parsed.artist == testCase.artist && parsed.title == testCase.title)
            continue;
        fail(juce::String(testCase.input) + "  gave [" + parsed.artist + "] [" + parsed.title + "]" + "  wanted [" +
             testCase.artist + "] [" + testCase.title + "]");
    }

    if (searchable("Harbour Lights (Extended Mix)") != "Harbour Lights")
        fail("searchable() did not drop the decoration");
    if (searchable("[Clean]") != "[Clean]")
        fail("searchable() emptied a title that was all decoration");

    // The success count is the size of the parse table; the searchable() checks show up only when
    // they fail.
    if (failures > 0)
        juce::Logger::writeToLog("names: " + juce::String(failures) + " FAILURES");
    else
        juce::Logger::writeToLog("names: OK - " + juce::String((int)std::size(selfTestCases)) +
                                 " filenames read correctly");
}
} // namespace zorvan::nameFromFile
