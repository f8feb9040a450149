/*
 * Copies a selection of tracks into a folder tree and a second library database, and reports the
 * outcome as counts or one error. An export runs in two passes: the first classifies and measures
 * the sources and checks that they fit, before any audio is written; the second copies file by
 * file. The size measured in the first pass is what later decides the FAT32 limit, the target name
 * and whether a copy is complete. Library data is read under the source's path and stored under
 * the copy's path, after the copy is in place.
 */
#include "engine/library/export/UsbExporter.h"

#include "engine/foundation/StreamingUri.h"
#include "engine/library/export/Drives.h"

#include <sstream>

namespace zorvan
{
namespace
{
constexpr juce::int64 mebibyte = 1048576;
constexpr juce::int64 gibibyte = 1073741824;
constexpr juce::int64 fat32FileLimit = 4294967296; // FAT32 keeps a file's size in 32 bits
// Counted in characters before a " (2)", the extension or ".part" is added, so a finished file
// name can be longer than this.
constexpr int longestName = 120;
constexpr juce::int64 fatTimeStepMs = 2000; // FAT keeps modification times in 2-second steps

// A track of the selection, as the export sees it.
struct Source
{
    // Decides which counter a skipped track goes to; a track of kind "file" is the one sort that
    // is measured and copied.
    enum Kind
    {
        stream,
        missing,
        file
    };
    // The default matters: sourceOf returns early on a path it cannot use and relies on the kind
    // still being "missing".
    Kind kind = missing;
    juce::File audio;
    // In bytes, and set for kind "file" alone; it stays 0 for the others.
    juce::int64 size = 0;
};

// The streaming test comes first because a streaming path names no file, and it has to be counted
// apart from files that are gone.
Source sourceOf(const TrackLibrary::LibraryTrack& track)
{
    Source source;
    if (isStreamingPath(track.path))
    {
        source.kind = Source::stream;
        return source;
    }
    // An imported "C:\..." path is not a file here; JUCE would make it relative to the
    // working folder.
    if (!juce::File::isAbsolutePath(track.path))
        return source;
    source.audio = juce::File(track.path);
    if (!source.audio.existsAsFile())
        return source;
    source.kind = Source::file;
    source.size = source.audio.getSize();
    return source;
}

juce::File artistFolder(const juce::File& music, const TrackLibrary::LibraryTrack& track)
{
    return music.getChildFile(UsbExporter::sanitise(track.artist, "Unknown Artist"));
}

// A track without a usable title takes the source file's own name, so the source must be of kind
// "file" here; for the other kinds the audio file is empty.
juce::String baseNameOf(const TrackLibrary::LibraryTrack& track, const Source& source)
{
    return UsbExporter::sanitise(track.title, source.audio.getFileNameWithoutExtension());
}

// The first free name, or the first that already holds a file of the source's size:
// "Title.mp3", "Title (2).mp3", "Title (3).mp3" ...
juce::File targetFor(const juce::File& folder, const juce::String& base, const Source& source)
{
    // The loop stops at a free name or at a file of equal size, and the caller tells the two
    // apart. With a source of 6 MB and a "Title.mp3" of 5 MB, n = 2 gives "Title (2).mp3"; on the
    // next export that file matches by size and is chosen again, so no third copy appears.
    const auto extension = source.audio.getFileExtension();
    auto target = folder.getChildFile(base + extension);
    for (int n = 2; target.exists() && target.getSize() != source.size; ++n)
        target = folder.getChildFile(base + " (" + juce::String(n) + ")" + extension);
    return target;
}

// Copies into a temporary name first, so a failed copy (a full stick, a pulled cable)
// never leaves a partial file under the track's name.
bool copyWhole(const juce::File& source, const juce::File& target, juce::int64 size)
{
    // The partial file sits in the target's own folder, so the last step is a rename on one volume
    // and not a second copy. The size is compared before the rename: a copy that came out shorter
    // or longer than the size measured earlier is deleted and reported as failed.
    const auto partial = target.getSiblingFile(target.getFileName() + ".part");
    if (source.copyFileTo(partial) && partial.getSize() == size && partial.moveFileTo(target))
        return true;
    partial.deleteFile();
    return false;
}

// FAT keeps a modification time to 2 seconds, so the copy is given one it can keep:
// otherwise the drive library's analysis would look stale once the stick is mounted
// again.
void roundModificationTime(const juce::File& file)
{
    // Rounds down: 12345 ms becomes 12345 - 345 = 12000 ms. A time that is already a multiple of
    // 2000 is left alone, so a copy kept from an earlier export is not touched again.
    const auto ms = file.getLastModificationTime().toMilliseconds();
    if (ms % fatTimeStepMs != 0)
        file.setLastModificationTime(juce::Time(ms - ms % fatTimeStepMs));
}

// Something to export and a folder to put it in; the error otherwise.
bool checkSetUp(const std::vector<TrackLibrary::LibraryTrack>& tracks, const juce::File& destination,
                ExportResult& result)
{
    // Used by both exportTracks overloads, with a fresh result whose error is still empty. It
    // creates a missing destination, which has to happen before inspect asks for the free space
    // there.
    if (tracks.empty())
        result.error = "nothing to export";
    else if (!destination.isDirectory() && !destination.createDirectory())
        result.error = "cannot write to " + destination.getFullPathName();
    return result.error.isEmpty();
}

// Carries over what the main library knows of a track. The two files differ in role: lookups use
// the source, everything stored uses the target. Analysis, cues and loop are each written only
// when the main library has them, so a track that was never analysed still gets its record with
// names and tempo.
void copyLibraryData(TrackLibrary& library, TrackLibrary& driveLibrary, const TrackLibrary::LibraryTrack& track,
                     const juce::File& source, const juce::File& target)
{
    TrackLibrary::ExternalTrack record;
    record.path = target.getFullPathName();
    record.title = track.title;
    record.artist = track.artist;
    record.album = track.album;
    record.genre = track.genre;
    record.key = track.key;
    record.source = track.source.isNotEmpty() ? track.source : juce::String("zorvan");
    // A measured tempo wins over the tagged one; 0 or less means the track has not been analysed.
    record.bpm = track.analysedBpm > 0.0 ? track.analysedBpm : track.bpm;
    driveLibrary.storeExternalTrack(record);

    if (const auto analysis = library.lookup(source))
        driveLibrary.store(target, analysis->durationSeconds, analysis->sampleRate, analysis->channels,
                           analysis->waveform, analysis->beats, analysis->key);
    if (const auto cues = library.loadCues(source); !cues.empty())
        driveLibrary.saveCues(target, cues);
    // Filled in by loadLoop; the values count only when it returns true.
    double start = 0.0, end = 0.0, beats = 0.0;
    bool active = false;
    if (library.loadLoop(source, start, end, beats, active))
        driveLibrary.saveLoop(target, start, end, beats, active);
}
} // namespace

// The stream's default formatting drops trailing zeros: 1572864 bytes gives "1.5 MB" and 31457280
// gives "30 MB". From 1073741824 bytes on, one decimal is always shown, as in "1.0 GB".
juce::String UsbExporter::sizeText(juce::int64 bytes)
{
    if (bytes < gibibyte)
    {
        std::ostringstream text;
        text << (double)bytes / (double)mebibyte;
        return text.str() + " MB";
    }
    return juce::String((double)bytes / (double)gibibyte, 1) + " GB";
}

// Makes one file or folder name, not a path: both slashes are replaced too, so a title cannot open
// a subfolder. "Up/Down: Live?" becomes "Up_Down_ Live_". The fallback is returned as given,
// without passing through the same steps.
juce::String UsbExporter::sanitise(const juce::String& text, const juce::String& fallback)
{
    juce::String cleaned;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        cleaned << (c < 32 || juce::String("\\/:*?\"<>|").containsChar(c) ? (juce::juce_wchar)'_' : c);
    }
    cleaned = cleaned.trim();
    // A loop, since removing one character can bare another: "Title. ." loses the dot, then the
    // space, then the next dot, and ends as "Title".
    while (cleaned.endsWithChar('.') || cleaned.endsWithChar(' '))
        cleaned = cleaned.dropLastCharacters(1);
    if (cleaned.isEmpty())
        return fallback;
    return cleaned.substring(0, longestName);
}

juce::String DriveInfo::describe() const
{
    auto text = root.getFullPathName();
    if (label.isNotEmpty())
        text << " (" << label << ")";
    if (fileSystemName.isNotEmpty())
        text << "  " << fileSystemName;
    return text + "  " + UsbExporter::sizeText(freeBytes) + " free";
}

// Counters at zero are left out, except for the copied one: three copies of 31457280 bytes
// together and one missing file read "3 copied, 1 missing (30 MB)".
juce::String ExportResult::describe() const
{
    if (error.isNotEmpty())
        return error;
    juce::String text = juce::String(copied) + " copied";
    if (alreadyThere > 0)
        text << ", " << alreadyThere << " already there";
    if (missing > 0)
        text << ", " << missing << " missing";
    if (streamOnly > 0)
        text << ", " << streamOnly << " that only stream";
    if (tooBigForFat32 > 0)
        text << ", " << tooBigForFat32 << " too big for FAT32";
    text << " (" << UsbExporter::sizeText(bytesCopied) << ")";
    if (note.isNotEmpty())
        text << " - " << note;
    return text;
}

std::vector<DriveInfo> UsbExporter::findDrives()
{
    std::vector<DriveInfo> found;
    for (const auto& [root, drive] : drives::connected())
    {
        const juce::File folder(root);
        if (!folder.isDirectory())
            continue;
        auto info = inspect(folder);
        // Drives that are full, or whose free space could not be read, are not offered.
        if (info.freeBytes > 0)
            found.push_back(info);
    }
    return found;
}

DriveInfo UsbExporter::inspect(const juce::File& root)
{
    DriveInfo info;
    info.root = root;
    // A folder without a known mount keeps an empty label and file system name, which the export
    // takes as "unknown"; the free space is read either way.
    const auto mount = drives::mountHolding(root);
    if (mount.mountPoint.isNotEmpty())
    {
        info.fileSystemName = drives::fileSystemName(mount.type);
        info.label = drives::labelOf(mount);
    }
    info.freeBytes = root.getBytesFreeOnVolume();
    return info;
}

ExportResult UsbExporter::exportTracks(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                       const juce::File& destination, const juce::String& crateName,
                                       const Progress& progress)
{
    ExportResult result;
    // Checked here as well as in the overload below, because inspect needs the destination to
    // exist.
    if (!checkSetUp(tracks, destination, result))
        return result;
    return exportTracks(library, tracks, destination, inspect(destination), crateName, progress);
}

ExportResult UsbExporter::exportTracks(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                       const juce::File& destination, const DriveInfo& drive,
                                       const juce::String& crateName, const Progress& progress)
{
    ExportResult result;
    if (!checkSetUp(tracks, destination, result))
        return result;

    const bool fat32 = drive.fileSystemName.equalsIgnoreCase("FAT32");
    // Only a remark, the export goes on. An unknown file system gives no note, as nothing can be
    // said about it.
    if (drive.fileSystemName.isNotEmpty() && !drive.fileSystemName.equalsIgnoreCase("exFAT") && !fat32)
        result.note = drive.fileSystemName + " is not readable by a CDJ; use exFAT";

    const auto zorvanFolder = destination.getChildFile("ZORVAN");
    const auto music = zorvanFolder.getChildFile("Music");

    // Holds one entry per track, skipped ones included, so that sources[i] belongs to tracks[i] in
    // the copying loop.
    std::vector<Source> sources;
    sources.reserve(tracks.size());
    juce::int64 needed = 0;
    for (const auto& track : tracks)
    {
        sources.push_back(sourceOf(track));
        const auto& source = sources.back();
        // Adds up just what will be written: streams, missing files and files over the FAT32 limit
        // are skipped later and must not make the export fail for lack of room.
        if (source.kind != Source::file || (fat32 && source.size >= fat32FileLimit))
            continue;
        // Audio already at its place takes no more room: a grown crate can go again
        // onto a nearly full stick.
        const auto firstChoice =
            artistFolder(music, track).getChildFile(baseNameOf(track, source) + source.audio.getFileExtension());
        if (firstChoice.existsAsFile() && firstChoice.getSize() == source.size)
            continue;
        needed += source.size;
    }
    // Free space of 0 skips the check, because JUCE also returns 0 when it cannot find out.
    if (drive.freeBytes > 0 && drive.freeBytes < needed)
    {
        result.error = "needs " + sizeText(needed) + " but only " + sizeText(drive.freeBytes) + " is free";
        return result;
    }

    if (!music.isDirectory() && !music.createDirectory())
    {
        result.error = "cannot create " + music.getFullPathName();
        return result;
    }

    TrackLibrary driveLibrary;
    const bool libraryOpen = driveLibrary.open(zorvanFolder.getChildFile("library.db"));
    // Without the drive library the audio is still copied. A note about the file system set above
    // is kept in preference to this one.
    if (!libraryOpen && result.note.isEmpty())
        result.note = "tracks copied, but the library could not be written";

    // Paths of the copies in selection order, which becomes the crate's order.
    juce::StringArray exported;
    const int count = (int)tracks.size();
    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t)i];
        const auto& source = sources[(size_t)i];
        if (source.kind == Source::stream)
        {
            ++result.streamOnly;
            continue;
        }
        if (source.kind == Source::missing)
        {
            ++result.missing;
            continue;
        }
        // The index is the place in the whole selection, so it jumps over skipped tracks: with a
        // stream second of three, the calls are 1 of 3 and 3 of 3.
        if (progress)
            progress(i + 1, count, source.audio.getFileName());
        if (fat32 && source.size >= fat32FileLimit)
        {
            ++result.tooBigForFat32;
            continue;
        }

        const auto folder = artistFolder(music, track);
        folder.createDirectory();
        const auto target = targetFor(folder, baseNameOf(track, source), source);
        // A match by size counts as done. A track selected twice therefore is copied once and
        // found already there the second time.
        if (target.existsAsFile() && target.getSize() == source.size)
        {
            ++result.alreadyThere;
        }
        else if (copyWhole(source.audio, target, source.size))
        {
            ++result.copied;
            result.bytesCopied += source.size;
        }
        else
        {
            // A failed copy is counted with the missing files and left out of the crate; the next
            // track is still tried.
            ++result.missing;
            continue;
        }
        exported.add(target.getFullPathName());

        if (libraryOpen)
        {
            // Has to come before the library data is stored, so that the analysis is stored for a
            // file whose time will no longer change.
            roundModificationTime(target);
            copyLibraryData(library, driveLibrary, track, source.audio, target);
        }
    }

    if (libraryOpen && !exported.isEmpty())
        driveLibrary.storeCrate(crateName.isNotEmpty() ? crateName : juce::String("Exported"), "zorvan", exported);
    driveLibrary.close();

    // Tracks already there count as success, so exporting an unchanged crate again is no error.
    if (result.copied == 0 && result.alreadyThere == 0)
        result.error = "nothing could be copied";
    return result;
}
} // namespace zorvan
