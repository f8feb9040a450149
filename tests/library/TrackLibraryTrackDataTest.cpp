/*
 * Checks that what a DJ prepares for a track survives being saved and loaded: cues, loop, grid
 * override, censor regions, mix points, lyrics, play order and transitions. Tests write through
 * the library and read back either through it or with SQL run directly on the database file, which
 * shows NULLs, row counts and hidden rows that the load calls smooth over. SQL is also used to
 * plant rows and triggers the library itself would not create. Those planted rows use paths under
 * /music, because that is where track() places its file names.
 */
#include "tests/support/LibraryTestSupport.h"

using namespace zorvan;
using namespace zorvan::librarytest;

namespace
{
using Cue = TrackLibrary::StoredCue;
using Region = TrackLibrary::CensorRegion;

// Adds nothing to OpenLibrary; the separate name groups the plain tests, while the parameterised
// ones below need fixtures of their own.
class TrackLibraryTrackData : public OpenLibrary
{
};

// Compares positions exactly, so a stored double has to come back bit for bit; 1.0 / 3.0 in the
// round-trip test relies on this. The size check leaves this helper before the loop can index past
// the end of actual, but the calling test carries on.
void expectSameCues(const std::vector<Cue>& actual, const std::vector<Cue>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(actual[i].slot, expected[i].slot) << i;
        EXPECT_EQ(actual[i].positionSeconds, expected[i].positionSeconds) << i;
        EXPECT_EQ(actual[i].label, expected[i].label) << i;
        EXPECT_EQ(actual[i].colour, expected[i].colour) << i;
    }
}

// Turns a list into one string, so a mismatch prints the whole set. The initialiser order is
// start, end, reverse, confirmed, word: {20.0, 20.5, true, false, {}} becomes "20-20.5 reverse
// proposed", with no trailing space for the empty word.
juce::String describe(const std::vector<Region>& regions)
{
    juce::StringArray parts;
    for (const auto& region : regions)
        parts.add(juce::String(region.startSeconds) + "-" + juce::String(region.endSeconds) +
                  (region.reverse ? " reverse" : " silence") + (region.confirmed ? " confirmed" : " proposed") +
                  (region.word.isEmpty() ? "" : " " + region.word));
    return parts.joinIntoString(", ");
}
} // namespace

//==============================================================================
// Hot cues

TEST_F(TrackLibraryTrackData, CuesRoundTripInSlotOrderWithFullColours)
{
    const auto file = track("cues.mp3");
    // Any slot number is stored; an opaque colour has the top bit set.
    const std::vector<Cue> saved = {{7, 95.25,
                                     juce::CharPointer_UTF8("Drop \xe2\x80\x93 stra\xc3\x9f"
                                                            "e"),
                                     0xffff0000},
                                    {0, 0.0, {}, 0xffffffff},
                                    {-2, 1.0 / 3.0, "negative slot", 0x00123456},
                                    {100, 600.5, "far slot", 0x80000000}};
    ASSERT_TRUE(library.saveCues(file, saved));
    // Loading sorts by slot and not by order of saving: slots -2, 0, 7 and 100 are entries 2, 1, 0
    // and 3 of the saved list.
    expectSameCues(library.loadCues(file), {saved[2], saved[1], saved[0], saved[3]});

    // Stored as the unsigned 32-bit value, never as a negative number.
    EXPECT_EQ(sqlite(databaseFile, "SELECT group_concat(colour, ',') FROM (SELECT colour FROM cues ORDER BY slot);"),
              "1193046,4294967295,4294901760,2147483648");
    // Three of the four colours have the top bit set, so passing them through a signed 32-bit
    // integer would make them negative; 0xffffffff would turn into -1.
    EXPECT_EQ(sqlite(databaseFile, "SELECT count(*) FROM cues WHERE colour < 0;"), "0");
    // The two columns are printed with a bar between them: 0 means the label is not NULL, and
    // nothing after the bar means it is empty.
    EXPECT_EQ(sqlite(databaseFile, "SELECT label IS NULL, label FROM cues WHERE slot = 0;"), "0|")
        << "an empty label is empty text";
}

TEST_F(TrackLibraryTrackData, SavingCuesReplacesTheTracksWholeSetAndNoOther)
{
    // The paths a.mp3 and A.mp3 differ only in case and must count as two tracks, so the path key
    // has to be compared case-sensitively.
    const auto file = track("a.mp3"), other = track("b.mp3"), otherCase = track("A.mp3");
    ASSERT_TRUE(library.saveCues(file, {{0, 1.0, "one", 1}, {1, 2.0, "two", 2}, {2, 3.0, "three", 3}}));
    ASSERT_TRUE(library.saveCues(other, {{0, 9.0, "other", 9}}));
    ASSERT_TRUE(library.saveCues(otherCase, {{4, 8.0, "other case", 8}}));

    // The new cue uses slot 5, which was free before. If saving merely overwrote matching slots,
    // the cues in slots 0 to 2 would still be there.
    ASSERT_TRUE(library.saveCues(file, {{5, 4.0, "only", 4}}));
    expectSameCues(library.loadCues(file), {{5, 4.0, "only", 4}});

    // Saving an empty list is how a track's cues are cleared; it must not be taken for "nothing to
    // do".
    ASSERT_TRUE(library.saveCues(file, {}));
    EXPECT_TRUE(library.loadCues(file).empty());
    expectSameCues(library.loadCues(other), {{0, 9.0, "other", 9}});
    expectSameCues(library.loadCues(otherCase), {{4, 8.0, "other case", 8}});
}

TEST_F(TrackLibraryTrackData, OfTwoCuesInOneSlotTheFirstIsKept)
{
    const auto file = track("twice.mp3");
    // The duplicate is dropped quietly: the save still returns true and the cue at 2.0 is lost.
    // Censor regions settle the same clash the other way round, keeping the later entry.
    EXPECT_TRUE(library.saveCues(file, {{3, 1.0, "first", 1}, {3, 2.0, "second", 2}, {4, 5.0, "next", 4}}));
    expectSameCues(library.loadCues(file), {{3, 1.0, "first", 1}, {4, 5.0, "next", 4}});
}

TEST_F(TrackLibraryTrackData, TextThatLooksLikeSqlIsStoredAsPlainValues)
{
    // The path and the label both contain a single quote, which would end a text literal if they
    // were pasted into a statement. They must come back unchanged as a key and as a value.
    const juce::File file("/music/Robert'); DROP TABLE cues;--\".mp3");
    const juce::String label = "'; DELETE FROM cues WHERE '1'='1";
    ASSERT_TRUE(library.saveCues(file, {{1, 2.0, label, 0}}));
    ASSERT_TRUE(library.saveCues(track("safe.mp3"), {{1, 2.0, "safe", 0}}));
    ASSERT_TRUE(library.saveLyrics(file, {TrackLibrary::Lyrics::downloaded, false, {{0.0, 1.0, label}}}));

    expectSameCues(library.loadCues(file), {{1, 2.0, label, 0}});
    EXPECT_EQ(library.loadLyrics(file).lines.at(0).text, label);
    EXPECT_EQ(library.loadCues(track("safe.mp3")).size(), 1u);
    // One row for each of the two tracks: neither the DROP in the path nor the DELETE in the label
    // was run.
    EXPECT_EQ(sqlite(databaseFile, "SELECT count(*) FROM cues;"), "2");
}

//==============================================================================
// Replace-all writes are all-or-nothing

struct FailingReplace
{
    const char* name;
    const char* trigger; // makes one insert fail, as a full disk would
    // Has to succeed even with the trigger in place, since the test uses it again afterwards to
    // prove that saving still works.
    std::function<bool(TrackLibrary&, const juce::File&)> saveGoodSet;
    // Lists an acceptable entry before the refused one, so a rollback has new rows to undo as well
    // as the delete.
    std::function<bool(TrackLibrary&, const juce::File&)> saveSetThatFails;
    // Gives the stored set as text without the path, so results from different tracks can be
    // compared.
    std::function<juce::String(TrackLibrary&, const juce::File&)> stored;
};

// Gives, for example, "0@1:kept,1@2:kept too" for the good set below. Colours are left out.
juce::String storedCues(TrackLibrary& library, const juce::File& file)
{
    juce::StringArray parts;
    for (const auto& cue : library.loadCues(file))
        parts.add(juce::String(cue.slot) + "@" + juce::String(cue.positionSeconds) + ":" + cue.label);
    return parts.joinIntoString(",");
}

// RAISE(ABORT) undoes just the statement that failed and leaves the surrounding transaction open.
// The earlier delete and inserts are therefore still pending, and the library has to roll them
// back itself.
const FailingReplace failingReplaces[] = {
    {"cues",
     "CREATE TRIGGER refuse BEFORE INSERT ON cues WHEN NEW.label = 'refused' "
     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;",
     [](TrackLibrary& library, const juce::File& file) {
         return library.saveCues(file, {{0, 1.0, "kept", 0}, {1, 2.0, "kept too", 0}});
     },
     [](TrackLibrary& library, const juce::File& file) {
         return library.saveCues(file, {{0, 5.0, "new", 0}, {1, 6.0, "refused", 0}, {2, 7.0, "new", 0}});
     },
     storedCues},
    {"censor regions",
     "CREATE TRIGGER refuse BEFORE INSERT ON censor_regions WHEN NEW.word = 'refused' "
     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;",
     [](TrackLibrary& library, const juce::File& file) {
         // The second region has an empty word, stored as NULL. Comparing NULL with 'refused' is
         // not true, so the trigger lets that row through.
         return library.saveCensorRegions(file, {{1.0, 2.0, true, false, "kept"}, {3.0, 4.0, false, true, {}}});
     },
     [](TrackLibrary& library, const juce::File& file) {
         return library.saveCensorRegions(file, {{5.0, 6.0, true, true, "new"}, {7.0, 8.0, true, true, "refused"}});
     },
     [](TrackLibrary& library, const juce::File& file) { return describe(library.loadCensorRegions(file)); }},
};

// Runs the same test once for each entry of failingReplaces.
class TrackLibraryReplaceAll : public OpenLibrary, public ::testing::WithParamInterface<FailingReplace>
{
};

// A save deletes the old set and then inserts the new one. If the delete took effect alone, the
// stored text would be empty; if the inserts made before the refusal stayed, it would show entries
// called "new". Equality with the earlier text rules out both.
TEST_P(TrackLibraryReplaceAll, AFailingInsertRollsBackTheDeleteAndReportsFalse)
{
    const auto& replace = GetParam();
    const auto file = track("prepared.mp3");
    ASSERT_TRUE(replace.saveGoodSet(library, file));
    const auto before = replace.stored(library, file);
    // Without this check an empty set before and an empty set after would match and prove nothing.
    ASSERT_TRUE(before.isNotEmpty());

    // The trigger goes in after the good set is saved. It becomes part of the database file, so it
    // also acts on the connection the library already holds.
    sqlite(databaseFile, replace.trigger);
    CapturedLog log;
    EXPECT_FALSE(replace.saveSetThatFails(library, file));
    EXPECT_EQ(replace.stored(library, file), before) << "the DJ's prepared set must survive a failed save";
    // One refused insert must give exactly one error line, so neither the rollback nor anything
    // else after the failure may log another.
    EXPECT_EQ(log.linesStartingWith("library: SQL error - ").size(), 1) << log.lines().joinIntoString("\n");

    // No transaction is left open: the next save and a second connection both work.
    EXPECT_TRUE(replace.saveGoodSet(library, track("next.mp3")));
    // Works because the good set is the same for both tracks and the trigger refuses nothing in
    // it.
    EXPECT_EQ(replace.stored(library, track("next.mp3")), before);
    EXPECT_EQ(sqlite(databaseFile, "PRAGMA integrity_check;"), "ok");
}

// GoogleTest accepts only letters, digits and underscores in these names, so "censor regions"
// becomes "censor_regions".
INSTANTIATE_TEST_SUITE_P(Writes, TrackLibraryReplaceAll, ::testing::ValuesIn(failingReplaces),
                         [](const auto& info)
                         { return juce::String(info.param.name).replace(" ", "_").toStdString(); });

// Rejecting a proposal removes its row, so this time the delete is made to fail and not an insert.
// The trigger has no WHEN clause and so refuses whichever row is deleted. The call must report
// false, and the region must still be there as a proposal.
TEST_F(TrackLibraryTrackData, ARejectionWhoseSaveFailsKeepsTheProposal)
{
    const auto file = track("proposal.mp3");
    ASSERT_TRUE(library.saveCensorRegions(file, {{1.0, 2.0, true, false, "word"}}));
    sqlite(databaseFile, "CREATE TRIGGER refuse BEFORE DELETE ON censor_regions "
                         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
    EXPECT_FALSE(library.resolveCensorRegion(file, 1.0, false));
    EXPECT_EQ(describe(library.loadCensorRegions(file)), "1-2 reverse proposed word");
}

//==============================================================================
// Saved loop and grid override

TEST_F(TrackLibraryTrackData, LoopRoundTripsAndAMissingLoopLeavesTheOutputsAlone)
{
    const auto file = track("loop.mp3");
    // Values no save in this test uses, so an output that was written to can be told from one left
    // alone. The sum below checks all three numbers at once.
    double start = -5.0, end = -5.0, beats = -5.0;
    bool active = true;
    EXPECT_FALSE(library.loadLoop(file, start, end, beats, active));
    EXPECT_EQ(start + end + beats, -15.0);
    EXPECT_TRUE(active);

    ASSERT_TRUE(library.saveLoop(file, 10.5, 12.75, 4.0, true));
    // The start, 20.125, lies after the end, 18.0. The second save replaces the first, which is
    // why the table holds a single row.
    ASSERT_TRUE(library.saveLoop(file, 20.125, 18.0, 0.5, false)); // stored as given, not validated
    ASSERT_TRUE(library.loadLoop(file, start, end, beats, active));
    EXPECT_EQ(start, 20.125);
    EXPECT_EQ(end, 18.0);
    EXPECT_EQ(beats, 0.5);
    EXPECT_FALSE(active);
    EXPECT_EQ(sqlite(databaseFile, "SELECT count(*) FROM loops;"), "1");

    // Sets neither a beat count nor an active flag. Loading must report 0 beats and inactive for
    // such a row, not leave behind the 0.5 from the load before.
    sqlite(databaseFile, "INSERT INTO loops (path, start_seconds, end_seconds) VALUES ('/music/bare.mp3', 1, 2);");
    ASSERT_TRUE(library.loadLoop(track("bare.mp3"), start, end, beats, active));
    EXPECT_EQ(beats, 0.0);
    EXPECT_FALSE(active);
}

TEST_F(TrackLibraryTrackData, GridOverrideNeedsATempoAboveZero)
{
    const auto file = track("grid.mp3");
    double bpm = -1.0, firstBeat = -1.0;
    EXPECT_FALSE(library.loadGridOverride(file, bpm, firstBeat));
    EXPECT_EQ(bpm, -1.0);

    ASSERT_TRUE(library.saveGridOverride(file, 126.5, 0.125));
    // NaN is the awkward one: NaN <= 0 is false, so a check written that way round would accept
    // it, whereas requiring bpm > 0 refuses it. The refused calls pass 3.0 as the first beat, so
    // reading back 0.125 shows that they changed nothing.
    for (const double refused : {0.0, -120.0, std::nan("")})
        EXPECT_FALSE(library.saveGridOverride(file, refused, 3.0)) << refused;
    ASSERT_TRUE(library.loadGridOverride(file, bpm, firstBeat));
    EXPECT_EQ(bpm, 126.5);
    EXPECT_EQ(firstBeat, 0.125);
    // The time is stored in milliseconds and has to fall within the last minute.
    EXPECT_GT(sqlite(databaseFile, "SELECT corrected_at FROM grid_overrides;").getLargeIntValue(),
              juce::Time::currentTimeMillis() - 60000);

    // A stored tempo of 0 (written by other means) gives the values but no override.
    sqlite(databaseFile, "INSERT INTO grid_overrides VALUES ('/music/zero.mp3', 0, 2.5, 1);");
    // Here false does not mean the outputs are untouched, as it did for the missing row above:
    // firstBeat is overwritten with 2.5. Callers must go by the return value.
    EXPECT_FALSE(library.loadGridOverride(track("zero.mp3"), bpm, firstBeat));
    EXPECT_EQ(firstBeat, 2.5);

    // True means the statement ran, not that there was a row to remove.
    EXPECT_TRUE(library.clearGridOverride(file));
    EXPECT_FALSE(library.loadGridOverride(file, bpm, firstBeat));
    EXPECT_TRUE(library.clearGridOverride(file)) << "clearing nothing still ran";
}

//==============================================================================
// Censor regions

TEST_F(TrackLibraryTrackData, CensorRegionsStoreEverySpanButLoadOnlyForwardOnes)
{
    const auto file = track("censor.mp3");
    // The spans are saved out of order, and the middle one runs backwards from 10 to 9. All three
    // reach the table, but loading returns the two forward ones sorted by start.
    ASSERT_TRUE(library.saveCensorRegions(file, {{30.0, 31.0, false, true, "word"},
                                                 {10.0, 9.0, true, true, {}}, // ends before it starts
                                                 {20.0, 20.5, true, false, {}}}));
    EXPECT_EQ(sqlite(databaseFile, "SELECT count(*) FROM censor_regions;"), "3");
    EXPECT_EQ(describe(library.loadCensorRegions(file)), "20-20.5 reverse proposed, 30-31 silence confirmed word");
    EXPECT_EQ(sqlite(databaseFile, "SELECT count(*) FROM censor_regions WHERE word IS NULL;"), "2")
        << "an empty word is stored as NULL";

    // Resolving writes back only what loading can see, so the backward span is dropped for good
    // and the table goes from three rows to two.
    ASSERT_TRUE(library.resolveAllCensorRegions(file, true));
    EXPECT_EQ(sqlite(databaseFile, "SELECT count(*) FROM censor_regions;"), "2");
    EXPECT_EQ(describe(library.loadCensorRegions(file)), "20-20.5 reverse confirmed, 30-31 silence confirmed word");
}

TEST_F(TrackLibraryTrackData, OfTwoRegionsWithOneStartTheLaterIsKept)
{
    const auto file = track("same-start.mp3");
    // The start time identifies a region within its track. The second entry replaces the first as
    // a whole, including its end, both flags and its word, and the save still succeeds.
    ASSERT_TRUE(library.saveCensorRegions(file, {{5.0, 6.0, true, true, "first"}, {5.0, 7.0, false, false, "second"}}));
    EXPECT_EQ(describe(library.loadCensorRegions(file)), "5-7 silence proposed second");
    ASSERT_TRUE(library.saveCensorRegions(file, {}));
    EXPECT_TRUE(library.loadCensorRegions(file).empty());
}

struct ResolveCase
{
    const char* name;
    // The start asked for, which may differ slightly from the stored one.
    double startSeconds;
    bool accept;
    bool expectedResult;
    // The full set after the call in the form describe() gives, so changes to a region that was
    // not asked for show up too.
    const char* expectedRegions;
};

class TrackLibraryResolve : public OpenLibrary, public ::testing::WithParamInterface<ResolveCase>
{
};

// A region is looked up by start time with a small tolerance, and just those still proposed can be
// settled. Accepting turns the match into a confirmed region, rejecting removes it, and without a
// match the call returns false and changes nothing.
TEST_P(TrackLibraryResolve, SettlesOnlyProposalsWithinOneHundredthOfASecond)
{
    const auto& resolve = GetParam();
    const auto file = track("resolve.mp3");
    // The proposal "b" sits far from every start asked for and must remain a proposal in each
    // case.
    ASSERT_TRUE(library.saveCensorRegions(
        file, {{10.0, 11.0, true, false, "a"}, {40.0, 41.0, true, true, "confirmed"}, {60.0, 61.0, true, false, "b"}}));
    EXPECT_EQ(library.resolveCensorRegion(file, resolve.startSeconds, resolve.accept), resolve.expectedResult);
    EXPECT_EQ(describe(library.loadCensorRegions(file)), resolve.expectedRegions);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackLibraryResolve,
    ::testing::Values(
        ResolveCase{"accept_close", 10.008, true, true,
                    "10-11 reverse confirmed a, 40-41 reverse confirmed confirmed, 60-61 reverse proposed b"},
        ResolveCase{"reject_close", 9.992, false, true, "40-41 reverse confirmed confirmed, 60-61 reverse proposed b"},
        ResolveCase{"too_far", 10.02, true, false,
                    "10-11 reverse proposed a, 40-41 reverse confirmed confirmed, 60-61 reverse proposed b"},
        ResolveCase{"confirmed_never_rejected", 40.0, false, false,
                    "10-11 reverse proposed a, 40-41 reverse confirmed confirmed, 60-61 reverse proposed b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackLibraryTrackData, ResolvingAllRejectsEveryProposalAndKeepsTheConfirmed)
{
    const auto file = track("all.mp3");
    // Settling one region reports false when there is nothing to settle, while settling all of
    // them below reports true for an empty track, because there the result tells whether the save
    // worked.
    EXPECT_FALSE(library.resolveCensorRegion(file, 1.0, true)) << "nothing stored";
    ASSERT_TRUE(library.saveCensorRegions(file, {{1.0, 2.0, true, false, "x"}, {3.0, 4.0, true, true, "y"}}));
    ASSERT_TRUE(library.resolveAllCensorRegions(file, false));
    EXPECT_EQ(describe(library.loadCensorRegions(file)), "3-4 reverse confirmed y");
    EXPECT_TRUE(library.resolveAllCensorRegions(track("nothing.mp3"), false)) << "the save of nothing ran";
}

//==============================================================================
// Mix points and lyrics

TEST_F(TrackLibraryTrackData, MixPointsStoreNullForUnsetAndBothUnsetDeletes)
{
    const auto file = track("mix.mp3");
    EXPECT_EQ(library.loadMixPoints(file).inSeconds, -1.0);

    // A negative time stands for "not set". It is stored as NULL and comes back as -1.0, the same
    // value a track without a row gives.
    ASSERT_TRUE(library.saveMixPoints(file, {-1.0, 95.5}));
    EXPECT_EQ(sqlite(databaseFile, "SELECT in_seconds IS NULL, out_seconds FROM mix_points;"), "1|95.5");
    auto points = library.loadMixPoints(file);
    EXPECT_EQ(points.inSeconds, -1.0);
    EXPECT_EQ(points.outSeconds, 95.5);

    // Zero is a real point at the very start of the track and must not be taken for unset. The
    // -3.0 shows that other negative values count as unset too, and that they come back as -1.0.
    ASSERT_TRUE(library.saveMixPoints(file, {0.0, -3.0}));
    points = library.loadMixPoints(file);
    EXPECT_EQ(points.inSeconds, 0.0);
    EXPECT_EQ(points.outSeconds, -1.0);

    // With both points unset there is nothing worth keeping, so the row is deleted instead of
    // being stored with two NULLs.
    ASSERT_TRUE(library.saveMixPoints(file, {-1.0, -1.0}));
    EXPECT_EQ(sqlite(databaseFile, "SELECT count(*) FROM mix_points;"), "0");
    EXPECT_TRUE(library.saveMixPoints(file, {-1.0, -1.0})) << "deleting nothing still ran";
}

TEST_F(TrackLibraryTrackData, LyricsAreStoredAsOneLineOfJson)
{
    const auto file = track("lyrics.mp3");
    EXPECT_FALSE(library.loadLyrics(file).found);

    // The found flag is not set here; loading sets it when the track has a row.
    TrackLibrary::Lyrics lyrics;
    lyrics.source = TrackLibrary::Lyrics::transcribed;
    lyrics.lines = {{12.5, 15.25, "First \"line\""},
                    {15.25, 1.0 / 3.0, juce::CharPointer_UTF8("zweite Zeile \xc3\xa4")}};
    ASSERT_TRUE(library.saveLyrics(file, lyrics));

    EXPECT_EQ(sqlite(databaseFile, "SELECT source FROM lyrics;"), "transcribed");
    const auto json = sqlite(databaseFile, "SELECT lines FROM lyrics;");
    // Accepts the array with or without spaces after the commas. The last digits of 1/3 depend on
    // how the number is formatted, so just the beginning of it is compared.
    EXPECT_TRUE(json.startsWith("[[12.5, 15.25, \"First \\\"line\\\"\"], [15.25, 0.33333333333333") ||
                json.startsWith("[[12.5,15.25,\"First \\\"line\\\"\"],[15.25,0.33333333333333"))
        << json;
    EXPECT_FALSE(json.containsAnyOf("\r\n"));

    const auto loaded = library.loadLyrics(file);
    EXPECT_TRUE(loaded.found);
    EXPECT_EQ(loaded.source, TrackLibrary::Lyrics::transcribed);
    ASSERT_EQ(loaded.lines.size(), 2u);
    EXPECT_EQ(loaded.lines[0].startSeconds, 12.5);
    EXPECT_EQ(loaded.lines[0].endSeconds, 15.25);
    EXPECT_EQ(loaded.lines[0].text, "First \"line\"");
    // Line times pass through JSON text, so this one is compared with a tolerance, unlike cue
    // positions, which must match exactly.
    EXPECT_NEAR(loaded.lines[1].endSeconds, 1.0 / 3.0, 1e-14);
    EXPECT_EQ(loaded.lines[1].text, juce::CharPointer_UTF8("zweite Zeile \xc3\xa4"));
}

struct StoredLyrics
{
    const char* name;
    const char* source;
    // Carries its own quotes, so that a case can also pass a bare NULL.
    const char* lines; // SQL literal
    // The rows below pair none with 0, downloaded with 1 and transcribed with 2; a name that is
    // not known gives 0.
    int expectedSource;
    std::vector<TrackLibrary::LyricLine> expectedLines;
};

class TrackLibraryStoredLyrics : public OpenLibrary, public ::testing::WithParamInterface<StoredLyrics>
{
};

// Plants the row by SQL to show the loader shapes that saveLyrics does not write. Whatever the
// lines column holds, the track counts as having lyrics; unusable content costs lines, not the
// whole entry.
TEST_P(TrackLibraryStoredLyrics, ReadAnyJsonOfTheRightShape)
{
    const auto& stored = GetParam();
    sqlite(databaseFile, juce::String("INSERT INTO lyrics VALUES ('/music/stored.mp3', '") + stored.source + "', " +
                             stored.lines + ", 1);");
    const auto lyrics = library.loadLyrics(track("stored.mp3"));
    EXPECT_TRUE(lyrics.found);
    EXPECT_EQ(lyrics.source, stored.expectedSource);
    ASSERT_EQ(lyrics.lines.size(), stored.expectedLines.size());
    for (size_t i = 0; i < lyrics.lines.size(); ++i)
    {
        EXPECT_EQ(lyrics.lines[i].startSeconds, stored.expectedLines[i].startSeconds);
        EXPECT_EQ(lyrics.lines[i].endSeconds, stored.expectedLines[i].endSeconds);
        EXPECT_EQ(lyrics.lines[i].text, stored.expectedLines[i].text);
    }
}

// In the second case [1, 2] has no text and 5 is not an array, so both are skipped. The fourth
// item of [3, 4, "kept", "extra"] is ignored, and the number 8 is read as the text "8". An object
// at the top level, broken JSON and NULL each give no lines.
INSTANTIATE_TEST_SUITE_P(Rows, TrackLibraryStoredLyrics,
                         ::testing::Values(StoredLyrics{"empty_array", "downloaded", "'[]'", 1, {}},
                                           StoredLyrics{"short_element_skipped",
                                                        "downloaded",
                                                        "'[[1, 2], [3, 4, \"kept\", \"extra\"], 5, [6, 7, 8]]'",
                                                        1,
                                                        {{3.0, 4.0, "kept"}, {6.0, 7.0, "8"}}},
                                           StoredLyrics{
                                               "not_an_array", "transcribed", "'{\"lines\": [[1, 2, \"x\"]]}'", 2, {}},
                                           StoredLyrics{"not_json", "none", "'[[1, 2, '", 0, {}},
                                           StoredLyrics{"null_lines_unknown_source", "karaoke", "NULL", 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackLibraryTrackData, LyricsWithoutLinesAndUnknownSourcesAreStillFound)
{
    const auto file = track("empty-lyrics.mp3");
    // Source 7 has no name, so it is written as "none" and read back as 0. An empty list of lines
    // is stored as "[]" and not as NULL.
    ASSERT_TRUE(library.saveLyrics(file, {7, true, {}}));
    EXPECT_EQ(sqlite(databaseFile, "SELECT source, lines FROM lyrics;"), "none|[]");
    const auto lyrics = library.loadLyrics(file);
    EXPECT_TRUE(lyrics.found);
    EXPECT_EQ(lyrics.source, 0);
    EXPECT_TRUE(lyrics.lines.empty());
}

//==============================================================================
// Play order and transitions

TEST_F(TrackLibraryTrackData, OnlyAnalysedTracksGetPlayOrderNumbersAndKeepThem)
{
    addAnalysedTrack("/music/first.mp3");
    addAnalysedTrack("/music/second.mp3");
    addAnalysedTrack("/music/third.mp3");

    // Zero means "no number yet". Numbers start at 1 in the order they are assigned, and asking
    // again returns the number already given.
    EXPECT_EQ(library.getSequence("/music/first.mp3"), 0);
    EXPECT_EQ(library.assignSequence("/music/first.mp3"), 1);
    EXPECT_EQ(library.assignSequence("/music/first.mp3"), 1);
    // An unknown path gets 0 and uses up no number, which is why the third track receives 2 next.
    EXPECT_EQ(library.assignSequence("/music/never-analysed.mp3"), 0);
    EXPECT_EQ(library.assignSequence("/music/third.mp3"), 2);
    EXPECT_EQ(library.getSequence("/music/third.mp3"), 2);
    EXPECT_EQ(library.getSequence("/music/second.mp3"), 0);

    EXPECT_EQ(library.nextInSequence(0), "");
    EXPECT_EQ(library.nextInSequence(-4), "");
    // The second track was analysed but has no number, so the one after position 1 is the third
    // track.
    EXPECT_EQ(library.nextInSequence(1), "/music/third.mp3");
    EXPECT_EQ(library.nextInSequence(2), "");
}

TEST_F(TrackLibraryTrackData, FollowerIsTheMostFrequentThenTheLatest)
{
    // A track cannot follow itself, and both ends of a transition need a path. Refused calls leave
    // nothing behind, so there is no follower yet.
    EXPECT_FALSE(library.recordTransition("/music/a.mp3", "/music/a.mp3"));
    EXPECT_FALSE(library.recordTransition("", "/music/a.mp3"));
    EXPECT_FALSE(library.recordTransition("/music/a.mp3", ""));
    EXPECT_EQ(library.followerOf("/music/a.mp3"), "");

    ASSERT_TRUE(library.recordTransition("/music/a.mp3", "/music/b.mp3"));
    // Gives the two records different times; with equal counts and equal times the latest would be
    // undecided.
    juce::Thread::sleep(3);
    ASSERT_TRUE(library.recordTransition("/music/a.mp3", "/music/c.mp3"));
    EXPECT_EQ(library.followerOf("/music/a.mp3"), "/music/c.mp3") << "equal counts: the one recorded last";

    juce::Thread::sleep(3);
    // Repeating a pair raises the count of its row and adds no second one, so b now leads c by 2
    // to 1.
    ASSERT_TRUE(library.recordTransition("/music/a.mp3", "/music/b.mp3"));
    EXPECT_EQ(library.followerOf("/music/a.mp3"), "/music/b.mp3");
    EXPECT_EQ(sqlite(databaseFile, "SELECT to_path, count FROM play_transitions ORDER BY to_path;"),
              "/music/b.mp3|2\n/music/c.mp3|1");
    EXPECT_EQ(library.followerOf(""), "");
    // Transitions have a direction: b has followed a, but nothing has been recorded as following
    // b.
    EXPECT_EQ(library.followerOf("/music/b.mp3"), "");
}
