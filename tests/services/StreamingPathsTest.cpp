#include "engine/services/ProviderRegistry.h"
#include "engine/services/StreamingUri.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

TEST(StreamingPaths, TellsStreamingIdentifiersFromFilePaths)
{
    struct Case
    {
        const char* text;
        bool streaming;
        const char* serviceName;
    } cases[] = {
        {"tidal:track:12345", true, "tidal"},
        {"musicbrainz:track:5a3e-11", true, "musicbrainz"},
        {"xyz:album:1", true, "xyz"},
        {"tidal:track:a:b:c", true, "tidal"},    // ids may hold colons
        {"Tidal2:playlist:9", true, "Tidal2"},
        {"c:track:5", false, ""},                 // one letter: a drive, never a service
        {"ti-dal:track:1", false, ""},            // punctuation in the service
        {"tidal::1", false, ""},                  // empty kind
        {"tidal:track:", false, ""},              // empty id
        {"tidal:track", false, ""},
        {"/home/dj/Music/a:b:c.mp3", false, ""},  // a path, even with colons
        {"tidal:track:12/34", false, ""},
        {"tidal:track:12\\34", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isStreamingPath(c.text), c.streaming) << c.text;
        // No provider is registered yet, so a service is named by its own text.
        EXPECT_EQ(streamingServiceName(c.text), juce::String(c.serviceName)) << c.text;
    }
}

TEST(StreamingPaths, RegistryIsOneObjectAndFindsNothingUnknown)
{
    EXPECT_EQ(&ProviderRegistry::instance(), &ProviderRegistry::instance());
    EXPECT_EQ(ProviderRegistry::instance().find("foo"), nullptr);
    EXPECT_EQ(ProviderRegistry::instance().forPath("foo:track:1"), nullptr);
    EXPECT_EQ(ProviderRegistry::instance().forPath("/not/a/uri"), nullptr);
}
