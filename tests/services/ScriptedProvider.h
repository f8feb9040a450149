/*
 * Stands in for a real provider by looking answers up in public tables and appending each search,
 * identify and playlist request to a vector. A test fills the tables, hands the object to the code
 * under test, then reads the vectors in call order. What is missing from a table comes back as a
 * default page with no error, which callers take as an empty result, not a failure.
 */
#pragma once

#include "engine/services/streaming/StreamingProvider.h"

#include <functional>
#include <map>
#include <vector>

namespace zorvan::testkit
{
// A catalogue provider that answers from tables the test fills and records what it
// was asked, for tests of the code that drives providers.
class ScriptedProvider : public StreamingProvider
{
public:
    juce::String id() const override { return providerId; }
    juce::String displayName() const override { return name; }
    bool isConfigured() const override { return configured; }
    int authState() const override { return AuthState::catalogue; }
    bool authenticateCatalog() override { return true; }
    UserAuthChallenge beginUserAuth() override { return {}; }
    int awaitUserAuth(int) override { return AuthState::catalogue; }
    void signOut() override {}

    Page<StreamingTrack> search(const juce::String& query, int limit, const juce::String& cursor) override
    {
        // The whole answer goes back whatever the limit or cursor, so a test of paging or limits
        // must check the recorded arguments instead.
        searches.push_back({query, limit, cursor});
        return searchAnswer;
    }
    Page<StreamingTrack> lookupIsrc(const juce::String&) override { return {}; }
    Page<StreamingTrack> lookupTrack(const StreamingUri&) override { return {}; }
    Page<StreamingTrack> identify(const juce::String& artist, const juce::String& title) override
    {
        // Recorded before the branch, so the request is seen on both routes. On the default route,
        // virtual calls the base class makes land on the overrides here.
        identified.push_back({artist, title});
        if (useDefaultIdentify)
            return StreamingProvider::identify(artist, title);
        const auto found = identifyAnswers.find(title);
        return found != identifyAnswers.end() ? found->second : Page<StreamingTrack>{};
    }
    Page<StreamingPlaylist> listPlaylists(const juce::String&) override { return {}; }
    Page<StreamingTrack> playlistTracks(const StreamingUri& playlist, const juce::String& cursor) override
    {
        playlistRequests.push_back({playlist.toString(), cursor});
        // The playlist plays no part in the lookup: two playlists asked with the same cursor get
        // the same page.
        const auto found = playlistPages.find(cursor);
        return found != playlistPages.end() ? found->second : Page<StreamingTrack>{};
    }

    struct Search
    {
        juce::String query;
        int limit;
        juce::String cursor;
    };

    juce::String providerId = "scripted";
    juce::String name = "Scripted";
    bool configured = true;
    bool useDefaultIdentify = false;
    Page<StreamingTrack> searchAnswer;
    std::map<juce::String, Page<StreamingTrack>> identifyAnswers; // by the title asked
    std::map<juce::String, Page<StreamingTrack>> playlistPages;   // by the cursor asked
    std::vector<Search> searches;
    std::vector<std::pair<juce::String, juce::String>> identified;       // artist, title
    std::vector<std::pair<juce::String, juce::String>> playlistRequests; // playlist, cursor
};

inline StreamingTrack providerTrack(const juce::String& id, const juce::String& artist, const juce::String& title,
                                    const juce::String& album = {}, const juce::String& isrc = {})
{
    StreamingTrack result;
    // The provider part is fixed, so changing providerId in a test does not change these URIs; id
    // 42 reads "scripted:track:42".
    result.uri = {"scripted", "track", id};
    result.artist = artist;
    result.title = title;
    result.album = album;
    result.isrc = isrc;
    return result;
}
} // namespace zorvan::testkit
