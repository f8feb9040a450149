/*
 * Checks how trackMatch compares tracks, from the normalised form of a string up to the likeness,
 * score and verdicts drawn from it. Each test but the last walks a table of literal cases and
 * streams the input into the expectation, so a failing row names itself. The last runs the
 * module's own self-test and compares what it logs.
 */
#include "engine/services/http/TrackMatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace zorvan
{
namespace
{
// Rows with accents are UTF-8 bytes, which juce::String's plain const char* constructor does not
// decode.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// An article goes only if text follows it, so "The" stays "the", and it is looked for after
// brackets are dropped: "{Intro} The End" gives "end". A stray ")" or an apostrophe closes up,
// while "/" leaves a space.
TEST(TrackMatch, NormalisesToTheComparisonForm)
{
    struct Case
    {
        const char* text;
        const char* normalised;
    } cases[] = {
        {"The Night Bus (Remastered 2009)", "night bus"},
        {"The", "the"},
        {"Rock & Roll", "rock and roll"},
        {"R&B", "randb"},
        {"Don't Stop", "dont stop"},
        {"Don\xe2\x80\x99t Stop", "dont stop"},
        {"Caf\xc3\xa9 Blue", "cafe blue"},
        {"CAF\xc3\x89 BL\xc3\x9c", "cafe blu"},
        {"\xc3\x85se \xc3\x98stberg", "ase \xc3\xb8stberg"},
        {"Stra\u00dfe", "stra\u00dfe"},
        {"\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", "\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"},
        {"AB/CD", "ab cd"},
        {"Song [Live] (Edit)", "song"},
        {"a)b", "ab"},
        {"Outer (inner (nested) still) after", "outer after"},
        {"  --Hello!!   World--  ", "hello world"},
        {"{Intro} The End", "end"},
        {"", ""},
        {"(only brackets)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trackMatch::normalise(utf8(c.text)), utf8(c.normalised)) << c.text;
}

// Likeness is 200 * shared / (bigrams of a + bigrams of b), rounded. Equal one-letter texts still
// give 100 without bigrams, but two empty ones give 0.
TEST(TrackMatch, MeasuresLikenessByBigrams)
{
    struct Case
    {
        const char* a;
        const char* b;
        int similarity;
    } cases[] = {
        {"night", "nacht", 25},      // ni ig gh ht / na ac ch ht: one shared of eight
        {"The Night", "night", 100}, // alike after normalising
        {"a", "A", 100},
        {"a", "b", 0}, // no bigrams
        {"song", "", 0},
        {"", "", 0},
        {"aaaa", "aa", 50},   // counted as a multiset: 3 + 1 bigrams, one shared
        {"ab", "abab", 50},   // ab / ab ba ab: one shared of four
        {"abcd", "abce", 67}, // 200 * 2 / 6 = 66.7
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(trackMatch::similarity(c.a, c.b), c.similarity) << c.a << " / " << c.b;
        EXPECT_EQ(trackMatch::similarity(c.b, c.a), c.similarity) << c.b << " / " << c.a;
    }
}

// A missing artist holds the score at 70, even when both are missing. Spaces count in bigrams:
// "adele" has 4 and "lionel richie" 12, so one shared gives 200 / 16 = 12.5.
TEST(TrackMatch, LetsTheWeakerOfTitleAndArtistDecide)
{
    struct Case
    {
        const char* artistA;
        const char* titleA;
        const char* artistB;
        const char* titleB;
        int score;
    } cases[] = {
        {"Daft Punk", "One More Time", "Daft Punk", "One More Time", 100},
        {"", "One More Time", "Daft Punk", "One More Time", 70},
        {"Daft Punk", "One More Time", "", "One More Time", 70},
        {"", "Same", "", "Same", 70},
        {"Daft Punk", "Around", "Daft Punk", "Xyz", 0},
        {"Calvin Harris feat. Rihanna", "This Is What You Came For", "Calvin Harris", "This Is What You Came For", 100},
        {"Disclosure & Sam Smith", "Latch", "Disclosure", "Latch", 100},
        {"Adele", "Hello", "Lionel Richie", "Hello", 12}, // artists share "el": 12.5, rounded to even
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(trackMatch::score(c.artistA, c.titleA, c.artistB, c.titleB), c.score) << c.artistA << " " << c.titleA;
        EXPECT_EQ(trackMatch::score(c.artistB, c.titleB, c.artistA, c.titleA), c.score);
    }
}

// "john lennon" and "john legend" share 7 of their 10 bigrams each, a likeness of 70, and must
// still count as different acts. An empty name matches nothing.
TEST(TrackMatch, TellsActsApart)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"The Band", "Band", true},
        {"Drake feat. Rihanna", "Drake", true},
        {"Beyonc\xc3\xa9", "Beyonce", true},
        {"", "Band", false},
        {"Band", "", false},
        {"Madonna", "Metallica", false},
        {"John Lennon", "John Legend", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trackMatch::sameArtist(utf8(c.a), utf8(c.b)), c.same) << c.a << " / " << c.b;
}

// A generic word needs a number after it: "Part 2" says nothing, "Part Time Lover" does.
TEST(TrackMatch, KnowsTitlesThatSayNothing)
{
    struct Case
    {
        const char* title;
        bool placeholder;
    } cases[] = {
        {"Track 02", true},         {"07", true},      {"01. Introduction", true},
        {"Part 2", true},           {"", true},        {"[Bonus]", true},
        {"Pista 3", true},          {"Side A", false}, {"01 Halo", false},
        {"Part Time Lover", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trackMatch::isPlaceholderTitle(c.title), c.placeholder) << c.title;
}

TEST(TrackMatch, SelfTestPasses)
{
    testkit::LogCapture log;
    trackMatch::runSelfTest();
    // The whole log is compared, so an extra line or a changed number of pairs fails here.
    EXPECT_EQ(log.lines(), juce::StringArray("match: OK - 9 pairs judged correctly"));
}
} // namespace
} // namespace zorvan
