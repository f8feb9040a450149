/*
 * Runs the imports from other DJ programs and from plain folders, and reads file names again for
 * tracks already in the library. Each import follows one path: a reader parses its source into
 * memory, the tracks are turned into library records in path order, an ImportBatch stores them,
 * and crates follow once their tracks are stored. Sources that can exist several times are handled
 * one by one, so an unreadable one is logged and the rest still go in. The summary is shared with
 * the batch, which counts tracks and missing files while the functions here count libraries and
 * crates.
 */
#include "engine/library/import/ImportJobs.h"

#include "engine/foundation/StreamingUri.h"
#include "engine/library/import/ImportBatch.h"
#include "engine/library/import/ImportText.h"
#include "engine/library/import/NameFromFile.h"
#include "engine/library/import/RekordboxImporter.h"
#include "engine/library/import/SeratoImporter.h"
#include "engine/library/import/VirtualDjImporter.h"

#include <algorithm>
#include <numeric>

namespace zorvan
{
namespace
{
// The source is the short tag of the origin, such as "serato"; storeCrates is given the same tag
// for the crates of that import. Markers are added afterwards by the imports that have them.
TrackLibrary::ImportedTrack trackOf(const juce::String& path, const juce::String& title, const juce::String& artist,
                                    const juce::String& album, const juce::String& genre, const juce::String& key,
                                    double bpm, const char* source)
{
    TrackLibrary::ImportedTrack track;
    auto& record = track.record;
    record.path = path;
    record.title = title;
    record.artist = artist;
    record.album = album;
    record.genre = genre;
    record.key = key;
    record.source = source;
    record.bpm = bpm;
    return track;
}

// The reader's tracks in path order (tracks of one path keep theirs, so the last still
// wins). The imported rows, cues and loops are all indexed by path: a batch of
// neighbouring paths touches a few pages of each index, where a batch in the reader's
// order would touch (and write again) a page per track.
template <typename Track> std::vector<size_t> inPathOrder(const std::vector<Track>& tracks)
{
    // Sorts indices, so the tracks themselves are neither moved nor copied. Paths b, a, a give the
    // order 1, 2, 0: the two equal paths keep their sequence, which a plain std::sort would not
    // promise.
    std::vector<size_t> order(tracks.size());
    std::iota(order.begin(), order.end(), (size_t)0);
    std::stable_sort(order.begin(), order.end(),
                     [&tracks](size_t a, size_t b) { return tracks[a].path < tracks[b].path; });
    return order;
}

// The flush also stores the last, partly filled batch, so this is called even when there are no
// crates. When the import is to stop, no further crate is written; those stored before remain.
template <typename Crates>
void storeCrates(TrackLibrary& library, ImportBatch& batch, const char* source, const Crates& crates,
                 ImportSummary& summary)
{
    // The tracks first, so a crate never lands before the rows it lists.
    if (!batch.flush())
        return;
    for (const auto& crate : crates)
    {
        if (!batch.keepGoing())
            return;
        if (library.storeCrate(crate.name, source, crate.paths))
            ++summary.crates;
    }
}

// The first loop becomes the track's saved loop; numbered markers 0 to 7 become hot
// cues (rekordbox lets later loops in as cues at their start, VirtualDJ drops them).
// Cues replace the stored ones only when there is at least one, so a track keeps cues
// set before.
template <typename Marker>
void addMarkers(TrackLibrary::ImportedTrack& track, const std::vector<Marker>& markers, bool laterLoopsAreCues)
{
    // The first loop is taken whatever its number is, and does not become a cue as well. Take a
    // loop numbered 2, a cue numbered 0 and a loop numbered 3: the first is the saved loop, the
    // second goes to slot 0, and the third goes to slot 3 with laterLoopsAreCues or is dropped
    // without it.
    for (const auto& marker : markers)
    {
        if (marker.isLoop && !track.hasLoop)
        {
            track.hasLoop = true;
            track.loopStartSeconds = marker.start;
            track.loopEndSeconds = marker.end;
            continue;
        }
        if (marker.isLoop && !laterLoopsAreCues)
            continue;
        // Markers outside the eight slots, such as one numbered -1, are skipped.
        if (marker.num < 0 || marker.num > 7)
            continue;
        TrackLibrary::StoredCue cue;
        cue.slot = marker.num;
        cue.positionSeconds = marker.start;
        cue.label = marker.name;
        cue.colour = (juce::uint32)marker.colour;
        track.cues.push_back(cue);
    }
}

// "Artist - Title" split at the first " - ", as a name would be stored had nothing
// better been known.
nameFromFile::Parsed plainSplit(const juce::String& name)
{
    // Position 0 is treated like no separator, since the artist would be empty; the whole name is
    // then the title. "A - B - C" gives the artist "A" and the title "B - C".
    const int at = name.indexOf(" - ");
    if (at <= 0)
        return {{}, name};
    return {name.substring(0, at).trim(), name.substring(at + 3).trim()};
}
} // namespace

// With nothing changed the other counts are left out. Otherwise it reads like "12 of 40 names read
// better, 3 left as edited".
juce::String ReparseSummary::describe() const
{
    if (changed == 0)
        return juce::String(lookedAt) + " names read again, none needed changing";
    auto text = juce::String(changed) + " of " + juce::String(lookedAt) + " names read better";
    if (handEdited > 0)
        text << ", " << handEdited << " left as edited";
    if (streamOnly > 0)
        text << ", " << streamOnly << " that only stream";
    return text;
}

// One batch serves all folders, but storeCrates flushes it at the end of each, so the tracks of
// one library are stored before the next is read.
ImportSummary importSeratoLibraries(TrackLibrary& library, const ImportStopTest& shouldStop)
{
    ImportSummary summary;
    const auto folders = SeratoImporter::findLibraries();
    if (folders.isEmpty())
    {
        summary.error = "no Serato library found on any drive";
        return summary;
    }
    ImportBatch batch(library, summary, shouldStop);
    for (const auto& folder : folders)
    {
        if (!batch.keepGoing())
            break;
        const auto result = SeratoImporter::importFrom(folder);
        if (result.error.isNotEmpty())
        {
            juce::Logger::writeToLog("import: " + folder.getFullPathName() + ": " + result.error);
            continue;
        }
        ++summary.libraries;
        // Needs no stop test of its own: once the batch has stopped, add does nothing.
        for (const auto index : inPathOrder(result.tracks))
        {
            const auto& track = result.tracks[index];
            batch.add(trackOf(track.path, track.title, track.artist, track.album, track.genre, track.key, track.bpm,
                              "serato"));
        }
        storeCrates(library, batch, "serato", result.crates, summary);
    }
    // One readable library is enough for the import to count as a success; failures of the others
    // are found in the log.
    if (summary.libraries == 0)
        summary.error = "found a Serato folder but could not read it";
    return summary;
}

// Here a single file is the whole source, so a reader error ends the import and is passed on as it
// is.
ImportSummary importRekordboxXml(TrackLibrary& library, const juce::File& file, const ImportStopTest& shouldStop)
{
    ImportSummary summary;
    const auto result = RekordboxImporter::importFrom(file);
    if (result.error.isNotEmpty())
    {
        summary.error = result.error;
        return summary;
    }
    summary.libraries = 1;
    ImportBatch batch(library, summary, shouldStop);
    for (const auto index : inPathOrder(result.tracks))
    {
        const auto& track = result.tracks[index];
        auto imported =
            trackOf(track.path, track.title, track.artist, track.album, track.genre, track.key, track.bpm, "rekordbox");
        // Must come before the track is moved into the batch, which stores row, loop and cues
        // together.
        addMarkers(imported, track.markers, true);
        batch.add(std::move(imported));
    }
    storeCrates(library, batch, "rekordbox", result.playlists, summary);
    if (result.unreadable > 0)
        juce::Logger::writeToLog("rekordbox: " + juce::String(result.unreadable) +
                                 " entries had a location we could not read");
    // A file that yields only playlists is still a successful import.
    if (summary.tracks == 0 && summary.crates == 0)
        summary.error = "nothing in " + file.getFileName() + " could be imported";
    return summary;
}

// Works like the Serato import, with markers added; loops after the first are dropped here.
ImportSummary importVirtualDjLibraries(TrackLibrary& library, const ImportStopTest& shouldStop)
{
    ImportSummary summary;
    const auto databases = VirtualDjImporter::findDatabases();
    if (databases.isEmpty())
    {
        summary.error = "no VirtualDJ database found on any drive";
        return summary;
    }
    ImportBatch batch(library, summary, shouldStop);
    for (const auto& database : databases)
    {
        if (!batch.keepGoing())
            break;
        const auto result = VirtualDjImporter::importFrom(database);
        if (result.error.isNotEmpty())
        {
            juce::Logger::writeToLog("virtualdj: " + database.getFullPathName() + ": " + result.error);
            continue;
        }
        ++summary.libraries;
        for (const auto index : inPathOrder(result.tracks))
        {
            const auto& track = result.tracks[index];
            auto imported = trackOf(track.path, track.title, track.artist, track.album, track.genre, track.key,
                                    track.bpm, "virtualdj");
            addMarkers(imported, track.cues, false);
            batch.add(std::move(imported));
        }
        storeCrates(library, batch, "virtualdj", result.playlists, summary);
        if (result.noPath > 0)
            juce::Logger::writeToLog("virtualdj: " + juce::String(result.noPath) + " entries had no readable path");
        // Names the folder two levels above the database: for "/mnt/x/VirtualDJ/database.xml" that
        // is "/mnt/x".
        if (result.relocated > 0)
            juce::Logger::writeToLog("virtualdj: " + juce::String(result.relocated) + " paths found again under " +
                                     database.getParentDirectory().getParentDirectory().getFullPathName());
    }
    if (summary.libraries == 0)
        summary.error = "found a VirtualDJ folder but could not read it";
    return summary;
}

// Artist and title come from the file name alone; album, genre and key stay empty and the tempo is
// 0.
ImportSummary importFolder(TrackLibrary& library, const juce::File& folder, bool recursive,
                           const ImportStopTest& shouldStop)
{
    ImportSummary summary;
    if (!folder.isDirectory())
    {
        summary.error = "not a folder: " + folder.getFullPathName();
        return summary;
    }
    summary.libraries = 1;
    ImportBatch batch(library, summary, shouldStop);
    auto files =
        importText::filesWithExtensions(folder, recursive, {"mp3", "wav", "flac", "aiff", "aif", "ogg", "m4a", "wma"});
    files.sort(); // in path order, as the other imports write
    for (const auto& file : files)
    {
        const auto name = nameFromFile::parse(file.getFileNameWithoutExtension());
        // The file was just listed, so the check for its presence on disk is skipped.
        batch.add(trackOf(file.getFullPathName(), name.title, name.artist, {}, {}, {}, 0.0, "files"), false);
    }
    // There are no crates here to trigger the last flush. Of 1203 files, two batches of 500 are
    // stored by add and the last 203 by this call.
    batch.flush();
    return summary;
}

// Changes only names that still equal the plain split of the file name. For "A - B.mp3" stored as
// "A" and "B" the parser may supply something better; any other stored name is taken as edited by
// hand and kept.
ReparseSummary reparseFilenames(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks)
{
    ReparseSummary summary;
    for (const auto& track : tracks)
    {
        if (isStreamingPath(track.path))
        {
            ++summary.streamOnly;
            continue;
        }
        ++summary.lookedAt;
        const auto name = importText::nameWithoutExtension(track.path);
        if (name.isEmpty())
            continue;
        const auto plain = plainSplit(name);
        if (track.artist != plain.artist || track.title != plain.title)
        {
            ++summary.handEdited;
            continue;
        }
        const auto parsed = nameFromFile::parse(name);
        if (parsed.artist == plain.artist && parsed.title == plain.title)
            ++summary.unchanged;
        else if (library.updateNames(track.path, parsed.artist, parsed.title))
            ++summary.changed;
    }
    library.checkpoint();
    return summary;
}
} // namespace zorvan
