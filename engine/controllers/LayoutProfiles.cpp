// The Pioneer DJ profiles: the generator that turns a layout into bindings, the base
// layouts the models derive from, and the models themselves.
#include "engine/controllers/LayoutProfiles.h"

#include "engine/controllers/FactoryBindings.h"

namespace zorvan
{
namespace
{
using C = PioneerLayout::Control;
using Extra = PioneerLayout::Extra;

// One row of the table below: which layout slot supplies the number, which suffix follows "deckN."
// in the action, and which kind of message carries it. Two rows may share a suffix, as censor and
// censorSecond do, so one action can answer to two controls.
struct DeckControl
{
    C control;
    const char* suffix;
    MidiBinding::Kind kind;
};

// The deck controls in the order they are bound; the loop group pairs each first
// control with its second.
const DeckControl deckControls[] = {
    {C::playpause, "playpause", MidiBinding::note},
    {C::start, "start", MidiBinding::note},
    {C::cue, "cue", MidiBinding::note},
    {C::brake, "brake", MidiBinding::note},
    {C::sync, "sync", MidiBinding::note},
    {C::syncOff, "sync.off", MidiBinding::note},
    {C::keylock, "keylock", MidiBinding::note},
    {C::tempoRange, "tempo.range", MidiBinding::note},
    {C::slipMode, "slip", MidiBinding::note},
    {C::censor, "censor", MidiBinding::note},
    {C::censorSecond, "censor", MidiBinding::note},
    {C::pitch, "pitch", MidiBinding::cc},
    {C::pitchSecond, "pitch", MidiBinding::cc},
    {C::jog, "jog", MidiBinding::relcc},
    {C::jogScratch, "jog.scratch", MidiBinding::relcc},
    {C::jogScratchSecond, "jog.scratch", MidiBinding::relcc},
    {C::jogTouch, "jog.touch", MidiBinding::note},
    {C::jogSearch, "jog.search", MidiBinding::relcc},
    {C::jogSearchSecond, "jog.search", MidiBinding::relcc},
    {C::select, "select", MidiBinding::note},
    {C::needle, "needle", MidiBinding::cc},
    {C::needleAlways, "needle.always", MidiBinding::cc},
    {C::loopAuto, "loop.auto", MidiBinding::note},
    {C::loopExit, "loop.exit", MidiBinding::note},
    {C::loopHalve, "loop.halve", MidiBinding::note},
    {C::loopDouble, "loop.double", MidiBinding::note},
    {C::loopIn, "loop.in", MidiBinding::note},
    {C::loopInSecond, "loop.in", MidiBinding::note},
    {C::loopOut, "loop.out", MidiBinding::note},
    {C::loopOutSecond, "loop.out", MidiBinding::note},
    {C::loop4, "loop.4", MidiBinding::note},
    {C::reloop, "loop.reloop", MidiBinding::note},
    {C::modeHotCue, "mode.hotcue", MidiBinding::note},
    {C::modeRoll, "mode.roll", MidiBinding::note},
    {C::modeSlicer, "mode.slicer", MidiBinding::note},
    {C::modeSampler, "mode.sampler", MidiBinding::note},
    {C::modeLoop, "mode.loop", MidiBinding::note},
    {C::modeStems, "mode.stems", MidiBinding::note},
    {C::modeSlicerSecond, "mode.slicer", MidiBinding::note},
    {C::modeSamplerSecond, "mode.sampler", MidiBinding::note},
    {C::gridAdjust, "grid.adjust", MidiBinding::note},
    {C::gridSet, "grid.set", MidiBinding::note},
    {C::gridSlide, "grid.slide", MidiBinding::note},
    {C::keyUp, "key.up", MidiBinding::note},
    {C::keyDown, "key.down", MidiBinding::note},
    {C::keyReset, "key.reset", MidiBinding::note},
    {C::keySync, "key.sync", MidiBinding::note},
};

// One bind step. A control that another action already listens to stays with that
// action; the search scans every binding, which for the largest profile (about 1,200
// bindings) is well under a millisecond.
void bindControl(std::vector<MidiBinding>& bindings, const juce::String& action, MidiBinding::Kind kind, int channel,
                 int number, MidiBinding::RelativeMode mode = MidiBinding::offset64)
{
    // A negative number means the model has no such control, which is why layouts switch a control
    // off with -1; 0 is a real note or controller number.
    if (number < 0)
        return;
    // The first action to claim a control keeps it, so the order of the calls in bindPioneerLayout
    // is an order of priority. The same control with the same action passes this test and is added
    // again.
    for (const auto& b : bindings)
        if (factoryBindings::sameControl(b, kind, channel, number) && b.action != action)
        {
            juce::Logger::writeToLog("midi: factory profile binds channel " + juce::String(channel) + " #" +
                                     juce::String(number) + " to " + b.action + " already - " + action + " left off");
            return;
        }
    bindings.push_back(factoryBindings::make(action, kind, channel, number, mode));
}

// The channel 1 given here is a filler: with perDeck true, bindPioneerLayout uses the deck number
// as the channel and puts "deckN." before the suffix. perDeck("mode.loop", note, 32) becomes
// deck1.mode.loop on channel 1, deck2.mode.loop on channel 2 and so on up to the layout's deck
// count.
Extra perDeck(const juce::String& suffix, MidiBinding::Kind kind, int number)
{
    return {suffix, kind, 1, number, true, MidiBinding::offset64};
}

Extra onChannel(const juce::String& action, MidiBinding::Kind kind, int channel, int number,
                MidiBinding::RelativeMode mode = MidiBinding::offset64)
{
    return {action, kind, channel, number, false, mode};
}

// --- Base layouts -------------------------------------------------------------------

PioneerLayout& sx2Changes(PioneerLayout& l)
{
    // Edits the layout it is given and returns it, so it works on a local as well as on an entry
    // already in the model list. Callers that want another value for these controls set it
    // afterwards.
    return l.set({{C::modeSamplerSecond, 110}, {C::filter4, 26}});
}

// Clears select along with the rest; ddjRz sets it again after this call, the other caller leaves
// it off.
PioneerLayout& rrChanges(PioneerLayout& l)
{
    return l.set({{C::select, -1},
                  {C::fxBeats, 0},
                  {C::master, 8},
                  {C::booth, 9},
                  {C::headphonesMix, 12},
                  {C::headphonesLevel, 13},
                  {C::browserFocus, -1},
                  {C::browserPanel, 120}});
}

PioneerLayout ddjSx()
{
    auto l = PioneerLayout::starting();
    l.name = "DDJ-SX";
    // starting() fills just the second loop in and out slots, 97 and 98. This layout moves both
    // actions to the first slots, 16 and 17, and clears the second ones so that the old notes
    // don't stay bound beside the new ones.
    l.set({{C::select, 114},
           {C::needle, 3},
           {C::needleAlways, 40},
           {C::loopIn, 16},
           {C::loopOut, 17},
           {C::loop4, 76},
           {C::reloop, 77},
           {C::loopInSecond, -1},
           {C::loopOutSecond, -1},
           {C::gridAdjust, 121},
           {C::gridSet, 100},
           {C::gridSlide, 10},
           {C::filter4, 32},
           {C::fxBeats, 0},
           {C::browserPanel, 120}});
    return l;
}

PioneerLayout ddjRx()
{
    auto l = ddjSx();
    sx2Changes(l);
    l.name = "DDJ-RX";
    // Has to follow sx2Changes, which has just put 110 in modeSamplerSecond. That control goes
    // back to 111 and browserPanel to 66, the values from starting(), so of sx2Changes just
    // filter4 at 26 remains.
    l.set({{C::modeSamplerSecond, 111}, {C::fxBeats, -1}, {C::browserPanel, 66}});
    return l;
}

PioneerLayout ddjSz()
{
    auto l = ddjSx();
    sx2Changes(l);
    l.name = "DDJ-SZ";
    // As in ddjRx, this overrides the 110 from sx2Changes. The doubles move to notes 108 to 111 on
    // channel 7; modeSamplerSecond is also 111, but it is bound on the deck channels, so the two
    // don't meet.
    l.set({{C::modeSamplerSecond, 111},
           {C::master, 8},
           {C::booth, 9},
           {C::headphonesMix, 12},
           {C::headphonesLevel, 13},
           {C::browserFocus, -1},
           {C::double1, 108},
           {C::double2, 109},
           {C::double3, 110},
           {C::double4, 111}});
    return l;
}

PioneerLayout ddjRz()
{
    auto l = ddjRx();
    rrChanges(l);
    l.name = "DDJ-RZ";
    l.set({{C::select, 114}});
    return l;
}

PioneerLayout ddjSb()
{
    auto l = PioneerLayout::starting();
    l.name = "DDJ-SB";
    l.decks = 2;
    l.padsPerPage = 4;
    // modeRoll and modeSlicer are cleared to free notes 30 and 32, which mode.loop takes over: 30
    // through its own slot, 32 through the extra below, since a slot holds one number. fxEcho is
    // cleared for a similar reason: it is bound before fxOn, so left at 71 it would keep fx.on
    // from getting that note.
    l.set({{C::slipMode, -1},
           {C::censor, -1},
           {C::censorSecond, -1},
           {C::loopAuto, -1},
           {C::loopExit, -1},
           {C::loopHalve, -1},
           {C::loopDouble, -1},
           {C::loopInSecond, -1},
           {C::loopOutSecond, -1},
           {C::modeRoll, -1},
           {C::modeSlicer, -1},
           {C::modeLoop, 30},
           {C::modeStems, -1},
           {C::modeSlicerSecond, -1},
           {C::modeSamplerSecond, -1},
           {C::trim, -1},
           {C::filter3, -1},
           {C::filter4, -1},
           {C::fxEcho, -1},
           {C::fxOn, 71},
           {C::samplerVolume, -1},
           {C::headphonesMix, 5},
           {C::load3, -1},
           {C::load4, -1},
           {C::double3, -1},
           {C::double4, -1}});
    l.extras.push_back(perDeck("mode.loop", MidiBinding::note, 32));
    return l;
}

// Base for models whose pads use a pair of channels per deck. Loop halve and double sit on 76 and
// 77 here, so a model that puts loop4 or reloop on those notes has to clear them: they come
// earlier in deckControls and would win.
PioneerLayout rekordboxEra(const juce::String& name, int decks)
{
    auto l = PioneerLayout::starting();
    l.name = name;
    l.decks = decks;
    l.padChannelPairs = 1;
    l.fxUnits = 1;
    // modeLoop takes 109 from modeSlicerSecond, and fxOn takes 71 from fxEcho, so both former
    // owners are switched off. The doubles are off too; a model that has them sets them again.
    l.set({{C::loopHalve, 76},
           {C::loopDouble, 77},
           {C::loopIn, 16},
           {C::loopOut, 17},
           {C::loopInSecond, -1},
           {C::loopOutSecond, -1},
           {C::modeLoop, 109},
           {C::modeSlicerSecond, -1},
           {C::modeSamplerSecond, -1},
           {C::fxEcho, -1},
           {C::fxOn, 71},
           {C::double1, -1},
           {C::double2, -1},
           {C::double3, -1},
           {C::double4, -1}});
    return l;
}

// The standalone systems: their mixer talks on channel 5, their players (when the
// controller reports them at all) on the deck channels.
PioneerLayout xdjStandalone(const juce::String& name, bool withDeckControls)
{
    auto l = PioneerLayout::starting();
    l.removeAllControls();
    l.set({{C::fxAmount, 2}, {C::fxEcho, 71}, {C::fxOn, 72}});
    l.name = name;
    l.decks = 4;
    l.padChannelPairs = 0;
    // Pads land on channel 5 + n, so decks 1 to 4 use channels 6 to 9 and stay clear of the mixer
    // on channel 5.
    l.padChannelBase = 5;
    // Has to stay 0: effect unit 1 would be bound on channel 5, where its fx.amount on controller
    // 2 would take the place of deck 1's eq.high, since units are bound before extras.
    l.fxUnits = 0;
    l.padsPerPage = 0;
    if (withDeckControls)
    {
        l.padsPerPage = 8;
        l.set({{C::playpause, 0},
               {C::cue, 1},
               {C::sync, 31},
               {C::keylock, 17},
               {C::tempoRange, 16},
               {C::slipMode, 44},
               {C::censor, 33},
               {C::pitch, 0},
               {C::jogScratch, 34},
               {C::jogTouch, 32},
               {C::loopIn, 6},
               {C::loopOut, 7},
               {C::reloop, 8},
               {C::modeHotCue, 34},
               {C::modeRoll, 36},
               {C::modeSlicer, 37},
               {C::modeLoop, 35}});
    }

    // Tables, because the numbers don't all follow an even step: trim is 1, 6, 12 and 80. Entry n
    // - 1 belongs to deck n, so deck 4 gets volume 20, trim 80 and eq.mid 92.
    const int volume[] = {17, 18, 19, 20};
    const int trim[] = {1, 6, 12, 80};
    const int eqHigh[] = {2, 7, 14, 81};
    const int eqMid[] = {3, 8, 15, 92};
    const int eqLow[] = {4, 9, 21, 82};
    const int cue[] = {70, 71, 72, 73};
    const int filter[] = {5, 10, 22, 83};
    for (int n = 1; n <= 4; ++n)
    {
        const auto m = "mixer.deck" + juce::String(n) + ".";
        const auto i = (size_t)n - 1;
        l.extras.push_back(onChannel(m + "volume", MidiBinding::cc, 5, volume[i]));
        l.extras.push_back(onChannel(m + "trim", MidiBinding::cc, 5, trim[i]));
        l.extras.push_back(onChannel(m + "eq.high", MidiBinding::cc, 5, eqHigh[i]));
        l.extras.push_back(onChannel(m + "eq.mid", MidiBinding::cc, 5, eqMid[i]));
        l.extras.push_back(onChannel(m + "eq.low", MidiBinding::cc, 5, eqLow[i]));
        l.extras.push_back(onChannel(m + "cue", MidiBinding::cc, 5, cue[i]));
        l.extras.push_back(onChannel("deck" + juce::String(n) + ".fx.filter", MidiBinding::cc, 5, filter[i]));
        if (withDeckControls)
            l.extras.push_back(onChannel("browser.load." + juce::String(n), MidiBinding::note, n, 81));
    }
    l.extras.push_back(onChannel("mixer.crossfader", MidiBinding::cc, 5, 11));
    l.extras.push_back(onChannel("mixer.master", MidiBinding::cc, 5, 24));
    l.extras.push_back(onChannel("mixer.booth", MidiBinding::cc, 5, 25));
    l.extras.push_back(onChannel("mixer.headphones", MidiBinding::cc, 5, 26));
    l.extras.push_back(onChannel("mixer.headphones.mix", MidiBinding::cc, 5, 27));
    // Channel 1 is also deck 1's channel, so controller 79 and the back note 50 must not be used
    // by a deck control above, which would be bound first and win.
    l.extras.push_back(onChannel("browser.scroll", MidiBinding::relcc, 1, 79, MidiBinding::twosComplement));
    l.extras.push_back(onChannel("browser.back", MidiBinding::note, 1, 50));
    l.extras.push_back(perDeck("master", MidiBinding::note, 30));
    return l;
}

// The WeGO family: no pads, no channel strip of their own; their mixer knobs sit on
// channel 7 as extras.
PioneerLayout wego(const juce::String& name, int decks, bool withEqMid)
{
    auto l = PioneerLayout::starting();
    l.name = name;
    l.decks = decks;
    l.padsPerPage = 0;
    l.fxUnits = 0;
    // tempoRange, loopInSecond and loopOutSecond have to go because pad.shift.2 to pad.shift.4 use
    // their notes 96, 97 and 98 below; deck controls are bound before extras and would win. The
    // filters go for the same reason: filter1 and filter3 hold controllers 23 and 25 on channel 7,
    // which are the volumes of decks 3 and 4 in a four-deck model.
    l.set({{C::keylock, -1},
           {C::tempoRange, -1},
           {C::slipMode, -1},
           {C::censor, -1},
           {C::censorSecond, -1},
           {C::jogScratchSecond, -1},
           {C::jogSearch, 39},
           {C::loopHalve, -1},
           {C::loopDouble, -1},
           {C::loopInSecond, -1},
           {C::loopOutSecond, -1},
           {C::modeHotCue, -1},
           {C::modeRoll, -1},
           {C::modeSlicer, -1},
           {C::modeSampler, -1},
           {C::modeLoop, -1},
           {C::modeStems, -1},
           {C::modeSlicerSecond, -1},
           {C::modeSamplerSecond, -1},
           {C::volume, -1},
           {C::trim, -1},
           {C::eqHigh, -1},
           {C::eqMid, -1},
           {C::eqLow, -1},
           {C::channelCue, -1},
           {C::filter1, -1},
           {C::filter2, -1},
           {C::filter3, -1},
           {C::filter4, -1},
           {C::samplerVolume, -1},
           {C::browserPanel, -1},
           {C::browserBack, -1}});
    const C loads[] = {C::load1, C::load2, C::load3, C::load4};
    const C doubles[] = {C::double1, C::double2, C::double3, C::double4};
    // Switches off load and double for decks the model lacks: with two decks d takes 3 and 4, with
    // four the loop doesn't run. The arrays count from 0, hence d - 1.
    for (int d = decks + 1; d <= 4; ++d)
        l.set({{loads[d - 1], -1}, {doubles[d - 1], -1}});
    // The cue notes below take 84 to 87 for four decks, and double1 and double2 keep 88 and 89, so
    // 90 and 91 continue the row in place of starting()'s 96 and 97.
    if (decks == 4)
        l.set({{C::double3, 90}, {C::double4, 91}});

    // Each row of knobs has its own range on channel 7: with four decks eq.high is 7 to 10, eq.mid
    // 11 to 14 and eq.low 15 to 18. Volume steps by two and gives 19, 21, 23 and 25. A fifth deck
    // would run eq.high into eq.mid.
    for (int n = 1; n <= decks; ++n)
    {
        const auto m = "mixer.deck" + juce::String(n) + ".";
        l.extras.push_back(onChannel(m + "eq.high", MidiBinding::cc, 7, 6 + n));
        if (withEqMid)
            l.extras.push_back(onChannel(m + "eq.mid", MidiBinding::cc, 7, 10 + n));
        l.extras.push_back(onChannel(m + "eq.low", MidiBinding::cc, 7, 14 + n));
        l.extras.push_back(onChannel(m + "volume", MidiBinding::cc, 7, 17 + 2 * n));
        l.extras.push_back(onChannel(m + "cue", MidiBinding::note, 7, 83 + n));
    }
    for (int k = 1; k <= 4; ++k)
    {
        l.extras.push_back(perDeck("hotcue." + juce::String(k), MidiBinding::note, 45 + k));
        l.extras.push_back(perDeck("pad.shift." + juce::String(k), MidiBinding::note, 94 + k));
    }
    return l;
}

// Takes the layout by value, so the renamed copy can be changed without touching the model it came
// from. The copy inherits extras, deck count and pad setup too.
PioneerLayout as(PioneerLayout l, const juce::String& name)
{
    l.name = name;
    return l;
}

// The 37 models, built anew on every call: nothing is kept between loads.
std::vector<PioneerLayout> allModels()
{
    std::vector<PioneerLayout> models;
    // The reference points into the vector and is good only until the next add, which may move the
    // elements. So it is used at once or kept inside a block that ends before another model is
    // added.
    const auto add = [&](PioneerLayout l) -> PioneerLayout&
    {
        models.push_back(std::move(l));
        return models.back();
    };
    // Returns a copy, because the lambda's return type is deduced by value. It means the model
    // added just before, so moving a line that uses last() changes what that model is derived
    // from.
    const auto last = [&] { return models.back(); };

    add(ddjSx());
    sx2Changes(add(as(last(), "DDJ-SX2")));
    add(as(last(), "DDJ-SX3")).set({{C::sync, 93}});
    add(ddjRx());
    add(ddjSz());
    // keyUp and keyDown use notes 121 and 10, which gridAdjust and gridSlide had in the layout
    // copied here. Those come earlier in deckControls, so without clearing them the key actions
    // would be left off.
    add(as(last(), "DDJ-SZ2"))
        .set({{C::modeSamplerSecond, 110},
              {C::gridAdjust, -1},
              {C::gridSet, -1},
              {C::gridSlide, -1},
              {C::keyUp, 121},
              {C::keyDown, 10},
              {C::master, -1},
              {C::booth, -1},
              {C::double1, 105}});
    // models[3] is the result of ddjRx(): positions count from 0 in the order added, so a model
    // inserted above would shift it, as it would models[13] further down.
    rrChanges(add(as(models[3], "DDJ-RR")));
    add(ddjRz());
    add(as(last(), "DDJ-RZX")).set({{C::censor, -1}, {C::master, -1}, {C::booth, -1}});
    add(ddjSb());
    {
        // Starts from the two-deck layout just added, so what decks 3 and 4 need has to be put
        // back: their filters, loads and doubles. Four pads per page and the extra mode.loop note
        // are kept, the latter now bound for four decks.
        auto& l = add(as(last(), "DDJ-SB2"));
        l.decks = 4;
        l.set({{C::select, 114},
               {C::trim, 4},
               {C::filter3, 25},
               {C::filter4, 26},
               {C::load3, 72},
               {C::load4, 73},
               {C::double3, 90},
               {C::double4, 91}});
    }
    {
        auto& l = add(as(PioneerLayout::starting(), "DDJ-SB3"));
        l.decks = 2;
        l.set({{C::censor, -1},
               {C::censorSecond, -1},
               {C::select, 114},
               {C::modeRoll, -1},
               {C::modeSlicer, -1},
               {C::modeLoop, -1},
               {C::modeStems, -1},
               {C::modeSlicerSecond, -1},
               {C::modeSamplerSecond, -1},
               {C::filter3, -1},
               {C::filter4, -1},
               {C::fxEcho, -1},
               {C::fxOn, 71},
               {C::master, 8},
               {C::headphonesLevel, 13}});
    }
    {
        auto& l = add(as(PioneerLayout::starting(), "DDJ-RB"));
        l.decks = 2;
        l.set({{C::keylock, -1},         {C::tempoRange, -1},   {C::slipMode, -1},      {C::censor, -1},
               {C::censorSecond, -1},    {C::loopAuto, -1},     {C::loopExit, -1},      {C::loopHalve, -1},
               {C::loopDouble, -1},      {C::loopIn, 16},       {C::loopOut, 17},       {C::loop4, 76},
               {C::reloop, 77},          {C::loopInSecond, -1}, {C::loopOutSecond, -1}, {C::filter3, -1},
               {C::filter4, -1},         {C::fxEcho, -1},       {C::fxOn, 71},          {C::master, 8},
               {C::headphonesLevel, 13}, {C::browserFocus, -1}, {C::browserBack, -1},   {C::load3, -1},
               {C::load4, -1},           {C::double3, -1},      {C::double4, -1}});
    }
    {
        // fxUnits 0 drops the effect unit that rekordboxEra gives, while pads still bind on two
        // channels per deck. This entry is models[13], the base of another model further down.
        auto& l = add(rekordboxEra("DDJ-200", 2));
        l.fxUnits = 0;
        l.set({{C::keylock, -1},
               {C::slipMode, -1},
               {C::censor, -1},
               {C::censorSecond, -1},
               {C::pitchSecond, -1},
               {C::jogSearch, 41},
               {C::jogSearchSecond, -1},
               {C::loopAuto, -1},
               {C::loopExit, -1},
               {C::loopHalve, -1},
               {C::loopDouble, -1},
               {C::loopIn, -1},
               {C::loopOut, -1},
               {C::modeHotCue, -1},
               {C::modeRoll, -1},
               {C::modeSlicer, -1},
               {C::modeSampler, -1},
               {C::modeLoop, -1},
               {C::modeStems, -1},
               {C::trim, -1},
               {C::filter3, -1},
               {C::filter4, -1},
               {C::samplerVolume, -1},
               {C::browserScroll, -1},
               {C::fastBrowserScroll, -1},
               {C::browserFocus, -1},
               {C::browserPanel, -1},
               {C::browserBack, -1},
               {C::load1, -1},
               {C::load2, -1},
               {C::load3, -1},
               {C::load4, -1}});
    }
    // loop4 goes to note 20 and reloop to 77, which are free only because loopAuto and loopDouble
    // are cleared in the same list. They share the deck's channel, where the earlier row in
    // deckControls wins.
    add(rekordboxEra("DDJ-400", 2))
        .set({{C::keylock, -1},     {C::slipMode, -1},      {C::censor, -1},          {C::censorSecond, -1},
              {C::pitchSecond, -1}, {C::jogSearch, 41},     {C::jogSearchSecond, -1}, {C::loopAuto, -1},
              {C::loopExit, -1},    {C::loopHalve, -1},     {C::loopDouble, -1},      {C::loop4, 20},
              {C::reloop, 77},      {C::filter3, -1},       {C::filter4, -1},         {C::samplerVolume, -1},
              {C::master, 8},       {C::headphonesMix, 12}, {C::headphonesLevel, 13}, {C::browserBack, -1},
              {C::load3, -1},       {C::load4, -1}});
    add(as(last(), "DDJ-FLX4")).set({{C::start, 14}, {C::loop4, 77}, {C::reloop, -1}});
    {
        auto& l = add(rekordboxEra("DDJ-FLX6", 4));
        l.fxUnits = 2;
        l.set({{C::keylock, -1},
               {C::slipMode, -1},
               {C::censor, -1},
               {C::censorSecond, -1},
               {C::jogSearch, 41},
               {C::select, 60},
               {C::loopAuto, -1},
               {C::loopExit, -1},
               {C::loopHalve, -1},
               {C::loopDouble, -1},
               {C::loop4, 77},
               {C::master, 8},
               {C::headphonesMix, 12},
               {C::headphonesLevel, 13},
               {C::browserFocus, -1}});
    }
    {
        auto& l = add(rekordboxEra("DDJ-800", 4));
        l.set({{C::loopAuto, -1},
               {C::loopExit, -1},
               {C::loopHalve, -1},
               {C::loopDouble, -1},
               {C::loop4, 20},
               {C::reloop, 77},
               {C::keySync, 101},
               {C::filter3, -1},
               {C::filter4, -1},
               {C::master, 8},
               {C::booth, 9},
               {C::headphonesMix, 12},
               {C::headphonesLevel, 13}});
        // The layout has two slots for jog.search, still at 31 and 38 here, so a third controller
        // goes in as an extra.
        l.extras.push_back(perDeck("jog.search", MidiBinding::relcc, 41));
    }
    {
        auto& l = add(rekordboxEra("DDJ-1000", 4));
        l.set({{C::select, 114},
               {C::keyReset, 100},
               {C::keySync, 101},
               {C::master, 8},
               {C::booth, 9},
               {C::headphonesMix, 12},
               {C::headphonesLevel, 13},
               {C::browserFocus, -1}});
        l.extras.push_back(perDeck("jog.search", MidiBinding::relcc, 41));
    }
    add(rekordboxEra("DDJ-FLX10", 4))
        .set({{C::syncOff, -1},
              {C::keylock, -1},
              {C::jogSearch, 41},
              {C::select, 60},
              {C::master, 8},
              {C::booth, 9},
              {C::headphonesMix, 12},
              {C::headphonesLevel, 13}});
    {
        auto& l = add(rekordboxEra("DDJ-REV1", 4));
        l.fxUnits = 0;
        l.set({{C::keylock, -1},
               {C::tempoRange, -1},
               {C::slipMode, -1},
               {C::censor, -1},
               {C::censorSecond, -1},
               {C::loopHalve, -1},
               {C::loopDouble, -1},
               {C::loopIn, -1},
               {C::loopOut, -1},
               {C::modeRoll, -1},
               {C::modeSlicer, -1},
               {C::modeLoop, 30},
               {C::modeStems, -1},
               {C::master, 8},
               {C::headphonesLevel, 13},
               {C::double1, 88},
               {C::double2, 89},
               {C::double3, 96},
               {C::double4, 97}});
    }
    {
        auto& l = add(rekordboxEra("DDJ-REV5", 4));
        l.fxUnits = 2;
        // Many notes change owner here, so the values work only as a set. start takes 27 from
        // modeHotCue, syncOff takes 26 from keylock and loopExit takes 20 from loopAuto, and each
        // former owner moves elsewhere. Loop in and out use just their second slots, 16 and 18,
        // which carry the same actions as the first.
        l.set({{C::start, 27},           {C::brake, 28},        {C::sync, 10},
               {C::syncOff, 26},         {C::keylock, 9},       {C::tempoRange, 8},
               {C::slipMode, 40},        {C::censor, 41},       {C::censorSecond, 57},
               {C::jogTouch, 13},        {C::loopAuto, 4},      {C::loopExit, 20},
               {C::loopHalve, 1},        {C::loopDouble, 3},    {C::loopIn, -1},
               {C::loopOut, -1},         {C::loopInSecond, 16}, {C::loopOutSecond, 18},
               {C::modeHotCue, 64},      {C::modeRoll, 65},     {C::modeSlicer, -1},
               {C::modeSampler, 67},     {C::modeLoop, 66},     {C::modeStems, 82},
               {C::keyUp, 43},           {C::keyDown, 42},      {C::channelCue, 7},
               {C::master, 8},           {C::booth, 9},         {C::headphonesMix, 12},
               {C::headphonesLevel, 13}, {C::browserFocus, -1}});
    }
    {
        auto& l = add(rekordboxEra("DDJ-REV7", 2));
        l.fxUnits = 0;
        // With jog and jogTouch off, jogScratch is the one scratch control left and jogSearch, at
        // 41, the one search control. modeLoop takes note 32 from modeSlicer, which is cleared.
        l.set({{C::cue, -1},
               {C::brake, -1},
               {C::jog, -1},
               {C::jogScratchSecond, -1},
               {C::jogTouch, -1},
               {C::jogSearch, 41},
               {C::jogSearchSecond, -1},
               {C::loopHalve, 18},
               {C::loopDouble, 19},
               {C::modeSlicer, -1},
               {C::modeLoop, 32},
               {C::modeStems, -1},
               {C::keyUp, 28},
               {C::keyDown, 31},
               {C::channelCue, -1},
               {C::filter3, -1},
               {C::filter4, -1},
               {C::master, 8},
               {C::booth, 9},
               {C::headphonesMix, 12},
               {C::headphonesLevel, 13}});
    }
    // modeStems moves to 30, modeRoll's note, and modeRoll is bound earlier, so it has to be off.
    // loop4 and reloop likewise need loopHalve and loopDouble cleared to get 76 and 77.
    add(rekordboxEra("DDJ-GRV6", 4))
        .set({{C::censor, -1},
              {C::censorSecond, -1},
              {C::jogSearch, 41},
              {C::select, 60},
              {C::loopAuto, -1},
              {C::loopExit, -1},
              {C::loopHalve, -1},
              {C::loopDouble, -1},
              {C::loop4, 76},
              {C::reloop, 77},
              {C::modeRoll, -1},
              {C::modeSampler, 111},
              {C::modeLoop, -1},
              {C::modeStems, 30},
              {C::keySync, 101},
              {C::master, 8},
              {C::booth, 9},
              {C::headphonesMix, 12},
              {C::headphonesLevel, 13}});
    add(as(models[13], "DDJ-FLX2")).set({{C::master, 8}, {C::headphonesLevel, 13}});
    add(xdjStandalone("XDJ-RX3", true));
    add(xdjStandalone("XDJ-XZ", true));
    add(xdjStandalone("XDJ-AZ", true)).set({{C::keySync, 20}});
    add(xdjStandalone("OPUS-QUAD", false));
    {
        auto& l = add(rekordboxEra("DDJ-XP1", 4));
        l.fxUnits = 0;
        l.set({{C::playpause, -1},  {C::start, -1},        {C::cue, -1},
               {C::brake, -1},      {C::pitch, -1},        {C::pitchSecond, -1},
               {C::jog, -1},        {C::jogScratch, -1},   {C::jogScratchSecond, -1},
               {C::jogTouch, -1},   {C::jogSearch, -1},    {C::jogSearchSecond, -1},
               {C::keyUp, 121},     {C::keyDown, 10},      {C::volume, -1},
               {C::trim, -1},       {C::eqHigh, -1},       {C::eqMid, -1},
               {C::eqLow, -1},      {C::channelCue, -1},   {C::filter1, -1},
               {C::filter2, -1},    {C::filter3, -1},      {C::filter4, -1},
               {C::crossfader, -1}, {C::samplerVolume, -1}});
    }
    add(as(last(), "DDJ-XP2"));
    {
        auto& l = add(as(PioneerLayout::starting(), "DDJ-SP1"));
        l.removeAllControls();
        l.set({{C::sync, 88},
               {C::syncOff, 92},
               {C::slipMode, 64},
               {C::censor, 21},
               {C::censorSecond, 56},
               {C::fxAmount, 2},
               {C::fxEcho, 71},
               {C::fxOn, 72},
               {C::fxBeats, 0}});
        l.decks = 4;
        l.padChannelPairs = 0;
        l.padsPerPage = 8;
        l.padChannelBase = 7;
        l.fxUnits = 2;
    }
    add(wego("DDJ-WeGO", 4, true));
    add(wego("DDJ-WeGO2", 4, true));
    add(wego("DDJ-WeGO3", 2, true)).set({{C::loopHalve, 18}, {C::loopDouble, 19}});
    {
        auto& l = add(wego("DDJ-WeGO4", 2, false));
        // filter1 and filter2 can take controllers 23 and 24 on channel 7 because there are just
        // two decks, with volumes at 19 and 21; a third deck's volume would need 23.
        l.set({{C::pitchSecond, -1}, {C::loopHalve, 18}, {C::loopDouble, 19}, {C::filter1, 23}, {C::filter2, 24}});
        for (int k = 1; k <= 4; ++k)
        {
            // These come on top of the hot cues and shifted pads from wego: hotcue.1 answers to
            // notes 46 and 60, pad.shift.1 to 95 and 61. In this second set even notes are plain
            // and odd ones shifted; hotcue.3 lands on 64, which is free since wego clears
            // slipMode.
            l.extras.push_back(perDeck("hotcue." + juce::String(k), MidiBinding::note, 58 + 2 * k));
            l.extras.push_back(perDeck("pad.shift." + juce::String(k), MidiBinding::note, 59 + 2 * k));
        }
    }
    {
        auto& l = add(as(PioneerLayout::starting(), "DDJ-S1"));
        l.removeAllControls();
        l.set({{C::playpause, 11},
               {C::start, 71},
               {C::cue, 12},
               {C::brake, 72},
               {C::keylock, 26},
               {C::slipMode, 64},
               {C::censorSecond, 56},
               {C::pitch, 0},
               {C::pitchSecond, 5},
               {C::jogTouch, 54},
               {C::needle, 3},
               {C::loopAuto, 20},
               {C::loopIn, 16},
               {C::loopOut, 17},
               {C::reloop, 18},
               {C::fxAmount, 2},
               {C::fxEcho, 71},
               {C::fxOn, 72}});
        l.decks = 2;
        l.padChannelPairs = 0;
        l.padsPerPage = 0;
        l.padChannelBase = 7;
        l.fxUnits = 0;
        for (int k = 1; k <= 5; ++k)
            l.extras.push_back(perDeck("hotcue." + juce::String(k), MidiBinding::note, 41 + k));
        for (int n = 1; n <= 2; ++n)
        {
            const auto m = "mixer.deck" + juce::String(n) + ".";
            const int odd = n - 1; // deck 2's knobs sit one controller above deck 1's
            // Knobs come in pairs: trim 0 and 1, eq.high 2 and 3, up to volume 8 and 9, which
            // leaves 10 for the crossfader. A third deck would run into the next pair.
            l.extras.push_back(onChannel(m + "trim", MidiBinding::cc, 5, 0 + odd));
            l.extras.push_back(onChannel(m + "eq.high", MidiBinding::cc, 5, 2 + odd));
            l.extras.push_back(onChannel(m + "eq.mid", MidiBinding::cc, 5, 4 + odd));
            l.extras.push_back(onChannel(m + "eq.low", MidiBinding::cc, 5, 6 + odd));
            l.extras.push_back(onChannel(m + "volume", MidiBinding::cc, 5, 8 + odd));
            l.extras.push_back(onChannel(m + "cue", MidiBinding::note, 5, 84 + odd));
            l.extras.push_back(onChannel("browser.load." + juce::String(n), MidiBinding::note, n, 61));
        }
        l.extras.push_back(onChannel("mixer.crossfader", MidiBinding::cc, 5, 10));
        l.extras.push_back(onChannel("browser.scroll", MidiBinding::relcc, 5, 64, MidiBinding::twosComplement));
        l.extras.push_back(onChannel("browser.back", MidiBinding::note, 5, 66));
    }
    return models;
}
} // namespace

// Base values that layouts copy and then change. One number may appear more than once because the
// channels differ: 71 is start on channels 1 to 4, fxEcho on 5 and 6, and load2 on 7. A value
// changed here reaches each layout that doesn't override it, so the notes those layouts have
// reassigned need checking for clashes.
PioneerLayout PioneerLayout::starting()
{
    PioneerLayout l;
    l.decks = 4;
    l.padChannelPairs = 0;
    l.padsPerPage = 8;
    l.padChannelBase = 7;
    l.fxUnits = 2;
    l.removeAllControls();
    l.set({{C::playpause, 11},
           {C::start, 71},
           {C::cue, 12},
           {C::brake, 72},
           {C::sync, 88},
           {C::syncOff, 92},
           {C::keylock, 26},
           {C::tempoRange, 96},
           {C::slipMode, 64},
           {C::censor, 21},
           {C::censorSecond, 56},
           {C::pitch, 0},
           {C::pitchSecond, 5},
           {C::jog, 33},
           {C::jogScratch, 34},
           {C::jogScratchSecond, 35},
           {C::jogTouch, 54},
           {C::jogSearch, 31},
           {C::jogSearchSecond, 38},
           {C::loopAuto, 20},
           {C::loopExit, 80},
           {C::loopHalve, 18},
           {C::loopDouble, 19},
           {C::loopInSecond, 97},
           {C::loopOutSecond, 98},
           {C::modeHotCue, 27},
           {C::modeRoll, 30},
           {C::modeSlicer, 32},
           {C::modeSampler, 34},
           {C::modeLoop, 105},
           {C::modeStems, 107},
           {C::modeSlicerSecond, 109},
           {C::modeSamplerSecond, 111},
           {C::volume, 19},
           {C::trim, 4},
           {C::eqHigh, 7},
           {C::eqMid, 11},
           {C::eqLow, 15},
           {C::channelCue, 84},
           {C::filter1, 23},
           {C::filter2, 24},
           {C::filter3, 25},
           {C::filter4, 26},
           {C::fxAmount, 2},
           {C::fxEcho, 71},
           {C::fxOn, 72},
           {C::crossfader, 31},
           {C::samplerVolume, 3},
           {C::browserScroll, 64},
           {C::fastBrowserScroll, 100},
           {C::browserFocus, 65},
           {C::browserPanel, 66},
           {C::browserBack, 101},
           {C::load1, 70},
           {C::load2, 71},
           {C::load3, 72},
           {C::load4, 73},
           {C::double1, 88},
           {C::double2, 89},
           {C::double3, 96},
           {C::double4, 97}});
    return l;
}

// Replaces the whole map and binds in a fixed order: for each deck its controls, pads and mixer
// strip, then effect units, then the shared controls on channel 7, extras last. bindControl
// favours the first action that asks, so an extra can't displace anything before it. With
// starting()'s values decks use channels 1 to 4, effects 5 and 6, shared controls 7 and pads 8 to
// 11.
void bindPioneerLayout(MidiMap& map, const PioneerLayout& layout)
{
    auto& out = map.bindings;
    out.clear();

    for (int n = 1; n <= layout.decks; ++n)
    {
        const auto d = "deck" + juce::String(n) + ".";
        const auto m = "mixer.deck" + juce::String(n) + ".";

        for (const auto& control : deckControls)
            bindControl(out, d + control.suffix, control.kind, n, layout[control.control]);

        // padsPerPage 0 skips the pads altogether. The eight pages bind to the same actions, so
        // pad 1 of deck 1 is deck1.hotcue.1 whatever page its note belongs to.
        for (int page = 0; layout.padsPerPage > 0 && page < 8; ++page)
            for (int k = 1; k <= layout.padsPerPage; ++k)
            {
                // A page spans 16 notes, low in the first eight and high in the second: page 2,
                // pad 3 gives 34 and 42. The last pair, page 7, pad 8, is 119 and 127, the top
                // MIDI note. More than eight pads per page would make low run into high.
                const int low = 16 * page + k - 1;
                const int high = low + 8;
                const auto hotcue = d + "hotcue." + juce::String(k);
                const auto shifted = d + "pad.shift." + juce::String(k);
                if (layout.padChannelPairs != 0)
                {
                    // Here the channel, not the note, tells plain from shifted, so both halves of
                    // the page mean the same: deck 2 has hotcue on channel 10 and pad.shift on 11.
                    // Four decks fill channels 8 to 15.
                    bindControl(out, hotcue, MidiBinding::note, 2 * n + 6, low);
                    bindControl(out, shifted, MidiBinding::note, 2 * n + 7, low);
                    bindControl(out, hotcue, MidiBinding::note, 2 * n + 6, high);
                    bindControl(out, shifted, MidiBinding::note, 2 * n + 7, high);
                }
                else
                {
                    // One channel per deck, where the upper half of the page means shifted: with
                    // base 7 deck 2 is on channel 9, note 0 is hotcue.1 and note 8 is pad.shift.1.
                    bindControl(out, hotcue, MidiBinding::note, layout.padChannelBase + n, low);
                    bindControl(out, shifted, MidiBinding::note, layout.padChannelBase + n, high);
                }
            }

        bindControl(out, m + "volume", MidiBinding::cc, n, layout[C::volume]);
        bindControl(out, m + "trim", MidiBinding::cc, n, layout[C::trim]);
        bindControl(out, m + "eq.high", MidiBinding::cc, n, layout[C::eqHigh]);
        bindControl(out, m + "eq.mid", MidiBinding::cc, n, layout[C::eqMid]);
        bindControl(out, m + "eq.low", MidiBinding::cc, n, layout[C::eqLow]);
        bindControl(out, m + "cue", MidiBinding::note, n, layout[C::channelCue]);

        // deckFilter is one number used on each deck's own channel. Without it the filters are
        // separate numbers on channel 7, and the cast relies on filter1 to filter4 being
        // consecutive enum values: deck 3 gives filter1 + 2. The n <= 4 test stops it from walking
        // past filter4.
        if (layout[C::deckFilter] >= 0)
            bindControl(out, d + "fx.filter", MidiBinding::cc, n, layout[C::deckFilter]);
        else if (n <= 4)
            bindControl(out, d + "fx.filter", MidiBinding::cc, 7, layout[(C)(C::filter1 + n - 1)]);
    }

    // Unit u is bound on channel u + 4 and its actions belong to deck u, so two units reach decks
    // 1 and 2 even in a four-deck layout.
    for (int u = 1; u <= layout.fxUnits; ++u)
    {
        const auto unit = "deck" + juce::String(u) + ".";
        bindControl(out, unit + "fx.amount", MidiBinding::cc, u + 4, layout[C::fxAmount]);
        bindControl(out, unit + "fx.echo", MidiBinding::note, u + 4, layout[C::fxEcho]);
        bindControl(out, unit + "fx.on", MidiBinding::note, u + 4, layout[C::fxOn]);
        bindControl(out, unit + "fx.beats", MidiBinding::relcc, u + 4, layout[C::fxBeats], MidiBinding::twosComplement);
    }

    bindControl(out, "mixer.crossfader", MidiBinding::cc, 7, layout[C::crossfader]);
    bindControl(out, "mixer.sampler", MidiBinding::cc, 7, layout[C::samplerVolume]);
    bindControl(out, "mixer.master", MidiBinding::cc, 7, layout[C::master]);
    bindControl(out, "mixer.booth", MidiBinding::cc, 7, layout[C::booth]);
    bindControl(out, "mixer.headphones.mix", MidiBinding::cc, 7, layout[C::headphonesMix]);
    bindControl(out, "mixer.headphones", MidiBinding::cc, 7, layout[C::headphonesLevel]);
    bindControl(out, "browser.scroll", MidiBinding::relcc, 7, layout[C::browserScroll], MidiBinding::twosComplement);
    bindControl(out, "browser.scroll.fast", MidiBinding::relcc, 7, layout[C::fastBrowserScroll],
                MidiBinding::twosComplement);
    bindControl(out, "browser.focus", MidiBinding::note, 7, layout[C::browserFocus]);
    bindControl(out, "browser.panel", MidiBinding::note, 7, layout[C::browserPanel]);
    bindControl(out, "browser.back", MidiBinding::note, 7, layout[C::browserBack]);
    const C loads[] = {C::load1, C::load2, C::load3, C::load4};
    const C doubles[] = {C::double1, C::double2, C::double3, C::double4};
    // Runs over four slots whatever layout.decks is, so a layout with fewer decks leaves a slot
    // out by giving it a negative number.
    for (int d = 1; d <= 4; ++d)
    {
        bindControl(out, "browser.load." + juce::String(d), MidiBinding::note, 7, layout[loads[d - 1]]);
        bindControl(out, "browser.double." + juce::String(d), MidiBinding::note, 7, layout[doubles[d - 1]]);
    }

    for (const auto& extra : layout.extras)
    {
        if (!extra.perDeck)
        {
            bindControl(out, extra.action, extra.kind, extra.channel, extra.number, extra.relativeMode);
            continue;
        }
        for (int n = 1; n <= layout.decks; ++n)
            bindControl(out, "deck" + juce::String(n) + "." + extra.action, extra.kind, n, extra.number,
                        extra.relativeMode);
    }

    factoryBindings::logLoaded(layout.name, out.size());
}

// The names come in the order allModels adds them and are the exact strings loadPioneerProfile
// accepts.
juce::StringArray MidiMap::getPioneerModelNames()
{
    juce::StringArray names;
    for (const auto& layout : allModels())
        names.add(layout.name);
    return names;
}

// The match is exact, including case. An unknown name returns false before anything is bound, so
// the map keeps its old bindings; a known one replaces them.
bool MidiMap::loadPioneerProfile(const juce::String& model)
{
    for (const auto& layout : allModels())
        if (layout.name == model)
        {
            bindPioneerLayout(*this, layout);
            return true;
        }
    return false;
}
} // namespace zorvan
