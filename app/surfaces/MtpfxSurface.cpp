/*
 * Lays out and draws one controller's on-screen face, with every position written in a fixed
 * design space that toScreen() and toScreenF() map to the component. The build methods register
 * keys, knobs, faders and captions through the base class, binding most controls to action
 * strings. Deck controls are described once for the left side and shifted by deckOffset() for the
 * right, while the mixer has its own coordinates. The paint methods add the plate, lettering, deck
 * readouts and meters, and tick() asks for a redraw of the live areas alone, using the same
 * rectangles that the painting uses.
 */
#include "app/surfaces/MtpfxSurface.h"

#include "app/panels/PanelGeometry.h"
#include "engine/deck/DeckProcessor.h"

#include <cmath>

namespace zorvan
{
using panels::deckColour;
using namespace surface;

namespace
{
using R = juce::Rectangle<float>;

// The left deck's readout in design units; the right one is this box moved by deckOffset().
// Painting and tick() both derive from it, so a change here moves the drawn text and its refreshed
// area together.
const R readoutBox(88.5f, 405.0f, 260.0f, 30.0f);
const R leftMeter(579.0f, 391.0f, 10.0f, 74.8f);
const R rightMeter(689.5f, 391.0f, 10.0f, 74.8f);
} // namespace

MtpfxSurface::MtpfxSurface(Host surfaceHost) : ControllerSurface(std::move(surfaceHost))
{
    // Called from this constructor's body because virtual calls made while the base constructor
    // runs would not yet reach this class's overrides.
    start();
}

MtpfxSurface::~MtpfxSurface() = default;

juce::Rectangle<float> MtpfxSurface::jogDesign(int side) const
{
    // The right wheel has its own x instead of using deckOffset(), so a change to the deck spacing
    // must be made here as well. Any side other than 1 gets the left wheel.
    return {side == 1 ? 822.9f : 34.9f, 51.0f, 362.0f, 362.0f};
}

void MtpfxSurface::build()
{
    buildDeck(0);
    buildDeck(1);
    buildMixer();
}

void MtpfxSurface::buildDeck(int side)
{
    const float o = side == 1 ? deckOffset() : 0.0f;
    // Only x is shifted, so both decks share rows and sizes. Every rectangle in this method has to
    // go through it, or the right deck's control would land on the left deck.
    const auto at = [o](float x, float y, float w, float h) { return R(o + x, y, w, h); };

    addShiftKey(side, "SHIFT", at(34.8f, 372.2f, 46, 46), 1, kWhite);
    addButton(side, "BLEEP", "deck#.censor", "deck#.censor", at(352.8f, 369.8f, 44, 44), 1, kRed, true, 1.0f);
    addButton(side, "SYNC", "deck#.sync", "deck#.sync.off", at(17.85f, 430.95f, 45.9f, 32.3f), 0, kBlue, false, 1.0f);
    addButton(side, "CUE", "deck#.cue", "deck#.brake", at(18.65f, 475.95f, 45.9f, 32.3f), 0, kCueOrange, false, 1.0f);
    addButton(side, "PLAY", "deck#.playpause", "deck#.start", at(17.85f, 526.95f, 45.9f, 32.3f), 0, kPlayGreen, false,
              1.0f);

    // The pad-mode keys sit over the pad columns.
    const float columns[] = {123.2f, 186.2f, 250.8f, 313.7f};
    // One row of the mode-key table. An empty shiftAction marks a key with no second function, and
    // such keys get no caption below.
    struct ModeKey
    {
        const char* label;
        const char* action;
        const char* shiftAction;
        juce::Colour colour;
    };
    const ModeKey modeKeys[] = {{"CUE", "deck#.mode.hotcue", "deck#.mode.stems", kCueOrange},
                                {"AUTO LOOP", "deck#.mode.loop", "deck#.mode.roll", kPlayGreen},
                                {"FADER CUTS", "deck#.mode.slicer", "", kRed},
                                {"SAMPLE", "deck#.mode.sampler", "", kPurple}};
    // The count is written out, so it must stay in step with both modeKeys and columns.
    // Subtracting 27.2, half the key width, centres each key on its column.
    for (size_t i = 0; i < 4; ++i)
        addButton(side, modeKeys[i].label, modeKeys[i].action, modeKeys[i].shiftAction,
                  at(columns[i] - 27.2f, 436.1f, 54.4f, 23.8f), 0, modeKeys[i].colour, false, 1.0f);
    // Pads count from 1 because the number goes into the action name, hence k - 1 for the column.
    // Pad 4 gives column index 3 in the upper row; pad 5 wraps to index 0 in the lower row, at x =
    // 123.2 - 26.35 = 96.85.
    for (int k = 1; k <= 8; ++k)
        addPad(side, "deck#.hotcue." + juce::String(k), "deck#.pad.shift." + juce::String(k),
               at(columns[(k - 1) % 4] - 26.35f, k <= 4 ? 472.6f : 525.3f, 52.7f, 37.4f), kCueOrange);

    addFader(side, "deck#.pitch", true, false, 0.5f, at(424.2f, 263.55f, 37.4f, 141.1f),
             "tempo - double-click for zero");
    // Both bend keys send the same action, and only the last argument, -1 or 1, gives the
    // direction.
    addButton(side, "-", "deck#.pitch.nudge", {}, at(414, 413.3f, 22, 20), 0, kWhite, false, -1.0f);
    addButton(side, "+", "deck#.pitch.nudge", {}, at(444.6f, 413.3f, 22, 20), 0, kWhite, false, 1.0f);
    addButton(side, "LOOP", "deck#.loop.auto", "deck#.loop.exit", at(387.6f, 496.4f, 68, 27.2f), 0, kPlayGreen, false,
              1.0f);
    addButton(side, "1/2", "deck#.loop.halve", "deck#.loop.in", at(385.1f, 540.6f, 37.4f, 20.4f), 0, kPlayGreen, false,
              1.0f);
    addButton(side, "X2", "deck#.loop.double", "deck#.loop.out", at(431, 540.6f, 37.4f, 20.4f), 0, kPlayGreen, false,
              1.0f);

    caption("SCRATCH", at(344.8f, 415, 60, 10), 6);
    caption("SYNC OFF", at(15.8f, 461.5f, 50, 9), 5.5f);
    // STEMS and ROLL name the second action of the mode keys above them. Their x is a plain number
    // that works out to the column centre, 96.2 + 27 = 123.2, so moving a column means moving its
    // caption too.
    caption("STEMS", at(96.2f, 462.3f, 54, 8), 5.5f);
    caption("ROLL", at(159.2f, 462.3f, 54, 8), 5.5f);
    caption("PITCH", at(417.9f, 247, 50, 10), 6.5f);
    caption("PITCH BEND", at(405.3f, 400.5f, 70, 9), 6);
    caption("AUTOLOOP", at(391.6f, 523.5f, 60, 9), 5.5f);
    caption("IN", at(388.8f, 562.5f, 30, 9), 5.5f);
    caption("OUT", at(434.7f, 562.5f, 30, 9), 5.5f);
}

// Side -1 is passed for controls whose action names its deck outright or concerns no deck; the
// ones with deck# in the action pass 0 or 1.
void MtpfxSurface::buildMixer()
{
    addEncoder(-1, "browser.scroll", "browser.scroll.fast", "browser.focus", R(612.5f, 22.1f, 54.4f, 54.4f),
               "browse - turn to scroll, press for crates or tracks (shift: fast)");
    addButton(-1, "LOAD 1", "browser.load.1", "browser.double.1", R(564, 46, 44, 20), 0, kWhite, false, 1.0f);
    addButton(-1, "LOAD 2", "browser.load.2", "browser.double.2", R(672, 46, 44, 20), 0, kWhite, false, 1.0f);
    caption("INSTANT DOUBLES", R(579.7f, 15.5f, 120, 9), 5.5f);

    struct ChannelKnob
    {
        const char* suffix;
        const char* label;
        float y;
    };
    const ChannelKnob channelKnobs[] = {
        {"trim", "LEVEL", 24.6f}, {"eq.high", "TREBLE", 82.4f}, {"eq.mid", "MID", 141.1f}, {"eq.low", "BASS", 199.8f}};
    for (int s = 0; s < 2; ++s)
    {
        // Centre line of the channel strip. The two strips lie 232 units apart, which is unrelated
        // to deckOffset(), and knobs, captions and fader are placed by subtracting half their
        // width from it.
        const float c = s == 0 ? 523.6f : 755.6f;
        for (const auto& k : channelKnobs)
        {
            const juce::String label(k.label);
            addKnob(s, "mixer.deck#." + juce::String(k.suffix), 0.5f, kWhite, R(c - 20.4f, k.y, 40.8f, 40.8f),
                    label.toLowerCase() + " - double-click to centre");
            caption(label, R(c - 22, k.y + 41.9f, 44, 9), 6);
        }
        // Sides count from 0 but deck colours from 1, hence s + 1.
        addKnob(s, "deck#.fx.filter", 0.5f, deckColour(s + 1), R(c - 34, 267.8f, 68, 68),
                "filter - low-pass left, high-pass right; double-click to centre");
        caption("FILTER", R(c - 22, 337, 44, 10), 6.5f);
        // This key is not centred on the strip: its x places it above that side's level meter.
        addButton(s, "CUE", "mixer.deck#.cue", "mixer.deck#.cue", R(s == 0 ? 571.8f : 682.3f, 346, 26, 26), 1,
                  kCueOrange, false, 1.0f);
        addFader(s, "mixer.deck#.volume", true, true, 1.0f, R(c - 25.5f, 338.35f, 51, 120.7f), "channel fader");
    }

    addKnob(0, "deck#.fx.amount", 0.0f, deckColour(1), R(578, 100.3f, 34, 34),
            "effect amount - deck 1, which is the unit's one wet/dry knob");
    caption("DRY / WET", R(570, 136, 50, 8), 5);
    addEncoder(0, "deck#.fx.beats", {}, "deck#.fx.on", R(666.4f, 98.6f, 34, 34),
               "effect beats - turn for the echo length, press for on / off");
    caption("BEATS", R(663.4f, 136, 40, 8), 5);
    caption("FX", R(624.7f, 111, 30, 12), 8);
    addButton(-1, "TAP", {}, {}, R(615.4f, 139.4f, 47.6f, 30.6f), 0, kRed, false, 1.0f);

    // The six effect-select keys send what the controller's profile binds to notes 0 to
    // 2 on channel 9 and 3 to 5 on channel 10.
    addButton(-1, "HPF", "deck1.fx.echo", {}, R(578, 179.35f, 40.8f, 25.5f), 0, kCueOrange, false, 1.0f);
    addButton(-1, "LPF", "deck1.grid.set", {}, R(619.7f, 179.35f, 40.8f, 25.5f), 0, kBlue, false, 1.0f);
    addButton(-1, "FLANGER", "deck2.fx.echo", {}, R(662.2f, 179.35f, 40.8f, 25.5f), 0, kCueOrange, false, 1.0f);
    // Label and action need not agree, since the action follows the profile's binding: ECHO sends
    // deck1.fx.on, while HPF sends deck1.fx.echo.
    addButton(-1, "ECHO", "deck1.fx.on", {}, R(578, 208.25f, 40.8f, 25.5f), 0, kCueOrange, false, 1.0f);
    addButton(-1, "REVERB", "deck2.grid.set", {}, R(619.7f, 208.25f, 40.8f, 25.5f), 0, kBlue, false, 1.0f);
    addButton(-1, "PHASER", "deck2.fx.on", {}, R(662.2f, 208.25f, 40.8f, 25.5f), 0, kCueOrange, false, 1.0f);
    caption("FX SELECT", R(604.7f, 235.5f, 70, 9), 5.5f);

    // FX 1 and FX 2 repeat the actions of the ECHO and PHASER keys, so each pair does the same
    // thing.
    addButton(-1, "FX 1", "deck1.fx.on", {}, R(562.7f, 263.5f, 51, 47.6f), 0, deckColour(1), false, 1.0f);
    addButton(-1, "FX 2", "deck2.fx.on", {}, R(659.6f, 263.5f, 51, 47.6f), 0, deckColour(2), false, 1.0f);
    caption("HOLD", R(619.7f, 264, 40, 8), 5);
    caption("ON", R(619.7f, 306, 40, 8), 5);

    addKnob(-1, "mixer.headphones", 0.6f, kWhite, R(621, 366.4f, 37.4f, 37.4f), "headphones level");
    caption("CUE GAIN", R(609.7f, 404, 60, 8), 5.5f);
    addKnob(-1, "mixer.headphones.mix", 0.5f, kWhite, R(621, 420.8f, 37.4f, 37.4f),
            "headphones mix - cue against the master");
    caption("CUE MIX", R(609.7f, 458, 60, 8), 5.5f);
    addFader(-1, "mixer.crossfader", false, false, 0.5f, R(585.3f, 513.7f, 108.8f, 30),
             "crossfader - double-click to centre");
    addKnob(-1, {}, 0.5f, kWhite, R(28.95f, 36.55f, 35.7f, 35.7f),
            "mic gain - analogue on this unit, so the application cannot see it");
    caption("MIC", R(26.8f, 71.5f, 40, 9), 6);
    addKnob(-1, "mixer.master", 0.8f, kWhite, R(1208.75f, 36.55f, 35.7f, 35.7f), "master level");
    caption("MASTER", R(1201.6f, 71.5f, 50, 9), 6);
}

void MtpfxSurface::paintPlate(juce::Graphics& g)
{
    // The smaller scale keeps corners round when the surface is stretched unevenly: scales of 2
    // and 1.5 give a radius of 6 * 1.5 = 9. Outline thickness stays at 1 whatever the scale.
    const float m = juce::jmin(getScaleX(), getScaleY());
    const auto plate = toScreenF(R(500, 6, 280, 600));
    g.setColour(kMixerPlate);
    g.fillRoundedRectangle(plate, 6.0f * m);
    // The edge is stroked after the fill, which would otherwise cover its inner half.
    g.setColour(kBodyEdge);
    g.drawRoundedRectangle(plate, 6.0f * m, 1.0f);

    g.setColour(kBodyEdge.brighter(0.2f));
    for (const auto& frame : {R(16.8f, 22, 60, 80), R(1196.6f, 22, 60, 80), R(569.7f, 110, 140, 180)})
        g.drawRoundedRectangle(toScreenF(frame), 4.0f * m, 1.0f);
    for (const float o : {0.0f, deckOffset()})
        for (const auto& frame : {R(93.5f, 433, 250, 128), R(366.8f, 489, 120, 88)})
            g.drawRoundedRectangle(toScreenF(frame.translated(o, 0)), 4.0f * m, 1.0f);
}

void MtpfxSurface::paintOverlay(juce::Graphics& g)
{
    // The geometric mean lets text follow both scales. At 0.5 by 0.5 the font would be 6.75 high,
    // so the floor of 8 takes over.
    const float s = std::sqrt(getScaleX() * getScaleY());
    g.setFont(juce::Font(juce::jmax(8.0f, 13.5f * s), juce::Font::bold));
    g.setColour(kPrint.withAlpha(0.8f));
    g.drawText("MIXTRACK PRO FX", toScreenF(R(1010, 588, 200, 16)), juce::Justification::centredRight, true);
    g.drawText("ZORVAN DECK", toScreenF(R(545, 592, 190, 14)), juce::Justification::centred, true);
    paintDeckReadout(g, 0);
    paintDeckReadout(g, 1);
    paintMeters(g);
}

void MtpfxSurface::paintDeckReadout(juce::Graphics& g, int side)
{
    // The deck is looked up on each paint, so text and colour follow whichever deck the side
    // currently reports.
    const int deckNumber = getSideDeck(side);
    const auto& deck = getHost().deck(deckNumber);
    const float s = std::sqrt(getScaleX() * getScaleY());
    auto box = toScreenF(readoutBox.translated(side == 1 ? deckOffset() : 0.0f, 0));
    // removeFromLeft() also shrinks box, which is why box is not const. Of 260 design units the
    // tempo takes 104, and the remaining 156 hold the pitch text drawn below.
    const auto bpmArea = box.removeFromLeft(0.4f * box.getWidth());

    g.setFont(juce::Font(juce::jmax(8.0f, 11.475f * s), juce::Font::bold));
    g.setColour(deckColour(deckNumber));
    drawReadoutLine(g, bpmText(deck), bpmArea, juce::Justification::centredLeft);
    g.setFont(juce::Font(juce::jmax(8.0f, 10.125f * s)));
    g.setColour(kWhite);
    drawReadoutLine(g, pitchText(deck), box, juce::Justification::centredLeft);
}

void MtpfxSurface::paintMeters(juce::Graphics& g)
{
    // Without a meter source in the host the columns are left out altogether, and meterLevel() is
    // not reached.
    if (!getHost().meters)
        return;
    paintMeterColumn(g, toScreenF(leftMeter), 12, 8, 10, meterLevel(getSideDeck(0)));
    paintMeterColumn(g, toScreenF(rightMeter), 12, 8, 10, meterLevel(getSideDeck(1)));
}

void MtpfxSurface::tick()
{
    // The union is one rectangle from 579 to 699.5, so whatever lies between the two meters is
    // redrawn as well.
    repaint(toScreen(leftMeter.getUnion(rightMeter)));
    repaint(toScreen(readoutBox));
    repaint(toScreen(readoutBox.translated(deckOffset(), 0)));
}
} // namespace zorvan
