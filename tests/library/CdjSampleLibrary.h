#pragma once

#include "engine/library/database/TrackLibrary.h"

#include <vector>

// The small library that the CDJ export tests and the export_sample_stick program
// export: generated WAV, MP3 and FLAC tracks with the awkward cases a real collection
// holds. In selection order:
//   1 "Intro" by Artist A (WAV, analysed 120 BPM, hot cues in slots 0-7 and a cue in slot 9)
//   2 "Intro" by Artist A (WAV, imported 126 BPM, no duration known: a title clash)
//   3 a streaming entry
//   4 "intro" by Artist A (WAV, analysed 128 BPM: a clash in letter case only)
//   5 "Café del Mar" by Björk (FLAC, imported 124.5 BPM and key text "Am")
//   6 "Party 🎉" by "DJ 🔥" (MP3, analysed 100 BPM, grid corrected to 128 BPM from 0.3 s)
//   7 a 127-character title by Artist B (WAV, 174 BPM, a saved loop from 2 s to 4 s)
//   8 "No Tempo" by Artist C on Artist B's album (WAV, no tempo at all)
//   9 "🎉🎉" with no artist (MP3, 90 BPM, no duration known: nothing of the title is safe
//     in a file name)
namespace zorvan::cdjsample
{
// Writes the audio into `folder` and stores cues, loop and grid in `library`. Empty when
// a fixture could not be made (ffmpeg missing).
std::vector<TrackLibrary::LibraryTrack> build(TrackLibrary& library, const juce::File& folder);

juce::String longTitle(); // the 127-character title of track 7
} // namespace zorvan::cdjsample
