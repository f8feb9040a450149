// The routing grid: pair names, the pairs each device offers, the cell geometry, what a
// click asks of the owner, and what a routed cell looks like.
#include "app/panels/mixer/RoutingPanel.h"
#include "app/theme/Theme.h"
#include "engine/devices/RoutingSource.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using Device = RoutingPanel::Device;
using Row = RoutingPanel::Row;

// The name lists stay empty unless a test fills them in, and id is free to differ from the
// device's place in the list.
Device device(int id, const juce::String& name, int outputs, int inputs, bool master = false, bool open = true)
{
    Device d;
    d.id = id;
    d.name = name;
    d.outputs = outputs;
    d.inputs = inputs;
    d.master = master;
    d.open = open;
    return d;
}

// An unrouted row still carries device 0, channel 0, so only the routed flag tells it from a row
// really on pair 1-2 of device 0. The empty last field is the list of extra destinations.
Row row(RoutingSource source, const juce::String& name, bool hasBus, bool routed = false, int dev = 0, int channel = 0)
{
    return {source, name, hasBus, routed, dev, channel, {}};
}

// The master on pair 1-2 of a main card, mirrored to pair 3-4 of a second one.
RoutingPanel::State mirroredMaster()
{
    RoutingPanel::State state;
    state.rig = "Custom";
    // The second card has id 2 but list index 1, so a mix-up of the two would show. Its zero
    // inputs leave the inputs view with a single column, pair 1-2 of the main card.
    state.devices = {device(0, "Main card", 4, 2, true), device(2, "Booth card", 4, 0)};
    state.devices[0].outputNames = {"Main L", "Main R", "Phones L", "Phones R"};
    state.rows = {row(MASTER, "Master", true, true, 0, 0),
                  row(HEADPHONES, "Headphones (cue)", true, true, 0, 2),
                  row(BOOTH, "Booth", true),
                  row(RECORD_BUS, "Record bus", false),
                  row(MIC_1, "Mic 1", true),
                  row(TIMECODE_1, "Timecode: deck A", true, true, 0, 0)};
    // An extra destination is a device id and a zero-based first channel: {2, 2} is pair 3-4 of
    // the booth card.
    state.rows[0].extra = {{2, 2}};
    return state;
}

// What the last click asked for. A channel of -1 is both the default and a real request, the clear
// of pair 1-2, so calls is what shows whether anything was asked.
struct Routed
{
    int calls = 0, source = -1, device = -1, channel = -1;
};

// A panel wired to a fixed state and shown in a window. The route callback records the request but
// never changes state, so successive clicks all meet the same routes. The callbacks hold this, so
// a Rig must stay where it was built; the member order destroys the window helper before the
// panel, and the panel before the state it reads.
struct Rig
{
    explicit Rig(RoutingPanel::State given) : state(std::move(given))
    {
        panel.state = [this] { return state; };
        panel.route = [this](RoutingSource source, int dev, int channel)
        {
            ++asked.calls;
            asked.source = source;
            asked.device = dev;
            asked.channel = channel;
            return juce::String("routed");
        };
        panel.refresh();
        desktop = std::make_unique<paneltest::OnDesktop>(panel, 860, 460);
    }

    // Clearing asked first means that defaults found after the click prove no request was made.
    Routed click(juce::Point<float> at)
    {
        asked = {};
        desktop->press(at);
        desktop->release();
        return asked;
    }

    RoutingPanel::State state;
    RoutingPanel panel;
    Routed asked;
    std::unique_ptr<paneltest::OnDesktop> desktop;
};

// Two neighbouring names give a pair name when they match, ignoring case, once the side or number
// at the end is dropped; the first name's spelling wins, so "main (L)" and "MAIN (R)" give "main".
// General words such as Output or In, names that differ, and a start without two names behind it
// give an empty string.
TEST(RoutingPanel, PairNames)
{
    const struct
    {
        juce::StringArray names;
        int first;
        const char* expected;
    } cases[] = {
        {{"Speaker L", "Speaker R"}, 0, "Speaker"},
        {{"Main Left", "Main Right"}, 0, "Main"},
        {{"main (L)", "MAIN (R)"}, 0, "main"},
        {{"Mon 3", "Mon 4"}, 0, "Mon"},
        {{"Deck-L", "Deck-R"}, 0, "Deck"},
        {{"Cue_L", "Cue_R"}, 0, "Cue"},
        {{"Output 1", "Output 2"}, 0, ""},
        {{"Input channel 1", "Input channel 2"}, 0, ""},
        {{"In 1", "In 2"}, 0, ""},
        {{"Speaker L", "Phones R"}, 0, ""},
        {{"a", "b", "Line 3", "Line 4"}, 2, "Line"},
        {{"Speaker L", "Speaker R"}, 1, ""},
        {{"Speaker L", "Speaker R"}, -1, ""},
        {{}, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoutingPanel::pairName(c.names, c.first), c.expected)
            << c.names.joinIntoString("|") << " from " << c.first;
}

// Only full pairs become columns: 7 channels give 3, starting at channels 0, 2 and 4, and the last
// channel is left out. The device number expected is the id, 4, not the list index 0.
TEST(RoutingPanel, EachDeviceOffersItsFullPairs)
{
    testkit::ensureGuiEnvironment();
    const struct
    {
        int channels;
        int columns;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {6, 3}, {7, 3}};
    for (const auto& c : cases)
    {
        RoutingPanel panel;
        panel.state = [&c]
        {
            RoutingPanel::State state;
            state.devices = {device(4, "card", c.channels, c.channels)};
            return state;
        };
        panel.refresh();
        for (bool inputs : {false, true})
        {
            panel.setShowingInputs(inputs);
            const auto columns = panel.getColumns();
            ASSERT_EQ((int)columns.size(), c.columns) << c.channels << " channels";
            for (int k = 0; k < c.columns; ++k)
            {
                EXPECT_EQ(columns[(size_t)k].channel, 2 * k);
                EXPECT_EQ(columns[(size_t)k].device, 4);
            }
        }
    }
}

TEST(RoutingPanel, CellGeometryOnThe860By460Panel)
{
    testkit::ensureGuiEnvironment();
    // The expected widths match 694 pixels shared among the pairs, the 844 of the grid less 150
    // for the captions: 694 / 2 is 347 and 694 / 20 rounds down to 34. For 40 pairs the share
    // would be 17, so the width stops at 28 and the columns run past the right edge. Without pairs
    // the width is 1, not 0.
    const struct
    {
        int pairs;
        int width;
    } cases[] = {{2, 347}, {20, 34}, {40, 28}, {0, 1}};
    for (const auto& c : cases)
    {
        RoutingPanel panel;
        panel.state = [&c]
        {
            RoutingPanel::State state;
            state.devices = {device(0, "card", 2 * c.pairs, 0, true)};
            state.rows = {row(MASTER, "Master", true)};
            return state;
        };
        panel.refresh();
        EXPECT_EQ(panel.columnWidth(), c.width) << c.pairs << " pairs";
    }

    RoutingPanel panel;
    panel.state = []
    {
        RoutingPanel::State state;
        state.devices = {device(0, "card", 4, 0, true)};
        state.rows = {row(MASTER, "Master", true), row(BOOTH, "Booth", true)};
        return state;
    };
    panel.refresh();
    EXPECT_EQ(panel.getWidth(), 860);
    EXPECT_EQ(panel.getHeight(), 460);
    EXPECT_EQ(panel.cellCentre(0, 0), juce::Point<float>(331.0f, 133.0f));
    EXPECT_EQ(panel.gridBounds(), juce::Rectangle<int>(8, 82, 844, 356));

    // Starting at 7 shows that a miss writes -1 to both results instead of leaving them as they
    // were.
    int r = 7, k = 7;
    // The second column spans x 505 to 852 (158 + 347, then another 347), so x 700 hits it and 859
    // misses. The other misses fall on the headings, the captions, below the two rows, and below
    // the grid's end at 438 (82 + 356).
    const struct
    {
        juce::Point<float> at;
        int row, column;
    } hits[] = {{{331.0f, 133.0f}, 0, 0},   {{700.0f, 150.0f}, 1, 1},   {{331.0f, 110.0f}, -1, -1},
                {{100.0f, 133.0f}, -1, -1}, {{331.0f, 180.0f}, -1, -1}, {{859.0f, 133.0f}, -1, -1},
                {{331.0f, 450.0f}, -1, -1}};
    for (const auto& hit : hits)
    {
        panel.hitTestCell(hit.at, r, k);
        EXPECT_EQ(r, hit.row) << hit.at.toString();
        EXPECT_EQ(k, hit.column) << hit.at.toString();
    }
}

TEST(RoutingPanel, ClicksAskTheOwnerForTheCellTheyHit)
{
    Rig rig(mirroredMaster());
    auto& panel = rig.panel;
    // Outputs view: Master, Headphones, Booth, Record bus; pairs 1-2, 3-4 of card 0,
    // then 1-2, 3-4 of card 2.
    const struct
    {
        const char* name;
        int row, column;
        // A free cell asks for its zero-based first channel, so pair 3-4 is 2. A cell already
        // routed asks for a clear, sent as -1 minus that channel: pair 1-2 gives -1 and pair 3-4
        // gives -3, which keeps a clear of channel 0 apart from a route to it. The -1 entries of
        // the last case are the untouched defaults of Routed.
        int calls, source, device, channel;
        const char* status;
    } cases[] = {
        {"a move", 0, 1, 1, MASTER, 0, 2, "routed"},
        {"a clear of pair 1-2", 0, 0, 1, MASTER, 0, -1, "routed"},
        {"a clear of pair 3-4", 1, 1, 1, HEADPHONES, 0, -3, "routed"},
        {"the mirror clears only itself", 0, 3, 1, MASTER, 2, -3, "routed"},
        {"the second device", 2, 2, 1, BOOTH, 2, 0, "routed"},
        {"a row without a bus", 3, 1, 0, -1, -1, -1, "Record bus has no bus behind it yet"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto asked = rig.click(panel.cellCentre(c.row, c.column));
        EXPECT_EQ(asked.calls, c.calls);
        EXPECT_EQ(asked.source, c.source);
        EXPECT_EQ(asked.device, c.device);
        EXPECT_EQ(asked.channel, c.channel);
        EXPECT_EQ(panel.getStatus(), c.status);
    }

    for (const auto at : {juce::Point<float>(20.0f, 133.0f), juce::Point<float>(300.0f, 100.0f),
                          juce::Point<float>(300.0f, 300.0f), juce::Point<float>(855.0f, 133.0f)})
        EXPECT_EQ(rig.click(at).calls, 0) << at.toString() << ": the captions, headings, below the rows, the edge";

    panel.setShowingInputs(true);
    // Visible rows are indices into state.rows, whereas cellCentre counts from the top of the
    // view: row 1 here is entry 5, the timecode.
    EXPECT_EQ(panel.getVisibleRows(), (std::vector<int>{4, 5}));
    const auto asked = rig.click(panel.cellCentre(0, 0));
    EXPECT_EQ(asked.source, MIC_1);
    EXPECT_EQ(asked.channel, 0);
    EXPECT_EQ(rig.click(panel.cellCentre(1, 0)).channel, -1) << "timecode already arrives there";

    panel.route = nullptr;
    EXPECT_EQ(rig.click(panel.cellCentre(0, 0)).calls, 0);
}

TEST(RoutingPanel, PresetsAndTabs)
{
    Rig rig(mirroredMaster());
    int asked = -1;
    rig.panel.applyPreset = [&asked](int chosen)
    {
        asked = chosen;
        return juce::String(chosen == 1 ? "external" : "internal");
    };
    const auto click = [&rig](juce::Button& button)
    {
        rig.desktop->press(rig.panel.getLocalPoint(&button, button.getLocalBounds().getCentre()).toFloat());
        rig.desktop->release();
    };
    click(rig.panel.externalButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rig.panel.getStatus(), "external");
    click(rig.panel.internalButton);
    EXPECT_EQ(asked, 0);

    click(rig.panel.inputsButton);
    EXPECT_TRUE(rig.panel.isShowingInputs());
    EXPECT_TRUE(rig.panel.inputsButton.getToggleState());
    EXPECT_FALSE(rig.panel.outputsButton.getToggleState());
    click(rig.panel.outputsButton);
    EXPECT_FALSE(rig.panel.isShowingInputs());
    EXPECT_EQ(rig.panel.externalButton.getBounds(), juce::Rectangle<int>(726, 10, 126, 22));
    EXPECT_EQ(rig.panel.internalButton.getBounds(), juce::Rectangle<int>(592, 10, 126, 22));
    EXPECT_EQ(rig.panel.inputsButton.getBounds(), juce::Rectangle<int>(94, 40, 80, 22));
}

TEST(RoutingPanel, RoutedCellsAreLitAndTheHoverNeverShowsOnADimRow)
{
    paneltest::ApplicationLook look;
    {
        Rig rig(mirroredMaster());
        auto& panel = rig.panel;
        // Every call takes a fresh snapshot, so a hover moved since the last call is in the
        // picture.
        const auto pixelAt = [&panel](int r, int k)
        {
            const auto centre = panel.cellCentre(r, k).toInt();
            return paneltest::snapshot(panel).getPixelAt(centre.x, centre.y);
        };
        EXPECT_TRUE(paneltest::near(pixelAt(0, 0), theme::accent)) << "the master's pair";
        EXPECT_TRUE(paneltest::near(pixelAt(0, 3), theme::accent)) << "its mirror";
        EXPECT_FALSE(paneltest::near(pixelAt(0, 1), theme::accent));
        // The booth row carries device 0, channel 0 by default but is not routed, so this cell
        // must stay dark.
        EXPECT_FALSE(paneltest::near(pixelAt(2, 0), theme::accent));

        rig.desktop->move(panel.cellCentre(2, 1));
        EXPECT_EQ(panel.getHoverRow(), 2);
        EXPECT_TRUE(paneltest::near(pixelAt(2, 1), theme::panelRaised));
        rig.desktop->move(panel.cellCentre(3, 1));
        EXPECT_FALSE(paneltest::near(pixelAt(3, 1), theme::panelRaised)) << "a row without a bus";
        paneltest::saveScreenshot(paneltest::snapshot(panel), "routing-panel-master-mirrored.png");
        panel.setShowingInputs(true);
        // The hover row belonged to the rows of the old view, so changing the view drops it.
        EXPECT_EQ(panel.getHoverRow(), -1);
        paneltest::saveScreenshot(paneltest::snapshot(panel), "routing-panel-inputs.png");
    }
}

TEST(RoutingPanel, StrangeSnapshotsDrawAndClickWithoutHarm)
{
    testkit::ensureGuiEnvironment();
    std::vector<RoutingPanel::State> states(5);
    states[1].devices = {device(0, "", 1, 1, true), device(1, "odd", 3, 5)}; // mono, odd counts, no name lists
    // The first route names a device that is not listed, the second a channel beyond the five
    // inputs of device 1.
    states[1].rows = {row(MASTER, "Master", true, true, 9, 0), row(LINE_IN_1, "Line in 1", true, true, 1, 40)};
    states[2].devices = {device(0, "wide", 80, 80, true)}; // 40 pairs, past the edge
    for (int source = 0; source < numRoutingSources; ++source)
        states[2].rows.push_back(row((RoutingSource)source, "source " + juce::String(source), source % 3 != 0));
    states[3].rows = {row(MASTER, "Master", true)}; // rows, no devices
    states[4].devices = {device(3, "names", 4, 0, true)};
    states[4].devices[0].outputNames = {"only one"};
    states[4].rows = {row(MASTER, "Master", true, true, 3, 3)}; // a pair the device does not list

    for (size_t i = 0; i < states.size(); ++i)
    {
        SCOPED_TRACE("snapshot " + juce::String((int)i));
        Rig rig(states[i]);
        for (bool inputs : {false, true})
        {
            rig.panel.setShowingInputs(inputs);
            // The picture is taken before the clicks below, so they cannot alter it. Some of the
            // nine cells clicked do not exist in the smaller states; those clicks only have to
            // return.
            const auto shot = paneltest::snapshot(rig.panel);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    rig.click(rig.panel.cellCentre(r, k));
            rig.desktop->move({500.0f, 200.0f});
            for (int r = 0; r < (int)rig.panel.getVisibleRows().size(); ++r)
                for (int k = 0; k < (int)rig.panel.getColumns().size(); ++k)
                {
                    const auto centre = rig.panel.cellCentre(r, k).toInt();
                    if (shot.getBounds().contains(centre) && i != 2)
                    {
                        EXPECT_FALSE(paneltest::near(shot.getPixelAt(centre.x, centre.y), theme::accent))
                            << "an unlisted route lights no cell";
                    }
                }
        }
    }
    // Shrunk to nothing and back.
    Rig rig(mirroredMaster());
    // At full size the grid begins at y 82, so a panel 10 pixels high has no room for a cell; it
    // must still draw, and a click must ask for nothing.
    rig.panel.setSize(10, 10);
    paneltest::snapshot(rig.panel);
    EXPECT_EQ(rig.click({5.0f, 5.0f}).calls, 0);
}
} // namespace
} // namespace zorvan
