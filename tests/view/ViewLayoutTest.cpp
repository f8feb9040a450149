#include "app/view/ViewLayout.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/foundation/DataFolders.h"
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
    const auto file = dataDirectory().getChildFile(name);
    dataDirectory().createDirectory();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
    EXPECT_GT(file.getSize(), 10000);
    const auto copyTo = juce::SystemStats::getEnvironmentVariable("ZORVAN_SCREENSHOT_DIR", {});
    if (copyTo.isNotEmpty())
        file.copyFileTo(juce::File(copyTo).getChildFile(name));
}

TEST(ViewLayout, ScreenshotsOfTwoAndFourDecks)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        ViewRig rig;
        rig.listTracks(14);
        rig.loadNow(1, rig.track("Opening Groove.wav", 3.0), 1);
        rig.loadNow(2, rig.track("Second Wind.wav", 3.0));
        rig.view->handleMidiAction("deck2.pitch", 0.6f);
        rig.view->handleMidiAction("mixer.deck1.eq.low", 0.3f);
        rig.view->getLibraryPanel().moveSelection(3);
        rig.view->setStatusMessage("deck 2 left alone");
        for (auto& panel : {&rig.view->deckPanelFor(1), &rig.view->deckPanelFor(2)})
            panel->refreshFromDeck();
        screenshot(*rig.view, "view-two-decks.png");

        rig.loadNow(3, rig.track("Third Act.wav", 3.0));
        rig.view->setFourDeckMode(true);
        rig.view->handleMidiAction("deck3.master", 1.0f);
        rig.view->deckPanelFor(3).refreshFromDeck();
        screenshot(*rig.view, "view-four-decks.png");
        rig.deck(1).stop();
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
