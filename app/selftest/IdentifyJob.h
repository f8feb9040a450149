#pragma once

#include "engine/library/database/TrackLibrary.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zorvan
{
class StreamingProvider;

// The identify test's long modes ("titles", "all"): asks the metadata service about its
// copy of the chosen tracks on a thread of its own and logs its progress, its summary and
// the report's closing line.
//
// Owned by the main window, which stops and joins it (stopAndJoin) before the track
// library goes: the walk checks the stop request before each track, and a stopped job
// still logs its summary and closing line.
// Threading: start and the destructor on the message thread; the walk on the job's own
// thread, reaching the library through its lock.
class IdentifyJob : public juce::Thread
{
public:
    IdentifyJob();
    ~IdentifyJob() override;

    // Message thread. Starts the walk over the tracks; false when a walk is running.
    bool start(TrackLibrary& library, StreamingProvider& provider, std::vector<TrackLibrary::LibraryTrack> tracks,
               bool retryTried);

private:
    void run() override;

    TrackLibrary* library = nullptr;
    StreamingProvider* provider = nullptr;
    std::vector<TrackLibrary::LibraryTrack> tracks;
    bool retryTried = false;
};
} // namespace zorvan
