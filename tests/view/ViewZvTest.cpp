// The alternative (ZV) layout: its geometry as pure tables, the switch through the real
// view (panels built once, effect columns moved out of the deck panels and back, the
// arrangement in force restored), the navigation tabs, the action bar with karaoke,
// slicer and recording, and the screen as a DJ sees it.
#include "app/theme/Theme.h"
#include "app/view/ViewLayout.h"
#include "engine/controllers/MidiActions.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/AppSettings.h"
#include "engine/mixer/FxUnit.h"
#include "engine/sampler/Sampler.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/view/ClickTracks.h"
#include "tests/view/ViewRig.h"

namespace zorvan
{
namespace
{
using testkit::ViewRig;
using Rect = juce::Rectangle<int>;

constexpr std::array<bool, 4> allFx{true, true, true, true};

// ---- Geometry ------------------------------------------------------------------------

struct ZvCase
{
    const char* label;
    int width, height;
    bool fourDecks;
    double fraction;
    bool onTop;
    std::array<bool, 4> withFx;
    // Deck 1's and deck 3's effect column and pads, deck 1's deck panel, the mixer, the
    // library and the routing summary.
    Rect fx1, pads1, fx3, pads3, deck1, mixer, library, routing;
};

TEST(ZvGeometry, TheArrangementOfTheContentArea)
{
    const ZvCase cases[] = {
        // 832 content rows: a 313-row band (0.38 of 824), the 8-row strip above it; the
        // 142-pixel side columns give their 511 rows to a 210-row effect column (the
        // cap) and 295 rows of pads; the mixer is a quarter of the 1124-pixel middle.
        {"1440 x 900, two decks",
         1440,
         900,
         false,
         0.38,
         false,
         allFx,
         {8, 60, 142, 210},
         {8, 276, 142, 295},
         {},
         {},
         {158, 170, 413, 401},
         {579, 170, 282, 401},
         {8, 579, 1132, 267},
         {1148, 579, 284, 267}},
        // Four decks: each deck gets 252 or 253 rows of the column, 121 of them effects.
        {"1440 x 900, four decks",
         1440,
         900,
         true,
         0.38,
         false,
         allFx,
         {8, 60, 142, 121},
         {8, 187, 142, 125},
         {8, 318, 142, 121},
         {8, 445, 142, 126},
         {158, 201, 413, 182},
         {579, 201, 282, 370},
         {8, 579, 1132, 267},
         {1148, 579, 284, 267}},
        // A 300-row column with four decks: 147 rows a deck, an effect column of
        // max(nearest(70.56), 96) = 96 and 45 rows of pads.
        {"300-row column",
         1440,
         516,
         true,
         0.15,
         false,
         allFx,
         {8, 60, 142, 96},
         {8, 162, 142, 45},
         {8, 213, 142, 96},
         {8, 315, 142, 45},
         {158, 168, 413, 93},
         {579, 168, 282, 192},
         {8, 368, 1132, 108},
         {1148, 368, 284, 108}},
        // 900 rows at 0.15: nearest(824 x 0.15) = 124 is below 140, so the band is 140;
        // under 156 rows its bar is 26 high.
        {"share 0.15",
         1440,
         900,
         false,
         0.15,
         false,
         allFx,
         {8, 60, 142, 210},
         {8, 276, 142, 468},
         {},
         {},
         {158, 205, 413, 539},
         {579, 205, 282, 539},
         {8, 752, 1132, 108},
         {1148, 752, 284, 108}},
        // A content height of 1000 at 0.85 (843 rows asked): four decks keep 448 rows, so
        // the band stops at 552; two decks keep 268 and it stops at 732.
        {"cap, four decks",
         1440,
         1068,
         true,
         0.85,
         false,
         allFx,
         {8, 60, 142, 104},
         {8, 170, 142, 107},
         {8, 283, 142, 104},
         {8, 393, 142, 107},
         {158, 182, 413, 156},
         {579, 182, 282, 318},
         {8, 508, 1132, 506},
         {1148, 508, 284, 506}},
        {"cap, two decks",
         1440,
         1068,
         false,
         0.85,
         false,
         allFx,
         {8, 60, 142, 125},
         {8, 191, 142, 129},
         {},
         {},
         {158, 128, 413, 192},
         {579, 128, 282, 192},
         {8, 328, 1132, 686},
         {1148, 328, 284, 686}},
        // The library on top: the band first, the drag strip under it, then the decks.
        {"library on top",
         1440,
         900,
         false,
         0.38,
         true,
         allFx,
         {8, 381, 142, 210},
         {8, 597, 142, 295},
         {},
         {},
         {158, 491, 413, 401},
         {579, 491, 282, 401},
         {8, 60, 1132, 267},
         {1148, 60, 284, 267}},
        // Without effect units the pads take the deck's whole part of the column.
        {"no effect units",
         1440,
         900,
         false,
         0.38,
         false,
         {false, false, false, false},
         {},
         {8, 60, 142, 511},
         {},
         {},
         {158, 170, 413, 401},
         {579, 170, 282, 401},
         {8, 579, 1132, 267},
         {1148, 579, 284, 267}},
        // Under 960 content pixels the side columns are 96 wide; under 920 middle pixels
        // the mixer is 230; under 1000 the routing summary is 200.
        {"narrow",
         950,
         700,
         false,
         0.38,
         false,
         allFx,
         {8, 60, 96, 186},
         {8, 252, 96, 195},
         {},
         {},
         {112, 145, 240, 302},
         {360, 145, 230, 302},
         {8, 455, 726, 192},
         {742, 455, 200, 192}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto content = ViewLayout::zv(c.width, c.height, c.fourDecks, c.fraction, c.onTop, c.withFx);
        EXPECT_EQ(content.fxPanels[0], c.fx1);
        EXPECT_EQ(content.cueLoopPanels[0], c.pads1);
        EXPECT_EQ(content.fxPanels[2], c.fx3);
        EXPECT_EQ(content.cueLoopPanels[2], c.pads3);
        EXPECT_EQ(content.deckPanels[0], c.deck1);
        EXPECT_EQ(content.mixer, c.mixer);
        EXPECT_EQ(content.library, c.library);
        EXPECT_EQ(content.routing, c.routing);
        // The decks on the right mirror those on the left.
        EXPECT_EQ(content.cueLoopPanels[1].getRight(), c.width - 8);
        EXPECT_EQ(content.deckPanels[1].getWidth(), c.deck1.getWidth());
        EXPECT_EQ(content.deckPanels[1].getY(), c.deck1.getY());
        EXPECT_EQ(content.deckPanels[3].isEmpty(), !c.fourDecks);
    }
}

TEST(ZvGeometry, TheBottomBarAndTheWaveformBand)
{
    const auto content = ViewLayout::zv(1440, 900, false, 0.38, false, allFx);
    // A 40-row bar under the library: the status line takes 420 at the right, the seven
    // buttons 142-pixel slots of the 998 left of it, each inset by 3 and 2.
    EXPECT_EQ(content.statusLabel, Rect(1012, 852, 420, 40));
    for (size_t i = 0; i < content.actionButtons.size(); ++i)
        EXPECT_EQ(content.actionButtons[i], Rect(11 + 142 * (int)i, 854, 136, 36)) << i;
    EXPECT_EQ(content.browserResizer, Rect(8, 571, 1424, 8));
    // Two waveforms of 49 rows in a 102-row band over the middle.
    EXPECT_EQ(content.waveforms[0], Rect(158, 60, 1124, 49));
    EXPECT_EQ(content.waveforms[1], Rect(158, 113, 1124, 49));
    EXPECT_TRUE(content.waveforms[2].isEmpty());

    const auto four = ViewLayout::zv(1440, 900, true, 0.38, false, allFx);
    // A 133-row band of four 30-row waveforms.
    EXPECT_EQ(four.waveforms[0], Rect(158, 60, 1124, 30));
    EXPECT_EQ(four.waveforms[3], Rect(158, 162, 1124, 30));
    EXPECT_EQ(four.deckPanels[3], Rect(869, 389, 413, 182));

    // A band under 156 rows gets a 26-row bar; in a window under 616 pixels wide the
    // status line is 200.
    const auto small = ViewLayout::zv(560, 500, false, 0.15, false, allFx);
    EXPECT_EQ(small.statusLabel.getHeight(), 26);
    EXPECT_EQ(small.statusLabel.getWidth(), 200);
}

TEST(ZvGeometry, TheTopBar)
{
    // 1440 wide: a 220-pixel wordmark at the left; from the right gear, help, the layout
    // box, the master meter, "4 DECKS"; the six tabs share the 854 pixels between.
    const auto bar = ViewLayout::zvTopBar(1440, 900, 5.0);
    const auto easy = ViewLayout::topBar(1440, 900, 5.0);
    EXPECT_EQ(bar.wordmark, Rect(10, 6, 220, 40));
    EXPECT_EQ(bar.gearButton, easy.gearButton);
    EXPECT_EQ(bar.helpButton, Rect(1379, 15, 22, 22));
    EXPECT_EQ(bar.layoutBox, Rect(1284, 15, 86, 21));
    EXPECT_EQ(bar.masterMeter, Rect(1192, 18, 84, 15));
    EXPECT_EQ(bar.fourDecksButton, Rect(1104, 15, 76, 21));
    for (size_t i = 0; i < bar.navTabs.size(); ++i)
        EXPECT_EQ(bar.navTabs[i], Rect(242 + 142 * (int)i, 15, 142, 21)) << i;
    // The hidden controls keep their EASY slots; the learn banner stays where it was.
    EXPECT_EQ(bar.recButton, easy.recButton);
    EXPECT_EQ(bar.learnBanner, easy.learnBanner);
    EXPECT_TRUE(easy.navTabs[0].isEmpty());

    // Under 560 pixels the wordmark is 90 wide and every control takes its share.
    const auto narrow = ViewLayout::zvTopBar(500, 600, 5.0);
    EXPECT_EQ(narrow.wordmark, Rect(10, 6, 90, 40));
    EXPECT_EQ(narrow.layoutBox.getWidth(), 79);
    EXPECT_EQ(narrow.fourDecksButton.getWidth(), 32);
    EXPECT_EQ(narrow.navTabs[0], Rect(112, 15, 20, 21));
    // With no room at all the tabs are empty, not negative.
    const auto none = ViewLayout::zvTopBar(120, 600, 5.0);
    for (const auto& tab : none.navTabs)
        EXPECT_EQ(tab.getWidth(), 0);
}

// ---- The switch ----------------------------------------------------------------------

// The effect units a device open would bring, prepared.
struct Units
{
    Units()
    {
        for (auto& unit : units)
            unit.prepare(48000.0, 512);
    }
    void give(PerformanceView& view) { view.setFxUnits(&units[0], &units[1], &units[2], &units[3]); }
    std::array<FxUnit, 4> units;
};

void expectZvPlaces(PerformanceView& view, bool fourDecks)
{
    const auto content = ViewLayout::zv(view.getWidth(), view.getHeight(), fourDecks, view.getBrowserFraction(),
                                        view.isBrowserOnTop(), allFx);
    for (int n = 1; n <= 4; ++n)
    {
        SCOPED_TRACE("deck " + std::to_string(n));
        const auto i = (size_t)n - 1;
        const bool shown = n <= 2 || fourDecks;
        EXPECT_EQ(view.getZvDeckPanel(n)->isVisible(), shown);
        EXPECT_EQ(view.getCueLoopPanel(n)->isVisible(), shown);
        EXPECT_EQ(view.fxPanelFor(n)->isVisible(), shown);
        EXPECT_EQ(view.getZvDeckPanel(n)->selectButton().isVisible(), fourDecks);
        EXPECT_FALSE(view.deckPanelFor(n).isVisible());
        if (!shown)
            continue;
        EXPECT_EQ(view.getZvDeckPanel(n)->getBounds(), content.deckPanels[i]);
        EXPECT_EQ(view.getCueLoopPanel(n)->getBounds(), content.cueLoopPanels[i]);
        EXPECT_EQ(view.fxPanelFor(n)->getBounds(), content.fxPanels[i]);
        EXPECT_EQ(view.waveformFor(n).getBounds(), content.waveforms[i]);
    }
    EXPECT_EQ(view.getZvMixerPanel()->getBounds(), content.mixer);
    EXPECT_EQ(view.getZvMixerPanel()->hasFourChannels(), fourDecks);
    EXPECT_EQ(view.getZvRoutingPanel()->getBounds(), content.routing);
    EXPECT_EQ(view.getLibraryPanel().getBounds(), content.library);
    EXPECT_EQ(view.getStatusLabel().getBounds(), content.statusLabel);
    EXPECT_EQ(view.getActionButton(0).getBounds(), content.actionButtons[0]);
    EXPECT_EQ(view.getZvGoLiveButton().getBounds(), content.actionButtons[2]);
    EXPECT_EQ(view.getActionButton(5).getBounds(), content.actionButtons[6]);
}

TEST(ZvLayout, TheSwitchBuildsOnceAndGivesBackTheArrangementInForce)
{
    ViewRig rig;
    auto& view = *rig.view;
    Units units;
    units.give(view);
    view.applyUiMode(theme::UiMode::pro);

    auto& box = view.getLayoutBox();
    // EASY, PRO, SR2, MIXTRACK, ZV, then the factory models' pictures.
    EXPECT_EQ(box.getItemText(4), "ZV");
    EXPECT_EQ(box.getItemId(4), 5);
    EXPECT_EQ(view.getZvDeckPanel(1), nullptr); // nothing is built before the first switch
    box.setSelectedId(5, juce::sendNotificationSync);
    ASSERT_TRUE(view.isZvLayout());
    EXPECT_EQ(box.getSelectedId(), 5);
    // The mode stays what it was: ZV lies over it.
    EXPECT_EQ(theme::currentMode(), theme::UiMode::pro);
    EXPECT_TRUE(view.isStrippedLayout());

    std::array<juce::Component*, 10> built{view.getZvDeckPanel(1),  view.getZvDeckPanel(2),  view.getZvDeckPanel(3),
                                           view.getZvDeckPanel(4),  view.getCueLoopPanel(1), view.getCueLoopPanel(2),
                                           view.getCueLoopPanel(3), view.getCueLoopPanel(4), view.getZvMixerPanel(),
                                           view.getZvRoutingPanel()};
    for (auto* panel : built)
        ASSERT_NE(panel, nullptr);
    // A click on them leaves the keys with the view.
    EXPECT_FALSE(view.getZvDeckPanel(2)->playButton().getWantsKeyboardFocus());
    EXPECT_FALSE(view.getCueLoopPanel(1)->getPad(0).getWantsKeyboardFocus());
    EXPECT_FALSE(view.getZvMixerPanel()->crossfader().getWantsKeyboardFocus());
    EXPECT_FALSE(view.getZvRoutingPanel()->matrixButton().getWantsKeyboardFocus());
    const int children = view.getNumChildComponents();
    view.setZvLayout(true);
    EXPECT_EQ(view.getNumChildComponents(), children);
    EXPECT_EQ(view.getZvDeckPanel(1), built[0]);
    EXPECT_EQ(view.getZvRoutingPanel(), built[9]);

    // What the top bar shows and hides.
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(view.getNavTab(i).isVisible()) << i;
        EXPECT_TRUE(view.getActionButton(i).isVisible()) << i;
    }
    EXPECT_TRUE(view.getZvGoLiveButton().isVisible());
    for (auto* hidden : std::initializer_list<juce::Component*>{
             &view.getRecButton(), &view.getGoLiveButton(), &view.getCratesButton(), &view.getMicKnob(),
             &view.getMicMeter(), &view.getMicLabel(), &view.getBeatBars()})
        EXPECT_FALSE(hidden->isVisible()) << hidden->getName();
    EXPECT_FALSE(view.getDspLabel().isVisible());
    EXPECT_TRUE(view.getFourDecksButton().isVisible());
    const auto bar = ViewLayout::zvTopBar(1440, 900, 5.0);
    EXPECT_EQ(view.getNavTab(0).getBounds(), bar.navTabs[0]);
    EXPECT_EQ(view.getNavTab(5).getBounds(), bar.navTabs[5]);
    EXPECT_EQ(view.getLayoutBox().getBounds(), bar.layoutBox);
    EXPECT_EQ(view.getNavTab(0).getConnectedEdgeFlags(),
              juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    // The PRO pieces are out of sight, the effect strips stand upright in the view, the
    // waveforms lie across the middle.
    EXPECT_FALSE(view.mixerPanel.isVisible());
    EXPECT_FALSE(view.getProMeter(1)->isVisible());
    for (int n = 1; n <= 4; ++n)
    {
        EXPECT_EQ(view.fxPanelFor(n)->getParentComponent(), &view) << n;
        EXPECT_FALSE(view.fxPanelFor(n)->isHorizontal()) << n;
        EXPECT_FALSE(view.waveformFor(n).isVertical()) << n;
    }
    expectZvPlaces(view, false);

    // Four decks in ZV: decks C and D join, with their CTRL buttons.
    view.setFourDeckMode(true);
    expectZvPlaces(view, true);
    view.setFourDeckMode(false);
    expectZvPlaces(view, false);

    // PRO asked for while ZV shows keeps ZV's picture.
    view.applyUiMode(theme::UiMode::pro);
    EXPECT_EQ(box.getSelectedId(), 5);
    EXPECT_FALSE(view.waveformFor(1).isVertical());
    expectZvPlaces(view, false);

    // Leaving while PRO is the mode returns to PRO and to its selector id.
    view.setZvLayout(false);
    EXPECT_FALSE(view.isZvLayout());
    EXPECT_EQ(box.getSelectedId(), 2);
    const auto pro = ViewLayout::pro(1440, 900, false, true, 0.38);
    EXPECT_EQ(view.deckPanelFor(1).getBounds(), pro.deckPanels[0]);
    EXPECT_EQ(view.getProMeter(2)->getBounds(), pro.meters[1]);
    EXPECT_TRUE(view.getProMeter(2)->isVisible());
    EXPECT_TRUE(view.waveformFor(2).isVertical());
    EXPECT_FALSE(view.mixerPanel.isVisible());
    EXPECT_TRUE(view.getRecButton().isVisible());
    EXPECT_TRUE(view.getBeatBars().isVisible());
    EXPECT_EQ(view.getStatusLabel().getBounds(), ViewLayout::topBar(1440, 900, 5.0).statusLabel);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(view.getNavTab(i).isVisible()) << i;
    EXPECT_FALSE(view.getZvGoLiveButton().isVisible());
    for (auto* panel : built)
        EXPECT_FALSE(panel->isVisible());
    // Docked again, horizontal: PRO wants no strips, EASY those of decks 1 and 2.
    for (int n = 1; n <= 4; ++n)
    {
        EXPECT_EQ(view.fxPanelFor(n)->getParentComponent(), &view.deckPanelFor(n)) << n;
        EXPECT_TRUE(view.fxPanelFor(n)->isHorizontal()) << n;
    }
    box.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(theme::currentMode(), theme::UiMode::easy);
    EXPECT_TRUE(view.fxPanelFor(1)->isVisible());
    EXPECT_FALSE(view.fxPanelFor(3)->isVisible());
    EXPECT_EQ(view.deckPanelFor(1).getBounds(), ViewLayout::easy(1440, 900, false, true, 0.38).deckPanels[0]);

    // The next switch reuses what the first one built.
    box.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(view.getZvMixerPanel(), built[8]);
    EXPECT_EQ(view.getNumChildComponents(), children);
    expectZvPlaces(view, false);

    // Effect units that arrive while ZV shows stand in the view, and dock on the way out.
    Units later;
    later.give(view);
    EXPECT_EQ(view.fxPanelFor(1)->getParentComponent(), &view);
    expectZvPlaces(view, false);
    view.setZvLayout(false);
    EXPECT_EQ(view.fxPanelFor(1)->getParentComponent(), &view.deckPanelFor(1));
    EXPECT_EQ(box.getSelectedId(), 1);
}

// The summary asks the routing hook the view held when the summary was built; a hook
// still empty then leaves it empty.
TEST(ZvLayout, TheRoutingSummaryKeepsTheHookItWasBuiltWith)
{
    const auto stateNamed = [](const juce::String& rig)
    {
        RoutingPanel::State state;
        state.rig = rig;
        RoutingPanel::Row master;
        master.name = "Master";
        master.hasBus = true;
        state.rows.push_back(master);
        return state;
    };
    {
        ViewRig rig;
        rig.view->routingState = [&] { return stateNamed("first rig"); };
        rig.view->setZvLayout(true);
        auto* summary = rig.view->getZvRoutingPanel();
        EXPECT_EQ(summary->shownRig(), "first rig");
        ASSERT_EQ(summary->shownLines().size(), 1u);
        rig.view->routingState = [&] { return stateNamed("second rig"); };
        summary->refresh();
        EXPECT_EQ(summary->shownRig(), "first rig");
        rig.view->setZvLayout(false);
    }
    {
        ViewRig rig;
        rig.view->setZvLayout(true);
        rig.view->routingState = [&] { return stateNamed("late rig"); };
        rig.view->getZvRoutingPanel()->refresh();
        EXPECT_TRUE(rig.view->getZvRoutingPanel()->shownLines().empty());
        rig.view->setZvLayout(false);
    }
}

// ---- Tabs and action bar -------------------------------------------------------------

TEST(ZvActionBar, TheButtonsLightOnlyAfterTheEngine)
{
    ViewRig rig;
    auto& view = *rig.view;
    view.setZvLayout(true);
    const char* texts[] = {"AUTOMIX", "KARAOKE", "REC", "SAMPLER", "SLICER", "AUTOPLAY"};
    const char* tabs[] = {"PERFORMANCE", "LIBRARY", "SAMPLER", "EFFECTS", "VIDEO", "SETTINGS"};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(view.getActionButton(i).getButtonText(), texts[i]);
        EXPECT_FALSE(view.getActionButton(i).getClickingTogglesState()) << texts[i];
        EXPECT_TRUE(view.getActionButton(i).getTooltip().isNotEmpty()) << texts[i];
        EXPECT_EQ(view.getNavTab(i).getButtonText(), tabs[i]);
        EXPECT_FALSE(view.getNavTab(i).getClickingTogglesState()) << tabs[i];
    }
    EXPECT_EQ(view.getActionButton(2).findColour(juce::TextButton::buttonOnColourId), theme::danger);
    EXPECT_EQ(view.getActionButton(4).findColour(juce::TextButton::buttonOnColourId), theme::accent);

    // Fresh decks sing (vocals at 1), so karaoke is off; 0.38 is the decks' share.
    view.refreshZvButtons();
    EXPECT_FALSE(view.getActionButton(1).getToggleState());
    EXPECT_TRUE(view.getNavTab(0).getToggleState());
    EXPECT_FALSE(view.getNavTab(1).getToggleState());

    // SAMPLER without a sampler opens nothing and never lights. AUTOMIX with nothing
    // playing says why it cannot start and stays dark, as the engine is.
    view.getActionButton(3).triggerClick();
    view.getActionButton(0).triggerClick();
    testkit::runMessageLoopFor(100);
    EXPECT_FALSE(view.getActionButton(3).getToggleState());
    EXPECT_EQ(view.getActionButton(0).getToggleState(), view.isAutoMixOn());
    EXPECT_TRUE(view.getLastStatus().isNotEmpty());

    // The recorder started elsewhere (the top bar's REC) lights the bar's REC on the
    // next tick, and its end puts it out.
    rig.recorder.prepare(48000.0, 2);
    view.getRecButton().triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return rig.recorder.isRecording(); }, 2000));
    EXPECT_FALSE(view.getActionButton(2).getToggleState());
    view.timerCallback();
    EXPECT_TRUE(view.getActionButton(2).getToggleState());
    rig.recorder.stop();
    view.timerCallback();
    EXPECT_FALSE(view.getActionButton(2).getToggleState());

    // Outside ZV nothing is lit, whatever the engine does.
    view.setZvLayout(false);
    ASSERT_TRUE(rig.recorder.start(Recorder::makeTimestampedFile()));
    view.timerCallback();
    view.refreshZvButtons();
    EXPECT_FALSE(view.getActionButton(2).getToggleState());
    rig.recorder.stop();
}

TEST(ZvActionBar, KaraokeTakesTheVocalsOutOfEveryDeckAndBack)
{
    struct Press
    {
        float vocalsAfter;
        const char* status;
        const char* logLine;
    };
    struct Case
    {
        const char* label;
        std::array<float, 4> vocals;
        std::vector<Press> presses;
    };
    const Case cases[] = {
        // Deck B at 0.3 comes back at 1.0 with the others.
        {"decks A and B at 1.0 and 0.3",
         {1.0f, 0.3f, 1.0f, 1.0f},
         {{0.0f, "karaoke on - vocals out on every deck", "karaoke: vocals out"},
          {1.0f, "karaoke off - vocals back", "karaoke: vocals back"}}},
        // Exactly half counts as out.
        {"every deck at 0.5", {0.5f, 0.5f, 0.5f, 0.5f}, {{1.0f, "karaoke off - vocals back", "karaoke: vocals back"}}},
        // One deck singing, on a deck not even on screen, is enough to take them out.
        {"only deck D sings", {0.0f, 0.0f, 0.0f, 0.8f}, {{0.0f, "karaoke on - vocals out on every deck", nullptr}}},
    };
    ViewRig rig;
    auto& view = *rig.view;
    view.setZvLayout(true);
    rig.deck(2).setStemLevel(0, 0.7f); // the other stems are not touched
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        for (int n = 1; n <= 4; ++n)
            rig.deck(n).setStemLevel(3, c.vocals[(size_t)n - 1]);
        for (const auto& press : c.presses)
        {
            testkit::LogCapture log;
            view.getActionButton(1).triggerClick();
            testkit::runMessageLoopFor(50);
            for (int n = 1; n <= 4; ++n)
                EXPECT_EQ(rig.deck(n).getStemLevel(3), press.vocalsAfter) << "deck " << n;
            EXPECT_EQ(view.getLastStatus(), press.status);
            if (press.logLine != nullptr)
            {
                EXPECT_TRUE(log.hasLine(press.logLine));
            }
            EXPECT_EQ(view.karaokeOn(), press.vocalsAfter == 0.0f);
            EXPECT_EQ(view.getActionButton(1).getToggleState(), view.karaokeOn());
        }
    }
    EXPECT_EQ(rig.deck(2).getStemLevel(0), 0.7f);
}

TEST(ZvActionBar, TheSlicerSwitchesDecksAAndBOnly)
{
    ViewRig rig;
    auto& view = *rig.view;
    view.setFourDeckMode(true);
    view.setZvLayout(true);
    view.deckPanelFor(1).setPadMode(DeckPanel::slicer);
    view.deckPanelFor(3).setPadMode(DeckPanel::slicer);
    EXPECT_FALSE(view.slicerOn());

    struct Step
    {
        DeckPanel::PadMode decksAAndB;
        const char* status;
    };
    for (const auto& step :
         {Step{DeckPanel::slicer, "slicer on both decks"}, Step{DeckPanel::hotCue, "pads back to hot cues"}})
    {
        SCOPED_TRACE(step.status);
        view.getActionButton(4).triggerClick();
        ASSERT_TRUE(testkit::runMessageLoopUntil(
            [&]
            {
                return view.deckPanelFor(1).getPadMode() == step.decksAAndB &&
                       view.deckPanelFor(2).getPadMode() == step.decksAAndB;
            },
            2000));
        EXPECT_EQ(view.getLastStatus(), step.status);
        // The modes change by the pads' posted clicks; the next tick lights the button.
        EXPECT_TRUE(testkit::runMessageLoopUntil(
            [&] { return view.getActionButton(4).getToggleState() == (step.decksAAndB == DeckPanel::slicer); }, 2000));
        // Decks C and D keep their pads.
        EXPECT_EQ(view.deckPanelFor(3).getPadMode(), DeckPanel::slicer);
        EXPECT_EQ(view.deckPanelFor(4).getPadMode(), DeckPanel::hotCue);
    }
    view.setFourDeckMode(false);
}

TEST(ZvActionBar, RecIsTheMasterRecordingWithItsLengthAndFile)
{
    ViewRig rig;
    auto& view = *rig.view;
    view.setZvLayout(true);
    auto& rec = view.getActionButton(2);
    rig.recorder.prepare(48000.0, 2);
    rec.triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return rig.recorder.isRecording(); }, 2000));
    EXPECT_TRUE(rec.getToggleState());
    const auto file = rig.recorder.getFile();
    EXPECT_EQ(view.getLastStatus(), "recording to " + file.getFileName());

    // 12.34 s of a quiet tone, ten times faster than played, so the disk keeps up.
    constexpr int frames = 592320, block = 4800;
    juce::AudioBuffer<float> buffer(2, block);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < block; ++i)
            buffer.setSample(channel, i, 0.1f * std::sin(0.05f * (float)i));
    for (int written = 0; written < frames; written += block)
    {
        rig.recorder.write(buffer.getArrayOfReadPointers(), 2, juce::jmin(block, frames - written));
        juce::Thread::sleep(10);
    }
    ASSERT_FALSE(rig.recorder.hadDropouts());
    rec.triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(view.getLastStatus(), "recorded 12.3 s to " + file.getFileName());
    EXPECT_FALSE(rec.getToggleState());
    EXPECT_FALSE(rig.recorder.isRecording());
}

TEST(ZvTabs, TheShareTabsMoveTheLibraryEvenWhereItIsHidden)
{
    ViewRig rig;
    auto& view = *rig.view;
    view.setLibraryVisible(false);
    view.setZvLayout(true);
    // ZV always shows the library.
    EXPECT_TRUE(view.getLibraryPanel().isVisible());

    view.getNavTab(1).triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return view.getBrowserFraction() == 0.85; }, 2000));
    EXPECT_EQ(appSettings().getDoubleValue("browserFraction", 0.0), 0.85);
    EXPECT_EQ(view.getLibraryPanel().getBounds(), ViewLayout::zv(1440, 900, false, 0.85, false, {}).library);
    EXPECT_TRUE(view.getNavTab(1).getToggleState());
    EXPECT_FALSE(view.getNavTab(0).getToggleState());

    // Back in EASY the library stays hidden as the DJ left it, and takes the share once
    // it shows.
    view.setZvLayout(false);
    EXPECT_FALSE(view.getLibraryPanel().isVisible());
    view.setLibraryVisible(true);
    EXPECT_EQ(view.getLibraryPanel().getBounds(), ViewLayout::easy(1440, 900, false, true, 0.85).library);

    view.setZvLayout(true);
    view.getNavTab(0).triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return view.getBrowserFraction() == 0.15; }, 2000));
    EXPECT_TRUE(view.getNavTab(0).getToggleState());
    EXPECT_EQ(view.getLibraryPanel().getHeight(), 108); // the 140-row band less its bar
    view.setZvLayout(false);
}

// Every id of the vocabulary is answered in ZV, the panels' own included.
TEST(ZvLayout, TheActionTestFindsNothingUnanswered)
{
    ViewRig rig;
    auto& view = *rig.view;
    Units units;
    units.give(view);
    Sampler sampler;
    view.sampler = &sampler;
    view.setZvLayout(true);
    EXPECT_EQ(view.runActionTestForTesting("zv"), juce::StringArray());
    view.setFourDeckMode(true);
    EXPECT_EQ(view.runActionTestForTesting("zv four"), juce::StringArray());
    testkit::runMessageLoopFor(300); // the posted button clicks
    view.setFourDeckMode(false);
    view.setZvLayout(false);
}

// ---- The screen ----------------------------------------------------------------------

TEST(ZvScreen, TwoAndFourDecksAt1440By900)
{
    ViewRig rig;
    auto& view = *rig.view;
    Units units;
    units.give(view);
    view.routingState = []
    {
        RoutingPanel::State state;
        state.rig = "Internal mixer";
        RoutingPanel::Device card;
        card.id = 1;
        card.name = "Scarlett 4i4 USB";
        card.outputs = 4;
        card.master = card.open = true;
        state.devices.push_back(card);
        const auto row = [](const char* name, bool routed, int channel)
        {
            RoutingPanel::Row r;
            r.name = name;
            r.hasBus = true;
            r.routed = routed;
            r.device = 1;
            r.channel = channel;
            return r;
        };
        state.rows = {row("Master", true, 0), row("Headphones (cue)", true, 2), row("Booth", false, 0),
                      row("Sampler", false, 0)};
        return state;
    };
    testkit::loadAnalysed(rig, 1, testkit::analysedClickTrack(rig, {"Deck One.wav", 124.0, 40.0}));
    testkit::loadAnalysed(rig, 2, testkit::analysedClickTrack(rig, {"Deck Two.wav", 128.0, 40.0}));
    testkit::ViewOnScreen onScreen(view);
    view.getLayoutBox().setSelectedId(5, juce::sendNotificationSync);
    view.getActionButton(1).triggerClick(); // KARAOKE lit: every deck's vocals out

    struct Shot
    {
        const char* name;
        int width, height;
        bool fourDecks;
    };
    // The Part's screen, and a laptop's.
    for (const auto& shot : {Shot{"zv-two-decks.png", 1440, 900, false}, Shot{"zv-four-decks.png", 1440, 900, true},
                             Shot{"zv-two-decks-1280x720.png", 1280, 720, false}})
    {
        SCOPED_TRACE(shot.name);
        view.setSize(shot.width, shot.height);
        view.setFourDeckMode(shot.fourDecks);
        testkit::runMessageLoopFor(400); // the panels' own timers read their decks
        const auto image = view.createComponentSnapshot(view.getLocalBounds());
        EXPECT_TRUE(testkit::savePicture(image, shot.name).existsAsFile());

        // Every tab and action button shows its whole text: none is cut short.
        for (int i = 0; i < 6; ++i)
        {
            for (auto* button : {&view.getNavTab(i), &view.getActionButton(i)})
            {
                const auto font = button->getLookAndFeel().getTextButtonFont(*button, button->getHeight());
                EXPECT_LE(font.getStringWidthFloat(button->getButtonText()), (float)button->getWidth() - 4.0f)
                    << button->getButtonText();
            }
        }
        // Nothing in the bottom bar or the top bar overlaps its neighbour.
        std::vector<juce::Component*> bottom{
            &view.getActionButton(0),  &view.getActionButton(1),
            &view.getZvGoLiveButton(), &view.getActionButton(2),
            &view.getActionButton(3),  &view.getActionButton(4),
            &view.getActionButton(5),  const_cast<juce::Label*>(&view.getStatusLabel())};
        for (size_t i = 1; i < bottom.size(); ++i)
            EXPECT_LE(bottom[i - 1]->getRight(), bottom[i]->getX()) << i;
        EXPECT_LE(view.getNavTab(5).getRight(), view.getFourDecksButton().getX());
        EXPECT_LE(view.getFourDecksButton().getRight(), view.getMasterMeter().getX());
    }
    view.setFourDeckMode(false);
    view.setZvLayout(false);
}
} // namespace
} // namespace zorvan
