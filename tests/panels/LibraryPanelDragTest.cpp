// Drags through the real mouse dispatch in a window that is a drag-and-drop container:
// moving and copying between crates, reordering a crate (read back with sqlite3), the
// refusals and the insertion line; then the moved-files check and its dialog.
#include "tests/panels/LibraryPanelRig.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LibraryTestSupport.h"

namespace zorvan
{
namespace
{
using librarypaneltest::LibraryRig;

// The panel in a window that hosts drags, with pointer events injected through its peer.
struct DragWindow : juce::Component, juce::DragAndDropContainer
{
    // Keeps a reference, so the panel must outlive the window. The panel fills the window from its
    // origin, which lets panel coordinates go straight to the peer, and addToDesktop creates the
    // peer that send needs.
    explicit DragWindow(LibraryPanel& libraryPanel) : panel(libraryPanel)
    {
        addAndMakeVisible(panel);
        setSize(1000, 500);
        panel.setBounds(getLocalBounds());
        addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        setVisible(true);
    }
    ~DragWindow() override
    {
        // The rig owns the panel, so it is detached here and lives on.
        removeChildComponent(&panel);
        removeFromDesktop();
    }

    void send(juce::Point<float> at, juce::ModifierKeys mods)
    {
        // 16 ms per event keeps the timestamps rising, as the shared clock below requires.
        time += 16;
        getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods, 0.0f, 0.0f, time);
    }

    // Presses at one point, drags in steps to another and, unless told to stay, drops
    // there, with Ctrl held at the drop when asked.
    void drag(juce::Point<float> from, juce::Point<float> to, bool ctrlAtDrop = false, bool drop = true)
    {
        // The first event has no button down and just brings the pointer to the start. The 400 ms
        // added after it keep the press from counting as the second half of a double-click from an
        // earlier drag.
        const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        send(from, {});
        time += 400;
        // The modifiers passed to send travel with the event, while code that asks JUCE for the
        // current state reads this global, so both are set alike.
        juce::ModifierKeys::currentModifiers = left;
        send(from, left);
        // Intermediate moves let the drag begin near its source row and then travel; the eighth
        // step, 8/8, lands exactly on the target.
        for (int i = 1; i <= 8; ++i)
            send(from + (to - from) * ((float)i / 8.0f), left);
        last = to;
        if (drop)
            release(ctrlAtDrop);
    }

    // Ends a drag at the point where the last one stopped. Called by itself after drag(...,
    // false), it leaves room to inspect the panel while the button is still down.
    void release(bool ctrl = false)
    {
        // With the left button missing from the modifiers, the event reads as the button going up.
        // Ctrl is held for this one event and cleared afterwards, so it cannot leak into the next
        // drag.
        const auto held = ctrl ? juce::ModifierKeys(juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = held;
        send(last, held);
        juce::ModifierKeys::currentModifiers = {};
        // The drag image fades out on a timer, and no new drag starts before it has gone.
        EXPECT_TRUE(testkit::runMessageLoopUntil([this] { return !isDragAndDropActive(); }, 10000));
    }

    LibraryPanel& panel;
    juce::Point<float> last;
    // The pointer is one for the whole program: its event times must keep rising from
    // one window to the next, or a press reads as part of an earlier click.
    static inline juce::int64 time = 1000;
};

// Centre of a row of the track table and of the crate list, in panel coordinates.
juce::Point<float> trackRow(LibraryPanel& panel, int row)
{
    // Row centres are counted from below the header: with 20-px rows, row 2 lies 2 * 20 + 10 = 50
    // px under it. Scrolling is not taken into account, so the table must be at its top.
    auto& table = panel.getTrackList();
    return {(float)table.getX() + 120.0f,
            (float)(table.getY() + table.getHeaderHeight() + row * table.getRowHeight() + table.getRowHeight() / 2)};
}

// The gap above a table row (row count: below the last).
juce::Point<float> gapAbove(LibraryPanel& panel, int row)
{
    // Half a row up from the centre is the row's top edge: with 20-px rows, gap 3 lies 70 - 10 =
    // 60 px under the header.
    return trackRow(panel, row) - juce::Point<float>(0.0f, (float)panel.getTrackList().getRowHeight() / 2.0f);
}

juce::Point<float> crateRow(LibraryPanel& panel, int row)
{
    // Like trackRow, but the crate list has no header to skip.
    auto& list = panel.getCrateList();
    return {(float)list.getX() + 40.0f, (float)(list.getY() + row * list.getRowHeight() + list.getRowHeight() / 2)};
}

int rowOfCrate(LibraryPanel& panel, const juce::String& name)
{
    // Searches headers and smart crates too, so "CRATES" and "ALL TRACKS" are valid names. An
    // unknown name gives -1, which crateRow would turn into a point above the first row.
    const auto& rows = panel.getCrateRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name)
            return (int)i;
    return -1;
}

// The crate's paths in their stored order, read by sqlite3 itself.
juce::String crateOrder(LibraryRig& rig, int crateId)
{
    // The inner query sorts by position because group_concat joins rows as they reach it.
    // Stripping "/m/" keeps the expected strings short: "a2.mp3,a3.mp3".
    return librarytest::sqlite(rig.databaseFile,
                               "SELECT group_concat(p, ',') FROM (SELECT replace(path, '/m/', '') AS p "
                               "FROM crate_tracks WHERE crate_id = " +
                                   juce::String(crateId) + " ORDER BY position);");
}

// A library of nine tracks by one artist, three crates and a smart crate that matches them by that
// artist, shown in a window that can take drags. The crate ids are kept so that crateOrder can
// read the stored order back.
struct CrateDrags : ::testing::Test
{
    void SetUp() override
    {
        for (const char* name : {"a1", "a2", "a3", "b1", "t1", "t2", "t3", "t4", "t5"})
            rig.add("/m/" + juce::String(name) + ".mp3", name, "Band");
        crateA = rig.crate("A", {"/m/a1.mp3", "/m/a2.mp3", "/m/a3.mp3"});
        crateB = rig.crate("B", {"/m/b1.mp3"});
        five = rig.crate("Five", {"/m/t1.mp3", "/m/t2.mp3", "/m/t3.mp3", "/m/t4.mp3", "/m/t5.mp3"});
        ASSERT_TRUE(rig.library.saveSmartCrate("Smart", "artist = band"));
        rig.makePanel();
        // Built last, since the window takes the panel that makePanel has just created.
        window = std::make_unique<DragWindow>(*rig.panel);
    }
    // The window goes while the rig's panel still exists, because its destructor detaches that
    // panel.
    void TearDown() override { window.reset(); }

    LibraryRig rig;
    int crateA = 0, crateB = 0, five = 0;
    std::unique_ptr<DragWindow> window;
};

// Every drag takes row 0, whose track changes along the way: a1 leaves A for B, then a2 is copied
// to B and stays in A as the first row. Dropping a2 on A itself sends it to the end, giving a3,
// a2, and B ends with three tracks.
TEST_F(CrateDrags, APlainDropMovesCtrlCopiesAndTheShownCrateTakesItAtItsEnd)
{
    auto& panel = *rig.panel;
    rig.selectCrate("A");
    window->drag(trackRow(panel, 0), crateRow(panel, rowOfCrate(panel, "B")));
    EXPECT_EQ(rig.lastStatus(), "a1.mp3 moved to \"B\"");
    EXPECT_EQ(crateOrder(rig, crateA), "a2.mp3,a3.mp3");
    EXPECT_EQ(crateOrder(rig, crateB), "b1.mp3,a1.mp3");
    EXPECT_EQ(panel.selectedCrate()->name, "A");
    EXPECT_EQ(panel.getNumRows(), 2);

    window->drag(trackRow(panel, 0), crateRow(panel, rowOfCrate(panel, "B")), true);
    EXPECT_EQ(rig.lastStatus(), "a2.mp3 added to \"B\"");
    EXPECT_EQ(crateOrder(rig, crateA), "a2.mp3,a3.mp3");
    EXPECT_EQ(crateOrder(rig, crateB), "b1.mp3,a1.mp3,a2.mp3");

    window->drag(trackRow(panel, 0), crateRow(panel, rowOfCrate(panel, "A")));
    EXPECT_EQ(rig.lastStatus(), "a2.mp3 added to \"A\"");
    EXPECT_EQ(crateOrder(rig, crateA), "a3.mp3,a2.mp3");
    EXPECT_EQ(panel.getCrateRows()[(size_t)rowOfCrate(panel, "B")].count, 3);
    // Both drop markers must be back at -1 once the drag is over.
    EXPECT_EQ(panel.getDropCrateRow(), -1);
    EXPECT_EQ(panel.getDropInsertIndex(), -1);
}

TEST_F(CrateDrags, DropsThatChangeNothingSayWhy)
{
    auto& panel = *rig.panel;
    const auto before = crateOrder(rig, crateB);
    rig.selectCrate("ALL TRACKS");
    // Counted after the crate is selected, so that a status from the drops alone would change it.
    const int statuses = rig.statuses.size();
    for (const char* target : {"Smart", "ALL TRACKS", "CRATES"})
        window->drag(trackRow(panel, 0), crateRow(panel, rowOfCrate(panel, target)));
    EXPECT_EQ(rig.statuses.size(), statuses); // nothing added, nothing said
    EXPECT_EQ(crateOrder(rig, crateB), before);

    // Dropping on the table itself asks for a reorder, which does get an explanation, unlike the
    // three silent targets above.
    window->drag(trackRow(panel, 0), trackRow(panel, 3));
    EXPECT_EQ(rig.lastStatus(), "only a crate has an order to change - not ALL TRACKS or a smart crate");

    rig.selectCrate("Five");
    // "t1" leaves a single row, so the drag ends in the empty space below it. The button stays
    // down to show that a filtered list offers no insertion index, and the refusal comes at the
    // release.
    rig.search("t");
    rig.search("t1");
    window->drag(trackRow(panel, 0), trackRow(panel, 1), false, false);
    EXPECT_EQ(panel.getDropInsertIndex(), -1);
    window->release();
    EXPECT_EQ(rig.lastStatus(), "clear the search first - the order cannot be set from a filtered list");

    // The search is cleared before sorting so that the refusal reached is the one about the sorted
    // column.
    rig.search("");
    rig.sortBy(1, false);
    window->drag(trackRow(panel, 0), trackRow(panel, 2), false, false);
    EXPECT_EQ(panel.getDropInsertIndex(), -1); // no insertion line on a sorted list
    window->release();
    EXPECT_EQ(rig.lastStatus(), "click the sorted column header off first - a sorted list is not the crate order");
    EXPECT_EQ(crateOrder(rig, five), "t1.mp3,t2.mp3,t3.mp3,t4.mp3,t5.mp3");
}

TEST_F(CrateDrags, ReorderingAFiveTrackCrateStoresTheNewOrder)
{
    auto& panel = *rig.panel;
    rig.selectCrate("Five");
    // The insertion index counts gaps with the dragged row still in place. Gap 3 lies between t3
    // and t4; once t1 is taken out from above it, the track lands at row 2, reported as "3 of 5".
    window->drag(trackRow(panel, 0), gapAbove(panel, 3), false, false);
    EXPECT_EQ(panel.getDropInsertIndex(), 3);
    paneltest::saveScreenshot(paneltest::snapshot(*window), "library-drag-insertion.png");
    window->release();
    EXPECT_EQ(rig.lastStatus(), "t1.mp3 moved to 3 of 5");
    EXPECT_EQ(crateOrder(rig, five), "t2.mp3,t3.mp3,t1.mp3,t4.mp3,t5.mp3");
    EXPECT_EQ(panel.getSelectedRow(), 2);
    EXPECT_EQ(panel.pathOfRow(2), "/m/t1.mp3");

    // t3 is at row 1 and gap 2 is the one right below it, so removing and reinserting it would
    // leave the order as it was.
    panel.reorderTrack("/m/t3.mp3", 2); // row 1 onto its own gap
    EXPECT_EQ(rig.lastStatus(), "already there");
    // Moving up needs no such shift: gap 0 is row 0, "1 of 5".
    window->drag(trackRow(panel, 4), gapAbove(panel, 0));
    EXPECT_EQ(rig.lastStatus(), "t5.mp3 moved to 1 of 5");
    EXPECT_EQ(crateOrder(rig, five), "t5.mp3,t2.mp3,t3.mp3,t1.mp3,t4.mp3");
}

//==============================================================================
// The moved-files check

TEST(LibraryPanelMovedFiles, FindsMovedFilesLeavesUnpluggedDrivesAndNeverTakesAnotherTracksFile)
{
    // Eight tracks cover the possible outcomes: two in place, one moved from A to B, two missing,
    // one whose name is taken by another track's file, counted among those missing, one on a drive
    // that was not plugged in, and one whose path is no file at all and which appears in no count.
    LibraryRig rig;
    const auto music = rig.folder.file("Music");
    const auto write = [](const juce::File& f)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText("audio");
    };
    const auto present = music.getChildFile("A/present.mp3");
    const auto sibling = music.getChildFile("B/sibling.mp3");
    const auto movedFrom = music.getChildFile("A/moved.mp3");
    const auto movedTo = music.getChildFile("B/moved.mp3");
    const auto lostFrom = music.getChildFile("A/lost.mp3");
    const auto introA = music.getChildFile("A/01 Intro.mp3");
    const auto introB = music.getChildFile("B/01 Intro.mp3");
    // lost.mp3 does exist in New, a folder that holds no library track, and is still expected
    // among the missing.
    for (const auto& f : {present, sibling, movedTo, introB, music.getChildFile("New/lost.mp3")})
        write(f);
    const auto onStick = rig.drive("STICK").getChildFile("z.mp3").getFullPathName();
    for (const auto& path :
         {present.getFullPathName(), sibling.getFullPathName(), movedFrom.getFullPathName(), lostFrom.getFullPathName(),
          introA.getFullPathName(), introB.getFullPathName(), onStick, juce::String("tidal:track:9")})
        rig.add(path, juce::File(path).getFileNameWithoutExtension(), "X");
    // Both intro tracks have a cue in slot 0 with different labels. If A's track were matched to
    // B's file of the same name, the cue read back below could show it.
    ASSERT_TRUE(rig.library.saveCues(introB, {{0, 1.5, "B's cue", 0xff00ff00u}}));
    ASSERT_TRUE(rig.library.saveCues(introA.getFullPathName(), {{0, 9.0, "A's cue", 0xffff0000u}}));
    auto& panel = rig.makePanel();

    panel.checkForMovedFiles();
    EXPECT_TRUE(panel.isCheckingMovedFiles());
    EXPECT_EQ(rig.lastStatus(), "checking the library against the disk...");
    // The check finishes through the message loop, so the dialog is waited for; it appears because
    // there are missing tracks to ask about.
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return panel.getForgetDialog() != nullptr; }, 20000));
    EXPECT_FALSE(panel.isCheckingMovedFiles());
    const auto message = panel.getForgetDialog()->getDescription();
    EXPECT_TRUE(message.startsWith("Tracks not found. 1 track found where it had moved to; 1 on drives not plugged in "
                                   "were left alone.\n\n2 tracks are no longer on disk\n  "))
        << message;
    EXPECT_TRUE(message.contains("\n  lost.mp3\n") && message.contains("\n  01 Intro.mp3\n")) << message;
    EXPECT_TRUE(message.endsWith("\n\nForget them? Crates and smart crates stop counting them.\n"
                                 "Nothing on disk is touched - there is nothing there to touch.\n\n"
                                 "If a drive is simply unplugged, leave them and run this again once it is back."))
        << message;

    // The other track's cue is its own still.
    const auto cues = rig.library.loadCues(introB);
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].label, "B's cue");
    // The moved track is now listed under its new path and no longer under the old one.
    EXPECT_TRUE(panel.revealTrack(movedTo.getFullPathName()));
    EXPECT_FALSE(panel.revealTrack(movedFrom.getFullPathName()));

    // Result 1 agrees to forget. The dialog pointer is cleared later by the message loop, hence
    // the wait before the status is read.
    panel.getForgetDialog()->exitModalState(1);
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return panel.getForgetDialog() == nullptr; }, 5000));
    EXPECT_EQ(rig.lastStatus(), "2 tracks forgotten");
    EXPECT_FALSE(panel.revealTrack(introA.getFullPathName()));
    EXPECT_TRUE(panel.revealTrack(introB.getFullPathName()));

    // Everything in place now, the stick still away.
    panel.checkForMovedFiles();
    // With nothing missing no dialog opens, so the end of the check itself is awaited.
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return !panel.isCheckingMovedFiles(); }, 20000));
    EXPECT_EQ(
        rig.lastStatus(),
        "every track on the drives plugged in is where it should be - 1 on drives not plugged in were left alone");
}

TEST(LibraryPanelMovedFiles, ElevenMissingTracksListEightNames)
{
    LibraryRig rig;
    auto& panel = rig.makePanel();
    juce::StringArray paths;
    for (int i = 1; i <= 11; ++i)
        paths.add("/gone/track " + juce::String(i) + ".mp3");
    // Called directly with made-up paths and an empty second argument, so no disk check runs and
    // the text goes straight to the missing tracks.
    panel.askToForget(paths, {});
    ASSERT_NE(panel.getForgetDialog(), nullptr);
    const auto text = panel.getForgetDialog()->getDescription();
    EXPECT_TRUE(text.startsWith("Tracks not found. 11 tracks are no longer on disk\n  track 1.mp3\n")) << text;
    // Eight names are written out and the rest counted: 11 - 8 = 3.
    EXPECT_TRUE(text.contains("\n  track 8.mp3\n  ... and 3 more\n\n")) << text;
    EXPECT_FALSE(text.contains("track 9.mp3"));

    // Declining with 0 closes the dialog and must leave no status behind.
    panel.getForgetDialog()->exitModalState(0); // Leave them
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return panel.getForgetDialog() == nullptr; }, 5000));
    EXPECT_TRUE(rig.statuses.isEmpty());
}
} // namespace
} // namespace zorvan
