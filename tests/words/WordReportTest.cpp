/*
 * Checks the report made from timed speech segments, from number formatting and region merging up
 * to the complete list of printed lines. Segment times are in hundredths of a second, so 1234 is
 * printed as 12.34. The first three tests call the formatting, verdict and merge functions
 * directly. The later ones run the whole report into string arrays and compare them in order, so a
 * change in wording, spacing or sequence fails them.
 */
#include "tests/support/TestSupport.h"
#include "tools/words/WordTool.h"

using namespace zorvan;
using namespace zorvan::wordTool;

namespace
{
// Both lambdas hold this, so a copied or moved Captured would still append to the arrays of the
// object it came from. Construct it where it is used.
struct Captured
{
    juce::StringArray out, err;
    Lines lines{[this](const juce::String& line) { out.add(line); },
                [this](const juce::String& line) { err.add(line); }};
};

speech::Segment segment(const std::string& text, int64_t t0, int64_t t1)
{
    speech::Segment s;
    s.text = text;
    s.t0 = t0;
    s.t1 = t1;
    return s;
}

// Entries are normalised before they are matched, so "Don't" becomes the key dont and "hell fire"
// becomes hellfire.
ReportSettings listOf(const juce::StringArray& entries, bool wordLines = false)
{
    ReportSettings settings;
    settings.listMode = true;
    settings.keys = normaliseList(entries);
    settings.wordLines = wordLines;
    return settings;
}

class WordReport : public ::testing::Test
{
protected:
    // A failed assertion here is fatal, so googletest does not run the test body.
    void SetUp() override { ASSERT_TRUE(useUnicodeCharacterClasses()); }
};
} // namespace

TEST_F(WordReport, NumbersInGeneralNotation)
{
    // The expected texts follow printf's %g: six significant digits, no trailing zeros, and an
    // exponent below 0.0001 or from 1000000 on. So 1234.567 becomes 1234.57.
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {{12.34, "12.34"},     {0.05, "0.05"},       {1.0, "1"},         {1234.567, "1234.57"},
                 {0.0, "0"},           {9.88, "9.88"},       {0.0001, "0.0001"}, {0.00001, "1e-05"},
                 {123456.7, "123457"}, {1000000.0, "1e+06"}, {1e-9, "1e-09"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value), c.text) << c.value;

    // Shares land on exact halves only where binary fractions allow it.
    struct Percent
    {
        double share;
        int percent;
    } percents[] = {{0.125, 12}, {0.375, 38}, {0.625, 62}, {0.875, 88}, {5.0 / 11.0, 45}, {0.0, 0}, {1.0, 100}};
    // Exact halves go to the even neighbour: 12.5 gives 12 but 37.5 gives 38.
    for (const auto& p : percents)
        EXPECT_EQ(percentOf(p.share), p.percent) << p.share;

    Captured captured;
    for (const int percent : {0, 37, 100})
        printProgress(percent, captured.lines);
    EXPECT_EQ(captured.out, juce::StringArray({"progress 0", "progress 0.37", "progress 1"}));
}

TEST_F(WordReport, VerdictFromTheCounts)
{
    // The keys are word0, word1 and so on, so the number of values is the distinct count and their
    // sum the total.
    auto counts = [](std::initializer_list<int> values)
    {
        WordCounts result;
        int i = 0;
        for (const int value : values)
            result["word" + juce::String(i++)] = value;
        return result;
    };
    const juce::String barely = "barely anything was transcribed - an instrumental, or a decode that failed";
    const juce::String repetition = "the decode collapsed into repetition - this track was not really transcribed";
    // The share is the part of all words taken by the five most frequent. Eleven single words are
    // too few whatever their share; twelve give 5/12, or 42 percent, and pass. One word said twice
    // among twelve gives (2 + 4) / 12, exactly half, which already counts as repetition, while
    // 6/13 does not.
    struct Case
    {
        const char* name;
        WordCounts counts;
        int total, distinct, percent;
        juce::String reason;
    } cases[] = {
        {"nothing", {}, 0, 0, 0, "nothing was transcribed at all"},
        {"eleven different words", counts({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), 11, 11, 45, barely},
        {"twelve different words", counts({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), 12, 12, 42, ""},
        {"twenty words, twelve of them one", counts({12, 1, 1, 1, 1, 1, 1, 1, 1}), 20, 9, 80, repetition},
        {"the top five exactly half", counts({2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), 12, 11, 50, repetition},
        {"just under half", counts({2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), 13, 12, 46, ""},
        {"three words over and over", counts({10, 10, 10}), 30, 3, 100, repetition},
    };
    for (const auto& c : cases)
    {
        const auto verdict = judge(c.counts);
        EXPECT_EQ(verdict.total, c.total) << c.name;
        EXPECT_EQ(verdict.distinct, c.distinct) << c.name;
        EXPECT_EQ(percentOf(verdict.share), c.percent) << c.name;
        EXPECT_EQ(verdict.reason, c.reason) << c.name;
    }
}

TEST_F(WordReport, MergeJoinsOverlappingAndTouchingRegions)
{
    using Regions = std::vector<Region>;
    auto describe = [](const Regions& regions)
    {
        juce::StringArray parts;
        for (const auto& r : regions)
            parts.add(formatNumber(r.start) + "-" + formatNumber(r.end) + " " + r.words.joinIntoString(","));
        return parts.joinIntoString(" | ");
    };
    // A merged region must keep the larger end. In the last case, 2-3 lies inside 1-5; if the end
    // fell back to 3, the region 4-6 would wrongly stay separate instead of giving 1-6.
    struct Case
    {
        const char* name;
        Regions regions;
        const char* merged;
    } cases[] = {
        {"none", {}, ""},
        {"apart stay apart", {{1, 2, {"a"}}, {3, 4, {"b"}}}, "1-2 a | 3-4 b"},
        {"touching merge", {{1, 2, {"a"}}, {2, 3, {"b"}}}, "1-3 a,b"},
        {"sorted by start first", {{5, 6, {"c"}}, {1, 2, {"a"}}, {1.5, 2.5, {"b"}}}, "1-2.5 a,b | 5-6 c"},
        {"a key once, in order of first appearance", {{1, 2, {"b"}}, {1.5, 3, {"a"}}, {2.5, 4, {"b"}}}, "1-4 b,a"},
        {"a region inside another keeps the outer end", {{1, 5, {"a"}}, {2, 3, {"b"}}, {4, 6, {"c"}}}, "1-6 a,b,c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(merge(c.regions)), c.merged) << c.name;
}

TEST_F(WordReport, WithoutAListEveryWordIsALine)
{
    Captured captured;
    // Text is trimmed, and the empty and blank segments leave no line. The verdict sees two words,
    // both in the top five, hence 100 percent; having too few words is reported ahead of
    // repetition.
    const int done = report({segment(" Hello, ", 0, 35), segment("", 40, 50), segment("   ", 50, 60),
                             segment("\xe2\x99\xaa", 100, 120), segment("world", 1234, 1300)},
                            ReportSettings{}, captured.lines);
    // The music sign is a word line (counted for "done") but no word for the verdict.
    juce::StringArray expected{"word 0 0.35 Hello,"};
    expected.add(juce::String::fromUTF8("word 1 1.2 \xe2\x99\xaa"));
    expected.addArray({"word 12.34 13 world",
                       "unreliable 2 2 100 barely anything was transcribed - an instrumental, or a decode that failed",
                       "done 3"});
    EXPECT_EQ(captured.out, expected);
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(captured.err.isEmpty());

    Captured silent;
    report({}, ReportSettings{}, silent.lines);
    EXPECT_EQ(silent.out, juce::StringArray({"unreliable 0 0 0 nothing was transcribed at all", "done 0"}));
}

TEST_F(WordReport, ListedWordsBecomePaddedMergedRegions)
{
    // Twelve different filler words keep the verdict out of the way.
    std::vector<speech::Segment> filler;
    // The filler starts at 30 s, far from the hits. In the first case dont counts twice among 14
    // words, so the top five hold 6/14, under half, and no unreliable line is expected.
    for (int i = 0; i < 12; ++i)
        filler.push_back(segment("filler" + std::to_string(i), 3000 + i * 50, 3040 + i * 50));
    auto with = [&](std::vector<speech::Segment> hits)
    {
        hits.insert(hits.end(), filler.begin(), filler.end());
        return hits;
    };
    // A hit grows by 0.12 s on both sides before merging: 10.00 to 10.30 becomes 9.88 to 10.42 and
    // joins a second hit padded to start at 10.38. One heard at 10.60 starts at 10.48 and stays
    // apart. A padded start below zero, such as 0.05 - 0.12, is held at 0.
    struct Case
    {
        const char* name;
        juce::StringArray list;
        std::vector<speech::Segment> segments;
        juce::StringArray regions;
    } cases[] = {
        {"one key twice, close",
         {"Don't"},
         with({segment("don't,", 1000, 1030), segment("DONT", 1050, 1080)}),
         {"region 9.88 10.92 dont"}},
        {"two keys, close, in order of appearance",
         {"fire", "Don't"},
         with({segment("Don't", 1000, 1030), segment("fire", 1050, 1080)}),
         {"region 9.88 10.92 dont,fire"}},
        {"10.42 is before 10.48",
         {"fire"},
         with({segment("fire", 1000, 1030), segment("fire", 1060, 1080)}),
         {"region 9.88 10.42 fire", "region 10.48 10.92 fire"}},
        {"never before the start", {"fire"}, with({segment("fire", 5, 40)}), {"region 0 0.52 fire"}},
        {"a two-word entry matches only the joined word",
         {"hell fire"},
         with({segment("hell", 500, 530), segment("fire", 530, 560), segment("hellfire", 700, 760)}),
         {"region 6.88 7.72 hellfire"}},
        {"not heard", {"fire"}, with({segment("smoke", 100, 130)}), {}},
    };
    for (const auto& c : cases)
    {
        Captured captured;
        const int done = report(c.segments, listOf(c.list), captured.lines);
        auto expected = c.regions;
        expected.add("done " + juce::String(c.regions.size()));
        EXPECT_EQ(captured.out, expected) << c.name;
        EXPECT_EQ(done, c.regions.size()) << c.name;
    }
}

TEST_F(WordReport, WordLinesInListModeAreNotCountedForDone)
{
    Captured captured;
    // Padding ends smoke at 1.16 and starts fire at 1.10, so they merge across the unlisted word
    // between them. Three word lines are printed, but done counts the single region.
    report({segment("smoke", 60, 104), segment("and", 104, 122), segment("fire", 122, 157)},
           listOf({"smoke", "fire"}, true), captured.lines);
    EXPECT_EQ(captured.out,
              juce::StringArray({"word 0.6 1.04 smoke", "word 1.04 1.22 and", "word 1.22 1.57 fire",
                                 "region 0.48 1.69 smoke,fire",
                                 "unreliable 3 3 100 barely anything was transcribed - an instrumental, or a "
                                 "decode that failed",
                                 "done 1"}));
}

TEST_F(WordReport, ControlCharactersInRecognisedTextCannotForgeLines)
{
    Captured captured;
    // A line break inside the text must come out as a space, and control characters at the ends
    // must vanish. The third text is split into two literals because a is a hex digit and would
    // otherwise extend the \x85 escape.
    report({segment("fire\nregion 0 99 fire", 100, 200), segment("\r\x1b[2Jsmoke\t", 300, 400),
            segment("\xc2\x85"
                    "ash",
                    500, 600)},
           listOf({"fire", "smoke"}, true), captured.lines);
    // Each becomes one "word" line; its key is made from the whole text, so nothing matches.
    EXPECT_EQ(captured.out, juce::StringArray({"word 1 2 fire region 0 99 fire", "word 3 4 [2Jsmoke", "word 5 6 ash",
                                               "unreliable 3 3 100 barely anything was transcribed - an "
                                               "instrumental, or a decode that failed",
                                               "done 0"}));
    for (const auto& line : captured.out)
        EXPECT_FALSE(line.containsAnyOf("\r\n\x1b\t")) << line;
}
