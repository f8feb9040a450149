#pragma once

#include "engine/library/database/TrackLibrary.h"
#include "engine/library/import/ImportBatch.h"
#include "engine/library/import/ImportSummary.h"

#include <juce_core/juce_core.h>

#include <vector>

// Jobs that bring tracks from outside into the track library: the libraries of Serato,
// rekordbox (an XML export) and VirtualDJ, a folder of audio files, and artist and title
// read again from file names.
//
// Each job reads through its importer and writes only through the library's own
// operations: the tracks in batches (ImportBatch), each crate in one call. It keeps
// nothing between runs and never opens an audio file. Batches and crates already stored
// stay when a later one fails; a track is never left half-written. Jobs run on whatever
// thread calls them (the library screen gives each import a thread of its own) and take
// no lock beyond the library's.
namespace zorvan
{
struct ReparseSummary
{
    int lookedAt = 0;   // local files among the tracks
    int changed = 0;    // rows given better names
    int unchanged = 0;  // names the file name already gives
    int handEdited = 0; // names that differ from a plain split, left alone
    int streamOnly = 0; // streaming identifiers

    juce::String describe() const;
};

// Each import stops early, between batches of tracks or crates, once `shouldStop`
// answers true; what it stored by then stays (whole tracks only) and is counted.

// Every Serato library found (Music folder, then the drives); an unreadable one is logged
// and skipped.
ImportSummary importSeratoLibraries(TrackLibrary& library, const ImportStopTest& shouldStop = {});
// One rekordbox XML export.
ImportSummary importRekordboxXml(TrackLibrary& library, const juce::File& file, const ImportStopTest& shouldStop = {});
// Every VirtualDJ database found (home folder, then the drives).
ImportSummary importVirtualDjLibraries(TrackLibrary& library, const ImportStopTest& shouldStop = {});
// The audio files of a folder (and its sub-folders when recursive), named from their
// file names.
ImportSummary importFolder(TrackLibrary& library, const juce::File& folder, bool recursive,
                           const ImportStopTest& shouldStop = {});
// Artist and title read again from the file names of the tracks whose stored names are
// still what a plain "Artist - Title" split gives; then the library's log is flushed.
ReparseSummary reparseFilenames(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks);
} // namespace zorvan
