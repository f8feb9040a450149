/*
 * Turns MIDI action ids into table rows and readable names. Three constant tables hold the rows;
 * deck and mixer channel rows are stored once without a deck number, and the number lives only in
 * the full id, such as "deck3.sync". Lookup strips that prefix and searches the matching table,
 * while the listing does the reverse and joins each number to each row. Both directions must agree
 * on the prefixes and on decks 1 to 4. Tables are built on first use and never change afterwards.
 */
#include "engine/controllers/MidiActions.h"

#include <cstring>

namespace zorvan::midiActions
{
// Ids here are the part after "deckN.", so one row serves four decks. They need to be unique only
// within this table: "cue" also appears among the mixer channel rows, and the prefix tells the two
// apart.
const std::vector<Spec>& deck()
{
    // Built once, on the first call, and constant from then on, so references to the table and
    // pointers to its rows stay valid until static objects are destroyed at exit.
    static const std::vector<Spec> rows{
        {"playpause", "play or pause", trigger},
        {"play", "play", trigger},
        {"stop", "stop", trigger},
        {"brake", "brake (the record runs down to a stop)", trigger},
        {"cue", "cue", trigger},
        {"start", "start from the cue point", trigger},
        {"sync", "sync to the master deck", trigger},
        {"sync.off", "sync off", trigger},
        {"master", "make this deck the master", trigger},
        {"keylock", "keylock", trigger},
        {"slip", "slip mode", trigger},
        {"key.up", "key up a semitone", trigger},
        {"key.down", "key down a semitone", trigger},
        {"key.reset", "key back to the original", trigger},
        {"key.sync", "key to the master deck's key", trigger},
        {"tempo.range", "tempo range (8 / 16 / 50%)", trigger},
        {"pitch", "pitch fader", absolute},
        {"fx.filter", "filter knob (low-pass / high-pass)", absolute},
        {"pitch.nudge", "nudge the pitch", relative},
        {"jog", "jog wheel (bend, or search)", relative},
        {"jog.scratch", "jog wheel (always scratch)", relative},
        {"jog.touch", "platter touch (rest a hand on it)", held},
        {"jog.search", "jog wheel (fast search)", relative},
        {"needle", "needle search (stopped)", absolute},
        {"needle.always", "needle search (even playing)", absolute},
        {"needle.touch", "needle strip touch", held},
        {"censor", "censor (hold to mask a word)", held},
        {"hotcue.1", "pad 1 (hot cue, roll, slice or sample)", held},
        {"hotcue.2", "pad 2 (hot cue, roll, slice or sample)", held},
        {"hotcue.3", "pad 3 (hot cue, roll, slice or sample)", held},
        {"hotcue.4", "pad 4 (hot cue, roll, slice or sample)", held},
        {"hotcue.5", "pad 5 (hot cue, roll, slice or sample)", held},
        {"hotcue.6", "pad 6 (hot cue, roll, slice or sample)", held},
        {"hotcue.7", "pad 7 (hot cue, roll, slice or sample)", held},
        {"hotcue.8", "pad 8 (hot cue, roll, slice or sample)", held},
        {"pad.shift.1", "shift + pad 1 (delete cue, stop sample)", held},
        {"pad.shift.2", "shift + pad 2 (delete cue, stop sample)", held},
        {"pad.shift.3", "shift + pad 3 (delete cue, stop sample)", held},
        {"pad.shift.4", "shift + pad 4 (delete cue, stop sample)", held},
        {"pad.shift.5", "shift + pad 5 (delete cue, stop sample)", held},
        {"pad.shift.6", "shift + pad 6 (delete cue, stop sample)", held},
        {"pad.shift.7", "shift + pad 7 (delete cue, stop sample)", held},
        {"pad.shift.8", "shift + pad 8 (delete cue, stop sample)", held},
        {"pad.param.down", "pads: parameter down", trigger},
        {"pad.param.up", "pads: parameter up", trigger},
        {"loop.1", "loop 1 beat", trigger},
        {"loop.2", "loop 2 beats", trigger},
        {"loop.4", "loop 4 beats", trigger},
        {"loop.8", "loop 8 beats", trigger},
        {"loop.16", "loop 16 beats", trigger},
        {"loop.exit", "exit the loop", trigger},
        {"loop.halve", "halve the loop", trigger},
        {"loop.double", "double the loop", trigger},
        {"loop.in", "loop in", trigger},
        {"loop.out", "loop out", trigger},
        {"loop.reloop", "reloop / exit", trigger},
        {"loop.auto", "auto loop (on / off)", trigger},
        {"grid.back", "nudge the beat grid earlier", trigger},
        {"grid.forward", "nudge the beat grid later", trigger},
        {"grid.set", "downbeat on the playhead", trigger},
        {"grid.halve", "halve the grid tempo", trigger},
        {"grid.double", "double the grid tempo", trigger},
        {"grid.adjust", "grid adjust (hold and turn the wheel)", held},
        {"grid.slide", "grid slide (hold and turn the wheel)", held},
        {"fx.on", "effect on / off", trigger},
        {"fx.echo", "echo on / off", trigger},
        {"fx.amount", "effect amount", absolute},
        {"fx.beats", "effect beats (turn)", relative},
        {"select", "this side now plays this deck", trigger},
        {"mode.hotcue", "pads: hot cues", trigger},
        {"mode.loop", "pads: loops", trigger},
        {"mode.stems", "pads: stems", trigger},
        {"mode.roll", "pads: roll", trigger},
        {"mode.slicer", "pads: slicer", trigger},
        {"mode.sampler", "pads: sampler", trigger},
    };
    return rows;
}

// Rows reached through "mixer.deckN.". The headphone cue has two forms: "cue" is a trigger, while
// "cue.set" is held, for a switch that latches.
const std::vector<Spec>& mixerChannel()
{
    static const std::vector<Spec> rows{
        {"volume", "channel fader", absolute},
        {"trim", "trim", absolute},
        {"eq.high", "EQ high", absolute},
        {"eq.mid", "EQ mid", absolute},
        {"eq.low", "EQ low", absolute},
        {"cue", "cue this channel to the headphones", trigger},
        {"cue.set", "cue this channel (latching switch)", held},
    };
    return rows;
}

// These ids are complete as written, with no number to strip. In the load and double rows the
// final digit is part of the id, and 1 to 4 match the letters A to D in the labels.
const std::vector<Spec>& global()
{
    static const std::vector<Spec> rows{
        {"mixer.crossfader", "crossfader", absolute},
        {"mixer.crossfader.nudge", "nudge the crossfader", relative},
        {"mixer.crossfader.slide", "slide the crossfader across", trigger},
        {"mixer.master", "master level", absolute},
        {"mixer.headphones", "headphone level", absolute},
        {"mixer.headphones.mix", "headphones: cue against the mix", absolute},
        {"mixer.booth", "booth level", absolute},
        {"mixer.sampler", "sampler volume", absolute},
        {"browser.scroll", "browser: scroll", relative},
        {"browser.scroll.fast", "browser: scroll fast (shift)", relative},
        {"browser.focus", "browser: crates or tracks", trigger},
        {"browser.back", "browser: go to the crates", trigger},
        {"browser.load.1", "browser: load deck A", trigger},
        {"browser.load.2", "browser: load deck B", trigger},
        {"browser.load.3", "browser: load deck C", trigger},
        {"browser.load.4", "browser: load deck D", trigger},
        {"browser.double.1", "instant double onto deck A", trigger},
        {"browser.double.2", "instant double onto deck B", trigger},
        {"browser.double.3", "instant double onto deck C", trigger},
        {"browser.double.4", "instant double onto deck D", trigger},
        {"browser.panel", "browser: show or hide", trigger},
    };
    return rows;
}

namespace
{
// Linear search for an exact, case-sensitive match. The first hit wins, so a second row with the
// same id in one table could never be reached. The result points into the static table, and the
// caller does not own it.
const Spec* findRow(const std::vector<Spec>& rows, const char* id)
{
    for (const auto& row : rows)
        if (std::strcmp(row.id, id) == 0)
            return &row;
    return nullptr;
}

// The deck number 1..4 of a prefix "<head>N." at the start of the id, or 0. The
// message and input threads call this per message, so it works on the raw bytes.
int deckNumberAfter(const char* id, const char* head)
{
    const auto headLength = std::strlen(head);
    // The comparison stops at a terminator, so an id shorter than the head simply fails to match,
    // and the index below stays inside the string.
    if (std::strncmp(id, head, headLength) != 0)
        return 0;
    const char digit = id[headLength];
    // The order of the tests matters: if the id ends right after the head, the digit is the
    // terminator, which is below '1', and the next byte is not read. Requiring the dot also
    // rejects longer numbers: "deck12.play" has '2' where the dot belongs and gives 0.
    if (digit < '1' || digit > '4' || id[headLength + 1] != '.')
        return 0;
    return digit - '0';
}

// Tied to the '4' in deckNumberAfter and to the four letters in describeAction. Raising it alone
// would make knownActions list ids that find cannot resolve.
constexpr int numDecks = 4;
const char* const deckPrefix = "deck";
const char* const channelPrefix = "mixer.deck";
// "deck" or "mixer.deck", a digit and a dot.
constexpr std::size_t numberAndDot = 2;
} // namespace

// Returns null for an unknown id, including one with a good prefix but no such row, such as
// "deck1.nothing".
const Spec* find(const juce::String& id)
{
    const char* text = id.toRawUTF8();
    // No global id begins with a numbered deck prefix, so searching this table first cannot hide a
    // deck or mixer row.
    if (const auto* row = findRow(global(), text))
        return row;
    // For "mixer.deck2.eq.high" the head is 10 bytes and the digit and dot add 2, so the search
    // starts at byte 12, "eq.high".
    if (deckNumberAfter(text, channelPrefix) != 0)
        return findRow(mixerChannel(), text + std::strlen(channelPrefix) + numberAndDot);
    if (deckNumberAfter(text, deckPrefix) != 0)
        return findRow(deck(), text + std::strlen(deckPrefix) + numberAndDot);
    return nullptr;
}

// The order is fixed: the deck rows of decks 1 to 4, then the mixer rows of channels 1 to 4, then
// the globals, each in table order.
const juce::StringArray& knownActions()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray all;
        // The number has to be wrapped in a juce::String: adding a plain int to the prefix would
        // move the char pointer instead of appending text.
        for (int n = 1; n <= numDecks; ++n)
            for (const auto& row : deck())
                all.add(deckPrefix + juce::String(n) + "." + row.id);
        for (int n = 1; n <= numDecks; ++n)
            for (const auto& row : mixerChannel())
                all.add(channelPrefix + juce::String(n) + "." + row.id);
        for (const auto& row : global())
            all.add(row.id);
        return all;
    }();
    return ids;
}

// Gives "deck2.sync" as "Deck B: sync to the master deck" and "mixer.crossfader" as "Crossfader".
juce::String describeAction(const juce::String& id)
{
    const auto* row = find(id);
    // An unknown id still gets a readable name, its dots turned into spaces, so "foo.bar" ends up
    // as "Foo bar".
    const juce::String label = row != nullptr ? juce::String(row->label) : id.replaceCharacter('.', ' ');

    const char* text = id.toRawUTF8();
    const char* const letters[] = {"A", "B", "C", "D"};
    // A non-zero result is 1 to 4, which keeps the index n - 1 within the letters.
    if (const int n = deckNumberAfter(text, channelPrefix); n != 0)
        return "Mixer " + juce::String(letters[n - 1]) + ": " + label;
    if (const int n = deckNumberAfter(text, deckPrefix); n != 0)
        return "Deck " + juce::String(letters[n - 1]) + ": " + label;

    // Table labels all have text, so only an empty id arrives here with an empty label.
    if (label.isEmpty())
        return label;
    return label.substring(0, 1).toUpperCase() + label.substring(1);
}
} // namespace zorvan::midiActions
