/*
 * Feeds audio files through tag reading and three analysers on a background thread and stores the
 * results in the track library. enqueue sorts the paths into those to analyse and those only
 * counted, appends under the lock and starts the thread if no run is active. run takes files one
 * at a time until the queue is empty or a stop is requested, calling analyse without the lock and
 * reporting through post. The queue, its path set, the current file and runActive describe one
 * state, so they change together under the lock.
 */
#include "engine/library/import/TrackAnalyser.h"

#include "engine/formats/AudioFormats.h"
#include "engine/foundation/LogNumbers.h"
#include "engine/foundation/StopAndJoin.h"
#include "engine/foundation/StreamingUri.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/tags/TrackTags.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace zorvan
{
TrackAnalyser::TrackAnalyser() : juce::Thread("zorvan crate analysis")
{
    // Done before the thread can start, so the worker later uses the format manager without a
    // lock.
    registerAudioFormats(formatManager);
}

TrackAnalyser::~TrackAnalyser()
{
    // Cleared first, so progress calls already waiting on the message thread do nothing once the
    // analyser is gone.
    alive->store(false);
    signalThreadShouldExit();
    {
        const juce::ScopedLock scopedLock(lock);
        queue.clear();
        queuedPaths.clear();
    }
    // Runs after the lock is released, because the worker needs it to notice the stop and finish.
    // It must also happen in this destructor: the members the worker uses are destroyed right
    // after it.
    stopAndJoin(*this);
}

//==============================================================================
// Queue (message thread)

juce::String TrackAnalyser::enqueue(const juce::Array<juce::File>& files, bool reanalyse)
{
    juce::StringArray paths;
    paths.ensureStorageAllocated(files.size());
    for (const auto& file : files)
        paths.add(file.getFullPathName());
    return enqueue(paths, reanalyse);
}

juce::String TrackAnalyser::enqueue(const juce::StringArray& paths, bool reanalyse)
{
    if (library == nullptr)
        return "no library to store the analysis in";

    // A juce::File is made only from an absolute path: the framework would take any
    // other text as relative to the working directory.
    const auto isLocalPath = [](const juce::String& path)
    { return !isStreamingPath(path) && juce::File::isAbsolutePath(path); };

    int forgotten = 0;
    if (reanalyse)
    {
        juce::StringArray fullPaths;
        fullPaths.ensureStorageAllocated(paths.size());
        // Local paths are brought into the full-path form that the queue uses too; other text,
        // such as a streaming identifier, is passed on unchanged.
        for (const auto& path : paths)
            fullPaths.add(isLocalPath(path) ? juce::File(path).getFullPathName() : path);
        // Must come before the sorting loop, whose isAnalysed test would otherwise still see the
        // old analyses and count these files as done.
        forgotten = library->forgetAnalysis(fullPaths);
    }

    int streamOnly = 0, missing = 0, alreadyDone = 0, alreadyQueued = 0, added = 0;
    // Disk and library checks happen while collecting candidates, without the lock, so the worker
    // and the state queries are not held up by a large crate.
    std::vector<juce::File> candidates;
    for (const auto& path : paths)
    {
        if (isStreamingPath(path))
        {
            ++streamOnly;
            continue;
        }
        if (!isLocalPath(path))
        {
            ++missing;
            continue;
        }
        const juce::File file(path);
        if (!file.existsAsFile())
            ++missing;
        else if (library->isAnalysed(file))
            ++alreadyDone;
        else
            candidates.push_back(file);
    }

    bool startRun = false;
    {
        const juce::ScopedLock scopedLock(lock);
        for (const auto& file : candidates)
        {
            const auto fullPath = file.getFullPathName();
            // The current file needs its own test because the worker has already removed its path
            // from the set. Repeats within one call are caught here as well: A, A, B adds two and
            // counts one as already queued.
            if (file == current || queuedPaths.count(fullPath) > 0)
            {
                ++alreadyQueued;
                continue;
            }
            queue.push_back(file);
            queuedPaths.insert(fullPath);
            ++added;
        }
        // Set together with the appends, so a run that ends in between cannot clear
        // the flag after these files were queued and before they were taken.
        if (reanalyse)
            reanalyseFlag.exchange(true);
        // Claiming the run under the same lock as the appends means that either the active worker
        // sees the new files or this call starts a new run.
        if (added > 0 && !runActive)
            startRun = runActive = true;
    }

    if (startRun)
    {
        // The previous run has let go of the queue but may still be posting its last
        // call; a thread object starts again only once that has returned.
        waitForThreadToExit(-1);
        if (!startThread(juce::Thread::Priority::background))
        {
            const juce::ScopedLock scopedLock(lock);
            // The files stay queued, and giving the claim back lets the next enqueue that adds
            // something try to start the thread again.
            runActive = false;
        }
    }

    juce::StringArray summary;
    if (forgotten > 0)
        summary.add("forgot " + juce::String(forgotten));
    if (added > 0)
        summary.add("analysing " + juce::String(added));
    if (alreadyDone > 0)
        summary.add(juce::String(alreadyDone) + " already done");
    if (alreadyQueued > 0)
        summary.add(juce::String(alreadyQueued) + " already queued");
    if (missing > 0)
        summary.add(juce::String(missing) + " missing");
    if (streamOnly > 0)
        summary.add(juce::String(streamOnly) + " that only stream");
    // All counts are zero for an empty list, for example, which leaves no parts to join.
    return summary.isEmpty() ? juce::String("nothing to analyse") : summary.joinIntoString(", ");
}

int TrackAnalyser::stateOf(const juce::File& file) const
{
    // While idle, current is itself an empty file, so without this test an empty argument would be
    // reported as being analysed.
    if (file == juce::File())
        return 0;
    const juce::ScopedLock scopedLock(lock);
    if (file == current)
        return 2;
    return queuedPaths.count(file.getFullPathName()) > 0 ? 1 : 0;
}

int TrackAnalyser::getRemaining() const
{
    const juce::ScopedLock scopedLock(lock);
    return (int)queue.size() + (current != juce::File() ? 1 : 0);
}

juce::File TrackAnalyser::getCurrent() const
{
    const juce::ScopedLock scopedLock(lock);
    return current;
}

void TrackAnalyser::cancelPending()
{
    const juce::ScopedLock scopedLock(lock);
    queue.clear();
    // The set must be emptied with the queue. A path left behind would make a later enqueue count
    // its file as already queued and never add it.
    queuedPaths.clear();
}

void TrackAnalyser::clearProgressCallback()
{
    const juce::ScopedLock scopedLock(lock);
    onProgress = nullptr;
}

//==============================================================================
// Worker

void TrackAnalyser::run()
{
    for (;;)
    {
        juce::File file;
        {
            const juce::ScopedLock scopedLock(lock);
            // Finding the queue empty and giving up runActive happen under one lock, so no file
            // can be appended unnoticed in between. A stop request ends the run the same way,
            // whatever is queued.
            if (queue.empty() || threadShouldExit())
            {
                current = juce::File();
                reanalyseFlag.exchange(false);
                runActive = false;
                break;
            }
            file = queue.front();
            queue.pop_front();
            queuedPaths.erase(file.getFullPathName());
            // Leaving the queue and becoming current happen in one locked step, so stateOf goes
            // from 1 to 2 and never shows 0 in between.
            current = file;
        }

        analyse(file);

        int remaining = 0;
        {
            const juce::ScopedLock scopedLock(lock);
            current = juce::File();
            // Counted in the same locked step that clears current, so the reported number matches
            // what getRemaining would give at that moment.
            remaining = (int)queue.size();
        }
        post(file, remaining);
    }
    post(juce::File(), 0);
}

void TrackAnalyser::post(const juce::File& file, int remaining)
{
    Callback callback;
    {
        const juce::ScopedLock scopedLock(lock);
        // Works on a copy, so clearing onProgress from the message thread cannot destroy the
        // function while it is being posted.
        callback = onProgress;
    }
    if (!callback)
        return;
    juce::MessageManager::callAsync(
        [callback = std::move(callback), file, remaining, aliveFlag = alive]
        {
            // The destructor also runs on the message thread, so the flag cannot change between
            // this test and the call. The captured shared pointer keeps the flag readable after
            // the analyser is destroyed.
            if (aliveFlag->load())
                callback(file, remaining);
        });
}

bool TrackAnalyser::analyse(const juce::File& file)
{
    if (library == nullptr)
        return false;
    // Tested again although enqueue did so, because the shared library may have received an
    // analysis while the file waited in the queue.
    if (!reanalyseFlag.load() && library->isAnalysed(file))
        return true;

    const auto tags = trackTags::read(file);
    // Tags are handled before the audio is opened, so their metadata reaches the library even if
    // the file cannot be decoded or the analysis is interrupted. Without any of these fields there
    // is nothing to fill in.
    if (tags.title.isNotEmpty() || tags.artist.isNotEmpty() || tags.album.isNotEmpty() || tags.genre.isNotEmpty() ||
        tags.isrc.isNotEmpty())
    {
        TrackLibrary::ExternalTrack known;
        known.path = file.getFullPathName();
        known.title = tags.title;
        known.artist = tags.artist;
        known.album = tags.album;
        known.genre = tags.genre;
        known.isrc = tags.isrc;
        library->fillMissingMetadata(known);
    }

    // Only a plain file is opened: a folder opens as an endless empty stream here, on
    // which the FLAC decoder never gives up.
    const std::unique_ptr<juce::AudioFormatReader> reader(file.existsAsFile() ? formatManager.createReaderFor(file)
                                                                              : nullptr);
    if (reader == nullptr)
    {
        juce::Logger::writeToLog("analyse: cannot read " + file.getFileName());
        return false;
    }

    // Asks the calling thread rather than this object, so a direct call from a thread that JUCE
    // did not create is never seen as stopped.
    const auto stopRequested = [] { return juce::Thread::currentThreadShouldExit(); };
    const double startMs = juce::Time::getMillisecondCounterHiRes();

    const auto waveform = waveformAnalyzer.analyze(*reader, 0);
    // Checked after each analyser, because one that was stopped midway may return a partial
    // result, which must not reach store.
    if (stopRequested())
        return false;
    const auto beats = beatDetector.detect(*reader, library->importedBpm(file));
    if (stopRequested())
        return false;
    const auto key = keyDetector.detect(*reader);
    if (stopRequested())
        return false;

    const double sampleRate = reader->sampleRate;
    // The duration is samples divided by rate, so 441000 samples at 44100 Hz give 10 seconds. The
    // lower limit of 1 prevents a division by zero when the reader reports no rate.
    library->store(file, (double)reader->lengthInSamples / std::max(sampleRate, 1.0), sampleRate,
                   (int)reader->numChannels, waveform, beats, key);

    // Covers the three analysers and the store, but not reading the tags or opening the file.
    const double elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    juce::Logger::writeToLog("analyse: " + file.getFileName() + "  " + fixedNumber(beats.bpm, 1) + " BPM  " +
                             shortNumber(elapsedMs) + " ms");
    return true;
}
} // namespace zorvan
