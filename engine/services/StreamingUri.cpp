/*
 * Splits a text into service, kind and id and judges the result, so that isStreamingPath can tell
 * a streaming URI from a file path.
 */
#include "engine/services/StreamingUri.h"

namespace zorvan
{
StreamingUri StreamingUri::parse(const juce::String& text)
{
    const auto firstColon = text.indexOfChar(':');
    if (firstColon < 0)
        return {};
    const auto secondColon = text.indexOfChar(firstColon + 1, ':');
    if (secondColon < 0)
        return {};
    // Later colons stay in the id: "tidal:track:a:b" gives the id "a:b".
    return {text.substring(0, firstColon), text.substring(firstColon + 1, secondColon),
            text.substring(secondColon + 1)};
}

bool StreamingUri::isValid() const
{
    // The length test turns away "C:x:y", whose service is one letter.
    if (service.length() < 2 || kind.isEmpty() || id.isEmpty())
        return false;
    for (const auto* field : {&service, &kind, &id})
        if (field->containsChar('/') || field->containsChar('\\'))
            return false;
    for (auto p = service.getCharPointer(); !p.isEmpty(); ++p)
        if (!juce::CharacterFunctions::isLetterOrDigit(*p))
            return false;
    return true;
}

bool isStreamingPath(const juce::String& path)
{
    return StreamingUri::parse(path).isValid();
}
} // namespace zorvan
