/*
 * Checks how a ZvRoutingPanel turns the state it pulls into a title and one line of text per row,
 * and how those lines are painted. The tests keep a RoutingPanel::State of their own that the pull
 * callback copies out, change it in place and call refresh, after which the panel's lines, title
 * and repaints are compared with it. The stock rows are addressed by index in several tests, so
 * their order in stockLike matters. Painting is judged by counting pixels of a theme colour inside
 * fixed rectangles, which ties these tests to the 22 px rows and 8 px margins.
 */
#include "app/panels/mixer/ZvRoutingPanel.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "tests/panels/PanelRig.h"
#include "tests/panels/RepaintProbe.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using namespace paneltest;
using Device = RoutingPanel::Device;
using Row = RoutingPanel::Row;

// Each device made here is open and has four outputs, so tests differ in the id, the name and the
// Bluetooth flag alone.
Device device(int id, const juce::String& name, bool bluetooth = false)
{
    Device d;
    d.id = id;
    d.name = name;
    d.outputs = 4;
    d.open = true;
    d.bluetooth = bluetooth;
    return d;
}

// The channel is the zero-based first of a pair: 0 is described as "1 & 2" and 2 as "3 & 4".
Row row(const juce::String& name, bool hasBus, bool routed, int deviceId = 0, int channel = 0)
{
    Row r;
    r.name = name;
    r.hasBus = hasBus;
    r.routed = routed;
    r.device = deviceId;
    r.channel = channel;
    return r;
}

// What the shell reports with the internal stock rig on a four-output card and a
// Bluetooth speaker open beside it.
RoutingPanel::State stockLike()
{
    RoutingPanel::State state;
    state.rig = "Internal mixer";
    state.devices = {device(1, "Scarlett 4i4 USB"), device(2, "Speaker", true)};
    // Indexes used further down: 0 Master, 1 headphones, 2 booth, 3 the first unrouted row and 8
    // the first without a bus. Inserting a row in front of these shifts what those tests check.
    state.rows = {row("Master", true, true, 1, 0),
                  row("Headphones (cue)", true, true, 1, 2),
                  row("Booth", true, true, 2, 0),
                  row("Deck A direct", true, false),
                  row("Deck B direct", true, false),
                  row("Deck C direct", true, false),
                  row("Deck D direct", true, false),
                  row("Sampler", true, false),
                  row("Record bus", false, false),
                  row("Broadcast bus", false, false),
                  row("Mic 1", true, false),
                  row("Mic 2", true, false),
                  row("Timecode: deck A", true, true, 1, 0),
                  row("Timecode: deck B", true, true, 1, 2),
                  row("Line in 1", true, false),
                  row("Line in 2", true, false)};
    return state;
}

TEST(ZvRoutingPanel, DescribeSaysWhereARowGoes)
{
    RoutingPanel::State state;
    // Id 9 is in the list without a name and id 42, used below, is not in it at all; both must
    // give the channel pair with no "on" behind it.
    state.devices = {device(3, "Scarlett 4i4 USB"), device(7, "Speaker", true), device(9, "")};
    struct Case
    {
        const char* what;
        Row row;
        const char* text;
    };
    // The cases also fix the precedence: a missing bus wins over a set routed flag, and an
    // unrouted row ignores the device it carries. Channel 4 gives 4 + 1 and 4 + 2, so "5 & 6".
    const Case cases[] = {
        {"no bus yet, even when routed", row("Record bus", false, true, 3, 0), "no bus yet"},
        {"a bus, not routed", row("Mic 1", true, false, 3, 0), "not routed"},
        {"1 & 2 on a named card", row("Master", true, true, 3, 0), "1 & 2 on Scarlett 4i4 USB"},
        {"3 & 4 on a Bluetooth speaker", row("Booth", true, true, 7, 2), "3 & 4 on Speaker (bluetooth)"},
        {"a device not in the list", row("Deck A direct", true, true, 42, 0), "1 & 2"},
        {"a device with no name", row("Deck B direct", true, true, 9, 4), "5 & 6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZvRoutingPanel::describe(state, c.row), c.text) << c.what;
}

TEST(ZvRoutingPanel, LinesFollowTheSnapshotAndTheButtonOpensTheMatrix)
{
    testkit::ensureGuiEnvironment();
    auto state = stockLike();
    int opened = 0;
    int pulls = 0;
    ZvRoutingPanel panel(
        [&]
        {
            ++pulls;
            return state;
        },
        [&] { ++opened; });
    EXPECT_EQ(pulls, 1); // once at construction
    // Stops the test here on a wrong count, since the indexes below reach up to row 8.
    ASSERT_EQ(panel.shownLines().size(), state.rows.size());
    EXPECT_EQ(panel.title(), "AUDIO ROUTING  -  Internal mixer");
    // This reference points at a line of the first snapshot and is read only before the next
    // refresh, which may rebuild the lines.
    const auto& master = panel.shownLines()[0];
    EXPECT_EQ(master.name, "Master");
    EXPECT_EQ(master.text, "1 & 2 on Scarlett 4i4 USB");
    EXPECT_TRUE(master.live);
    EXPECT_EQ(panel.shownLines()[2].text, "1 & 2 on Speaker (bluetooth)");
    EXPECT_FALSE(panel.shownLines()[3].live); // not routed
    EXPECT_FALSE(panel.shownLines()[8].live); // no bus
    EXPECT_EQ(panel.shownLines()[8].text, "no bus yet");

    state.rig = "";
    // The callback reads the captured state, yet the panel notices a change only when it pulls
    // again.
    panel.refresh();
    EXPECT_EQ(panel.title(), "AUDIO ROUTING");

    OnDesktop screen(panel, 320, 200);
    auto& button = panel.matrixButton();
    EXPECT_EQ(button.getButtonText(), "OPEN ROUTING MATRIX");
    // The button keeps 8 px at the sides and 6 px below: 200 - 6 - 26 = 168 for its top and 320 -
    // 16 = 304 for its width.
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(8, 200 - 6 - 26, 304, 26));
    screen.press(button.getBounds().getCentre().toFloat());
    screen.release();
    EXPECT_EQ(opened, 1);
}

TEST(ZvRoutingPanel, NoSoundCardOpenWithAnEmptyStateOrNoCallback)
{
    testkit::ensureGuiEnvironment();
    // Two ways to have nothing to show: a callback that returns a default state, and no callback
    // at all. Both must end in the same picture, and refresh and the timer have to cope with the
    // second.
    ZvRoutingPanel empty([] { return RoutingPanel::State{}; }, {});
    ZvRoutingPanel unwired({}, {});
    for (auto* panel : {&empty, &unwired})
    {
        panel->setSize(320, 200);
        panel->refresh();
        panel->timerCallback();
        EXPECT_TRUE(panel->shownLines().empty());
        EXPECT_EQ(panel->title(), "AUDIO ROUTING");
        // The faint line sits in the first row under the title; nothing is drawn below it.
        const auto picture = snapshot(*panel);
        // More than 20 pixels asks for a real line of text and not a stray edge. The area checked
        // next starts at 44, right under this row, and ends above the button at 168.
        EXPECT_GT(inkIn(picture, {8, 22, 200, 22}, theme::textFaint), 20);
        EXPECT_EQ(inkIn(picture, {8, 44, 304, 100}, theme::textFaint), 0);
        // An empty-handed click on the button is harmless.
        panel->matrixButton().triggerClick();
    }
    // triggerClick posts its click to the message loop. Running the loop here delivers it while
    // both panels still exist, so a missing callback would be hit inside the test.
    testkit::runMessageLoopFor(20);
}

TEST(ZvRoutingPanel, RepaintsOnlyWhenTheSnapshotChanges)
{
    auto state = stockLike();
    ZvRoutingPanel panel([&] { return state; }, {});
    RepaintProbe probe(panel, 320, 420);
    panel.stopTimer(); // the steps below pull it themselves

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool repaints;
    };
    // The steps build on each other, so each is compared with what the one before left. Moving row
    // 1 to channel 0 turns its "3 & 4" into "1 & 2" and repaints, while an added device that no
    // row uses leaves the texts alone and does not: the decision rests on the shown lines and rig,
    // not on the whole state.
    const Step steps[] = {
        {"an identical snapshot", [] {}, false},
        {"a rig rename alone", [&] { state.rig = "Club booth"; }, true},
        {"the same again", [] {}, false},
        {"a route moved", [&] { state.rows[1].channel = 0; }, true},
        {"a device renamed", [&] { state.devices[0].name = "Scarlett"; }, true},
        {"a device the lines do not name", [&] { state.devices.push_back(device(5, "Unused card")); }, false},
        {"a row fewer", [&] { state.rows.pop_back(); }, true},
        {"a source switched on", [&] { state.rows[3] = row("Deck A direct", true, true, 1, 2); }, true},
    };
    for (const auto& step : steps)
    {
        step.change();
        panel.refresh();
        const auto drawn = probe.asked;
        // The whole panel or nothing.
        EXPECT_EQ(drawn, step.repaints ? panel.getLocalBounds() : juce::Rectangle<int>()) << step.what;
        probe.forget();
    }
    // The rig set in the second step has survived the later refreshes.
    EXPECT_EQ(panel.shownRig(), "Club booth");
}

TEST(ZvRoutingPanel, OnlyWholeRowsThatFitAreDrawnAndLongTextsAreShortened)
{
    testkit::ensureGuiEnvironment();
    auto state = stockLike();
    state.rig = "A rig with a name much too long for the title row of so small a panel";
    state.rows[0].name = "A source with a very long name indeed";
    state.devices[0].name = "A sound card whose name goes on and on and on";
    ZvRoutingPanel panel([&] { return state; }, {});
    // The list runs from 22 to 200 - 6 - 32 = 162: six whole rows of 22 px.
    panel.setSize(320, 200);
    const auto picture = snapshot(panel);
    // A row counts as drawn when it has ink in either colour, because routed and unrouted rows
    // need not use the same one.
    for (int r = 0; r < 6; ++r)
        EXPECT_GT(inkIn(picture, {8, 22 + r * 22, 304, 22}, theme::textFaint) +
                      inkIn(picture, {8, 22 + r * 22, 304, 22}, theme::text),
                  0)
            << "row " << r;
    // Below the sixth row and above the button, nothing.
    EXPECT_EQ(inkIn(picture, {8, 22 + 6 * 22, 304, 162 - (22 + 6 * 22)}, theme::textFaint), 0);
    // A shortened text ends in an ellipsis, so a dot as its last ink shows that the title was cut
    // to fit.
    EXPECT_TRUE(testkit::textEndsInDot(picture, {8, 6, 304, 16}, theme::textDim));
    // A name too long for three fifths of the row, and the value beside it, both shortened.
    EXPECT_TRUE(testkit::textEndsInDot(picture, {8, 22, 304 * 3 / 5, 22}, theme::text));
    // The split in whole pixels is 304 * 3 / 5 = 182 for the name and the remaining 122 for the
    // value.
    EXPECT_TRUE(testkit::textEndsInDot(picture, {8 + 304 * 3 / 5, 22, 304 - 304 * 3 / 5, 22}, theme::accent));
}

// At the width the alternative layout gives it, every stock name is drawn whole; with
// room enough, the value beside it too.
TEST(ZvRoutingPanel, StockNamesAreDrawnWholeBesideTheirValues)
{
    testkit::ensureGuiEnvironment();
    auto state = stockLike();
    ZvRoutingPanel panel([&] { return state; }, {});
    for (const int width : {280, 340})
    {
        // At this height all sixteen rows fit: they end at 22 + 16 * 22 = 374, and the list may
        // run to 440 - 38 = 402.
        panel.setSize(width, 440);
        const auto picture = snapshot(panel);
        const int inner = width - 16;
        // Row 1 is "Headphones (cue)", routed to "3 & 4 on Scarlett 4i4 USB".
        EXPECT_FALSE(testkit::textEndsInDot(picture, {8, 22 + 22, inner / 2, 22}, theme::text)) << width;
        // The narrower width leaves 132 px for the value, where the test makes no demand on it; at
        // 340 it has 162 and must be whole.
        if (width >= 340)
            EXPECT_FALSE(
                testkit::textEndsInDot(picture, {8 + inner / 2, 22 + 22, inner - inner / 2, 22}, theme::accent));
    }
}

TEST(ZvRoutingPanel, Screenshot)
{
    testkit::ensureGuiEnvironment();
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        // The first picture has room for all sixteen rows, the second for six, so together they
        // show the full list and the cut one.
        const auto state = stockLike();
        ZvRoutingPanel panel([&] { return state; }, {});
        panel.setSize(340, 440);
        saveScreenshot(snapshot(panel), "zv-routing.png");
        ZvRoutingPanel small([&] { return state; }, {});
        small.setSize(260, 200);
        saveScreenshot(snapshot(small), "zv-routing-small.png");
    }
    // Reset after the inner block has destroyed both panels and before look goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
