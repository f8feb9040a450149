#pragma once

#include "engine/library/database/TrackLibrary.h"
#include "engine/library/import/ImportSummary.h"

#include <functional>
#include <vector>

namespace zorvan
{
// Answers true when an import should stop early (the screen that started it is going).
using ImportStopTest = std::function<bool()>;

// The writing side of an import job. Tracks are gathered and stored tracksPerBatch at a
// time, in one transaction per batch: a transaction per row costs several times the
// writes themselves on a library of tens of thousands of tracks. A track is counted only
// once its batch is committed, so the summary never claims a row that a failed batch
// took back. A batch is short enough that the library's lock is never held for long.
//
// A stop request is noticed before each batch is written: what was gathered since the
// last batch is dropped unwritten, so an import that stops leaves whole batches of whole
// tracks (row, loop and cues), never part of one.
//
// Threading: the import job's own thread.
class ImportBatch
{
public:
    static constexpr size_t tracksPerBatch = 500;

    ImportBatch(TrackLibrary& library, ImportSummary& summary, ImportStopTest shouldStop);

    // Counts the track's file when it is not on disk (unless the caller knows it is
    // there), then queues the track; a full queue is stored. Nothing once the import has
    // stopped.
    void add(TrackLibrary::ImportedTrack track, bool mayBeMissing = true);
    // Stores what is queued. False when the import is to stop.
    bool flush();
    // Asks the stop test (once it said stop, the answer stays). False when the import is
    // to stop.
    bool keepGoing();

private:
    TrackLibrary& library;
    ImportSummary& summary;
    ImportStopTest shouldStop;
    bool stopped = false;
    std::vector<TrackLibrary::ImportedTrack> queued;
};
} // namespace zorvan
