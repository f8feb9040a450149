/*
 * Checks how file names are turned into artist and title, and how a title is shortened to a search
 * text. Both tables give the input and the exact expected text, so rules that act on the same
 * name, such as dropping a track number and then splitting, are tested together. The last test
 * runs the built-in self-test and reads its log line.
 */
#include "engine/library/import/NameFromFile.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace zorvan;

// Tags are dropped from the end while more than two parts remain: "a-b-web-bpm" loses bpm, then
// web, and stops at a and b. In "a-b-remix" the last part is no tag, so it is joined back to the
// title.
TEST(NameFromFile, SplitsFileNamesIntoArtistAndTitle)
{
    struct Case
    {
        const char* name;
        const char* artist;
        const char* title;
    } cases[] = {
        // Track numbers: one to three digits and a separator, when something follows.
        {"01 - Artist - Title", "Artist", "Title"},
        {"037. A - B", "A", "B"},
        {"1) Song", "", "Song"},
        {"7_Song", "", "Song"},
        {"09 Intro", "", "09 Intro"},
        {"2024 - Song", "2024", "Song"},
        {"01 -", "", "01"},
        {"12345", "", "12345"},
        // Splitting.
        {"Artist - Part One - Part Two", "Artist", "Part One - Part Two"},
        {"Jay-Bee - Song", "Jay-Bee", "Song"},
        {"artist_name-song_title", "artist name", "song title"},
        {"a - - b", "a", "- b"},
        {"  Spaced  -  Out  ", "Spaced", "Out"},
        // Release tags are dropped only while more than two parts remain.
        {"artist_name-song_title-WIS", "artist name", "song title"},
        {"a-b-web-bpm", "a", "b"},
        {"a-b-\"(Web)\"", "a", "b"},
        {"a-b-'jah'", "a", "b"},
        {"Artist-Jah", "Artist", "Jah"},
        {"a-b-remix", "a", "b - remix"},
        // Leading groups.
        {"(Intro)", "", "(Intro)"},
        {"(Intro) - Artist - Title", "Artist", "Title"},
        {"[Dembow]_-_artist-title", "artist", "title"},
        {"(unclosed - Artist", "(unclosed", "Artist"},
        // Trailing dates.
        {"Song_12-03-2021", "", "Song"},
        {"Song_12-3-2021", "Song 12", "3 - 2021"},
        {"_12-03-2021", "", "_12-03-2021"},
        // Nothing to split.
        {"", "", ""},
        {"   ", "", ""},
        {"-", "", "-"},
        {" - ", "", "-"},
        {"Ünïcödé – Ωμέγα", "", "Ünïcödé – Ωμέγα"},
        {"Ünïcödé - Ωμέγα 🎵", "Ünïcödé", "Ωμέγα 🎵"},
    };
    for (const auto& c : cases)
    {
        const auto parsed = nameFromFile::parse(juce::String::fromUTF8(c.name));
        EXPECT_EQ(parsed.artist, juce::String::fromUTF8(c.artist)) << c.name;
        EXPECT_EQ(parsed.title, juce::String::fromUTF8(c.title)) << c.name;
    }
}

// Nested groups go as a whole and a stray closing bracket is removed. If nothing would be left, as
// with "[Clean]" or "((", the trimmed title is returned instead.
TEST(NameFromFile, SearchableDropsBracketedGroups)
{
    struct Case
    {
        const char* title;
        const char* expected;
    } cases[] = {
        {"Song (Extended Mix) [Clean]", "Song"},
        {"[Clean]", "[Clean]"},
        {"Song )x", "Song x"},
        {"Song (Remix (Dub)) Part 2", "Song  Part 2"},
        {"  (a) ", "(a)"},
        {"((", "(("},
        {"", ""},
        {"   ", ""},
        {"Ωμέγα [Édit]", "Ωμέγα"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameFromFile::searchable(juce::String::fromUTF8(c.title)), juce::String::fromUTF8(c.expected))
            << c.title;
}

TEST(NameFromFile, SelfTestPassesAndSaysSo)
{
    // Must exist before the self-test runs, or its line is missed.
    testkit::LogCapture log;
    nameFromFile::runSelfTest();
    // Compares the whole log, so a second line or a changed number of built-in names fails here.
    EXPECT_EQ(log.lines(), juce::StringArray("names: OK - 18 filenames read correctly"));
}
