/*
 * Saves and loads what the library keeps for a track: cues, loop, grid override, censor regions,
 * mix points, lyrics, play order and transitions. The full path text is the key that ties the rows
 * to a track. Statements run under the library's lock, and a null connection gives false, zero or
 * an empty result. Cues and censor regions are sets of rows, replaced whole inside
 * runAllOrNothing, while the other saves touch a single row. The modify methods hold the lock
 * across load, change and save; the nested calls take it again, which works because a
 * juce::CriticalSection is re-entrant.
 */
#include "engine/library/database/SqliteStatement.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/database/TrackLibraryStatements.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
// The key has to be the same text that the juce::String overloads are given, or one track would
// end up with rows under two keys.
juce::String keyOf(const juce::File& track)
{
    return track.getFullPathName();
}

juce::int64 now()
{
    return juce::Time::currentTimeMillis();
}

// Sources are stored as words, not as enum numbers, so the enum can be renumbered without touching
// saved rows. The words themselves must stay in step with lyricsSourceFromText: a changed word
// would make existing rows read back as none.
const char* lyricsSourceText(int source)
{
    switch (source)
    {
    case TrackLibrary::Lyrics::downloaded:
        return "downloaded";
    case TrackLibrary::Lyrics::transcribed:
        return "transcribed";
    default:
        return "none";
    }
}

// The inverse of lyricsSourceText; a word it does not know reads as none rather than failing the
// load.
int lyricsSourceFromText(const juce::String& text)
{
    if (text == "downloaded")
        return TrackLibrary::Lyrics::downloaded;
    if (text == "transcribed")
        return TrackLibrary::Lyrics::transcribed;
    return TrackLibrary::Lyrics::none;
}

// [[start, end, "text"], ...] on one line.
juce::String linesToJson(const std::vector<TrackLibrary::LyricLine>& lines)
{
    juce::Array<juce::var> array;
    for (const auto& line : lines)
        array.add(juce::Array<juce::var>{line.startSeconds, line.endSeconds, line.text});
    // The second argument keeps the array on one line, and 15 decimal places keep the line times
    // from being visibly rounded on their way through text.
    return juce::JSON::toString(juce::var(array), true, 15);
}

// Tolerant of bad input: text that does not parse gives no array and so no lines, and an element
// that is not an array of at least three values is skipped while the rest are kept. Values after
// the third are ignored.
std::vector<TrackLibrary::LyricLine> linesFromJson(const juce::String& json)
{
    std::vector<TrackLibrary::LyricLine> lines;
    const auto parsed = juce::JSON::parse(json);
    if (const auto* elements = parsed.getArray())
        for (const auto& element : *elements)
            if (const auto* values = element.getArray(); values != nullptr && values->size() >= 3)
                lines.push_back({(double)values->getReference(0), (double)values->getReference(1),
                                 values->getReference(2).toString()});
    return lines;
}
} // namespace

//==============================================================================
// Hot cues

bool TrackLibrary::saveCues(const juce::String& path, const std::vector<StoredCue>& cues)
{
    // Held for the whole replacement, so that no other user of the lock sees the cues deleted but
    // not yet written again.
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    // The lambda returns false at the first failed statement, which undoes the delete as well, so
    // the old cues are kept. An empty list is valid: only the delete runs, and the track ends up
    // with no cues.
    return runAllOrNothing(
        [&]
        {
            SqliteStatement remove(connection, libraryStatements::deleteCues);
            remove.bindText(1, path);
            if (!remove.stepDone())
                return false;

            // Of two cues in one slot the first stays: a repeated slot is not a failure
            // that should undo the whole set.
            SqliteStatement insert(connection, libraryStatements::insertCue);
            for (const auto& cue : cues)
            {
                // SQLite refuses to bind to a statement that has been stepped and not reset, so
                // from the second cue on this has to come before bindCue.
                insert.reset();
                libraryStatements::bindCue(insert, path, cue);
                if (!insert.stepDone())
                    return false;
            }
            return true;
        });
}

std::vector<TrackLibrary::StoredCue> TrackLibrary::loadCues(const juce::File& track)
{
    const juce::ScopedLock scopedLock(lock);
    std::vector<StoredCue> cues;
    if (connection == nullptr)
        return cues;

    SqliteStatement select(connection,
                           "SELECT slot, position_seconds, label, colour FROM cues WHERE path = ? ORDER BY slot;");
    select.bindText(1, keyOf(track));
    // The column is a signed 64-bit integer, and the mask takes the low 32 bits back out. A colour
    // of 0xFF112233 is stored as 4279312947, not as a negative number, and returns unchanged.
    while (select.stepRow())
        cues.push_back({(int)select.columnInt64(0), select.columnDouble(1), select.columnText(2),
                        (juce::uint32)(select.columnInt64(3) & 0xffffffff)});
    return cues;
}

//==============================================================================
// Saved loop

bool TrackLibrary::saveLoop(const juce::String& path, double startSeconds, double endSeconds, double beats, bool active)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    SqliteStatement upsert(connection, libraryStatements::upsertLoop);
    libraryStatements::bindLoop(upsert, path, startSeconds, endSeconds, beats, active);
    return upsert.stepDone();
}

// The output arguments are written only when a row is found; on false they keep what the caller
// put in them.
bool TrackLibrary::loadLoop(const juce::File& track, double& startSeconds, double& endSeconds, double& beats,
                            bool& active)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    SqliteStatement select(connection, "SELECT start_seconds, end_seconds, beats, active FROM loops WHERE path = ?;");
    select.bindText(1, keyOf(track));
    if (!select.stepRow())
        return false;

    startSeconds = select.columnDouble(0);
    endSeconds = select.columnDouble(1);
    beats = select.columnDouble(2);
    active = select.columnInt64(3) != 0;
    return true;
}

//==============================================================================
// Grid override

bool TrackLibrary::saveGridOverride(const juce::File& track, double bpm, double firstBeatSeconds)
{
    const juce::ScopedLock scopedLock(lock);
    // Written as a negated comparison so that NaN is refused too: NaN > 0.0 is false, whereas a
    // test for bpm <= 0.0 would let it through.
    if (connection == nullptr || !(bpm > 0.0))
        return false;

    SqliteStatement upsert(connection, "INSERT INTO grid_overrides (path, bpm, first_beat_seconds, corrected_at) "
                                       "VALUES (?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET bpm = excluded.bpm, "
                                       "first_beat_seconds = excluded.first_beat_seconds, "
                                       "corrected_at = excluded.corrected_at;");
    upsert.bindText(1, keyOf(track));
    upsert.bindDouble(2, bpm);
    upsert.bindDouble(3, firstBeatSeconds);
    upsert.bindInt64(4, now());
    return upsert.stepDone();
}

bool TrackLibrary::loadGridOverride(const juce::File& track, double& bpm, double& firstBeatSeconds)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    SqliteStatement select(connection, "SELECT bpm, first_beat_seconds FROM grid_overrides WHERE path = ?;");
    select.bindText(1, keyOf(track));
    if (!select.stepRow())
        return false;

    bpm = select.columnDouble(0);
    firstBeatSeconds = select.columnDouble(1);
    // The outputs have been written by this point, so the caller has to go by the result: a stored
    // tempo of zero or below counts as no override.
    return bpm > 0.0;
}

bool TrackLibrary::clearGridOverride(const juce::File& track)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    SqliteStatement remove(connection, "DELETE FROM grid_overrides WHERE path = ?;");
    remove.bindText(1, keyOf(track));
    // Deleting nothing also completes, so true means that no override is left, not that there was
    // one.
    return remove.stepDone();
}

//==============================================================================
// Censor regions

bool TrackLibrary::saveCensorRegions(const juce::File& track, const std::vector<CensorRegion>& regions)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    // As with cues, the delete and the inserts stand or fall together, and an empty list just
    // clears the track's regions.
    return runAllOrNothing(
        [&]
        {
            SqliteStatement remove(connection, "DELETE FROM censor_regions WHERE path = ?;");
            remove.bindText(1, keyOf(track));
            if (!remove.stepDone())
                return false;

            for (const auto& region : regions)
            {
                // With OR REPLACE, a region that breaks a uniqueness rule of the table takes the
                // place of the earlier row. This is the opposite of the cues, where the first one
                // stays.
                SqliteStatement insert(connection, "INSERT OR REPLACE INTO censor_regions (path, start_seconds, "
                                                   "end_seconds, mode, confirmed, word) VALUES (?, ?, ?, ?, ?, ?);");
                insert.bindText(1, keyOf(track));
                insert.bindDouble(2, region.startSeconds);
                insert.bindDouble(3, region.endSeconds);
                // The mode column holds 1 for reverse and 0 otherwise; loadCensorRegions takes any
                // non-zero value as reverse.
                insert.bindInt64(4, region.reverse ? 1 : 0);
                insert.bindInt64(5, region.confirmed ? 1 : 0);
                insert.bindTextOrNull(6, region.word);
                if (!insert.stepDone())
                    return false;
            }
            return true;
        });
}

std::vector<TrackLibrary::CensorRegion> TrackLibrary::loadCensorRegions(const juce::File& track)
{
    const juce::ScopedLock scopedLock(lock);
    std::vector<CensorRegion> regions;
    if (connection == nullptr)
        return regions;

    SqliteStatement select(connection, "SELECT start_seconds, end_seconds, mode, confirmed, word FROM censor_regions "
                                       "WHERE path = ? ORDER BY start_seconds;");
    select.bindText(1, keyOf(track));
    while (select.stepRow())
    {
        CensorRegion region;
        region.startSeconds = select.columnDouble(0);
        region.endSeconds = select.columnDouble(1);
        region.reverse = select.columnInt64(2) != 0;
        // Rows written before proposals existed have no confirmed value: they were
        // entered by hand, so they count as confirmed.
        region.confirmed = select.isNull(3) || select.columnInt64(3) != 0;
        region.word = select.columnText(4);
        // Regions that are empty or run backwards are left out of the result. Since the modify and
        // resolve methods save the loaded list over the whole set, such rows also leave the table
        // at the next successful change.
        if (region.endSeconds > region.startSeconds)
            regions.push_back(region);
    }
    return regions;
}

// The callback edits the loaded list in place and returns whether to save it. It runs with the
// lock held, so it must not wait for another thread that needs the library. False can mean no
// connection, a declined change or a failed save.
bool TrackLibrary::modifyCensorRegions(const juce::File& track,
                                       const std::function<bool(std::vector<CensorRegion>&)>& change)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;
    auto regions = loadCensorRegions(track);
    if (!change(regions))
        return false;
    return saveCensorRegions(track, regions);
}

bool TrackLibrary::resolveCensorRegion(const juce::File& track, double startSeconds, bool accept)
{
    auto regions = loadCensorRegions(track);
    if (regions.empty())
        return false;

    // Times are compared with a tolerance because the caller's value may have been rounded on the
    // way. For a proposal at 12.345, a request for 12.35 matches (0.005 apart) and one for 12.36
    // does not (0.015 apart). Confirmed regions never match, so a rejection cannot remove them.
    const auto matches = [startSeconds](const CensorRegion& region)
    { return !region.confirmed && std::abs(region.startSeconds - startSeconds) <= 0.01; };

    // Without a match nothing is written, and false tells the caller that there was no such
    // proposal.
    const auto matchCount = std::count_if(regions.begin(), regions.end(), matches);
    if (matchCount == 0)
        return false;

    if (accept)
    {
        // Each proposal within the tolerance is confirmed, not just the nearest one. Setting the
        // flag during the loop is harmless, as the test looks only at the region in hand.
        for (auto& region : regions)
            if (matches(region))
                region.confirmed = true;
    }
    else
    {
        regions.erase(std::remove_if(regions.begin(), regions.end(), matches), regions.end());
    }
    return saveCensorRegions(track, regions);
}

bool TrackLibrary::resolveAllCensorRegions(const juce::File& track, bool accept)
{
    auto regions = loadCensorRegions(track);
    if (accept)
    {
        for (auto& region : regions)
            region.confirmed = true;
    }
    else
    {
        // Rejecting removes only the proposals; regions already confirmed are saved back as they
        // were.
        regions.erase(std::remove_if(regions.begin(), regions.end(),
                                     [](const CensorRegion& region) { return !region.confirmed; }),
                      regions.end());
    }
    return saveCensorRegions(track, regions);
}

//==============================================================================
// Mix points

bool TrackLibrary::saveMixPoints(const juce::File& track, const MixPoints& points)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    // A negative time means that the point is not set, so 0.0 is a valid point at the very start
    // of the track.
    const bool hasIn = points.inSeconds >= 0.0;
    const bool hasOut = points.outSeconds >= 0.0;
    // With neither point set the row is deleted, rather than kept with two NULLs.
    if (!hasIn && !hasOut)
    {
        SqliteStatement remove(connection, "DELETE FROM mix_points WHERE path = ?;");
        remove.bindText(1, keyOf(track));
        return remove.stepDone();
    }

    SqliteStatement upsert(connection, "INSERT INTO mix_points (path, in_seconds, out_seconds, set_at) "
                                       "VALUES (?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET "
                                       "in_seconds = excluded.in_seconds, out_seconds = excluded.out_seconds, "
                                       "set_at = excluded.set_at;");
    upsert.bindText(1, keyOf(track));
    // An unset point is stored as NULL and overwrites an earlier value. Saving in 12.5 and out -1
    // leaves 12.5 and NULL, which loadMixPoints turns back into 12.5 and -1.0.
    if (hasIn)
        upsert.bindDouble(2, points.inSeconds);
    else
        upsert.bindNull(2);
    if (hasOut)
        upsert.bindDouble(3, points.outSeconds);
    else
        upsert.bindNull(3);
    upsert.bindInt64(4, now());
    return upsert.stepDone();
}

TrackLibrary::MixPoints TrackLibrary::loadMixPoints(const juce::File& track)
{
    const juce::ScopedLock scopedLock(lock);
    MixPoints points;
    if (connection == nullptr)
        return points;

    SqliteStatement select(connection, "SELECT in_seconds, out_seconds FROM mix_points WHERE path = ?;");
    select.bindText(1, keyOf(track));
    if (select.stepRow())
    {
        points.inSeconds = select.isNull(0) ? -1.0 : select.columnDouble(0);
        points.outSeconds = select.isNull(1) ? -1.0 : select.columnDouble(1);
    }
    return points;
}

//==============================================================================
// Lyrics

bool TrackLibrary::saveLyrics(const juce::File& track, const Lyrics& lyrics)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;

    SqliteStatement upsert(connection, "INSERT INTO lyrics (path, source, lines, saved_at) VALUES (?, ?, ?, ?) "
                                       "ON CONFLICT(path) DO UPDATE SET source = excluded.source, "
                                       "lines = excluded.lines, saved_at = excluded.saved_at;");
    upsert.bindText(1, keyOf(track));
    upsert.bindText(2, lyricsSourceText(lyrics.source));
    upsert.bindText(3, linesToJson(lyrics.lines));
    upsert.bindInt64(4, now());
    return upsert.stepDone();
}

TrackLibrary::Lyrics TrackLibrary::loadLyrics(const juce::File& track)
{
    const juce::ScopedLock scopedLock(lock);
    Lyrics lyrics;
    if (connection == nullptr)
        return lyrics;

    SqliteStatement select(connection, "SELECT source, lines FROM lyrics WHERE path = ?;");
    select.bindText(1, keyOf(track));
    if (!select.stepRow())
        return lyrics;

    // Set as soon as a row exists, even one with no lines, so that saved but empty lyrics can be
    // told from a track that has no row.
    lyrics.found = true;
    lyrics.source = lyricsSourceFromText(select.columnText(0));
    if (!select.isNull(1))
        lyrics.lines = linesFromJson(select.columnText(1));
    return lyrics;
}

// Works like modifyCensorRegions: the callback runs under the lock and returns whether to save. It
// is also called when the track has no row yet, and can then fill in the lyrics to be inserted.
bool TrackLibrary::modifyLyrics(const juce::File& track, const std::function<bool(Lyrics&)>& change)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return false;
    auto lyrics = loadLyrics(track);
    if (!change(lyrics))
        return false;
    return saveLyrics(track, lyrics);
}

//==============================================================================
// Play order and transitions

int TrackLibrary::getSequence(const juce::String& path)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return 0;

    SqliteStatement select(connection, "SELECT sequence FROM tracks WHERE path = ?;");
    select.bindText(1, path);
    // A missing row and a NULL number both give 0, which stands for not numbered; real numbers
    // start at 1.
    if (!select.stepRow() || select.isNull(0))
        return 0;
    return (int)select.columnInt64(0);
}

// A track keeps the number it first got, so playing it again does not move it in the order. A new
// one goes to the end.
int TrackLibrary::assignSequence(const juce::String& path)
{
    if (const auto existing = getSequence(path); existing >= 1)
        return existing;

    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr)
        return 0;

    int next = 1;
    {
        SqliteStatement largest(connection, "SELECT MAX(sequence) FROM tracks;");
        // MAX returns one row even for an empty table, with NULL when no track is numbered, and
        // next then stays 1. With 1, 2 and 7 in use the new number is 8: gaps are not filled.
        if (largest.stepRow() && !largest.isNull(0))
            next = (int)largest.columnInt64(0) + 1;
    }

    SqliteStatement update(connection, "UPDATE tracks SET sequence = ? WHERE path = ?;");
    update.bindInt64(1, next);
    update.bindText(2, path);
    // The listing shows no play order: a track played is no reason to list again.
    listingUnaffected = true;
    // An update that matches no row still completes, so the change count is what shows that the
    // path is in the table. Without it, a number would be returned that was never stored.
    const bool numbered = update.stepDone() && sqlite3_changes(connection) > 0;
    // Cleared on success and failure alike, so that later writes are not taken for ones that leave
    // the listing as it is.
    listingUnaffected = false;
    return numbered ? next : 0;
}

// Direction matters: A to B and B to A are counted in separate rows. A track followed by itself is
// not recorded, so followerOf does not suggest the track it was asked about.
bool TrackLibrary::recordTransition(const juce::String& fromPath, const juce::String& toPath)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || fromPath.isEmpty() || toPath.isEmpty() || fromPath == toPath)
        return false;

    SqliteStatement upsert(connection, "INSERT INTO play_transitions (from_path, to_path, count, last_at) "
                                       "VALUES (?, ?, 1, ?) ON CONFLICT(from_path, to_path) DO UPDATE SET "
                                       "count = count + 1, last_at = excluded.last_at;");
    upsert.bindText(1, fromPath);
    upsert.bindText(2, toPath);
    upsert.bindInt64(3, now());
    return upsert.stepDone();
}

juce::String TrackLibrary::followerOf(const juce::String& path)
{
    const juce::ScopedLock scopedLock(lock);
    if (connection == nullptr || path.isEmpty())
        return {};

    // The most frequent follower wins, and of equal counts the most recent one.
    SqliteStatement select(connection, "SELECT to_path FROM play_transitions WHERE from_path = ? "
                                       "ORDER BY count DESC, last_at DESC LIMIT 1;");
    select.bindText(1, path);
    return select.stepRow() ? select.columnText(0) : juce::String();
}

juce::String TrackLibrary::nextInSequence(int sequence)
{
    const juce::ScopedLock scopedLock(lock);
    // Zero is what getSequence gives for a track without a number, so such a track has no next one
    // instead of leading to the first in the order.
    if (connection == nullptr || sequence <= 0)
        return {};

    // Looks for the next larger number rather than sequence + 1, so gaps are stepped over: with 3
    // and 7 in use, 3 leads to 7. NULL numbers fail the comparison and stay out.
    SqliteStatement select(connection, "SELECT path FROM tracks WHERE sequence > ? ORDER BY sequence LIMIT 1;");
    select.bindInt64(1, sequence);
    return select.stepRow() ? select.columnText(0) : juce::String();
}
} // namespace zorvan
