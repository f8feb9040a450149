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

    // Splits at the first two colons; a text with fewer gives an invalid URI.
    static StreamingUri parse(const juce::String& text);

    // Service of at least two letters or digits (so a drive letter never counts), kind
    // and id not empty, no slash or backslash anywhere.
    bool isValid() const;

    juce::String toString() const { return service + ":" + kind + ":" + id; }
};

// True when the text is a valid streaming URI rather than a file path. Any thread.
bool isStreamingPath(const juce::String& path);
} // namespace zorvan
