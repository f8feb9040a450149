#include "app/panels/library/FileBrowserPanel.h"
#include "app/panels/sampler/SampleListPanel.h"
#include "app/panels/sampler/SamplerPanel.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "app/view/ViewLayout.h"
#include "engine/sampler/Sampler.h"
#include "tests/support/Fixtures.h"
#include "tests/view/ViewRig.h"

#include <algorithm>

namespace zorvan
{
namespace
{
using testkit::runMessageLoopFor;
using testkit::runMessageLoopUntil;
using testkit::ViewRig;

template <typename Type> Type* findChild(juce::Component& parent, const std::function<bool(Type&)>& wanted = {})
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*>(child); typed != nullptr && (!wanted || wanted(*typed)))
            return typed;
        if (auto* deeper = findChild<Type>(*child, wanted))
            return deeper;
    }
    return nullptr;
}

juce::TextButton* buttonIn(juce::Component& parent, const juce::String& text)
{
    return findChild<juce::TextButton>(parent, [&](juce::TextButton& b) { return b.getButtonText() == text; });
}

void writeTinyWav(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(fixtures::writeWav(file, fixtures::tone(440.0, 0.2, 48000.0), 48000.0));
}

// Opens the browser on the folder and selects the file once the tree lists it.
FileBrowserPanel* browseAndSelect(PerformanceView& view, const juce::File& folder, const juce::File& file)
{
    view.showFilesPanel();
    auto* panel = view.getFilesPanel();
    if (panel == nullptr)
        return nullptr;
    panel->setBrowseRoot(folder);
    auto* tree = findChild<juce::FileTreeComponent>(*panel);
    if (tree == nullptr ||
        !runMessageLoopUntil([&] { return !panel->isListing() && tree->getNumRowsInTree() >= 1; }, 10000))
        return nullptr;
    runMessageLoopFor(200); // the list's last change message rebuilds the rows
    tree->setSelectedFile(file);
    return panel;
}

void rightClick(juce::Component& target)
{
    testkit::clickThroughPeer(target, juce::ModifierKeys::rightButtonModifier);
}

// A sampler as the engine has it once the device opened.
struct PreparedSampler
{
    PreparedSampler() { sampler.prepare(48000.0, 512); }
    Sampler sampler;
};

// The view, the file browser and the sampler as the DJ sees them.
juce::Image screenWithWindows(PerformanceView& view)
{
    return testkit::screenWithWindows(view, {view.getFilesDialog(), view.getSamplerDialog()});
}

using testkit::ViewOnScreen;

struct DockCase
{
    int width, height;
    float progress;
    juce::Rectangle<int> bounds;
    int taken;
};

TEST(ViewPanels, TheDockSlidesUpFromTheBottomOfTheContentArea)
{
    const DockCase cases[] = {
        {1440, 900, 0.0f, {}, 0},                    // hidden: nothing placed
        {1440, 900, 1.0f, {8, 694, 1424, 198}, 204}, // 22 % of the height
        {1440, 900, 0.5f, {8, 743, 1424, 198}, 155}, // eased out: 3/4 of it shows
        {1440, 900, 0.1f, {8, 854, 1424, 198}, 44},
        {800, 300, 1.0f, {8, 182, 784, 110}, 116},     // never below 110 pixels
        {1920, 1400, 1.0f, {8, 1172, 1904, 220}, 226}, // never above 220 pixels
        {800, 100, 1.0f, {8, -18, 784, 110}, 32},      // takes at most the content area
    };
    for (const auto& c : cases)
    {
        const auto place = ViewLayout::sampleDock(c.width, c.height, c.progress);
        EXPECT_EQ(place.bounds, c.bounds) << c.width << " x " << c.height << " at " << c.progress;
        EXPECT_EQ(place.taken, c.taken) << c.width << " x " << c.height << " at " << c.progress;
    }
}

TEST(ViewPanels, TheFilesButtonOpensOneBrowserWindowThatIsNotModal)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto* files = buttonIn(rig.view->getLibraryPanel(), "FILES");
    ASSERT_NE(files, nullptr);

    files->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return rig.view->getFilesDialog() != nullptr; }, 5000));
    auto* window = rig.view->getFilesDialog();
    EXPECT_EQ(window->getName(), "Files");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isResizable());
    ASSERT_NE(rig.view->getFilesPanel(), nullptr);
    runMessageLoopFor(300);
    EXPECT_EQ(window->getWidth(), 560);
    EXPECT_EQ(rig.view->getFilesPanel()->getWidth(), 560);
    EXPECT_EQ(rig.view->getFilesPanel()->getHeight(), 620);
    // The decks stay in reach: nothing is modal.
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);

    // A second request brings the same window forward.
    files->triggerClick();
    runMessageLoopFor(50);
    EXPECT_EQ(rig.view->getFilesDialog(), window);

    // Closed, the window goes with its panel; asked again, a new one comes with its hooks.
    window->closeButtonPressed();
    ASSERT_TRUE(runMessageLoopUntil([&] { return rig.view->getFilesDialog() == nullptr; }, 5000));
    rig.view->showFilesPanel();
    ASSERT_NE(rig.view->getFilesPanel(), nullptr);
    EXPECT_TRUE(rig.view->getFilesPanel()->loadFile != nullptr);

    // Closed and asked again before the closed one is deleted: a fresh window all the same.
    rig.view->getFilesDialog()->closeButtonPressed();
    rig.view->showFilesPanel();
    ASSERT_NE(rig.view->getFilesDialog(), nullptr);
    runMessageLoopFor(100);
    ASSERT_NE(rig.view->getFilesDialog(), nullptr);
    EXPECT_TRUE(rig.view->getFilesDialog()->isVisible());
}

TEST(ViewPanels, LoadAInTheBrowserPutsTheFileOnDeckA)
{
    ViewRig rig;
    const auto track = rig.track("From the browser.wav", 2.0);
    auto* panel = browseAndSelect(*rig.view, rig.folder.path(), track);
    ASSERT_NE(panel, nullptr);

    auto* loadA = buttonIn(*panel, "LOAD A");
    ASSERT_NE(loadA, nullptr);
    ASSERT_TRUE(loadA->isEnabled());
    loadA->triggerClick();
    EXPECT_TRUE(rig.waitForTrack(1, track));
    EXPECT_EQ(rig.deck(2).getCurrentTrackPath(), "");
}

TEST(ViewPanels, CratePlansFromTheBrowserReachTheLibrary)
{
    juce::StringArray statuses; // outlives the view, which may show a status as it goes
    ViewRig rig;
    rig.view->setLibraryVisible(false);
    const auto root = rig.folder.file("Crate Root");
    writeTinyWav(root.getChildFile("House").getChildFile("one.wav"));
    writeTinyWav(root.getChildFile("Reggae").getChildFile("two.wav"));
    rig.view->showFilesPanel();
    auto* panel = rig.view->getFilesPanel();
    ASSERT_NE(panel, nullptr);

    // "Crates from this folder and its subfolders": the library is shown, imports the
    // folder and stores the folder's crate and one per sub-folder.
    rig.view->onStatusShown = [&statuses](const juce::String& line) { statuses.add(line); };
    panel->applyMenuChoice(FileBrowserPanel::cratesFromSubfolders, FileBrowserPanel::menuTargetFor(root));
    EXPECT_TRUE(rig.view->isLibraryVisible());
    ASSERT_TRUE(runMessageLoopUntil([&] { return rig.library.listSmartCrates().size() == 3; }, 20000));
    juce::StringArray names;
    for (const auto& crate : rig.library.listSmartCrates())
        names.add(crate.name + " | " + crate.query);
    const auto rootPath = root.getFullPathName();
    EXPECT_TRUE(names.contains("Crate Root | path startswith \"" + rootPath + "/\"")) << names.joinIntoString("\n");
    EXPECT_TRUE(names.contains("Crate Root / House | path startswith \"" + rootPath + "/House/\""))
        << names.joinIntoString("\n");
    // The crate analyser may already have shown "analysis finished" over it.
    ASSERT_TRUE(runMessageLoopUntil([&] { return statuses.contains("2 tracks from Crate Root, 3 crates"); }, 5000))
        << statuses.joinIntoString(" / ");
    rig.view->onStatusShown = nullptr;

    // A smart-crate entry opens the library's editor filled with the folder's rule.
    rig.view->setLibraryVisible(false);
    const auto house = root.getChildFile("House");
    panel->applyMenuChoice(FileBrowserPanel::smartEditRule, FileBrowserPanel::menuTargetFor(house));
    EXPECT_TRUE(rig.view->isLibraryVisible());
    auto* editor = rig.view->getLibraryPanel().getSmartCrateEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getTextEditorContents("name"), "House");
    EXPECT_EQ(editor->getTextEditorContents("rule"), "path startswith \"" + house.getFullPathName() + "/\"");
    editor->exitModalState(0);
    runMessageLoopFor(50);

    // The browser's own status lines reach the view's status line.
    const auto bothQuotes = rig.folder.file("The \"Best\" Rock'n'Roll");
    bothQuotes.createDirectory();
    panel->applyMenuChoice(FileBrowserPanel::smartBpm, FileBrowserPanel::menuTargetFor(bothQuotes));
    EXPECT_EQ(rig.view->getLastStatus(),
              "cannot make a rule for The \"Best\" Rock'n'Roll - its path holds both kinds of quote");
}

TEST(ViewPanels, TheSamplerWindowReachesTheSourceHookAndSlidesTheDockIn)
{
    PreparedSampler prepared; // outlives the view, as in the main window
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    // Before the engine start has handed over a sampler nothing opens.
    rig.view->showSamplerPanel();
    rig.view->showSampleDock(true);
    EXPECT_EQ(rig.view->getSamplerDialog(), nullptr);
    EXPECT_EQ(rig.view->getSampleDock(), nullptr);
    EXPECT_FALSE(rig.view->isSampleDockShown());
    EXPECT_FALSE(rig.view->isSampleDockSliding());

    auto& sampler = prepared.sampler;
    rig.view->sampler = &sampler;
    rig.view->showSamplerPanel();
    auto* window = rig.view->getSamplerDialog();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Sampler");
    EXPECT_FALSE(window->isResizable());
    auto* panel = rig.view->getSamplerPanel();
    ASSERT_NE(panel, nullptr);
    // The window keeps the panel's own size once the window system has answered.
    runMessageLoopFor(300);
    EXPECT_EQ(window->getBounds().getWidth(), 420);
    EXPECT_EQ(window->getBounds().getHeight(), 300);
    EXPECT_EQ(panel->getBounds().getWidth(), 420);
    rig.view->showSamplerPanel();
    EXPECT_EQ(rig.view->getSamplerDialog(), window);

    // The source combo reaches the shell's hook; an empty hook is skipped.
    auto* source = findChild<juce::ComboBox>(*panel);
    ASSERT_NE(source, nullptr);
    source->setSelectedId(3, juce::sendNotificationSync);
    std::vector<SampleSource> chosen;
    rig.view->setSampleSource = [&](SampleSource s) { chosen.push_back(s); };
    source->setSelectedId(7, juce::sendNotificationSync);
    source->setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(chosen, (std::vector<SampleSource>{sampleFromMic2, sampleFromDeck1}));

    // A right-click on the panel slides the dock in, the window staying open; the bank
    // grows to 100 slots and the list shows them all.
    const int deckHeightBefore = rig.view->deckPanelFor(1).getHeight();
    auto* firstPad = buttonIn(*panel, "1");
    ASSERT_NE(firstPad, nullptr);
    rightClick(*firstPad);
    EXPECT_TRUE(rig.view->isSampleDockShown());
    auto* dock = rig.view->getSampleDock();
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(runMessageLoopUntil([&] { return !rig.view->isSampleDockSliding(); }, 5000));
    EXPECT_EQ(rig.view->getSampleDockProgress(), 1.0f);
    EXPECT_NE(rig.view->getSamplerDialog(), nullptr);
    EXPECT_EQ(sampler.getNumSlots(), 100);
    EXPECT_EQ(rig.view->getSampleList()->numRows(), 100);
    const auto place = ViewLayout::sampleDock(1440, 900, 1.0f);
    EXPECT_EQ(dock->getBounds(), place.bounds);
    EXPECT_EQ(place.bounds, juce::Rectangle<int>(8, 694, 1424, 198));
    // Everything else moves up out of its way.
    EXPECT_LE(rig.view->getLibraryPanel().getBottom(), place.bounds.getY() - 6);
    EXPECT_LE(rig.view->deckPanelFor(1).getHeight(), deckHeightBefore);

    // A sample put on a pad elsewhere (here, as the sampler window does) shows in the list.
    const auto sample = rig.folder.file("Air Horn.wav");
    writeTinyWav(sample);
    ASSERT_TRUE(sampler.load(4, sample));
    EXPECT_TRUE(runMessageLoopUntil(
        [&] { return buttonIn(rig.view->getSampleList()->getRow(4), "Air Horn") != nullptr; }, 5000));
    // The dock's own list reports through the view's status line.
    const auto empty = rig.folder.file("no samples here");
    empty.createDirectory();
    rig.view->getSampleList()->loadFolderChosen(empty);
    EXPECT_EQ(rig.view->getLastStatus(), "no samples in that folder");

    // Showing again makes no second dock and only restarts the slide.
    rig.view->showSampleDock(true);
    EXPECT_EQ(rig.view->getSampleDock(), dock);

    // CLOSE halfway through a slide-in reverses from there; the dock is hidden at 0 only.
    rig.view->showSampleDock(false);
    ASSERT_TRUE(runMessageLoopUntil([&] { return !rig.view->isSampleDockSliding(); }, 5000));
    EXPECT_FALSE(dock->isVisible());
    rig.view->showSampleDock(true);
    for (int step = 0; step < 5; ++step)
        rig.view->stepSampleDock();
    EXPECT_NEAR(rig.view->getSampleDockProgress(), 0.5f, 1e-4f);
    rig.view->getSampleDockCloseButton()->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !rig.view->isSampleDockShown(); }, 5000));
    // On a busy machine the slide may already have ended by the time the loop returns.
    EXPECT_TRUE(dock->isVisible() || rig.view->getSampleDockProgress() == 0.0f) << rig.view->getSampleDockProgress();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !rig.view->isSampleDockSliding(); }, 5000));
    EXPECT_EQ(rig.view->getSampleDockProgress(), 0.0f);
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(rig.view->deckPanelFor(1).getHeight(), deckHeightBefore);

    // A deck's SAMPLER pads reach the same bank and toggle the dock.
    auto& deckPanel = rig.view->deckPanelFor(2);
    ASSERT_TRUE(sampler.load(0, sample));
    EXPECT_TRUE(deckPanel.isPadLoaded(0));
    EXPECT_EQ(deckPanel.getPadName(0), "Air Horn");
    deckPanel.onShowSampleBank();
    EXPECT_TRUE(rig.view->isSampleDockShown());
    deckPanel.onShowSampleBank();
    EXPECT_FALSE(rig.view->isSampleDockShown());
}

TEST(ViewPanels, WindowsAndDockGoWithTheView)
{
    PreparedSampler prepared;
    ViewRig rig;
    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();
    rig.view->sampler = &prepared.sampler;
    rig.view->showFilesPanel();
    rig.view->showSamplerPanel();
    rig.view->showSampleDock(true);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopBefore + 2);

    // A window closed just before the view goes: its posted deletion must find nothing.
    rig.view->getSamplerDialog()->closeButtonPressed();
    juce::Component::SafePointer<juce::Component> files(rig.view->getFilesDialog());
    rig.view.reset();
    EXPECT_EQ(files.getComponent(), nullptr);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopBefore);
    runMessageLoopFor(100);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopBefore);
}

TEST(ViewPanels, ScreenshotWithTheFilesAndSamplerWindowsOpen)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        PreparedSampler prepared;
        ViewRig rig;
        auto& sampler = prepared.sampler;
        ViewOnScreen onScreen(*rig.view);
        rig.view->sampler = &sampler;
        rig.listTracks(8);
        rig.loadNow(1, rig.track("Opening Groove.wav", 3.0));

        const auto samples = rig.folder.file("samples");
        for (const auto* name : {"Air Horn", "Rewind", "Laser", "Vocal Hey"})
            writeTinyWav(samples.getChildFile(juce::String(name) + ".wav"));
        for (const auto* name : {"Deep House", "Disco Edits", "Reggae"})
            writeTinyWav(rig.folder.file(name).getChildFile("intro.wav"));
        int slot = 0;
        for (const auto* name : {"Air Horn", "Rewind", "Laser", "Vocal Hey"})
            EXPECT_TRUE(sampler.load(slot++, samples.getChildFile(juce::String(name) + ".wav")));

        ASSERT_NE(browseAndSelect(*rig.view, rig.folder.path(), rig.folder.file("Opening Groove.wav")), nullptr);

        rig.view->showSamplerPanel();
        ASSERT_NE(rig.view->getSamplerDialog(), nullptr);
        // The two windows side by side, as a DJ would arrange them, once the window
        // system has placed them.
        runMessageLoopFor(200);
        rig.view->getFilesDialog()->setTopLeftPosition(120, 140);
        rig.view->getSamplerDialog()->setTopLeftPosition(760, 200);
        runMessageLoopFor(200);
        rig.view->showSampleDock(true);
        ASSERT_TRUE(runMessageLoopUntil([&] { return !rig.view->isSampleDockSliding(); }, 5000));
        rig.view->setStatusMessage("sampler 4: Vocal Hey.wav");
        runMessageLoopFor(100);
        testkit::savePicture(screenWithWindows(*rig.view), "view-files-sampler.png");

        rig.view->getFilesDialog()->closeButtonPressed();
        rig.view->getSamplerDialog()->closeButtonPressed();
        runMessageLoopFor(50);
        testkit::savePicture(screenWithWindows(*rig.view), "view-sample-dock.png");
        rig.view.reset();
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
