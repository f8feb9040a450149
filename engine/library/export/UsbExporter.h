#pragma once

#include "engine/library/database/TrackLibrary.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace zorvan
{
// One export destination: a mounted drive or any folder.
struct DriveInfo
{
    juce::File root;
    juce::String label;          // the volume label, may be empty
    juce::String fileSystemName; // "FAT32", "exFAT", "NTFS", another type, or empty (unknown)
    juce::int64 freeBytes = 0;

    // "/media/dj/STICK (STICK)  FAT32  7.3 GB free"
    juce::String describe() const;
};

// What one export did.
struct ExportResult
{
    int copied = 0;
    int alreadyThere = 0; // a file of the source's size was at the destination
    int missing = 0;      // no such file, or its copy failed
    int streamOnly = 0;   // streaming tracks have no file
    int tooBigForFat32 = 0;
    juce::int64 bytesCopied = 0;
    juce::String error; // empty on success
    juce::String note;  // a remark on a successful export

    // The status line: the error alone, or the counts, the size copied and the note.
    juce::String describe() const;
};

// Copies library tracks onto a drive or into a folder as a portable library: the audio
// under "ZORVAN/Music/<artist>/<title>.<ext>" and a second track library
// "ZORVAN/library.db" holding the copies with their tags, analysis, cues, saved loop and
// one crate of them in the selected order. Audio already there with the source's size is
// kept, so exporting a grown crate again copies only what is new.
//
// Threading: exportTracks runs on a background job thread; the main library serialises
// its own calls, and the drive library is used by that thread alone. findDrives and
// inspect may run on any thread.
class UsbExporter
{
public:
    using Progress = std::function<void(int index, int count, const juce::String& fileName)>;

    // Mounted removable drives (under the drive folders) that have free space, by root.
    static std::vector<DriveInfo> findDrives();

    // Label, file system and free space of a destination folder.
    static DriveInfo inspect(const juce::File& root);

    // Exports to `destination` (created when missing), inspected first.
    static ExportResult exportTracks(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                     const juce::File& destination, const juce::String& crateName,
                                     const Progress& progress);

    // The same with the destination's description handed in (as inspect would give it).
    static ExportResult exportTracks(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                     const juce::File& destination, const DriveInfo& drive,
                                     const juce::String& crateName, const Progress& progress);

    // Below 1 GiB in MB with up to six significant digits, else GB with one decimal.
    static juce::String sizeText(juce::int64 bytes);

    // Characters no file system of a stick takes become "_"; trimmed; trailing dots and
    // spaces removed; empty gives the fallback; at most 120 characters.
    static juce::String sanitise(const juce::String& text, const juce::String& fallback);
};
} // namespace zorvan
