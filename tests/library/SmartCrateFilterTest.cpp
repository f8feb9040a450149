/*
 * Pins down the rule language of SmartCrateFilter: which tracks a rule matches, what a broken rule
 * reports and where, how deep and long a rule may get, and what a move leaves behind. The first
 * two tests walk tables, so a new case there needs only a new row; the others build their rules in
 * code or hand them to the fuzz harness. parse() reports through its error argument and returns a
 * filter even for a broken rule, and that filter matches nothing.
 */
#include "engine/library/database/SmartCrateFilter.h"
#include "tests/fuzz/FuzzHarness.h"

#include <gtest/gtest.h>

using namespace zorvan;

namespace
{
// Rows in the tables rely on the fixed fields too: a duration of 300 satisfies "duration < 301"
// and fails "length >= 5.5e2", which is 550. A tempo of 0 means none.
TrackLibrary::LibraryTrack track(double analysedBpm, double importedBpm, const char* genre = "Deep House",
                                 const char* title = "My Song", const char* camelot = "", const char* key = "")
{
    TrackLibrary::LibraryTrack t;
    t.path = "/Volumes/STICK/Music/a.mp3";
    t.title = title;
    t.artist = "Kerri";
    t.album = "Hall";
    t.genre = genre;
    t.source = "serato";
    // The two tempos stay apart because the analysed one wins: 118 analysed with 124 imported
    // fails "tempo > 120", while 0 with 124 passes.
    t.analysedBpm = analysedBpm;
    t.bpm = importedBpm;
    t.durationSeconds = 300.0;
    t.camelotKey = camelot;
    t.key = key;
    return t;
}

struct Rule
{
    const char* rule;
    TrackLibrary::LibraryTrack track;
    bool matches;
};

// The first rows bracket the tolerance of =: 128.04 equals 128 and 128.1 does not. Text compares
// without regard to case, so Kerri lies between kerra and kerrz. A bare number is shortened to six
// significant digits before it meets text, so 1234567 equals 1.23457e+06. Of the two rows mixing
// or with and, the second tells the groupings apart: (a or b) and c would fail on the genre.
const Rule rules[] = {
    {"bpm = 128", track(128.04, 0), true},
    {"bpm = 128", track(128.1, 0), false},
    {"bpm != 128", track(0, 0), false}, // no tempo at all fails every comparison
    {"not bpm = 128", track(0, 0), true},
    {"bpm <> 120", track(128, 0), true},
    {"tempo > 120", track(0, 124), true}, // the imported tempo when nothing was analysed
    {"tempo > 120", track(118, 124), false},
    {"bpm >= fast", track(118, 0), true}, // a word holds no number: 0
    {"duration < 301", track(1, 0), true},
    {"length >= 5.5e2", track(1, 0), false},
    {"key = 8a", track(1, 0, "", "", "8A", "Am"), true},
    {"key = am", track(1, 0, "", "", "", "Am"), true}, // never analysed: the imported key text
    {"title = 'My Song'", track(1, 0), true},
    {"title = \"my song\"", track(1, 0), true},
    {"song == 'My Song", track(1, 0), true},   // a missing closing mark is no error
    {"title = '", track(1, 0, "", ""), true},  // an opening mark that ends the rule
    {"bpm < '1e999'", track(128, 0), true},    // a quoted number too large is infinite
    {"bpm > '1e-999'", track(128, 0), true},   // and too small is 0
    {"bpm > ' +127.5x'", track(128, 0), true}, // the number a text starts with
    {"genre = 'drum & bass'", track(1, 0, "Drum & Bass"), true},
    {"genre contains house", track(1, 0), true},
    {"genre startswith DEEP", track(1, 0), true},
    {"genre endswith deep", track(1, 0), false},
    {"artist > kerra and artist < kerrz", track(1, 0), true},
    {"album <= hall", track(1, 0), true},
    {"source != serato", track(1, 0), false},
    {"path startswith /Volumes/", track(1, 0), true},
    {"file contains STICK/Music", track(1, 0), true},
    {"title = 1999", track(1, 0, "", "1999"), true},
    {"title = 1.50", track(1, 0, "", "1.5"), true},
    {"title = 1234567", track(1, 0, "", "1.23457e+06"), true},
    {"bpm > 200 or bpm < 100 and genre = x", track(150, 0), false}, // or binds looser than and
    {"bpm < 200 or bpm < 100 and genre = x", track(150, 0), true},
    {"(bpm > 100 or bpm < 80) and not genre = house", track(128, 0, "Techno"), true},
    {"(bpm > 100 or bpm < 80) and not genre = house", track(128, 0, "House"), false},
    {"BPM >= 100 AND Genre CONTAINS House", track(128, 0), true},
    {"not not not bpm > 1", track(128, 0), false},
};

struct Failure
{
    const char* rule;
    const char* error;
};

// Positions count from 1: in "title = My Song" the word Song starts at 12. A rule that ends too
// early is reported one past its last character, so the five characters of "bpm >" give 6. An
// empty rule has no position.
const Failure failures[] = {
    {"", "the rule is empty"},
    {"   \t ", "the rule is empty"},
    {"title = My Song", "unexpected \"Song\" (at character 12)"},
    {"genre = drum & bass", "unexpected \"&\" (at character 14)"},
    {"bpm > 120 genre = house", "unexpected \"genre\" (at character 11)"},
    {"speed > 100",
     "unknown field \"speed\" - try bpm, duration, title, artist, album, genre, key, source or path (at character 1)"},
    {"bpm 120", "expected a comparison after \"bpm\" (at character 5)"},
    {"bpm >", "expected a value after \">\" (at character 6)"},
    {"bpm CONTAINS", "expected a value after \"contains\" (at character 13)"},
    {"(bpm > 1", "expected a closing bracket (at character 9)"},
    {"bpm > 1 and", "expected a field name (at character 12)"},
    {"> 1", "expected a field name, found \">\" (at character 1)"},
    {"bpm > 1 or 'x'", "expected a field name, found \"x\" (at character 12)"},
    {"bpm > 1)", "unexpected \")\" (at character 8)"},
    {"  not", "expected a field name (at character 6)"},
};
} // namespace

TEST(SmartCrateFilter, RulesMatchAsWritten)
{
    for (const auto& rule : rules)
    {
        juce::String error;
        const auto filter = SmartCrateFilter::parse(rule.rule, error);
        EXPECT_TRUE(error.isEmpty()) << rule.rule << ": " << error;
        EXPECT_EQ(filter.matches(rule.track), rule.matches) << rule.rule;
    }
}

TEST(SmartCrateFilter, BrokenRulesSayWhatAndWhereAndMatchNothing)
{
    for (const auto& failure : failures)
    {
        // Starts with old text, so an error that parse() left untouched would show up as a
        // mismatch.
        juce::String error = "stale";
        const auto filter = SmartCrateFilter::parse(failure.rule, error);
        EXPECT_EQ(error, failure.error) << failure.rule;
        EXPECT_FALSE(filter.matches(track(128, 0))) << failure.rule;
        juce::String again;
        EXPECT_FALSE(SmartCrateFilter::isValidExpression(failure.rule, again));
        EXPECT_EQ(again, failure.error);
    }
    juce::String error = "stale";
    EXPECT_TRUE(SmartCrateFilter::isValidExpression("bpm > 1", error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(SmartCrateFilter().matches(track(128, 0)));
}

// Parsing that recurses once per level could exhaust the stack, so depth stops at 100 levels and
// length at maxRuleLength. Brackets and not share one depth count.
TEST(SmartCrateFilter, DeepAndLongRulesAreRefusedNotRecursedInto)
{
    const auto nested = [](const char* open, int depth)
    {
        juce::String rule;
        for (int i = 0; i < depth; ++i)
            rule << open;
        rule << "bpm > 1";
        // Only plain brackets get closed. The "( not " rule stays open, which does not matter
        // because the depth error comes first.
        if (juce::String(open) == "(")
            rule << juce::String::repeatedString(")", depth);
        return rule;
    };
    juce::String error;
    EXPECT_TRUE(SmartCrateFilter::parse(nested("(", 100), error).matches(track(128, 0))) << error;
    SmartCrateFilter::parse(nested("(", 101), error);
    EXPECT_EQ(error, "the rule nests too deeply (at character 101)");
    EXPECT_TRUE(SmartCrateFilter::parse(nested("not ", 100), error).matches(track(128, 0))) << error;
    // The 101st "not " starts after 100 times 4 characters, at 401.
    SmartCrateFilter::parse(nested("not ", 101), error);
    EXPECT_EQ(error, "the rule nests too deeply (at character 401)");
    // Each "( not " takes two levels in 6 characters, so 50 of them reach the limit and the next
    // bracket stands at 301.
    SmartCrateFilter::parse(nested("( not ", 60), error);
    EXPECT_EQ(error, "the rule nests too deeply (at character 301)");
    SmartCrateFilter::parse(juce::String::repeatedString("(", 100000), error);
    EXPECT_EQ(error, "the rule is too long");

    // The longest rule of short clauses is a long chain, evaluated and freed without trouble.
    juce::String chain = "bpm = 1";
    // A clause adds 11 characters while the check asks for 12, so the chain ends at least one
    // character below the limit.
    while (chain.length() + 12 <= SmartCrateFilter::maxRuleLength)
        chain << " or bpm = 1";
    auto filter = SmartCrateFilter::parse(chain, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    EXPECT_FALSE(filter.matches(track(128, 0)));
    SmartCrateFilter::parse(chain + " or bpm = 1", error);
    EXPECT_EQ(error, "the rule is too long");
}

TEST(SmartCrateFilter, MovingPassesTheRule)
{
    juce::String error;
    auto source = SmartCrateFilter::parse("genre = house", error);
    SmartCrateFilter target = SmartCrateFilter::parse("bpm > 1", error);
    // The old rule of target fails on a track without tempo, so the match below proves it was
    // replaced.
    target = std::move(source);
    EXPECT_TRUE(target.matches(track(0, 0, "House")));
    EXPECT_FALSE(source.matches(track(0, 0, "House"))); // NOLINT: a moved-from filter is empty
    SmartCrateFilter moved(std::move(target));
    EXPECT_TRUE(moved.matches(track(0, 0, "House")));
}

TEST(SmartCrateFilter, SeededMutationsOfRules)
{
    const auto summary = fuzz::runSeededMutations(fuzz::smartCrateRule, 20000);
    EXPECT_GT(summary.inputs, 20000);
}
