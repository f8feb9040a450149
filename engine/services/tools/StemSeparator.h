#pragma once

#include "engine/services/tools/QueueWorker.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>

namespace zorvan
{
class ToolProcess;

// Turns queued tracks into stem files (StemCache::fileFor): runs zorvan-stems on one
// track at a time with the weights file, the track (or its decoded copy) and the stem
// file's path, follows the progress it prints on standard output, and judges the run
// by the tool's exit code and by whether the stem file is then ready.
//
// Threading: the owner calls everything but run and separate on the message thread and
// sets onDone before the first job. The worker "stem separation" (background priority)
// starts with the first queued track and ends when the queue is empty; each outcome is
// logged and posted to the message thread with copies, and dropped once the separator
// is gone. `lock` is never held across a tool run. The destructor asks the worker to
// stop, kills a running tool and waits up to 5 s; waiting tracks are dropped.
class StemSeparator : public juce::Thread
{
public:
    StemSeparator();
    ~StemSeparator() override;

    // After every job, on the message thread: the track, whether its stem file is
    // ready, and the outcome line.
    std::function<void(juce::File track, bool ok, juce::String message)> onDone;

    // "zorvan-stems" in the program folder.
    static juce::File toolFile();
    static bool isAvailable();
    // "zorvan-stems-4s-f16.bin" in the program folder, else the same name in
    // vendor/stem-weights two folders up (returned whether it exists or not).
    static juce::File modelFile();
    static bool hasModel();

    // Queue a track (at the back, at the front, or a whole list); each returns the
    // status line to show.
    juce::String enqueue(const juce::File& track);
    juce::String enqueueNext(const juce::File& track);
    juce::String enqueueAll(const juce::Array<juce::File>& tracks);

    // Empties the waiting queue; a running job goes on.
    void cancelPending();

    // The running track's progress 0..1, 0 for a waiting one, -1 for any other.
    float progressFor(const juce::File& track) const;
    bool isPendingOrRunning(const juce::File& track) const;
    // Counts the changes to which tracks wait or run: while it stays, isPendingOrRunning
    // answers as before. Any thread.
    juce::uint32 getQueueChanges() const { return queueChanges.load(); }
    // Waiting tracks; the running one is not counted.
    int getQueueLength() const;

    void run() override;

    // One tool run over the track; true when its stem file is ready afterwards.
    // `message` gets the outcome line. Worker thread.
    bool separate(const juce::File& track, juce::String& message);

    // The progress that the tool's collected output shows, given the value so far:
    // the last "progress " line's number, or, when a "(" holding a percentage ("(37.5%")
    // comes after it, that percentage over 100; clamped to 0..1. Output holding
    // neither, or a number that does not read, leaves `current` as it is.
    static float parseProgress(const juce::String& output, float current);

    // True while a job runs; the owner polls it on its timer.
    std::atomic<bool> running{false};

private:
    juce::String enqueueChecks(const juce::File& track) const;
    void startWorker();

    mutable juce::CriticalSection lock;
    std::deque<juce::File> queue;              // under `lock`
    ToolProcess* currentProcess = nullptr;     // under `lock`; lives inside separate()
    juce::File currentTrack;                   // under `lock`
    std::atomic<juce::uint32> queueChanges{0}; // changed under `lock`
    std::atomic<float> progress{0.0f};
    QueueWorkerState worker; // under `lock`
    LivenessFlag alive = makeLivenessFlag();
};
} // namespace zorvan
