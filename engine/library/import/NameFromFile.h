#pragma once

#include <juce_core/juce_core.h>

// Artist and title from the name of a file that carries no tags: "Artist - Title",
// "01. Artist - Title", "artist_name-song_title-tag" as release groups write them, a
// leading bracketed rhythm name or a trailing date. Pure text functions: no file is
// opened, nothing is kept; any thread.
namespace zorvan::nameFromFile
{
struct Parsed
{
    juce::String artist; // may be empty
    juce::String title;
};

// Takes a file name without its extension. Never fails; a blank name gives empty
// artist and title.
Parsed parse(const juce::String& name);

// The title without its bracketed groups ("Song (Extended Mix) [Clean]" gives "Song"),
// for searching; a title that is nothing but brackets comes back trimmed but whole.
// Empty only for a blank title.
juce::String searchable(const juce::String& title);

// Checks parse and searchable against a built-in table of file names and writes the
// verdict to the log ("names: OK - ..." or the failures). Any thread.
void runSelfTest();
} // namespace zorvan::nameFromFile
