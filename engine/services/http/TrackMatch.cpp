/*
 * Reduces titles and artist names to plain lower-case words and rates their likeness by the
 * adjacent character pairs they share. The public functions convert to UTF-32 and run
 * normaliseText before anything is compared, so the helpers below them can rely on single blanks
 * and folded letters. score and sameArtist share artistLikeness, while isPlaceholderTitle splits
 * the same normal form into words. The only shared data are constant tables built on first use.
 */
#include "engine/services/http/TrackMatch.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace zorvan::trackMatch
{
namespace
{
// The work is done on UTF-32 text: one element per character, so bigrams are pairs of
// elements and no juce::String is built per bigram.
using Text = std::u32string;

constexpr char32_t replacementCharacter = 0xFFFD;

Text toText(const juce::String& text)
{
    Text out;
    out.reserve((size_t)text.length());
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = (char32_t)*p;
        // Surrogates and values past the Unicode range are not valid UTF-32 characters. The
        // replacement character put in their place later becomes a blank in normaliseText, so it
        // separates words instead of joining them.
        out.push_back(c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? replacementCharacter : c);
    }
    return out;
}

juce::String toString(const Text& text)
{
    juce::String out;
    out.preallocateBytes(text.size() * 2 + 1);
    for (const auto c : text)
        out << juce::String::charToString((juce::juce_wchar)c);
    return out;
}

// Lower-case accented letters and the base letter each folds to.
const std::map<char32_t, char32_t>& accentFolding()
{
    // C++ initialises a function-local static once even when several threads arrive together, and
    // the table is only read afterwards, so lookups need no lock.
    static const std::map<char32_t, char32_t> table = []
    {
        std::map<char32_t, char32_t> folding;
        const auto add = [&folding](char32_t base, std::u32string accented)
        {
            for (const auto c : accented)
                folding[c] = base;
        };
        add(U'a', U"\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5");
        add(U'e', U"\u00E8\u00E9\u00EA\u00EB");
        add(U'i', U"\u00EC\u00ED\u00EE\u00EF");
        add(U'o', U"\u00F2\u00F3\u00F4\u00F5\u00F6");
        add(U'u', U"\u00F9\u00FA\u00FB\u00FC");
        add(U'n', U"\u00F1");
        add(U'c', U"\u00E7");
        add(U'y', U"\u00FD\u00FF");
        return folding;
    }();
    return table;
}

// Works in two passes: the first folds characters into flat, where blanks may pile up, and the
// second tidies the blanks. "The Cure (Live) & Co." becomes "the cure  and co ", then "the cure
// and co", and finally "cure and co".
Text normaliseText(const Text& text)
{
    const auto& folding = accentFolding();
    Text flat;
    flat.reserve(text.size() + 8);
    int depth = 0;
    for (const auto original : text)
    {
        // Only the nesting depth is kept, not the kind of bracket, so any closer ends any opener.
        // An opener that is never closed drops the rest of the text: "Halo (live" gives "halo".
        if (original == U'(' || original == U'[' || original == U'{')
        {
            ++depth;
            continue;
        }
        if (original == U')' || original == U']' || original == U'}')
        {
            // A closer without an opener must not take the depth below zero, or the next real
            // bracket would only bring it back to zero and its content would be kept.
            if (depth > 0)
                --depth;
            continue;
        }
        if (depth > 0)
            continue;

        // ASCII is lowered by arithmetic, which does not depend on the locale; other characters go
        // through JUCE's conversion. Lowering has to come before the folding, because the table
        // holds lower-case letters only.
        auto c = original < 0x80 ? (char32_t)(original >= U'A' && original <= U'Z' ? original + 32 : original)
                                 : (char32_t)juce::CharacterFunctions::toLowerCase((juce::juce_wchar)original);
        if (c >= 0xE0) // the first accented letter of the table
            if (const auto folded = folding.find(c); folded != folding.end())
                c = folded->second;

        // No blanks are added around "and", so "Simon & Garfunkel" matches the spelled-out form
        // through its own blanks, while "R&B" becomes the single word "randb". Apostrophes vanish
        // without a blank, which makes "Jammin'" equal to "Jammin".
        if (c == U'&')
            flat += U"and";
        else if (c == U'\'' || c == U'`' || c == 0x2018 || c == 0x2019)
            continue;
        else if (c != replacementCharacter && juce::CharacterFunctions::isLetterOrDigit((juce::juce_wchar)c))
            flat.push_back(c);
        else
            flat.push_back(U' ');
    }

    // Single blanks between words, none at the ends; a leading "the" goes when more
    // words follow.
    Text joined;
    joined.reserve(flat.size());
    // A blank is kept only after a non-blank character, so runs shrink to one and leading blanks
    // disappear. At most one blank can then be left at the end, which is why a single pop_back is
    // enough.
    for (const auto c : flat)
        if (c != U' ' || (!joined.empty() && joined.back() != U' '))
            joined.push_back(c);
    if (!joined.empty() && joined.back() == U' ')
        joined.pop_back();
    // The blank is part of the comparison, so "theory" is left alone. Only one article is removed:
    // "the the" becomes "the".
    if (joined.size() > 4 && joined.compare(0, 4, U"the ") == 0)
        joined.erase(0, 4);
    return joined;
}

// Each pair is packed into one integer, the first character in the upper half, so pairs sort and
// compare as plain numbers. A text of n characters gives n - 1 pairs, and a single character gives
// none.
std::vector<std::uint64_t> bigrams(const Text& text)
{
    std::vector<std::uint64_t> pairs;
    if (text.size() < 2)
        return pairs;
    pairs.reserve(text.size() - 1);
    for (size_t i = 0; i + 1 < text.size(); ++i)
        pairs.push_back(((std::uint64_t)text[i] << 32) | (std::uint64_t)text[i + 1]);
    return pairs;
}

// Likeness of two texts that are already normalised.
int similarityOfNormalised(const Text& a, const Text& b)
{
    if (a.empty() || b.empty())
        return 0;
    // Equality has to be tested before the pairs are built: one-character names have no pairs, so
    // "x" against "x" would otherwise score 0 instead of 100.
    if (a == b)
        return 100;
    auto first = bigrams(a);
    auto second = bigrams(b);
    if (first.empty() || second.empty())
        return 0;

    // The size of the multiset intersection, counted on sorted copies: the same count
    // as taking each bigram of the first text out of a pool of the second's.
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    size_t matches = 0;
    for (size_t i = 0, j = 0; i < first.size() && j < second.size();)
    {
        // A match uses up one pair on both sides, so repeats count only as often as both texts
        // have them: "aaaa" against "aa" has one match, not three.
        if (first[i] == second[j])
            ++matches, ++i, ++j;
        else if (first[i] < second[j])
            ++i;
        else
            ++j;
    }
    // "hello" and "hallo" have four pairs each and share "ll" and "lo", which gives 200 * 2 / 8 =
    // 50. The divisor cannot be zero, since empty pair lists have already returned.
    return juce::roundToInt(200.0 * (double)matches / (double)(first.size() + second.size()));
}

Text trimmed(const Text& text)
{
    const auto start = text.find_first_not_of(U' ');
    if (start == Text::npos)
        return {};
    return text.substr(start, text.find_last_not_of(U' ') - start + 1);
}

// The act before the first "feat", "ft", "featuring", "and" or "with".
Text primaryArtist(const Text& normalisedArtist)
{
    size_t cut = Text::npos;
    // The markers carry blanks on both sides, so they match whole words only, and the earliest one
    // in the text wins whatever its place in this list. The input must be normalised: by then
    // "feat." has lost its dot and "&" has become "and", so "simon and garfunkel" is cut to
    // "simon".
    for (const auto* marker : {U" feat ", U" ft ", U" featuring ", U" and ", U" with "})
    {
        const auto at = normalisedArtist.find(marker);
        if (at != Text::npos && at > 0 && (cut == Text::npos || at < cut))
            cut = at;
    }
    return trimmed(cut == Text::npos ? normalisedArtist : normalisedArtist.substr(0, cut));
}

// The better of the whole artists' likeness and their primary acts'.
int artistLikeness(const Text& normalisedA, const Text& normalisedB)
{
    // "drake" against "drake feat rihanna" shares 4 of 4 and 17 pairs, 800 / 21 or 38, but the
    // primary acts are equal and give 100. Taking the maximum keeps a guest from spoiling the
    // match.
    return std::max(
        similarityOfNormalised(normaliseText(normalisedA), normaliseText(normalisedB)),
        similarityOfNormalised(normaliseText(primaryArtist(normalisedA)), normaliseText(primaryArtist(normalisedB))));
}

bool isDigitsOnly(const Text& word)
{
    // The emptiness test is needed because all_of is true for an empty range. Only the ASCII
    // digits count.
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}
} // namespace

juce::String normalise(const juce::String& text)
{
    return toString(normaliseText(toText(text)));
}

int similarity(const juce::String& a, const juce::String& b)
{
    return similarityOfNormalised(normaliseText(toText(a)), normaliseText(toText(b)));
}

int score(const juce::String& artistA, const juce::String& titleA, const juce::String& artistB,
          const juce::String& titleB)
{
    const int title = similarity(titleA, titleB);
    // The result is a minimum, so a title likeness of 0 already settles it and the artist work can
    // be skipped.
    if (title == 0)
        return 0;
    const auto a = normaliseText(toText(artistA));
    const auto b = normaliseText(toText(artistB));
    // Emptiness is judged after normalising, so an artist made only of punctuation also counts as
    // unknown. An identical title then yields min(100, 70) = 70, below the line of 87, and a
    // caller that wants to accept it needs a rule of its own.
    const int artist = (a.empty() || b.empty()) ? 70 : artistLikeness(a, b);
    return std::min(title, artist);
}

bool sameArtist(const juce::String& a, const juce::String& b)
{
    const auto first = normaliseText(toText(a));
    const auto second = normaliseText(toText(b));
    // An unknown artist agrees with nobody, not even with another unknown one.
    if (first.empty() || second.empty())
        return false;
    return artistLikeness(first, second) > acceptanceLine;
}

bool isPlaceholderTitle(const juce::String& title)
{
    // These words are compared with normalised text, so an entry must be lower case and free of
    // accents and punctuation to match at all.
    static const std::vector<Text> emptyWords = {U"track", U"chapter",      U"untitled", U"unknown",
                                                 U"intro", U"introduction", U"audio",    U"pista",
                                                 U"piste", U"part",         U"side"};
    std::vector<Text> words;
    const auto normalised = normaliseText(toText(title));
    for (size_t start = 0; start < normalised.size();)
    {
        auto end = normalised.find(U' ', start);
        if (end == Text::npos)
            end = normalised.size();
        if (end > start)
            words.push_back(normalised.substr(start, end - start));
        start = end + 1;
    }
    // A title that normalises to nothing, such as "(Live)" or "...", names no recording either.
    if (words.empty())
        return true;
    if (words.size() >= 2 && isDigitsOnly(words.front()))
        words.erase(words.begin());
    // One word that is neither a number nor in the list makes the title a real name: "Part Time
    // Lover" passes "part" but fails on "time", while "Audio Track 05" passes on all three words.
    return std::all_of(words.begin(), words.end(),
                       [](const Text& word) {
                           return isDigitsOnly(word) ||
                                  std::find(emptyWords.begin(), emptyWords.end(), word) != emptyWords.end();
                       });
}

void runSelfTest()
{
    struct Pair
    {
        const char* artistA;
        const char* titleA;
        const char* artistB;
        const char* titleB;
        bool match;
        const char* note;
    };
    // The cases run through score as callers use it. For "Hello" by two different artists the
    // titles give 100, so the artist likeness alone has to pull the minimum down to the line or
    // below.
    static const Pair pairs[] = {
        {"simon and garfunkel", "The Boxer", "Simon & Garfunkel", "The Boxer", true, "and vs &"},
        {"Bob Marley", "Jammin", "Bob Marley", "Jammin'", true, "apostrophe"},
        {"MADONNA", "VOGUE", "Madonna", "Vogue", true, "case only"},
        {"the cure", "just like heaven", "The Cure", "Just Like Heaven", true, "case only"},
        {"Calvin Harris", "Summer", "Calvin Harris feat. Ellie Goulding", "Summer", true, "a featured artist"},
        {"Disclosure", "Latch & Release [Remix]", "Disclosure", "Latch and Release", true, "decoration dropped"},
        {"Adele", "Hello", "Lionel Richie", "Hello", false, "same title, wrong artist"},
        {"Coldplay", "Yellow", "Sea Pinks", "Yellow", false, "same title, wrong artist"},
        {"Prince", "Purple Rain", "Prince", "Kiss", false, "same artist, wrong title"},
    };

    int failures = 0;
    // A failure is logged and counted but does not end the run, so one run reports every case that
    // went wrong.
    const auto fail = [&failures](const juce::String& what)
    {
        juce::Logger::writeToLog("match: FAIL - " + what);
        ++failures;
    };

    for (const auto& pair : pairs)
    {
        const int s = score(pair.artistA, pair.titleA, pair.artistB, pair.titleB);
        if ((s > acceptanceLine) != pair.match)
            fail(juce::String(pair.artistA) + " / " + pair.titleA + "  vs  " + pair.artistB + " / " + pair.titleB +
                 "  scored " + juce::String(s) + ", wanted " + (pair.match ? "a match" : "no match") + "  (" +
                 pair.note + ")");
    }

    // The titles are equal, so the score here is exactly the 70 given for an unknown artist;
    // raising that constant above the acceptance line would trip this check.
    if (score({}, "Blue Monday", "New Order", "Blue Monday") > acceptanceLine)
        fail("a title with no artist was called confident");

    struct TitleCase
    {
        const char* title;
        bool placeholder;
    };
    static const TitleCase titles[] = {
        {"Track 02", true},
        {"track 13", true},
        {"01. Introduction", true},
        {"Introduction", true},
        {"Audio Track 05", true},
        {"Untitled", true},
        {"Chapter 01: Introduction", true},
        {"07", true},
        {"01. Halo", false},
        {"Halo", false},
        {"Blue Monday", false},
        {"Smells Like Teen Spirit", false},
        {"Part Time Lover", false},
    };
    // The message states the verdict that was returned, which is the opposite of the expected
    // value in the table.
    for (const auto& title : titles)
        if (isPlaceholderTitle(title.title) != title.placeholder)
            fail("\"" + juce::String(title.title) + "\" judged " + (title.placeholder ? "a name" : "a placeholder") +
                 " and is not");

    struct ArtistCase
    {
        const char* a;
        const char* b;
        bool same;
    };
    static const ArtistCase artists[] = {
        {"The Beatles", "Beatles", true},
        {"Drake", "Drake feat. Rihanna", true},
        {"Madonna", "Metallica", false},
        {"John Lennon", "John Legend", false},
    };
    for (const auto& artist : artists)
        if (sameArtist(artist.a, artist.b) != artist.same)
            fail("artist agreement judged wrongly");

    // The 9 is written out by hand and equals the number of rows in pairs; the title and artist
    // cases are not part of it, so it must follow any change to that table.
    if (failures == 0)
        juce::Logger::writeToLog("match: OK - 9 pairs judged correctly");
    else
        juce::Logger::writeToLog("match: " + juce::String(failures) + " FAILURES");
}
} // namespace zorvan::trackMatch
