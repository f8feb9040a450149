#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace zorvan::httpRequest
{
// Reading the head of an HTTP request that the broadcast server receives from the
// network. Nothing from the request is ever used as a file name: the server only
// compares the path with its own few addresses.
//
// The request line must be "METHOD /target HTTP/x.y" in printable ASCII and at most
// maxRequestLineBytes long; the whole head (request line and headers) at most
// maxHeadBytes. Headers are not interpreted.
//
// Any thread; pure functions.

constexpr size_t maxRequestLineBytes = 2047;
constexpr size_t maxHeadBytes = 8192;

enum class Verdict
{
    incomplete, // wait for more bytes
    complete,   // path holds the request's path (empty when the client sent nothing)
    malformed   // answer with an error
};

struct Head
{
    Verdict verdict = Verdict::incomplete;
    juce::String path;
};

// Judges the bytes received so far. With timeUp set, a head that is still incomplete
// is settled: nothing at all gives an empty path, a whole request line gives its path,
// anything else is malformed.
Head inspect(const char* bytes, size_t count, bool timeUp);

// The path of a well-formed request line (target up to the first "?"), or nothing.
std::optional<juce::String> pathOfRequestLine(const juce::String& requestLine);
} // namespace zorvan::httpRequest
