#pragma once

#include "engine/foundation/StreamingUri.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zorvan
{
// One track as a provider reports it.
struct StreamingTrack
{
    StreamingUri uri; // kind "track"
    juce::String title;
    juce::String artist; // every credited artist, joined with ", "
    juce::String album;
    juce::String isrc; // as the provider gives it
    double bpm = 0.0;  // 0 when not given
    juce::String key;  // as the provider gives it
    double durationSeconds = 0.0;
    bool available = true; // false only when the provider says it does not offer it
};

struct StreamingPlaylist
{
    StreamingUri uri; // kind "playlist"
    juce::String name;
    int trackCount = 0;
};

// The result of every listing operation. A failure has no items and an error; an
// empty result is a success without items. A caller that wants every page passes
// nextCursor back until it comes back empty or an error is returned.
template <typename T> struct Page
{
    std::vector<T> items;
    juce::String nextCursor; // opaque; empty when there is no further page
    juce::String error;      // one user-facing sentence; empty on success
};

// What a user must do to sign in: open the page and confirm the code there.
struct UserAuthChallenge
{
    juce::URL verificationUrl;
    juce::String userCode;
    int expiresInSeconds = 0;
    juce::String error;
};

// Whether and from where a URI's audio can be played. Status 2: the provider gives no
// audio for it (the only answer any provider here gives).
struct Playable
{
    int status = 4;
    juce::URL url;
    juce::String detail;
    juce::String message; // user-facing reason
};

// Sign-in states, as plain ints (AuthState::signedIn).
struct AuthState
{
    enum : int
    {
        signedOut = 0, // no token and nothing remembered
        catalogue = 1, // catalogue access without a user, or no sign-in needed
        signedIn = 2,  // a user signed in during this run; playlists are allowed
        remembered = 3 // a user signed in on an earlier run; no user in this run yet
    };
};

// A catalogue service (a streaming service or a metadata service). The registry owns
// one instance of each; every caller shares them.
//
// Threading: id, displayName, isConfigured and authState only read state; any thread.
// Every other operation may block on the network (and awaitUserAuth on the user), so
// it runs on worker threads. Providers guard their own state, so operations may run on
// several threads at once. Failures come back in the result (an error text, false or
// an AuthState), never as exceptions.
class StreamingProvider
{
public:
    virtual ~StreamingProvider() = default;

    // The service part of this provider's URIs ("tidal"), compared case-sensitively.
    virtual juce::String id() const = 0;

    // The name users see ("TIDAL").
    virtual juce::String displayName() const = 0;

    // Whether the provider has what it needs to be asked at all.
    virtual bool isConfigured() const = 0;

    virtual int authState() const = 0;

    // Catalogue access without a user; true on success.
    virtual bool authenticateCatalog() = 0;

    virtual UserAuthChallenge beginUserAuth() = 0;

    // Waits for the sign-in begun by beginUserAuth; the state reached.
    virtual int awaitUserAuth(int timeoutSeconds) = 0;

    // Forgets the signed-in user and every token stored for it.
    virtual void signOut() = 0;

    // Free-text track search; limit 0 or less means no limit; an empty cursor asks for
    // the first page.
    virtual Page<StreamingTrack> search(const juce::String& query, int limit, const juce::String& cursor) = 0;

    virtual Page<StreamingTrack> lookupIsrc(const juce::String& code) = 0;

    // The one track the URI names (at most one item).
    virtual Page<StreamingTrack> lookupTrack(const StreamingUri& uri) = 0;

    // Candidates for a local track known by artist and title. By default the first
    // page of a search for "artist title", at most 10 tracks.
    virtual Page<StreamingTrack> identify(const juce::String& artist, const juce::String& title);

    // The signed-in user's playlists.
    virtual Page<StreamingPlaylist> listPlaylists(const juce::String& cursor) = 0;

    virtual Page<StreamingTrack> playlistTracks(const StreamingUri& playlist, const juce::String& cursor) = 0;

    // By default: no audio (status 2), because the service licenses none to us.
    virtual Playable resolvePlayable(const StreamingUri& uri);
};
} // namespace zorvan
