#include "engine/services/streaming/StreamingUriSelfTest.h"

#include "engine/foundation/StreamingUri.h"

#include <juce_core/juce_core.h>

#include <iterator>

namespace zorvan
{
namespace
{
struct PathCase
{
    const char* text;
    bool isStream;
};

// Texts a library row may hold: streaming addresses, and the file paths of every
// platform that look most like one (drive letters, network shares, web addresses,
// a path that contains an address, addresses with a part missing).
constexpr PathCase pathCases[] = {
    {"tidal:track:12345", true},
    {"tidal:playlist:aa-bb-cc", true},
    {"C:\\Music\\track.mp3", false},
    {"c:track:5", false},
    {"C:/Music/track.mp3", false},
    {"\\\\nas\\share\\track.mp3", false},
    {"track.mp3", false},
    {"https://tidal.com/track/12345", false},
    {"D:\\Sets\\tidal:track:1.mp3", false},
    {"tidal:track:", false},
    {"tidal::12345", false},
    {":track:12345", false},
};

void logFailure(const juce::String& what)
{
    juce::Logger::writeToLog("streaming: FAIL - " + what);
}
} // namespace

void runStreamingUriSelfTest()
{
    int failures = 0;
    for (const auto& pathCase : pathCases)
    {
        if (StreamingUri::parse(pathCase.text).isValid() == pathCase.isStream)
            continue;
        logFailure(juce::String(pathCase.text) + " read as " + (pathCase.isStream ? "a file" : "a stream"));
        ++failures;
    }

    const juce::String address = "tidal:track:12345";
    const auto check = [&failures](bool passed, const char* what)
    {
        if (!passed)
        {
            logFailure(what);
            ++failures;
        }
    };
    check(!isMissingLocalFile(address), "a stream was called a missing file");
    check(!isMissingLocalFile({}), "an empty path was called a missing file");
    check(isMissingLocalFile("C:\\this-folder-does-not-exist\\nor-this.mp3"), "an absent file was not called missing");

    if (StreamingUri::parse(address).toString() != address)
    {
        logFailure("a URI did not survive being reprinted");
        ++failures;
    }

    if (failures > 0)
        juce::Logger::writeToLog("streaming: " + juce::String(failures) +
                                 " FAILURES - do not store streaming rows in this build");
    else
        juce::Logger::writeToLog("streaming: OK - " + juce::String((int)std::size(pathCases)) +
                                 " paths told apart correctly");
}
} // namespace zorvan
