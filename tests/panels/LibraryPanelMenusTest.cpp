// The library panel's menus (built without showing them), its dialogs, and the jobs
// they start: imports, the smart-crate editor, exports, backup and identify.
#include "engine/library/export/DrivesTesting.h"
#include "tests/panels/LibraryPanelRig.h"
#include "tests/services/ScriptedProvider.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LibraryTestSupport.h"

#include <thread>

namespace zorvan
{
namespace
{
using librarypaneltest::LibraryRig;

// A copy of the entry's id, text and state, so it stays usable after the temporary menu it came
// from is gone.
struct Item
{
    int id;
    juce::String text;
    bool enabled;
};

// Flattens the top level of a menu in display order. The iterator is built without its recursive
// option, so entries inside submenus are not visited. Separators and section headers are dropped
// because they cannot be chosen.
std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (!item.isSeparator && !item.isSectionHeader)
            items.push_back({item.itemID, item.text, item.isEnabled});
    }
    return items;
}

// Returns a pointer into the vector passed in, or null when no entry has that id. The pointer dies
// with the vector: a call on a temporary itemsOf(...) result must be used up within the same
// statement.
const Item* find(const std::vector<Item>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

// Turns a menu into one string so that a single comparison checks order, ids, states and wording
// together. "+" marks an enabled entry and "-" a disabled one: id 3, disabled, "Delete crate"
// becomes "3 - Delete crate".
juce::String describe(const std::vector<Item>& items)
{
    juce::StringArray lines;
    for (const auto& item : items)
        lines.add(juce::String(item.id) + (item.enabled ? " + " : " - ") + item.text);
    return lines.joinIntoString("\n");
}

// Keeps the message loop running while it waits. Dialog results and job reports are delivered
// through that loop, so a plain sleep on this thread would hold back the very change being waited
// for. The wait is bounded, which is why callers assert on the result.
bool waitFor(const std::function<bool()>& condition)
{
    return testkit::runMessageLoopUntil(condition, 30000);
}

TEST(LibraryPanelMenus, TheMenuWithoutALibraryOffersNothing)
{
    // This test builds its panel without the rig, so it asks for the GUI environment itself before
    // creating a component.
    testkit::ensureGuiEnvironment();
    LibraryPanel panel(nullptr);
    // With this hook set, the stems entry is still expected to be disabled, so the missing
    // selection alone is enough to turn it off.
    panel.separateStems = [](const juce::String&) { return juce::String("queued"); };
    const auto items = itemsOf(panel.buildMenu());
    // Ids are not in display order, so entries have to be looked up by id and not by position. The
    // counted entries read 0, yet the identify estimate still says one minute.
    EXPECT_EQ(describe(items), "1 - New smart crate...\n"
                               "2 - Edit \"smart crate\"...\n"
                               "3 - Delete crate\n"
                               "12 - Check for moved or missing files...\n"
                               "4 - Import Serato library...\n"
                               "7 - Import rekordbox collection (XML)...\n"
                               "8 - Import VirtualDJ library...\n"
                               "6 - Export these 0 tracks to USB...\n"
                               "10 - Export these 0 tracks for CDJ (untested)...\n"
                               "11 - Separate stems (select a track first)\n"
                               "15 - Suggest censor marks (select a track first)\n"
                               "14 - Re-read these 0 filenames\n"
                               "13 - Identify these 0 tracks with MusicBrainz (~1 min)...\n"
                               "5 - Reload library\n"
                               "9 - Back up library now");
    // Calling menuItemChosen directly bypasses the disabled state a shown menu would enforce, so
    // the panel itself has to cope with a null library here.
    for (int id : {1, 3, 12, 4, 5, 9})
        panel.menuItemChosen(id); // nothing happens, nothing breaks
    EXPECT_EQ(panel.getDeleteDialog(), nullptr);
    EXPECT_EQ(panel.getSmartCrateEditor(), nullptr);
}

TEST(LibraryPanelMenus, TextsAndStatesFollowTheCratesAndTheListedTracks)
{
    LibraryRig rig;
    juce::StringArray all;
    // Padding to three digits makes text order equal number order, so row 3 is t003.mp3 whether
    // rows follow insertion or name.
    for (int i = 0; i < 100; ++i)
    {
        const auto path = "/m/t" + juce::String(i).paddedLeft('0', 3) + ".mp3";
        rig.add(path, "T" + juce::String(i).paddedLeft('0', 3), "X");
        all.add(path);
    }
    rig.crate("One", {all[0]});
    juce::StringArray eight;
    for (int i = 0; i < 8; ++i)
        eight.add(all[i]);
    rig.crate("Eight", eight);
    rig.crate("Third", {all[5]});
    ASSERT_TRUE(rig.library.saveSmartCrate("Rule", "artist = x"));
    auto& panel = rig.makePanel();
    panel.separateStems = [](const juce::String& path) { return "stems for " + path; };

    struct Case
    {
        const char* crate;
        int minutes;
        int tracks;
    };
    // The minutes fit about eight seconds a track, rounded up: 1 track is 8 s, giving 1; 8 tracks
    // are 64 s, giving 2; 100 tracks are 800 s, or 13.3 minutes, giving 14.
    for (const Case c : {Case{"One", 1, 1}, Case{"Eight", 2, 8}, Case{"ALL TRACKS", 14, 100}})
    {
        rig.selectCrate(c.crate);
        const auto items = itemsOf(panel.buildMenu());
        const auto n = juce::String(c.tracks);
        EXPECT_EQ(find(items, 13)->text,
                  "Identify these " + n + " tracks with MusicBrainz (~" + juce::String(c.minutes) + " min)...");
        EXPECT_EQ(find(items, 6)->text, "Export these " + n + " tracks to USB...");
        EXPECT_EQ(find(items, 14)->text, "Re-read these " + n + " filenames");
        EXPECT_TRUE(find(items, 6)->enabled && find(items, 10)->enabled && find(items, 13)->enabled);
    }

    // The delete item counts the selected crates; ALL TRACKS and headers never count.
    auto& list = panel.getCrateList();
    // The loop above ended on ALL TRACKS, so a row is selected here but no crate that could be
    // deleted.
    EXPECT_EQ(find(itemsOf(panel.buildMenu()), 3)->text, "Delete crate");
    EXPECT_FALSE(find(itemsOf(panel.buildMenu()), 3)->enabled);
    rig.selectCrate("Eight");
    EXPECT_TRUE(find(itemsOf(panel.buildMenu()), 3)->enabled);
    EXPECT_EQ(find(itemsOf(panel.buildMenu()), 3)->text, "Delete crate");
    // Selects the headers and ALL TRACKS along with the crates. The expected 4 is the three plain
    // crates plus the smart crate "Rule".
    list.selectRangeOfRows(0, (int)panel.getCrateRows().size() - 1, false);
    EXPECT_EQ(find(itemsOf(panel.buildMenu()), 3)->text, "Delete 4 crates");
    rig.selectCrate("Rule");
    EXPECT_EQ(find(itemsOf(panel.buildMenu()), 2)->text, "Edit \"Rule\"...");
    EXPECT_TRUE(find(itemsOf(panel.buildMenu()), 2)->enabled);

    // A selected track names itself in the stems item; choosing it asks the hook.
    panel.getTrackList().selectRow(3);
    // Copies the entry, because the vector that find() points into is destroyed at the end of this
    // statement.
    const auto stems = *find(itemsOf(panel.buildMenu()), 11);
    EXPECT_EQ(stems.text, "Separate stems: t003.mp3");
    EXPECT_TRUE(stems.enabled);
    // The hook's return value becomes the status text, and the hook receives the full path
    // although the menu shows just the file name.
    panel.menuItemChosen(11);
    EXPECT_EQ(rig.lastStatus(), "stems for /m/t003.mp3");
    EXPECT_FALSE(find(itemsOf(panel.buildMenu()), 15)->enabled); // its hook is empty
}

TEST(LibraryPanelMenus, CrateAndTrackMenus)
{
    LibraryRig rig;
    // The three tracks cover the cases a track menu tells apart: a file that is on disk, a path
    // with nothing behind it, and a streaming id that is not a file path at all.
    const auto here = rig.folder.file("here.mp3");
    here.replaceWithText("audio");
    rig.add(here.getFullPathName(), "Here", "X");
    rig.add("/gone/moved.mp3", "", "X");
    rig.add("tidal:track:77", "Streamed", "X");
    const int crate = rig.crate("Set", {here.getFullPathName(), "/gone/moved.mp3"});
    ASSERT_TRUE(rig.library.saveSmartCrate("Rule", "artist = x"));
    auto& panel = rig.makePanel();
    juce::StringArray analysed;
    // Records what the panel hands over and returns the text that the panel then shows as its
    // status.
    panel.analyseTracks = [&](const juce::StringArray& paths)
    {
        analysed = paths;
        return juce::String("2 queued for analysis");
    };

    // With no crate selected, a disabled entry with id -1 fills the place of the crate actions.
    // The "2" counts the plain crate and the smart crate together.
    EXPECT_EQ(describe(itemsOf(panel.buildCrateContextMenu())), "-1 - no crate selected\n"
                                                                "4 + Select all 2 crates\n"
                                                                "3 + New smart crate...");
    rig.selectCrate("Set");
    // Entry 6 is enabled because its hook is set above. Entries 7, 5 and 15, for which this test
    // sets no hook, stay visible but disabled.
    EXPECT_EQ(describe(itemsOf(panel.buildCrateContextMenu())), "6 + Analyse all 2 for fast loading\n"
                                                                "7 - Re-analyse all 2 (discard cached grids)\n"
                                                                "5 - Separate all 2 into stems\n"
                                                                "15 - Suggest censor marks for all 2\n"
                                                                "2 + Delete\n"
                                                                "4 + Select all 2 crates\n"
                                                                "3 + New smart crate...");
    panel.crateMenuItemChosen(6);
    EXPECT_EQ(rig.lastStatus(), "2 queued for analysis");
    // Both paths of the crate reach the hook, including the one whose file is missing: the panel
    // does not filter by presence on disk here.
    EXPECT_EQ(analysed.size(), 2);
    rig.selectCrate("Rule");
    // A smart crate gets its rule entry ahead of the others.
    EXPECT_EQ(itemsOf(panel.buildCrateContextMenu()).front().text, "Edit rule...");
    panel.crateMenuItemChosen(4);
    EXPECT_EQ(panel.selectedCrates().size(), 2u);
    // With several crates selected, the analyse, stems and censor entries go away, and the delete
    // entry carries the count.
    EXPECT_EQ(describe(itemsOf(panel.buildCrateContextMenu())), "2 + Delete 2 crates\n"
                                                                "4 + Select all 2 crates\n"
                                                                "3 + New smart crate...");

    // Track menus: the moved file, the streamed track, and the present one in a crate.
    rig.selectCrate("ALL TRACKS");
    // Menus are keyed by path so the checks do not depend on row order. Adding to a std::map
    // leaves references to its elements valid, so those taken below survive later use of
    // operator[].
    std::map<juce::String, std::vector<Item>> menus;
    for (int row = 0; row < panel.getNumRows(); ++row)
        menus[panel.pathOfRow(row)] = itemsOf(panel.buildTrackMenu(row));
    const auto& moved = menus["/gone/moved.mp3"];
    // Entry 5 is enabled for the file on disk alone. For the other two tracks the last entry of
    // the menu gives the reason.
    EXPECT_FALSE(find(moved, 5)->enabled);
    EXPECT_EQ(moved.back().text, "the file is no longer at this path");
    EXPECT_EQ(find(moved, 4), nullptr); // ALL TRACKS: nothing to remove from
    const auto& streamed = menus["tidal:track:77"];
    EXPECT_FALSE(find(streamed, 5)->enabled);
    EXPECT_TRUE(streamed.back().text.startsWith("streams from ")) << streamed.back().text;
    EXPECT_TRUE(find(menus[here.getFullPathName()], 5)->enabled);
    // A row past the end yields an empty menu, not an error.
    EXPECT_EQ(itemsOf(panel.buildTrackMenu(99)).size(), 0u);

    rig.selectCrate("Set");
    // Finds the row of the moved file, whichever way round the crate's two tracks are listed.
    const int row = panel.getNumRows() > 1 && panel.pathOfRow(1) == "/gone/moved.mp3" ? 1 : 0;
    // The target is taken while "Set" is selected and handed back later with the choice, so
    // changing the selection in between does not redirect the action.
    const auto target = panel.trackMenuTargetFor(row);
    EXPECT_EQ(find(itemsOf(panel.buildTrackMenu(row)), 4)->text, "Remove from \"Set\"");
    rig.selectCrate("ALL TRACKS"); // the menu acts on the crate it was opened for
    juce::StringArray loads;
    panel.loadTrack = [&](const juce::String& path, int deck) { loads.add(path + " " + juce::String(deck)); };
    // Entry 2 loads to deck 2. The request reaches the hook even though the file is missing; the
    // panel leaves that to the receiver.
    panel.trackMenuItemChosen(2, target);
    EXPECT_EQ(loads, juce::StringArray{"/gone/moved.mp3 2"});
    panel.trackMenuItemChosen(4, target);
    EXPECT_EQ(rig.lastStatus(), "removed from \"Set\" - the track is still in the library");
    // Asks the library by crate id, independent of what the panel currently shows: two tracks less
    // the removed one leaves one.
    EXPECT_EQ(rig.library.listTracks(crate).size(), 1u);
}

TEST(LibraryPanelMenus, DeletingTenCratesListsEightAndTheRest)
{
    LibraryRig rig;
    rig.add("/m/a.mp3", "A", "X");
    // Nine plain crates and one smart crate make ten. The dialog names eight of them, "Smart" and
    // "Crate 0" to "Crate 6", and sums up the remaining 10 - 8 = 2.
    for (int i = 0; i < 9; ++i)
        rig.crate("Crate " + juce::String(i), {"/m/a.mp3"});
    ASSERT_TRUE(rig.library.saveSmartCrate("Smart", "bpm > 1"));
    auto& panel = rig.makePanel();

    // An empty selection gives a status message in place of a dialog.
    panel.confirmDeleteSelectedCrates();
    EXPECT_EQ(rig.lastStatus(), "nothing selected to delete");
    panel.crateMenuItemChosen(4); // select all
    panel.confirmDeleteSelectedCrates();
    auto* dialog = panel.getDeleteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Delete crates");
    EXPECT_EQ(dialog->getDescription(), "Delete crates. Delete 10 crates\n  Smart\n  Crate 0\n  Crate 1\n  Crate 2\n"
                                        "  Crate 3\n  Crate 4\n  Crate 5\n  Crate 6\n  ... and 2 more?\n\n"
                                        "The tracks stay in the library. Only the grouping goes.");
    panel.getCrateList().deselectAllRows(); // what is deleted was fixed when the dialog opened
    // Stands in for pressing the confirming button. JUCE delivers a modal result asynchronously,
    // so the deletion has not happened yet when this call returns.
    dialog->exitModalState(1);
    ASSERT_TRUE(waitFor([&] { return panel.getDeleteDialog() == nullptr; }));
    EXPECT_EQ(rig.lastStatus(), "deleted 10 crates");
    EXPECT_TRUE(rig.library.listCrates().empty());
    EXPECT_TRUE(rig.library.listSmartCrates().empty());
    // With the crates gone, -1 asks for the whole library: the track must have outlived all ten
    // groupings that held it.
    EXPECT_EQ(rig.library.listTracks(-1).size(), 1u);
    EXPECT_EQ(rig.crateRowTexts(), (juce::StringArray{"4:COLLECTION", "0:ALL TRACKS"}));
}

TEST(LibraryPanelSmartCrates, TheEditorRefusesBadInputAndStoresGoodRules)
{
    LibraryRig rig;
    // The last argument is the tempo. With 140 and 90, "bpm > 120" matches one track and "bpm > 1"
    // matches both, which is where the counts in the messages below come from.
    rig.add("/m/fast.mp3", "Fast one", "X", {}, {}, {}, 140.0);
    rig.add("/m/slow.mp3", "Slow one", "X", {}, {}, {}, 90.0);
    auto& panel = rig.makePanel();
    juce::StringArray queued;
    panel.analyseTracks = [&](const juce::StringArray& paths)
    {
        queued.addArray(paths);
        return juce::String("queued for analysis");
    };

    // Fills in the open editor, closes it with the given button and returns the resulting status.
    // An editor must have been opened first, and each call uses it up, so every save that goes
    // through the editor needs its own opening call. Button 1 stores and 0 cancels.
    const auto save = [&](const juce::String& name, const juce::String& rule, int button = 1)
    {
        auto* editor = panel.getSmartCrateEditor();
        if (editor == nullptr)
            return juce::String("no editor");
        editor->getTextEditor("name")->setText(name);
        editor->getTextEditor("rule")->setText(rule);
        editor->exitModalState(button);
        waitFor([&] { return panel.getSmartCrateEditor() == nullptr; });
        return rig.lastStatus();
    };

    panel.menuItemChosen(1);
    ASSERT_NE(panel.getSmartCrateEditor(), nullptr);
    EXPECT_EQ(panel.getSmartCrateEditor()->getName(), "New smart crate");
    // A name made of spaces counts as no name.
    EXPECT_EQ(save("   ", "bpm > 1"), "a smart crate needs a name");
    panel.menuItemChosen(1);
    EXPECT_TRUE(save("Empty", "").startsWith("rule: the rule is empty")) << rig.lastStatus();
    panel.menuItemChosen(1);
    EXPECT_TRUE(save("Bad", "bpm >").startsWith("rule: ")) << rig.lastStatus();
    EXPECT_TRUE(rig.library.listSmartCrates().empty());
    panel.menuItemChosen(1);
    // The rule is valid, so button 0 is the one reason nothing is stored. The returned status is
    // ignored because it may still be the message of the refused attempt before.
    save("Cancelled", "bpm > 1", 0);
    EXPECT_TRUE(rig.library.listSmartCrates().empty());

    panel.menuItemChosen(1);
    // A rule that matches nothing is still a valid crate and is stored. With no tracks to analyse,
    // the hook's reply is missing from the message.
    EXPECT_EQ(save("Nothing", "genre = polka"), "crate \"Nothing\" - 0 tracks (nothing imported from there yet)");
    EXPECT_TRUE(queued.isEmpty());
    // Opens the same editor with name and rule already filled in.
    panel.newSmartCrateFrom("Fast", "bpm > 120");
    EXPECT_EQ(panel.getSmartCrateEditor()->getTextEditorContents("rule"), "bpm > 120");
    EXPECT_EQ(save("Fast", "bpm > 120"), "crate \"Fast\" - 1 track - queued for analysis");
    EXPECT_EQ(queued, juce::StringArray{"/m/fast.mp3"});

    // Editing under another name keeps the first one.
    rig.selectCrate("Fast");
    panel.menuItemChosen(2);
    ASSERT_NE(panel.getSmartCrateEditor(), nullptr);
    EXPECT_EQ(panel.getSmartCrateEditor()->getName(), "Edit smart crate");
    EXPECT_EQ(panel.getSmartCrateEditor()->getTextEditorContents("name"), "Fast");
    EXPECT_EQ(save("Any", "bpm > 1"), "crate \"Any\" - 2 tracks - queued for analysis");
    // "Nothing", "Fast" and "Any": saving the edited crate under a new name added one.
    EXPECT_EQ(rig.library.listSmartCrates().size(), 3u);
    // Storing under an existing name replaces that crate's rule, so the total stays at three. The
    // new limit of 100 still leaves just the 140 track.
    EXPECT_EQ(panel.createSmartCrate("Fast", "bpm > 100"), "crate \"Fast\" - 1 track - queued for analysis");
    EXPECT_EQ(rig.library.listSmartCrates().size(), 3u);
}

TEST(LibraryPanelJobs, ImportsRunOnTheirThreadsAndReportTheirSummaries)
{
    LibraryRig rig;
    auto& panel = rig.makePanel();
    // This file really exists, so of the two tracks in the XML just the one on drive C: counts as
    // missing.
    const auto kept = rig.folder.file("Music/kept.mp3");
    kept.getParentDirectory().createDirectory();
    kept.replaceWithText("audio");
    const auto xml = rig.folder.file("rekordbox.xml");
    xml.replaceWithText(R"(<DJ_PLAYLISTS Version="1.0.0"><COLLECTION>
<TRACK TrackID="1" Name="Win" Artist="A" AverageBpm="128" Location="file://localhost/C:/Music/a.mp3"/>
<TRACK TrackID="2" Name="Kept" Artist="B" Location="file://localhost)" +
                        kept.getFullPathName() + R"("/>
</COLLECTION><PLAYLISTS><NODE Type="0" Name="ROOT"><NODE Type="1" Name="Set"><TRACK Key="2"/><TRACK Key="1"/>
</NODE></NODE></PLAYLISTS></DJ_PLAYLISTS>)");

    // A file that does not exist starts no job, so the importing flag stays off.
    panel.importRekordboxFile(rig.folder.file("absent.xml"));
    EXPECT_FALSE(panel.isImporting());
    panel.importRekordboxFile(xml);
    // The flag is set before the call returns, not when the thread gets going. The menu can
    // therefore block a second import at once, the Serato one included.
    EXPECT_TRUE(panel.isImporting());
    EXPECT_EQ(rig.lastStatus(), "reading rekordbox.xml...");
    EXPECT_FALSE(find(itemsOf(panel.buildMenu()), 4)->enabled);
    EXPECT_EQ(find(itemsOf(panel.buildMenu()), 7)->text, "Importing...");
    ASSERT_TRUE(waitFor([&] { return !panel.isImporting(); }));
    // The 2 includes the missing file: it is imported and then reported in the brackets as well.
    EXPECT_EQ(rig.lastStatus(), "imported 2 tracks, 1 crates from 1 library (1 files missing from disk)");
    // The track from another system's drive C: is hidden while no such drive is here.
    EXPECT_EQ(panel.getStatusLabel().getText(), "1 tracks, 1 offline");
    // Its playlist became a crate, which the list hides while drive C: is away too.
    EXPECT_EQ(rig.library.listCrates().size(), 1u);
    EXPECT_FALSE(rig.crateRowTexts().contains("2:Set"));

    const auto bad = rig.folder.file("empty.xml");
    bad.replaceWithText("<DJ_PLAYLISTS><COLLECTION/></DJ_PLAYLISTS>");
    panel.importRekordboxFile(bad);
    ASSERT_TRUE(waitFor([&] { return !panel.isImporting(); }));
    EXPECT_EQ(rig.lastStatus(), "no tracks found in empty.xml"); // the importer's own error

    // A folder with a plan of three smart crates, one of them refused.
    const auto folder = rig.folder.file("Incoming");
    // The subfolder is searched too, and notes.txt is not taken as a track, so three files give 2
    // tracks.
    for (const char* name : {"Artist - One.mp3", "sub/Artist - Two.wav", "notes.txt"})
    {
        folder.getChildFile(name).getParentDirectory().createDirectory();
        folder.getChildFile(name).replaceWithText("x");
    }
    const auto rule = "path startswith \"" + folder.getFullPathName() + "\"";
    // "bpm >" is an incomplete rule and is refused, but the plan goes on: "Sub" after it is still
    // created, giving 2 crates from 3 entries.
    panel.importFolderThenCreateCrates(folder,
                                       {{"Incoming", rule}, {"Broken", "bpm >"}, {"Sub", rule + " AND title = two"}});
    // Waits for the summary itself, since it covers both the import and the crates made from the
    // plan.
    ASSERT_TRUE(waitFor([&] { return rig.lastStatus().contains(" tracks from "); }));
    EXPECT_EQ(rig.lastStatus(), "2 tracks from Incoming, 2 crates");
    EXPECT_EQ(rig.library.listSmartCrates().size(), 2u);

    panel.importFolderThenCreateCrates(rig.folder.file("Nowhere"), {{"Later", "bpm > 1"}});
    // The condition differs from the one above on purpose: the old status still contains " tracks
    // from " and would end the wait at once.
    ASSERT_TRUE(waitFor([&] { return rig.lastStatus().startsWith("0 tracks"); }));
    // A folder that is not there still yields its crates, with zero tracks reported.
    EXPECT_EQ(rig.lastStatus(), "0 tracks from Nowhere, 1 crate");
    EXPECT_EQ(panel.runningJobs(), 0);
}

TEST(LibraryPanelJobs, UsbAndCdjExportsAndTheBackup)
{
    LibraryRig rig;
    const auto wav = rig.folder.file("Music/Kerri - One.wav");
    wav.getParentDirectory().createDirectory();
    // A real one-second tone is written because the exports below copy and convert an actual file.
    ASSERT_TRUE(fixtures::writeWav(wav, fixtures::tone(440.0, 1.0, 44100.0), 44100.0));
    rig.analyse(wav, 124.0, 9, true, 1.0);
    rig.add(wav.getFullPathName(), "One", "Kerri");
    auto& panel = rig.makePanel();
    rig.search("kerri");

    struct Case
    {
        bool cdj;
        juce::String folder;
        juce::String starts, ends;
    };
    // The two kinds differ in their closing message, and the CDJ one must also end with the note
    // that it is untested on hardware.
    const Case cases[] = {{false, "usb", "export finished: 1 copied", ""},
                          {true, "cdj", "CDJ export finished: 1 track", "  (untested on hardware)"}};
    for (const auto& c : cases)
    {
        const auto destination = rig.folder.file(c.folder);
        destination.createDirectory();
        juce::StringArray progress;
        // A fresh collector for each round, so the first entry is the start message of this export
        // and the last its result.
        panel.showStatus = [&](const juce::String& text) { progress.add(text); };
        panel.runExport(destination, c.cdj);
        EXPECT_TRUE(panel.isExporting());
        // Both kinds share one running state: entry 10 reads "Exporting..." during the plain USB
        // export too.
        EXPECT_EQ(find(itemsOf(panel.buildMenu()), 10)->text, "Exporting...");
        ASSERT_TRUE(waitFor([&] { return !panel.isExporting(); }));
        // The start, at least one progress line and the result. This is an ASSERT because the
        // indexing below needs those entries.
        ASSERT_GE(progress.size(), 3) << progress.joinIntoString("\n");
        EXPECT_EQ(progress[0], "exporting 1 tracks...");
        EXPECT_TRUE(progress[1].startsWith("exporting ") && progress[1].contains("/1: ")) << progress[1];
        EXPECT_TRUE(progress.strings.getLast().startsWith(c.starts)) << progress.strings.getLast();
        EXPECT_TRUE(progress.strings.getLast().endsWith(c.ends)) << progress.strings.getLast();
    }
    EXPECT_TRUE(rig.folder.file("usb/ZORVAN/library.db").existsAsFile());
    EXPECT_TRUE(rig.folder.file("cdj/PIONEER/rekordbox/export.pdb").existsAsFile());

    // A failing export: the destination is a file.
    juce::StringArray lines;
    panel.showStatus = [&](const juce::String& text) { lines.add(text); };
    panel.runExport(wav, true);
    ASSERT_TRUE(waitFor([&] { return !panel.isExporting(); }));
    EXPECT_TRUE(lines.strings.getLast().startsWith("CDJ export failed: ")) << lines.strings.getLast();
    // The hardware note belongs to successful CDJ exports, not to failures.
    EXPECT_FALSE(lines.strings.getLast().contains("untested"));

    // The backup keeps ten.
    const auto backups = TrackLibrary::getBackupDirectory();
    backups.createDirectory();
    // Ten older backups, stamped 000000 to 000009, fill the limit. The new one makes eleven, so a
    // report of "10 kept" means one had to go.
    for (int i = 0; i < 10; ++i)
        backups.getChildFile("library-2001-01-01-0000" + juce::String(i).paddedLeft('0', 2) + ".db")
            .replaceWithText("old");
    // The backup finishes within this call, unlike the exports, so its status can be read without
    // waiting.
    panel.menuItemChosen(9);
    EXPECT_TRUE(lines.strings.getLast().startsWith("backed up to library-")) << lines.strings.getLast();
    EXPECT_TRUE(lines.strings.getLast().endsWith(".db  (10 kept)")) << lines.strings.getLast();
}

// A provider whose answers wait until the test lets them go, so a stop can arrive while
// a track is being asked about.
struct GatedProvider : testkit::ScriptedProvider
{
    // Signals first and then blocks, so a test that has seen the signal knows a request is in
    // progress. The wait is bounded, so a test that fails before opening the gate does not hang
    // the job forever.
    Page<StreamingTrack> identify(const juce::String& artist, const juce::String& title) override
    {
        asked.signal();
        gate.wait(30000);
        return ScriptedProvider::identify(artist, title);
    }
    // "asked" resets itself once a wait has consumed it, while "gate" is manual-reset and lets
    // later requests straight through.
    juce::WaitableEvent asked, gate{true}; // the gate stays open once opened
};

TEST(LibraryPanelJobs, StopIdentifyingLetsTheCurrentTrackFinish)
{
    LibraryRig rig;
    for (const char* title : {"Alpha", "Bravo", "Charlie"})
        rig.add("/m/" + juce::String(title) + ".mp3", title, "Band");
    auto& panel = rig.makePanel();
    GatedProvider provider;
    // Just "Alpha" gets an answer. The other two tracks are asked about without a match, which
    // explains the 0 identified in the second run.
    provider.identifyAnswers["Alpha"].items.push_back(testkit::providerTrack("1", "Band", "Alpha", "Album", "ISRC1"));
    panel.setIdentifyProviderForTests(&provider);

    panel.startIdentify();
    EXPECT_TRUE(panel.isIdentifying());
    EXPECT_EQ(rig.lastStatus(),
              "asking MusicBrainz about 3 tracks - roughly eight seconds each, and the menu stops it");
    // A plain wait is enough here, without the message loop: the provider is called on the job's
    // own thread.
    ASSERT_TRUE(provider.asked.wait(30000));
    EXPECT_EQ(find(itemsOf(panel.buildMenu()), 13)->text, "Stop identifying");
    // The same entry starts and stops the job. The provider is still held at the gate, so the stop
    // is certain to arrive during the first track.
    panel.menuItemChosen(13);
    EXPECT_EQ(rig.lastStatus(), "stopping after this track...");
    // Opened after the stop was requested. The other way round, the job could move on to a second
    // track first and the counts below would vary.
    provider.gate.signal();
    ASSERT_TRUE(waitFor([&] { return !panel.isIdentifying(); }));
    EXPECT_EQ(provider.identified.size(), 1u);
    // Progress lines give position, total, artist and title; the total stays at 3 although the run
    // ends after one.
    EXPECT_TRUE(rig.statuses.contains("1 of 3  -  Band - Alpha"));
    EXPECT_EQ(rig.lastStatus(), "1 looked at, 1 identified, 1 filled in (1 with a code)");

    // Run again: the tried track is skipped, the others asked about.
    panel.startIdentify();
    // The gate is still open from the first run, so no further signal is needed.
    ASSERT_TRUE(waitFor([&] { return !panel.isIdentifying(); }));
    // The provider counts over both runs: 1 + 2 = 3. Asking about "Alpha" again would make it 4.
    EXPECT_EQ(provider.identified.size(), 3u);
    EXPECT_TRUE(rig.lastStatus().startsWith("2 looked at, 0 identified")) << rig.lastStatus();
}

TEST(LibraryPanelJobs, ClosingThePanelWaitsForItsJobs)
{
    LibraryRig rig;
    for (const char* title : {"Alpha", "Bravo"})
        rig.add("/m/" + juce::String(title) + ".mp3", title, "Band");
    librarytest::CapturedLog log;
    // Declared outside the panel because the job keeps using it until it ends; destroying the
    // panel below waits for that.
    GatedProvider provider;
    rig.makePanel().setIdentifyProviderForTests(&provider);
    rig.panel->startIdentify();
    ASSERT_TRUE(provider.asked.wait(30000));

    // Destroying the panel blocks this thread, so another one has to open the gate. It first waits
    // for the log line, which proves the destructor was already waiting while the job was held.
    std::thread releaser(
        [&]
        {
            // Polls for at most 3000 x 10 ms, about 30 seconds, and then opens the gate anyway, so
            // a missing log line shows up as a failed check and not as a hang.
            for (int i = 0; i < 3000 && log.linesStartingWith("library: waiting for ").isEmpty(); ++i)
                juce::Thread::sleep(10);
            provider.gate.signal();
        });
    rig.panel.reset(); // returns only when the job has ended
    releaser.join();
    // Exactly one such line is expected: the wait is logged once, with the number of jobs still
    // running.
    EXPECT_EQ(log.linesStartingWith("library: waiting for "),
              juce::StringArray{"library: waiting for 1 job(s) to finish"});
    EXPECT_EQ(provider.identified.size(), 1u); // the second track was never asked about
    testkit::runMessageLoopFor(50);            // the posted results find no panel
}
} // namespace
} // namespace zorvan
