#pragma once

#include "engine/services/streaming/StreamingProvider.h"

#include <memory>

namespace zorvan
{
// The MusicBrainz web service, a public music-metadata database: recording search,
// lookups by ISRC and by recording id, and identification of a track from its artist
// and title. No sign-in and no audio.
//
// Every request goes through one GET that keeps the service's rate rule however many
// threads ask: the starts of two requests are at least 1100 ms apart (retries
// included), and a busy answer (429, 503) or no answer is retried three times after
// 1, 2 and 4 s, or after the Retry-After the service sent (at most 300 s). The lock is
// held for the whole request, waits included, so requests queue up behind it.
//
// Threading: any worker thread; never the message thread (a request may take minutes).
// id, displayName, isConfigured and authState never block.
class MusicBrainzProvider : public StreamingProvider
{
public:
    MusicBrainzProvider();
    ~MusicBrainzProvider() override;

    MusicBrainzProvider(const MusicBrainzProvider&) = delete;
    MusicBrainzProvider& operator=(const MusicBrainzProvider&) = delete;

    juce::String id() const override { return "musicbrainz"; }
    juce::String displayName() const override { return streamingServiceDisplayName(id()); }
    bool isConfigured() const override { return true; }
    int authState() const override { return AuthState::catalogue; }
    bool authenticateCatalog() override { return true; }
    UserAuthChallenge beginUserAuth() override;
    int awaitUserAuth(int) override { return AuthState::catalogue; }
    void signOut() override {}

    // Offsets count recordings: the cursor is the next page's offset in decimal.
    Page<StreamingTrack> search(const juce::String& query, int limit, const juce::String& cursor) override;
    Page<StreamingTrack> lookupIsrc(const juce::String& code) override;
    Page<StreamingTrack> lookupTrack(const StreamingUri& uri) override;
    // Recordings whose score is 90 or more; the first gets its ISRC (and a missing
    // duration) from a lookup of its own when the search gave none.
    Page<StreamingTrack> identify(const juce::String& artist, const juce::String& title) override;
    Page<StreamingPlaylist> listPlaylists(const juce::String& cursor) override;
    Page<StreamingTrack> playlistTracks(const StreamingUri& playlist, const juce::String& cursor) override;
    Playable resolvePlayable(const StreamingUri& uri) override;

    // Replaces the User-Agent; an empty text changes nothing.
    void setUserAgent(const juce::String& text);

    // A backslash before each character that Lucene's query syntax reads as an operator.
    static juce::String escapeLucene(const juce::String& text);

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
} // namespace zorvan
