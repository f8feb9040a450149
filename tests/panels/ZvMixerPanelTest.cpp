/*
 * Drives a ZvMixerPanel through its three callbacks and checks what it sends, what it asks for,
 * where it places its controls and what it paints. Owner stands on the other side: it logs the ids
 * and values sent, answers reads from a map and fills in meter levels. A test changes that map,
 * calls timerCallback itself and then looks at both the controls and the logs. The logs pile up,
 * so they are cleared just before a step that is to be judged alone. Mouse input goes through
 * OnDesktop, painting through snapshot and RepaintProbe.
 */
#include "app/panels/mixer/ZvMixerPanel.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "tests/panels/PanelRig.h"
#include "tests/panels/RepaintProbe.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace zorvan
{
namespace
{
using namespace paneltest;

// Readings that are no numbers: the tests expect a slider to keep its value on them and a meter to
// count such a side as silent.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// The owner's side: what it was sent, the state it reads back and the meter levels.
struct Owner
{
    // The three callbacks capture this, so an Owner has to outlive the panel it is wired to; the
    // tests declare it first.
    ZvMixerPanel::Act act()
    {
        return [this](const juce::String& id, float value)
        {
            sentIds.add(id);
            sentValues.push_back(value);
        };
    }
    // The id is logged before the lookup, so ids missing from the map show up in asked too. They
    // read as 0, which means a tick pulls a control the test never set down to zero.
    ZvMixerPanel::Read read()
    {
        return [this](const juce::String& id)
        {
            asked.add(id);
            const auto it = state.find(id);
            return it == state.end() ? 0.0f : it->second;
        };
    }
    // The panel must hand in both sides as zero, because a deck without an entry is left untouched
    // and would otherwise show an earlier deck's level.
    ZvMixerPanel::Levels levels()
    {
        return [this](int deck, float& left, float& right)
        {
            metered.push_back(deck);
            EXPECT_EQ(left, 0.0f);
            EXPECT_EQ(right, 0.0f);
            const auto it = meterLevels.find(deck);
            if (it != meterLevels.end())
                std::tie(left, right) = it->second;
        };
    }
    // Empties the logs and keeps state and meterLevels, so the next tick still reads the same
    // values.
    void clear()
    {
        sentIds.clear();
        sentValues.clear();
        asked.clear();
        metered.clear();
    }

    // Filled together with sentValues: the same index in both belongs to the same call.
    juce::StringArray sentIds;
    std::vector<float> sentValues;
    std::map<juce::String, float> state;
    // Kept in call order with repeats, so comparing it with a list also checks the order of the
    // reads.
    juce::StringArray asked;
    std::vector<int> metered;
    std::map<int, std::pair<float, float>> meterLevels;
};

// The mouse helpers take points in the panel's coordinates, so the child's own centre is converted
// first.
juce::Point<float> centreOf(juce::Component& panel, juce::Component& child)
{
    return panel.getLocalPoint(&child, child.getLocalBounds().getCentre()).toFloat();
}

struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(theme::background); }
};

TEST(ZvMixerPanel, StripsRunThreeOneMasterTwoFourAndHiddenChannelsAreNeitherReadNorMetered)
{
    testkit::ensureGuiEnvironment();
    Owner owner;
    ZvMixerPanel panel(owner.act(), owner.read(), owner.levels());
    panel.setSize(640, 420);
    const auto x = [](juce::Component& c) { return c.getBounds().getCentreX(); };

    // Two channels: 1, master, 2; channels 3 and 4 hidden, with no meter.
    EXPECT_FALSE(panel.hasFourChannels());
    EXPECT_LT(x(panel.fader(1)), x(panel.masterKnob(0)));
    EXPECT_LT(x(panel.masterKnob(0)), x(panel.fader(2)));
    for (const int channel : {3, 4})
    {
        EXPECT_FALSE(panel.fader(channel).isVisible());
        EXPECT_FALSE(panel.knob(channel, 0).isVisible());
        EXPECT_FALSE(panel.cueButton(channel).isVisible());
        EXPECT_TRUE(panel.meterArea(channel).isEmpty());
    }
    owner.clear();
    panel.timerCallback();
    // One tick reads seven ids for a visible channel, then the five shared ones. The filter id
    // starts with "deck" and not with "mixer.deck" like its neighbours.
    juce::StringArray expected;
    for (const int channel : {1, 2})
    {
        const auto n = juce::String(channel);
        expected.addArray({"mixer.deck" + n + ".trim", "mixer.deck" + n + ".eq.high", "mixer.deck" + n + ".eq.mid",
                           "mixer.deck" + n + ".eq.low", "deck" + n + ".fx.filter", "mixer.deck" + n + ".volume",
                           "mixer.deck" + n + ".cue"});
    }
    expected.addArray({"mixer.master", "mixer.headphones", "mixer.headphones.mix", "mixer.booth", "mixer.crossfader"});
    EXPECT_EQ(owner.asked, expected);
    EXPECT_EQ(owner.metered, (std::vector<int>{1, 2}));
    EXPECT_TRUE(owner.sentIds.isEmpty());

    // Four channels: 3, 1, master, 2, 4, each meter on the side facing the master column.
    panel.setFourChannels(true);
    EXPECT_LT(x(panel.fader(3)), x(panel.fader(1)));
    EXPECT_LT(x(panel.fader(1)), x(panel.masterKnob(0)));
    EXPECT_LT(x(panel.masterKnob(0)), x(panel.fader(2)));
    EXPECT_LT(x(panel.fader(2)), x(panel.fader(4)));
    for (const int channel : {1, 2, 3, 4})
    {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(panel.fader(channel).isVisible());
        EXPECT_FALSE(panel.meterArea(channel).isEmpty());
        // Channels 1 and 3 stand left of the master column, so their meter has to be to the right
        // of the fader; for 2 and 4 it is the other way round.
        const bool facesRight = channel == 1 || channel == 3;
        EXPECT_EQ(panel.meterArea(channel).getCentreX() > x(panel.fader(channel)), facesRight);
        EXPECT_FALSE(panel.meterArea(channel).intersects(panel.fader(channel).getBounds()));
        for (int k = 0; k < ZvMixerPanel::knobsPerChannel; ++k)
            EXPECT_FALSE(panel.knob(channel, k).getBounds().isEmpty());
    }
    owner.clear();
    panel.timerCallback();
    EXPECT_EQ(owner.metered, (std::vector<int>{1, 2, 3, 4}));
    // Seven reads per channel are five knobs, the fader and CUE; the five others are four master
    // knobs and the crossfader, 33 in all.
    EXPECT_EQ(owner.asked.size(), 4 * 7 + 5);

    // No setSize follows, so the switch itself has to lay the strips out again and empty the two
    // meter areas.
    panel.setFourChannels(false);
    EXPECT_TRUE(panel.meterArea(3).isEmpty());
    EXPECT_TRUE(panel.meterArea(4).isEmpty());
    EXPECT_FALSE(panel.fader(4).isVisible());
}

TEST(ZvMixerPanel, DoubleClickReturnsKnobsToTheirDefaultsButNotTheFaders)
{
    Owner owner;
    ZvMixerPanel panel(owner.act(), {}, {}); // nothing read back moves the controls
    panel.setFourChannels(true);
    OnDesktop screen(panel, 640, 420);

    struct Case
    {
        juce::Slider& control;
        const char* id;
        double defaultValue;
        const char* tooltip;
    };
    // Knob indexes run trim, high, mid, low, filter. Trim rests at 0.75 while the other channel
    // knobs rest at 0.5, so one shared default would fail here.
    const Case cases[] = {
        {panel.knob(1, 0), "mixer.deck1.trim", 0.75, "trim on deck 1 - double-click to centre"},
        {panel.knob(2, 1), "mixer.deck2.eq.high", 0.5, "hi on deck 2 - double-click to centre"},
        {panel.knob(3, 2), "mixer.deck3.eq.mid", 0.5, "mid on deck 3 - double-click to centre"},
        {panel.knob(4, 3), "mixer.deck4.eq.low", 0.5, "low on deck 4 - double-click to centre"},
        {panel.knob(1, 4), "deck1.fx.filter", 0.5, "filter on deck 1 - double-click to centre"},
        {panel.masterKnob(0), "mixer.master", 0.8, "master"},
        {panel.masterKnob(1), "mixer.headphones", 0.6, "phones"},
        {panel.masterKnob(2), "mixer.headphones.mix", 0.5, "cue/mix"},
        {panel.masterKnob(3), "mixer.booth", 0.8, "booth"},
        {panel.crossfader(), "mixer.crossfader", 0.5, "crossfader - double-click to centre"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_FLOAT_EQ((float)c.control.getValue(), (float)c.defaultValue); // where it starts
        EXPECT_EQ(c.control.getTooltip(), c.tooltip);
        // Moved silently to a value that is no default. With the log cleared as well, whatever is
        // sent afterwards comes from the double-click.
        c.control.setValue(0.1, juce::dontSendNotification);
        owner.clear();
        screen.doubleClick(centreOf(panel, c.control));
        EXPECT_FLOAT_EQ((float)c.control.getValue(), (float)c.defaultValue);
        // A double-click may send more than one value on its way, so the last one counts. The
        // assertion guards the index and back() below against an empty log.
        ASSERT_FALSE(owner.sentIds.isEmpty());
        EXPECT_EQ(owner.sentIds[owner.sentIds.size() - 1], c.id);
        EXPECT_EQ(owner.sentValues.back(), (float)c.defaultValue);
    }

    // A fader has no value of its own to return to: a double-click is two clicks.
    auto& fader = panel.fader(2);
    EXPECT_EQ(fader.getValue(), 1.0);
    EXPECT_EQ(fader.getTooltip(), "channel fader, deck 2");
    // A quarter of the height above the middle lands clear of the top end, so the clicked value
    // can be told from the 1.0 the fader started with.
    const auto at = centreOf(panel, fader).translated(0.0f, -(float)fader.getHeight() / 4.0f);
    screen.press(at);
    screen.release();
    const double clicked = fader.getValue();
    EXPECT_LT(clicked, 0.95);
    // Starting from 0.1 separates the outcomes: staying put would give 0.1, a reset 1.0, and
    // following the mouse the value of the single click.
    fader.setValue(0.1, juce::dontSendNotification);
    owner.clear();
    screen.doubleClick(at);
    EXPECT_EQ(fader.getValue(), clicked);
    EXPECT_EQ(owner.sentIds[owner.sentIds.size() - 1], "mixer.deck2.volume");
    EXPECT_EQ(owner.sentValues.back(), (float)clicked);
}

TEST(ZvMixerPanel, ReadBackSkipsSmallDifferencesAndHeldControlsAndSendsNothing)
{
    Owner owner;
    ZvMixerPanel panel(owner.act(), owner.read(), {});
    OnDesktop screen(panel, 480, 420);

    struct Control
    {
        juce::Slider& slider;
        const char* id;
    };
    // One control of each kind, since channel knobs, faders, master knobs and the crossfader must
    // all follow the same read-back rule.
    const Control controls[] = {
        {panel.knob(1, 1), "mixer.deck1.eq.high"},
        {panel.fader(2), "mixer.deck2.volume"},
        {panel.masterKnob(3), "mixer.booth"},
        {panel.crossfader(), "mixer.crossfader"},
    };
    struct Step
    {
        float readBack;
        double shown;
    };
    // The steps build on each other. From 0.5 a reading of 0.5004 is 0.0004 away and ignored,
    // while 0.5006 is 0.0006 away and taken. The two non-finite readings leave 0.5006 standing,
    // and 1.7 and -3 are clamped to the ends of the range.
    const Step steps[] = {
        {0.5f, 0.5}, {0.5004f, 0.5}, {0.5006f, 0.5006}, {nan, 0.5006}, {-inf, 0.5006}, {1.7f, 1.0}, {-3.0f, 0.0},
    };
    for (const auto& step : steps)
    {
        for (const auto& c : controls)
            owner.state[c.id] = step.readBack;
        panel.timerCallback();
        for (const auto& c : controls)
            EXPECT_NEAR(c.slider.getValue(), step.shown, 1e-6) << c.id << " read " << step.readBack;
    }

    struct Light
    {
        float readBack;
        bool lit;
    };
    // Lit means strictly above one half. The order matters: 0.5 has to put out the light that 0.6
    // lit, and nan must not light it.
    for (const auto& light : {Light{0.6f, true}, Light{0.5f, false}, Light{nan, false}, Light{1.0f, true}})
    {
        owner.state["mixer.deck2.cue"] = light.readBack;
        panel.timerCallback();
        EXPECT_EQ(panel.cueButton(2).getToggleState(), light.lit) << light.readBack;
    }
    // The controls have moved many times by now. Had the read-back sent anything, the panel would
    // be answering the owner with the owner's own values.
    EXPECT_TRUE(owner.sentIds.isEmpty()) << owner.sentIds.joinIntoString(" ");

    // A knob held under the mouse is not moved and not even asked.
    auto& trim = panel.knob(1, 0);
    owner.state["mixer.deck1.trim"] = 0.6f;
    panel.timerCallback();
    screen.press(centreOf(panel, trim));
    owner.clear();
    owner.state["mixer.deck1.trim"] = 0.1f;
    panel.timerCallback();
    EXPECT_NEAR(trim.getValue(), 0.6, 1e-6);
    // The skip is per control: the held trim is left out of the tick while its neighbour is still
    // read.
    EXPECT_FALSE(owner.asked.contains("mixer.deck1.trim"));
    EXPECT_TRUE(owner.asked.contains("mixer.deck1.eq.high"));
    screen.release();
    // The first tick after the release catches up with the 0.1 that was set during the hold.
    panel.timerCallback();
    EXPECT_NEAR(trim.getValue(), 0.1, 1e-6);
    EXPECT_TRUE(owner.sentIds.isEmpty());

    // A click on CUE sends it and leaves the light to the read-back.
    owner.state["mixer.deck1.cue"] = 0.0f;
    screen.press(centreOf(panel, panel.cueButton(1)));
    screen.release();
    EXPECT_EQ(owner.sentIds, juce::StringArray("mixer.deck1.cue"));
    EXPECT_EQ(owner.sentValues, std::vector<float>{1.0f});
    // No tick has run since the click, so a light that toggled itself would be on here.
    EXPECT_FALSE(panel.cueButton(1).getToggleState());
}

TEST(ZvMixerPanel, MetersMoveInStepsOfMoreThanSixHundredthsAndRepaintOnlyThemselves)
{
    Owner owner;
    ZvMixerPanel panel({}, {}, owner.levels());
    RepaintProbe probe(panel, 480, 420);
    // The first tick and any repaint from setting up are spent before the steps, which then see
    // just their own repaints.
    panel.timerCallback();
    probe.forget();
    const auto meter = panel.meterArea(2);
    ASSERT_FALSE(meter.isEmpty());

    struct Step
    {
        float left, right;
        float shown;
    };
    // The shown level is the louder side and changes when it differs by more than 0.06 from what
    // is shown. So 0.06 against 0 is not enough, 0.061 is, and 0.12 against 0.061 stays since the
    // gap is 0.059. A nan side gives way to the other one, two infinite sides fall to 0, and 1.4
    // is kept unclamped.
    const Step steps[] = {
        {0.06f, 0.0f, 0.0f}, {0.0f, 0.061f, 0.061f}, {0.12f, 0.1f, 0.061f}, {0.2f, 0.05f, 0.2f},
        {nan, 0.1f, 0.1f},   {inf, inf, 0.0f},       {0.0f, 0.0f, 0.0f},    {1.4f, 0.0f, 1.4f},
    };
    for (const auto& step : steps)
    {
        owner.meterLevels[2] = {step.left, step.right};
        const float before = panel.shownLevel(2);
        panel.timerCallback();
        EXPECT_FLOAT_EQ(panel.shownLevel(2), step.shown) << step.left << " " << step.right;
        EXPECT_EQ(panel.shownLevel(1), 0.0f);
        const bool moved = step.shown != before;
        const auto drawn = probe.asked;
        // The dirty area must be exactly the meter's rectangle when the level moved and empty when
        // it did not, so a tick costs no redraw of the strip around it.
        EXPECT_EQ(drawn, moved ? meter : juce::Rectangle<int>()) << step.left << " " << step.right;
        probe.forget();
    }

    // Segment k of 15 lights from 0.95 k / 15: a level of 0.5 lights seven.
    owner.meterLevels[2] = {0.5f, 0.2f};
    // Segment 7 lights from 0.443 and segment 8 from 0.507, so 0.5 falls between them. Coming down
    // from 1.4, the change is large enough to be shown.
    panel.timerCallback();
    const auto picture = snapshot(panel);
    const float pitch = (float)meter.getHeight() / 15.0f;
    for (int k = 1; k <= 15; ++k)
    {
        // Segments count from the bottom, and the probe takes the middle of each. With a meter 150
        // px high the pitch is 10, so segment 1 is read 5 px above the bottom edge.
        const int y = (int)((float)meter.getBottom() - (float)k * pitch + 0.5f * pitch);
        const auto pixel = picture.getPixelAt(meter.getCentreX(), y);
        const auto ink = k <= 10 ? theme::good : k <= 13 ? theme::accent : theme::danger;
        EXPECT_EQ(near(pixel, ink, 30), k <= 7) << "segment " << k << " " << pixel.toDisplayString(false);
    }
}

TEST(ZvMixerPanel, LayoutKeepsTheMasterColumnAndTheLowerPartWithinTheirRules)
{
    testkit::ensureGuiEnvironment();
    ZvMixerPanel panel({}, {}, {});
    struct Case
    {
        int width, height;
        bool four;
        int master;
        int lower;
    };
    // The master column for width 300 is (300 - 16) / 4 = 71, inside the limits of 46 and 76. The
    // lower part is a third of the strip height, which is the panel height less 51: 300 gives 249
    // / 3 = 83, 260 gives 69 and is raised to 70, 700 gives 216 and is cut to 150.
    const Case cases[] = {
        {150, 300, true, 46, 83},                             // very narrow: still 46
        {900, 300, false, 76, 83},                            // wide: at most 76
        {300, 260, false, 71, 70},                            // the inner width over four columns; a low strip takes 70
        {400, 250, false, 76, 70}, {620, 700, true, 76, 150}, // tall: a third, at most 150
        {520, 420, true, 76, 123},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        panel.setFourChannels(c.four);
        panel.setSize(c.width, c.height);
        const int inner = c.width - 16;
        // Both channel groups get half of what the master column leaves. At width 300 that is (284
        // - 71) / 2 = 106, with one pixel over from the division, hence the tolerance of 1 on the
        // label width.
        const int group = (inner - c.master) / 2;
        auto labels = panel.masterLabelArea(0);
        for (int k = 1; k < ZvMixerPanel::masterKnobCount; ++k)
            labels = labels.getUnion(panel.masterLabelArea(k));
        EXPECT_EQ(labels.getX(), 8 + group);
        EXPECT_NEAR(labels.getWidth(), c.master, 1);

        // The strip starts at y = 6 and ends 45 px above the panel's bottom, 6 px above the
        // crossfader. At height 420 it is 369 high with a lower part of 123, which puts CUE at 6 +
        // 369 - 123 + 1 = 253.
        const int strip = c.height - 51;
        for (const int channel : {1, 2})
            EXPECT_EQ(panel.cueButton(channel).getY(), 6 + strip - c.lower + 1);
        EXPECT_EQ(panel.crossfader().getBounds(), juce::Rectangle<int>(26, c.height - 39, c.width - 52, 20));
        // Every knob of a strip inside it, above its lower part.
        for (int k = 0; k < ZvMixerPanel::knobsPerChannel; ++k)
            EXPECT_LE(panel.knob(1, k).getBottom(), 6 + strip - c.lower);
    }
}

TEST(ZvMixerPanel, LabelsArePaintedByThePanelUnderTheirKnobs)
{
    testkit::ensureGuiEnvironment();
    ZvMixerPanel panel({}, {}, {});
    panel.setSize(420, 420);
    const auto picture = snapshot(panel);
    for (const int channel : {1, 2})
        for (int k = 0; k < ZvMixerPanel::knobsPerChannel; ++k)
        {
            const auto label = panel.knobLabelArea(channel, k);
            EXPECT_GE(label.getY(), panel.knob(channel, k).getBottom());
            // The labels are no child components, so their presence can only be told from pixels
            // of the label colour inside the area the panel reports.
            EXPECT_GT(inkIn(picture, label, theme::textDim), 0) << channel << " " << k;
        }
    for (int k = 0; k < ZvMixerPanel::masterKnobCount; ++k)
        EXPECT_GT(inkIn(picture, panel.masterLabelArea(k), theme::textDim), 0) << k;
}

TEST(ZvMixerPanel, Screenshot)
{
    testkit::ensureGuiEnvironment();
    theme::ZorvanLookAndFeel look;
    // Setting the default does not hand over ownership of this local object. The inner block
    // therefore destroys the panels first, and the default is reset before look itself goes away.
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        std::map<juce::String, float> state{
            {"mixer.deck1.cue", 1.0f},      {"mixer.deck2.volume", 0.7f}, {"mixer.deck1.eq.low", 0.2f},
            {"deck2.fx.filter", 0.8f},      {"mixer.deck3.trim", 0.5f},   {"mixer.crossfader", 0.35f},
            {"mixer.deck1.volume", 1.0f},   {"mixer.deck3.volume", 0.9f}, {"mixer.deck4.volume", 0.4f},
            {"mixer.master", 0.8f},         {"mixer.headphones", 0.6f},   {"mixer.booth", 0.8f},
            {"mixer.headphones.mix", 0.5f}, {"mixer.deck2.trim", 0.75f},  {"mixer.deck1.trim", 0.75f},
            {"mixer.deck4.trim", 0.75f}};
        // Ids that are not listed read as 0.5, which centres a knob and leaves a CUE light off.
        // Asking count first keeps the lookup from adding entries.
        const auto read = [&state](const juce::String& id) { return state.count(id) ? state[id] : 0.5f; };
        // Levels climb with the deck number: deck 1 at 0.25 lights three segments, deck 4 at 1.0
        // lights all fifteen and so shows each colour zone.
        const auto levels = [](int deck, float& left, float& right)
        {
            left = 0.25f * (float)deck;
            right = left * 0.8f;
        };
        for (const bool four : {false, true})
        {
            ZvMixerPanel panel({}, read, levels);
            panel.setFourChannels(four);
            Backdrop screen;
            screen.setSize(four ? 560 : 360, 432);
            screen.addAndMakeVisible(panel);
            panel.setBounds(screen.getLocalBounds().reduced(6));
            // Nothing runs the message loop here, so one tick by hand brings in the values and the
            // meter levels before the picture is taken.
            panel.timerCallback();
            saveScreenshot(snapshot(screen), four ? "zv-mixer-four.png" : "zv-mixer-two.png");
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
