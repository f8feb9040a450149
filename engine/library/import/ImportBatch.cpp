/*
 * Collects imported tracks and hands them to the library in groups, counting the ones it reports
 * as written. Whoever uses it must call flush after the last add, or the final partial group is
 * lost.
 */
#include "engine/library/import/ImportBatch.h"

#include "engine/library/import/ImportText.h"

namespace zorvan
{
ImportBatch::ImportBatch(TrackLibrary& trackLibrary, ImportSummary& importSummary, ImportStopTest stopTest)
    : library(trackLibrary), summary(importSummary), shouldStop(std::move(stopTest))
{
    queued.reserve(tracksPerBatch);
}

void ImportBatch::add(TrackLibrary::ImportedTrack track, bool mayBeMissing)
{
    if (stopped)
        return;
    if (mayBeMissing && !importText::fileExistsAt(track.record.path))
        ++summary.missingFiles;
    queued.push_back(std::move(track));
    if (queued.size() >= tracksPerBatch)
        flush();
}

bool ImportBatch::flush()
{
    if (!keepGoing())
    {
        queued.clear();
        return false;
    }
    if (queued.empty())
        return true;
    // The library answers with one flag per track; zero means not written.
    for (const char written : library.storeImportedTracks(queued))
        if (written != 0)
            ++summary.tracks;
    queued.clear();
    return true;
}

bool ImportBatch::keepGoing()
{
    // An empty stop test means the import runs to its end.
    if (!stopped && shouldStop && shouldStop())
        stopped = true;
    return !stopped;
}
} // namespace zorvan
