#pragma once

#include "engine/controllers/MidiMap.h"

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zorvan
{
// The Pioneer DJ profiles are not stored binding by binding: each model is one layout
// record (how many decks, how its pads arrive, one note or controller number per kind of
// control, -1 where the controller lacks it), and one generator turns any layout into
// bindings, always in the same order and with the same channel rules.
//
// Message thread; plain data.
struct PioneerLayout
{
    // The control numbers. The deck controls (playpause to keySync) sit on the deck's
    // channel N, the channel strip (volume to channelCue) on N too, filter1 to filter4
    // and the globals on channel 7, the effect units on channel u + 4.
    enum Control : int
    {
        playpause,
        start,
        cue,
        brake,
        sync,
        syncOff,
        keylock,
        tempoRange,
        slipMode,
        censor,
        censorSecond,
        pitch,
        pitchSecond,
        jog,
        jogScratch,
        jogScratchSecond,
        jogTouch,
        jogSearch,
        jogSearchSecond,
        select,
        needle,
        needleAlways,
        loopAuto,
        loopExit,
        loopHalve,
        loopDouble,
        loopIn,
        loopOut,
        loop4,
        reloop,
        loopInSecond,
        loopOutSecond,
        modeHotCue,
        modeRoll,
        modeSlicer,
        modeSampler,
        modeLoop,
        modeStems,
        modeSlicerSecond,
        modeSamplerSecond,
        gridAdjust,
        gridSet,
        gridSlide,
        keyUp,
        keyDown,
        keyReset,
        keySync,

        volume,
        trim,
        eqHigh,
        eqMid,
        eqLow,
        channelCue,
        filter1,
        filter2,
        filter3,
        filter4,
        deckFilter, // on the deck's own channel; -1 falls back to filter1..4 on channel 7
        fxAmount,
        fxEcho,
        fxOn,
        fxBeats,
        crossfader,
        samplerVolume,
        master,
        booth,
        headphonesMix,
        headphonesLevel,
        browserScroll,
        fastBrowserScroll,
        browserFocus,
        browserPanel,
        browserBack,
        load1,
        load2,
        load3,
        load4,
        double1,
        double2,
        double3,
        double4,

        numControls
    };

    // A binding the fixed numbers cannot express. A perDeck extra binds "deck" N "." +
    // action once per deck on the deck's channel and ignores `channel`.
    struct Extra
    {
        juce::String action;
        MidiBinding::Kind kind = MidiBinding::note;
        int channel = 1;
        int number = -1;
        bool perDeck = false;
        MidiBinding::RelativeMode relativeMode = MidiBinding::offset64;
    };

    juce::String name;
    int decks = 4;
    // Non-zero: deck N's pads arrive on channel 2N + 6 and its shifted pads on 2N + 7.
    // Zero: both on padChannelBase + N, the shifted pads eight notes higher.
    int padChannelPairs = 0;
    int padsPerPage = 8; // 0, 4 or 8
    int padChannelBase = 7;
    std::array<int, numControls> numbers{};
    int fxUnits = 2; // effect units bound, 0 to 2
    std::vector<Extra> extras;

    int& operator[](Control c) { return numbers[(size_t)c]; }
    int operator[](Control c) const { return numbers[(size_t)c]; }

    // Several changes at once, written as the model table writes them.
    PioneerLayout& set(std::initializer_list<std::pair<Control, int>> changes)
    {
        for (const auto& [control, number] : changes)
            (*this)[control] = number;
        return *this;
    }
    // Every control number -1.
    PioneerLayout& removeAllControls()
    {
        numbers.fill(-1);
        return *this;
    }

    // The layout every base layout begins from: four decks, eight pads per page on
    // channel 7 + N, two effect units, and the starting numbers of each control.
    static PioneerLayout starting();
};

// Replaces the map's bindings with the layout's profile and logs the loaded line. A
// control that an earlier binding of another action already listens to is left off
// with a log line; the same action twice on one control is bound twice.
void bindPioneerLayout(MidiMap& map, const PioneerLayout& layout);
} // namespace zorvan
