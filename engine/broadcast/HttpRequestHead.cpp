/*
 * Judges the head of an HTTP request from the bytes received so far, without keeping any state.
 * inspect is called again with the whole buffer as it grows; it checks the request line as soon as
 * its line feed is there and then waits for the blank line. pathOfRequestLine does the splitting
 * and returns the target without its query.
 */
#include "engine/broadcast/HttpRequestHead.h"

#include <cstring>

namespace zorvan::httpRequest
{
namespace
{
bool isPrintableLine(const juce::String& line)
{
    for (auto character : line)
        if (character < 0x20 || character > 0x7e)
            return false;
    return true;
}

bool isMethodToken(const juce::String& word)
{
    return word.isNotEmpty() && word.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// Where the blank line that ends the head starts, or -1.
long endOfHead(const char* bytes, size_t count)
{
    // Line ends may be "\r\n" or a bare "\n". For "GET / HTTP/1.0\r\n\r\n" the result is 15, the
    // index of the first line feed.
    for (size_t i = 0; i + 1 < count; ++i)
    {
        if (bytes[i] != '\n')
            continue;
        if (bytes[i + 1] == '\n')
            return (long)i;
        if (i + 2 < count && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
            return (long)i;
    }
    return -1;
}
} // namespace

std::optional<juce::String> pathOfRequestLine(const juce::String& requestLine)
{
    if ((size_t)requestLine.length() > maxRequestLineBytes || !isPrintableLine(requestLine))
        return std::nullopt;

    juce::StringArray words;
    words.addTokens(requestLine, " ", "");
    // Two spaces in a row leave an empty word: "GET  /x" splits into three words but is refused.
    if (words.size() != 3 || words.contains(""))
        return std::nullopt;

    const auto& target = words[1];
    if (!isMethodToken(words[0]) || !target.startsWithChar('/') || !words[2].startsWith("HTTP/"))
        return std::nullopt;

    return target.upToFirstOccurrenceOf("?", false, false);
}

Head inspect(const char* bytes, size_t count, bool timeUp)
{
    // Nothing read yet may come as a null pointer, which memchr must not be given.
    const auto* lineEnd = count == 0 ? nullptr : static_cast<const char*>(std::memchr(bytes, '\n', count));
    if (lineEnd == nullptr)
    {
        // The extra byte allows for a "\r" whose "\n" has not arrived yet.
        if (count > maxRequestLineBytes + 1)
            return {Verdict::malformed, {}};
        if (!timeUp)
            return {Verdict::incomplete, {}};
        return count == 0 ? Head{Verdict::complete, {}} : Head{Verdict::malformed, {}};
    }

    size_t lineLength = (size_t)(lineEnd - bytes);
    if (lineLength > 0 && bytes[lineLength - 1] == '\r')
        --lineLength;
    if (lineLength > maxRequestLineBytes)
        return {Verdict::malformed, {}};
    // Checked on the raw bytes first, since a zero byte would end the String early and hide what
    // follows it.
    for (size_t i = 0; i < lineLength; ++i)
        if ((unsigned char)bytes[i] < 0x20 || (unsigned char)bytes[i] > 0x7e)
            return {Verdict::malformed, {}};
    const auto path = pathOfRequestLine(juce::String(bytes, lineLength));
    if (!path.has_value())
        return {Verdict::malformed, {}};

    // Comes before the size check, so a complete head of exactly maxHeadBytes is still accepted.
    if (endOfHead(bytes, count) >= 0 || timeUp)
        return {Verdict::complete, *path};
    if (count >= maxHeadBytes)
        return {Verdict::malformed, {}};
    return {Verdict::incomplete, {}};
}
} // namespace zorvan::httpRequest
