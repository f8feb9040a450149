/*
 * Drives a SampleListPanel with simulated mouse drags, menu choices and scripted file-chooser
 * answers, then compares three results: the sampler's slots, the files in the bank folder and the
 * status lines. Each test builds its own Rig, which empties the bank folder, loads and saves the
 * named samples, and puts the panel on the desktop. The bank folder is real and shared by the
 * tests, so that reset has to come first. Slots count from 0 in the code but from 1 in messages
 * and file names: slot 2 holding "hat" is the file "03 hat.wav". Changes that arrive through
 * timers or posted messages are waited for by running the message loop.
 */
#include "app/panels/sampler/SampleListPanel.h"
#include "app/theme/Theme.h"
#include "engine/sampler/Sampler.h"
#include "tests/panels/PanelRig.h"
#include "tests/panels/SamplerScreenRig.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using namespace paneltest;

constexpr double rate = 48000.0;

// Directory iteration promises no order, so the names are sorted. The two-digit prefix then puts
// them in slot order, but an index here equals a slot index only while the slots before it each
// have exactly one file.
juce::StringArray bankFiles()
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator(Sampler::bankFolder(), false, "*.wav"))
        names.add(entry.getFile().getFileName());
    names.sort(false);
    return names;
}

// A sampler with named samples in its first slots, saved to a fresh bank folder, and
// its list on the desktop.
struct Rig
{
    explicit Rig(juce::StringArray names, int slots = 10, int width = 220, int height = 280)
    {
        testkit::ensureGuiEnvironment();
        // The folder outlasts a test, so files from an earlier one would otherwise turn up in
        // bankFiles().
        Sampler::bankFolder().deleteRecursively();
        sampler.prepare(rate, 512);
        // Makes the slots beyond the named samples too: six names with 10 slots leave slots 6 to 9
        // empty.
        sampler.growTo(slots);
        for (int i = 0; i < names.size(); ++i)
            EXPECT_TRUE(sampler.load(i, sampleFile(names[i] + ".wav", 200.0 + 50.0 * i, 0.2)));
        // Writes the numbered files before the panel exists, so a test can compare the folder
        // before and after a gesture.
        EXPECT_TRUE(sampler.saveBank());
        panel = std::make_unique<SampleListPanel>(sampler);
        // The callback captures this, so a Rig has to stay where it was constructed.
        panel->onStatus = [this](const juce::String& line) { statuses.add(line); };
        chooser.attachTo(panel->chooser);
        desktop = std::make_unique<OnDesktop>(*panel, width, height);
    }

    // A point in a slot's row, in panel coordinates.
    juce::Point<float> inRow(int slot, int x = 8)
    {
        // The default x of 8 lies on the grip, where a drag starts; tests pass 80 to hit the play
        // button instead. Converting from the row itself keeps the point right when the list has
        // scrolled.
        auto& row = panel->getRow(slot);
        return panel->getLocalPoint(&row, juce::Point<int>(x, row.getHeight() / 2)).toFloat();
    }

    juce::StringArray names()
    {
        // Empty slots are kept as "-" so that positions in the result are slot indices.
        juce::StringArray result;
        for (int i = 0; i < sampler.getNumSlots(); ++i)
            result.add(sampler.hasSample(i) ? sampler.getName(i) : juce::String("-"));
        return result;
    }

    // Members are destroyed in reverse order: desktop goes before the panel it refers to, and the
    // panel before the sampler it refers to. Keep that order when adding members.
    testkit::LogCapture log;
    Sampler sampler;
    std::unique_ptr<SampleListPanel> panel;
    std::unique_ptr<OnDesktop> desktop;
    juce::StringArray statuses;
    ScriptedChooser chooser;
};

// Fills slots 0 to 5; tests use an index from 6 up when they need an empty slot.
const juce::StringArray six{"kick", "snare", "hat", "clap", "horn", "siren"};

TEST(SampleListPanel, GripDragReordersTheSlotsAndTheBankFolder)
{
    Rig rig(six);
    // The marker arithmetic below holds for a single column only, so the test stops here if the
    // layout differs.
    ASSERT_EQ(rig.panel->numColumns(), 1);
    ASSERT_EQ(rig.panel->numRows(), 10);

    rig.desktop->press(rig.inRow(2));
    EXPECT_EQ(rig.panel->getDragSource(), 2);
    // The drop goes by the row under the pointer, so the drag may leave the grip's x.
    rig.desktop->dragTo(rig.inRow(5, 60));
    EXPECT_EQ(rig.panel->getDropIndex(), 5);

    // The marker lies under slot 5's row: the slot lands after it.
    auto& holder = *rig.panel->getRow(0).getParentComponent();
    // Taken while the button is still held, because the marker belongs to the running drag.
    const auto image = snapshot(*rig.panel);
    // Rows are 22 pixels high: 22 * 6 = 132 is the lower edge of row 5 and 22 * 5 = 110 its upper
    // edge, both measured in the rows' parent and converted to the panel.
    const auto marker = rig.panel->getLocalPoint(&holder, juce::Point<int>(60, 22 * 6));
    const auto above = rig.panel->getLocalPoint(&holder, juce::Point<int>(60, 22 * 5));
    EXPECT_TRUE(near(image.getPixelAt(marker.x, marker.y), theme::accent, 10));
    EXPECT_FALSE(near(image.getPixelAt(above.x, above.y), theme::accent, 10));

    rig.desktop->release();
    EXPECT_EQ(rig.panel->getDragSource(), -1);
    EXPECT_EQ(rig.statuses, juce::StringArray("hat moved to pad 6"));
    // A move, not a swap: "hat" goes from index 2 to 5, and clap, horn and siren each step back by
    // one. The files are renumbered to match, so "04 clap.wav" becomes "03 clap.wav".
    EXPECT_EQ(rig.names(), juce::StringArray({"kick", "snare", "clap", "horn", "siren", "hat", "-", "-", "-", "-"}));
    EXPECT_EQ(bankFiles(), juce::StringArray({"01 kick.wav", "02 snare.wav", "03 clap.wav", "04 horn.wav",
                                              "05 siren.wav", "06 hat.wav"}));

    // Onto slot 9 of the list: a slot, not a pad.
    rig.statuses.clear();
    rig.desktop->press(rig.inRow(0));
    rig.desktop->dragTo(rig.inRow(8, 60));
    rig.desktop->release();
    EXPECT_EQ(rig.statuses, juce::StringArray("kick moved to slot 9"));
}

TEST(SampleListPanel, DropsOutsideOrInPlaceMoveNothing)
{
    Rig rig(six);
    // Compared once after all four gestures, so a failure at the end can come from any of them.
    const auto before = rig.names();
    const auto files = bankFiles();

    rig.desktop->press(rig.inRow(1));
    // Left of and below the 220 by 280 panel.
    rig.desktop->dragTo({-40.0f, 400.0f});
    rig.desktop->release();
    rig.desktop->press(rig.inRow(3));
    // Released over the row it started from: source and target are equal, so neither a move nor a
    // status line follows.
    rig.desktop->dragTo(rig.inRow(3, 80));
    rig.desktop->release();
    // A press on the play button or beside the grip starts no drag.
    rig.desktop->press(rig.inRow(2, 80));
    rig.desktop->dragTo(rig.inRow(5, 80));
    rig.desktop->release();
    // An empty slot has no grip.
    rig.desktop->press(rig.inRow(7));
    rig.desktop->dragTo(rig.inRow(1));
    rig.desktop->release();

    EXPECT_EQ(rig.names(), before);
    EXPECT_EQ(bankFiles(), files);
    EXPECT_TRUE(rig.statuses.isEmpty()) << rig.statuses.joinIntoString(" / ");
}

TEST(SampleListPanel, ReorderIsRefusedWhileRecording)
{
    Rig rig(six);
    // Slot 7 takes no part in the drag, which shows that a recording blocks reordering of the
    // whole list and not just of its own slot.
    ASSERT_TRUE(rig.sampler.startRecording(7));
    rig.desktop->press(rig.inRow(0));
    rig.desktop->dragTo(rig.inRow(3, 60));
    rig.desktop->release();
    EXPECT_EQ(rig.statuses, juce::StringArray("could not move kick - stop the recording first"));
    // The refusal has to leave both the slots and the files alone, or the two would disagree after
    // the next reload.
    EXPECT_EQ(rig.names()[0], "kick");
    EXPECT_EQ(bankFiles()[0], "01 kick.wav");
}

TEST(SampleListPanel, DraggingNearTheEdgeScrollsTheList)
{
    // 100 rows of 22 pixels make 2200 pixels of content in a panel 200 high, so there is plenty to
    // scroll.
    Rig rig(six, 100, 220, 200);
    auto& viewport = rig.panel->getViewport();
    ASSERT_EQ(viewport.getViewPositionY(), 0);
    rig.desktop->press(rig.inRow(1));
    // Four pixels above the viewport's lower edge. The viewport stays put while its content moves,
    // so this panel point remains valid during the scrolling.
    const auto nearBottom =
        rig.panel->getLocalPoint(&viewport, juce::Point<int>(60, viewport.getHeight() - 4)).toFloat();
    // The y shifts between 0 and 1 so that consecutive positions differ and each step is a real
    // movement.
    for (int i = 0; i < 10; ++i)
        rig.desktop->dragTo(nearBottom + juce::Point<float>(0.0f, (float)(i % 2)), 1);
    EXPECT_GT(viewport.getViewPositionY(), 0);
    EXPECT_GT(rig.panel->getDropIndex(), 6);
    rig.desktop->release();
}

TEST(SampleListPanel, AFolderOfSamplesFillsTheFirstEmptySlotsInPathOrder)
{
    // Two of the 8 slots are free, but the folder has three readable samples, so the list has to
    // grow by one.
    Rig rig(six, 8);
    ASSERT_EQ(rig.sampler.getNumSlots(), 8);
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("pack");
    folder.deleteRecursively();
    folder.createDirectory();
    for (const auto* name : {"b bass.wav", "A air.wav", "c chord.wav"})
        sampleFile("source.wav").copyFileTo(folder.getChildFile(name));
    // Has the right extension but no readable audio, so it counts as a failure; readme.txt is
    // passed over without being counted.
    folder.getChildFile("broken.wav").replaceWithText("RIFF but nothing after it");
    folder.getChildFile("readme.txt").replaceWithText("not a sample");
    sampleFile("source.wav").copyFileTo(folder.getChildFile("Sub/deeper.wav"));

    // Only opens the chooser, which records the request; loading starts when the answer is given.
    rig.panel->applyPanelChoice(SampleListPanel::addFolder);
    ASSERT_EQ(rig.chooser.requests.size(), 1u);
    EXPECT_EQ(rig.chooser.requests[0].title, "Choose a folder of samples");
    EXPECT_NE(rig.chooser.requests[0].flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    rig.chooser.answer(folder);

    // In path order, ignoring case: "broken" fails on the slot just added, and
    // "c chord" takes that slot.
    EXPECT_EQ(rig.statuses, juce::StringArray("loaded 3, 1 could not be read"));
    // Slots 6 and 7 take "A air" and "b bass". Slot 8 is then added for "broken", stays empty when
    // that fails, and is reused for "c chord", giving 9 rows rather than 10.
    EXPECT_EQ(rig.names(),
              juce::StringArray({"kick", "snare", "hat", "clap", "horn", "siren", "A air", "b bass", "c chord"}));
    EXPECT_EQ(rig.panel->numRows(), 9);
    EXPECT_EQ(bankFiles()[6], "07 A air.wav");
    EXPECT_EQ(bankFiles()[8], "09 c chord.wav");
    EXPECT_EQ(bankFiles().size(), 9);

    rig.statuses.clear();
    // A plain file and a path that does not exist are both ignored without a message. An existing
    // folder with no samples does get one, as checked below.
    rig.panel->loadFolderChosen(folder.getChildFile("readme.txt"));
    rig.panel->loadFolderChosen(folder.getChildFile("Sub").getChildFile("nothing here"));
    EXPECT_TRUE(rig.statuses.isEmpty());
    const auto empty = folder.getChildFile("empty");
    empty.createDirectory();
    rig.panel->loadFolderChosen(empty);
    EXPECT_EQ(rig.statuses, juce::StringArray("no samples in that folder"));
}

juce::AlertWindow* renameWindow()
{
    // Gives nullptr when nothing is modal or the modal component is not an alert window, which
    // answerRename() uses to tell that the window has closed.
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

// Fills in the modal rename window and presses the button with the given caption. The ASSERT
// macros return from this helper only, so the calling test carries on after a failure here.
void answerRename(const juce::String& text, const juce::String& buttonText)
{
    auto* window = renameWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Rename");
    window->getTextEditor("name")->setText(text);
    // triggerClick() posts the click instead of running it at once, so the window survives this
    // loop and closes while the message loop runs below. After that, window must not be used.
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == buttonText)
            button->triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([] { return renameWindow() == nullptr; }, 5000));
    // Lets messages still queued after the window closed run before the caller checks the name.
    testkit::runMessageLoopFor(20);
}

TEST(SampleListPanel, RenameClearAndLoadThroughTheMenus)
{
    Rig rig(six);

    // Only spaces keep the old name; a real name renames the slot and its bank file.
    rig.panel->applyRowChoice(1, SampleListPanel::rowRename);
    answerRename("   ", "Rename");
    EXPECT_EQ(rig.sampler.getName(1), "snare");
    rig.panel->applyRowChoice(1, SampleListPanel::rowRename);
    // The surrounding spaces are trimmed before the name reaches the slot and the file.
    answerRename("  Big Snare ", "Rename");
    EXPECT_EQ(rig.sampler.getName(1), "Big Snare");
    EXPECT_EQ(bankFiles()[1], "02 Big Snare.wav");
    rig.panel->applyRowChoice(1, SampleListPanel::rowRename);
    answerRename("Cancelled name", "Cancel");
    EXPECT_EQ(rig.sampler.getName(1), "Big Snare");

    // Clear empties the slot and leaves its file.
    rig.panel->applyRowChoice(2, SampleListPanel::rowClear);
    EXPECT_FALSE(rig.sampler.hasSample(2));
    EXPECT_TRUE(bankFiles().contains("03 hat.wav"));

    rig.panel->applyRowChoice(3, SampleListPanel::rowLoop);
    EXPECT_TRUE(rig.sampler.isLooping(3));

    // The row menu's items follow the slot.
    struct Item
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };
    // Flattens a slot's menu into its section header and its real items. Separators have item ID 0
    // and are skipped, so the indices used below count choices only.
    const auto itemsOf = [&](int slot)
    {
        std::vector<Item> items;
        juce::String header;
        const auto menu = rig.panel->rowMenuFor(slot);
        for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                header = item.text;
            else if (item.itemID != 0)
                items.push_back({item.itemID, item.text, item.isEnabled, item.isTicked});
        }
        return std::make_pair(header, items);
    };
    const auto [emptyHeader, emptyItems] = itemsOf(2);
    EXPECT_EQ(emptyHeader, "slot 3 - empty");
    ASSERT_EQ(emptyItems.size(), 4u);
    EXPECT_EQ(emptyItems[0].text, "Load a file...");
    EXPECT_TRUE(emptyItems[0].enabled);
    EXPECT_FALSE(emptyItems[1].enabled || emptyItems[2].enabled || emptyItems[3].enabled);
    const auto [loopHeader, loopItems] = itemsOf(3);
    EXPECT_EQ(loopHeader, "clap");
    EXPECT_EQ(loopItems[0].text, "Load a different file...");
    EXPECT_EQ(loopItems[2].text, "Stop looping");
    EXPECT_TRUE(loopItems[2].ticked && loopItems[1].enabled && loopItems[3].enabled);

    // Loading: a broken file leaves the slot, a good one fills it and the bank.
    rig.statuses.clear();
    rig.panel->applyRowChoice(2, SampleListPanel::rowLoad);
    EXPECT_EQ(rig.chooser.requests.back().title, "Load a sample into slot 3");
    // The sampleFile() call is used only to find the folder; the file that gets cut and loaded is
    // short.wav.
    const auto broken = sampleFile("broken.wav").getSiblingFile("short.wav");
    sampleFile("kick.wav").copyFileTo(broken);
    cutShort(broken, 20);
    rig.chooser.answer(broken);
    EXPECT_EQ(rig.statuses, juce::StringArray("could not read short.wav"));
    EXPECT_FALSE(rig.sampler.hasSample(2));
    rig.panel->applyRowChoice(2, SampleListPanel::rowLoad);
    // The leading "12 " is dropped from the name, and the bank file gets the slot's own number:
    // "12 Vox Chop.wav" becomes "03 Vox Chop.wav".
    rig.chooser.answer(sampleFile("12 Vox Chop.wav"));
    EXPECT_EQ(rig.statuses[1], "Vox Chop loaded into slot 3");
    EXPECT_TRUE(bankFiles().contains("03 Vox Chop.wav")) << bankFiles().joinIntoString(", ");

    // "+ ADD SAMPLE" then a cancelled chooser: one more, empty row.
    const int rows = rig.panel->numRows();
    // Goes through the real button, found by its caption. The click is posted, so the chooser
    // appears only once the message loop has run.
    for (auto* child : rig.panel->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == "+ ADD SAMPLE")
            button->triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return rig.chooser.pending != nullptr; }, 5000));
    rig.chooser.answer(juce::File());
    EXPECT_EQ(rig.panel->numRows(), rows + 1);
    // The old row count is the index of the slot just added.
    EXPECT_FALSE(rig.sampler.hasSample(rows));

    // The panel menu: reload and clear every slot (the files stay).
    rig.statuses.clear();
    rig.panel->applyPanelChoice(SampleListPanel::clearAll);
    EXPECT_EQ(rig.names()[0], "-");
    rig.panel->applyPanelChoice(SampleListPanel::reloadBank);
    // Six slots held samples before the clear, yet seven are loaded: the count comes from the
    // files in the folder, not from what the slots held.
    EXPECT_EQ(rig.statuses,
              juce::StringArray({"bank cleared - the files are still there", "bank reloaded - 7 sample(s)"}));
    EXPECT_EQ(rig.names()[0], "kick");
    EXPECT_EQ(rig.panel->numRows(), rows + 1) << "rows never disappear";
}

TEST(SampleListPanel, RightClickOnAPlayButtonOpensTheMenuWithoutPlaying)
{
    Rig rig(six);
    rig.desktop->press(rig.inRow(0, 80), juce::ModifierKeys::rightButtonModifier);
    rig.desktop->release();
    EXPECT_FALSE(rig.sampler.isPlaying(0));
    // Closes the menu and lets the message loop finish with it, so that the left click below
    // reaches the button.
    juce::PopupMenu::dismissAllActiveMenus();
    testkit::runMessageLoopFor(100);

    rig.desktop->press(rig.inRow(0, 80));
    rig.desktop->release();
    EXPECT_TRUE(rig.sampler.isPlaying(0));
    // The sampler plays at once but the button follows on a timer, hence the wait. Child 0 of a
    // row is its play button; the reference cast throws if that changes.
    ASSERT_TRUE(testkit::runMessageLoopUntil(
        [&] { return dynamic_cast<juce::Button&>(*rig.panel->getRow(0).getChildComponent(0)).getToggleState(); }, 5000))
        << "the timer shows the slot playing";
}

TEST(SampleListPanel, AnUnwritableBankFolderIsReportedAndTheSlotsStay)
{
    Rig rig(six);
    const auto bank = Sampler::bankFolder();
    bank.deleteRecursively();
    // A plain file at the folder's path makes every write into the bank fail.
    ASSERT_TRUE(bank.replaceWithText("a file where the bank folder should be"));

    rig.desktop->press(rig.inRow(0));
    rig.desktop->dragTo(rig.inRow(2, 60));
    rig.desktop->release();
    // The slots are moved first and stay moved when the save fails, so two lines appear in this
    // order.
    EXPECT_EQ(rig.statuses, juce::StringArray({"kick moved to pad 3",
                                               "the bank folder could not be updated - the log says which file"}));
    EXPECT_EQ(rig.names()[2], "kick");
    EXPECT_TRUE(rig.sampler.hasSample(0));
    bank.deleteFile();
}

TEST(SampleListPanel, AnAnswerAfterThePanelIsGoneDoesNothing)
{
    Rig rig(six);
    rig.panel->applyRowChoice(7, SampleListPanel::rowLoad);
    // The desktop holder refers to the panel, so it has to go first. The chooser belongs to the
    // Rig and outlives both, which lets the answer arrive late.
    rig.desktop.reset();
    rig.panel.reset();
    rig.chooser.answer(sampleFile("kick.wav"));
    EXPECT_FALSE(rig.sampler.hasSample(7));
    EXPECT_TRUE(rig.statuses.isEmpty());
}

TEST(SampleListPanel, ScreenWithSamplesAndPads)
{
    Rig rig(
        {"kick", "snare", "Air Horn", "rewind fx", "crowd cheer", "vox chop", "siren", "laser", "bass drop", "scratch"},
        14, 300, 320);
    rig.sampler.trigger(1, 0);
    rig.desktop->press(rig.inRow(4));
    rig.desktop->dragTo(rig.inRow(7, 60));
    ASSERT_TRUE(testkit::runMessageLoopUntil(
        [&] { return dynamic_cast<juce::Button&>(*rig.panel->getRow(1).getChildComponent(0)).getToggleState(); },
        5000));
    // Taken with the drag still held over row 7 and slot 1 playing, so both states are in the
    // picture.
    saveScreenshot(snapshot(*rig.panel), "panels-samplelist.png");
    rig.desktop->release();

    // Wide enough for two columns: slots flow left to right.
    rig.panel->setSize(320, 320);
    EXPECT_EQ(rig.panel->numColumns(), 2);
    // With two columns, index 3 is in column 3 % 2 = 1, below index 1, and in row 3 / 2 = 1, which
    // starts at y = 22.
    EXPECT_EQ(rig.panel->cellFor(3).getX(), rig.panel->cellFor(1).getX());
    EXPECT_EQ(rig.panel->cellFor(3).getY(), 22);
    // Points far outside are clamped to the first or last slot.
    EXPECT_EQ(rig.panel->dropIndexFor({-5, -5}), 0);
    EXPECT_EQ(rig.panel->dropIndexFor({10000, 10000}), rig.panel->numRows() - 1);
    saveScreenshot(snapshot(*rig.panel), "panels-samplelist-wide.png");
}
} // namespace
} // namespace zorvan
