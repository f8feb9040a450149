// The builders of the profile picture: a control is placed only when the profile maps
// its action, at fixed design coordinates (some chosen by whether the picture has
// platters), and stacks of optional controls close up when a member is missing.
#include "app/surfaces/ProfileSurface.h"

#include "app/panels/PanelGeometry.h"

#include <algorithm>
#include <functional>
#include <set>

namespace zorvan
{
using panels::deckColour;
using namespace surface;

namespace
{
using R = juce::Rectangle<float>;

// One loop key with its optional second function.
struct LoopKey
{
    // An empty action marks a key the profile does not map. buildLoops creates such keys freely
    // and removes them before it places anything.
    juce::String label;
    juce::String action;
    // Both shift fields stay empty when the key has no second function, and an empty shiftLabel
    // suppresses the caption under the key.
    juce::String shiftAction;
    juce::String shiftLabel;
};
} // namespace

// Places one deck side from top to bottom. All coordinates are written for the left deck and at()
// moves them to the right one, so both sides share the same numbers. With a 500 | 280 | 500
// layout, x 52 becomes 832 on the right.
void ProfileSurface::buildDeck(int side)
{
    const bool platters = hasPlatters;
    const float a = platters ? 145.0f : 110.0f; // effect column
    const float b = platters ? 52.0f : 46.0f;   // left column
    const float t = platters ? 450.0f : 390.0f; // tempo column
    const float s = platters ? 56.0f : 48.0f;   // transport button size
    const float h = height;
    const float o = side == 1 ? rightDeckX : 0.0f;
    const auto at = [o](float x, float y, float w, float hh) { return R(o + x, y, w, hh); };
    const auto d = [](const char* suffix) { return "deck#." + juce::String(suffix); };
    // Used for second functions: an unmapped suffix gives an empty string, so the key is placed
    // without one.
    const auto dIf = [&](const char* suffix) { return deckHas(suffix) ? d(suffix) : juce::String(); };
    // Effect actions name their deck unless the profile also maps effects for deck 3 or 4. The
    // right side sends "deck2.fx.amount" in the first case and "deck#.fx.amount", its current
    // deck, in the second.
    const juce::String e = fxFollowsDeck ? "deck#." : "deck" + juce::String(side + 1) + ".";
    const auto sideColour = deckColour(side + 1);

    // 1. Effect section.
    if (deckHas("fx.amount"))
    {
        addKnob(side, e + "fx.amount", 0.0f, sideColour, at(a - 17, 27, 34, 34), "effect amount");
        caption("LEVEL", at(a - 20, 15, 40, 10), 7);
    }
    if (deckHas("fx.beats"))
    {
        // When mapped, fx.on is reachable both by pressing this encoder and by the FX ON key
        // below.
        addEncoder(side, e + "fx.beats", {}, deckHas("fx.on") ? e + "fx.on" : juce::String(), at(a + 53, 27, 34, 34),
                   "effect beats - turn for the echo length, press for on / off");
        caption("BEATS", at(a + 50, 15, 40, 10), 7);
    }
    if (deckHas("fx.echo"))
        addButton(side, "ECHO", e + "fx.echo", {}, at(a - 27, 83, 54, 18), 0, kCueOrange, false, 1.0f);
    if (deckHas("fx.on"))
        addButton(side, "FX ON", e + "fx.on", {}, at(a + 41, 83, 54, 18), 0, kCueOrange, false, 1.0f);
    if (deckHas("fx.amount") || deckHas("fx.beats") || deckHas("fx.echo") || deckHas("fx.on"))
        caption(fxFollowsDeck ? "FX" : "FX" + juce::String(side + 1), at(b - 25, 83, 50, 18), 11);

    // 2. Deck switch (a two-channel mixer carries it on its strips instead).
    if (perSide == 2 && mixerChannels != 2)
    {
        addSwitch(side, at(b - 28, 36, 56, 16), "DECK - which deck this side plays");
        caption("DECK", at(b - 25, 19.5f, 50, 9), 6);
    }

    // 3. Needle strip.
    if (deckHas("needle") || deckHas("needle.always"))
    {
        // The strip spans x 115 to 385 with platters and 80 to 300 without, which keeps it between
        // the side column and the tempo fader in both layouts.
        const float c = platters ? 250.0f : 190.0f;
        const float w = platters ? 270.0f : 220.0f;
        addStrip(side, at(c - w / 2, 125, w, 30), "needle search - click or drag to drop the playhead there");
        caption("NEEDLE SEARCH", at(c - 60, 158.5f, 120, 9), 6);
    }

    // 4. Tempo fader.
    float faderBottom = 110.0f;
    // This default stands when there is no tempo fader. The value matters to the layout without
    // platters, where the loop column starts below the fader.
    if (deckHas("pitch"))
    {
        const float fh = platters ? 190.0f : 150.0f;
        addFader(side, "deck#.pitch", true, false, 0.5f, at(t - 12, 124 - fh / 2, 24, fh),
                 "tempo - minus at the top, as on the unit; double-click for zero");
        caption("TEMPO", at(t - 25, 15, 50, 10), 7);
        faderBottom = 124 + fh / 2;
    }

    // 5. Key lock and tempo range: under the tempo fader with platters, else first in the
    // side column.
    const bool keylock = deckHas("keylock"), range = deckHas("tempo.range");
    // One key serves both functions. With both mapped, tempo range becomes the second function of
    // KEY LOCK and gets the caption; with one mapped, the key carries that one alone.
    const auto keyLockKey = [&](float x, float y)
    {
        addButton(side, keylock ? "KEY LOCK" : "RANGE", keylock ? d("keylock") : d("tempo.range"),
                  keylock && range ? d("tempo.range") : juce::String(), at(x - 22, y - 9, 44, 18), 0, kRed, false,
                  1.0f);
        if (keylock && range)
            caption("TEMPO RANGE", at(x - 30, y + 11.5f, 60, 9), 6);
    };
    if (platters && (keylock || range))
        keyLockKey(t, 252);

    // 6. Side column: deferred entries, each placed by how many come before it.
    std::vector<std::function<void(float)>> column;
    if (!platters && (keylock || range))
        column.push_back([&](float y) { keyLockKey(b, y); });
    // Censor is passed as both the plain and the second function, so the key names the same action
    // with or without shift.
    if (deckHas("censor"))
        column.push_back(
            [&](float y)
            { addButton(side, "CENSOR", d("censor"), d("censor"), at(b - 22, y - 9, 44, 18), 0, kRed, true, 1.0f); });
    // grid.set is the second function of ADJUST when both are mapped, and gets a key of its own
    // only when grid.adjust is not.
    if (deckHas("grid.adjust"))
        column.push_back(
            [&](float y)
            {
                const auto set = dIf("grid.set");
                addButton(side, "ADJUST", d("grid.adjust"), set, at(b - 22, y - 9, 44, 18), 0, kBlue, true, 1.0f);
                if (set.isNotEmpty())
                    caption("SET", at(b - 25, y + 11.5f, 50, 9), 6);
            });
    else if (deckHas("grid.set"))
        column.push_back(
            [&](float y)
            { addButton(side, "GRID SET", d("grid.set"), {}, at(b - 22, y - 9, 44, 18), 0, kBlue, false, 1.0f); });
    if (deckHas("grid.slide"))
        column.push_back(
            [&](float y)
            { addButton(side, "SLIDE", d("grid.slide"), {}, at(b - 22, y - 9, 44, 18), 0, kBlue, true, 1.0f); });
    if (deckHas("master"))
        column.push_back(
            [&](float y)
            { addButton(side, "MASTER", d("master"), {}, at(b - 22, y - 9, 44, 18), 0, kCueOrange, false, 1.0f); });
    if (!platters && deckHas("slip"))
        column.push_back([&](float y)
                         { addButton(side, "SLIP", d("slip"), {}, at(b - 22, y - 9, 44, 18), 0, kRed, false, 1.0f); });
    // Entries close up because the position depends on the index alone. With platters and just
    // censor and master mapped, they land at y 150 and 200. Without platters the pitch is 34,
    // since the column has less height.
    for (size_t i = 0; i < column.size(); ++i)
        column[i](150.0f + (platters ? 50.0f : 34.0f) * (float)i);
    // The key lies inside the jog wheel's square but outside its circle: its centre is about 205
    // from the wheel's centre, more than the wheel's radius of 175 plus its own 15.
    if (platters && deckHas("slip"))
        addButton(side, "SLIP", d("slip"), {}, at(371, 183, 30, 30), 1, kRed, false, 1.0f);

    // 7. Pitch bend and key shift, with platters only.
    if (platters)
    {
        if (deckHas("pitch.nudge"))
        {
            caption("PITCH BEND", at(413, 307.5f, 70, 9), 6);
            // Both keys send the same action; the last argument, -1 or 1, carries the direction.
            addButton(side, "-", d("pitch.nudge"), {}, at(415, 322, 30, 20), 0, kWhite, false, -1.0f);
            addButton(side, "+", d("pitch.nudge"), {}, at(451, 322, 30, 20), 0, kWhite, false, 1.0f);
        }
        // Any one of the four actions brings up the caption and the frame, while each key still
        // depends on its own mapping. KEY SYNC sits above the frame, which starts at y 471.
        if (deckHas("key.up") || deckHas("key.down") || deckHas("key.sync") || deckHas("key.reset"))
        {
            caption("KEY SHIFT", at(405, 483, 70, 10), 7);
            if (deckHas("key.sync"))
                addButton(side, "KEY SYNC", d("key.sync"), {}, at(417, 450, 56, 18), 0, kPurple, false, 1.0f);
            if (deckHas("key.reset"))
                addButton(side, "RESET", d("key.reset"), {}, at(369, 496, 34, 22), 0, kPurple, false, 1.0f);
            if (deckHas("key.down"))
                addButton(side, "-", d("key.down"), {}, at(415, 496, 30, 22), 0, kPurple, false, 1.0f);
            if (deckHas("key.up"))
                addButton(side, "+", d("key.up"), {}, at(451, 496, 30, 22), 0, kPurple, false, 1.0f);
            boxes.push_back(at(366, 471, 124, 56));
        }
    }

    // 8. Transport column, anchored to the foot.
    addShiftKey(side, "SHIFT", at(b - 22, h - 299, 44, 22), 0, kWhite);
    if (deckHas("sync"))
    {
        addButton(side, "SYNC", d("sync"), dIf("sync.off"), at(b - 20, h - 248, 40, 40), 1, kBlue, false, 1.0f);
        if (deckHas("sync.off"))
            caption("SYNC OFF", at(b - 25, h - 206.5f, 50, 9), 6);
    }
    if (deckHas("cue"))
        addButton(side, "CUE", d("cue"), dIf("brake"), at(b - s / 2, h - 144 - s / 2, s, s), 1, kCueOrange, false,
                  1.0f);
    if (deckHas("playpause") || deckHas("play"))
    {
        // playpause wins over play when both are mapped, so the picture has a single play key.
        addButton(side, "PLAY", deckHas("playpause") ? d("playpause") : d("play"), dIf("start"),
                  at(b - s / 2, h - 58 - s / 2, s, s), 1, kPlayGreen, false, 1.0f);
        caption("PLAY / PAUSE", at(b - 35, h - 96.5f, 70, 9), 6);
    }

    // 9. Pads and loops.
    if (platters)
    {
        buildPads(side, at(113.5f, 585, 270, 136), 556);
        // buildLoops takes a plain x, so the deck offset is added here, whereas the area for
        // buildPads has already been shifted by at().
        buildLoops(side, o + 448, 536, 723);
    }
    else
    {
        buildPads(side, at(92, 240, 240, h - 320), 210);
        // With a tempo fader the loops start at 199 + 20 = 219. Without one, 110 + 20 is raised to
        // 180.
        buildLoops(side, o + t, juce::jmax(faderBottom + 20, 180.0f), h - 40);
    }
}

void ProfileSurface::buildPads(int side, juce::Rectangle<float> area, float modeRowY)
{
    struct Mode
    {
        const char* suffix;
        const char* label;
        juce::Colour colour;
    };
    const Mode modes[] = {{"mode.hotcue", "HOT CUE", kCueOrange}, {"mode.roll", "ROLL", kBlue},
                          {"mode.slicer", "SLICER", kRed},        {"mode.sampler", "SAMPLER", kPurple},
                          {"mode.loop", "BEAT LOOP", kPlayGreen}, {"mode.stems", "STEMS", kBlue}};
    // Holds pointers into the local modes array, so it must not outlive this call. The array's
    // order decides the slots, and unmapped modes leave no gap.
    std::vector<const Mode*> collected;
    for (const auto& mode : modes)
        if (deckHas(mode.suffix))
            collected.push_back(&mode);

    // Two rows of four mode slots share four keys: a fifth or sixth mode is the second
    // function of the key four places before it.
    const float g = area.getWidth() / 4.0f;
    for (size_t i = 0; i < collected.size() && i < 4; ++i)
    {
        const float centre = area.getX() + ((float)i + 0.5f) * g;
        // With all six modes, BEAT LOOP falls under HOT CUE and STEMS under ROLL. If SLICER is not
        // mapped everything after it moves up one, and STEMS falls under HOT CUE instead.
        const auto* second = i + 4 < collected.size() ? collected[i + 4] : nullptr;
        addButton(side, collected[i]->label, "deck#." + juce::String(collected[i]->suffix),
                  second != nullptr ? "deck#." + juce::String(second->suffix) : juce::String(),
                  R(centre - (g - 7) / 2, modeRowY - 10, g - 7, 20), 0, collected[i]->colour, false, 1.0f);
        if (second != nullptr)
            caption(second->label, R(centre - g / 2, modeRowY + 12.5f, g, 9), 6);
    }

    const int n = padCount;
    // Without pads the mode keys above remain, but no frame is added.
    if (n <= 0)
        return;
    // The column count rounds up so that every pad gets a cell: 5 pads without platters make 2
    // rows of 3 columns, with the last cell empty.
    const int rows = (hasPlatters ? n >= 6 : n >= 3) ? 2 : 1;
    const int columns = (n + rows - 1) / rows;
    const float cell = area.getWidth() / (float)columns;
    // A pad is as large as the tightest limit allows. For 8 pads with platters the limits are 136
    // / 2 - 8 = 60 by height, 67.5 - 7 = 60.5 by width and the cap of 62, so p is 60.
    const float p = juce::jmin(area.getHeight() / (float)rows - 8.0f, cell - 7.0f, hasPlatters ? 62.0f : 72.0f);
    // With platters the block is centred in its area, so a single row sits midway. Without
    // platters it hangs from the top, right below the mode keys.
    const float top =
        hasPlatters ? area.getY() + area.getHeight() / 2.0f - (float)rows * (p + 8.0f) / 2.0f : area.getY();
    for (int k = 0; k < n; ++k)
    {
        const auto centre = juce::Point<float>(area.getX() + ((float)(k % columns) + 0.5f) * cell,
                                               top + ((float)(k / columns) + 0.5f) * (p + 8.0f));
        const auto number = juce::String(k + 1);
        const auto shifted = "pad.shift." + number;
        addPad(side, "deck#.hotcue." + number, deckHas(shifted.toRawUTF8()) ? "deck#." + shifted : juce::String(),
               R(p, p).withCentre(centre), kCueOrange);
    }
    boxes.push_back(R(area.getX() - 6, top - 6, area.getWidth() + 12, (float)rows * (p + 8.0f) + 12));
}

// Places the loop column in three steps: collect rows of keys, drop the unmapped ones, then spread
// what is left between top and bottom. The set of used suffixes keeps an action that is already
// someone's second function from getting a key of its own too.
void ProfileSurface::buildLoops(int side, float x, float top, float bottom)
{
    std::set<juce::String> used;
    const auto unused = [&](const char* suffix) { return deckHas(suffix) && used.count(suffix) == 0; };
    // A key keeps its second function only when the key itself stays: a dropped key's
    // second suffix remains free for a key of its own further down.
    const auto key =
        [&](const char* label, const char* suffix, const char* second = nullptr, const char* secondLabel = nullptr)
    {
        LoopKey k{label, deckHas(suffix) ? "deck#." + juce::String(suffix) : juce::String(), {}, {}};
        used.insert(suffix);
        // With loop.reloop mapped but loop.out not, the OUT key is dropped without claiming
        // reloop, and RELOOP gets its own key in the next row. With both mapped, RELOOP is the
        // second function of OUT.
        if (k.action.isNotEmpty() && second != nullptr && unused(second))
        {
            k.shiftAction = "deck#." + juce::String(second);
            k.shiftLabel = secondLabel;
            used.insert(second);
        }
        return k;
    };

    std::vector<std::vector<LoopKey>> rows;
    if (deckHas("loop.auto"))
        rows.push_back({key("AUTO LOOP", "loop.auto", "loop.exit", "EXIT")});
    // One mapped half is enough to add the pair; the unmapped half has an empty action and is
    // removed below.
    if (deckHas("loop.halve") || deckHas("loop.double"))
        rows.push_back({key("1/2X", "loop.halve"), key("2X", "loop.double")});
    if (deckHas("loop.in") || deckHas("loop.out"))
        rows.push_back({key("IN", "loop.in", "loop.4", "4 BEAT"), key("OUT", "loop.out", "loop.reloop", "RELOOP")});
    if (unused("loop.reloop") || unused("loop.exit"))
    {
        std::vector<LoopKey> row;
        if (unused("loop.reloop"))
            row.push_back(key("RELOOP", "loop.reloop"));
        if (unused("loop.exit"))
            row.push_back(key("EXIT", "loop.exit"));
        rows.push_back(row);
    }
    // Must come after the IN row, which may already have claimed loop.4. With all five lengths and
    // loop.in mapped, 1, 2, 8 and 16 remain and make two rows.
    std::vector<LoopKey> lengths;
    for (const auto* length : {"1", "2", "4", "8", "16"})
    {
        const auto suffix = "loop." + juce::String(length);
        if (unused(suffix.toRawUTF8()))
            lengths.push_back(key(length, suffix.toRawUTF8()));
    }
    // Pairs the lengths two to a row; jmin keeps an odd last one from running past the end, and it
    // becomes a row of its own.
    for (size_t i = 0; i < lengths.size(); i += 2)
        rows.push_back(
            std::vector<LoopKey>(lengths.begin() + (long)i, lengths.begin() + (long)juce::jmin(i + 2, lengths.size())));
    if (deckHas("pad.param.down") || deckHas("pad.param.up"))
        rows.push_back({key("<", "pad.param.down"), key(">", "pad.param.up")});

    // Has to happen before the spacing is worked out, since the step depends on the row count and
    // a row left with one key is drawn wide and centred.
    for (auto& row : rows)
        row.erase(std::remove_if(row.begin(), row.end(), [](const LoopKey& k) { return k.action.isEmpty(); }),
                  row.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto& row) { return row.empty(); }), rows.end());
    if (rows.empty())
        return;

    caption("LOOP", R(x - 30, top - 5, 60, 10), 7.5f);
    // The first row sits at top + 20 and the last at most at bottom - 10. With platters, 187 - 30
    // = 157 is shared out: five rows get 39.25 each, while four would get 52.3 and are capped at
    // 47. A single row skips the division by zero.
    const float step = rows.size() >= 2 ? juce::jmin((bottom - top - 30.0f) / (float)(rows.size() - 1), 47.0f) : 0.0f;
    float y = top + 20.0f;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        y = top + 20.0f + (float)r * step;
        const bool single = rows[r].size() == 1;
        for (size_t i = 0; i < rows[r].size(); ++i)
        {
            const auto& k = rows[r][i];
            // The paired keys are 34 wide and cover x - 35 to x - 1 and x + 2 to x + 36, about the
            // width of a single 70-wide key.
            const float centre = single ? x : (i == 0 ? x - 18.0f : x + 19.0f);
            const float w = single ? 70.0f : 34.0f;
            const bool parameter = k.label == "<" || k.label == ">";
            addButton(side, k.label, k.action, k.shiftAction, R(centre - w / 2, y - 10, w, 20), 0,
                      parameter ? kWhite : kPlayGreen, false, 1.0f);
            if (k.shiftLabel.isNotEmpty())
                caption(k.shiftLabel, R(centre - 20, y + 12.5f, 40, 9), 5.5f);
        }
    }
    // y still holds the last row's centre, which is why it is declared outside the loop. The frame
    // thus ends 22 below that row, leaving room for its caption.
    boxes.push_back(R(x - 42, top - 8, 84, y + 22 - (top - 8)));
}

// Places the browser controls, the channel strips and the shared knobs and faders. Controls that
// belong to neither deck side are added with -1 as their side.
void ProfileSurface::buildMixer()
{
    const float cx = mixerX + mixerWidth / 2.0f;
    const auto gIf = [&](const char* id) { return globalHas(id) ? juce::String(id) : juce::String(); };

    if (globalHas("browser.scroll"))
        addEncoder(-1, "browser.scroll", gIf("browser.scroll.fast"), gIf("browser.focus"), R(cx - 26, 44, 52, 52),
                   "browse - turn to scroll, press for crates or tracks (shift: fast)");
    if (globalHas("browser.back"))
        addButton(-1, "BACK", "browser.back", {}, R(cx - 34, 114, 32, 16), 0, kWhite, false, 1.0f);
    if (globalHas("browser.panel"))
        addButton(-1, "PANEL", "browser.panel", {}, R(cx + 2, 114, 32, 16), 0, kWhite, false, 1.0f);

    if (mixerChannels == 4)
    {
        // From left to right the channels hold decks 3, 1, 2 and 4.
        buildStrip(0, 3, mixerX + 40, 30);
        buildStrip(0, 1, mixerX + 120, 30);
        buildStrip(1, 2, mixerX + mixerWidth - 120, 30);
        buildStrip(1, 4, mixerX + mixerWidth - 40, 30);
    }
    else if (mixerChannels == 2)
    {
        // Channel 0 makes a strip follow its side's current deck, so two strips can serve four
        // decks.
        buildStrip(0, 0, mixerX + 48, 34);
        buildStrip(1, 0, mixerX + mixerWidth - 48, 34);
    }
    else
    {
        // Strips bring their own LOAD keys, so these are placed only in a mixer without strips.
        for (int n = 1; n <= 2; ++n)
        {
            const auto load = "browser.load." + juce::String(n);
            const auto twin = "browser.double." + juce::String(n);
            if (globalHas(load.toRawUTF8()))
                addButton(-1, "LOAD " + juce::String(n), load, gIf(twin.toRawUTF8()),
                          R(n == 1 ? cx - 66 : cx + 6, 151, 60, 18), 0, kWhite, false, 1.0f);
        }
    }

    struct ColumnKnob
    {
        const char* action;
        float defaultValue;
        const char* label;
    };
    const ColumnKnob columnKnobs[] = {{"mixer.master", 0.8f, "MASTER LEVEL"},
                                      {"mixer.booth", 0.8f, "BOOTH MONITOR"},
                                      {"mixer.headphones.mix", 0.5f, "HEADPHONES MIXING"},
                                      {"mixer.sampler", 0.7f, "SAMPLER VOLUME"}};
    // y advances only when a knob is placed, so the column closes up. Without mixer.master, the
    // booth knob takes y 206 and the headphones mix 268.
    float y = 206.0f;
    for (const auto& k : columnKnobs)
    {
        if (!globalHas(k.action))
            continue;
        const juce::String label(k.label);
        addKnob(-1, k.action, k.defaultValue, kWhite, R(cx - 17, y - 17, 34, 34), label.toLowerCase());
        caption(label, R(cx - 45, y - 26, 90, 8), 6);
        y += 62.0f;
    }

    const bool crossfader = globalHas("mixer.crossfader");
    if (crossfader)
    {
        const float w = juce::jmin(mixerWidth - 60.0f, 140.0f);
        addFader(-1, "mixer.crossfader", false, false, 0.5f, R(cx - w / 2, 687, w, 26),
                 "crossfader - double-click to centre");
    }
    if (globalHas("mixer.headphones"))
    {
        // The first limit keeps the knob inside a narrow mixer: at 200 wide it gives 178 from the
        // left edge, at 280 the second gives 250. With a crossfader the knob moves up to y 650,
        // exactly where the channel faders end.
        const float xr = juce::jmin(mixerX + mixerWidth - 22.0f, cx + 110.0f);
        addKnob(-1, "mixer.headphones", 0.6f, kWhite, R(xr - 14, crossfader ? 650.0f : 686.0f, 28, 28),
                "headphones level");
        caption("PHONES", R(xr - 20, crossfader ? 681.0f : 717.0f, 40, 8), 5.5f);
    }
}

// Places one channel strip and records it in strips, from which paintPlate draws the well and
// paintMeters the level column.
void ProfileSurface::buildStrip(int side, int channel, float x, float size)
{
    const float d = size;
    const int n = channel > 0 ? channel : side + 1;
    const auto stripColour = deckColour(n);
    // A fixed channel names its deck; a following one keeps "#" for its side's deck.
    const int controlSide = channel > 0 ? -1 : side;
    // For channel 3, "mixer.deck#.volume" becomes "mixer.deck3.volume" and the control is added
    // with side -1. For channel 0 the id stays as it is and the control is tied to its side.
    const auto fix = [channel](const juce::String& id)
    { return channel > 0 ? id.replace("#", juce::String(channel)) : id; };
    // Captions go on the side facing the middle of the mixer, the same way the two-channel wells
    // lean. For a left strip of size 34 that is x + 36.
    const float lx = side == 0 ? x + (d + 2) : x - (d + 2);
    strips.push_back({x, side, channel});

    // A following strip uses its side's number here, 1 or 2, not "#".
    const auto load = "browser.load." + juce::String(n);
    const auto twin = "browser.double." + juce::String(n);
    if (globalHas(load.toRawUTF8()))
    {
        const bool doubles = globalHas(twin.toRawUTF8());
        addButton(controlSide, "LOAD", load, doubles ? twin : juce::String(), R(x - (16 + d) / 2, 35, 16 + d, 18), 0,
                  kWhite, false, 1.0f);
        if (channel == 0 && doubles)
            caption("INST. DOUBLES", R(x - 30, 54, 60, 8), 5.5f);
    }

    if (channel > 0)
        caption(juce::String(channel), R(x - 10, 86, 20, 12), 9);
    else if (perSide == 2 && sideCount >= 1)
        addSwitch(side, R(x - 28, 80, 56, 16), "INPUT SELECT - which deck this side plays");

    struct ChannelKnob
    {
        const char* suffix;
        const char* label;
        float y;
    };
    // These rows are fixed, 62 apart, so an unmapped knob leaves a gap and the others keep their
    // height across strips.
    const ChannelKnob channelKnobs[] = {
        {"trim", "TRIM", 150}, {"eq.high", "HI", 212}, {"eq.mid", "MID", 274}, {"eq.low", "LOW", 336}};
    for (const auto& k : channelKnobs)
    {
        if (!mixerHas(k.suffix))
            continue;
        const juce::String label(k.label);
        addKnob(controlSide, fix("mixer.deck#." + juce::String(k.suffix)), 0.5f, kWhite,
                R(x - d / 2, k.y - d / 2, d, d), label.toLowerCase() + " - double-click to centre");
        caption(label, R(lx - 15, k.y - 5, 30, 10), 7);
    }

    // The filter's id is a deck action, so deckHas is asked instead of mixerHas. deckSet covers
    // decks 1 and 2, and their answer applies to the strips of decks 3 and 4 as well.
    if (deckHas("fx.filter"))
    {
        addKnob(controlSide, fix("deck#.fx.filter"), 0.5f, stripColour,
                R(x - (d + 4) / 2, 400 - (d + 4) / 2, d + 4, d + 4),
                "filter - low-pass left, high-pass right; double-click to centre");
        caption("FILTER", R((side == 0 ? lx + 2 : lx - 2) - 17, 395, 34, 10), 7);
    }
    if (mixerHas("cue"))
        addButton(controlSide, "CUE", fix("mixer.deck#.cue"), {}, R(x - (12 + d) / 2, 443, 12 + d, 18), 0, kCueOrange,
                  false, 1.0f);
    // Without deck sides buildDeck never runs, so the effect switch would have no key; the strip
    // carries it in that case.
    if (sideCount == 0 && deckHas("fx.on"))
        addButton(controlSide, "FX", fix("deck#.fx.on"), {}, R(x - (d + 12) / 2, 469, d + 12, 18), 0, stripColour,
                  false, 1.0f);
    // paintMeters puts the level column 22 from the strip's centre at y 505 to 645, clear of this
    // fader's half width of 13 and within its height. Move the two together.
    if (mixerHas("volume"))
        addFader(controlSide, fix("mixer.deck#.volume"), true, true, 1.0f, R(x - 13, 500, 26, 150), "channel fader");
}
} // namespace zorvan
