#include "engine/foundation/XmlText.h"

#include <algorithm>

namespace zorvan
{
bool xmlTextFromBytes(const void* data, size_t size, juce::String& text)
{
    const auto* bytes = static_cast<const char*>(data);
    const int length = (int)std::min<size_t>(size, 1 << 30);
    if (length >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(bytes) ||
                        juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(bytes)))
    {
        text = juce::String::createStringFromData(bytes, length);
        return true;
    }
    // The parser's text ends at a zero byte; anything but padding after it is no text.
    const int end = (int)(std::find(bytes, bytes + length, '\0') - bytes);
    if (std::any_of(bytes + end, bytes + length, [](char c) { return c != '\0'; }))
        return false;
    if (!juce::CharPointer_UTF8::isValidString(bytes, end))
        return false;
    text = juce::String::createStringFromData(bytes, end);
    return true;
}
} // namespace zorvan
