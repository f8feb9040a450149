/*
 * Imports the Serato libraries found on the volumes into the track library and logs what came in.
 * Each folder is read by the importer, then its tracks and crates are stored and counted. The
 * tempo comparison runs last, over the library as a whole, so it can include the tracks just
 * imported.
 */
#include "app/selftest/LibrarySelfTests.h"

#include "app/selftest/SelfTestReport.h"
#include "engine/library/import/SeratoImporter.h"

#include <cmath>

namespace zorvan
{
namespace selftest
{
juce::String bpmVerdict(double ours, double theirs)
{
    const double ratio = theirs > 0.0 ? ours / theirs : 0.0;
    // The difference is judged before the ratio, so 128 against 126.5 is a match. 174 against 87
    // has a ratio of 2.0 and is OURS DOUBLE, 87 against 174 is OURS HALF. With no imported tempo
    // the ratio is 0, which fits neither.
    if (std::abs(ours - theirs) <= 2.0)
        return "match";
    if (std::abs(ratio - 2.0) < 0.05)
        return "OURS DOUBLE";
    if (std::abs(ratio - 0.5) < 0.05)
        return "OURS HALF";
    return "DISAGREE";
}

juce::String bpmCrossCheckRow(const TrackLibrary::BpmComparison& row)
{
    const double ours = row.analysedBpm, theirs = row.importedBpm;
    const double ratio = theirs > 0.0 ? ours / theirs : 0.0;
    return cell(ours, 1, 7) + " |" + cell(theirs, 1, 7) + " |" + cell(ours - theirs, 1, 6) + " |" + cell(ratio, 2, 6) +
           " | " + bpmVerdict(ours, theirs) + "  " + row.artist + " - " + row.title;
}
} // namespace selftest

namespace
{
// Totals over all folders: a track whose file is not found counts in both tracks and missing.
struct ImportCounts
{
    int tracks = 0, crates = 0, missing = 0;
};

// The source name marks the row as Serato's; storeCrate is given the same word for the crates.
TrackLibrary::ExternalTrack asSeratoRow(const SeratoImporter::Track& track)
{
    TrackLibrary::ExternalTrack row;
    row.path = track.path;
    row.title = track.title;
    row.artist = track.artist;
    row.album = track.album;
    row.genre = track.genre;
    row.key = track.key;
    row.source = "serato";
    row.bpm = track.bpm;
    return row;
}

void importOne(TrackLibrary& library, const juce::File& folder, ImportCounts& counts)
{
    const auto result = SeratoImporter::importFrom(folder);
    // An error ends this folder only: nothing of it is stored or counted, and the caller goes on
    // to the next.
    if (result.error.isNotEmpty())
    {
        selftest::log("  " + folder.getFullPathName() + ": " + result.error);
        return;
    }
    selftest::log("  " + folder.getFullPathName() + "  [" + result.version.trim() + "]  " +
                  juce::String((int)result.tracks.size()) + " tracks, " + juce::String((int)result.crates.size()) +
                  " crates");
    for (const auto& track : result.tracks)
    {
        // Stored before the file is looked for, so a track whose file is absent still enters the
        // library and is only marked in the log.
        library.storeExternalTrack(asSeratoRow(track));
        ++counts.tracks;
        auto line = "    " + selftest::cell(track.bpm, 1, 6) + " BPM  " + track.artist + " - " + track.title;
        if (!selftest::namesAnExistingFile(track.path))
        {
            line += "   [file not found]";
            ++counts.missing;
        }
        selftest::log(line);
    }
    for (const auto& crate : result.crates)
    {
        library.storeCrate(crate.name, "serato", crate.paths);
        ++counts.crates;
        selftest::log("    crate '" + crate.name + "': " + juce::String(crate.paths.size()) + " tracks");
    }
}

void logCrossCheck(TrackLibrary& library)
{
    const auto rows = library.compareBpm();
    // Having nothing to compare is reported as a plain line, not as a failure.
    if (rows.empty())
    {
        selftest::log("no BPM comparison yet - a track must be both imported and analysed by ZORVAN DECK for its "
                      "tempo to be compared");
        return;
    }
    selftest::log({});
    selftest::log("BPM cross-check against Serato:");
    selftest::log("   ours | theirs |  diff | ratio | track");
    for (const auto& row : rows)
        selftest::log(selftest::bpmCrossCheckRow(row));
}
} // namespace

void runSeratoImportTest(TrackLibrary& library)
{
    const auto folders = SeratoImporter::findLibraries();
    selftest::log({});
    selftest::log("=== Serato import ===");
    if (folders.isEmpty())
    {
        // Closed like every other report, so that a reader of the log sees where it ends.
        selftest::log("no _Serato_ folder found on any volume");
        selftest::log("=== end Serato import ===");
        selftest::log({});
        return;
    }

    // Shared by all folders, so two libraries of 10 and 5 tracks are reported as 15.
    ImportCounts counts;
    for (const auto& folder : folders)
        importOne(library, folder, counts);

    auto totals = "imported " + juce::String(counts.tracks) + " tracks, " + juce::String(counts.crates) + " crates";
    if (counts.missing > 0)
        totals += "  (" + juce::String(counts.missing) + " files not on disk)";
    selftest::log(totals);

    logCrossCheck(library);
    selftest::log("=== end Serato import ===");
    selftest::log({});
}
} // namespace zorvan
