/*
 * Checks the controls and windows around the decks: the microphone knob, gear and help button of
 * the top bar, and the settings, about, beat mapping and microphone windows, with the search for
 * the help documents. Tests click components or call the view's show methods and choice handlers,
 * then read the dialogs the view hands out, its last status line or the pixels of a snapshot. The
 * view holds microphones by plain pointer, so they must outlive it or be detached first. Windows
 * and menus may open and close through the message loop, so tests pump it before looking.
 */
#include "app/panels/AboutPanel.h"
#include "app/panels/PanelWindow.h"
#include "app/panels/SettingsPanel.h"
#include "app/panels/deck/BeatGridEditor.h"
#include "app/panels/inputs/MicPanel.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "app/view/ViewLayout.h"
#include "engine/foundation/AppSettings.h"
#include "engine/mixer/MicChannel.h"
#include "tests/view/ViewRig.h"

#include <cmath>

namespace zorvan
{
namespace
{
using testkit::runMessageLoopFor;
using testkit::runMessageLoopUntil;
using testkit::ViewOnScreen;
using testkit::ViewRig;

// Clicks through the window's peer, so the target has to be on screen; the tests that use it hold
// a ViewOnScreen.
void click(juce::Component& target)
{
    testkit::clickThroughPeer(target);
}

// Microphones as the engine has them once the device opened.
struct PreparedMics
{
    PreparedMics()
    {
        // Both microphones are prepared for 48 kHz and blocks of 512 samples before a test can
        // hand them to the view.
        for (auto& mic : mics)
            mic.prepare(48000.0, 512);
    }
    std::array<MicChannel, 2> mics;
};

// How many pixels of the area differ clearly from the background: something is drawn.
int inkIn(const juce::Image& image, juce::Rectangle<int> area)
{
    int ink = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            const int difference = std::abs(pixel.getRed() - theme::background.getRed()) +
                                   std::abs(pixel.getGreen() - theme::background.getGreen()) +
                                   std::abs(pixel.getBlue() - theme::background.getBlue());
            // The three channel differences are added up, so a pixel 40 lighter in each counts
            // with 120, while one 30 lighter stops at 90 and does not; the faint edges of smoothed
            // shapes drop out.
            ink += difference > 90 ? 1 : 0;
        }
    return ink;
}

// Enlarges pictures for saving; the ink is counted on the unscaled image.
juce::Image scaled(const juce::Image& image, int factor)
{
    return image.rescaled(image.getWidth() * factor, image.getHeight() * factor, juce::Graphics::highResamplingQuality);
}

using testkit::openMenuWindow;

TEST(TopBar, TheMicrophoneKnobAndItsChannelAgree)
{
    struct Case
    {
        double knob;
        float gainDb;
    };
    // The gain is 20 times the base-10 logarithm of the knob: 0.5 gives -6.02 dB and 0.001 gives
    // -60. Zero has no logarithm and takes the floor of -80 dB.
    const Case cases[] = {{0.0, -80.0f}, {0.5, -6.0206f}, {1.0, 0.0f}, {0.001, -60.0f}};
    for (const auto& c : cases)
    {
        EXPECT_NEAR(PerformanceView::micGainFor(c.knob), c.gainDb, 0.001) << c.knob;
        // The way back from -80 dB is 0.0001, not 0, so the first row expects that value.
        EXPECT_NEAR(PerformanceView::micKnobValueFor(c.gainDb), juce::jmax(c.knob, 0.0001), 0.0001) << c.gainDb;
    }
    // A gain below the floor, or one that is not a number, puts the knob at 0.
    EXPECT_EQ(PerformanceView::micKnobValueFor(-100.0f), 0.0);
    EXPECT_EQ(PerformanceView::micKnobValueFor(std::nanf("")), 0.0);

    PreparedMics prepared;
    ViewRig rig;
    auto& view = *rig.view;
    auto& knob = view.getMicKnob();
    // -1 is no level the meter gives, so a 0 read back must have been written by getLevels.
    float left = -1.0f, right = -1.0f;

    // Before the engine start: the knob turns nothing, the meter reads silence.
    knob.setValue(0.5, juce::sendNotificationSync);
    // The synchronous notification has already run the knob's handler by now, with no microphone
    // for it to write to.
    view.getMicMeter().getLevels(left, right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);

    // Only microphone 2: the meter shows it on both sides.
    view.micChannels = {nullptr, &prepared.mics[1]};
    prepared.mics[1].peak.store(0.3f);
    view.getMicMeter().getLevels(left, right);
    EXPECT_FLOAT_EQ(left, 0.3f);
    EXPECT_FLOAT_EQ(right, 0.3f);

    // Microphone 1 takes the knob's level; the knob follows a gain set elsewhere (the
    // microphone window) on the next tick.
    view.micChannels = {&prepared.mics[0], &prepared.mics[1]};
    prepared.mics[0].peak.store(0.6f);
    view.getMicMeter().getLevels(left, right);
    EXPECT_FLOAT_EQ(left, 0.6f);
    // 20 times the logarithm of 0.25 is -12.0412 dB.
    knob.setValue(0.25, juce::sendNotificationSync);
    EXPECT_NEAR(prepared.mics[0].gainDb.load(), -12.0412f, 0.001);
    prepared.mics[0].gainDb.store(-6.0206f);
    EXPECT_TRUE(runMessageLoopUntil([&] { return std::abs(knob.getValue() - 0.5) < 0.002; }, 2000));
    // A boost above the knob's top leaves the knob at the top and the channel as it is.
    prepared.mics[0].gainDb.store(6.0f);
    EXPECT_TRUE(runMessageLoopUntil([&] { return knob.getValue() == 1.0; }, 2000));
    // +6 dB would need a knob value of about 2, so the knob stops at 1.0. These 200 ms give later
    // ticks the chance to write the knob's 0 dB back over the channel, which they must not do.
    runMessageLoopFor(200);
    EXPECT_EQ(prepared.mics[0].gainDb.load(), 6.0f);
    view.micChannels = {};
}

TEST(TopBar, MicGearAndHelpAreDrawnLabelledAndUnclipped)
{
    theme::ZorvanLookAndFeel look;
    // The default look is a bare pointer to a local, so the rig lives in an inner block: its
    // components are gone before the pointer is cleared, and the pointer is cleared before the
    // look dies.
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        ViewRig rig;
        auto& view = *rig.view;
        // The width is fixed because the saved pictures cut the bar into two halves of 720.
        view.setSize(1440, 900);
        PreparedMics prepared;
        view.micChannels = {&prepared.mics[0], nullptr};
        prepared.mics[0].peak.store(0.5f);
        prepared.mics[0].gainDb.store(-6.0f);
        // Peak and gain were stored straight in the channel; the loop runs so that the view's
        // ticks can bring them to the knob and the meter.
        runMessageLoopFor(200);

        // The buttons are held against the layout function's own result for this size, so a moved
        // button needs no new numbers here.
        const auto bar = ViewLayout::topBar(view.getWidth(), view.getHeight(), 5.0);
        for (auto* control :
             std::initializer_list<juce::Component*>{&view.getMicLabel(), &view.getMicKnob(), &view.getMicMeter(),
                                                     &view.getGearButton(), &view.getHelpButton()})
        {
            EXPECT_TRUE(control->isVisible());
            EXPECT_FALSE(control->getBounds().isEmpty());
            EXPECT_TRUE(view.getLocalBounds().contains(control->getBounds()));
        }
        EXPECT_EQ(view.getGearButton().getBounds(), bar.gearButton);
        EXPECT_EQ(view.getHelpButton().getBounds(), bar.helpButton);
        EXPECT_EQ(view.getGearButton().getTooltip(), "settings");
        EXPECT_EQ(view.getHelpButton().getTooltip(), "help");
        EXPECT_EQ(view.getMicLabel().getTooltip(), "microphone settings");
        EXPECT_EQ(view.getMicKnob().getTooltip(), "microphone level");
        // "MIC" fits its label whole.
        auto& label = view.getMicLabel();
        EXPECT_LE(label.getFont().getStringWidthFloat("MIC"), (float)label.getWidth());
        EXPECT_LE(label.getFont().getHeight(), (float)label.getHeight() + 1.0f);

        const auto image = view.createComponentSnapshot({0, 0, view.getWidth(), ViewLayout::topBarHeight});
        // The gear and the question mark are drawn, and each has its hole: the middle of
        // the gear and of the ring is background again.
        EXPECT_GT(inkIn(image, bar.gearButton), 60);
        EXPECT_GT(inkIn(image, bar.helpButton), 40);
        EXPECT_EQ(inkIn(image, juce::Rectangle<int>(2, 2).withCentre(bar.gearButton.getCentre())), 0);
        EXPECT_GT(inkIn(image, bar.micLabel), 10);
        EXPECT_GT(inkIn(image, bar.micMeter), 40);
        EXPECT_GT(testkit::savePicture(scaled(image.getClippedImage({0, 0, 720, ViewLayout::topBarHeight}), 2),
                                       "top-bar-left.png")
                      .getSize(),
                  1000);
        EXPECT_GT(testkit::savePicture(scaled(image.getClippedImage({720, 0, 720, ViewLayout::topBarHeight}), 2),
                                       "top-bar-right.png")
                      .getSize(),
                  1000);
        // These microphones were declared after the rig and so die before it; the view must let go
        // of the pointers first.
        view.micChannels = {};
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST(SideWindows, TheGearOpensOneSettingsWindowAndTheDecksStayInReach)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    juce::StringArray told;
    view.settingChanged = [&](juce::String key) { told.add(key); };

    click(view.getGearButton());
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getSettingsDialog() != nullptr; }, 5000));
    auto* window = view.getSettingsDialog();
    EXPECT_EQ(window->getName(), "Settings");
    EXPECT_TRUE(window->isResizable());
    // No modal window may be open, since it would keep mouse and keys from the decks.
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
    auto* panel = dynamic_cast<SettingsPanel*>(window->getContentComponent());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getWidth(), 760);
    EXPECT_EQ(panel->getHeight(), 520);

    // The deck's PLAY is still a click away while the window is open.
    const auto track = rig.track("Reachable.wav", 4.0);
    rig.loadNow(1, track);
    view.handleMidiAction("deck1.play", 1.0f);
    EXPECT_TRUE(runMessageLoopUntil([&] { return rig.deck(1).getPlaybackState() == 1; }, 3000));

    // A second click must lead to the window already open, not to another.
    click(view.getGearButton());
    runMessageLoopFor(50);
    EXPECT_EQ(view.getSettingsDialog(), window);

    // A change of the mode applies it and reaches the shell; a font size only the shell.
    appSettings().setValue("proMode", true);
    // The callback passes just the key, so the value has to be saved before it is called.
    panel->onSettingChanged("proMode");
    EXPECT_EQ(theme::currentMode(), theme::UiMode::pro);
    EXPECT_TRUE(view.isStrippedLayout());
    // The mode is held by the theme and not by this view, so it is put back for whatever runs
    // next.
    appSettings().setValue("proMode", false);
    panel->onSettingChanged("proMode");
    EXPECT_EQ(theme::currentMode(), theme::UiMode::easy);
    panel->onSettingChanged("fontScale");
    EXPECT_EQ(told, juce::StringArray({"proMode", "proMode", "fontScale"}));

    testkit::savePicture(testkit::screenWithWindows(view, {window}), "window-settings.png");
    window->closeButtonPressed();
    // The window is gone once this holds, so the pointer taken above must not be used after it.
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getSettingsDialog() == nullptr; }, 5000));
}

TEST(SideWindows, AboutAndBeatMappingOpenAtTheirSizesOverTheDecksOnScreen)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;

    view.showAboutPanel();
    auto* about = view.getAboutDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->getName(), "About ZORVAN DECK");
    EXPECT_FALSE(about->isResizable());
    ASSERT_NE(dynamic_cast<AboutPanel*>(about->getContentComponent()), nullptr);
    view.showAboutPanel();
    EXPECT_EQ(view.getAboutDialog(), about);
    runMessageLoopFor(100);
    testkit::savePicture(testkit::screenWithWindows(view, {about}), "window-about.png");
    about->closeButtonPressed();

    for (const bool four : {false, true})
    {
        view.setFourDeckMode(four);
        view.showBeatGridEditor();
        auto* window = view.getBeatGridDialog();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getName(), "Beat mapping");
        EXPECT_TRUE(window->isResizable());
        auto* editor = dynamic_cast<BeatGridEditor*>(window->getContentComponent());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 900);
        EXPECT_EQ(editor->getHeight(), 420);
        // Counts the buttons whose whole text is one letter from A to D, so the editor's other
        // buttons stay out of it: two with two decks, four with four.
        int deckButtons = 0;
        for (auto* child : editor->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child))
                deckButtons += button->getButtonText().length() == 1 && button->getButtonText()[0] >= 'A' &&
                                       button->getButtonText()[0] <= 'D'
                                   ? 1
                                   : 0;
        EXPECT_EQ(deckButtons, four ? 4 : 2);
        EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
        runMessageLoopFor(100);
        testkit::savePicture(testkit::screenWithWindows(view, {window}),
                             four ? "window-beat-mapping-four-decks.png" : "window-beat-mapping.png");
        window->closeButtonPressed();
        // Waiting for the old editor to go lets the next round open a new one, built for four
        // decks.
        ASSERT_TRUE(runMessageLoopUntil([&] { return view.getBeatGridDialog() == nullptr; }, 5000));
    }
    view.setFourDeckMode(false);
}

TEST(SideWindows, TheHelpMenuLeadsToTheDocumentsAndTheAboutWindow)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        ViewRig rig;
        ViewOnScreen onScreen(*rig.view);
        auto& view = *rig.view;

        struct Item
        {
            int id;
            const char* text;
            bool enabled;
        };
        // Builds a fresh menu at each call, so a handler set in between is seen. The text stays
        // empty: the menu ends with the call, and a pointer to its characters would dangle.
        const auto items = [&view]
        {
            std::vector<Item> found;
            const auto menu = view.buildHelpMenu();
            for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
                if (!it.getItem().isSeparator)
                    found.push_back({it.getItem().itemID, "", it.getItem().isEnabled});
            return found;
        };
        const Item expected[] = {{1, "User guide", true},
                                 {2, "Owner's manual", true},
                                 {3, "Keyboard shortcuts...", true},
                                 {4, "About ZORVAN DECK...", true}};
        {
            int index = 0;
            const auto menu = view.buildHelpMenu();
            for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            {
                if (it.getItem().isSeparator)
                {
                    EXPECT_EQ(index, 2) << "the separator stands between the documents and the windows";
                    continue;
                }
                // Stops before a fifth item would read past the four expected ones.
                ASSERT_LT(index, 4);
                EXPECT_EQ(it.getItem().itemID, expected[index].id);
                EXPECT_EQ(it.getItem().text, expected[index].text);
                EXPECT_EQ(it.getItem().isEnabled, expected[index].enabled);
                EXPECT_FALSE(it.getItem().isTicked);
                ++index;
            }
            EXPECT_EQ(index, 4);
        }
        // The view opens its key sheet; the item follows whatever opens it.
        view.handleHelpChoice(3);
        ASSERT_NE(view.getShortcutsWindow(), nullptr);
        view.getShortcutsWindow()->closeButtonPressed();
        ASSERT_TRUE(runMessageLoopUntil([&] { return view.getShortcutsWindow() == nullptr; }, 3000));
        int shortcutsOpened = 0;
        // With a handler set, choice 3 calls it in place of the view's own key sheet.
        view.openShortcuts = [&] { ++shortcutsOpened; };
        // Separators are left out of the list, so index 2 is the third item, the shortcuts.
        EXPECT_TRUE(items()[2].enabled);
        view.handleHelpChoice(3);
        EXPECT_EQ(shortcutsOpened, 1);

        // Choices: nothing for a dismissal, the about window for 4, a status line for a
        // document that is not there.
        view.setStatusMessage("");
        // A menu closed without a choice reports 0, and 99 belongs to no item; the emptied status
        // line shows that neither said anything.
        view.handleHelpChoice(0);
        view.handleHelpChoice(99);
        EXPECT_EQ(view.getLastStatus(), "");
        view.handleHelpChoice(4);
        ASSERT_NE(view.getAboutDialog(), nullptr);
        view.getAboutDialog()->closeButtonPressed();

        // The real menu under the question mark, as the DJ sees it.
        click(view.getHelpButton());
        ASSERT_TRUE(runMessageLoopUntil([&] { return openMenuWindow(view) != nullptr; }, 3000));
        runMessageLoopFor(200);
        auto* menu = openMenuWindow(view);
        ASSERT_NE(menu, nullptr);
        testkit::savePicture(scaled(menu->createComponentSnapshot(menu->getLocalBounds()), 2), "menu-help.png");
        // The call returns true only if a menu was open. The loop then runs on so that the menu
        // can go before the view does.
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
        runMessageLoopFor(100);
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST(SideWindows, DocumentsAreFoundBesideTheProgramOrInDocsUpToFiveFoldersAbove)
{
    testkit::TempFolder tree;
    // Deep enough to leave room above: from bin, one folder up is a/b/c/d/e/f, five up is a/b, and
    // six up is a, just past the reach.
    const auto program = tree.path().getChildFile("a/b/c/d/e/f/bin");
    const juce::String name = "ZORVAN-DECK-User-Guide.pdf";
    struct Case
    {
        const char* placed; // relative to the tree; empty: nowhere
        bool found;
    };
    const Case cases[] = {
        {"a/b/c/d/e/f/bin/ZORVAN-DECK-User-Guide.pdf", true},       // beside the program
        {"a/b/c/d/e/f/bin/docs/ZORVAN-DECK-User-Guide.pdf", false}, // no "docs" in its own folder
        {"a/b/c/d/e/f/docs/ZORVAN-DECK-User-Guide.pdf", true},      // one up: the first "docs" tried
        {"a/b/docs/ZORVAN-DECK-User-Guide.pdf", true},              // five up
        {"a/docs/ZORVAN-DECK-User-Guide.pdf", false},               // six up: too far
        {"", false},
    };
    ViewRig rig;
    auto& view = *rig.view;
    juce::Array<juce::File> started;
    for (const auto& c : cases)
    {
        // Each row starts from an empty tree, or the document of an earlier row could be found in
        // its place.
        tree.path().getChildFile("a").deleteRecursively();
        program.createDirectory();
        // The empty File stands for "nowhere" and is also what findDocument returns when it finds
        // nothing, so one comparison serves both cases.
        const auto placed = juce::String(c.placed).isEmpty() ? juce::File() : tree.path().getChildFile(c.placed);
        if (placed != juce::File())
        {
            placed.getParentDirectory().createDirectory();
            ASSERT_TRUE(placed.replaceWithText("%PDF-1.4\n"));
        }
        EXPECT_EQ(PerformanceView::findDocument(program, name), c.found ? placed : juce::File()) << c.placed;

        started.clear();
        // Stands in for the desktop's viewer: it records the file and reports success, so no
        // program is started.
        view.startDocument = [&](const juce::File& file)
        {
            started.add(file);
            return true;
        };
        view.setStatusMessage("");
        view.openDocument(name, "user guide", program);
        if (c.found)
        {
            EXPECT_EQ(started, juce::Array<juce::File>({placed})) << c.placed;
            EXPECT_EQ(view.getLastStatus(), "") << c.placed;
            // The desktop has no viewer for it.
            view.startDocument = [](const juce::File&) { return false; };
            view.openDocument(name, "user guide", program);
            EXPECT_EQ(view.getLastStatus(), "no PDF viewer opened the user guide");
        }
        else
        {
            // A missing document must not reach the handler; the status line tells the DJ instead.
            EXPECT_TRUE(started.isEmpty()) << c.placed;
            EXPECT_EQ(view.getLastStatus(), "the user guide is not installed - reinstall to get it back");
        }
    }
}

TEST(SideWindows, TheMicLabelAndMeterOpenTheMicrophoneSettings)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        PreparedMics prepared;
        ViewRig rig;
        ViewOnScreen onScreen(*rig.view);
        auto& view = *rig.view;

        click(view.getMicLabel());
        EXPECT_EQ(view.getLastStatus(), "no microphone input is set up - the gear, then Audio");

        // Only microphone 2: its window opens at once, once.
        view.micChannels = {nullptr, &prepared.mics[1]};
        click(view.getMicMeter());
        // Indexes count from zero and window titles from one, so the second pointer leads to
        // dialog 1 with the title "Microphone 2".
        ASSERT_NE(view.getMicDialog(1), nullptr);
        auto* window = view.getMicDialog(1);
        EXPECT_EQ(window->getName(), "Microphone 2");
        EXPECT_FALSE(window->isResizable());
        EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
        click(view.getMicLabel());
        EXPECT_EQ(view.getMicDialog(1), window);
        EXPECT_EQ(view.getMicDialog(0), nullptr);

        // Switching it on in its window is remembered at once.
        auto* panel = dynamic_cast<MicPanel*>(window->getContentComponent());
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->onEnabledChanged != nullptr);
        panel->onEnabledChanged(true);
        // Each read passes the opposite of the expected value as its default, so a setting that
        // was not written fails the check.
        EXPECT_TRUE(appSettings().getBoolValue("mic2On", false));
        panel->onEnabledChanged(false);
        EXPECT_FALSE(appSettings().getBoolValue("mic2On", true));
        runMessageLoopFor(100);
        testkit::savePicture(testkit::screenWithWindows(view, {window}), "window-microphone.png");
        window->closeButtonPressed();
        ASSERT_TRUE(runMessageLoopUntil([&] { return view.getMicDialog(1) == nullptr; }, 5000));

        // Both: a menu asks which.
        view.micChannels = {&prepared.mics[0], &prepared.mics[1]};
        click(view.getMicLabel());
        ASSERT_TRUE(runMessageLoopUntil([&] { return openMenuWindow(view) != nullptr; }, 3000));
        EXPECT_EQ(view.getMicDialog(0), nullptr);
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
        runMessageLoopFor(100);
        view.showMicPanel(0);
        ASSERT_NE(view.getMicDialog(0), nullptr);
        EXPECT_EQ(view.getMicDialog(0)->getName(), "Microphone 1");
        // Only 0 and 1 are microphones; an index on either side must be passed over without
        // reaching the array.
        view.showMicPanel(2);
        view.showMicPanel(-1);
        view.micChannels = {};
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

// Every window open when the view goes: each is deleted with the view but the about
// window, which holds nothing of it (the sanitizer build checks nothing dangles).
TEST(SideWindows, TheViewGoesWithEveryWindowOpen)
{
    // Declared before the rig, so the microphones outlive the view that points at them.
    PreparedMics prepared;
    // A SafePointer turns null when its component is deleted, so the test can ask which windows
    // are gone without touching freed memory.
    juce::Component::SafePointer<juce::DialogWindow> about;
    std::vector<juce::Component::SafePointer<juce::DialogWindow>> others;
    {
        ViewRig rig;
        ViewOnScreen onScreen(*rig.view);
        auto& view = *rig.view;
        view.micChannels = {&prepared.mics[0], &prepared.mics[1]};
        view.showSettingsPanel();
        view.showBeatGridEditor();
        view.showFilesPanel();
        view.showMicPanel(0);
        view.showMicPanel(1);
        view.showAboutPanel();
        runMessageLoopFor(100);
        for (auto* window : {view.getSettingsDialog(), view.getBeatGridDialog(), view.getFilesDialog(),
                             view.getMicDialog(0), view.getMicDialog(1)})
        {
            ASSERT_NE(window, nullptr);
            others.emplace_back(window);
        }
        about = view.getAboutDialog();
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
        // Deletes the view by itself while its windows are open; the reference taken above must
        // not be used from here on.
        rig.view.reset();
    }
    for (auto& window : others)
        EXPECT_EQ(window.getComponent(), nullptr);
    // The about window outlives the view; at quit the application deletes it.
    ASSERT_NE(about.getComponent(), nullptr);
    // One window fewer on the desktop shows that the call deleted the about window alone and that
    // no other panel window had been left.
    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();
    deleteRemainingPanelWindows();
    EXPECT_EQ(about.getComponent(), nullptr);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopBefore - 1);
}
} // namespace
} // namespace zorvan
