#pragma once

#include "engine/library/database/TrackLibrary.h"
#include "engine/library/export/AnlzWriter.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace zorvan
{
// Turns a selection of library tracks into a USB stick that CDJ players browse and play
// on their own:
//
//   Contents/<artist>/<title>.<ext>                       the audio, copied
//   PIONEER/USBANLZ/Pnnn/nnnnnnnn/ANLZ0000.DAT            one analysis file per track
//   PIONEER/rekordbox/export.pdb                          the device database, one playlist
//
// then reads the whole stick back before it reports success. Tracks are numbered by
// their place in the selection (from 1), skipped ones included, so the numbers in the
// database and the analysis folders never depend on what was skipped.
//
// Threading: exportTracks runs on a background thread that the library screens start;
// it calls the progress callback on that thread (the callback hands anything visible to
// the message thread itself). The track library serialises the export's reads by its
// own lock, so the screens keep working beside it. No state survives a call.
class CdjExport
{
public:
    struct Result
    {
        int tracks = 0;        // tracks written to the database
        int analysisFiles = 0; // analysis files written
        int copied = 0;        // audio files copied in this run
        int alreadyThere = 0;  // audio files found on the stick with the source's size
        int missing = 0;       // files that do not exist or whose copy failed
        int streamOnly = 0;    // streaming entries, which have no file to copy
        int withoutGrid = 0;   // tracks whose analysis file has no beat grid
        int nameClashes = 0;   // tracks whose file name got a number suffix
        juce::int64 bytesCopied = 0;
        juce::String error; // empty on success
        juce::String note;  // a remark appended to a successful result

        // The status line: "CDJ export failed: ..." or the counts.
        juce::String describe() const;
    };

    // (index of the track from 0, number of tracks, file name); once more with
    // (tracks, tracks, "writing the database").
    using Progress = std::function<void(int, int, const juce::String&)>;

    // Worker thread. `playlistName` empty gives "ZORVAN DECK".
    static Result exportTracks(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks,
                               const juce::File& destination, const juce::String& playlistName,
                               const Progress& progress);

    // Reads the stick's database and every analysis file back; the first problem, or an
    // empty text when the stick reads back correctly. Any thread.
    static juce::String verifyExport(const juce::File& destination);

    // A file or folder name for a FAT stick: legal characters of a small safe set, no
    // trailing dots or spaces, at most 60 characters; the fallback when nothing is left.
    static juce::String safeName(const juce::String& text, const juce::String& fallback);

    // "/PIONEER/USBANLZ/P001/00000001/ANLZ0000.DAT" for track 1.
    static juce::String analysisPathFor(int index);

    // Texts handed to the database are cut to this many UTF-16 code units (never
    // inside a surrogate pair), so every track row fits a page.
    static constexpr int longestDatabaseText = 1000;
    static juce::String cutForDatabase(const juce::String& text);

    // The 400-column waveform preview of an audio file, read with a fresh format
    // manager; false (and nothing set) when no reader opens or the file is empty.
    static bool readWaveformPreview(const juce::File& audio, AnlzWriter& writer);
};
} // namespace zorvan
