#include "app/view/ViewLayout.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/view/ClickTracks.h"
#include "tests/view/ViewRig.h"

namespace zorvan
{
namespace
{
using testkit::ViewRig;
using Rect = juce::Rectangle<int>;

TEST(ViewLayout, TheEasyArrangementAt1440By900)
{
    ViewRig rig;
    auto& view = *rig.view;
    EXPECT_EQ(view.getLibraryPanel().getBounds(), Rect(8, 576, 1424, 316));
    EXPECT_EQ(view.getBrowserResizer().getBounds(), Rect(8, 568, 1424, 8));
    EXPECT_TRUE(view.getBrowserResizer().isVisible());
    // Under the 101-pixel waveform band and its gap: a 399-pixel deck row.
    EXPECT_EQ(view.deckPanelFor(1).getBounds(), Rect(8, 169, 526, 399));
    EXPECT_EQ(view.deckPanelFor(2).getBounds(), Rect(906, 169, 526, 399));
    EXPECT_EQ(view.mixerPanel.getBounds(), Rect(542, 169, 356, 399));
    EXPECT_FALSE(view.deckPanelFor(3).isVisible());
    EXPECT_EQ(view.getStatusLabel().getBounds(), Rect(1258, 15, 112, 21));
}

struct Arrangement
{
    const char* label;
    int width, height;
    bool fourDecks, libraryVisible;
    double fraction;
    Rect library, deck1, deck3, mixer;
};

TEST(ViewLayout, ArrangementsOfTheContentArea)
{
    const Arrangement arrangements[] = {
        // Four decks: a 132-pixel band, two rows of 181 with a 6-pixel gap.
        {"four decks",
         1440,
         900,
         true,
         true,
         0.38,
         {8, 576, 1424, 316},
         {8, 200, 526, 181},
         {8, 387, 526, 181},
         {542, 200, 356, 368}},
        // No library: the deck row stops at 420 pixels, the rest stays empty.
        {"no library", 1440, 900, false, false, 0.38, {}, {8, 234, 526, 420}, {}, {542, 234, 356, 420}},
        // Narrower than 1216 pixels: the mixer is 300 wide, and takes the odd pixel left over.
        {"narrow", 1215, 800, false, true, 0.38, {8, 514, 1199, 278}, {8, 157, 441, 349}, {}, {457, 157, 301, 349}},
        // A small share still gives the library 120 pixels.
        {"short", 1000, 400, false, true, 0.15, {8, 272, 984, 120}, {8, 154, 334, 110}, {}, {350, 154, 300, 110}},
    };
    for (const auto& a : arrangements)
    {
        SCOPED_TRACE(a.label);
        const auto content = ViewLayout::easy(a.width, a.height, a.fourDecks, a.libraryVisible, a.fraction);
        EXPECT_EQ(content.libraryShown, a.libraryVisible);
        EXPECT_EQ(content.library, a.library);
        EXPECT_EQ(content.deckPanels[0], a.deck1);
        EXPECT_EQ(content.deckPanels[2], a.deck3);
        EXPECT_EQ(content.mixer, a.mixer);
    }
}

TEST(ViewLayout, TheTopBarKeepsEverySlot)
{
    // No wordmark image: aspect 5, so the ideal mark is 200 pixels wide.
    const auto bar = ViewLayout::topBar(1440, 900, 5.0);
    EXPECT_EQ(bar.wordmark, Rect(620, 6, 200, 40));
    EXPECT_EQ(bar.dspLabel, Rect(10, 15, 56, 21));
    EXPECT_EQ(bar.gearButton, Rect(1407, 15, 22, 22));
    EXPECT_EQ(bar.recButton, Rect(568, 15, 38, 21)); // right of GO LIVE, 14 pixels off the mark
    EXPECT_EQ(bar.goLiveButton, Rect(497, 15, 66, 21));
    EXPECT_EQ(bar.cratesButton, Rect(834, 15, 58, 21));
    EXPECT_EQ(bar.layoutBox, Rect(897, 15, 86, 21));
    EXPECT_EQ(bar.fourDecksButton, Rect(988, 15, 64, 21));

    // A narrow window shrinks the mark to a third of its ideal width, never less.
    const auto narrow = ViewLayout::topBar(700, 600, 5.0);
    EXPECT_EQ(narrow.wordmark.getWidth(), 66);
    EXPECT_GE(narrow.recButton.getWidth(), 0);
}

// A picture of the screen for a person to look at, in the test's data folder and, when
// ZORVAN_SCREENSHOT_DIR is set, there too.
void screenshot(juce::Component& component, const juce::String& name)
{
    const auto image = component.createComponentSnapshot(component.getLocalBounds());
    EXPECT_GT(testkit::savePicture(image, name).getSize(), 10000);
}

// The tempo readout of a deck panel: a number, whole within the label's text area.
void expectTempoShown(DeckPanel& panel, const char* bpm)
{
    const auto& label = panel.getBpmLabel();
    EXPECT_EQ(label.getText(), bpm);
    const auto border = label.getBorderSize();
    EXPECT_LE(label.getFont().getStringWidthFloat(label.getText()),
              (float)(label.getWidth() - border.getLeftAndRight()))
        << "the tempo does not fit its label";
}

TEST(ViewLayout, ScreenshotsOfTwoAndFourDecks)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        ViewRig rig;
        rig.listTracks(14);
        testkit::loadAnalysed(rig, 1, testkit::analysedClickTrack(rig, {"Opening Groove.wav", 124.0, 30.0}), 3.0, true);
        testkit::loadAnalysed(rig, 2, testkit::analysedClickTrack(rig, {"Second Wind.wav", 128.0, 30.0}), 7.0);
        rig.view->handleMidiAction("deck2.pitch", 0.6f);
        rig.view->handleMidiAction("mixer.deck1.eq.low", 0.3f);
        rig.view->getLibraryPanel().moveSelection(3);
        rig.view->setStatusMessage("deck 2 left alone");
        for (auto& panel : {&rig.view->deckPanelFor(1), &rig.view->deckPanelFor(2)})
            panel->refreshFromDeck();
        screenshot(*rig.view, "view-two-decks.png");
        expectTempoShown(rig.view->deckPanelFor(1), "124.0");
        EXPECT_TRUE(rig.view->waveformFor(1).isVisible());
        EXPECT_FALSE(rig.view->waveformFor(3).isVisible());

        testkit::loadAnalysed(rig, 3, testkit::analysedClickTrack(rig, {"Third Act.wav", 96.0, 30.0}), 12.0);
        rig.view->setFourDeckMode(true);
        rig.view->handleMidiAction("deck3.master", 1.0f);
        for (int n = 1; n <= 4; ++n)
            rig.view->deckPanelFor(n).refreshFromDeck();
        screenshot(*rig.view, "view-four-decks.png");
        expectTempoShown(rig.view->deckPanelFor(3), "96.0");
        EXPECT_EQ(rig.view->deckPanelFor(4).getBpmLabel().getText(), "--.-");

        // A track whose analysis found no tempo (a plain tone) reads as no tempo, not as
        // one still being analysed.
        auto& deck4 = rig.deck(4);
        rig.loadNow(4, rig.track("Tone.wav", 2.0));
        deck4.waitForAnalysis();
        ASSERT_TRUE(deck4.getBeatDetection() != nullptr);
        rig.view->deckPanelFor(4).refreshFromDeck();
        EXPECT_EQ(rig.view->deckPanelFor(4).getBpmLabel().getText(), "--.-");
        rig.deck(1).stop();
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

// The length of a vertical fader's track as drawn: the extent of the track's dark fill
// along the fader's centre column in the panel's picture (the cap hides the middle).
int drawnTrackLength(const juce::Image& panelImage, const juce::Slider& fader)
{
    const juce::Colour trackFill(0xff08080a);
    const int x = fader.getBounds().getCentreX();
    int top = -1, bottom = -1;
    for (int y = fader.getY(); y < fader.getBottom(); ++y)
    {
        const auto c = panelImage.getPixelAt(x, y);
        if (std::abs(c.getRed() - trackFill.getRed()) <= 4 && std::abs(c.getGreen() - trackFill.getGreen()) <= 4 &&
            std::abs(c.getBlue() - trackFill.getBlue()) <= 4)
        {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// Four decks on a full-HD screen: the waveforms fill the band above the decks, and each
// deck panel, about 200 pixels high, keeps a pitch fader with real travel and a SYNC
// button that says SYNC.
TEST(ViewLayout, FourDecksAt1920By1080)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        ViewRig rig;
        testkit::loadAnalysed(rig, 1, testkit::analysedClickTrack(rig, {"First.wav", 174.0, 30.0}), 2.0);
        rig.view->setFourDeckMode(true);
        rig.view->setSize(1920, 1080);
        const auto content = ViewLayout::easy(1920, 1080, true, true, rig.view->getBrowserFraction());
        for (int n = 1; n <= 4; ++n)
        {
            SCOPED_TRACE("deck " + std::to_string(n));
            auto& display = rig.view->waveformFor(n);
            EXPECT_TRUE(display.isVisible());
            EXPECT_EQ(display.getBounds(), content.waveforms[(size_t)n - 1]);
            EXPECT_GE(display.getHeight(), 30);

            auto& panel = rig.view->deckPanelFor(n);
            panel.refreshFromDeck();
            EXPECT_GE(panel.getHeight(), 200);
            auto& sync = panel.getSyncButton();
            EXPECT_GE(sync.getWidth(), 28);
            const auto image = panel.createComponentSnapshot(panel.getLocalBounds());
            EXPECT_GE(drawnTrackLength(image, panel.getPitchSlider()), 96) << "pitch fader travel";
            EXPECT_GE(panel.getPad(0).getHeight(), 30);
            const auto circle = sync.getBounds().reduced(sync.getWidth() / 6);
            EXPECT_FALSE(testkit::textEndsInDot(image, circle, theme::text)) << "SYNC is cut short";
            for (auto* pad : {&panel.getPlayButton(), &panel.getCueButton()})
                EXPECT_GE(pad->getWidth(), 28);
        }
        expectTempoShown(rig.view->deckPanelFor(1), "174.0");
        screenshot(*rig.view, "view-four-decks-1920.png");
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
