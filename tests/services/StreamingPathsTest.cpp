/*
 * Pins how a text is told apart as a streaming identifier (service, kind and id joined by colons)
 * or a file path, and what follows from that choice. The first two tests run tables of texts
 * through free functions, without a network. The third reads the registry that the whole process
 * shares, and the last runs the provider interface's inherited behaviour on a scripted provider
 * that records the searches it is asked for.
 */
#include "engine/foundation/StreamingUri.h"
#include "engine/services/streaming/ProviderRegistry.h"
#include "tests/services/ScriptedProvider.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

TEST(StreamingPaths, TellsStreamingIdentifiersFromFilePaths)
{
    // serviceName is the provider's display name when the registry knows the service id exactly,
    // otherwise the service text as written. It is empty whenever the text is no streaming
    // identifier.
    struct Case
    {
        const char* text;
        bool streaming;
        const char* serviceName;
    } cases[] = {
        {"tidal:track:12345", true, "TIDAL"},
        {"musicbrainz:track:5a3e-11", true, "MusicBrainz"},
        {"xyz:album:1", true, "xyz"},         // no provider serves it
        {"tidal:track:a:b:c", true, "TIDAL"}, // ids may hold colons
        {"Tidal2:playlist:9", true, "Tidal2"},
        {"ab:track:5", true, "ab"},
        {"tidal:track:12345 ", true, "TIDAL"}, // the blank belongs to the id
        {" tidal:track:12345", false, ""},     // ... but not to the service
        {"TIDAL:track:1", true, "TIDAL"},      // no provider has that id: its own text
        {"c:track:5", false, ""},              // one letter: a drive, never a service
        {"ti-dal:track:1", false, ""},         // punctuation in the service
        {"tidal::1", false, ""},               // empty kind
        {"tidal:track:", false, ""},           // empty id
        {"tidal:track", false, ""},
        {"/home/dj/Music/a:b:c.mp3", false, ""}, // a path, even with colons
        {"tidal:track:12/34", false, ""},
        {"tidal:track:12\\34", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isStreamingPath(c.text), c.streaming) << c.text;
        EXPECT_EQ(streamingServiceName(c.text), juce::String(c.serviceName)) << c.text;
        const auto uri = StreamingUri::parse(c.text);
        // A valid text prints back unchanged; anything else parses to nothing at all.
        EXPECT_EQ(uri.toString(), c.streaming ? juce::String(c.text) : juce::String()) << c.text;
        if (!c.streaming)
        {
            EXPECT_TRUE(uri.service.isEmpty() && uri.kind.isEmpty() && uri.id.isEmpty()) << c.text;
        }
    }

    // Only the first two colons separate parts; later ones stay in the id, so this text gives the
    // id "a:b".
    const auto withColons = StreamingUri::parse("tidal:track:a:b");
    EXPECT_EQ(withColons.id, "a:b");
    // Values put together by hand obey the same rules as parsed ones: the slash in "1/2" is not
    // allowed in an id, so printing gives an empty text.
    EXPECT_EQ(StreamingUri({"tidal", "track", "1/2"}).toString(), "");
}

TEST(StreamingPaths, OnlyAbsentLocalFilesAreMissing)
{
    testkit::TempFolder folder;
    const auto file = folder.file("track.mp3");
    ASSERT_TRUE(file.replaceWithText("x"));
    // Missing means a non-empty local path with no regular file behind it. The bare "track.mp3"
    // counts as missing although the folder above holds a file of that name, and "C:" is read as a
    // drive because a service needs more than one character.
    struct Case
    {
        juce::String path;
        bool missing;
    } cases[] = {
        {file.getFullPathName(), false},
        {folder.path().getFullPathName(), true}, // a folder is no track
        {folder.file("gone.mp3").getFullPathName(), true},
        {"track.mp3", true},
        {"C:\\this-folder-does-not-exist\\nor-this.mp3", true},
        {"tidal:track:12345", false},
        {"foo:track:1", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isMissingLocalFile(c.path), c.missing) << c.path;
}

// The order is part of the contract here, since all() is compared by position. find() takes the
// exact, case-sensitive id, while forPath() takes a whole identifier and gives null both for an
// unknown service and for a plain path.
TEST(StreamingPaths, RegistryHoldsMusicBrainzThenTidal)
{
    auto& registry = ProviderRegistry::instance();
    EXPECT_EQ(&registry, &ProviderRegistry::instance());
    const auto all = registry.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->id(), "musicbrainz");
    EXPECT_EQ(all[1]->id(), "tidal");
    EXPECT_EQ(registry.find("tidal"), all[1]);
    EXPECT_EQ(registry.find("TIDAL"), nullptr);
    EXPECT_EQ(registry.find("foo"), nullptr);
    EXPECT_EQ(registry.forPath("musicbrainz:track:x"), all[0]);
    EXPECT_EQ(registry.forPath("foo:track:1"), nullptr);
    EXPECT_EQ(registry.forPath("/not/a/uri"), nullptr);
}

TEST(StreamingPaths, SharedDefaultsOfTheProviderInterface)
{
    testkit::ScriptedProvider provider;
    provider.useDefaultIdentify = true;

    // A blank title is refused before a search is made, which the empty search list confirms.
    EXPECT_EQ(provider.identify("", "   ").error, "nothing to identify without a title");
    EXPECT_TRUE(provider.searches.empty());

    provider.identify("", "Song");
    provider.identify(" Daft Punk ", "One More Time ");
    ASSERT_EQ(provider.searches.size(), 2u);
    EXPECT_EQ(provider.searches[0].query, "Song");
    EXPECT_EQ(provider.searches[0].limit, 10);
    EXPECT_EQ(provider.searches[0].cursor, "");
    // Only the outer ends are trimmed. The double blank in the middle is the artist's own trailing
    // blank followed by the one that joins artist and title.
    EXPECT_EQ(provider.searches[1].query, "Daft Punk  One More Time");

    const auto playable = provider.resolvePlayable(StreamingUri::parse("scripted:track:1"));
    EXPECT_EQ(playable.status, 2);
    EXPECT_EQ(playable.message, "Scripted does not license audio to this application");
    EXPECT_TRUE(playable.url.isEmpty());
    // A default-made Playable has another status, so the 2 above was set by the refusal and is no
    // leftover.
    EXPECT_EQ(Playable().status, 4);
}
