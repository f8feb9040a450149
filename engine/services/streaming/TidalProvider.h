#pragma once

#include "engine/services/streaming/StreamingProvider.h"

#include <memory>

namespace zorvan
{
// The TIDAL streaming service: its catalogue through the client-credentials grant, a
// user's playlists through the device sign-in (RFC 8628), over its JSON:API.
//
// - Credentials (client id and secret) and the user's refresh token live only in the
//   secret store; the access token lives only in memory. No log line, page error or
//   challenge error ever holds a token, the client secret or a device code.
// - The refresh token is kept but never spent (the service offers no refresh grant
//   here): it only tells that a user signed in on an earlier run (state remembered).
// - Catalogue requests renew a missing or nearly expired token (30 s or less left)
//   with a catalogue grant, and retry once after a 401; playlist requests never renew.
// - No screen starts the sign-in or sets the credentials; code does.
//
// Threading: every operation may be called from any worker thread, also while another
// thread is inside a request or inside awaitUserAuth. The provider's lock is held only
// for short reads and writes of its state (and the secret-store writes that mirror
// them), never across a request or a wait. id, displayName, isConfigured, authState and
// countryCode never block.
class TidalProvider : public StreamingProvider
{
public:
    // Reads the credentials, the country and the stored refresh token. Makes no request.
    TidalProvider();
    ~TidalProvider() override;

    TidalProvider(const TidalProvider&) = delete;
    TidalProvider& operator=(const TidalProvider&) = delete;

    juce::String id() const override { return "tidal"; }
    juce::String displayName() const override { return streamingServiceDisplayName(id()); }
    bool isConfigured() const override;
    int authState() const override;

    // The client-credentials grant; true when a token was obtained.
    bool authenticateCatalog() override;
    UserAuthChallenge beginUserAuth() override;
    // Polls until the sign-in succeeds, ends or runs out of time; blocks meanwhile.
    int awaitUserAuth(int timeoutSeconds) override;
    // Drops every token and forgets the stored refresh token.
    void signOut() override;

    Page<StreamingTrack> search(const juce::String& query, int limit, const juce::String& cursor) override;
    Page<StreamingTrack> lookupIsrc(const juce::String& code) override;
    Page<StreamingTrack> lookupTrack(const StreamingUri& uri) override;
    Page<StreamingPlaylist> listPlaylists(const juce::String& cursor) override;
    Page<StreamingTrack> playlistTracks(const StreamingUri& playlist, const juce::String& cursor) override;

    // Keeps both texts, writes them to the secret store (an empty one forgets it),
    // drops the access token and returns to remembered or signed out.
    void setCredentials(const juce::String& clientId, const juce::String& clientSecret);

    // Keeps the code upper-cased and saves it in the settings.
    void setCountryCode(const juce::String& code);
    juce::String countryCode() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
} // namespace zorvan
