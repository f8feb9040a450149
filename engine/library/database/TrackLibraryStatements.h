#pragma once

#include "engine/library/database/SqliteStatement.h"
#include "engine/library/database/TrackLibrary.h"

// Statements that more than one TrackLibrary operation runs: the single-row writes and
// the batch of an import write imported rows, loops and cues the same way. Each is
// prepared by the operation that runs it (never cached between calls); these only hold
// the text and bind the values. The caller holds the library's lock.
namespace zorvan::libraryStatements
{
// The imported row: inserted, or every field replaced but the identification time, and
// the ISRC only by a non-empty one.
extern const char* const upsertExternalTrack;
void bindExternalTrack(SqliteStatement& statement, const TrackLibrary::ExternalTrack& track, juce::int64 now);

// The track's one saved loop, inserted or replaced.
extern const char* const upsertLoop;
void bindLoop(SqliteStatement& statement, const juce::String& path, double startSeconds, double endSeconds,
              double beats, bool active);

// A cue set replaced: every cue of the path deleted, then one insert per cue; of two cues
// in one slot the first stays.
extern const char* const deleteCues;
extern const char* const insertCue;
void bindCue(SqliteStatement& statement, const juce::String& path, const TrackLibrary::StoredCue& cue);
} // namespace zorvan::libraryStatements
