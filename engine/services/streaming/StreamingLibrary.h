#pragma once

#include "engine/library/database/TrackLibrary.h"
#include "engine/library/import/ImportSummary.h"
#include "engine/services/streaming/StreamingProvider.h"

#include <functional>
#include <vector>

// Joins the catalogue providers to the track library: identifying local tracks and
// filling in what they lack, importing a provider's playlist as imported tracks and a
// crate, and finding the local file behind a streaming track.
//
// Threading: identifyLocalTracks and importStreamingPlaylist block on the provider's
// requests, so they run on worker threads (they call their callbacks on that thread);
// the library and the provider serialise their own calls. The other functions are
// plain computations; any thread.
namespace zorvan
{
// The outcome of one identify walk.
struct RepairSummary
{
    int lookedAt = 0;       // tracks sent to the provider
    int identified = 0;     // tracks whose answer was accepted
    int filledIn = 0;       // accepted tracks whose library update completed
    int filledWithCode = 0; // of filledIn, those that got an ISRC they lacked
    int notFound = 0;       // no candidate came back
    int titleOnly = 0;      // of identified, those accepted on the title alone
    int tooUnlike = 0;      // the best candidate was refused
    int notAsked = 0;       // the request failed
    int skipped = 0;        // streaming entries, nothing to ask with or nothing missing, tried before
    juce::String message;   // why no walk took place; empty after a walk

    // One status line: the message, else "10 looked at, 6 identified (2 on the title
    // alone), 5 filled in (3 with a code), ...".
    juce::String describe() const;
};

// The library's imported-track record of a provider's track (its path is the URI).
TrackLibrary::ExternalTrack asExternalTrack(const StreamingTrack& track, const juce::String& source);

// Stores every track of the playlist (all its pages, at most 200) as imported tracks
// and the playlist as one crate in the same order. A page that fails ends the paging;
// what came before it is still stored.
ImportSummary importStreamingPlaylist(TrackLibrary& library, StreamingProvider& provider,
                                      const StreamingPlaylist& playlist);

// The local file behind a streaming track: the first local track with the same ISRC
// (any case), else the best-scoring local track when it is above the acceptance line;
// empty when none.
juce::String findLocalCounterpart(const std::vector<TrackLibrary::LibraryTrack>& localTracks,
                                  const StreamingTrack& track);

// Asks the provider about each local track that lacks artist, album or ISRC, accepts
// an answer only when track matching is confident, and fills the track's empty fields
// from it (never a filled one). Tracks tried before are skipped unless retryTried.
// shouldStop is polled before each track; progress gets (position, total, text).
RepairSummary identifyLocalTracks(TrackLibrary& library, StreamingProvider& provider,
                                  const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                  const std::function<bool()>& shouldStop,
                                  const std::function<void(int, int, const juce::String&)>& progress, bool retryTried);
} // namespace zorvan
