/*
 * Restarts a queue worker's thread once its previous run has ended, and hands outcomes to the
 * message thread, where a cleared flag drops them.
 */
#include "engine/services/tools/QueueWorker.h"

#include <juce_events/juce_events.h>

namespace zorvan
{
void restartWorker(juce::Thread& worker, juce::Thread::Priority priority)
{
    worker.waitForThreadToExit(-1);
    worker.startThread(priority);
}

void postWhileAlive(const LivenessFlag& alive, std::function<void()> call)
{
    juce::MessageManager::callAsync(
        [alive, call = std::move(call)]
        {
            if (alive->load())
                call();
        });
}
} // namespace zorvan
