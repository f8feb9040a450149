/*
 * Hands a list of tracks to identifyLocalTracks on a background thread: start stores everything
 * run will read and launches the thread last, and the destructor joins it before those members go.
 */
#include "app/selftest/IdentifyJob.h"

#include "app/selftest/SelfTestReport.h"
#include "engine/foundation/StopAndJoin.h"
#include "engine/services/streaming/StreamingLibrary.h"

namespace zorvan
{
IdentifyJob::IdentifyJob() : juce::Thread("zorvan identify test") {}

IdentifyJob::~IdentifyJob()
{
    stopAndJoin(*this);
}

bool IdentifyJob::start(TrackLibrary& libraryToFill, StreamingProvider& service,
                        std::vector<TrackLibrary::LibraryTrack> chosen, bool retry)
{
    // The running walk reads the members without a lock, so they may be replaced only while no
    // thread runs.
    if (isThreadRunning())
        return false;
    library = &libraryToFill;
    provider = &service;
    tracks = std::move(chosen);
    retryTried = retry;
    startThread();
    return true;
}

void IdentifyJob::run()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto summary = identifyLocalTracks(
        *library, *provider, tracks, [this] { return threadShouldExit(); },
        [](int done, int total, const juce::String&)
        {
            // One line for every fifty tracks: a walk over 120 logs at 50 and 100.
            if (done > 0 && done % 50 == 0)
                selftest::log("identify: " + juce::String(done) + " of " + juce::String(total));
        },
        retryTried);
    const auto minutes = (juce::Time::getMillisecondCounterHiRes() - started) / 60000.0;
    selftest::log("identify: DONE in " + selftest::fixed(minutes, 1) + " min  -  " + summary.describe());
    selftest::log("=== end identify ===");
}
} // namespace zorvan
