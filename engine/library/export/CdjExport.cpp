/*
 * Copies the selected tracks to a stick, writes an analysis file for each and one database over
 * them, then checks the stick by reading it back. checkSetup runs first, so a bad destination or
 * too little space ends the export before any audio is copied. One ExportRun then takes the tracks
 * in order and gathers the counters, the claimed paths, the database rows and the playlist; a
 * track whose audio cannot be placed gets neither analysis file nor row. The database is written
 * once, after the last track, and verifyExport works from the destination folder alone, with no
 * state from the run.
 */
#include "engine/library/export/CdjExport.h"

#include "engine/formats/AudioFormats.h"
#include "engine/foundation/StreamingUri.h"
#include "engine/library/export/ByteFields.h"
#include "engine/library/export/PdbWriter.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace zorvan
{
namespace
{
// Charged once for each track that checkSpace counts, so ten new tracks reserve 2,048,000 bytes
// beside their audio.
constexpr juce::int64 analysisAllowance = 204800; // bytes per track beside its audio
// Charged once per export, however many tracks there are, and not at all when no audio has to be
// copied.
constexpr juce::int64 databaseAllowance = 8388608;
constexpr int previewChunk = 65536; // samples read per preview column at most
constexpr int previewChannels = 32; // a damaged header may claim thousands

// Both paths are relative to the destination and have no leading slash, because getChildFile takes
// a path that starts with one as absolute.
const char* const databasePath = "PIONEER/rekordbox/export.pdb";
const char* const analysisFolder = "PIONEER/USBANLZ";

// The last part of a library path, without making a juce::File of a path that is not
// absolute (an imported "C:\..." path or a streaming entry).
juce::String fileNameOf(const juce::String& path)
{
    // lastIndexOfChar gives -1 when the character is absent, so a bare name has cut -1 and comes
    // back whole from substring(0). With mixed separators the later one wins.
    const auto cut = juce::jmax(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\'));
    return path.substring(cut + 1);
}

juce::String withoutExtension(const juce::String& fileName)
{
    // Only the last dot counts: "Song.remix.mp3" gives "Song.remix". A dot in first place starts
    // the name instead of an extension, so ".mp3" stays as it is and the result is not empty.
    const auto dot = fileName.lastIndexOfChar('.');
    return dot > 0 ? fileName.substring(0, dot) : fileName;
}

juce::String droppingTrailingDotsAndSpaces(juce::String text)
{
    // Dots and spaces are taken off in one loop because they can alternate: "Intro . ." needs four
    // rounds to become "Intro".
    while (text.endsWithChar('.') || text.endsWithChar(' '))
        text = text.dropLastCharacters(1);
    return text;
}

// A path read from a stick, as a file on that stick; an empty File for a path that is
// not "/..." or that would lead out of the stick.
juce::File fileOnStick(const juce::File& destination, const juce::String& path)
{
    // An empty File does not exist as a file, so verifyExport reports such a path in the same way
    // as one whose audio is absent.
    if (!path.startsWithChar('/'))
        return {};
    // The slash has to go before the lookup, or getChildFile would leave the stick and look from
    // the root of the computer. The isAChildOf test then refuses whatever still resolves to a
    // place outside the destination.
    const auto file = destination.getChildFile(path.substring(1));
    return file.isAChildOf(destination) ? file : juce::File();
}

juce::String fileSize(juce::int64 bytes)
{
    return juce::File::descriptionOfSizeInBytes(bytes);
}

//==============================================================================
// Where a track goes on the stick.

juce::String artistOf(const TrackLibrary::LibraryTrack& track)
{
    // Both the folder name and the database row come from this text, so a track without an artist
    // is filed and listed under the same name.
    return track.artist.isNotEmpty() ? track.artist : juce::String("Unknown Artist");
}

juce::String titleOf(const TrackLibrary::LibraryTrack& track)
{
    return track.title.isNotEmpty() ? track.title : withoutExtension(fileNameOf(track.path));
}

// The three parts of a track's place on the stick, kept apart so that claimPath can put a number
// between the title and the extension.
struct Placement
{
    juce::String folder;    // safe artist name
    juce::String base;      // safe title
    juce::String extension; // lower case, with its dot

    juce::String relativePath(const juce::String& suffix = {}) const
    {
        // The leading slash is the form the database and the analysis file receive; code that
        // opens the file drops it with substring(1). With the suffix " (2)" the result looks like
        // "/Contents/Artist/Title (2).mp3".
        return "/Contents/" + folder + "/" + base + suffix + extension;
    }
};

// The index is the track's place counted from 1 and serves as the fallback title, as in "Track 7".
// checkSpace and exportTrack must pass the same index for a track, or the space check would look
// for a different file than the export writes. Call this only for a path that classify found on
// disk, since it makes a juce::File of it.
Placement placementOf(const TrackLibrary::LibraryTrack& track, int index)
{
    Placement place;
    place.folder = CdjExport::safeName(artistOf(track), "Unknown Artist");
    place.base = CdjExport::safeName(titleOf(track), "Track " + juce::String(index));
    place.extension = juce::File(track.path).getFileExtension().toLowerCase();
    return place;
}

enum class Source
{
    streaming,
    missing,
    onDisk
};

// Streaming entries and paths that are not absolute are told apart before any
// juce::File is made from them.
Source classify(const juce::String& path)
{
    // This test must come first: a streaming entry is not an absolute path either and would
    // otherwise be counted as missing.
    if (isStreamingPath(path))
        return Source::streaming;
    if (!juce::File::isAbsolutePath(path))
        return Source::missing;
    return juce::File(path).existsAsFile() ? Source::onDisk : Source::missing;
}

//==============================================================================
// Setup: everything that ends the export before anything is copied.

juce::String checkSpace(const std::vector<TrackLibrary::LibraryTrack>& tracks, const juce::File& destination)
{
    // Only tracks whose audio has to be copied are counted, so the number in the message can be
    // smaller than the selection.
    int counted = 0;
    juce::int64 sum = 0;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        if (classify(track.path) != Source::onDisk)
            continue;
        const juce::File source(track.path);
        const auto size = source.getSize();

        // A track already on the stick from an earlier export costs nothing again, so a
        // grown crate can be exported again to a nearly full stick.
        const auto firstChoice = destination.getChildFile(placementOf(track, (int)i + 1).relativePath().substring(1));
        // The same test by size that placeAudio uses to skip a copy; if one changes, the other has
        // to follow.
        if (firstChoice.existsAsFile() && firstChoice.getSize() == size)
            continue;
        ++counted;
        sum += size;
    }

    // A free count of zero or less does not stop the export here, as JUCE also returns 0 when it
    // cannot find the figure out. A real shortage then shows up in placeAudio as a failed copy.
    const auto free = destination.getBytesFreeOnVolume();
    if (free <= 0 || counted == 0)
        return {};
    // Ten new tracks of 10,000,000 bytes each need 100,000,000 + 2,048,000 + 8,388,608 =
    // 110,436,608 bytes.
    const auto needed = sum + analysisAllowance * counted + databaseAllowance;
    if (free >= needed)
        return {};
    return juce::String(counted) + " tracks need about " + fileSize(needed) + " and " + destination.getFullPathName() +
           " has " + fileSize(free) + " free";
}

// Returns the first problem as a text for the user, or an empty text when the export may start.
// The tests that only look come before the one that changes the stick.
juce::String checkSetup(const std::vector<TrackLibrary::LibraryTrack>& tracks, const juce::File& destination)
{
    if (!destination.isDirectory())
        return destination.getFullPathName() + " is not a folder";
    if (tracks.empty())
        return "nothing selected to export";

    // One track on disk is enough to go on; the others are counted as missing or streaming during
    // the run.
    const auto onDisk = std::count_if(tracks.begin(), tracks.end(),
                                      [](const auto& track) { return classify(track.path) == Source::onDisk; });
    if (onDisk == 0)
        return "none of the selected tracks have their audio on disk";

    if (const auto problem = checkSpace(tracks, destination); problem.isNotEmpty())
        return problem;

    // Creating the folders also shows whether the stick can be written to; folders that already
    // exist count as success. It stands last so that an export refused for another reason leaves
    // nothing behind.
    if (!destination.getChildFile("Contents").createDirectory().wasOk() ||
        !destination.getChildFile("PIONEER").createDirectory().wasOk())
        return "cannot create folders on " + destination.getFullPathName();
    return {};
}

//==============================================================================
// One track.

double durationOf(const TrackLibrary::LibraryTrack& track, const juce::File& source)
{
    // A stored duration saves opening the audio file. Zero, a negative number or NaN fails this
    // comparison and leads to the slower way below.
    if (track.durationSeconds > 0.0)
        return track.durationSeconds;

    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(source));
    // The comparison is negated so that a NaN sample rate is refused along with zero and negative
    // ones, which keeps the division below sound.
    if (reader == nullptr || !(reader->sampleRate > 0.0))
        return 0.0;
    return (double)reader->lengthInSamples / reader->sampleRate;
}

std::vector<AnlzWriter::Cue> cuesOf(TrackLibrary& library, const juce::File& source)
{
    // Point cues come first, in the order the library returns them, and the saved loop, if there
    // is one, comes last.
    std::vector<AnlzWriter::Cue> cues;
    for (const auto& stored : library.loadCues(source))
    {
        AnlzWriter::Cue cue;
        cue.start = stored.positionSeconds;
        // Slots count from 0 and hot cues from 1, so slot 0 becomes hot cue 1 and slot 7 becomes
        // hot cue 8. A slot outside 0 to 7 gives 0, which makes it a memory cue.
        cue.hotCueNumber = stored.slot >= 0 && stored.slot <= 7 ? stored.slot + 1 : 0;
        cue.type = 0;
        cues.push_back(cue);
    }

    double start = 0.0, end = 0.0, beats = 0.0;
    bool active = false;
    // The loop is exported whether or not it is active. One whose end does not lie after its start
    // is left out.
    if (library.loadLoop(source, start, end, beats, active) && end > start)
    {
        AnlzWriter::Cue loop;
        loop.start = start;
        loop.loopEnd = end;
        loop.hotCueNumber = 0; // a saved loop is always a memory loop
        loop.type = 1;
        cues.push_back(loop);
    }
    return cues;
}

// The state of one export. Call exportTrack for each track with a fresh index, then writeDatabase
// once: it hands the playlist to the writer, so a second call would add the playlist again. The
// public result can be read between calls.
class ExportRun
{
public:
    ExportRun(TrackLibrary& libraryToUse, const juce::File& destinationFolder, const juce::String& playlistName)
        : library(libraryToUse), destination(destinationFolder),
          today(juce::Time::getCurrentTime().formatted("%Y-%m-%d"))
    {
        playlist.id = 1;
        playlist.parentId = 0;
        playlist.sortOrder = 0;
        playlist.folder = false;
        playlist.name = playlistName.isNotEmpty() ? playlistName : juce::String("ZORVAN DECK");
    }

    // Takes one track through all its steps, and each way out is counted in result. The audio has
    // to be in place first, because the analysis path, the preview and the database row all refer
    // to the copy on the stick.
    void exportTrack(const TrackLibrary::LibraryTrack& track, int index)
    {
        switch (classify(track.path))
        {
        case Source::streaming:
            ++result.streamOnly;
            return;
        case Source::missing:
            ++result.missing;
            return;
        case Source::onDisk:
            break;
        }

        const juce::File source(track.path);
        const auto sourceSize = source.getSize();
        // The path is claimed before the copy is tried, so a track whose copy fails still keeps
        // its name from later tracks of this run.
        const auto relativePath = claimPath(placementOf(track, index));
        const auto target = destination.getChildFile(relativePath.substring(1));
        if (!placeAudio(source, sourceSize, target))
            return;

        double tempo = 0.0, firstBeat = 0.0;
        // A grid set for this file wins over the library's tempo and brings its own first beat.
        // Without one the analysed tempo is preferred to the stored bpm, and the grid starts at 0
        // seconds.
        if (!library.loadGridOverride(source, tempo, firstBeat))
        {
            tempo = track.analysedBpm > 0.0 ? track.analysedBpm : track.bpm;
            firstBeat = 0.0;
        }
        const auto duration = durationOf(track, source);

        const auto analysisPath = CdjExport::analysisPathFor(index);
        AnlzWriter analysis;
        analysis.path = relativePath;
        analysis.beats = AnlzWriter::gridFromTempo(tempo, firstBeat, duration);
        // An empty grid is only counted; the track is still exported, and describe tells the user
        // about it.
        if (analysis.beats.empty())
            ++result.withoutGrid;
        // Cues are looked up by the source file, the one the library knows, while the preview
        // below is read from the copy.
        analysis.cues = cuesOf(library, source);
        // The return value is left unused on purpose of the flow: a file no reader opens still
        // gets its analysis file and its row, without the preview.
        CdjExport::readWaveformPreview(target, analysis);
        // A failed write does not end the track. The row is still added, and analysisFiles stays
        // one lower.
        if (analysis.write(destination.getChildFile(analysisPath.substring(1))))
            ++result.analysisFiles;

        addRow(track, index, relativePath, analysisPath, tempo, duration, sourceSize);
    }

    bool writeDatabase()
    {
        // The playlist goes to the writer only now, because its track ids are complete only after
        // the last exportTrack.
        writer.addPlaylist(playlist);
        return writer.write(destination.getChildFile(databasePath));
    }

    int rowsLeftOut() const { return writer.getTooLargeCount(); }

    CdjExport::Result result;

private:
    // The first form of the path that no earlier track of this export took, letter case
    // ignored (a FAT stick does not tell "Intro" from "intro").
    juce::String claimPath(const Placement& place)
    {
        // Three tracks that all want "Intro.mp3" in one folder get "Intro.mp3", "Intro (2).mp3"
        // and "Intro (3).mp3". Each renamed track counts as one clash, however many numbers were
        // tried. The comparison uses lower case, but the returned path keeps its letters.
        auto path = place.relativePath();
        if (usedPaths.count(path.toLowerCase()) != 0)
        {
            ++result.nameClashes;
            for (int n = 2; usedPaths.count(path.toLowerCase()) != 0; ++n)
                path = place.relativePath(" (" + juce::String(n) + ")");
        }
        usedPaths.insert(path.toLowerCase());
        return path;
    }

    bool placeAudio(const juce::File& source, juce::int64 sourceSize, const juce::File& target)
    {
        // The outcome is not looked at here; without the folder the copy below fails and the track
        // is counted there.
        target.getParentDirectory().createDirectory();
        // Equal size is the whole test for a file that is already there; the contents are not
        // compared.
        if (target.existsAsFile() && target.getSize() == sourceSize)
        {
            ++result.alreadyThere;
            return true;
        }
        // The framework's copy reports success even when the disk filled up part way
        // (it ignores its own failed writes), so the copy's size has the last word.
        if (!source.copyFileTo(target) || target.getSize() != sourceSize)
        {
            // Whatever arrived is removed, so no cut-off file stays behind under a name that no
            // database row mentions. The track then counts as missing.
            target.deleteFile();
            ++result.missing;
            return false;
        }
        ++result.copied;
        result.bytesCopied += sourceSize;
        return true;
    }

    void addRow(const TrackLibrary::LibraryTrack& track, int index, const juce::String& relativePath,
                const juce::String& analysisPath, double tempo, double duration, juce::int64 sourceSize)
    {
        // The artist goes in first because the album row needs its id. Every free text is cut
        // before it reaches the writer.
        const auto artistId = writer.addArtist(CdjExport::cutForDatabase(artistOf(track)));
        PdbWriter::Track row;
        row.trackId = index;
        row.artistId = artistId;
        row.albumId = writer.addAlbum(CdjExport::cutForDatabase(track.album), artistId);
        row.genreId = writer.addGenre(CdjExport::cutForDatabase(track.genre));
        // The Camelot form of the key is preferred, and the plain key is used only when that is
        // empty.
        row.keyId =
            writer.addKey(CdjExport::cutForDatabase(track.camelotKey.isNotEmpty() ? track.camelotKey : track.key));
        row.title = CdjExport::cutForDatabase(titleOf(track));
        row.filePath = relativePath;
        // Taken from the path on the stick and not from the source, so a number added by claimPath
        // shows here too.
        row.fileName = relativePath.fromLastOccurrenceOf("/", false, false);
        row.analyzePath = analysisPath;
        row.dateAdded = today;
        row.analyzeDate = today;
        // A tempo that is zero, negative, NaN or infinite is stored as 0.
        row.tempo = tempo > 0.0 && std::isfinite(tempo) ? tempo : 0.0;
        // Whole seconds, halves rounded up: 215.5 becomes 216. A duration that is not finite has
        // already become 0 in roundHalfAway, and the mask keeps the result from turning negative
        // in an int.
        row.duration = (int)(byteFields::roundHalfAway(duration) & 0x7fffffff);
        row.sampleRate = 44100;
        row.sampleDepth = 16;
        row.bitrate = 0;
        // The field is an int, so a file of 3,000,000,000 bytes is stored as 2,147,483,647 instead
        // of wrapping to a negative size.
        row.fileSize = (int)juce::jmin(sourceSize, (juce::int64)2147483647);
        row.trackNumber = index;
        writer.addTrack(row);

        // The ids are the selection indices, with gaps for skipped tracks: if track 2 of 3 is
        // missing, the playlist holds 1 and 3.
        playlist.trackIds.push_back(index);
        ++result.tracks;
    }

    TrackLibrary& library;
    const juce::File destination;
    const juce::String today;
    PdbWriter writer;
    PdbWriter::Playlist playlist;
    std::set<juce::String> usedPaths; // lower case
};
} // namespace

//==============================================================================

CdjExport::Result CdjExport::exportTracks(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                          const juce::File& destination, const juce::String& playlistName,
                                          const Progress& progress)
{
    // A result returned here has all its counters at zero, as no run was started.
    if (const auto problem = checkSetup(tracks, destination); problem.isNotEmpty())
    {
        Result failed;
        failed.error = problem;
        return failed;
    }

    const auto total = (int)tracks.size();
    ExportRun run(library, destination, playlistName);
    for (int i = 1; i <= total; ++i)
    {
        const auto& track = tracks[(size_t)i - 1];
        // Reported before the work on the track, so the first number equals the count of tracks
        // already dealt with.
        if (progress)
            progress(i - 1, total, fileNameOf(track.path));
        run.exportTrack(track, i);
    }

    if (progress)
        progress(total, total, "writing the database");
    // A copy of the counters, taken after the last track; from here on only error and note change.
    auto result = run.result;
    if (!run.writeDatabase())
    {
        result.error = "could not write " + destination.getChildFile(databasePath).getFullPathName();
        return result;
    }
    if (const auto leftOut = run.rowsLeftOut(); leftOut > 0)
        result.note = juce::String(leftOut) + " track(s) had names too long for the database and were left out";

    // A failed check keeps the counters, though describe then shows only the error.
    result.error = verifyExport(destination);
    return result;
}

juce::String CdjExport::verifyExport(const juce::File& destination)
{
    const auto database = PdbWriter::inspect(destination.getChildFile(databasePath));
    if (database.problem.isNotEmpty())
        return "export.pdb does not read back: " + database.problem;

    // A run in which each copy failed ends here, since checkSetup only saw that the sources
    // existed.
    const auto rows = database.rowsOfType(PdbWriter::tracks);
    if (rows == 0)
        return "export.pdb has no track rows";
    if (rows != (int)database.paths.size())
        return "export.pdb has " + juce::String(rows) + " tracks but " + juce::String((int)database.paths.size()) +
               " readable paths";

    for (const auto& path : database.paths)
    {
        if (path.isEmpty())
            return "a track row has an empty file path";
        if (!fileOnStick(destination, path).existsAsFile())
            return "export.pdb points at " + path + ", which is not on the stick";
    }

    // A FAT stick may show short names in lower case, so the extension is compared
    // without regard to case.
    auto files = destination.getChildFile(analysisFolder).findChildFiles(juce::File::findFiles, true, "*");
    // The file system returns entries in no fixed order; sorting makes the same stick report the
    // same first problem each time.
    files.sort();
    int analysisFiles = 0;
    for (const auto& file : files)
    {
        if (!file.getFileExtension().equalsIgnoreCase(".dat"))
            continue;
        const auto summary = AnlzWriter::inspect(file);
        if (summary.problem.isNotEmpty())
            return file.getFileName() + " does not read back: " + summary.problem;
        ++analysisFiles;
    }

    if (analysisFiles != rows)
        return juce::String(analysisFiles) + " analysis files for " + juce::String(rows) + " tracks";
    return {};
}

juce::String CdjExport::Result::describe() const
{
    if (error.isNotEmpty())
        return "CDJ export failed: " + error;

    auto text = juce::String(tracks) + (tracks == 1 ? " track" : " tracks") + " (" +
                juce::String(analysisFiles - withoutGrid) + " with beat grids, " + fileSize(bytesCopied) + " copied)";
    if (alreadyThere > 0)
        text << ", " << alreadyThere << " already there";
    if (missing > 0)
        text << ", " << missing << " missing";
    if (streamOnly > 0)
        text << ", " << streamOnly << " that only stream";
    if (withoutGrid > 0)
        text << ", " << withoutGrid << " WITHOUT a grid (no tempo known - analyse them first)";
    if (nameClashes > 0)
        text << ", " << nameClashes << " renamed to avoid a clash";
    if (note.isNotEmpty())
        text << " - " << note;
    return text;
}

juce::String CdjExport::safeName(const juce::String& text, const juce::String& fallback)
{
    // Other characters are dropped and not replaced: "Café" becomes "Caf". A title with no kept
    // character ends up empty and takes the fallback.
    static const char* const kept = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ._-()&'+,!";

    // FAT and exFAT drop trailing dots and spaces on disk; a name that kept them would
    // name a file the stick does not hold under that name.
    auto name = juce::File::createLegalFileName(text).trim().retainCharacters(kept).trim();
    name = droppingTrailingDotsAndSpaces(name);
    if (name.isEmpty())
        return fallback;
    // The cut at 60 can land just behind a space or dot, so the end is cleaned a second time.
    name = droppingTrailingDotsAndSpaces(name.substring(0, 60));
    // Still needed after the first test: a name whose first 60 characters are all dots is empty by
    // now.
    return name.isNotEmpty() ? name : fallback;
}

juce::String CdjExport::analysisPathFor(int index)
{
    const auto hex = [](juce::int64 value, int digits)
    { return juce::String::toHexString(value).toUpperCase().paddedLeft('0', digits); };
    // The first folder holds only the low 12 bits and repeats after 4096 tracks; the second holds
    // the whole index and keeps the paths apart. Track 4097 (hex 1001) goes to P001/00001001,
    // beside track 1 in P001/00000001.
    return "/PIONEER/USBANLZ/P" + hex(index & 0xFFF, 3) + "/" + hex((juce::int64)(juce::uint32)index, 8) +
           "/ANLZ0000.DAT";
}

juce::String CdjExport::cutForDatabase(const juce::String& text)
{
    int units = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        // The position is saved before the step, so the cut falls in front of the character that
        // goes over the limit. With 999 units used, a character above U+FFFF would make 1001, and
        // the text ends at 999 units.
        const auto before = p;
        units += p.getAndAdvance() >= 0x10000 ? 2 : 1;
        if (units > longestDatabaseText)
            return juce::String(text.getCharPointer(), before);
    }
    return text;
}

bool CdjExport::readWaveformPreview(const juce::File& audio, AnlzWriter& writer)
{
    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(audio));
    if (reader == nullptr || reader->lengthInSamples < 1)
        return false;

    const auto length = reader->lengthInSamples;
    // Four minutes at 44,100 Hz are 10,584,000 samples, or 26,460 per column. The division rounds
    // down, so fewer than previewColumns samples at the end belong to no column. The minimum of 1
    // serves files with fewer samples than columns.
    const auto step = juce::jmax((juce::int64)1, length / AnlzWriter::previewColumns);
    const auto channels = juce::jlimit(1, previewChannels, (int)reader->numChannels);
    juce::AudioBuffer<float> buffer(channels, (int)juce::jmin(step, (juce::int64)previewChunk));

    // Both lists have their full length from the start, so the columns a very short file never
    // reaches stay at zero.
    std::vector<uint8_t> heights((size_t)AnlzWriter::previewColumns, 0);
    std::vector<uint8_t> whiteness((size_t)AnlzWriter::previewColumns, 0);
    for (int column = 0; column < AnlzWriter::previewColumns && column * step < length; ++column)
    {
        const auto start = column * step;
        // When a column spans more than previewChunk samples, only its beginning is read, which
        // bounds memory and time for very long files.
        const auto count = (int)juce::jmin(length - start, step, (juce::int64)previewChunk);
        // Cleared for each column, so that samples the reader does not fill cannot carry over from
        // the column before.
        buffer.clear();
        reader->read(buffer.getArrayOfWritePointers(), channels, start, count);

        float peak = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto* samples = buffer.getReadPointer(channel);
            for (int i = 0; i < count; ++i)
                if (std::abs(samples[i]) > peak) // a NaN sample never wins
                    peak = std::abs(samples[i]);
        }
        // The square root lifts quiet passages: a peak of 0.25 gives 31 x 0.5 = 15.5, rounded to
        // 16, where a linear scale would give 8. Peaks above 1.0 are held at 31.
        const auto height = std::round(31.0 * std::sqrt(juce::jlimit(0.0, 1.0, (double)peak)));
        heights[(size_t)column] = (uint8_t)juce::jlimit(0, 31, (int)height);
        whiteness[(size_t)column] = 4;
    }
    writer.setWaveformPreview(std::move(heights), std::move(whiteness));
    return true;
}
} // namespace zorvan
