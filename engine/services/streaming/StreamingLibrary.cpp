/*
 * Carries catalogue answers into the track library and matches streaming tracks with local files.
 * The playlist import pages through a provider, stores each track under its URI and then builds
 * the crate from the collected paths. The identify walk goes track by track: it settles what to
 * ask, queries the provider, judges the first candidate with trackMatch and fills in the gaps.
 * Nothing is kept between calls except what the library stores, including its mark for tracks
 * already tried.
 */
#include "engine/services/streaming/StreamingLibrary.h"

#include "engine/library/import/NameFromFile.h"
#include "engine/services/http/TrackMatch.h"

namespace zorvan
{
namespace
{
// Ends the paging even when a provider keeps returning a next cursor.
constexpr int maxPlaylistPages = 200;

// The file name without its extension, from a path text of any platform.
juce::String fileStem(const juce::String& path)
{
    // When a separator is absent the whole text is kept, so both cuts can be applied to any path.
    // Only the last extension goes: "mixes/a.b.mp3" gives "a.b".
    const auto name = path.fromLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("\\", false, false);
    return name.containsChar('.') ? name.upToLastOccurrenceOf(".", false, false) : name;
}

// The page must hold at least one item, because front() is read straight away; identifyLocalTracks
// handles empty pages before it gets here.
bool acceptedOnTitleAlone(const juce::String& artist, const juce::String& title, const Page<StreamingTrack>& page)
{
    const auto& best = page.items.front();
    if (artist.trim().isNotEmpty() || trackMatch::similarity(title, best.title) <= trackMatch::acceptanceLine ||
        trackMatch::isPlaceholderTitle(title))
        return false;
    // Every answer with a matching title must agree with the first on the artist. "Hello" answered
    // with both Adele and Lionel Richie is refused. The first item is checked against itself too,
    // so a best answer without an artist is refused as well.
    for (const auto& item : page.items)
        if (trackMatch::similarity(title, item.title) > trackMatch::acceptanceLine &&
            !trackMatch::sameArtist(best.artist, item.artist))
            return false;
    return true;
}
} // namespace

juce::String RepairSummary::describe() const
{
    if (message.isNotEmpty())
        return message;
    juce::String line;
    line << lookedAt << " looked at, " << identified << " identified";
    // The bracketed counts are subsets of the number just before them, so each has to follow its
    // parent directly.
    if (titleOnly > 0)
        line << " (" << titleOnly << " on the title alone)";
    if (filledIn > 0)
        line << ", " << filledIn << " filled in";
    if (filledWithCode > 0)
        line << " (" << filledWithCode << " with a code)";
    if (notFound > 0)
        line << ", " << notFound << " not in the database";
    if (tooUnlike > 0)
        line << ", " << tooUnlike << " too unlike what came back";
    if (notAsked > 0)
        line << ", " << notAsked << " could not be asked";
    if (skipped > 0)
        line << ", " << skipped << " skipped";
    return line;
}

TrackLibrary::ExternalTrack asExternalTrack(const StreamingTrack& track, const juce::String& source)
{
    TrackLibrary::ExternalTrack external;
    external.path = track.uri.toString();
    external.title = track.title;
    external.artist = track.artist;
    external.album = track.album;
    external.key = track.key;
    external.bpm = track.bpm;
    external.isrc = track.isrc;
    external.source = source;
    return external;
}

ImportSummary importStreamingPlaylist(TrackLibrary& library, StreamingProvider& provider,
                                      const StreamingPlaylist& playlist)
{
    ImportSummary summary;
    if (!playlist.uri.isValid())
    {
        summary.error = "not a playlist";
        return summary;
    }

    summary.libraries = 1;
    juce::StringArray paths;
    juce::String cursor;
    for (int pageNumber = 0; pageNumber < maxPlaylistPages; ++pageNumber)
    {
        const auto page = provider.playlistTracks(playlist.uri, cursor);
        if (page.error.isNotEmpty())
        {
            // Leaving the loop instead of returning lets the crate be built from the earlier
            // pages, so a summary can carry both an error and counts.
            summary.error = page.error;
            break;
        }
        for (const auto& item : page.items)
        {
            const auto path = item.uri.toString();
            if (path.isEmpty())
                continue;
            if (library.storeExternalTrack(asExternalTrack(item, provider.id())))
                ++summary.tracks;
            // The path joins the crate whatever storeExternalTrack returned, while summary.tracks
            // counts only the calls that returned true, so the two numbers can differ.
            paths.add(path);
        }
        if (page.nextCursor.isEmpty())
            break;
        cursor = page.nextCursor;
    }

    if (!paths.isEmpty())
    {
        const auto name = playlist.name.isNotEmpty() ? playlist.name : provider.displayName() + " playlist";
        if (library.storeCrate(name, provider.id(), paths))
            ++summary.crates;
    }
    else if (summary.error.isEmpty())
        summary.error = "the playlist is empty";
    return summary;
}

juce::String findLocalCounterpart(const std::vector<TrackLibrary::LibraryTrack>& localTracks,
                                  const StreamingTrack& track)
{
    // This pass covers the whole list before any names are compared, so an equal code wins over a
    // better-scoring name elsewhere. Empty codes are excluded on both sides, otherwise two tracks
    // without one would match.
    if (track.isrc.isNotEmpty())
        for (const auto& local : localTracks)
            if (local.isrc.isNotEmpty() && local.isrc.equalsIgnoreCase(track.isrc) && !isStreamingPath(local.path))
                return local.path;

    const TrackLibrary::LibraryTrack* best = nullptr;
    int bestScore = -1;
    for (const auto& local : localTracks)
    {
        if (isStreamingPath(local.path))
            continue;
        const int score = trackMatch::score(local.artist, local.title, track.artist, track.title);
        // The strict comparison keeps the earliest track on a tie. best points into the caller's
        // vector, which is why the loop variable has to be a reference.
        if (score > bestScore)
        {
            bestScore = score;
            best = &local;
        }
    }
    return best != nullptr && bestScore > trackMatch::acceptanceLine ? best->path : juce::String();
}

// Each track visited ends in exactly one of skipped, notAsked, notFound, tooUnlike or identified,
// and lookedAt is the sum of the last four. A new way out of the loop has to keep this balance.
RepairSummary identifyLocalTracks(TrackLibrary& library, StreamingProvider& provider,
                                  const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                  const std::function<bool()>& shouldStop,
                                  const std::function<void(int, int, const juce::String&)>& progress, bool retryTried)
{
    RepairSummary summary;
    if (!library.isOpen())
    {
        summary.message = "no library open";
        return summary;
    }
    if (!provider.isConfigured())
    {
        summary.message = provider.displayName() + " is not configured";
        return summary;
    }

    const int total = (int)tracks.size();
    int position = 0;
    for (const auto& record : tracks)
    {
        // Stopping breaks out rather than returning, so the checkpoint after the loop still runs
        // and the counts so far are reported.
        if (shouldStop && shouldStop())
            break;
        ++position;
        if (isStreamingPath(record.path))
        {
            ++summary.skipped;
            continue;
        }

        auto artist = record.artist;
        auto title = record.title;
        if (artist.trim().isEmpty())
        {
            const auto parsed = nameFromFile::parse(fileStem(record.path));
            // Artist and title are replaced together so that both come from the same source. If
            // the file name yields no artist, the library's own title stays.
            if (parsed.artist.isNotEmpty())
            {
                artist = parsed.artist;
                title = parsed.title;
            }
        }
        title = nameFromFile::searchable(title);

        // This looks at the stored record, not at the artist just parsed from the file name, so a
        // track with a parsed name still counts as lacking its artist.
        const bool nothingMissing = record.artist.isNotEmpty() && record.album.isNotEmpty() && record.isrc.isNotEmpty();
        // The title is tested after searchable has run, because that step may change it.
        if (title.trim().isEmpty() || nothingMissing || (!retryTried && record.identifyTried))
        {
            ++summary.skipped;
            continue;
        }

        ++summary.lookedAt;
        const auto named = artist.isEmpty() ? title : artist + " - " + title;
        if (progress)
            progress(position, total, named);

        const auto page = provider.identify(artist, title);
        if (page.error.isNotEmpty())
        {
            // The track is not marked as tried here, so a later walk asks again once requests
            // succeed; an empty answer or a refused one is marked and then skipped unless
            // retryTried is set.
            ++summary.notAsked;
            juce::Logger::writeToLog("identify: " + artist + " - " + title + "  ->  " + page.error);
            continue;
        }
        if (page.items.empty())
        {
            library.markIdentifyTried(record.path);
            ++summary.notFound;
            continue;
        }

        const auto& best = page.items.front();
        const int score = trackMatch::score(artist, title, best.artist, best.title);
        const bool outright = score > trackMatch::acceptanceLine;
        // A track without an artist scores at most 70 and is never outright, so an exact "Blue
        // Monday" can pass only through the title-alone rule.
        if (!outright && !acceptedOnTitleAlone(artist, title, page))
        {
            library.markIdentifyTried(record.path);
            ++summary.tooUnlike;
            juce::Logger::writeToLog("identify: " + artist + " - " + title + "  vs  " + best.artist + " - " +
                                     best.title + "  scored " + juce::String(score));
            continue;
        }

        ++summary.identified;
        // Accepted tracks are marked too: the answer may itself lack an album or code, and the
        // track would otherwise be asked about on every walk.
        library.markIdentifyTried(record.path);
        if (!outright)
        {
            ++summary.titleOnly;
            juce::Logger::writeToLog("identify: " + title + "  ->  " + best.artist + " - " + best.title +
                                     "  (title alone, and every answer agreed on the artist)");
        }

        TrackLibrary::ExternalTrack found;
        found.path = record.path;
        found.title = best.title;
        found.artist = best.artist;
        found.album = best.album;
        // An ISRC stands for one particular recording, and findLocalCounterpart takes an equal
        // code without comparing names, so a match on the title alone does not pass its code on.
        found.isrc = outright ? best.isrc : juce::String();
        if (library.fillMissingMetadata(found))
        {
            ++summary.filledIn;
            // The code is counted only when the record had none before, since fillMissingMetadata
            // may have completed for the sake of another field.
            if (found.isrc.isNotEmpty() && record.isrc.isEmpty())
                ++summary.filledWithCode;
        }
    }

    library.checkpoint();
    return summary;
}
} // namespace zorvan
