/*
 * Exercises the file browser panel from folder planning up to clicks on a visible panel. Small
 * folder trees are written to disk, the panel or its static helpers are pointed at them, and the
 * resulting crate plans, rules, menu ids and names are compared with fixed expectations. The panel
 * reports outwards through callbacks such as loadFile, createCrates and showStatus, which the
 * tests replace with lambdas that append text to string arrays. Those arrays must be cleared
 * between cases, and the screen test must run the message loop before it looks at a result.
 */
#include "app/panels/library/FileBrowserPanel.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/library/database/SmartCrateFilter.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvan
{
namespace
{
using namespace paneltest;
using Plan = std::vector<FileBrowserPanel::CrateSpec>;

// A file that only needs an audio name (and a few real samples).
void writeTinyWav(const juce::File& file)
{
    // Callers pass nested paths such as One/a.wav, so the folders in between are made here. The
    // content is WAV data whatever the extension says, so an .mp3 or .flac made this way is one in
    // name only. A failed ASSERT leaves just this helper; the calling test carries on.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(fixtures::writeWav(file, fixtures::tone(440.0, 0.01, 8000.0), 8000.0));
}

juce::File home()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

// A folder of its own for each test, under the test's private home.
juce::File freshFolder(const juce::String& name)
{
    // Deleting first keeps leftovers of an earlier run from changing the folder and row counts.
    // Two tests using the same name would wipe each other's files.
    auto folder = home().getChildFile("browser").getChildFile(name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

// Parses the rule and applies it to a track that has nothing but a path, so only conditions on the
// path can be checked this way. No file has to exist at that path. A parse error is recorded as a
// failure, but matching still goes ahead.
bool ruleMatches(const juce::String& rule, const juce::String& path)
{
    juce::String error;
    const auto filter = SmartCrateFilter::parse(rule, error);
    EXPECT_TRUE(error.isEmpty()) << rule << ": " << error;
    TrackLibrary::LibraryTrack track;
    track.path = path;
    return filter.matches(track);
}

// Keeps the plan's order, which the checks on the first name and on the joined "Crate|Crate / Sub"
// text depend on.
juce::StringArray namesOf(const Plan& plan)
{
    juce::StringArray names;
    for (const auto& entry : plan)
        names.add(entry.name);
    return names;
}

// Walks the menu including its submenus, as the true argument asks for. Items with id 0 are left
// out because JUCE keeps 0 for entries that cannot be chosen, such as separators and headers.
std::vector<int> itemIds(const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
        if (items.getItem().itemID != 0)
            ids.push_back(items.getItem().itemID);
    return ids;
}

bool has(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Looks at direct children only, in child order, and returns the first of the right type that
// passes the test. With no test given, the type alone decides. The result is null when nothing
// fits.
template <typename Type> Type* findChild(juce::Component& parent, const std::function<bool(Type&)>& wanted = {})
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*>(child))
            if (!wanted || wanted(*typed))
                return typed;
    return nullptr;
}

// Finds a button by its exact caption. ASSERT macros need a function returning void, so a missing
// button aborts the whole test program instead; a changed caption shows up as a crash here.
juce::TextButton& button(juce::Component& panel, const juce::String& text)
{
    auto* found = findChild<juce::TextButton>(panel, [&](juce::TextButton& b) { return b.getButtonText() == text; });
    if (found == nullptr)
        std::abort();
    return *found;
}

TEST(FileBrowserPanel, PlansCratesFromAGeneratedTree)
{
    testkit::ensureGuiEnvironment();
    const auto root = freshFolder("plans");
    const auto mixed = root.getChildFile("Mixed");
    writeTinyWav(mixed.getChildFile("One/a.wav"));
    writeTinyWav(mixed.getChildFile("Two/b.wav"));
    const auto reggae = root.getChildFile("Reggae");
    writeTinyWav(reggae.getChildFile("a.wav"));
    writeTinyWav(reggae.getChildFile("Dub/b.mp3"));
    writeTinyWav(root.getChildFile("Reggae Classics/c.wav"));
    // Three kinds of folder: one with double quotes only, which can still have a rule; one with a
    // double quote and an apostrophe, which cannot; and Notes, which has no audio. The plan
    // therefore holds two entries, Quotes and Say "Hi".
    const auto quotes = root.getChildFile("Quotes");
    writeTinyWav(quotes.getChildFile("Say \"Hi\"/a.wav"));
    writeTinyWav(quotes.getChildFile("Both \"It's\"/b.wav"));
    quotes.getChildFile("Notes").createDirectory();
    quotes.getChildFile("Notes/readme.txt").replaceWithText("no audio here");
    // Both links inside Deep lead back to Loop, one by full path and one by the relative "..". A
    // walk that followed them would find Deep again below itself, so exactly two crates shows that
    // links are not entered.
    const auto loop = root.getChildFile("Loop");
    writeTinyWav(loop.getChildFile("Deep/a.flac"));
    ASSERT_TRUE(loop.createSymbolicLink(loop.getChildFile("Deep/up"), true));
    ASSERT_TRUE(juce::File::createSymbolicLink(loop.getChildFile("Deep/rel"), "..", true));
    // 205 folders are five more than the 200 the walk accepts. The plan then has 201 entries: Big
    // itself and 200 of its sub-folders.
    const auto big = root.getChildFile("Big");
    for (int i = 0; i < 205; ++i)
        writeTinyWav(big.getChildFile("folder " + juce::String(i).paddedLeft('0', 3) + "/t.wav"));

    FileBrowserPanel panel;
    juce::StringArray statuses;
    panel.showStatus = [&](const juce::String& line) { statuses.add(line); };

    const struct
    {
        juce::File folder;
        juce::StringArray names; // the first in order, the rest in any order
        int size;
        juce::StringArray statuses;
    } cases[] = {
        {mixed, {"Mixed", "Mixed / One", "Mixed / Two"}, 3, {}},
        {reggae, {"Reggae", "Reggae / Dub"}, 2, {}},
        {quotes,
         {"Quotes", "Quotes / Say \"Hi\""},
         2,
         {"cannot make a rule for Both \"It's\" - its path holds both kinds of quote"}},
        {loop, {"Loop", "Loop / Deep"}, 2, {}},
        {big, {"Big"}, 201, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder.getFileName().toStdString());
        statuses.clear();
        const auto plan = panel.planSubfolderCrates(FileBrowserPanel::menuTargetFor(c.folder));
        ASSERT_EQ((int)plan.size(), c.size);
        auto names = namesOf(plan);
        EXPECT_EQ(names[0], c.names[0]);
        // Full names are compared only where the case lists them all; Big gives one name for 201
        // entries. Sorting both sides removes the order in which the disk returned the folders.
        if (c.size == c.names.size())
        {
            names.sort(false);
            auto expected = c.names;
            expected.sort(false);
            EXPECT_EQ(names, expected);
        }
        EXPECT_EQ(statuses, c.statuses);
        juce::String error;
        for (const auto& entry : plan)
            EXPECT_TRUE(SmartCrateFilter::isValidExpression(entry.rule, error)) << entry.rule << ": " << error;
    }

    // The walk stops at the limit and says so.
    bool truncated = false;
    EXPECT_EQ(
        FileBrowserPanel::foldersHoldingAudio(big, juce::WildcardFileFilter("*.wav", "*", "audio"), 200, truncated)
            .size(),
        200);
    EXPECT_TRUE(truncated);
    // The flag is still true from the walk over Big, so this also shows that the call resets it.
    FileBrowserPanel::foldersHoldingAudio(mixed, juce::WildcardFileFilter("*.wav", "*", "audio"), 200, truncated);
    EXPECT_FALSE(truncated);

    // A folder's rule takes in what is in and below it, never a sibling sharing its start.
    const auto reggaeRule = FileBrowserPanel::folderRule(reggae);
    EXPECT_TRUE(ruleMatches(reggaeRule, reggae.getChildFile("a.wav").getFullPathName()));
    EXPECT_TRUE(ruleMatches(reggaeRule, reggae.getChildFile("Dub/b.mp3").getFullPathName()));
    // "Reggae Classics" begins with the whole path of "Reggae", so a rule comparing the bare
    // folder path without a closing separator would wrongly match here.
    EXPECT_FALSE(ruleMatches(reggaeRule, root.getChildFile("Reggae Classics/c.wav").getFullPathName()));
    // A double quote in a name stays inside the quoted value.
    const auto sayHi = quotes.getChildFile("Say \"Hi\"");
    EXPECT_TRUE(ruleMatches(FileBrowserPanel::folderRule(sayHi), sayHi.getChildFile("a.wav").getFullPathName()));
    EXPECT_FALSE(ruleMatches(FileBrowserPanel::folderRule(sayHi), quotes.getChildFile("Say/a.wav").getFullPathName()));
    EXPECT_EQ(FileBrowserPanel::folderRule(quotes.getChildFile("Both \"It's\"")), "");
    // The root's path already ends in its separator, so the rule holds one slash, not two.
    EXPECT_EQ(FileBrowserPanel::folderRule(juce::File("/")), "path startswith \"/\"");
}

// A root has no last path component to take a name from, so its path serves instead. Crate names
// join the starting folder's name and each folder below it with " / ", which gives "/ / media"
// when the start is the root itself. The paths are only text here and need not exist.
TEST(FileBrowserPanel, DriveRootsAreNamedByTheirPath)
{
    const auto target = FileBrowserPanel::menuTargetFor(juce::File("/"));
    EXPECT_EQ(target.name, "/");
    EXPECT_EQ(FileBrowserPanel::crateNameFor(juce::File("/"), juce::File("/")), "/");
    EXPECT_EQ(FileBrowserPanel::crateNameFor(juce::File("/"), juce::File("/media/dj/STICK/Music")),
              "/ / media / dj / STICK / Music");
    EXPECT_EQ(FileBrowserPanel::crateNameFor(juce::File("/home/dj/Music"), juce::File("/home/dj/Music/Reggae/Roots")),
              "Music / Reggae / Roots");

    FileBrowserPanel panel;
    const auto menu = panel.contextMenuFor(target);
    juce::PopupMenu::MenuItemIterator items(menu, false);
    ASSERT_TRUE(items.next());
    EXPECT_TRUE(items.getItem().isSectionHeader);
    EXPECT_EQ(items.getItem().text, "/");
}

TEST(FileBrowserPanel, MenuOffersLoadingForFilesOnlyAndCarriesOutEachChoice)
{
    testkit::ensureGuiEnvironment();
    const auto root = freshFolder("menu");
    const auto track = root.getChildFile("Crate/track.wav");
    writeTinyWav(track);
    writeTinyWav(root.getChildFile("Crate/Sub/other.wav"));
    const auto leaf = root.getChildFile("Crate/Sub");

    FileBrowserPanel panel;
    // Id 1 loads to deck 1 and id 2 to deck 2, 10 makes one crate, 11 adds the sub-folders, and 24
    // opens a smart crate with the plain folder rule.
    const auto forFile = itemIds(panel.contextMenuFor(FileBrowserPanel::menuTargetFor(track)));
    EXPECT_TRUE(has(forFile, 1) && has(forFile, 2) && has(forFile, 10) && has(forFile, 11) && has(forFile, 24));
    const auto forFolder = itemIds(panel.contextMenuFor(FileBrowserPanel::menuTargetFor(track.getParentDirectory())));
    EXPECT_FALSE(has(forFolder, 1) || has(forFolder, 2));
    EXPECT_TRUE(has(forFolder, 11));
    const auto forLeaf = itemIds(panel.contextMenuFor(FileBrowserPanel::menuTargetFor(leaf)));
    EXPECT_FALSE(has(forLeaf, 11)) << "no sub-folders, no sub-folder crates";

    // Each callback writes one line holding its arguments, so a menu choice can be checked as
    // text, and a second unexpected call would add a line and fail the comparison.
    juce::StringArray calls;
    panel.loadFile = [&](const juce::String& path, int deck) { calls.add("load " + path + " " + juce::String(deck)); };
    panel.createCrates = [&](const juce::File& folder, const Plan& plan)
    { calls.add("crates " + folder.getFileName() + " " + namesOf(plan).joinIntoString("|")); };
    panel.newSmartCrate = [&](const juce::String& name, const juce::String& rule)
    { calls.add("smart " + name + " " + rule); };

    // The target is a file, yet the crate choices are expected to work on the folder around it:
    // the crate is named Crate and the rule covers that folder, not track.wav.
    const auto target = FileBrowserPanel::menuTargetFor(track);
    const auto rule = FileBrowserPanel::folderRule(track.getParentDirectory());
    // JUCE returns 0 when a menu is dismissed, and 99 belongs to no entry; neither may reach a
    // callback. The ids 20 to 23 put a starter condition after the folder rule, joined with AND.
    const struct
    {
        int id;
        juce::String call;
    } choices[] = {
        {0, ""},
        {1, "load " + track.getFullPathName() + " 1"},
        {2, "load " + track.getFullPathName() + " 2"},
        {10, "crates Crate Crate"},
        {11, "crates Crate Crate|Crate / Sub"},
        {20, "smart Crate " + rule + " AND bpm >= 120 AND bpm <= 130"},
        {21, "smart Crate " + rule + " AND genre contains \"\""},
        {22, "smart Crate " + rule + " AND key = 8A"},
        {23, "smart Crate " + rule + " AND artist contains \"\""},
        {24, "smart Crate " + rule},
        {99, ""},
    };
    for (const auto& choice : choices)
    {
        calls.clear();
        panel.applyMenuChoice(choice.id, target);
        EXPECT_EQ(calls.joinIntoString("\n"), choice.call) << "id " << choice.id;
    }

    // A folder whose path holds both quotes gets no crate and no editor, only a status.
    const auto both = root.getChildFile("Both \"It's\"");
    writeTinyWav(both.getChildFile("x.wav"));
    juce::StringArray statuses;
    panel.showStatus = [&](const juce::String& line) { statuses.add(line); };
    for (int id : {10, 11, 24})
    {
        calls.clear();
        statuses.clear();
        panel.applyMenuChoice(id, FileBrowserPanel::menuTargetFor(both));
        EXPECT_TRUE(calls.isEmpty()) << "id " << id;
        EXPECT_EQ(statuses,
                  juce::StringArray("cannot make a rule for Both \"It's\" - its path holds both kinds of quote"))
            << "id " << id;
    }
}

TEST(FileBrowserPanel, LoadButtonsFollowTheSelectionAndShowTheScreen)
{
    testkit::ensureGuiEnvironment();
    // Made before the panel is built, because its path is expected as the first drive entry and as
    // the one selected at the start.
    const auto music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    music.createDirectory();
    const auto root = freshFolder("screen");
    for (const auto* name : {"Deep House", "Disco Edits", "Reggae", "Warm-up"})
        writeTinyWav(root.getChildFile(name).getChildFile("intro.wav"));
    const auto track = root.getChildFile("01 Opening Track.wav");
    writeTinyWav(track);
    writeTinyWav(root.getChildFile("02 Second Track.mp3"));
    root.getChildFile("notes.txt").replaceWithText("not audio");

    FileBrowserPanel panel;
    auto* drives = findChild<juce::ComboBox>(panel);
    ASSERT_NE(drives, nullptr);
    // At least two, since further entries depend on the drives of the machine running the test.
    ASSERT_GE(drives->getNumItems(), 2);
    EXPECT_EQ(drives->getItemText(0), music.getFullPathName());
    EXPECT_EQ(drives->getItemText(1), "/");
    EXPECT_EQ(drives->getText(), music.getFullPathName());

    juce::StringArray loads;
    panel.loadFile = [&](const juce::String& path, int deck) { loads.add(path + " " + juce::String(deck)); };
    OnDesktop desktop(panel, 560, 620);
    panel.setBrowseRoot(root);
    auto* tree = findChild<juce::FileTreeComponent>(panel);
    ASSERT_NE(tree, nullptr);
    // The folder is listed in the background, so the loop has to run until the listing is over and
    // the rows are there. Six rows are four folders and two audio files; notes.txt is filtered
    // out.
    ASSERT_TRUE(
        testkit::runMessageLoopUntil([&] { return !panel.isListing() && tree->getNumRowsInTree() == 6; }, 10000))
        << tree->getNumRowsInTree();
    testkit::runMessageLoopFor(200); // the list's last change message rebuilds the rows

    auto& loadA = button(panel, "LOAD A");
    auto& loadB = button(panel, "LOAD B");
    EXPECT_FALSE(loadA.isEnabled());
    tree->setSelectedFile(root.getChildFile("Reggae"));
    EXPECT_FALSE(loadA.isEnabled()) << "a folder cannot be loaded";
    tree->setSelectedFile(track);
    EXPECT_TRUE(loadA.isEnabled() && loadB.isEnabled());

    snapshot(panel); // lays the tree out once before the picture
    {
        // The size and date of a file stand in the secondary text colour, readable on
        // the dark list, not in JUCE's dark grey.
        theme::ZorvanLookAndFeel look;
        // The panel picks its colours up from the default look, so it is swapped in just for this
        // picture. It must be reset before the block ends, because look is destroyed there and
        // JUCE would be left without a valid default.
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        const auto image = snapshot(panel);
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        saveScreenshot(image, "panels-filebrowser.png");
        const auto list = tree->getBounds();
        // Covers the right 40% of the second row, taking rows as 20 pixels high. In a list 500
        // wide, that is 200 pixels starting 300 from its left edge.
        const juce::Rectangle<int> secondRowDetails(list.getX() + list.getWidth() * 6 / 10, list.getY() + 20,
                                                    list.getWidth() * 4 / 10, 20);
        int secondary = 0;
        for (int y = secondRowDetails.getY(); y < secondRowDetails.getBottom(); ++y)
            for (int x = secondRowDetails.getX(); x < secondRowDetails.getRight(); ++x)
                secondary += near(image.getPixelAt(x, y), theme::textDim, 24) ? 1 : 0;
        EXPECT_GT(secondary, 10) << "size and date in the secondary text colour";
    }

    // triggerClick only posts the click, so the load arrives once the message loop has run.
    loadB.triggerClick();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return loads.size() == 1; }, 5000));
    EXPECT_EQ(loads[0], track.getFullPathName() + " 2");

    // A file deleted between its selection and LOAD loads nothing.
    track.deleteFile();
    loadA.triggerClick();
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time.
    // The count of 1 is the earlier LOAD B click.
    testkit::runMessageLoopFor(100);
    EXPECT_EQ(loads.size(), 1);

    // Up goes to the parent folder.
    button(panel, "Up").triggerClick();
    // The drive box has a label inside it as well, but findChild does not look into children, so
    // this is the panel's own path label.
    auto* label = findChild<juce::Label>(panel);
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(testkit::runMessageLoopUntil(
        [&] { return label->getText() == root.getParentDirectory().getFullPathName(); }, 5000));
}

TEST(FileBrowserPanel, UnreadableFoldersListEmpty)
{
    const auto missing = home().getChildFile("browser/no such folder");
    // Starts as true so that the final check proves the call wrote false, even for a folder that
    // does not exist.
    bool truncated = true;
    EXPECT_TRUE(
        FileBrowserPanel::foldersHoldingAudio(missing, juce::WildcardFileFilter("*.wav", "*", "audio"), 200, truncated)
            .isEmpty());
    EXPECT_FALSE(truncated);
}
} // namespace
} // namespace zorvan
