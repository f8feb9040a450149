#pragma once

#include <juce_core/juce_core.h>

// Whether two ways of writing a title and an artist name the same recording. Texts are
// compared only after normalise() (no case, accents, punctuation, bracketed decorations
// or leading "the"); likeness is the Dice coefficient of the character bigrams on a
// 0..100 scale; the weaker of title and artist likeness decides, a featured artist may
// differ, and a recording whose artist is unknown never reaches the acceptance line.
//
// The acceptance line: a likeness above 87.
//
// Letter tests and lower-casing follow the C library's character classes, so the
// program must run with a UTF-8 LC_CTYPE (the application and the tests set
// "C.UTF-8"); in the plain C locale no letter beyond ASCII is known.
//
// Pure functions over one constant table; any thread.
namespace zorvan::trackMatch
{
constexpr int acceptanceLine = 87;

// Lower case, accents folded, "&" as "and", apostrophes dropped (joining the word),
// bracketed parts dropped, other punctuation as blanks, a leading "the" dropped when
// more words follow; single blanks between words.
juce::String normalise(const juce::String& text);

// 0..100: the Dice coefficient of the bigrams of the two normalised texts; 100 when
// they normalise alike, 0 when either is empty.
int similarity(const juce::String& a, const juce::String& b);

// 0..100: the smaller of the title likeness and the artist likeness (the better of the
// whole artists and their primary acts; 70 when either artist is unknown). Symmetric.
int score(const juce::String& artistA, const juce::String& titleA, const juce::String& artistB,
          const juce::String& titleB);

// Two artist texts name the same act (featured artists aside).
bool sameArtist(const juce::String& a, const juce::String& b);

// The title says nothing about the recording ("Track 02", "Untitled", "01. Intro").
bool isPlaceholderTitle(const juce::String& title);

// Checks the rules above on built-in pairs and logs the verdict ("match: OK - ...").
void runSelfTest();
} // namespace zorvan::trackMatch
