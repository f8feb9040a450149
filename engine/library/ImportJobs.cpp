/*
 * Fills the track library from other DJ programs' libraries or from a plain folder, and reads file
 * names again for tracks already in it. Each import job takes parsed results from an importer,
 * turns every track into an ExternalTrack through recordOf() and counts what the library accepted
 * in an ImportSummary. An error text in the summary means that the job as a whole brought nothing
 * in; one unreadable library among several is only logged. reparseFilenames() relies on
 * plainSplit() to recognise names that nobody has changed since they were split from the file
 * name.
 */
#include "engine/library/ImportJobs.h"

#include "engine/library/ImportText.h"
#include "engine/library/NameFromFile.h"
#include "engine/library/RekordboxImporter.h"
#include "engine/library/SeratoImporter.h"
#include "engine/library/VirtualDjImporter.h"
#include "engine/services/StreamingUri.h"

namespace zorvan
{
namespace
{
TrackLibrary::ExternalTrack recordOf(const juce::String& path, const juce::String& title, const juce::String& artist,
                                     const juce::String& album, const juce::String& genre, const juce::String& key,
                                     double bpm, const char* source)
{
    TrackLibrary::ExternalTrack record;
    record.path = path;
    record.title = title;
    record.artist = artist;
    record.album = album;
    record.genre = genre;
    record.key = key;
    record.source = source;
    record.bpm = bpm;
    return record;
}

// A track whose file cannot be found is still stored. It is counted as missing whether or not the
// library accepts the record, so missingFiles can exceed tracks.
void storeTrack(TrackLibrary& library, const TrackLibrary::ExternalTrack& record, ImportSummary& summary)
{
    if (library.storeExternalTrack(record))
        ++summary.tracks;
    if (!importText::fileExistsAt(record.path))
        ++summary.missingFiles;
}

void storeCrate(TrackLibrary& library, const juce::String& name, const char* source, const juce::StringArray& paths,
                ImportSummary& summary)
{
    if (library.storeCrate(name, source, paths))
        ++summary.crates;
}

// The first loop becomes the track's saved loop; numbered markers 0 to 7 become hot
// cues (rekordbox lets later loops in as cues at their start, VirtualDJ drops them).
// Cues are replaced only when there is at least one, so a track keeps cues set before.
template <typename Marker>
void storeMarkers(TrackLibrary& library, const juce::String& path, const std::vector<Marker>& markers,
                  bool laterLoopsAreCues)
{
    std::vector<TrackLibrary::StoredCue> cues;
    bool loopSaved = false;
    for (const auto& marker : markers)
    {
        // The first loop is saved whatever its number, even one outside 0 to 7, and it takes no
        // cue slot. With a loop from 10 to 18 s, a cue numbered 2 at 30 s and a loop numbered 3
        // from 40 s, rekordbox gives the saved loop and cues in slots 2 and 3; VirtualDJ gives the
        // loop and slot 2.
        if (marker.isLoop && !loopSaved)
        {
            library.saveLoop(path, marker.start, marker.end, 0.0, false);
            loopSaved = true;
            continue;
        }
        if (marker.isLoop && !laterLoopsAreCues)
            continue;
        if (marker.num < 0 || marker.num > 7)
            continue;
        TrackLibrary::StoredCue cue;
        cue.slot = marker.num;
        cue.positionSeconds = marker.start;
        cue.label = marker.name;
        cue.colour = (juce::uint32)marker.colour;
        cues.push_back(cue);
    }
    // saveCues() gets the whole set in one call, so it has to come after the loop over the
    // markers.
    if (!cues.empty())
        library.saveCues(path, cues);
}

// "Artist - Title" split at the first " - ", as a name would be stored had nothing
// better been known.
nameFromFile::Parsed plainSplit(const juce::String& name)
{
    const int at = name.indexOf(" - ");
    // Covers both no separator (-1) and a name that starts with one (0), where the artist would be
    // empty. Otherwise "A - B - C" gives artist "A" and title "B - C"; the 3 skips the separator
    // itself.
    if (at <= 0)
        return {{}, name};
    return {name.substring(0, at).trim(), name.substring(at + 3).trim()};
}
} // namespace

juce::String ReparseSummary::describe() const
{
    // Tracks left as edited are part of lookedAt but are not mentioned when nothing changed.
    // Otherwise the text reads like "3 of 10 names read better, 2 left as edited".
    if (changed == 0)
        return juce::String(lookedAt) + " names read again, none needed changing";
    auto text = juce::String(changed) + " of " + juce::String(lookedAt) + " names read better";
    if (handEdited > 0)
        text << ", " << handEdited << " left as edited";
    if (streamOnly > 0)
        text << ", " << streamOnly << " that only stream";
    return text;
}

ImportSummary importSeratoLibraries(TrackLibrary& library)
{
    ImportSummary summary;
    const auto folders = SeratoImporter::findLibraries();
    if (folders.isEmpty())
    {
        summary.error = "no Serato library found on any drive";
        return summary;
    }
    for (const auto& folder : folders)
    {
        const auto result = SeratoImporter::importFrom(folder);
        // One bad library must not stop the others, so its error goes to the log and the summary's
        // error stays empty as long as another can be read.
        if (result.error.isNotEmpty())
        {
            juce::Logger::writeToLog("import: " + folder.getFullPathName() + ": " + result.error);
            continue;
        }
        ++summary.libraries;
        for (const auto& track : result.tracks)
            storeTrack(library,
                       recordOf(track.path, track.title, track.artist, track.album, track.genre, track.key, track.bpm,
                                "serato"),
                       summary);
        for (const auto& crate : result.crates)
            storeCrate(library, crate.name, "serato", crate.paths, summary);
    }
    if (summary.libraries == 0)
        summary.error = "found a Serato folder but could not read it";
    return summary;
}

ImportSummary importRekordboxXml(TrackLibrary& library, const juce::File& file)
{
    ImportSummary summary;
    const auto result = RekordboxImporter::importFrom(file);
    if (result.error.isNotEmpty())
    {
        summary.error = result.error;
        return summary;
    }
    summary.libraries = 1;
    for (const auto& track : result.tracks)
    {
        storeTrack(library,
                   recordOf(track.path, track.title, track.artist, track.album, track.genre, track.key, track.bpm,
                            "rekordbox"),
                   summary);
        storeMarkers(library, track.path, track.markers, true);
    }
    for (const auto& playlist : result.playlists)
        storeCrate(library, playlist.name, "rekordbox", playlist.paths, summary);
    if (result.unreadable > 0)
        juce::Logger::writeToLog("rekordbox: " + juce::String(result.unreadable) +
                                 " entries had a location we could not read");
    // The file was readable, so libraries stays 1 even with this error; callers have to look at
    // the error text, not at that count.
    if (summary.tracks == 0 && summary.crates == 0)
        summary.error = "nothing in " + file.getFileName() + " could be imported";
    return summary;
}

ImportSummary importVirtualDjLibraries(TrackLibrary& library)
{
    ImportSummary summary;
    const auto databases = VirtualDjImporter::findDatabases();
    if (databases.isEmpty())
    {
        summary.error = "no VirtualDJ database found on any drive";
        return summary;
    }
    for (const auto& database : databases)
    {
        const auto result = VirtualDjImporter::importFrom(database);
        if (result.error.isNotEmpty())
        {
            juce::Logger::writeToLog("virtualdj: " + database.getFullPathName() + ": " + result.error);
            continue;
        }
        ++summary.libraries;
        for (const auto& track : result.tracks)
        {
            storeTrack(library,
                       recordOf(track.path, track.title, track.artist, track.album, track.genre, track.key,
                                track.bpm, "virtualdj"),
                       summary);
            // VirtualDJ's later loops are dropped here, while the rekordbox import passes true and
            // keeps them as cues.
            storeMarkers(library, track.path, track.cues, false);
        }
        for (const auto& playlist : result.playlists)
            storeCrate(library, playlist.name, "virtualdj", playlist.paths, summary);
        if (result.noPath > 0)
            juce::Logger::writeToLog("virtualdj: " + juce::String(result.noPath) + " entries had no readable path");
        // The folder logged is two levels above the database file: for
        // /media/usb/VirtualDJ/database.xml that is /media/usb.
        if (result.relocated > 0)
            juce::Logger::writeToLog("virtualdj: " + juce::String(result.relocated) + " paths found again under " +
                                     database.getParentDirectory().getParentDirectory().getFullPathName());
    }
    if (summary.libraries == 0)
        summary.error = "found a VirtualDJ folder but could not read it";
    return summary;
}

ImportSummary importFolder(TrackLibrary& library, const juce::File& folder, bool recursive)
{
    ImportSummary summary;
    if (!folder.isDirectory())
    {
        summary.error = "not a folder: " + folder.getFullPathName();
        return summary;
    }
    // A folder without audio files is no error: the summary then shows one library and no tracks.
    summary.libraries = 1;
    for (const auto& file : importText::filesWithExtensions(
             folder, recursive, {"mp3", "wav", "flac", "aiff", "aif", "ogg", "m4a", "wma"}))
    {
        // The file name is the only source here: tags are not read, so album, genre and key stay
        // empty and the tempo is 0.
        const auto name = nameFromFile::parse(file.getFileNameWithoutExtension());
        // Stored without storeTrack(), as these files have just been listed from the disk;
        // missingFiles therefore stays 0.
        if (library.storeExternalTrack(recordOf(file.getFullPathName(), name.title, name.artist, {}, {}, {}, 0.0,
                                                "files")))
            ++summary.tracks;
    }
    return summary;
}

ReparseSummary reparseFilenames(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& tracks)
{
    ReparseSummary summary;
    for (const auto& track : tracks)
    {
        // A streaming URI has no file name to read, so it is counted apart and left out of
        // lookedAt.
        if (isStreamingPath(track.path))
        {
            ++summary.streamOnly;
            continue;
        }
        ++summary.lookedAt;
        const auto name = importText::nameWithoutExtension(track.path);
        // Such a track has been counted in lookedAt but lands in none of the other counts, so
        // those need not add up to it.
        if (name.isEmpty())
            continue;
        const auto plain = plainSplit(name);
        // Only names that still equal the plain split may be replaced; anything else is taken for
        // a person's edit. A name improved by an earlier run no longer equals it either, so a
        // later run counts it here and leaves it alone.
        if (track.artist != plain.artist || track.title != plain.title)
        {
            ++summary.handEdited;
            continue;
        }
        const auto parsed = nameFromFile::parse(name);
        // Comparing first avoids a needless write. For a name the parser splits just as plainly,
        // the track counts as unchanged; a write the library refuses is not counted at all.
        if (parsed.artist == plain.artist && parsed.title == plain.title)
            ++summary.unchanged;
        else if (library.updateNames(track.path, parsed.artist, parsed.title))
            ++summary.changed;
    }
    // Called once after the whole run instead of after each name, and also when no name was
    // changed.
    library.checkpoint();
    return summary;
}
} // namespace zorvan
