#pragma once

#include <juce_core/juce_core.h>

// Where the web-service clients send their requests, and how they name themselves.
// Any thread; no state.
namespace zorvan::serviceEndpoints
{
// The origin ("https://host[:port]", no path) a client talks to: `standardOrigin`,
// unless the environment variable names another one. Only the origin can be changed
// this way, and only to an https address or to plain http on this machine (a loopback
// host); every request, header, credential and certificate check stays as it is. A
// variable that is set but not such an origin is ignored with one log line, begun
// with `logArea` ("musicbrainz").
juce::String origin(const char* environmentVariable, const juce::String& standardOrigin, const juce::String& logArea);

// The contact address of the application's maker, fixed at build time (the CMake cache
// variable ZORVAN_SERVICE_CONTACT); empty when the build set none.
juce::String contact();

// "ZorvanDeck/1.0.0 ( " + contact() + " )": the User-Agent of the metadata and lyrics
// requests.
juce::String userAgent();
} // namespace zorvan::serviceEndpoints
