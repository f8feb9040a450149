#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// A streaming track or playlist is named by "service:kind:id" (such as
// "tidal:track:12345"), and that text stands wherever a local track uses its path.
struct StreamingUri
{
    juce::String service;
    juce::String kind;
    juce::String id; // may itself hold colons

    // Splits at the first two colons. A text that does not form a valid URI (fewer
    // colons, a slash or backslash anywhere, a part missing) gives the empty URI.
    static StreamingUri parse(const juce::String& text);

    // Service of at least two letters or digits (so a drive letter never counts), kind
    // and id not empty, no slash or backslash anywhere.
    bool isValid() const;

    // "service:kind:id" for a valid URI, the empty text otherwise.
    juce::String toString() const;
};

// True when the text is a valid streaming URI rather than a file path. Any thread.
bool isStreamingPath(const juce::String& path);

// The name a service goes by on screen and in the log ("TIDAL" for "tidal"); the
// service text itself for a service this program has no catalogue of. Any thread.
juce::String streamingServiceDisplayName(const juce::String& service);

// The display name of a streaming URI's service; empty for anything that is not a
// streaming URI. Any thread.
juce::String streamingServiceName(const juce::String& path);

// True for a local path with no regular file behind it (a folder counts as missing);
// false for the empty text and for streaming URIs. Touches the file system. Any thread.
bool isMissingLocalFile(const juce::String& path);
} // namespace zorvan
