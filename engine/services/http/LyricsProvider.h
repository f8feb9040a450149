#pragma once

#include "engine/library/database/TrackLibrary.h"
#include "engine/services/tools/QueueWorker.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <set>

namespace zorvan
{
// Fetches time-synced lyrics for local tracks from a public synced-lyrics search
// service, picks the best result, reads its LRC text into timed lines and stores them
// in the track library as downloaded lyrics. When nothing usable is found it stores a
// "none" entry (never over a transcription) and, on a forced request, hands the track
// to onNothingFound (the owner's transcription fallback).
//
// One lookup at a time, one request per lookup (15 s at most), no retries. Automatic
// (unforced) requests are made at most once per track per run of the application, and
// only for tracks without any lyrics entry.
//
// Threading: the owner calls enqueue, enqueueAll, cancelPending and the destructor on
// the message thread, and sets the callbacks and the library before the first of them.
// The worker "zorvan-lyrics" starts with the first job and ends when the queue is
// empty; onNothingFound runs on it, onResult on the message thread (posted with copies,
// and dropped once the provider is gone). The queue lock is never held across a
// request or a library call.
class LyricsProvider : public juce::Thread
{
public:
    struct Job
    {
        juce::File track;
        bool force = false; // asked for by the user: looked up although an entry exists
    };

    LyricsProvider();
    // Empties the queue and waits for a running lookup to end (a request in flight is
    // abandoned at once); outcomes posted after this are dropped.
    ~LyricsProvider() override;

    std::function<void(const juce::File& track, const juce::String& message)> onResult;
    std::function<juce::String(const juce::File& track)> onNothingFound;
    TrackLibrary* library = nullptr; // not owned

    // Queues one track; the status line ("looking up lyrics for ..."), empty for an
    // unforced request already made in this run.
    juce::String enqueue(const juce::File& track, bool force);

    // Queues every existing track not already waiting, forced.
    juce::String enqueueAll(const juce::Array<juce::File>& tracks);

    // Drops the waiting jobs; a running lookup goes on.
    void cancelPending();

    void run() override;

    // One job's outcome line (empty for an unforced job). Worker thread.
    juce::String lookUp(const Job& job);

    // The origin the lookups go to: the synced-lyrics service, or the one that
    // ZORVAN_LYRICS_URL names. Any thread.
    static juce::String serviceOrigin();

    // Timed lines from LRC text; a duration of 0 or less means the length is unknown.
    static std::vector<TrackLibrary::LyricLine> parseLrc(const juce::String& text, double durationSeconds);

private:
    juce::String nothingFound(const Job& job, const juce::String& reason);

    juce::CriticalSection lock;
    std::deque<Job> queue;
    std::set<juce::String> requestedPaths;
    QueueWorkerState worker; // under `lock`
    LivenessFlag alive = makeLivenessFlag();
    const juce::String origin;      // of the service
    const juce::String serviceName; // its host name, as messages name it
};
} // namespace zorvan
