#include "engine/library/import/ImportText.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace zorvan::importText
{
namespace
{
constexpr juce::juce_wchar replacement = 0xfffd;
// Library files nest a few levels (a playlist tree perhaps a dozen); the parser recurses
// once per level, so a document nested deeper than this is refused before it can run
// the stack out.
constexpr int deepestNesting = 1000;

juce::String fromCodePoints(std::u32string& codePoints)
{
    return juce::String(juce::CharPointer_UTF32(reinterpret_cast<const juce::juce_wchar*>(codePoints.c_str())));
}

// The length of the well-formed UTF-8 character at `at` and its code point; 0 when the
// bytes there do not form one.
int decodeOne(const unsigned char* at, size_t left, char32_t& codePoint)
{
    const unsigned char lead = at[0];
    int length = 0;
    char32_t lowest = 0;
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
        codePoint = lead & 0x1fu;
        lowest = 0x80;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        codePoint = lead & 0x0fu;
        lowest = 0x800;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        codePoint = lead & 0x07u;
        lowest = 0x10000;
    }
    else
        return 0;

    if ((size_t)length > left)
        return 0;
    for (int i = 1; i < length; ++i)
    {
        if ((at[i] & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (at[i] & 0x3fu);
    }
    if (codePoint < lowest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

bool isValidUtf8(const unsigned char* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        char32_t codePoint = 0;
        const int length = decodeOne(bytes + i, size - i, codePoint);
        if (length == 0)
            return false;
        i += (size_t)length;
    }
    return true;
}

// A processing instruction anywhere but the opening declaration: JUCE's parser loops for
// ever, appending empty text elements, on one followed by text inside an element. The
// library formats have none.
bool hasProcessingInstructionInBody(const juce::String& text)
{
    auto start = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*start) || *start == 0xfeff)
        ++start;
    if (start.compareUpTo(juce::CharPointer_ASCII("<?"), 2) == 0)
    {
        const int declarationEnd = start.indexOf(juce::CharPointer_ASCII("?>"));
        if (declarationEnd < 0)
            return true;
        start += declarationEnd + 2;
    }
    return start.indexOf(juce::CharPointer_ASCII("<?")) >= 0;
}

// True when the text holds "<!" followed by the upper-case word, its letters in any case
// (as containsIgnoreCase would find it): a plain scan for "<!", where containsIgnoreCase
// folds the case of every character of a file of tens of megabytes at every position.
bool holdsDeclaration(const juce::String& text, const char* word)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        if (p.getAndAdvance() != '<' || *p != '!')
            continue;
        auto letter = p + 1;
        const char* expected = word;
        while (*expected != 0 && !letter.isEmpty() &&
               juce::CharacterFunctions::toUpperCase(*letter) == (juce::juce_wchar)*expected)
        {
            ++letter;
            ++expected;
        }
        if (*expected == 0)
            return true;
    }
    return false;
}

bool nestedTooDeep(const juce::String& text)
{
    int depth = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        if (p.getAndAdvance() != '<')
            continue;
        const auto next = *p;
        if (next == '/')
        {
            depth = juce::jmax(0, depth - 1);
            continue;
        }
        if (next == '!' || next == '?')
            continue;

        // An opening tag: find its end, stepping over quoted attribute values.
        juce::juce_wchar quote = 0, previous = 0;
        while (!p.isEmpty())
        {
            const auto c = p.getAndAdvance();
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
            previous = c;
        }
        if (previous != '/' && ++depth > deepestNesting)
            return true;
    }
    return false;
}
} // namespace

juce::String fromUtf8Lossy(const char* bytes, size_t size)
{
    if (size == 0)
        return {};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    // Well-formed text (the usual case, and a large file) goes straight in.
    if (std::memchr(bytes, 0, size) == nullptr && isValidUtf8(data, size) &&
        size < (size_t)std::numeric_limits<int>::max())
        return juce::String::fromUTF8(bytes, (int)size);
    std::u32string codePoints;
    codePoints.reserve(size);
    for (size_t i = 0; i < size;)
    {
        char32_t codePoint = 0;
        const int length = decodeOne(data + i, size - i, codePoint);
        if (length == 0 || codePoint == 0)
        {
            codePoints.push_back(replacement);
            i += 1;
            continue;
        }
        codePoints.push_back(codePoint);
        i += (size_t)length;
    }
    return fromCodePoints(codePoints);
}

juce::String fromUtf8OrLatin1(const char* bytes, size_t size)
{
    std::string kept;
    kept.reserve(size);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            kept.push_back(bytes[i]);
    if (kept.size() >= 3 && kept.compare(0, 3, "\xef\xbb\xbf") == 0)
        kept.erase(0, 3);

    const auto* data = reinterpret_cast<const unsigned char*>(kept.data());
    if (isValidUtf8(data, kept.size()))
        return fromUtf8Lossy(kept.data(), kept.size());

    std::u32string codePoints(kept.size(), 0);
    for (size_t i = 0; i < kept.size(); ++i)
        codePoints[i] = data[i];
    return fromCodePoints(codePoints);
}

bool loadText(const juce::File& file, juce::String& text)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData(bytes))
        return false;
    text = fromUtf8Lossy(static_cast<const char*>(bytes.getData()), bytes.getSize());
    return true;
}

std::unique_ptr<juce::XmlElement> parseXml(const juce::String& text)
{
    if (holdsDeclaration(text, "DOCTYPE") || holdsDeclaration(text, "ENTITY") || hasProcessingInstructionInBody(text) ||
        nestedTooDeep(text))
        return nullptr;
    // Built on the text, never on a file: a document parsed from a file may pull in
    // whatever the file names.
    juce::XmlDocument document(text);
    return document.getDocumentElement();
}

bool tagIs(const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase(name);
}

const juce::XmlElement* firstChild(const juce::XmlElement& parent, const char* name)
{
    for (const auto* child : parent.getChildIterator())
        if (tagIs(*child, name))
            return child;
    return nullptr;
}

double number(const juce::String& text)
{
    const double value = text.getDoubleValue();
    return std::isfinite(value) ? value : 0.0;
}

int integer(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    juce::int64 value = 0;
    constexpr juce::int64 ceiling = (juce::int64)std::numeric_limits<int>::max() + 1;
    while (*p >= '0' && *p <= '9')
    {
        value = juce::jmin(ceiling, value * 10 + (juce::int64)(p.getAndAdvance() - '0'));
    }
    if (negative)
        value = -value;
    return (int)juce::jlimit((juce::int64)std::numeric_limits<int>::min(), (juce::int64)std::numeric_limits<int>::max(),
                             value);
}

bool fileExistsAt(const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile();
}

juce::Array<juce::File> filesWithExtensions(const juce::File& folder, bool recursive,
                                            const juce::StringArray& extensions)
{
    juce::Array<juce::File> found;
    if (!folder.isDirectory())
        return found;
    // Matched here rather than by the iterator's wildcard, which is case-sensitive on
    // Linux; these files often come from systems that are not.
    for (const auto& entry : juce::RangedDirectoryIterator(folder, recursive, "*", juce::File::findFiles,
                                                           juce::File::FollowSymlinks::noCycles))
    {
        const auto extension = entry.getFile().getFileExtension().fromFirstOccurrenceOf(".", false, false);
        if (extensions.contains(extension, true))
            found.add(entry.getFile());
    }
    return found;
}

juce::String nameWithoutExtension(const juce::String& path)
{
    const int lastSeparator = juce::jmax(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\'));
    const auto name = path.substring(lastSeparator + 1);
    const int dot = name.lastIndexOfChar('.');
    return dot >= 0 ? name.substring(0, dot) : name;
}
} // namespace zorvan::importText
