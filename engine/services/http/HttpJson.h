#pragma once

#include <juce_core/juce_core.h>

// The one way the application talks to web services: a single GET, or a single POST of
// a form, sent through libcurl, waited for in full and returned as one Response (status,
// headers, body, the body as JSON, and a transport error text).
//
// - No state between calls: one connection per call, nothing reused, nothing retried.
//   Rate limits, retries, tokens and the reading of each service's JSON belong to the
//   callers.
// - Headers go out in the caller's order. At most 5 redirects are followed, never from
//   https to http, and a form post follows them only within its own origin (so a form
//   carrying a client secret never travels to another host). The Authorization header
//   of a GET is dropped when a redirect leaves the origin.
// - `timeoutMs` bounds the connection and every silence: a request fails when no byte
//   has arrived for that long, however the time is split.
// - A non-2xx status is not an error of this layer: the caller reads `status`.
// - Bodies over 32 MiB are refused, and bodies nested deeper than 512 levels are not
//   parsed (JUCE's parser recurses without limit); an answer that stops half way is an
//   error, never half a document.
//
// Threading: any thread; calls share nothing. Each call blocks its thread until the
// answer is read or the request fails, so it belongs on worker threads. A JUCE thread
// that is asked to exit ends its request within about 50 ms.
namespace zorvan::HttpJson
{
struct Response
{
    int status = 0;                      // of the answer; 0 when none came back
    juce::var json;                      // the body parsed as JSON; void when empty or not JSON
    juce::String body;                   // the whole body as text
    juce::String error;                  // empty when an answer was read in full
    juce::StringPairArray headers{true}; // of the final answer; keys ignore case

    // The server's requested back-off in whole seconds, 0..300.
    int retryAfterSeconds() const;

    // One user-facing line: the transport error, else the service's own error text
    // (an OAuth "error_description", a JSON:API "errors" detail, an "error" member),
    // else "HTTP " and the status.
    juce::String describeError() const;
};

// Largest body accepted, and deepest JSON nesting parsed.
constexpr size_t maxBodyBytes = 32u * 1024u * 1024u;
constexpr int maxJsonDepth = 512;

Response get(const juce::URL& url, const juce::StringPairArray& requestHeaders, int timeoutMs);

// Sends `form` as an application/x-www-form-urlencoded body (replacing any
// Content-Type of the caller's).
Response postForm(const juce::URL& url, const juce::StringPairArray& form, const juce::StringPairArray& requestHeaders,
                  int timeoutMs);

// `text` percent-encoded as one query value: ASCII letters, digits and _ - . ~ ( )
// stay, every other byte of its UTF-8 form becomes %XX (a space is %20).
juce::String encode(const juce::String& text);

// The body read as JSON: void when it is empty, not JSON, or nested deeper than
// maxJsonDepth.
juce::var parseJson(const juce::String& body);

// Body bytes as text: UTF-8, with every byte that is not part of a valid sequence (and
// every NUL) as U+FFFD.
juce::String bodyText(const char* data, size_t size);
} // namespace zorvan::HttpJson

namespace zorvan::httpJsonTesting
{
// Trusts only the certificate authorities in this PEM file from now on (an empty File
// returns to the system's). For tests against a private authority.
void setRootsFile(const juce::File& pemFile);
} // namespace zorvan::httpJsonTesting
