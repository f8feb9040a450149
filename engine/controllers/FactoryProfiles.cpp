// The factory profile catalogue: which models exist and under which maker, how a model
// is recognised in a MIDI device's name, which family builds its profile, and the three
// profiles written out binding by binding (DDJ-SR2, DDJ-SR, Mixtrack Pro FX). The other
// families live in LayoutProfiles.cpp (Pioneer DJ), TableProfiles.cpp (Numark and the
// Rane TWELVE) and BuiltProfiles.cpp (Rane).
#include "engine/controllers/FactoryBindings.h"
#include "engine/controllers/MidiMap.h"

#include <initializer_list>

namespace zorvan
{
namespace
{
// These constants serve both as catalogue entries and as the keys loadFactoryProfile compares
// with, so a changed spelling stays in step in both places.
const char* const sr2Name = "DDJ-SR2";
const char* const srName = "DDJ-SR";
const char* const mixtrackProFxName = "Mixtrack Pro FX";

// Appends bindings straight to a list, in call order, each number of a call after the
// one before.
struct Appender
{
    // A reference to the map's own list: what is added shows up there at once, and an Appender
    // must not outlive that list.
    std::vector<MidiBinding>& out;

    // Unlike the Rane callback, this does not look for a control that is already bound, so a
    // repeated number gives a second binding. {21, 56} yields two bindings for the same action.
    // The range stays at 0 to 1; reversed or negative ranges are pushed by hand in the loaders.
    void add(const juce::String& action, MidiBinding::Kind kind, int channel, std::initializer_list<int> numbers,
             MidiBinding::RelativeMode mode = MidiBinding::offset64)
    {
        for (const int number : numbers)
            out.push_back(factoryBindings::make(action, kind, channel, number, mode));
    }
    void note(const juce::String& action, int channel, std::initializer_list<int> numbers)
    {
        add(action, MidiBinding::note, channel, numbers);
    }
    void cc(const juce::String& action, int channel, std::initializer_list<int> numbers)
    {
        add(action, MidiBinding::cc, channel, numbers);
    }
    // Steps are read as offset64 unless the call says otherwise, so a control that sends
    // twosComplement has to name that mode each time.
    void relcc(const juce::String& action, int channel, std::initializer_list<int> numbers,
               MidiBinding::RelativeMode mode = MidiBinding::offset64)
    {
        add(action, MidiBinding::relcc, channel, numbers, mode);
    }
};

// The same helper exists in BuiltProfiles.cpp. Both sit in unnamed namespaces, so they do not
// collide at link time, but a change to the action prefix has to be made in both.
juce::String deckId(int deck)
{
    return "deck" + juce::String(deck) + ".";
}

juce::String stripId(int deck)
{
    return "mixer.deck" + juce::String(deck) + ".";
}

// Step 5 of both Serato layouts: the pad parameter keys, down and up eight notes apart.
void padParameterKeys(Appender& a, const juce::String& d, int channel)
{
    // Down takes notes 36 to 43 and up takes 44 to 51. All eight notes of a run drive the same
    // action, so the key's position is not kept.
    for (int n = 36; n <= 43; ++n)
    {
        a.note(d + "pad.param.down", channel, {n});
        a.note(d + "pad.param.up", channel, {n + 8});
    }
}

// Every pad page of the controller drives the same eight pads: pad k of page p is note
// 16p + k - 1, its shifted press eight notes higher.
void padPages(Appender& a, const juce::String& d, int channel)
{
    // Pages count from 0 and pads from 1. Pad 3 of page 2 is 32 + 3 - 1 = 34, shifted 42. The
    // last, pad 8 of page 7, is 119 and shifted 127, the highest MIDI note, so a pad channel has
    // no note left for anything else. That makes 128 bindings per deck.
    for (int page = 0; page < 8; ++page)
        for (int k = 1; k <= 8; ++k)
        {
            a.note(d + "hotcue." + juce::String(k), channel, {16 * page + k - 1});
            a.note(d + "pad.shift." + juce::String(k), channel, {16 * page + k + 7});
        }
}

// The Serato layouts' first deck keys, on the deck's channel.
void transportKeys(Appender& a, const juce::String& d, int channel)
{
    a.note(d + "playpause", channel, {11});
    a.note(d + "start", channel, {71});
    a.note(d + "cue", channel, {12});
    a.note(d + "brake", channel, {72});
    a.note(d + "sync", channel, {88});
    a.note(d + "sync.off", channel, {92});
    a.note(d + "keylock", channel, {26});
    a.note(d + "tempo.range", channel, {96});
}

void pitchAndJog(Appender& a, const juce::String& d, int channel)
{
    // Two controllers feed the same pitch action, and likewise two each feed scratch and search
    // below; either one is enough to drive it.
    a.cc(d + "pitch", channel, {0, 5});
    a.relcc(d + "jog", channel, {33});
    a.relcc(d + "jog.scratch", channel, {34, 35});
    a.note(d + "jog.touch", channel, {54});
    a.relcc(d + "jog.search", channel, {31, 38});
}

// The pad-mode keys; the second sampler key is the one the two models differ in.
void modeKeys(Appender& a, const juce::String& d, int channel, int secondSampler)
{
    // Slicer and sampler each appear twice because two keys select them. The differing sampler key
    // is 110 on the DDJ-SR2 and 111 on the DDJ-SR.
    a.note(d + "mode.hotcue", channel, {27});
    a.note(d + "mode.roll", channel, {30});
    a.note(d + "mode.slicer", channel, {32});
    a.note(d + "mode.sampler", channel, {34});
    a.note(d + "mode.loop", channel, {105});
    a.note(d + "mode.stems", channel, {107});
    a.note(d + "mode.slicer", channel, {109});
    a.note(d + "mode.sampler", channel, {secondSampler});
}

// Takes the prefix from stripId, not the one from deckId that the other helpers take. Both are
// plain strings, so a mix-up would compile and bind actions under the wrong prefix.
void stripKnobs(Appender& a, const juce::String& m, int channel)
{
    a.cc(m + "volume", channel, {19});
    a.cc(m + "trim", channel, {4});
    a.cc(m + "eq.high", channel, {7});
    a.cc(m + "eq.mid", channel, {11});
    a.cc(m + "eq.low", channel, {15});
}

// A character that would make a found name part of a longer word.
bool continuesName(juce::juce_wchar c)
{
    // The hyphen counts, so "DDJ-SR-X" is not taken for a DDJ-SR, while a space ends a name and
    // "DDJ-SR MIDI 1" is accepted.
    return juce::CharacterFunctions::isLetterOrDigit(c) || c == '-';
}
} // namespace

// One entry per model: the Numark and Rane lists are asked for with false, which for Rane leaves
// out the alternative spellings. getFactoryProfileNames asks with true, because recognition needs
// them.
std::vector<MidiMap::FactoryModel> MidiMap::getFactoryModels()
{
    std::vector<FactoryModel> models{{"Pioneer DJ", sr2Name}, {"Pioneer DJ", srName}};
    for (const auto& name : getPioneerModelNames())
        models.push_back({"Pioneer DJ", name});
    models.push_back({"Numark", mixtrackProFxName});
    // The TWELVE's table lives with the Numark tables, but it is a Rane.
    for (const auto& name : getNumarkModelNames(false))
        models.push_back({name == "TWELVE" ? "Rane" : "Numark", name});
    for (const auto& name : getRaneModelNames(false))
        models.push_back({"Rane", name});
    return models;
}

// The order is the order of preference: factoryProfileFor returns the first name that fits, so a
// text containing two known names resolves to the earlier entry here.
juce::StringArray MidiMap::getFactoryProfileNames()
{
    juce::StringArray names{sr2Name, srName, mixtrackProFxName};
    names.addArray(getPioneerModelNames());
    names.addArray(getNumarkModelNames(true));
    names.addArray(getRaneModelNames(true));
    return names;
}

// Returns the catalogue's spelling, not the text's, because the search ignores case while the
// loaders compare exactly. Empty or unknown text gives an empty string.
juce::String MidiMap::factoryProfileFor(const juce::String& text)
{
    // Only the character after a name is tested, so "PIONEER DDJ-SR2" finds "DDJ-SR2"
    // and "DDJ-SR" is refused there (a digit follows it).
    const int length = text.length();
    for (const auto& name : getFactoryProfileNames())
    {
        // Goes on to later occurrences after a refusal. In "DDJ-SR2 DDJ-SR" the name DDJ-SR is
        // refused at 0, where a 2 follows, then found at 8, where the text ends.
        for (int at = text.indexOfIgnoreCase(name); at >= 0; at = text.indexOfIgnoreCase(at + 1, name))
        {
            // In "PIONEER DDJ-SR2" the name DDJ-SR starts at 8 and is six long, so after is 14 and
            // the 2 there refuses it. For DDJ-SR2 after is 15, the length of the text, and the
            // first half of the test accepts it without reading past the end.
            const int after = at + name.length();
            if (after >= length || !continuesName(text[after]))
                return name;
        }
    }
    return {};
}

// Takes free text such as a device name. Text that names no known model returns before a loader
// runs, so the current bindings stay as they are.
bool MidiMap::loadFactoryProfile(const juce::String& text)
{
    const auto key = factoryProfileFor(text);
    if (key.isEmpty())
        return false;
    if (key == sr2Name)
        return loadSr2Profile();
    if (key == srName)
        return loadSrProfile();
    if (key == mixtrackProFxName)
        return loadMixtrackProFxProfile();
    // Tries the families in turn and stops at the first that reports success, so a later loader
    // cannot replace what an earlier one has loaded.
    return loadPioneerProfile(key) || loadNumarkProfile(key) || loadRaneProfile(key);
}

// Decks 1 to 4 send on channels 1 to 4, the two effect sections on 5 and 6, the shared mixer and
// browser controls on 7, and the decks' pads on 8 to 11.
bool MidiMap::loadSr2Profile()
{
    // Appender only adds, so without this the old profile's bindings would stay in front of the
    // new ones.
    bindings.clear();
    Appender a{bindings};
    for (int n = 1; n <= 4; ++n)
    {
        const auto d = deckId(n);
        transportKeys(a, d, n);
        a.note(d + "censor", n, {21, 56});
        a.note(d + "slip", n, {64, 23});

        pitchAndJog(a, d, n);
        a.cc(d + "needle", n, {3});
        a.cc(d + "needle.always", n, {40});
        a.note(d + "needle.touch", n, {67, 68});

        a.note(d + "grid.adjust", n, {121});
        a.note(d + "grid.set", n, {100});
        a.note(d + "grid.slide", n, {10});
        a.note(d + "key.sync", n, {112, 13});
        a.note(d + "key.down", n, {114, 15});
        a.note(d + "key.up", n, {115, 22});
        a.note(d + "key.reset", n, {113, 14});

        modeKeys(a, d, n, 110);

        padParameterKeys(a, d, n);

        a.note(d + "loop.auto", n, {20, 80});
        a.note(d + "loop.halve", n, {18});
        a.note(d + "loop.double", n, {19});
        a.note(d + "loop.in", n, {16});
        a.note(d + "loop.4", n, {76});
        a.note(d + "loop.out", n, {17});
        a.note(d + "loop.reloop", n, {77});

        // The offset is 7 because channels 5 to 7 are taken. It also gives the pads a channel of
        // their own, which padPages needs since it fills all 128 notes.
        padPages(a, d, n + 7);

        const auto m = stripId(n);
        stripKnobs(a, m, n);
        a.note(m + "cue", n, {84, 104});

        // One of the deck controls on the shared channel, so the number has to tell the decks
        // apart: controller 23 for deck 1 up to 26 for deck 4.
        a.cc(d + "fx.filter", 7, {22 + n});
        a.note(d + "select", n, {85});
        // Decks 3 and 4 answer to note 86 as well as to 85.
        if (n >= 3)
            a.note(d + "select", n, {86});
    }

    // Effects exist for decks 1 and 2 only, on channels 5 and 6.
    for (int n = 1; n <= 2; ++n)
    {
        const auto d = deckId(n);
        a.cc(d + "fx.amount", n + 4, {2});
        a.note(d + "fx.echo", n + 4, {71});
        a.note(d + "fx.on", n + 4, {72});
        a.relcc(d + "fx.beats", n + 4, {0}, MidiBinding::twosComplement);
    }
    // Further keys for an action already bound in the loop above: deck 1's fx.on ends up on
    // channel 5 note 72 and on channel 7 notes 76 and 77.
    a.note("deck1.fx.on", 7, {76, 77});
    a.note("deck2.fx.on", 7, {80, 81});
    a.cc("mixer.crossfader", 7, {31});
    a.cc("mixer.master", 7, {8});
    a.cc("mixer.booth", 7, {9});
    a.cc("mixer.headphones.mix", 7, {12});
    a.cc("mixer.headphones", 7, {13});
    a.cc("mixer.sampler", 7, {3});
    a.relcc("browser.scroll", 7, {64}, MidiBinding::twosComplement);
    a.relcc("browser.scroll.fast", 7, {100}, MidiBinding::twosComplement);
    a.note("browser.focus", 7, {65});
    a.note("browser.back", 7, {101});
    a.note("browser.load.1", 7, {70});
    a.note("browser.load.2", 7, {71});
    a.note("browser.double.1", 7, {88});
    a.note("browser.double.2", 7, {89});
    a.note("browser.panel", 7, {120});

    factoryBindings::logLoaded(sr2Name, bindings.size());
    return true;
}

// Uses the same channels as loadSr2Profile, but some notes mean something else, so the two cannot
// simply be merged: 114 is select here and key.down there, 80 is loop.exit here and a second
// loop.auto there.
bool MidiMap::loadSrProfile()
{
    bindings.clear();
    Appender a{bindings};
    for (int n = 1; n <= 4; ++n)
    {
        const auto d = deckId(n);
        transportKeys(a, d, n);
        a.note(d + "slip", n, {64});

        pitchAndJog(a, d, n);

        a.note(d + "select", n, {114});
        a.note(d + "loop.auto", n, {20});
        a.note(d + "loop.exit", n, {80});
        a.note(d + "loop.halve", n, {18});
        // Loop in and out are notes 97 and 98 here, against 16 and 17 on the DDJ-SR2.
        a.note(d + "loop.in", n, {97});
        a.note(d + "loop.double", n, {19});
        a.note(d + "loop.out", n, {98});

        modeKeys(a, d, n, 111);

        padParameterKeys(a, d, n);
        padPages(a, d, n + 7);

        const auto m = stripId(n);
        stripKnobs(a, m, n);
        a.note(m + "cue", n, {84});

        a.cc(d + "fx.filter", 7, {22 + n});
    }

    for (int n = 1; n <= 2; ++n)
    {
        const auto d = deckId(n);
        a.cc(d + "fx.amount", n + 4, {2});
        a.note(d + "fx.echo", n + 4, {71});
        a.note(d + "fx.on", n + 4, {72});
    }
    a.note("deck1.fx.on", 7, {76, 77});
    a.note("deck2.fx.on", 7, {80, 81});
    a.cc("mixer.crossfader", 7, {31});
    a.cc("mixer.sampler", 7, {3});
    a.relcc("browser.scroll", 7, {64}, MidiBinding::twosComplement);
    a.relcc("browser.scroll.fast", 7, {100}, MidiBinding::twosComplement);
    a.note("browser.focus", 7, {65});
    a.note("browser.panel", 7, {66});
    a.note("browser.back", 7, {101});
    a.note("browser.load.1", 7, {70});
    a.note("browser.load.2", 7, {71});
    // Notes 72 and 73 load decks 3 and 4 on channel 7. Note 72 is also fx.on, but on channels 5
    // and 6.
    a.note("browser.load.3", 7, {72});
    a.note("browser.load.4", 7, {73});
    a.note("browser.double.1", 7, {88});
    a.note("browser.double.2", 7, {89});
    a.note("browser.double.3", 7, {96});
    a.note("browser.double.4", 7, {97});

    factoryBindings::logLoaded(srName, bindings.size());
    return true;
}

// Two decks on channels 1 and 2, their pads on 5 and 6, effects on 9 and 10, and the shared mixer
// and browser controls mostly on 15 and 16.
bool MidiMap::loadMixtrackProFxProfile()
{
    bindings.clear();
    Appender a{bindings};
    for (int n = 1; n <= 2; ++n)
    {
        const auto d = deckId(n);
        const auto m = stripId(n);
        a.note(d + "playpause", n, {0});
        a.note(d + "start", n, {4});
        a.note(d + "cue", n, {1});
        a.note(d + "brake", n, {5});
        a.note(d + "sync", n, {2});
        a.note(d + "sync.off", n, {3});
        a.note(d + "censor", n, {8});
        a.note(m + "cue", n, {27});
        a.cc(d + "pitch", n, {9});
        a.note(d + "pitch.nudge", n, {11});
        // The second nudge key nudges down.
        bindings.push_back(
            factoryBindings::make(d + "pitch.nudge", MidiBinding::note, n, 12, MidiBinding::offset64, 0.0f, -1.0f));
        // The wheel's turning is controller 6 and its touch is note 6; the message type keeps them
        // apart.
        a.relcc(d + "jog.scratch", n, {6}, MidiBinding::twosComplement);
        a.note(d + "jog.touch", n, {6});
        a.cc(m + "trim", n, {22});
        a.cc(m + "eq.high", n, {23});
        a.cc(m + "eq.mid", n, {24});
        a.cc(m + "eq.low", n, {25});
        a.cc(m + "volume", n, {28});
        a.cc(d + "fx.filter", n, {26});

        const int pads = n + 4;
        a.note(d + "mode.hotcue", pads, {0});
        a.note(d + "mode.loop", pads, {13});
        a.note(d + "mode.slicer", pads, {7});
        a.note(d + "mode.sampler", pads, {11});
        a.note(d + "mode.stems", pads, {2});
        a.note(d + "mode.roll", pads, {15});
        for (int k = 1; k <= 8; ++k)
        {
            // Pad 1 is note 20 and shifted 28, pad 8 is 27 and shifted 35; the loop keys start
            // above them at 52.
            a.note(d + "hotcue." + juce::String(k), pads, {19 + k});
            a.note(d + "pad.shift." + juce::String(k), pads, {27 + k});
        }
        a.note(d + "loop.auto", pads, {64});
        a.note(d + "loop.exit", pads, {65});
        a.note(d + "loop.halve", pads, {52});
        a.note(d + "loop.in", pads, {54});
        a.note(d + "loop.double", pads, {53});
        a.note(d + "loop.out", pads, {55});
    }

    // Written out instead of looped because the channel does not tell the deck here: on channel 9,
    // note 0 is deck 1's echo and note 2 is deck 2's.
    a.cc("deck1.fx.amount", 9, {4});
    a.cc("deck1.fx.on", 9, {3});
    a.cc("deck2.fx.on", 10, {3});
    a.note("deck1.fx.echo", 9, {0});
    a.note("deck1.grid.set", 9, {1});
    a.note("deck2.fx.echo", 9, {2});
    a.note("deck1.fx.on", 10, {3});
    a.note("deck2.grid.set", 10, {4});
    a.note("deck2.fx.on", 10, {5});
    // One of two bindings for the crossfader. This one keeps the usual 0 to 1, while the one on
    // channel 2 runs from 1 to 0.
    a.cc("mixer.crossfader", 16, {8});
    a.cc("mixer.master", 15, {35});
    a.cc("mixer.headphones.mix", 15, {39});
    a.cc("mixer.headphones", 15, {47});
    // The crossfader's reversed twin.
    bindings.push_back(
        factoryBindings::make("mixer.crossfader", MidiBinding::cc, 2, 8, MidiBinding::offset64, 1.0f, 0.0f));
    a.relcc("browser.scroll", 16, {0}, MidiBinding::twosComplement);
    a.relcc("browser.scroll.fast", 16, {1}, MidiBinding::twosComplement);
    a.note("browser.focus", 16, {7});
    a.note("browser.back", 16, {6});
    a.note("browser.load.1", 16, {2});
    a.note("browser.load.2", 16, {3});

    factoryBindings::logLoaded(mixtrackProFxName, bindings.size());
    return true;
}
} // namespace zorvan
