/*
 * Tells streaming names from file paths and turns their service part into a name for display. The
 * path test and the name lookup both go through parse(), and isValid() decides what it accepts, so
 * a text it refuses is treated as a local path. Only isMissingLocalFile() reaches the disk.
 */
#include "engine/foundation/StreamingUri.h"

namespace zorvan
{
StreamingUri StreamingUri::parse(const juce::String& text)
{
    if (text.containsChar('/') || text.containsChar('\\'))
        return {};
    const auto firstColon = text.indexOfChar(':');
    if (firstColon < 0)
        return {};
    const auto secondColon = text.indexOfChar(firstColon + 1, ':');
    if (secondColon < 0)
        return {};
    // "tidal:track:12:3" gives service "tidal", kind "track" and id "12:3".
    StreamingUri uri{text.substring(0, firstColon), text.substring(firstColon + 1, secondColon),
                     text.substring(secondColon + 1)};
    return uri.isValid() ? uri : StreamingUri{};
}

bool StreamingUri::isValid() const
{
    if (service.length() < 2 || kind.isEmpty() || id.isEmpty())
        return false;
    // parse() has already refused slashes, but the fields are public and can be filled in without
    // it.
    for (const auto* field : {&service, &kind, &id})
        if (field->containsChar('/') || field->containsChar('\\'))
            return false;
    for (auto p = service.getCharPointer(); !p.isEmpty(); ++p)
        if (!juce::CharacterFunctions::isLetterOrDigit(*p))
            return false;
    return true;
}

juce::String StreamingUri::toString() const
{
    return isValid() ? service + ":" + kind + ":" + id : juce::String();
}

bool isStreamingPath(const juce::String& path)
{
    return StreamingUri::parse(path).isValid();
}

juce::String streamingServiceDisplayName(const juce::String& service)
{
    if (service == "tidal")
        return "TIDAL";
    if (service == "musicbrainz")
        return "MusicBrainz";
    return service;
}

juce::String streamingServiceName(const juce::String& path)
{
    const auto uri = StreamingUri::parse(path);
    return uri.isValid() ? streamingServiceDisplayName(uri.service) : juce::String();
}

bool isMissingLocalFile(const juce::String& path)
{
    // An empty path names no file, so nothing can be missing; a streaming URI has no file to look
    // for.
    if (path.isEmpty() || isStreamingPath(path))
        return false;
    // A path that is not absolute here (another platform's drive path, a bare name)
    // names no file this program can find.
    if (!juce::File::isAbsolutePath(path))
        return true;
    return !juce::File(path).existsAsFile();
}
} // namespace zorvan
