#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// Pieces shared by the background workers that run a queue of jobs on a juce::Thread,
// one at a time, and end when the queue is empty.
namespace zorvan
{
// Whether a queue worker is in its loop. The owner keeps one beside its queue and
// guards both with the same lock, so a job queued while the worker is leaving is never
// stranded: starting a juce::Thread that has not ended yet does nothing.
class QueueWorkerState
{
public:
    // The worker, under the queue lock, when it found the queue empty or was asked to
    // stop: from here on it takes no job.
    void leaving() { inLoop = false; }

    // A queueing call, under the queue lock, after adding its jobs: true when the
    // caller must start the thread (restartWorker, outside the lock).
    bool needsStart()
    {
        if (inLoop)
            return false;
        inLoop = true;
        return true;
    }

private:
    bool inLoop = false;
};

// Waits for a worker that has left its loop to end (it is only returning), then starts
// it again. Message thread, without the queue lock.
void restartWorker(juce::Thread& worker, juce::Thread::Priority priority = juce::Thread::Priority::normal);

// A worker's liveness: the owner's destructor clears it on the message thread, and a
// call posted from the worker runs only while it is still set, so an outcome that
// arrives after the owner is gone is dropped.
using LivenessFlag = std::shared_ptr<std::atomic<bool>>;

inline LivenessFlag makeLivenessFlag()
{
    return std::make_shared<std::atomic<bool>>(true);
}

// Posts `call` to the message thread, to run there only while `alive` is set. Any thread.
void postWhileAlive(const LivenessFlag& alive, std::function<void()> call);
} // namespace zorvan
