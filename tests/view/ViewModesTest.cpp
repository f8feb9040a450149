// The PRO arrangement and the EASY / PRO switch, the decks' effect strips and the top
// bar's master meter, through the real view.
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "app/view/ControllerSkins.h"
#include "app/view/ViewLayout.h"
#include "engine/foundation/AppSettings.h"
#include "engine/mixer/FxUnit.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/view/ClickTracks.h"
#include "tests/view/ViewRig.h"

namespace zorvan
{
namespace
{
using testkit::ViewRig;
using Rect = juce::Rectangle<int>;

struct ProCase
{
    const char* label;
    int width, height;
    bool fourDecks;
    std::array<Rect, 4> deckPanels, meters, waveforms;
};

TEST(ProLayout, DecksMetersAndUprightWaveforms)
{
    const ProCase cases[] = {
        // A 356-pixel centre between two 526-pixel decks: 148-pixel waveforms, no margin.
        {"1440 x 900, two decks",
         1440,
         900,
         false,
         {Rect(8, 60, 526, 420), Rect(906, 60, 526, 420), Rect(), Rect()},
         {Rect(542, 60, 22, 420), Rect(876, 60, 22, 420), Rect(), Rect()},
         {Rect(568, 60, 148, 420), Rect(724, 60, 148, 420), Rect(), Rect()}},
        // Four decks: the waveforms stop at 60 pixels; deck 2 takes what is left between
        // deck 3 and deck 4, whose meter stands at the outer edge.
        {"1440 x 900, four decks",
         1440,
         900,
         true,
         {Rect(8, 60, 526, 207), Rect(906, 60, 526, 207), Rect(8, 273, 526, 207), Rect(906, 273, 526, 207)},
         {Rect(542, 60, 22, 420), Rect(782, 60, 22, 420), Rect(636, 60, 22, 420), Rect(876, 60, 22, 420)},
         {Rect(568, 60, 60, 420), Rect(730, 60, 48, 420), Rect(662, 60, 60, 420), Rect(812, 60, 60, 420)}},
        // Below 1216 pixels the centre is 300 wide (and takes the odd pixel).
        {"1215 x 800, two decks",
         1215,
         800,
         false,
         {Rect(8, 60, 441, 420), Rect(766, 60, 441, 420), Rect(), Rect()},
         {Rect(457, 60, 22, 420), Rect(736, 60, 22, 420), Rect(), Rect()},
         {Rect(483, 60, 120, 420), Rect(611, 60, 121, 420), Rect(), Rect()}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto content = ViewLayout::pro(c.width, c.height, c.fourDecks, true, 0.38);
        const auto easy = ViewLayout::easy(c.width, c.height, c.fourDecks, true, 0.38);
        EXPECT_EQ(content.library, easy.library); // the library sits where it does in EASY
        EXPECT_TRUE(content.mixer.isEmpty());
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(content.deckPanels[i], c.deckPanels[i]) << "deck " << i + 1;
            EXPECT_EQ(content.meters[i], c.meters[i]) << "deck " << i + 1;
            EXPECT_EQ(content.waveforms[i], c.waveforms[i]) << "deck " << i + 1;
        }
    }
    // Without the library the deck area still stops at 420 pixels.
    EXPECT_EQ(ViewLayout::pro(1440, 900, false, false, 0.38).deckPanels[0], Rect(8, 60, 526, 420));
}

TEST(UiMode, TheLayoutBoxSwitchesEasyAndProBothWays)
{
    ViewRig rig;
    auto& view = *rig.view;
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), 1);
    // EASY, PRO and ZV, then SR2, MIXTRACK and the factory models with decks.
    int skins = 2;
    for (const auto& entry : skinFactoryModels())
        skins += skinMenuId(entry.model) >= 100 ? 1 : 0;
    EXPECT_EQ(view.getLayoutBox().getNumItems(), 3 + skins);
    EXPECT_EQ(theme::currentMode(), theme::UiMode::easy);
    EXPECT_EQ(theme::accent.getARGB(), 0xff35b5e5u); // the modes' one palette, from the start
    EXPECT_EQ(view.getProMeter(1), nullptr);
    EXPECT_TRUE(view.mixerPanel.isVisible());

    view.getLayoutBox().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_TRUE(view.isStrippedLayout());
    EXPECT_EQ(theme::currentMode(), theme::UiMode::pro);
    EXPECT_TRUE(appSettings().getBoolValue("proMode", false));
    EXPECT_EQ(theme::accent.getARGB(), 0xff35b5e5u);
    EXPECT_EQ(view.getChromeLookAndFeel().findColour(juce::TextButton::buttonOnColourId).getARGB(),
              theme::ZorvanLookAndFeel().findColour(juce::TextButton::buttonOnColourId).getARGB());
    EXPECT_FALSE(view.mixerPanel.isVisible());
    auto* meter1 = view.getProMeter(1);
    auto* meter3 = view.getProMeter(3);
    ASSERT_NE(meter1, nullptr);
    ASSERT_NE(meter3, nullptr);
    EXPECT_TRUE(meter1->isVisible());
    EXPECT_TRUE(view.getProMeter(2)->isVisible());
    EXPECT_FALSE(meter3->isVisible());
    EXPECT_EQ(meter1->orientation, 0);
    EXPECT_TRUE(view.deckPanelFor(1).isMinimalLayout());
    EXPECT_TRUE(view.waveformFor(2).isVertical());

    const auto pro = ViewLayout::pro(1440, 900, false, true, 0.38);
    EXPECT_EQ(view.deckPanelFor(2).getBounds(), pro.deckPanels[1]);
    EXPECT_EQ(view.waveformFor(1).getBounds(), pro.waveforms[0]);
    EXPECT_EQ(meter1->getBounds(), pro.meters[0]);
    EXPECT_EQ(view.getLibraryPanel().getBounds(), pro.library);

    // Four decks in PRO: decks C and D get their meters and upright waveforms.
    view.setFourDeckMode(true);
    const auto proFour = ViewLayout::pro(1440, 900, true, true, 0.38);
    EXPECT_TRUE(meter3->isVisible());
    EXPECT_EQ(view.getProMeter(4)->getBounds(), proFour.meters[3]);
    EXPECT_EQ(view.waveformFor(4).getBounds(), proFour.waveforms[3]);
    EXPECT_TRUE(view.waveformFor(4).isVertical());
    view.setFourDeckMode(false);
    EXPECT_FALSE(meter3->isVisible());

    view.applyUiMode(theme::UiMode::easy);
    EXPECT_FALSE(view.isStrippedLayout());
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), 1);
    EXPECT_FALSE(appSettings().getBoolValue("proMode", true));
    EXPECT_TRUE(view.mixerPanel.isVisible());
    EXPECT_FALSE(meter1->isVisible());
    EXPECT_FALSE(view.deckPanelFor(1).isMinimalLayout());
    EXPECT_FALSE(view.waveformFor(2).isVertical());
    EXPECT_EQ(view.deckPanelFor(1).getBounds(), ViewLayout::easy(1440, 900, false, true, 0.38).deckPanels[0]);

    // The meters are built once and kept.
    view.applyUiMode(theme::UiMode::pro);
    EXPECT_EQ(view.getProMeter(1), meter1);
    EXPECT_EQ(view.getProMeter(3), meter3);
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), 2);

    // The next start comes up in the mode last chosen.
    rig.view.reset();
    rig.view = std::make_unique<PerformanceView>(rig.deck(1), rig.deck(2), rig.deck(3), rig.deck(4), rig.mixer,
                                                 &rig.library, &rig.recorder);
    rig.view->setSize(1440, 900);
    EXPECT_TRUE(rig.view->isStrippedLayout());
    EXPECT_EQ(rig.view->getLayoutBox().getSelectedId(), 2);
    EXPECT_EQ(rig.view->deckPanelFor(1).getBounds(), pro.deckPanels[0]);
    rig.view->applyUiMode(theme::UiMode::easy);
}

// The meters read what the mixer panel's meters show: its decayed readings.
TEST(UiMode, TheMasterAndDeckMetersShowTheMixersReadings)
{
    ViewRig rig;
    auto& view = *rig.view;
    EXPECT_EQ(view.getMasterMeter().getBounds(), ViewLayout::topBar(1440, 900, 1.0).masterMeter);
    EXPECT_NE(view.getMasterMeter().orientation, 0); // lying down in the top bar
    view.applyUiMode(theme::UiMode::pro);

    const auto levels = [](LevelMeter& meter)
    {
        float left = -1.0f, right = -1.0f;
        meter.getLevels(left, right);
        return std::make_pair(left, right);
    };
    EXPECT_EQ(levels(view.getMasterMeter()), std::make_pair(0.0f, 0.0f));
    testkit::runMessageLoopUntil(
        [&]
        {
            view.mixerPanel.masterMeter().raise(0.5f, 0.25f);
            view.mixerPanel.stripMeter(1).raise(0.8f, 0.7f);
            return levels(view.getMasterMeter()).first > 0.4f && levels(*view.getProMeter(2)).first > 0.7f;
        },
        3000);
    const auto master = levels(view.getMasterMeter());
    EXPECT_NEAR(master.first, 0.5f, 0.1f);
    EXPECT_NEAR(master.second, 0.25f, 0.05f);
    EXPECT_EQ(levels(view.getMasterMeter()).first, view.mixerPanel.masterReadout().left);
    EXPECT_NEAR(levels(*view.getProMeter(2)).second, 0.7f, 0.1f);
    EXPECT_EQ(levels(*view.getProMeter(1)), std::make_pair(0.0f, 0.0f));
    view.applyUiMode(theme::UiMode::easy);
}

int fxStripsIn(juce::Component& deckPanel)
{
    int strips = 0;
    for (auto* child : deckPanel.getChildren())
        strips += dynamic_cast<FxPanel*>(child) != nullptr ? 1 : 0;
    return strips;
}

TEST(FxStrips, EachUnitGetsAStripInItsDeckPanelAndTheActionsReachIt)
{
    ViewRig rig;
    auto& view = *rig.view;
    testkit::loadAnalysed(rig, 1, testkit::analysedClickTrack(rig, {"Strip.wav", 126.0, 20.0}));
    std::array<FxUnit, 4> units;
    for (auto& unit : units)
        unit.prepare(48000.0, 512);

    // Before the units: deck effect ids are not handled.
    view.handleMidiAction("deck1.fx.on", 1.0f);
    EXPECT_FALSE(units[0].isEnabled());
    EXPECT_EQ(view.getLastStatus(), "Deck A: effect on / off is not wired up");

    // Twice: the second call's strips replace the first's, which go (under ASan too).
    for (int round = 0; round < 2; ++round)
    {
        view.setFxUnits(&units[0], nullptr, &units[2], nullptr);
        EXPECT_EQ(fxStripsIn(view.deckPanelFor(1)), 1);
        EXPECT_EQ(fxStripsIn(view.deckPanelFor(2)), 0);
        EXPECT_EQ(fxStripsIn(view.deckPanelFor(3)), 1);
    }
    auto* strip1 = view.fxPanelFor(1);
    ASSERT_NE(strip1, nullptr);
    EXPECT_EQ(view.fxPanelFor(2), nullptr);
    EXPECT_EQ(strip1->getParentComponent(), &view.deckPanelFor(1));
    EXPECT_TRUE(strip1->isHorizontal());
    EXPECT_TRUE(strip1->isVisible());
    EXPECT_FALSE(view.fxPanelFor(3)->isVisible()); // deck C is not on screen
    EXPECT_DOUBLE_EQ(strip1->getBpm(), 126.0);

    view.handleMidiAction("deck1.fx.on", 1.0f);
    EXPECT_TRUE(units[0].isEnabled());
    EXPECT_EQ(view.controlState("deck1.fx.on"), 1.0f);
    view.handleMidiAction("deck3.fx.amount", 0.25f);
    EXPECT_FLOAT_EQ(units[2].amount.load(), 0.25f);
    EXPECT_EQ(view.controlState("deck2.fx.on"), 0.0f);

    // Four decks stacked above the library leave no room for a strip over the pads; with
    // the library put away there is.
    view.setFourDeckMode(true);
    EXPECT_FALSE(view.fxPanelFor(3)->isVisible());
    view.setLibraryVisible(false);
    EXPECT_TRUE(view.fxPanelFor(3)->isVisible());
    EXPECT_TRUE(strip1->isVisible());
    // PRO's minimal deck panels have no strip.
    view.applyUiMode(theme::UiMode::pro);
    EXPECT_FALSE(strip1->isVisible());
    EXPECT_FALSE(view.fxPanelFor(3)->isVisible());
    view.applyUiMode(theme::UiMode::easy);
    EXPECT_TRUE(strip1->isVisible());
    EXPECT_TRUE(view.fxPanelFor(3)->isVisible());
}

// Pictures of the two modes for a person to look at, in the test's data folder and,
// when ZORVAN_SCREENSHOT_DIR is set, there too.
TEST(UiMode, ScreenshotsOfEasyAndProWithTwoAndFourDecks)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        ViewRig rig;
        auto& view = *rig.view;
        std::array<FxUnit, 4> units;
        for (auto& unit : units)
            unit.prepare(48000.0, 512);
        view.setFxUnits(&units[0], &units[1], &units[2], &units[3]);
        rig.listTracks(14);
        testkit::loadAnalysed(rig, 1, testkit::analysedClickTrack(rig, {"Opening Groove.wav", 124.0, 30.0}), 3.0);
        testkit::loadAnalysed(rig, 2, testkit::analysedClickTrack(rig, {"Second Wind.wav", 128.0, 30.0}), 7.0);
        testkit::loadAnalysed(rig, 3, testkit::analysedClickTrack(rig, {"Third Act.wav", 96.0, 30.0}), 12.0);
        testkit::loadAnalysed(rig, 4, testkit::analysedClickTrack(rig, {"Fourth Wall.wav", 110.0, 30.0}), 20.0);
        view.handleMidiAction("deck1.fx.on", 1.0f);
        view.handleMidiAction("deck2.fx.echo", 1.0f);
        view.mixerPanel.masterMeter().raise(0.6f, 0.5f);
        view.mixerPanel.stripMeter(0).raise(0.7f, 0.6f);
        view.mixerPanel.stripMeter(1).raise(0.4f, 0.45f);
        testkit::runMessageLoopFor(100);

        const auto picture = [&view](const char* name)
        {
            for (int n = 1; n <= 4; ++n)
                view.deckPanelFor(n).refreshFromDeck();
            const auto image = view.createComponentSnapshot(view.getLocalBounds());
            EXPECT_GT(testkit::savePicture(image, name).getSize(), 10000);
        };
        picture("view-easy-two-decks.png");
        view.setFourDeckMode(true);
        picture("view-easy-four-decks.png");
        view.setLibraryVisible(false); // room for the effect strips over the pads
        picture("view-easy-four-decks-strips.png");
        view.setLibraryVisible(true);
        view.applyUiMode(theme::UiMode::pro);
        picture("view-pro-four-decks.png");
        view.setFourDeckMode(false);
        picture("view-pro-two-decks.png");
        view.applyUiMode(theme::UiMode::easy);
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
