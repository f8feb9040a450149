#pragma once

#include "engine/library/ImportSummary.h"
#include "engine/library/TrackLibrary.h"

#include <juce_core/juce_core.h>

#include <vector>

// Jobs that bring tracks from outside into the track library: the libraries of Serato,
// rekordbox (an XML export) and VirtualDJ, a folder of audio files, and artist and title
// read again from file names.
//
// Each job reads through its importer and writes only through the library's own
// operations, one call at a time; it keeps nothing between runs and never opens an audio
// file. Rows and crates already stored stay when a later one fails. Jobs run on whatever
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

// Every Serato library found (Music folder, then the drives); an unreadable one is logged
// and skipped.
ImportSummary importSeratoLibraries(TrackLibrary& library);
// One rekordbox XML export.
ImportSummary importRekordboxXml(TrackLibrary& library, const juce::File& file);
// Every VirtualDJ database found (home folder, then the drives).
ImportSummary importVirtualDjLibraries(TrackLibrary& library);
// The audio files of a folder (and its sub-folders when recursive), named from their
// file names.
ImportSummary importFolder(TrackLibrary& library, const juce::File& folder, bool recursive);
// Artist and title read again from the file names of the tracks whose stored names are
// still what a plain "Artist - Title" split gives; then the library's log is flushed.
ReparseSummary reparseFilenames(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks);
} // namespace zorvan
