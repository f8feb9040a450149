/*
 * Lays out one on-screen controller and paints the parts of it that are not controls. Positions
 * are written in design units, on a plane 1275 wide and 740 high, and the painting code turns them
 * into pixels with toScreen or toScreenF. The deck section is described once, in the left
 * section's coordinates, and deckOffset() shifts it for side 1; the mixer has fixed coordinates
 * centred on x = 635. build() adds the controls, paintPlate() and paintOverlay() draw around them,
 * and tick() marks the readouts and meters for repainting. A control that moves usually has a
 * caption, a frame or a repaint area to move with it.
 */
#include "app/surfaces/Sr2Surface.h"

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

// The deck readout box and the meter area, in the left section's design units.
const R readoutBox(395.0f, 275.0f, 90.0f, 30.0f);
// Fills the gap between the two channel wells of paintPlate(), which end at x = 600 and start at x
// = 670. The area that tick() repaints has to go on enclosing this rectangle.
const R meterWell(600.0f, 480.0f, 70.0f, 160.0f);
} // namespace

Sr2Surface::Sr2Surface(Host surfaceHost) : ControllerSurface(std::move(surfaceHost))
{
    // Called from this body and not left to the base constructor: while a base constructor runs,
    // virtual calls do not reach this class's overrides.
    start();
}

Sr2Surface::~Sr2Surface() = default;

juce::Rectangle<float> Sr2Surface::jogDesign(int side) const
{
    // The right wheel is the left one moved by deckOffset(): 72 + 773 = 845. The sum is written
    // out here, so a change of deckOffset() needs a change of this number too.
    return {side == 1 ? 845.0f : 72.0f, 173.0f, 350.0f, 350.0f};
}

void Sr2Surface::build()
{
    buildDeck(0);
    buildDeck(1);
    buildMixer();
}

void Sr2Surface::buildDeck(int side)
{
    // Coordinates below are those of the left section. For side 1 the shift is 773, so the tempo
    // fader at x = 438 lands at 1211.
    const float o = side == 1 ? deckOffset() : 0.0f;
    const auto at = [o](float x, float y, float w, float h) { return R(o + x, y, w, h); };
    // The effect section names its unit: 1 on the left, 2 on the right.
    const auto unit = "deck" + juce::String(side + 1) + ".";
    // Taken from the side and not from the deck it plays, in step with the action names built from
    // unit: both stay the same when the side switches from deck 1 to 3 or from 2 to 4.
    const auto unitColour = deckColour(side + 1);

    addKnob(side, unit + "fx.amount", 0.0f, unitColour, at(128, 27, 34, 34), "effect amount");
    // This knob and the next have an empty action and no hint; they fill the places above the
    // captions 2 and 3.
    addKnob(side, {}, 0.5f, unitColour, at(196, 27, 34, 34), {});
    addKnob(side, {}, 0.5f, unitColour, at(268, 27, 34, 34), {});
    addEncoder(side, unit + "fx.beats", {}, unit + "fx.on", at(335, 27, 34, 34),
               "effect beats - turn for the echo length, press for on / off");
    addButton(side, "ECHO", unit + "fx.echo", {}, at(118, 83, 54, 18), 0, kCueOrange, false, 1.0f);
    addButton(side, "FX ON", unit + "fx.on", {}, at(186, 83, 54, 18), 0, kCueOrange, false, 1.0f);
    addButton(side, {}, {}, {}, at(258, 83, 54, 18), 0, kCueOrange, false, 1.0f);
    // Both sides get this same pair with the deck numbers written out, so "1" means unit 1 on the
    // right side as well. On the left, "1" shares its action with FX ON; on the right, "2" does.
    addButton(side, "1", "deck1.fx.on", {}, at(320, 83, 30, 18), 0, kRed, false, 1.0f);
    addButton(side, "2", "deck2.fx.on", {}, at(355, 83, 30, 18), 0, kRed, false, 1.0f);
    // There is one PANEL button for the whole surface, so it is added in the left pass only. Side
    // -1 marks a control that belongs to neither side, as in buildMixer().
    if (side == 0)
        addButton(-1, "PANEL", "browser.panel", {}, at(30, 35, 44, 18), 0, kWhite, false, 1.0f);
    addStrip(side, at(115, 114, 270, 36), "needle search - click or drag to drop the playhead there");
    addButton(side, "CENSOR", "deck#.censor", "deck#.censor", at(30, 123, 44, 18), 0, kRed, true, 1.0f);
    addButton(side, "ADJUST", "deck#.grid.adjust", "deck#.grid.set", at(30, 195, 44, 18), 0, kBlue, true, 1.0f);
    addButton(side, "SLIDE", "deck#.grid.slide", {}, at(30, 243, 44, 18), 0, kBlue, true, 1.0f);
    addFader(side, "deck#.pitch", true, false, 0.5f, at(438, 29, 24, 190),
             "tempo - minus at the top, as on the unit; double-click for zero");
    addButton(side, "KEY LOCK", "deck#.keylock", "deck#.tempo.range", at(428, 243, 44, 18), 0, kRed, false, 1.0f);
    addButton(side, "SLIP", "deck#.slip", {}, at(371, 183, 30, 30), 1, kRed, false, 1.0f);
    addShiftKey(side, "SHIFT", at(30, 441, 44, 22), 0, kWhite);
    addButton(side, "SYNC", "deck#.sync", "deck#.sync.off", at(32, 492, 40, 40), 1, kBlue, false, 1.0f);
    addButton(side, "CUE", "deck#.cue", "deck#.brake", at(24, 568, 56, 56), 1, kCueOrange, false, 1.0f);
    addButton(side, "PLAY", "deck#.playpause", "deck#.start", at(24, 654, 56, 56), 1, kPlayGreen, false, 1.0f);
    addButton(side, "KEY SYNC", "deck#.key.sync", {}, at(417, 450, 56, 18), 0, kPurple, false, 1.0f);
    addButton(side, "RESET", "deck#.key.reset", {}, at(369, 496, 34, 22), 0, kPurple, false, 1.0f);
    addButton(side, "-", "deck#.key.down", {}, at(415, 496, 30, 22), 0, kPurple, false, 1.0f);
    addButton(side, "+", "deck#.key.up", {}, at(451, 496, 30, 22), 0, kPurple, false, 1.0f);
    addButton(side, "HOT CUE", "deck#.mode.hotcue", "deck#.mode.loop", at(114, 546, 62, 20), 0, kCueOrange, false,
              1.0f);
    addButton(side, "ROLL", "deck#.mode.roll", "deck#.mode.stems", at(183, 546, 62, 20), 0, kBlue, false, 1.0f);
    addButton(side, "SLICER", "deck#.mode.slicer", "deck#.mode.slicer", at(252, 546, 62, 20), 0, kRed, false, 1.0f);
    addButton(side, "SAMPLER", "deck#.mode.sampler", "deck#.mode.sampler", at(321, 546, 62, 20), 0, kPurple, false,
              1.0f);
    // Two rows of four: the column is (k - 1) % 4 and the row changes after pad 4. Pad 6 gets x =
    // 114 + 69 * 1 = 183 and y = 657. The columns are those of the four mode buttons above, so
    // both have to move together.
    for (int k = 1; k <= 8; ++k)
        addPad(side, "deck#.hotcue." + juce::String(k), "deck#.pad.shift." + juce::String(k),
               at(114.0f + 69.0f * (float)((k - 1) % 4), k <= 4 ? 587.0f : 657.0f, 62, 62), kCueOrange);
    addButton(side, "AUTO LOOP", "deck#.loop.auto", {}, at(413, 546, 70, 20), 0, kPlayGreen, false, 1.0f);
    addButton(side, "1/2X", "deck#.loop.halve", {}, at(413, 593, 34, 20), 0, kPlayGreen, false, 1.0f);
    addButton(side, "2X", "deck#.loop.double", {}, at(450, 593, 34, 20), 0, kPlayGreen, false, 1.0f);
    addButton(side, "IN", "deck#.loop.in", "deck#.loop.4", at(413, 640, 34, 20), 0, kPlayGreen, false, 1.0f);
    addButton(side, "OUT", "deck#.loop.out", "deck#.loop.reloop", at(450, 640, 34, 20), 0, kPlayGreen, false, 1.0f);
    addButton(side, "<", "deck#.pad.param.down", {}, at(413, 693, 34, 20), 0, kWhite, false, 1.0f);
    addButton(side, ">", "deck#.pad.param.up", {}, at(450, 693, 34, 20), 0, kWhite, false, 1.0f);

    // Several small captions name the second action of the button above them: SET under ADJUST
    // stands for deck#.grid.set, CUE LOOP under HOT CUE for deck#.mode.loop, RELOOP under OUT for
    // deck#.loop.reloop. They are placed by hand about two units below the button, and nothing
    // ties them to it if it is moved or its actions change.
    caption("1", at(130, 61.5f, 30, 9), 7);
    caption("2", at(198, 61.5f, 30, 9), 7);
    caption("3", at(270, 61.5f, 30, 9), 7);
    caption("BEATS", at(332, 61.5f, 40, 9), 7);
    caption("FX ASSIGN", at(317, 72.5f, 70, 9), 6.5f);
    caption(side == 1 ? "FX2" : "FX1", at(27, 83, 50, 18), 11);
    caption("NEEDLE SEARCH", at(190, 152, 120, 10), 6.5f);
    caption("REVERSE", at(27, 143.5f, 50, 9), 6);
    caption("GRID", at(27, 175, 50, 10), 7.5f);
    caption("SET", at(27, 215.5f, 50, 9), 6);
    caption("TEMPO", at(425, 15, 50, 10), 7);
    caption("-", at(422, 31, 10, 10), 9);
    caption("+", at(422, 207, 10, 10), 9);
    caption("TEMPO RANGE", at(420, 263.5f, 60, 9), 6);
    caption("SYNC OFF", at(27, 533.5f, 50, 9), 6);
    caption("PLAY / PAUSE", at(17, 643.5f, 70, 9), 6);
    caption("KEY SHIFT", at(405, 483, 70, 10), 7);
    caption("CUE LOOP", at(114, 568.5f, 62, 9), 6);
    caption("STEMS", at(183, 568.5f, 62, 9), 6);
    caption("LOOP", at(418, 531, 60, 10), 7.5f);
    caption("BEATS", at(418, 577.5f, 60, 9), 6.5f);
    caption("4 BEAT", at(410, 662.5f, 40, 9), 5.5f);
    caption("RELOOP", at(447, 662.5f, 40, 9), 5.5f);
    caption("PARAMETER", at(413, 679.5f, 70, 9), 6);
}

void Sr2Surface::buildMixer()
{
    // The actions are, in order, the plain turn, the turn with shift and the press. The effect
    // encoder in buildDeck() leaves the middle one empty.
    addEncoder(-1, "browser.scroll", "browser.scroll.fast", "browser.focus", R(609, 44, 52, 52),
               "browse - turn to scroll, press for crates or tracks (shift: fast)");
    addButton(-1, "BACK", "browser.back", {}, R(601, 114, 32, 16), 0, kWhite, false, 1.0f);
    addButton(-1, {}, {}, {}, R(637, 114, 32, 16), 0, kWhite, false, 1.0f);
    caption("LOAD PREPARE", R(628, 132, 50, 8), 5);

    struct ChannelKnob
    {
        // Appended to "mixer.deck#.", so eq.high becomes mixer.deck#.eq.high.
        const char* suffix;
        const char* label;
        // Top edge of a knob 34 units high. The steps are 62 units, and the filter knob at 381
        // continues them: 319 + 62.
        float y;
    };
    const ChannelKnob channelKnobs[] = {
        {"trim", "TRIM", 133}, {"eq.high", "HI", 195}, {"eq.mid", "MID", 257}, {"eq.low", "LOW", 319}};
    for (int s = 0; s < 2; ++s)
    {
        // Centre line of the channel; the controls below are placed around it by half their width.
        // 558 and 712 lie 77 units either side of the mixer's middle at 635, and they are also the
        // centre lines of the two wells in paintPlate().
        const float c = s == 0 ? 558.0f : 712.0f;
        const auto n = juce::String(s + 1);
        // Unlike the channel controls below, this button passes side -1 and an action ending in
        // the side's own number, 1 or 2, in place of deck#.
        addButton(-1, "LOAD", "browser.load." + n, "browser.double." + n, R(c - 27, 35, 54, 18), 0, kWhite, false,
                  1.0f);
        caption("INST. DOUBLES", R(c - 30, 54, 60, 8), 5.5f);
        addSwitch(s, R(c - 28, 80, 56, 16), "INPUT SELECT - which deck this side plays");
        for (const auto& k : channelKnobs)
        {
            const juce::String label(k.label);
            addKnob(s, "mixer.deck#." + juce::String(k.suffix), 0.5f, kWhite, R(c - 17, k.y, 34, 34),
                    label.toLowerCase() + " - double-click to centre");
            caption(label, R(c - 25, k.y + 36.5f, 50, 9), 7);
        }
        // Kept out of the table because its action lies under deck#.fx and not mixer.deck#, and
        // because it is larger and takes the side's colour.
        addKnob(s, "deck#.fx.filter", 0.5f, deckColour(s + 1), R(c - 19, 381, 38, 38),
                "filter - low-pass left, high-pass right; double-click to centre");
        caption("FILTER", R(c - 25, 421.5f, 50, 9), 7);
        addButton(s, "CUE", "mixer.deck#.cue", "mixer.deck#.cue", R(c - 23, 443, 46, 18), 0, kCueOrange, false, 1.0f);
        addFader(s, "mixer.deck#.volume", true, true, 1.0f, R(c - 13, 475, 26, 170), "channel fader");
    }

    struct MasterKnob
    {
        const char* action;
        // Position on the knob's travel from 0 to 1; only the headphones mix starts in the middle.
        float defaultValue;
        float y;
        const char* label;
    };
    const MasterKnob masterKnobs[] = {{"mixer.master", 0.8f, 189, "MASTER LEVEL"},
                                      {"mixer.booth", 0.8f, 251, "BOOTH MONITOR"},
                                      {"mixer.headphones.mix", 0.5f, 313, "HEADPHONES MIXING"},
                                      {"mixer.sampler", 0.7f, 375, "SAMPLER VOLUME"}};
    for (const auto& k : masterKnobs)
    {
        const juce::String label(k.label);
        addKnob(-1, k.action, k.defaultValue, kWhite, R(618, k.y, 34, 34), label.toLowerCase());
        caption(label, R(590, k.y + 37, 90, 8), 6);
    }
    // The first flag is false here and true for the tall tempo and channel faders. The crossfader
    // starts at 0.5, the middle, while the channel faders start at 1.
    addFader(-1, "mixer.crossfader", false, false, 0.5f, R(565, 687, 140, 26), "crossfader - double-click to centre");
    addKnob(-1, "mixer.headphones", 0.6f, kWhite, R(731, 686, 28, 28), "headphones level");
    caption("PHONES", R(725, 717, 40, 8), 5.5f);
}

void Sr2Surface::paintPlate(juce::Graphics& g)
{
    // The smaller of the two scales, so that corners stay in proportion when the window is
    // stretched one way: at 1.5 by 1.0 a radius of 6 stays 6 pixels.
    const float m = juce::jmin(getScaleX(), getScaleY());
    const auto plate = toScreenF(R(500, 8, 270, 724));
    g.setColour(kMixerPlate);
    g.fillRoundedRectangle(plate, 6.0f * m);
    g.setColour(kBodyEdge);
    g.drawRoundedRectangle(plate, 6.0f * m, 1.0f);

    // Each well is 84 wide, which puts its centre on the channel's line: 516 + 42 = 558 and 670 +
    // 42 = 712.
    for (const float x : {516.0f, 670.0f})
    {
        const auto well = toScreenF(R(x, 119.5f, 84, 535));
        g.setColour(kBody.brighter(0.12f));
        g.fillRoundedRectangle(well, 5.0f * m);
        g.setColour(kBodyEdge.brighter(0.25f));
        g.drawRoundedRectangle(well, 5.0f * m, juce::jmax(1.0f, m));
    }
    g.setColour(kBodyEdge.brighter(0.35f));
    g.fillRect(toScreenF(R(512, 118, 246, 1)));

    // Frames around the grid, loop and key shift groups of buildDeck(), again in left coordinates
    // and drawn once per section. The key shift frame ends at y = 527, one unit above the loop
    // frame.
    g.setColour(kBodyEdge.brighter(0.2f));
    for (const float o : {0.0f, deckOffset()})
        for (const auto& frame : {R(23, 168, 58, 96), R(406, 528, 84, 200), R(366, 471, 124, 56)})
            g.drawRoundedRectangle(toScreenF(frame.translated(o, 0)), 4.0f * m, 1.0f);
}

void Sr2Surface::paintOverlay(juce::Graphics& g)
{
    // The geometric mean of both scales, so text follows the drawn area: 2.0 by 0.5 gives 1. The
    // floor of 8 pixels takes over once this falls below about 0.59.
    const float s = std::sqrt(getScaleX() * getScaleY());
    g.setFont(juce::Font(juce::jmax(8.0f, 13.5f * s), juce::Font::bold));
    g.setColour(kPrint.withAlpha(0.8f));
    g.drawText("DDJ-SR2", toScreenF(R(505, 718, 70, 16)), juce::Justification::centredLeft, true);
    g.drawText("ZORVAN DECK", toScreenF(R(540, 10, 190, 14)), juce::Justification::centred, true);
    paintDeckReadout(g, 0);
    paintDeckReadout(g, 1);
    paintMeters(g);
}

void Sr2Surface::paintDeckReadout(juce::Graphics& g, int side)
{
    // Asked anew at each paint, so text and colour follow the side when it switches decks.
    const int deckNumber = getSideDeck(side);
    const auto& deck = getHost().deck(deckNumber);
    const float s = std::sqrt(getScaleX() * getScaleY());
    auto box = toScreenF(besideJog(readoutBox.translated(side == 1 ? deckOffset() : 0.0f, 0), side));
    // removeFromTop() also shrinks box, which from here on is the lower half and takes the pitch
    // line. At scale 1 the 30 units give two lines of 15.
    const auto upper = box.removeFromTop(box.getHeight() / 2.0f);

    g.setFont(juce::Font(juce::jmax(8.0f, 11.475f * s), juce::Font::bold));
    g.setColour(deckColour(deckNumber));
    drawReadoutLine(g, bpmText(deck), upper, juce::Justification::centred);
    g.setFont(juce::Font(juce::jmax(8.0f, 10.125f * s)));
    g.setColour(kWhite);
    drawReadoutLine(g, pitchText(deck), box, juce::Justification::centred);
}

void Sr2Surface::paintMeters(juce::Graphics& g)
{
    const float m = juce::jmin(getScaleX(), getScaleY());
    const auto well = toScreenF(meterWell);
    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(well, 3.0f * m);
    // Without meters the black well is still drawn, only left empty.
    if (!getHost().meters)
        return;
    // Leaves 6 * m free above and below, 160 - 12 = 148 at scale 1, and stops at zero when the
    // well is shorter than its margins.
    const float usable = juce::jmax(0.0f, well.getHeight() - 12.0f * m);
    for (int side = 0; side < 2; ++side)
    {
        // At scale 1 the columns are 0.28 * 70 = 19.6 wide and start at 600 + 8 = 608 and 600 + 6
        // + 36.4 = 642.4. The right one ends at 662, which leaves the same 8 units at its edge as
        // the left one has.
        const float x = side == 0 ? well.getX() + 8.0f * m : well.getX() + 6.0f * m + 0.52f * well.getWidth();
        const R column(x, well.getY() + 6.0f * m, 0.28f * well.getWidth(), usable);
        paintMeterColumn(g, column, 15, 10, 13, meterLevel(getSideDeck(side)));
    }
}

void Sr2Surface::tick()
{
    // The meter well with 5 units to spare at the sides and 10 above and below, so that rounding
    // to whole pixels cuts nothing off.
    repaint(toScreen(R(595, 470, 80, 180)));
    repaint(toScreen(readoutBox));
    repaint(toScreen(readoutBox.translated(deckOffset(), 0)));
}
} // namespace zorvan
