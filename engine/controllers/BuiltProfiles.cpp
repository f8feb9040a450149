// The Rane profiles, written as builders over two binding callbacks. The four
// Sixty-series mixers share a mixer section and a deck performance strip.
#include "engine/controllers/FactoryBindings.h"
#include "engine/controllers/MidiMap.h"

#include <functional>

namespace zorvan
{
namespace
{
using Bind = std::function<void(const juce::String& action, MidiBinding::Kind kind, int channel, int number)>;
using BindRel = std::function<void(const juce::String& action, int number)>;

// One Sixty-series deck's performance strip.
struct Strip
{
    // The two Strip values in sixtyTwoOrEight are filled by position, so swapping two plain int
    // fields here swaps their notes without a compile error.
    int deck;
    // pads[k] is the note of hot cue k + 1. Deck 1's notes run 18, 23, 22, 21, 20, so they are
    // listed one by one instead of being counted up from a first number as in padsOf.
    int pads[5];
    int loopIn;
    int reloop;
    int loopOut;
    int autoLoop; // -1: none
    int back;
    // A controller number, while the fields around it are notes. Deck 2's scroll 18 therefore does
    // not clash with deck 1's first pad, which is note 18.
    int scroll;
    int load;
};

// A row of the table in models(). The lookup templates in FactoryBindings.h read the member called
// names, so that name and its element type have to stay.
struct Model
{
    // Needs at least one entry: modelNames reads names[0] and loadRaneProfile calls front(), both
    // without a check. Further entries are other spellings that load the same profile.
    std::vector<const char*> names; // the first is the listed name
    // Runs inside loadRaneProfile, whose callbacks refer to its locals and to the map being
    // filled. A builder may call them but must not keep them after it returns.
    std::function<void(const Bind&, const BindRel&)> build;
};

// The closing dot lets callers append the control's name: deckId(2) + "sync" gives "deck2.sync".
juce::String deckId(int deck)
{
    return "deck" + juce::String(deck) + ".";
}

// A separate prefix keeps a channel strip's cue, "mixer.deck1.cue", apart from the transport's
// "deck1.cue".
juce::String stripId(int deck)
{
    return "mixer.deck" + juce::String(deck) + ".";
}

// Position i is the hardware's mixer channel; decks[i] is the deck it drives.
void sixtyMixer(const Bind& bind, const std::vector<int>& decks, const std::vector<int>& cues, bool withBooth)
{
    // With decks {3, 1, 2, 4}, volume becomes controller 83 for deck 3, 84 for deck 1, 85 for deck
    // 2 and 86 for deck 4. cues is read with the same index and no check, so it needs at least as
    // many entries as decks.
    for (size_t i = 0; i < decks.size(); ++i)
    {
        const int d = decks[i];
        const int at = (int)i;
        const auto m = stripId(d);
        // The base numbers leave room for four channels. A fifth would put its trim on 93, its
        // high on 105 and its low on 75, which are master, headphone mix and booth below; as the
        // loop runs first, those later calls would be dropped as duplicates.
        bind(m + "volume", MidiBinding::cc, 1, 83 + at);
        bind(m + "trim", MidiBinding::cc, 1, 89 + at);
        bind(m + "eq.high", MidiBinding::cc, 1, 101 + at);
        bind(m + "eq.mid", MidiBinding::cc, 1, 77 + at);
        bind(m + "eq.low", MidiBinding::cc, 1, 71 + at);
        bind(m + "cue", MidiBinding::note, 1, cues[i]);
        bind(deckId(d) + "fx.filter", MidiBinding::cc, 1, 65 + at);
    }
    bind("mixer.crossfader", MidiBinding::cc, 1, 0);
    bind("mixer.master", MidiBinding::cc, 1, 93);
    bind("mixer.headphones", MidiBinding::cc, 1, 99);
    bind("mixer.headphones.mix", MidiBinding::cc, 1, 105);
    if (withBooth)
        bind("mixer.booth", MidiBinding::cc, 1, 75);
}

void sixtyStrip(const Bind& bind, const BindRel& bindRel, const Strip& strip)
{
    const auto d = deckId(strip.deck);
    for (int k = 0; k < 5; ++k)
        bind(d + "hotcue." + juce::String(k + 1), MidiBinding::note, 1, strip.pads[k]);
    bind(d + "loop.in", MidiBinding::note, 1, strip.loopIn);
    bind(d + "loop.reloop", MidiBinding::note, 1, strip.reloop);
    bind(d + "loop.out", MidiBinding::note, 1, strip.loopOut);
    // The Sixty-Eight passes -1 here. Without the test a binding for note -1 would enter the map.
    if (strip.autoLoop >= 0)
        bind(d + "loop.auto", MidiBinding::note, 1, strip.autoLoop);
    // Both strips bind the shared browser actions. The duplicate test in loadRaneProfile compares
    // controls and not actions, so browser.back keeps both its notes, 43 and 52.
    bind("browser.back", MidiBinding::note, 1, strip.back);
    bind("browser.load." + juce::String(strip.deck), MidiBinding::note, 1, strip.load);
    bindRel("browser.scroll", strip.scroll);
}

// Pads k = 1 to 8 on one channel: the pad as note 19 + k, its shifted press as 27 + k.
void padsOf(const Bind& bind, const juce::String& d, int channel)
{
    // Pad 1 is note 20 and shifted 28, pad 8 is 27 and shifted 35, so the two runs meet without
    // overlapping.
    for (int k = 1; k <= 8; ++k)
    {
        bind(d + "hotcue." + juce::String(k), MidiBinding::note, channel, 19 + k);
        bind(d + "pad.shift." + juce::String(k), MidiBinding::note, channel, 27 + k);
    }
}

// The first keys of a RANE One or FOUR deck, on the deck's channel.
void transportKeys(const Bind& bind, const juce::String& d, int channel)
{
    bind(d + "playpause", MidiBinding::note, channel, 0);
    bind(d + "cue", MidiBinding::note, channel, 1);
    bind(d + "sync", MidiBinding::note, channel, 2);
    bind(d + "start", MidiBinding::note, channel, 5);
    // Bind carries no value range, so this key gets make's default of 0 to 1. Its opposite, note
    // 12, needs 0 to -1 and is added by loadRaneProfile once the builder has run.
    bind(d + "pitch.nudge", MidiBinding::note, channel, 11);
    bind(d + "keylock", MidiBinding::note, channel, 13);
    bind(d + "censor", MidiBinding::note, channel, 16);
}

// The loop keys of a RANE One or FOUR deck's pad section.
void loopKeys(const Bind& bind, const juce::String& d, int channel)
{
    // Callers pass the pad channel, n + 4. These notes start at 52, clear of the 20 to 35 that
    // padsOf takes on the same channel.
    bind(d + "loop.halve", MidiBinding::note, channel, 52);
    bind(d + "loop.double", MidiBinding::note, channel, 53);
    bind(d + "loop.in", MidiBinding::note, channel, 54);
    bind(d + "loop.out", MidiBinding::note, channel, 55);
    bind(d + "loop.auto", MidiBinding::note, channel, 63);
    bind(d + "loop.reloop", MidiBinding::note, channel, 65);
}

void sixtyTwoOrEight(const Bind& bind, const BindRel& bindRel, bool sixtyTwo)
{
    // The auto loop key is the one difference between the two models' strips: notes 109 and 113 on
    // the Sixty-Two, none on the Sixty-Eight.
    const Strip deck1{1, {18, 23, 22, 21, 20}, 28, 29, 30, sixtyTwo ? 109 : -1, 43, 16, 44};
    const Strip deck2{2, {78, 73, 74, 75, 76}, 63, 57, 61, sixtyTwo ? 113 : -1, 52, 18, 55};
    sixtyStrip(bind, bindRel, deck1);
    sixtyStrip(bind, bindRel, deck2);
}

// Has its own table because the notes change meaning: 28 and 29 are deck 1's loop.in and
// loop.reloop in the Strip values above, but its loop.auto and slip here.
void sixtyFour(const Bind& bind, const BindRel& bindRel)
{
    sixtyMixer(bind, {3, 1, 2, 4}, {69, 70, 71, 72}, true);
    struct Deck
    {
        int deck;
        int pads[8];
        int sync, autoLoop, slip, load, scroll;
    };
    // No note or scroll controller appears in two rows, and none of the notes is a cue note from
    // the mixer call. A clash would silently lose the later binding.
    const Deck decks[] = {
        {3, {18, 23, 22, 21, 20, 16, 33, 39}, 19, 109, 111, 44, 16},
        {1, {104, 105, 98, 99, 100, 32, 38, 48}, 121, 28, 29, 123, 10},
        {2, {78, 73, 74, 75, 76, 53, 84, 86}, 79, 113, 115, 55, 18},
        {4, {101, 102, 103, 106, 107, 54, 85, 87}, 122, 63, 57, 124, 11},
    };
    for (const auto& deck : decks)
    {
        const auto d = deckId(deck.deck);
        for (int k = 0; k < 8; ++k)
            bind(d + "hotcue." + juce::String(k + 1), MidiBinding::note, 1, deck.pads[k]);
        bind(d + "sync", MidiBinding::note, 1, deck.sync);
        bind(d + "loop.auto", MidiBinding::note, 1, deck.autoLoop);
        bind(d + "slip", MidiBinding::note, 1, deck.slip);
        bind("browser.load." + juce::String(deck.deck), MidiBinding::note, 1, deck.load);
        // Four controllers, 16, 10, 18 and 11, all drive the one scroll action. Controller 16 can
        // coexist with note 16, deck 3's sixth pad, because a note and a controller count as
        // different controls.
        bindRel("browser.scroll", deck.scroll);
    }
}

// Deck n sends on channel n and its pad section on n + 4, while channels 15 and 16 carry the
// shared mixer controls. BindRel goes unused but is part of the signature that Model::build
// expects.
void raneOne(const Bind& bind, const BindRel&)
{
    for (int n = 1; n <= 2; ++n)
    {
        const auto d = deckId(n);
        const auto m = stripId(n);
        transportKeys(bind, d, n);
        bind(d + "tempo.range", MidiBinding::note, n, 43);
        bind(d + "pitch", MidiBinding::cc, n, 9);
        bind(m + "trim", MidiBinding::cc, n, 22);
        bind(m + "eq.high", MidiBinding::cc, n, 23);
        bind(m + "eq.mid", MidiBinding::cc, n, 24);
        bind(m + "eq.low", MidiBinding::cc, n, 25);
        bind(m + "volume", MidiBinding::cc, n, 28);
        bind(m + "cue", MidiBinding::note, n, 27);
        bind(d + "fx.filter", MidiBinding::cc, n, 26);

        padsOf(bind, d, n + 4);
        bind(d + "slip", MidiBinding::note, n + 4, 9);
        loopKeys(bind, d, n + 4);
        // The control is fixed at channel 16, controller 4, so without this test deck 2's call
        // would name the same control and be dropped.
        if (n == 1)
            bind(d + "fx.amount", MidiBinding::cc, 16, 4);
    }
    bind("browser.load.1", MidiBinding::note, 1, 6);
    bind("browser.load.2", MidiBinding::note, 2, 6);
    bind("browser.scroll", MidiBinding::relcc, 1, 0);
    bind("browser.back", MidiBinding::note, 1, 7);
    bind("mixer.master", MidiBinding::cc, 15, 35);
    bind("mixer.booth", MidiBinding::cc, 15, 36);
    bind("mixer.crossfader", MidiBinding::cc, 16, 8);
}

void raneFour(const Bind& bind, const BindRel&)
{
    for (int n = 1; n <= 4; ++n)
    {
        const auto d = deckId(n);
        const auto m = stripId(n);
        transportKeys(bind, d, n);
        bind(d + "key.down", MidiBinding::note, n, 39);
        bind(d + "key.up", MidiBinding::note, n, 40);
        bind(d + "key.sync", MidiBinding::note, n, 41);
        bind(d + "tempo.range", MidiBinding::note, n, 43);
        bind(d + "pitch", MidiBinding::cc, n, 9);
        bind(m + "eq.high", MidiBinding::cc, n, 23);
        bind(m + "eq.mid", MidiBinding::cc, n, 24);
        bind(m + "eq.low", MidiBinding::cc, n, 25);
        bind(m + "volume", MidiBinding::cc, n, 28);
        bind(d + "fx.filter", MidiBinding::cc, n, 26);

        // Only the two middle decks have pads of their own.
        if (n <= 2)
        {
            // Channels 5 and 6. The mode and slip notes stay at 18 or below and the loop keys at
            // 52 or above, which leaves 20 to 35 to the pads.
            padsOf(bind, d, n + 4);
            bind(d + "mode.hotcue", MidiBinding::note, n + 4, 0);
            bind(d + "mode.sampler", MidiBinding::note, n + 4, 7);
            bind(d + "mode.stems", MidiBinding::note, n + 4, 11);
            bind(d + "mode.roll", MidiBinding::note, n + 4, 13);
            bind(d + "mode.loop", MidiBinding::note, n + 4, 16);
            bind(d + "mode.slicer", MidiBinding::note, n + 4, 18);
            bind(d + "slip", MidiBinding::note, n + 4, 9);
            loopKeys(bind, d, n + 4);
        }
        if (n == 1)
            bind(d + "fx.amount", MidiBinding::cc, 16, 4);
    }
    for (int n = 1; n <= 4; ++n)
        bind("browser.load." + juce::String(n), MidiBinding::note, n, 6);
    bind("browser.scroll", MidiBinding::relcc, 1, 0);
    bind("browser.back", MidiBinding::note, 1, 7);
    bind("mixer.crossfader", MidiBinding::cc, 16, 8);
}

// Four channels per deck: for deck 1, sync is on 1, loops and key lock on 5, effects on 9 and pads
// on 13. The scroll controls are added by loadRaneProfile, as for ttm57.
void raneSeventy(const Bind& bind, const BindRel&)
{
    for (int n = 1; n <= 2; ++n)
    {
        const auto d = deckId(n);
        bind(d + "sync", MidiBinding::note, n, 2);
        bind(d + "keylock", MidiBinding::note, n + 4, 40);
        bind(d + "loop.halve", MidiBinding::note, n + 4, 52);
        bind(d + "loop.double", MidiBinding::note, n + 4, 53);
        bind(d + "loop.in", MidiBinding::note, n + 4, 54);
        bind(d + "loop.out", MidiBinding::note, n + 4, 55);
        // Note 64, where loopKeys has 63, so that helper cannot be used here.
        bind(d + "loop.auto", MidiBinding::note, n + 4, 64);
        bind(d + "loop.reloop", MidiBinding::note, n + 4, 65);
        // Note 0 and controller 0 share a channel but are separate controls, so both bindings are
        // kept.
        bind(d + "fx.on", MidiBinding::note, n + 8, 0);
        bind(d + "fx.amount", MidiBinding::cc, n + 8, 0);
        padsOf(bind, d, n + 12);
    }
    bind("browser.load.1", MidiBinding::note, 16, 2);
    bind("browser.load.2", MidiBinding::note, 16, 3);
    bind("browser.back", MidiBinding::note, 16, 7);
    bind("browser.double.1", MidiBinding::note, 16, 5);
}

void ttm57(const Bind& bind, const BindRel&)
{
    for (int n = 1; n <= 2; ++n)
    {
        const auto d = deckId(n);
        const auto m = stripId(n);
        bind(m + "trim", MidiBinding::cc, n, 22);
        bind(m + "eq.high", MidiBinding::cc, n, 23);
        bind(m + "eq.mid", MidiBinding::cc, n, 24);
        bind(m + "eq.low", MidiBinding::cc, n, 25);
        bind(m + "volume", MidiBinding::cc, n, 28);
        bind(d + "fx.filter", MidiBinding::cc, n, 26);
        bind(d + "censor", MidiBinding::note, n, 16);
        bind(d + "slip", MidiBinding::note, n, 15);
        padsOf(bind, d, n + 4);
        bind(d + "loop.auto", MidiBinding::note, n + 4, 50);
        bind(d + "fx.on", MidiBinding::note, n + 8, 0);
        if (n == 1)
        {
            // Channel 5 is n + 4 for deck 1, the channel its pads use.
            bind(d + "mode.hotcue", MidiBinding::note, 5, 0);
            bind(d + "mode.sampler", MidiBinding::note, 5, 11);
        }
    }
    bind("browser.load.1", MidiBinding::note, 16, 2);
    bind("browser.load.2", MidiBinding::note, 16, 3);
    bind("mixer.master", MidiBinding::cc, 15, 35);
    bind("mixer.booth", MidiBinding::cc, 15, 36);
    bind("mixer.headphones.mix", MidiBinding::cc, 15, 39);
    bind("mixer.headphones", MidiBinding::cc, 15, 47);
    bind("mixer.crossfader", MidiBinding::cc, 16, 8);
    bind("browser.back", MidiBinding::note, 16, 7);
}

// Built on the first call and kept until the program ends, so the pointer modelNamed returns into
// it stays valid.
const std::vector<Model>& models()
{
    static const std::vector<Model> list{
        {{"Sixty-One"},
         [](const Bind& bind, const BindRel&) {
             sixtyMixer(bind, {1, 2}, {69, 70}, false);
         }},
        {{"Sixty-Two"},
         [](const Bind& bind, const BindRel& bindRel)
         {
             sixtyMixer(bind, {1, 2}, {69, 70}, true);
             sixtyTwoOrEight(bind, bindRel, true);
         }},
        {{"Sixty-Eight"},
         [](const Bind& bind, const BindRel& bindRel)
         {
             // Four mixer channels but strips for decks 1 and 2 only. Deck 4's cue is note 62, not
             // the 72 of the Sixty-Four.
             sixtyMixer(bind, {3, 1, 2, 4}, {69, 70, 71, 62}, true);
             sixtyTwoOrEight(bind, bindRel, false);
         }},
        {{"Sixty-Four"}, sixtyFour},
        {{"RANE One"}, raneOne},
        {{"Rane FOUR"}, raneFour},
        {{"Rane Seventy", "Seventy A-Trak"}, raneSeventy},
        {{"TTM57mkII", "TTM 57mkII", "TTM57 mkII"}, ttm57},
    };
    return list;
}
} // namespace

// Eight names with all false, eleven with all true, as the Seventy has one further spelling and
// the TTM57mkII two.
juce::StringArray MidiMap::getRaneModelNames(bool all)
{
    return factoryBindings::modelNames(models(), all);
}

// The name must match a spelling in the table exactly, case included. An unknown one returns
// before the clear, so the current bindings survive a failed load.
bool MidiMap::loadRaneProfile(const juce::String& name)
{
    const Model* chosen = factoryBindings::modelNamed(models(), name);
    if (chosen == nullptr)
        return false;

    // Has to come before the builder runs: bind would otherwise find the old profile's controls
    // occupied and drop the new bindings.
    bindings.clear();
    // A control already bound keeps its first binding, whatever its action, silently.
    const Bind bind = [this](const juce::String& action, MidiBinding::Kind kind, int channel, int number)
    {
        if (factoryBindings::findControl(bindings, kind, channel, number) == nullptr)
            bindings.push_back(factoryBindings::make(action, kind, channel, number));
    };
    // Fixed to channel 1, which is why scroll controls on channel 16 go through bind. Holding bind
    // by reference is fine while both are locals of this call.
    const BindRel bindRel = [&bind](const juce::String& action, int number)
    { bind(action, MidiBinding::relcc, 1, number); };
    chosen->build(bind, bindRel);

    // The model's first name, whichever spelling was asked for, so the comparisons below need not
    // know the others.
    const auto listed = juce::String(chosen->names.front());
    if (listed == "RANE One" || listed == "Rane FOUR")
    {
        // Pushed directly because bind cannot pass a range, which also skips the duplicate test.
        // The two builders leave note 12 free on these channels.
        const int decks = listed == "RANE One" ? 2 : 4;
        for (int n = 1; n <= decks; ++n)
            bindings.push_back(factoryBindings::make(deckId(n) + "pitch.nudge", MidiBinding::note, n, 12,
                                                     MidiBinding::offset64, 0.0f, -1.0f));
    }
    // Controller 6 on a deck's channel does not clash with note 6 there, the deck's load key.
    if (listed == "Rane FOUR")
        for (int n = 1; n <= 4; ++n)
            bindings.push_back(factoryBindings::make(deckId(n) + "jog.scratch", MidiBinding::relcc, n, 6,
                                                     MidiBinding::delta, 0.0f, 0.167f));
    // Tests the requested spelling, not the listed one, so the prefixes must cover each alias:
    // "Seventy A-Trak" needs the third. A new alias with another beginning would load without
    // scrolling.
    if (name.startsWith("TTM") || name.startsWith("Rane Seventy") || name.startsWith("Seventy"))
    {
        bind("browser.scroll", MidiBinding::relcc, 16, 0);
        bind("browser.scroll.fast", MidiBinding::relcc, 16, 1);
    }

    // The count is what the map holds after duplicates were dropped, so it can be lower than the
    // number of bind calls.
    juce::Logger::writeToLog("midi: loaded Rane " + name + " factory profile, " + juce::String((int)bindings.size()) +
                             " bindings");
    return true;
}
} // namespace zorvan
