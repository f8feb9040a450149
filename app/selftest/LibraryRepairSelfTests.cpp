/*
 * Runs two repairs on the library it is given and logs what they did: names parsed again from file
 * names, and gaps filled from the metadata service. Both tests pick their tracks from a listing
 * according to an environment variable. What ran on the calling thread is then compared with a
 * second listing, old rows matched to new ones by path. The long identify modes skip that
 * comparison: they move the chosen rows into the IdentifyJob, which also writes the closing line.
 */
#include "app/selftest/IdentifyJob.h"
#include "app/selftest/LibrarySelfTests.h"
#include "app/selftest/SelfTestReport.h"
#include "engine/library/import/ImportJobs.h"
#include "engine/services/streaming/ProviderRegistry.h"
#include "engine/services/streaming/StreamingLibrary.h"

#include <map>

namespace zorvan
{
namespace
{
// The default mode runs on the calling thread, so this cap bounds how long that thread is held.
constexpr int identifiedHereAtMost = 8;

// Keyed by path so that a row can be found again after a repair; emplace keeps the first row if a
// path occurs twice.
std::map<juce::String, TrackLibrary::LibraryTrack> byPath(const std::vector<TrackLibrary::LibraryTrack>& tracks)
{
    std::map<juce::String, TrackLibrary::LibraryTrack> rows;
    for (const auto& track : tracks)
        rows.emplace(track.path, track);
    return rows;
}

// A title of blanks counts as none and rules the track out in every mode. A track with an artist
// but no album is refused for titlesOnly and chosen otherwise.
bool hasAGapToFill(const TrackLibrary::LibraryTrack& track, bool titlesOnly)
{
    if (track.title.trim().isEmpty())
        return false;
    if (titlesOnly)
        return track.artist.trim().isEmpty();
    return track.artist.isEmpty() || track.album.isEmpty();
}

// Stays silent for a track whose path is gone or whose artist, title, album and ISRC are all as
// they were.
void logWhatBecameOf(TrackLibrary& library, const std::vector<TrackLibrary::LibraryTrack>& asked)
{
    const auto now = byPath(library.listTracks(-1));
    for (const auto& before : asked)
    {
        const auto found = now.find(before.path);
        if (found == now.end())
            continue;
        const auto& after = found->second;
        if (after.artist == before.artist && after.title == before.title && after.album == before.album &&
            after.isrc == before.isrc)
            continue;
        selftest::log("  became: [" + after.artist + "] [" + after.title + "]");
        if (after.album.isNotEmpty())
            selftest::log("  album: " + after.album);
        if (after.isrc.isNotEmpty())
            selftest::log("  ISRC: " + after.isrc);
    }
}
} // namespace

namespace selftest
{
std::vector<TrackLibrary::LibraryTrack> reparseSelection(const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                                         const juce::String& mode)
{
    if (mode == "all")
        return tracks;
    std::vector<TrackLibrary::LibraryTrack> chosen;
    for (const auto& track : tracks)
    {
        // The cap counts chosen tracks, not tracks looked at: if every tenth row lacks an artist,
        // the walk ends just after row 300.
        if (chosen.size() >= (size_t)reparseChosenAtMost)
            break;
        if (track.artist.isEmpty() && track.title.isNotEmpty())
            chosen.push_back(track);
    }
    return chosen;
}
} // namespace selftest

void runReparseTest(TrackLibrary& library)
{
    selftest::log({});
    selftest::log("=== reparse ===");
    const auto mode = juce::SystemStats::getEnvironmentVariable("ZORVAN_REPARSE_TEST", "0");
    const auto chosen = selftest::reparseSelection(library.listTracks(-1), mode);
    selftest::log("  " + reparseFilenames(library, chosen).describe());

    // chosen still holds the old values, so only a fresh listing shows what the reparse stored.
    const auto now = byPath(library.listTracks(-1));
    int shown = 0;
    for (const auto& before : chosen)
    {
        // Only printed changes count towards this limit; unchanged rows are passed over.
        if (shown >= selftest::reparseShownAtMost)
            break;
        const auto found = now.find(before.path);
        if (found == now.end() || (found->second.artist == before.artist && found->second.title == before.title))
            continue;
        selftest::log("  [" + before.artist + "] [" + before.title + "]");
        selftest::log("    -> [" + found->second.artist + "] [" + found->second.title + "]");
        ++shown;
    }
    selftest::log("=== end reparse ===");
}

void runIdentifyTest(TrackLibrary& library, IdentifyJob& job)
{
    selftest::log({});
    selftest::log("=== identify ===");
    auto* provider = ProviderRegistry::instance().find("musicbrainz");
    if (provider == nullptr)
    {
        selftest::log("  no MusicBrainz provider in this build");
        selftest::log("=== end identify ===");
        return;
    }

    const auto value = juce::SystemStats::getEnvironmentVariable("ZORVAN_IDENTIFY_TEST", "0");
    const bool titles = value == "titles", all = value == "all";
    std::vector<TrackLibrary::LibraryTrack> chosen;
    for (const auto& track : library.listTracks(-1))
    {
        if (!titles && !all && chosen.size() >= (size_t)identifiedHereAtMost)
            break;
        if (hasAGapToFill(track, titles))
            chosen.push_back(track);
    }
    if (chosen.empty())
    {
        selftest::log("  nothing in the library with a title and a gap to fill");
        selftest::log("=== end identify ===");
        return;
    }

    if (titles || all)
    {
        // Taken before the call, because the move may leave chosen empty.
        const auto count = (int)chosen.size();
        // Only the titles mode passes true for retryTried. On success no closing line is logged
        // here, since the job writes it when the walk ends.
        if (job.start(library, *provider, std::move(chosen), titles))
            selftest::log("  asking about " + juce::String(count) + " tracks on a background thread");
        else
        {
            selftest::log("  an identify job is running already");
            selftest::log("=== end identify ===");
        }
        return;
    }

    for (const auto& track : chosen)
        selftest::log("  asking:  [" + track.artist + "] [" + track.title + "]");
    const auto summary = identifyLocalTracks(
        library, *provider, chosen, {},
        [](int done, int total, const juce::String& text)
        { selftest::log("  " + juce::String(done) + "/" + juce::String(total) + "  " + text); },
        false);
    selftest::log("  " + summary.describe());
    logWhatBecameOf(library, chosen);
    selftest::log("=== end identify ===");
}
} // namespace zorvan
