#pragma once

#include "engine/analysis/BeatDetector.h"
#include "engine/analysis/KeyDetector.h"
#include "engine/analysis/WaveformAnalyzer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <set>

namespace zorvan
{
class TrackLibrary;

// Analyses whole crates in the background, one file at a time on one worker thread
// ("zorvan crate analysis"), so that every track already has its waveform overview,
// tempo and grid, key and missing tag metadata in the track library before it is ever
// loaded onto a deck (the deck then finds the analysis in the library's cache).
//
// Data flow:
//   message thread: enqueue(files) --(lock)--> queue --> worker: analyse(file)
//   worker: tags -> library (fillMissingMetadata); reader -> waveform, beats, key ->
//           library (store); then posts onProgress(file, files still queued)
//   worker, when the queue is empty: posts onProgress(empty file, 0) and ends
//
// Threading contract:
// - The message thread calls enqueue, stateOf, getRemaining, getCurrent, cancelPending,
//   clearProgressCallback and the destructor. The worker runs run and analyse; the
//   format manager and the three analysers belong to it alone.
// - `lock` guards the queue, the set of queued paths, the current file, whether a run
//   is active, and onProgress while the worker runs. It is never held while a file is
//   read, analysed or stored, nor while a call is posted.
// - Results reach the message thread only through posted calls, each holding its own
//   copy of the callback, the file and the count, and the analyser's alive flag: the
//   destructor clears the flag, so a call that arrives after the analyser (and the
//   owner its callback refers to) is gone does nothing.
// - The library is shared; every library call takes the library's own lock.
//
// Teardown: the owner calls clearProgressCallback and cancelPending, then destroys the
// analyser. The destructor asks the worker to stop and waits for it however long it
// takes (never killing it, which could leave the library's lock held); the analysers
// check the stop request between read blocks, so the wait is short. An interrupted
// file stores nothing.
class TrackAnalyser : public juce::Thread
{
public:
    // Called on the message thread with (file just finished, files still queued) after
    // every file, and with (an empty file, 0) when the run ends. Set it before the
    // first enqueue; clear it with clearProgressCallback.
    std::function<void(const juce::File&, int)> onProgress;

    // Where analyses and tags are stored; not owned. Set before the first enqueue.
    TrackLibrary* library = nullptr;

    // Builds the thread (not started), the format manager and the analysers.
    TrackAnalyser();
    ~TrackAnalyser() override;

    TrackAnalyser(const TrackAnalyser&) = delete;
    TrackAnalyser& operator=(const TrackAnalyser&) = delete;

    // Message thread. Queues the given tracks that need analysis and starts the worker
    // when needed; re-analysis first forgets the stored analyses of all of them. Returns
    // a one-line summary, such as "analysing 3, 2 already done, 1 missing".
    juce::String enqueue(const juce::Array<juce::File>& files, bool reanalyse);

    // The same for paths as text, which may also be streaming identifiers (counted as
    // "that only stream"); a path that is not absolute counts as missing.
    juce::String enqueue(const juce::StringArray& paths, bool reanalyse);

    // Message thread. 2 for the file being analysed, 1 for a queued file, 0 otherwise.
    int stateOf(const juce::File& file) const;

    // Message thread. Files queued, plus one while a file is being analysed.
    int getRemaining() const;

    // Message thread. The file being analysed; empty while idle or between files.
    juce::File getCurrent() const;

    // Message thread. Empties the queue; the file being analysed is finished and
    // reported as usual, then the run ends.
    void cancelPending();

    // Message thread. Clears onProgress under the lock, so the worker never copies it
    // half-changed; calls already posted still carry their own copy (and the alive flag).
    void clearProgressCallback();

    // Worker thread.
    void run() override;

    // Worker thread (or any one thread while the worker is not running). Analyses and
    // stores one file; true when it was stored or needed nothing, false when it was
    // skipped (no library, unreadable) or interrupted by a stop request.
    bool analyse(const juce::File& file);

private:
    using Callback = std::function<void(const juce::File&, int)>;

    // Worker thread: posts the callback (when one is set) with the file and count.
    void post(const juce::File& file, int remaining);

    juce::AudioFormatManager formatManager;
    WaveformAnalyzer waveformAnalyzer;
    BeatDetector beatDetector;
    KeyDetector keyDetector;

    // While set, files are analysed even when the library already holds an analysis.
    std::atomic<bool> reanalyseFlag{false};

    juce::CriticalSection lock;
    std::deque<juce::File> queue;
    // Full paths of the files in `queue`: the duplicate test of a 10,000-track crate
    // must not search the queue once per track.
    std::set<juce::String> queuedPaths;
    juce::File current;
    // True from the enqueue that starts a run until the worker, under the lock, finds
    // the queue empty: a file added in between is always picked up by this run, and a
    // file added after it starts the next.
    bool runActive = false;

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};
} // namespace zorvan
