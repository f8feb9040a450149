/*
 * Drives two hand-drawn controller surfaces with simulated mouse gestures and checks which action
 * ids and values reach a recording host. Each Rig puts a fresh surface on the desktop with its
 * timer stopped, so the test itself decides when the host's states are read. States go in through
 * the recorder, a call to timerCallback shows them, gestures follow, and take() hands back what
 * was sent. The later tests cover colours, clamping, tooltips and whether the ids are known.
 */
#include "app/panels/deck/JogWheel.h"
#include "app/surfaces/MtpfxSurface.h"
#include "app/surfaces/Sr2Surface.h"
#include "engine/controllers/MidiActions.h"
#include "engine/controllers/MidiMap.h"
#include "tests/panels/PanelRig.h"
#include "tests/surfaces/SurfaceRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorvan
{
namespace
{
using namespace surfacetest;
using C = ControllerSurface;

// Where on a control a gesture starts, as a fraction of its size.
juce::Point<float> pointIn(const C::Control& control, float fx = 0.5f, float fy = 0.5f)
{
    // Bounds are in the parent's coordinates, which is what the screen's press expects for
    // controls sitting directly on the surface. For x = 100 and a width of 40, fx = 0.25 gives
    // 110.
    const auto b = control.getBounds().toFloat();
    return {b.getX() + fx * b.getWidth(), b.getY() + fy * b.getHeight()};
}

// Takes the first match, so side and action together must pick out the knob. The action is the id
// as stored, with its # if it has one.
C::Control& knobOf(const C& surface, int side, const juce::String& action)
{
    return *find<C::Knob>(surface, [&](const auto& k) { return k.side == side && k.action == action; }).at(0);
}

C::Control& faderOf(const C& surface, int side, const juce::String& action)
{
    return *find<C::Fader>(surface, [&](const auto& f) { return f.side == side && f.action == action; }).at(0);
}

// Encoders are looked up by what turning them sends, without regard to the side.
C::Control& encoderOf(const C& surface, const juce::String& turn)
{
    return *find<C::Encoder>(surface, [&](const auto& e) { return e.turnAction == turn; }).at(0);
}

C::Control& switchOf(const C& surface, int side)
{
    return *find<C::Switch>(surface, [&](const auto& s) { return s.side == side; }).at(0);
}

// Holds one surface with its host and its screen, new for each case so that no latch, deck choice
// or state carries over.
struct Rig
{
    explicit Rig(bool mixtrack)
    {
        if (mixtrack)
            surface = std::make_unique<MtpfxSurface>(recorder.host(false));
        else
            surface = std::make_unique<Sr2Surface>(recorder.host());
        screen =
            std::make_unique<paneltest::OnDesktop>(*surface, (int)surface->designWidth(), (int)surface->designHeight());
        // Without the timer, states change on the controls only when a test calls timerCallback,
        // so results do not depend on how long a case takes.
        surface->stopTimer();
    }

    // Members are destroyed in reverse order: the screen goes before the surface it shows, and the
    // surface before the recorder whose host it was given.
    RecordingHost recorder;
    std::unique_ptr<C> surface;
    std::unique_ptr<paneltest::OnDesktop> screen;
};

// Runs one gesture per table row on a fresh surface and compares everything sent, in order, as
// well as the state of the Shift latch afterwards.
TEST(SurfaceControls, GesturesSendTheirIds)
{
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto right = juce::ModifierKeys::rightButtonModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    using Finder = std::function<C::Control&(const C&)>;
    using Gesture = std::function<void(paneltest::OnDesktop&, const C::Control&)>;
    // The table is written before any surface exists, so a row holds a function that finds the
    // control later, in that row's own rig.
    const auto keyOn = [](int side, const char* label) -> Finder
    {
        // Captures by value, because the closure runs long after keyOn has returned and its
        // parameters are gone. The gesture makers below do the same.
        return [=](const C& s) -> C::Control& { return key(s, side, label); };
    };
    const auto click = [](juce::ModifierKeys buttons) -> Gesture
    {
        return [=](paneltest::OnDesktop& screen, const C::Control& c)
        {
            screen.press(pointIn(c), buttons);
            screen.release();
        };
    };
    const auto clickAt = [](float fx, float fy) -> Gesture
    {
        return [=](paneltest::OnDesktop& screen, const C::Control& c)
        {
            screen.press(pointIn(c, fx, fy));
            screen.release();
        };
    };
    // Screen y grows downwards, so a negative dy drags up. The last argument is how many moves the
    // drag is split into.
    const auto dragBy = [](float dy, juce::ModifierKeys buttons, int steps) -> Gesture
    {
        return [=](paneltest::OnDesktop& screen, const C::Control& c)
        {
            const auto from = pointIn(c);
            screen.press(from, buttons);
            screen.dragTo(from + juce::Point<float>(0, dy), steps);
            screen.release();
        };
    };

    // One row of the table. states is what the host reports before the gesture, and armed and
    // armedAfter are the Shift latch before and after it.
    struct Case
    {
        const char* name;
        bool mixtrack;
        Finder control;
        bool armed;
        std::map<juce::String, float> states;
        Gesture gesture;
        Sent expected;
        // Off by default, since a key press uses the latch up. Rows set it where SHIFT itself is
        // clicked or where a knob must leave it alone.
        bool armedAfter = false;
    };
    // A knob covers its range in 160 px: 80 up from 0.25 gives 0.75, 16 down from 0.5 gives 0.4,
    // and 200 up would give 1.5 and stops at 1. Tempo faders read 0 at the top and channel faders
    // 1. An encoder dragged 30 px sends two single steps, positive when going down. A momentary
    // key sends 1 on press and 0 on release, both to the same id even though the latch is spent in
    // between.
    const Case cases[] = {
        {"armed PLAY sends its second action once",
         false,
         keyOn(0, "PLAY"),
         true,
         {},
         click(left),
         {{"deck1.start", 1}}},
        {"PLAY after the latch", false, keyOn(0, "PLAY"), false, {}, click(left), {{"deck1.playpause", 1}}},
        {"a key without a second action still disarms",
         false,
         keyOn(0, "KEY SYNC"),
         true,
         {},
         click(left),
         {{"deck1.key.sync", 1}}},
        {"Shift held", false, keyOn(1, "CUE"), false, {}, click(left | shift), {{"deck2.brake", 1}}},
        {"momentary release goes to the shifted id",
         false,
         keyOn(0, "ADJUST"),
         true,
         {},
         click(left),
         {{"deck1.grid.set", 1}, {"deck1.grid.set", 0}}},
        {"momentary", false, keyOn(1, "CENSOR"), false, {}, click(left), {{"deck2.censor", 1}, {"deck2.censor", 0}}},
        {"right click on SAMPLER", false, keyOn(0, "SAMPLER"), false, {}, click(right), {{"deck1.mode.sampler", 1}}},
        {"right click on ROLL", false, keyOn(0, "ROLL"), false, {}, click(right), {{"deck1.mode.stems", 1}}},
        {"SHIFT sends nothing", false, keyOn(0, "SHIFT"), false, {}, click(left), {}, true},
        {"knob 80 px up from 0.25",
         false,
         [](const C& s) -> C::Control& { return knobOf(s, 0, "mixer.deck#.trim"); },
         false,
         {{"mixer.deck1.trim", 0.25f}},
         dragBy(-80, left, 1),
         {{"mixer.deck1.trim", 0.75f}}},
        {"knob 200 px up stops at 1",
         false,
         [](const C& s) -> C::Control& { return knobOf(s, 1, "mixer.deck#.eq.low"); },
         false,
         {{"mixer.deck2.eq.low", 0.25f}},
         dragBy(-200, left, 1),
         {{"mixer.deck2.eq.low", 1.0f}}},
        {"knobs leave the latch armed",
         false,
         [](const C& s) -> C::Control& { return knobOf(s, 0, "mixer.deck#.trim"); },
         true,
         {{"mixer.deck1.trim", 0.5f}},
         dragBy(16, left, 1),
         {{"mixer.deck1.trim", 0.4f}},
         true},
        {"tempo fader top",
         false,
         [](const C& s) -> C::Control& { return faderOf(s, 0, "deck#.pitch"); },
         false,
         {},
         clickAt(0.5f, 0.0f),
         {{"deck1.pitch", 0.0f}}},
        {"tempo fader middle",
         false,
         [](const C& s) -> C::Control& { return faderOf(s, 0, "deck#.pitch"); },
         false,
         {},
         clickAt(0.5f, 0.5f),
         {{"deck1.pitch", 0.5f}}},
        {"tempo fader bottom",
         false,
         [](const C& s) -> C::Control& { return faderOf(s, 0, "deck#.pitch"); },
         false,
         {},
         clickAt(0.5f, 0.99f),
         {{"deck1.pitch", 1.0f}}},
        {"channel fader top is 1",
         false,
         [](const C& s) -> C::Control& { return faderOf(s, 1, "mixer.deck#.volume"); },
         false,
         {},
         clickAt(0.5f, 0.0f),
         {{"mixer.deck2.volume", 1.0f}}},
        {"encoder 30 px down",
         false,
         [](const C& s) -> C::Control& { return encoderOf(s, "browser.scroll"); },
         false,
         {},
         dragBy(30, left, 1),
         {{"browser.scroll", 1}, {"browser.scroll", 1}}},
        {"encoder 30 px up with Shift",
         false,
         [](const C& s) -> C::Control& { return encoderOf(s, "browser.scroll"); },
         false,
         {},
         dragBy(-30, left | shift, 1),
         {{"browser.scroll.fast", -1}, {"browser.scroll.fast", -1}}},
        {"encoder pushed",
         false,
         [](const C& s) -> C::Control& { return encoderOf(s, "browser.scroll"); },
         false,
         {},
         click(left),
         {{"browser.focus", 1}}},
        {"deck switch, left half",
         false,
         [](const C& s) -> C::Control& { return switchOf(s, 1); },
         false,
         {},
         clickAt(0.25f, 0.5f),
         {{"deck2.select", 1}}},
        {"deck switch, right half",
         false,
         [](const C& s) -> C::Control& { return switchOf(s, 1); },
         false,
         {},
         clickAt(0.75f, 0.5f),
         {{"deck4.select", 1}}},
        {"Mixtrack -", true, keyOn(0, "-"), false, {}, click(left), {{"deck1.pitch.nudge", -1}}},
        {"Mixtrack +", true, keyOn(1, "+"), false, {}, click(left), {{"deck2.pitch.nudge", 1}}},
        {"Mixtrack armed LOOP", true, keyOn(0, "LOOP"), true, {}, click(left), {{"deck1.loop.exit", 1}}},
        {"Mixtrack armed 1/2", true, keyOn(0, "1/2"), true, {}, click(left), {{"deck1.loop.in", 1}}},
        {"LPF", true, keyOn(-1, "LPF"), false, {}, click(left), {{"deck1.grid.set", 1}}},
        {"REVERB", true, keyOn(-1, "REVERB"), false, {}, click(left), {{"deck2.grid.set", 1}}},
        {"TAP is inert", true, keyOn(-1, "TAP"), false, {}, click(left), {}},
        {"MIC is inert",
         true,
         [](const C& s) -> C::Control&
         { return *find<C::Knob>(s, [](const auto& k) { return k.action.isEmpty(); }).at(0); },
         false,
         {},
         dragBy(-40, left, 1),
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(c.mixtrack);
        rig.recorder.states = c.states;
        // The states must be set before this poll, or a knob would start its drag from the wrong
        // value.
        rig.surface->timerCallback(); // one poll: what the controls show
        // The latch is armed last, just before the gesture, so that the gesture is the first thing
        // to meet it.
        rig.surface->setShiftArmed(c.armed);
        const auto& control = c.control(*rig.surface);
        c.gesture(*rig.screen, control);
        const auto sent = rig.recorder.take();
        // A wrong count ends the test here, before expected is indexed beyond its end. For inert
        // controls both lists are empty and the loop does nothing.
        ASSERT_EQ(sent.size(), c.expected.size());
        for (size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_EQ(sent[i].first, c.expected[i].first) << i;
            // Values worked out from pixel distances carry rounding, so they are compared with a
            // small tolerance.
            EXPECT_NEAR(sent[i].second, c.expected[i].second, 1e-4) << i;
        }
        EXPECT_EQ(rig.surface->isShiftArmed(), c.armedAfter);
    }
}

// Follows one surface through a chain of steps. The deck switch near the start leaves the left
// side on deck 3, and later checks rely on that.
TEST(SurfaceControls, SwitchesSamplerAndPadColours)
{
    Rig rig(false);
    auto& surface = *rig.surface;
    auto& screen = *rig.screen;

    // The right click on SAMPLER also opens the sample dock; so does a double click.
    screen.press(pointIn(key(surface, 0, "SAMPLER")), juce::ModifierKeys::rightButtonModifier);
    screen.release();
    EXPECT_EQ(rig.recorder.samplerOpened, 1);

    // The left deck switch puts the left side on deck 3: its keys, strip and jog follow.
    screen.press(pointIn(switchOf(surface, 0), 0.75f, 0.5f));
    screen.release();
    // The press at 0.75 falls in the right half of the switch, which picks the higher deck of the
    // pair: 3 on the left side.
    EXPECT_EQ(surface.getSideDeck(0), 3);
    // Throws away what was sent so far, the switch's own message included, so that the list
    // checked below begins with CUE.
    rig.recorder.take();
    screen.press(pointIn(key(surface, 0, "CUE")));
    screen.release();
    // This knob has deck 1 written into its id, so it must keep sending to deck 1 while the trim
    // knob, with a # in its id, moves to deck 3.
    screen.press(pointIn(knobOf(surface, 0, "deck1.fx.amount")));
    screen.dragTo(pointIn(knobOf(surface, 0, "deck1.fx.amount")) - juce::Point<float>(0, 16), 1);
    screen.release();
    screen.press(pointIn(knobOf(surface, 0, "mixer.deck#.trim")));
    screen.dragTo(pointIn(knobOf(surface, 0, "mixer.deck#.trim")) - juce::Point<float>(0, 16), 1);
    screen.release();
    // The key labelled 1 on the right side also has a fixed id, for deck 1, and is not affected by
    // the side it sits on.
    screen.press(pointIn(key(surface, 1, "1")));
    screen.release();
    const auto sent = rig.recorder.take();
    // Four gestures give four messages: each drag is made in one step, so it sends a single value.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].first, "deck3.cue");
    EXPECT_EQ(sent[1].first, "deck1.fx.amount");
    EXPECT_EQ(sent[2].first, "mixer.deck3.trim");
    EXPECT_EQ(sent[3].first, "deck1.fx.on");
    EXPECT_TRUE(surface.getJog(3)->isVisible());

    // Pads: the host's colour, else the colour of the deck's pad mode.
    auto& pad = *find<C::Button>(surface, [](const auto& b) { return b.isPad && b.side == 1; }).at(0);
    // No colour and no mode is set yet, so this is the default. The calls below follow state
    // changes without a poll between them, so padColour must ask the host each time.
    EXPECT_EQ(pad.padColour(), surface::kCueOrange);
    rig.recorder.states["deck2.mode.roll"] = 1.0f;
    EXPECT_EQ(pad.padColour(), surface::kBlue);
    rig.recorder.states["deck2.mode.roll"] = 0.0f;
    // A mode need not be exactly 1 to count as on; 0.7 is enough. Roll is set back to 0 first, so
    // that only one mode is on.
    rig.recorder.states["deck2.mode.sampler"] = 0.7f;
    EXPECT_EQ(pad.padColour(), surface::kPurple);
    // Sampler mode is still on here, which shows that a colour from the host wins over the mode's
    // colour.
    rig.recorder.colours["deck2.hotcue.1"] = 0xFF102030u;
    EXPECT_EQ(pad.padColour(), juce::Colour(0xFF102030u));

    // A read-back outside 0..1, or no number at all, is drawn clamped.
    rig.recorder.states["mixer.deck2.volume"] = std::numeric_limits<float>::quiet_NaN();
    rig.recorder.states["mixer.deck3.volume"] = 7.0f; // the left side plays deck 3 now
    rig.recorder.states["deck2.sync"] = std::numeric_limits<float>::infinity();
    rig.recorder.states["deck2.keylock"] = -std::numeric_limits<float>::infinity();
    rig.recorder.states["deck2.slip"] = -3.0f;
    // Unlike pad colours, these values are copied to the controls only by a poll, so the checks
    // must come after it.
    surface.timerCallback();
    // faderOf returns the base type; the cast is valid because it searches among faders only.
    EXPECT_EQ(static_cast<C::Fader&>(faderOf(surface, 1, "mixer.deck#.volume")).value, 0.0f);
    EXPECT_EQ(static_cast<C::Fader&>(faderOf(surface, 0, "mixer.deck#.volume")).value, 1.0f);
    EXPECT_EQ(key(surface, 1, "SYNC").lastState, 1.0f);
    EXPECT_EQ(key(surface, 1, "KEY LOCK").lastState, 0.0f);
    EXPECT_EQ(key(surface, 1, "SLIP").lastState, 0.0f);
}

// What a DJ reads on hovering a key: the action in words, and its second function.
TEST(SurfaceControls, KeysDescribeTheirActions)
{
    Rig rig(false);
    auto& surface = *rig.surface;
    // A key with a second function has two lines, the second starting with "shift: ". The ids are
    // those of the side's current deck, so the # is already replaced.
    const auto play = MidiMap::describeAction("deck1.playpause") + "\nshift: " + MidiMap::describeAction("deck1.start");
    EXPECT_EQ(key(surface, 0, "PLAY").getTooltip(), play);
    // SLIDE has no second function, so its text must be the one description with no shift line
    // after it.
    EXPECT_EQ(key(surface, 1, "SLIDE").getTooltip(), MidiMap::describeAction("deck2.grid.slide"));
    EXPECT_EQ(key(surface, -1, "BACK").getTooltip(), MidiMap::describeAction("browser.back"));
    EXPECT_TRUE(key(surface, 0, "SHIFT").getTooltip().startsWith("shift - arms the next control's second function"));
    const auto pads = find<C::Button>(surface, [](const auto& b) { return b.isPad && b.side == 1; });
    ASSERT_EQ(pads.size(), 8u);
    // Index 2 is the third pad, so hot cue and shifted pad action both carry the number 3. This
    // also pins the order in which pads are found.
    EXPECT_EQ(pads[2]->getTooltip(),
              MidiMap::describeAction("deck2.hotcue.3") + "\nshift: " + MidiMap::describeAction("deck2.pad.shift.3"));
    // The SHIFT key has no action either but does explain itself, so it is left out of the keys
    // that must stay silent.
    for (auto* inert : find<C::Button>(surface, [](const auto& b) { return b.action.isEmpty() && !b.isShiftKey; }))
        EXPECT_TRUE(inert->getTooltip().isEmpty());
}

// Looks up each id of both surfaces in the table of known actions, for each deck a side can take.
// A second part compares the effect keys with the factory profile.
TEST(SurfaceControls, EveryIdThePicturesSendIsKnown)
{
    for (const bool mixtrack : {false, true})
    {
        SCOPED_TRACE(mixtrack ? "Mixtrack Pro FX" : "DDJ-SR2");
        Rig rig(mixtrack);
        const auto& surface = *rig.surface;
        // Guards against an empty or half-built surface, for which the loop below would find
        // nothing wrong.
        EXPECT_GT(surface.getControls().size(), 50);
        for (const auto* control : surface.getControls())
        {
            const auto ids = idsOf(*control);
            // Controls of neither side have complete ids, which are looked up as they stand.
            if (control->side < 0)
            {
                for (const auto& id : ids)
                    EXPECT_NE(midiActions::find(id), nullptr) << id;
                continue;
            }
            // The left side plays decks 1 and 3, the right side 2 and 4.
            const int base = control->side == 0 ? 1 : 2;
            for (int deck = base; deck <= 4; deck += 2)
            {
                // A surface with one deck per side never sends ids for decks 3 and 4.
                if (deck > base && surface.decksPerSide() < 2)
                    break;
                for (const auto& id : ids)
                {
                    const auto resolved = id.replace("#", juce::String(deck));
                    EXPECT_NE(midiActions::find(resolved), nullptr) << resolved;
                }
            }
        }
    }

    // The six effect-select keys send what the controller's profile binds to notes 0 to
    // 2 on channel 9 and 3 to 5 on channel 10, in that order.
    MidiMap profile;
    // Nothing can be compared without the profile, so a failed load ends the test.
    ASSERT_TRUE(profile.loadFactoryProfile("Mixtrack Pro FX"));
    juce::StringArray bound;
    // The outer loop fixes the order of the actions, whatever order the profile lists its bindings
    // in.
    for (const auto& [channel, note] : {std::pair{9, 0}, {9, 1}, {9, 2}, {10, 3}, {10, 4}, {10, 5}})
        for (const auto& b : profile.bindings)
            if (b.kind == MidiBinding::note && b.channel == channel && b.number == note)
                bound.add(b.action);
    // Six in total rules out a missing note as well as a doubled one, unless the two cancel out.
    ASSERT_EQ(bound.size(), 6);
    Rig rig(true);
    juce::StringArray sent;
    // The labels stand in the same order as the notes above; changing one list means changing the
    // other.
    for (const auto* label : {"HPF", "LPF", "FLANGER", "ECHO", "REVERB", "PHASER"})
    {
        rig.screen->press(pointIn(key(*rig.surface, -1, label)));
        rig.screen->release();
        // Only the ids are kept, since the comparison is about which action a key sends and not
        // about its value.
        for (const auto& [id, value] : rig.recorder.take())
            sent.add(id);
    }
    // Comparing whole lists checks number, order and ids at once, so a key that sent two messages
    // would fail too.
    EXPECT_EQ(sent, bound);
}
} // namespace
} // namespace zorvan
