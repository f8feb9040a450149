#pragma once

#include "engine/library/database/TrackLibrary.h"

#include <juce_core/juce_core.h>

#include <vector>

// Start-up self-tests that work on the window's own track library: the Serato import
// with its tempo cross-check, the CDJ stick export and its read-back, and artist and
// title read again from file names. They change the library as the user's own import
// and repair commands would. Each writes its report to the log and returns.
// Threading: message thread, before the performance view exists.
namespace zorvan
{
class IdentifyJob;

void runSeratoImportTest(TrackLibrary& library);
// Reads ZORVAN_CDJ_TEST again: "all" exports every playable track, "1" at most the
// first 40.
void runCdjExportTest(TrackLibrary& library);
void runReparseTest(TrackLibrary& library);
// The default mode asks about at most 8 tracks here and now; "titles" and "all" hand
// their tracks to the window's job, which reports when it is done.
void runIdentifyTest(TrackLibrary& library, IdentifyJob& job);

namespace selftest
{
// The verdict of one tempo comparison: "match", "OURS DOUBLE", "OURS HALF" or
// "DISAGREE".
juce::String bpmVerdict(double ours, double theirs);
// One row of the cross-check table.
juce::String bpmCrossCheckRow(const TrackLibrary::BpmComparison& row);

// True when the library path names an existing file; streaming entries
// ("tidal:track:...") are no paths at all.
bool namesAnExistingFile(const juce::String& path);

inline constexpr int cdjSampleSize = 40;
// The tracks the CDJ test exports: those whose path names an existing file, in library
// order; at most cdjSampleSize of them unless `mode` is "all".
std::vector<TrackLibrary::LibraryTrack> cdjSelection(const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                                     const juce::String& mode);
// The export's progress as the report shows it: "  copied 10 of 25" at every tenth
// track and at the last; empty otherwise.
juce::String cdjProgressLine(int done, int total);
// Why the stick's target folder may not be used (a symbolic link, another user's, not a
// folder); empty when it does not exist or is a folder of ours.
juce::String cdjTargetProblem(const juce::File& target);
// Empties the target folder and creates it again, readable by this user only; an
// error text, or empty.
juce::String recreateCdjTarget(const juce::File& target);
// Reads export.pdb and every analysis file of the stick back, logs what it found and
// the verdict lines; true when every check passed. `exported` is the export's track
// count, `passedSoFar` false when the export itself failed.
bool reportCdjReadBack(const juce::File& target, int exported, bool passedSoFar);

inline constexpr int reparseChosenAtMost = 30;
inline constexpr int reparseShownAtMost = 25;
// The tracks the reparse test re-reads: every one for "all", else the first 30 that
// have a title and no artist.
std::vector<TrackLibrary::LibraryTrack> reparseSelection(const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                                         const juce::String& mode);
} // namespace selftest
} // namespace zorvan
