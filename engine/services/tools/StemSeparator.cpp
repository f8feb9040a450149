/*
 * Runs an external separation program over queued tracks, one after another, on a background
 * thread. Queueing calls check the track, add it to the queue under `lock` and start the thread
 * only when the worker state says it has left its loop; run takes tracks from the front, hands
 * each to separate and posts the outcome. While the tool runs, separate feeds its output to
 * parseProgress, and progressFor reads the resulting value from other threads. The current track,
 * the queue and the pointer to the running process share one lock, which lets the destructor end a
 * tool in mid-run.
 */
#include "engine/services/tools/StemSeparator.h"

#include "engine/formats/AudioFormats.h"
#include "engine/formats/StemCache.h"
#include "engine/foundation/StreamingUri.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/services/streaming/ProviderRegistry.h"
#include "engine/services/tools/ServiceTools.h"

#include <algorithm>

namespace zorvan
{
namespace
{
constexpr const char* weightsName = "zorvan-stems-4s-f16.bin";
constexpr int stopWaitMs = 5000;
constexpr int idleWaitMs = 200;    // when the tool printed nothing
constexpr size_t pieceBytes = 512; // read at a time
// The collected output only feeds the progress reading, so it is kept short.
constexpr size_t keptOutputLimit = 4096;
constexpr size_t keptOutputTail = 512;
constexpr int minutesPerTrack = 20;

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

float clampedProgress(double value)
{
    return (float)juce::jlimit(0.0, 1.0, value);
}
} // namespace

StemSeparator::StemSeparator() : juce::Thread("stem separation") {}

StemSeparator::~StemSeparator()
{
    // Cleared first, so the outcome of a job that ends during the stop is dropped and not
    // delivered to an owner being destroyed.
    alive->store(false);
    stopToolWorker(*this, lock, currentProcess, stopWaitMs);
}

juce::File StemSeparator::toolFile()
{
    return serviceProgramFolder().getChildFile("zorvan-stems");
}

bool StemSeparator::isAvailable()
{
    return toolFile().existsAsFile();
}

juce::File StemSeparator::modelFile()
{
    const auto folder = serviceProgramFolder();
    const auto beside = folder.getChildFile(weightsName);
    if (beside.existsAsFile())
        return beside;
    return folder.getParentDirectory()
        .getParentDirectory()
        .getChildFile("vendor")
        .getChildFile("stem-weights")
        .getChildFile(weightsName);
}

bool StemSeparator::hasModel()
{
    return modelFile().existsAsFile();
}

// Gives the first reason that speaks against the track, from the installation down to the track
// itself; an empty text means it may be queued.
juce::String StemSeparator::enqueueChecks(const juce::File& track) const
{
    if (!isAvailable())
        return "this build has no separation engine";
    if (!hasModel())
        return "no stem model - expected " + modelFile().getFileName();
    // Asked before the file check, which would otherwise report a streaming path as a missing
    // file.
    if (isStreamingPath(track.getFullPathName()))
        return streamingServiceName(track.getFullPathName()) + " tracks have no audio here to separate";
    if (!track.existsAsFile())
        return "no such file: " + track.getFileName();
    if (StemCache::isReady(track))
        return track.getFileName() + " already has stems";
    return {};
}

void StemSeparator::startWorker()
{
    restartWorker(*this, juce::Thread::Priority::background);
}

juce::String StemSeparator::enqueue(const juce::File& track)
{
    const auto refusal = enqueueChecks(track);
    if (refusal.isNotEmpty())
        return refusal;

    bool start = false;
    size_t waiting = 0;
    {
        const juce::ScopedLock scopedLock(lock);
        // Only the waiting tracks count: a track that runs now may be queued again.
        if (std::find(queue.begin(), queue.end(), track) != queue.end())
            return track.getFileName() + " is already queued";
        queue.push_back(track);
        ++queueChanges;
        // Counted here, not after the worker may already have taken the track.
        waiting = queue.size();
        start = worker.needsStart();
    }
    if (start)
        startWorker();
    return "queued " + track.getFileName() + " for separation (" + juce::String((int)waiting) + " waiting)";
}

juce::String StemSeparator::enqueueNext(const juce::File& track)
{
    // Queues first and then moves, as two separate locked steps. The worker may take the track in
    // between, and a refused track may not be in the queue at all; both cases return enqueue's
    // line. A track that was already waiting is refused by enqueue as a duplicate but still moved.
    const auto line = enqueue(track);
    const juce::ScopedLock scopedLock(lock);
    const auto found = std::find(queue.begin(), queue.end(), track);
    if (found == queue.end() || found == queue.begin())
        return line;
    // The order changes but not the set of waiting tracks, so queueChanges stays.
    queue.erase(found);
    queue.push_front(track);
    return track.getFileName() + " moved to the front of the queue";
}

juce::String StemSeparator::enqueueAll(const juce::Array<juce::File>& tracks)
{
    if (!isAvailable())
        return "this build has no separation engine";
    if (!hasModel())
        return "no stem model - expected " + modelFile().getFileName();

    int queued = 0, done = 0, waiting = 0, missing = 0, streaming = 0;
    bool start = false;
    for (const auto& track : tracks)
    {
        if (isStreamingPath(track.getFullPathName()))
            ++streaming;
        else if (!track.existsAsFile())
            ++missing;
        else if (StemCache::isReady(track))
            ++done;
        else
        {
            // The lock is taken for each track, so the file checks above run without it and the
            // worker may take tracks while the list is still being read.
            const juce::ScopedLock scopedLock(lock);
            if (track == currentTrack || std::find(queue.begin(), queue.end(), track) != queue.end())
                ++waiting;
            else
            {
                queue.push_back(track);
                ++queueChanges;
                ++queued;
                // The worker can leave its loop between two additions, so each addition asks, and
                // `|| start` keeps an earlier yes, after which needsStart answers false.
                start = worker.needsStart() || start;
            }
        }
    }
    if (start)
        startWorker();

    juce::StringArray parts;
    if (queued > 0)
        parts.add("queued " + juce::String(queued));
    if (done > 0)
        parts.add(juce::String(done) + " already done");
    if (waiting > 0)
        parts.add(juce::String(waiting) + " already waiting");
    if (missing > 0)
        parts.add(juce::String(missing) + " missing");
    if (streaming > 0)
        parts.add(juce::String(streaming) + " that only stream");
    // With 3 newly queued tracks the estimate is 20 * 3 = 60 min; tracks already waiting are not
    // included.
    if (queued > 0)
        parts.add("about " + juce::String(minutesPerTrack * queued) + " min to go");
    return parts.isEmpty() ? juce::String("nothing to separate") : parts.joinIntoString(", ");
}

void StemSeparator::cancelPending()
{
    const juce::ScopedLock scopedLock(lock);
    if (!queue.empty())
        ++queueChanges;
    queue.clear();
}

float StemSeparator::progressFor(const juce::File& track) const
{
    const juce::ScopedLock scopedLock(lock);
    // An idle worker's currentTrack is an empty File, which would equal an empty `track`; the
    // first test keeps that from showing as running.
    if (currentTrack != juce::File() && track == currentTrack)
        return clampedProgress(progress.load());
    if (std::find(queue.begin(), queue.end(), track) != queue.end())
        return 0.0f;
    return -1.0f;
}

bool StemSeparator::isPendingOrRunning(const juce::File& track) const
{
    const juce::ScopedLock scopedLock(lock);
    return (currentTrack != juce::File() && track == currentTrack) ||
           std::find(queue.begin(), queue.end(), track) != queue.end();
}

int StemSeparator::getQueueLength() const
{
    const juce::ScopedLock scopedLock(lock);
    return (int)queue.size();
}

void StemSeparator::run()
{
    while (!threadShouldExit())
    {
        juce::File track;
        {
            const juce::ScopedLock scopedLock(lock);
            if (queue.empty())
            {
                worker.leaving();
                return;
            }
            // Taken from the queue and made current under one lock, so no caller finds the track
            // neither waiting nor running.
            track = queue.front();
            queue.pop_front();
            currentTrack = track;
            ++queueChanges;
        }

        running = true;
        progress = 0.0f;
        juce::String message;
        const bool ok = separate(track, message);
        running = false;
        // Back to 0 before currentTrack is cleared, so the next track does not start with this
        // one's value.
        progress = 0.0f;
        {
            const juce::ScopedLock scopedLock(lock);
            currentTrack = juce::File();
            ++queueChanges;
        }

        log("stems: " + track.getFileName() + " - " + message);
        if (onDone)
            postWhileAlive(alive, [callback = onDone, track, ok, message] { callback(track, ok, message); });
    }
    const juce::ScopedLock scopedLock(lock);
    worker.leaving();
}

bool StemSeparator::separate(const juce::File& track, juce::String& message)
{
    const auto tool = toolFile();
    if (!tool.existsAsFile())
    {
        message = "no separation tool beside the app (" + tool.getFileName() + ")";
        return false;
    }

    const auto output = StemCache::fileFor(track);
    const auto input = readableFileFor(track);
    if (!input.existsAsFile())
    {
        message = "could not decode " + track.getFileName();
        log("stems: " + message);
        return false;
    }

    // The tool's error lines are not ours to read: only standard output is parsed.
    ToolProcess process;
    if (!process.start(
            {tool.getFullPathName(), modelFile().getFullPathName(), input.getFullPathName(), output.getFullPathName()},
            ToolProcess::Errors::discarded))
    {
        message = "could not start " + tool.getFileName();
        return false;
    }

    {
        const juce::ScopedLock scopedLock(lock);
        // Published so the destructor can kill the tool while this thread waits for its output.
        currentProcess = &process;
    }
    // `process` is local to this call, so the pointer must be cleared before each return that
    // follows; otherwise stopToolWorker could kill through a dangling pointer.
    const auto forget = [this]
    {
        const juce::ScopedLock scopedLock(lock);
        currentProcess = nullptr;
    };

    juce::MemoryBlock collected;
    // Parses everything kept so far, not just the new piece, since a line may be split between two
    // reads. The old value goes in, so output without a number leaves it unchanged.
    const auto take = [&](size_t read)
    {
        if (read == 0)
            return;
        progress = parseProgress(toolOutput::text(collected), progress.load());
        if (collected.getSize() > keptOutputLimit)
        {
            juce::MemoryBlock tail(static_cast<const char*>(collected.getData()) + collected.getSize() - keptOutputTail,
                                   keptOutputTail);
            collected.swapWith(tail);
        }
    };

    while (process.isRunning())
    {
        if (threadShouldExit())
            break;
        const auto read = process.readSome(collected, pieceBytes);
        if (read == 0)
            process.waitForOutput(idleWaitMs);
        take(read);
    }

    // Checked before the exit code, since a tool killed for the stop would otherwise be reported
    // as a failed separation.
    if (threadShouldExit())
    {
        process.kill();
        forget();
        message = "cancelled";
        return false;
    }
    // Output written between the last read and the tool's end is still unread here.
    take(process.readAvailable(collected, pieceBytes));
    const auto code = process.exitCode();
    forget();

    if (code != 0)
    {
        // A tool ended by a signal reads 128 + its number: 137 after the kernel's
        // out-of-memory killer.
        message = "separation failed (exit " + juce::String(code) + ")";
        return false;
    }
    if (StemCache::isReady(track))
    {
        message = "stems ready";
        return true;
    }
    message = "the tool finished but the cache is not usable";
    return false;
}

float StemSeparator::parseProgress(const juce::String& output, float current)
{
    const auto text = output.toStdString();

    // The last "(" that holds a percentage: lines of the tool's threads read
    // "[THREAD 2] (37.500%) text", and their text, like the network's "chunk shape:
    // (2, 343980)" lines, may hold brackets of its own.
    auto percentAt = std::string::npos;
    double percent = 0.0;
    // Walks from the last "(" towards the first. In "(37.500%) shape (2, 343980)" the last bracket
    // gives 2 followed by a comma, so the search moves back and finds 37.5 followed by "%".
    // Position 0 ends the walk explicitly, because at - 1 would wrap round and start again from
    // the end.
    for (auto at = text.rfind('('); at != std::string::npos; at = at == 0 ? std::string::npos : text.rfind('(', at - 1))
    {
        const auto rest =
            juce::String::fromUTF8(text.data() + at + 1, (int)std::min<size_t>(64, text.size() - at - 1)).trimStart();
        int length = 0;
        const auto value = toolOutput::leadingNumber(rest, &length);
        if (value && rest.substring(length).trimStart().startsWithChar('%'))
        {
            percentAt = at;
            percent = *value;
            break;
        }
    }

    const auto progressAt = text.rfind("progress ");
    // The later of the two forms wins: "progress 0.25" after "(37.5%" gives 0.25, while the
    // reverse order gives 0.375. A progress line without a readable number returns `current` and
    // does not fall back to the percentage.
    if (progressAt != std::string::npos && (percentAt == std::string::npos || percentAt < progressAt))
    {
        auto line = juce::String::fromUTF8(text.data() + progressAt + 9, (int)(text.size() - progressAt - 9)).trim();
        const auto lineEnd = line.indexOfChar('\n');
        if (lineEnd >= 0)
            line = line.substring(0, lineEnd);
        const auto value = toolOutput::leadingNumber(line);
        return value ? clampedProgress(*value) : current;
    }
    if (percentAt != std::string::npos)
        return clampedProgress(percent / 100.0);
    return current;
}
} // namespace zorvan
