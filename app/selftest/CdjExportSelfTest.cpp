/*
 * Exports playable library tracks to a folder in the temporary directory, then parses the written
 * files and logs whether they match the export. runCdjExportTest selects the tracks, prepares the
 * target, runs the export and hands the exported count to reportCdjReadBack, which compares it
 * with the database and the analysis files. The target must pass its ownership and type test
 * before anything is deleted or written. A refused target or a library without playable tracks
 * ends the report early. The export folder stays on disk afterwards, and the next run empties it.
 */
#include "app/selftest/LibrarySelfTests.h"

#include "app/selftest/SelfTestReport.h"
#include "engine/library/export/AnlzWriter.h"
#include "engine/library/export/CdjExport.h"
#include "engine/library/export/PdbWriter.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvan
{
namespace selftest
{
namespace
{
constexpr const char* stickFolderName = "zorvan-cdj-test";

// Closes the report. The early returns of runCdjExportTest call it too, so a report that was
// opened gets its end line.
void endReport()
{
    log("=== end CDJ export ===");
    log({});
}

juce::String joined(const juce::StringArray& words)
{
    return words.joinIntoString(" ");
}
} // namespace

// The absolute test comes first because juce::File would resolve a relative path against the
// working directory, and an unrelated file there could then count as the track.
bool namesAnExistingFile(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile();
}

// Keeps the tracks whose file exists, in library order. Only the exact mode "all" lifts the limit;
// any other value, including the default "0", cuts the list to the first cdjSampleSize tracks.
std::vector<TrackLibrary::LibraryTrack> cdjSelection(const std::vector<TrackLibrary::LibraryTrack>& tracks,
                                                     const juce::String& mode)
{
    std::vector<TrackLibrary::LibraryTrack> kept;
    for (const auto& track : tracks)
        if (namesAnExistingFile(track.path))
            kept.push_back(track);
    // The size test matters: resize on a shorter list would pad it with empty tracks.
    if (mode != "all" && kept.size() > (size_t)cdjSampleSize)
        kept.resize((size_t)cdjSampleSize);
    return kept;
}

// Thins the progress to every tenth track and the last one. With 23 tracks, lines appear at 10, 20
// and 23; for other counts the result is empty and the caller logs nothing.
juce::String cdjProgressLine(int done, int total)
{
    // The export also reports the track it is about to copy as done 0.
    if (done <= 0 || (done % 10 != 0 && done != total))
        return {};
    return "  copied " + juce::String(done) + " of " + juce::String(total);
}

// The folder has a fixed name in the shared temporary folder, so whatever is there may
// have been put there by someone else: it is emptied only when it is a real folder of
// this user's own.
juce::String cdjTargetProblem(const juce::File& target)
{
    struct stat info
    {
    };
    // lstat examines the name itself, where stat would follow a link and describe its destination.
    // A missing entry (ENOENT) is no problem, since the folder is about to be created; any other
    // error is reported.
    if (::lstat(target.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? juce::String() : "cannot be examined: " + juce::String(std::strerror(errno));
    if (S_ISLNK(info.st_mode))
        return "is a symbolic link";
    // Compares with the effective user id, the one under which this process creates and deletes
    // files.
    if (info.st_uid != ::geteuid())
        return "belongs to another user";
    if (!S_ISDIR(info.st_mode))
        return "is not a folder";
    return {};
}

// Returns an empty string when the folder is ready, otherwise a phrase that completes the sentence
// "<path> ...". The test must precede the deletion, since deleting first could remove something
// that belongs to another user.
juce::String recreateCdjTarget(const juce::File& target)
{
    if (auto problem = cdjTargetProblem(target); problem.isNotEmpty())
        return problem;
    // The argument false keeps the deletion from following symbolic links, so files outside the
    // folder that a link inside it points to stay in place.
    if (target.exists() && !target.deleteRecursively(false))
        return "could not be emptied";
    // mkdir refuses a name that someone took again in the meantime.
    if (::mkdir(target.getFullPathName().toRawUTF8(), 0700) != 0)
        return "could not be created: " + juce::String(std::strerror(errno));
    // Examines the name once more, so success is reported only if what stands there after mkdir is
    // still a folder of this user's own.
    return cdjTargetProblem(target);
}

// Parses the database first and the analysis files second, going on after a failure so that one
// run shows all of them. The verdict starts from `passed` and can only be lowered: an export that
// already failed stays failed even if its files parse.
bool reportCdjReadBack(const juce::File& target, int exported, bool passed)
{
    const auto pdb = PdbWriter::inspect(target.getChildFile("PIONEER/rekordbox/export.pdb"));
    if (pdb.problem.isNotEmpty())
    {
        log("  export.pdb: " + pdb.problem + failMark);
        passed = false;
    }
    else
    {
        const auto rows = [&pdb](PdbWriter::PageType type) { return juce::String(pdb.rowsOfType(type)); };
        log("  export.pdb: " + juce::String(pdb.pageCount) + " pages, " + juce::String(pdb.tableCount) + " tables");
        log("    tracks " + rows(PdbWriter::tracks) + ", artists " + rows(PdbWriter::artists) + ", albums " +
            rows(PdbWriter::albums) + ", genres " + rows(PdbWriter::genres) + ", keys " + rows(PdbWriter::keys) +
            ", colours " + rows(PdbWriter::colours));
        log("    playlists " + rows(PdbWriter::playlistTree) + ", playlist entries " +
            rows(PdbWriter::playlistEntries));
        // The export makes one playlist that holds each exported track once. For 12 tracks this
        // expects 12 track rows, 12 playlist entries and 1 playlist row.
        if (pdb.rowsOfType(PdbWriter::tracks) != exported || pdb.rowsOfType(PdbWriter::playlistEntries) != exported ||
            pdb.rowsOfType(PdbWriter::playlistTree) != 1)
        {
            log(juce::String("    row counts do not match the export") + failMark);
            passed = false;
        }
        int titled = 0;
        for (const auto& title : pdb.titles)
            if (title.isNotEmpty())
                ++titled;
        log("    titles read back: " + juce::String(titled) + " of " + juce::String((int)pdb.titles.size()));
        if (titled != (int)pdb.titles.size())
        {
            log(juce::String("    a title did not survive the round trip") + failMark);
            passed = false;
        }
        // Shows at most three samples. The paths are a separate list, so its length is tested too
        // and a title without a path prints an empty one.
        for (size_t i = 0; i < pdb.titles.size() && i < 3; ++i)
            log("      " + pdb.titles[i] + "  ->  " + (i < pdb.paths.size() ? pdb.paths[i] : juce::String()));
    }

    int good = 0, beats = 0, cues = 0, waveforms = 0;
    for (const auto& file : target.getChildFile("PIONEER/USBANLZ")
                                .findChildFiles(juce::File::findFiles, true, "*.DAT", juce::File::FollowSymlinks::yes))
    {
        const auto anlz = AnlzWriter::inspect(file);
        if (anlz.problem.isNotEmpty())
        {
            log("  " + file.getFileName() + ": " + anlz.problem + failMark);
            passed = false;
            continue;
        }
        // Only files that parsed are counted, because a faulty one has already left through
        // continue. The first of them is printed in detail as a sample.
        if (++good == 1)
            log("    first file: " + joined(anlz.sections) + ", " + juce::String(anlz.beats) + " beats " +
                fixed(anlz.firstBeat, 2) + "-" + fixed(anlz.lastBeat, 2) + " s, path " + anlz.path);
        beats += anlz.beats;
        cues += anlz.memoryCues + anlz.hotCues;
        // A preview counts as a waveform only at its full width. The number is logged for
        // information and does not affect the verdict.
        if (anlz.previewBytes == AnlzWriter::previewColumns)
            ++waveforms;
    }
    log("  ANLZ: " + juce::String(good) + " files, " + juce::String(beats) + " beats, " + juce::String(cues) +
        " cues, " + juce::String(waveforms) + " with a waveform");

    // A file that failed to parse is missing from `good`, so it shows up here as well as in its
    // own line.
    if (good != exported)
    {
        log(juce::String("  one analysis file per track was expected") + failMark);
        passed = false;
    }
    log(passed ? "  all checks passed" : "  SOME CHECKS FAILED");
    return passed;
}
} // namespace selftest

void runCdjExportTest(TrackLibrary& library)
{
    using namespace selftest;
    log({});
    log("=== CDJ export ===");

    // Mode "all" gives the full number of playable tracks for the log; the sample is cut from this
    // list afterwards.
    const auto playable = cdjSelection(library.listTracks(-1), "all");
    if (playable.empty())
    {
        log("  no playable tracks in the library - nothing to export");
        endReport();
        return;
    }
    const auto mode = juce::SystemStats::getEnvironmentVariable("ZORVAN_CDJ_TEST", "0");
    const auto chosen = cdjSelection(playable, mode);

    juce::int64 bytes = 0;
    for (const auto& track : chosen)
        bytes += juce::File(track.path).getSize();
    // The size is a whole-number division by 1024 * 1024, so a selection below one megabyte prints
    // as 0 MB.
    log("  exporting " + juce::String((int)chosen.size()) + " of " + juce::String((int)playable.size()) +
        " playable tracks, about " + juce::String(bytes / 1048576) + " MB");
    if (mode != "all")
        log("  (ZORVAN_CDJ_TEST=all for the library)");

    const auto target = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(stickFolderName);
    if (const auto problem = recreateCdjTarget(target); problem.isNotEmpty())
    {
        log("  " + target.getFullPathName() + " " + problem + " - not touched" + failMark);
        endReport();
        return;
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result =
        CdjExport::exportTracks(library, chosen, target, "ZORVAN TEST",
                                [](int done, int total, const juce::String&)
                                {
                                    if (const auto line = cdjProgressLine(done, total); line.isNotEmpty())
                                        log(line);
                                });
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    bool passed = true;
    log("  " + result.describe());
    log("  took " + fixed(seconds, 1) + " s");
    if (result.error.isNotEmpty())
    {
        // The + 1 moves the pointer past the first character of failMark; it does not append a
        // digit.
        log(failMark + 1); // "  <-- FAIL"
        passed = false;
    }

    // Runs after a failed export too, so the log shows what did reach the folder.
    reportCdjReadBack(target, result.tracks, passed);
    log("  NOTE: this proves the files parse, not that a CDJ accepts them.");
    log("  stick left at " + target.getFullPathName());
    endReport();
}
} // namespace zorvan
