// The library panel's crate list, drive sections, navigation, and the track table's
// filter, sort, count line, played marks and saved columns, over a real library.
#include "app/theme/Theme.h"
#include "engine/foundation/AppSettings.h"
#include "tests/panels/LibraryPanelRig.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>

namespace zorvan
{
namespace
{
using librarypaneltest::LibraryRig;

TEST(LibraryPanelCrates, AnEmptyOrClosedLibraryListsOnlyTheCollection)
{
    LibraryRig rig;
    rig.makePanel();
    EXPECT_EQ(rig.crateRowTexts(), (juce::StringArray{"4:COLLECTION", "0:ALL TRACKS"}));
    EXPECT_EQ(rig.panel->getSelectedCrateRow(), 1);
    EXPECT_EQ(rig.panel->getStatusLabel().getText(), "0 tracks");

    LibraryPanel withoutLibrary(nullptr);
    ASSERT_EQ(withoutLibrary.getCrateRows().size(), 2u);
    EXPECT_EQ(withoutLibrary.getNumRows(), 0);
    withoutLibrary.timerCallback(); // the poll still runs
    withoutLibrary.moveSelection(1);
    EXPECT_EQ(withoutLibrary.getSelectedCrateRow(), 1);
}

TEST(LibraryPanelCrates, SmartListsCratesAndSelectionSkippingHeaders)
{
    LibraryRig rig;
    rig.add("/music/a.mp3", "A", "Band", {}, "House");
    rig.add("/music/b.mp3", "B", "Band", {}, "Dub");
    ASSERT_TRUE(rig.library.saveSmartCrate("Housey", "genre = house"));
    ASSERT_TRUE(rig.library.saveSmartCrate("Broken", "genre = = ("));
    rig.crate("Warmup", {"/music/b.mp3"});
    auto& panel = rig.makePanel();

    EXPECT_EQ(rig.crateRowTexts(), (juce::StringArray{"4:COLLECTION", "0:ALL TRACKS", "4:SMART LISTS", "1:Broken",
                                                      "1:Housey", "4:CRATES", "2:Warmup"}));
    EXPECT_EQ(panel.getCrateRows()[6].count, 1);

    panel.selectCrateRow(0, true); // a header: the next row
    EXPECT_EQ(panel.getSelectedCrateRow(), 1);
    EXPECT_TRUE(panel.getCrateList().isRowSelected(1));

    EXPECT_EQ(panel.focusCrates(), "browsing crates");
    panel.moveSelection(-1); // up from ALL TRACKS stays
    EXPECT_EQ(panel.getSelectedCrateRow(), 1);
    panel.moveSelection(1); // onto "SMART LISTS": one further
    EXPECT_EQ(panel.getSelectedCrateRow(), 3);
    EXPECT_EQ(panel.getNumRows(), 0); // the broken rule lists nothing and says why
    EXPECT_TRUE(rig.lastStatus().startsWith("rule \"Broken\": ")) << rig.lastStatus();
    panel.moveSelection(1);
    EXPECT_EQ(rig.column(1), juce::StringArray{"A"});
    panel.moveSelection(1);
    EXPECT_EQ(panel.getSelectedCrateRow(), 6);
    EXPECT_EQ(rig.column(1), juce::StringArray{"B"});
    panel.moveSelection(50);
    EXPECT_EQ(panel.getSelectedCrateRow(), 6);

    // refresh keeps the crate selected even when rows move above it
    ASSERT_TRUE(rig.library.saveSmartCrate("Another", "bpm > 1"));
    panel.refresh();
    EXPECT_EQ(panel.selectedCrate()->name, "Warmup");
    EXPECT_EQ(panel.toggleBrowseFocus(), "browsing tracks");
    EXPECT_EQ(panel.getSelectedRow(), 0);
}

// A count wider than its usual box (a crate or a collection of 100,000 tracks) is drawn
// whole, ending where every count ends, instead of being cut to its first digits.
TEST(LibraryPanelCrates, ALongCountIsDrawnWhole)
{
    LibraryRig rig;
    juce::StringArray paths;
    for (int i = 0; i < 100000; ++i)
        paths.add("/m/" + juce::String(i) + ".mp3");
    rig.crate("Big", paths);
    rig.crate("Small", {"/m/1.mp3"});
    auto& panel = rig.makePanel();

    // The columns holding ink of anything but the background, right of x = 60 (the
    // crate's name lies left of that).
    const auto inkedColumns = [](const juce::Image& image)
    {
        std::pair<int, int> span{-1, -1};
        for (int x = 60; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt(x, y) != theme::background)
                {
                    span = {span.first < 0 ? x : span.first, x};
                    break;
                }
        return span;
    };
    const auto paintRow = [&](const juce::String& name)
    {
        const auto& rows = panel.getCrateRows();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.name == name; });
        juce::Image image(juce::Image::ARGB, 150, LibraryPanel::rowHeight, true);
        juce::Graphics g(image);
        g.fillAll(theme::background);
        panel.getCrateList().getModel()->paintListBoxItem((int)(row - rows.begin()), g, 150, LibraryPanel::rowHeight,
                                                          false);
        return image;
    };
    const auto freeWidth = [](const juce::String& text)
    { return juce::Font(juce::jmax(11.0f, 11.0f * theme::fontScale)).getStringWidthFloat(text); };

    const auto big = inkedColumns(paintRow("Big"));
    const auto small = inkedColumns(paintRow("Small"));
    ASSERT_GE(big.first, 0);
    EXPECT_GE(big.second - big.first + 1, (int)freeWidth("100000") - 2) << "the count is cut";
    EXPECT_NEAR(big.second, small.second, 1) << "counts end at one edge";
    EXPECT_LE(big.second, 150 - 8);
}

TEST(LibraryPanelCrates, ADriveSectionComesAndGoesWithItsDrive)
{
    LibraryRig rig;
    rig.plug("GIG STICK");
    const auto onStick = rig.drive("GIG STICK").getChildFile("set/one.mp3").getFullPathName();
    const auto alsoOnStick = rig.drive("GIG STICK").getChildFile("set/two.mp3").getFullPathName();
    rig.plug("OTHER");
    const auto onOther = rig.drive("OTHER").getChildFile("x.mp3").getFullPathName();
    for (const auto& path : {onStick, alsoOnStick, onOther})
        rig.add(path, juce::File(path).getFileNameWithoutExtension(), "DJ");
    rig.add("/music/home.mp3", "home", "DJ");
    rig.crate("Stick set", {onStick, "/music/home.mp3", alsoOnStick});
    rig.crate("Two drives", {onStick, onOther});
    rig.crate("Home", {"/music/home.mp3"});
    auto& panel = rig.makePanel();

    const auto stickRoot = rig.drive("GIG STICK").getFullPathName();
    EXPECT_EQ(rig.crateRowTexts(), (juce::StringArray{"4:COLLECTION", "0:ALL TRACKS", "4:CRATES", "2:Home",
                                                      "2:Two drives", "3:GIG STICK", "2:Stick set"}));
    EXPECT_EQ(panel.getCrateRows()[5].count, 1);
    EXPECT_EQ(panel.getCrateRows()[6].driveRoot, stickRoot);

    panel.setSize(900, 360);
    rig.selectCrate("Stick set");
    panel.getTrackList().selectRow(2);
    paneltest::saveScreenshot(paneltest::snapshot(panel), "library-crates-drive.png");

    // Two polls with the same drives change nothing.
    panel.timerCallback();
    panel.timerCallback();
    EXPECT_TRUE(rig.statuses.isEmpty());

    rig.unplug("GIG STICK");
    panel.timerCallback();
    EXPECT_EQ(rig.crateRowTexts(),
              (juce::StringArray{"4:COLLECTION", "0:ALL TRACKS", "4:CRATES", "2:Home", "2:Two drives"}));
    EXPECT_EQ(panel.selectedCrate()->name, "ALL TRACKS"); // the shown crate went
    EXPECT_EQ(rig.lastStatus(), "GIG STICK unplugged - its tracks are hidden until it is back");
    EXPECT_EQ(panel.getStatusLabel().getText(), "2 tracks, 2 offline");
    EXPECT_EQ(panel.getStatusLabel().getTooltip(),
              "2 more are on a drive that is not plugged in, and come back when it is");

    rig.unplug("OTHER");
    panel.timerCallback();
    EXPECT_EQ(rig.crateRowTexts(), (juce::StringArray{"4:COLLECTION", "0:ALL TRACKS", "4:CRATES", "2:Home"}));

    rig.plug("GIG STICK");
    panel.timerCallback();
    EXPECT_EQ(rig.lastStatus(), "GIG STICK plugged in");
    EXPECT_EQ(rig.crateRowTexts(), (juce::StringArray{"4:COLLECTION", "0:ALL TRACKS", "4:CRATES", "2:Home",
                                                      "2:Two drives", "3:GIG STICK", "2:Stick set"}));
}

TEST(LibraryPanelTable, FiltersBySearchTextAcrossTheListedFieldsOnly)
{
    LibraryRig rig;
    rig.add("/music/1.mp3", "Plain", "Nobody", "xxABCxx");
    rig.add("/music/2.mp3", "Other", "Nobody", {}, {}, {}, 0.0, "abc-source");
    rig.add("/music/abc/3.mp3", "Third", "Nobody");
    rig.add("/music/4.mp3", "Fourth", "Nobody", {}, "ABC Beats");
    rig.add("/music/5.mp3", "Fifth", "Nobody", {}, {}, "Abc");
    const auto analysed = rig.folder.file("camelot/6.wav");
    rig.analyse(analysed, 120.0, 9, false); // 11B, never searched
    auto& panel = rig.makePanel();
    ASSERT_EQ(panel.getNumRows(), 6);

    struct Case
    {
        const char* text;
        int rows; // besides the analysed track, whose path holds the test's folder
    };
    const Case cases[] = {{"ABC", 4}, {"  abc  ", 4}, {"11b", 0}, {"nobody", 5}, {"(", 0}, {"%", 0}};
    for (const auto& c : cases)
    {
        rig.search(c.text);
        const int rows = c.rows + (analysed.getFullPathName().containsIgnoreCase(juce::String(c.text).trim()) ? 1 : 0);
        EXPECT_EQ(panel.getNumRows(), rows) << c.text;
        EXPECT_EQ(panel.getStatusLabel().getText(), juce::String(rows) + " tracks") << c.text;
    }
    rig.search("");
    EXPECT_EQ(panel.getNumRows(), 6);

    // Typed key by key on a sorted table (a longer text filters the rows already shown),
    // then taken back: the same rows, in order, as filtering from scratch.
    rig.sortBy(1, false);
    const auto everything = rig.library.listTracks(-1);
    for (const char* typed : {"o", "ot", "oth", "ot", "", "f", "fi", "fif", "x"})
    {
        rig.search(typed);
        juce::StringArray expected;
        for (const auto& t : everything)
            for (const auto* field : {&t.title, &t.artist, &t.album, &t.genre, &t.key, &t.path})
                if (field->containsIgnoreCase(typed))
                {
                    expected.add(t.title);
                    break;
                }
        expected.sortNatural();
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(rig.column(1), expected) << typed;
    }
}

// A search keeps the order the table was sorted in, narrows while the text grows and
// finds its rows again on a backspace; under every sort column (STEMS by its hook) the
// rows of each text, in order, are those of the same text searched on a fresh table.
TEST(LibraryPanelTable, TypingAndBackspaceGiveWhatAFreshSearchGives)
{
    LibraryRig rig;
    const char* artists[] = {"Ana", "bart", "Carla", "", "Art Ensemble", "dart"};
    const char* genres[] = {"House", "", "Techno", "Art Pop"};
    const char* keys[] = {"8A", "", "11B", "Am", "2A"};
    for (int i = 0; i < 24; ++i)
        rig.add("/m/" + juce::String(i % 5) + "/t" + juce::String(i) + ".mp3", "Track " + juce::String(23 - i),
                artists[i % 6], {}, genres[i % 4], keys[i % 5], i % 3 == 0 ? 0.0 : 90.0 + i,
                i % 2 ? "files" : "serato");
    rig.analyse(rig.folder.file("art/analysed.wav"), 126.0, 3, true);
    auto& panel = rig.makePanel();
    // The same library again, searched afresh for every text (after an empty search).
    LibraryRig fresh;
    for (const auto& track : rig.library.listTracks(-1))
        if (track.source != "analysed")
            fresh.add(track.path, track.title, track.artist, track.album, track.genre, track.key, track.bpm,
                      track.source);
    fresh.analyse(fresh.folder.file("art/analysed.wav"), 126.0, 3, true);
    auto& other = fresh.makePanel();
    // By file name, which the analysed track shares between the two libraries.
    const auto stemState = [](const juce::String& path)
    { return (int)((juce::uint32)path.fromLastOccurrenceOf("/", false, false).hashCode() % 3); };
    panel.stemStateOf = stemState;
    other.stemStateOf = stemState;
    const auto pathsOf = [](LibraryRig& r)
    {
        auto paths = r.column(0);
        for (auto& path : paths)
            path = path.replace(r.folder.path().getFullPathName(), "<folder>");
        return paths;
    };

    for (int column = 0; column <= 9; ++column)
        for (const bool forwards : {true, false})
        {
            if (column == 0 && !forwards)
                continue;
            for (auto* r : {&rig, &fresh})
            {
                r->search("");
                r->sortBy(column, forwards);
            }
            for (const char* typed : {"a", "ar", "art", "ar", "a", "", "art", "t", "tr", "ar"})
            {
                rig.search(typed);
                fresh.search("");
                fresh.search(typed);
                ASSERT_EQ(pathsOf(rig), pathsOf(fresh))
                    << "column " << column << (forwards ? " forwards" : " backwards") << ", typed " << typed;
            }
        }
}

// ALL TRACKS comes back without listing the library again while nothing changed, and
// with every change once something did: through the library, or another connection.
TEST(LibraryPanelCrates, AllTracksShowsEveryChangeMadeWhileACrateWasShown)
{
    LibraryRig rig;
    rig.add("/m/a.mp3", "A", "Artist");
    rig.crate("Set", {"/m/a.mp3"});
    auto& panel = rig.makePanel();
    ASSERT_EQ(panel.getNumRows(), 1);

    struct Case
    {
        const char* change;
        std::function<void()> make;
        juce::StringArray titles;
    };
    const Case cases[] = {
        {"nothing", [] {}, {"A"}},
        {"an import", [&] { rig.add("/m/b.mp3", "B", "Artist"); }, {"A", "B"}},
        {"another connection",
         [&]
         {
             sqlite3* other = nullptr;
             sqlite3_open(rig.databaseFile.getFullPathName().toRawUTF8(), &other);
             sqlite3_exec(other, "UPDATE external_tracks SET title = 'C' WHERE path = '/m/b.mp3';", nullptr, nullptr,
                          nullptr);
             sqlite3_close(other);
         },
         {"A", "C"}},
        // Nothing imported for it: no artist, so it comes first.
        {"an analysis", [&] { rig.analyse(rig.folder.file("m/d.wav"), 120.0); }, {"d", "A", "C"}},
    };
    for (const auto& c : cases)
    {
        rig.selectCrate("Set");
        ASSERT_EQ(panel.getNumRows(), 1) << c.change;
        c.make();
        rig.selectCrate("ALL TRACKS");
        EXPECT_EQ(rig.column(1), c.titles) << c.change;
    }
}

// The panel lists nothing in its constructor: the whole library is read on a worker and
// shown when it arrives, whatever the DJ did meanwhile.
TEST(LibraryPanelCrates, TheWholeLibraryArrivesFromAWorker)
{
    struct Case
    {
        const char* meanwhile;
        std::function<void(LibraryRig&)> act;
        const char* crate; // the row shown once the listing is in
        juce::StringArray titles;
    };
    const Case cases[] = {
        {"nothing", [](LibraryRig&) {}, "ALL TRACKS", {"A", "B"}},
        {"a crate shown", [](LibraryRig& rig) { rig.selectCrate("Set"); }, "Set", {"B"}},
        {"a crate shown, then ALL TRACKS again",
         [](LibraryRig& rig)
         {
             rig.selectCrate("Set");
             rig.selectCrate("ALL TRACKS");
         },
         "ALL TRACKS",
         {"A", "B"}},
        {"an import", [](LibraryRig& rig) { rig.add("/m/c.mp3", "C", "Artist"); }, "ALL TRACKS", {"A", "B", "C"}},
        {"a reload", [](LibraryRig& rig) { rig.panel->reloadTracks(); }, "ALL TRACKS", {"A", "B"}},
    };
    for (const auto& c : cases)
    {
        LibraryRig rig;
        rig.add("/m/a.mp3", "A", "Artist");
        rig.add("/m/b.mp3", "B", "Artist");
        rig.crate("Set", {"/m/b.mp3"});
        rig.panel = std::make_unique<LibraryPanel>(&rig.library);
        auto& panel = *rig.panel;

        // Until the message loop delivers the listing: the crates, and no tracks yet.
        ASSERT_TRUE(panel.isListingLibrary()) << c.meanwhile;
        EXPECT_TRUE(rig.crateRowTexts().contains("2:Set")) << c.meanwhile;
        EXPECT_EQ(panel.getNumRows(), 0) << c.meanwhile;
        EXPECT_EQ(panel.getStatusLabel().getText(), "reading the library...") << c.meanwhile;

        c.act(rig);
        ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return !panel.isListingLibrary(); }, 10000)) << c.meanwhile;
        EXPECT_EQ(panel.selectedCrate()->name, c.crate) << c.meanwhile;
        EXPECT_EQ(rig.column(1), c.titles) << c.meanwhile;
        EXPECT_EQ(panel.getStatusLabel().getText(), juce::String(c.titles.size()) + " tracks") << c.meanwhile;
    }
}

TEST(LibraryPanelCrates, APanelClosedWhileTheLibraryIsReadWaitsForItsWorker)
{
    LibraryRig rig;
    for (int i = 0; i < 2000; ++i)
        rig.add("/m/" + juce::String(i) + ".mp3", "T" + juce::String(i), "Artist");
    rig.panel = std::make_unique<LibraryPanel>(&rig.library);
    EXPECT_TRUE(rig.panel->isListingLibrary());
    // As the shell closes: the panel goes, then the library straight after it; the
    // listing posted meanwhile finds no panel.
    rig.panel.reset();
    rig.library.close();
    testkit::runMessageLoopFor(50);
    EXPECT_FALSE(rig.library.isOpen());
}

TEST(LibraryPanelTable, SortsEachColumnWithEmptiesLastAndKeysInCamelotOrder)
{
    LibraryRig rig;
    rig.add("/m/t1.mp3", "Track 10", "b", {}, {}, "10A", 128.0);
    rig.add("/m/t2.mp3", "track 9", "A", {}, {}, "2A", 90.0);
    rig.add("/m/t3.mp3", "Track 1", "", {}, {}, "", 0.0);
    rig.add("/m/t4.mp3", "Track 2", "c", {}, {}, "1B", 0.0);
    rig.add("/m/t5.mp3", "Track 3", "a", {}, {}, "Am", 100.0);
    rig.makePanel();

    struct Case
    {
        int column;
        bool forwards;
        juce::StringArray expected; // column 0 here means the titles
        int shown;
    };
    const Case cases[] = {
        {3, true, {"Track 9", "Track 3", "Track 10", "Track 1", "Track 2"}, 1},
        {3, false, {"Track 10", "Track 3", "Track 9", "Track 1", "Track 2"}, 1},
        {4, true, {"Track 2", "Track 9", "Track 10", "Track 3", "Track 1"}, 1},
        // "Am" is no Camelot code: against one it compares as text, so it leads backwards.
        {4, false, {"Track 3", "Track 10", "Track 9", "Track 2", "Track 1"}, 1},
        {1, true, {"Track 1", "Track 2", "Track 3", "track 9", "Track 10"}, 1},
        // "a" and "A" are equal: the library's order (artist, then title) stands.
        {2, true, {"Track 3", "Track 9", "Track 10", "Track 2", "Track 1"}, 1},
        {2, false, {"Track 2", "Track 10", "Track 3", "Track 9", "Track 1"}, 1},
    };
    for (const auto& c : cases)
    {
        rig.sortBy(c.column, c.forwards);
        auto titles = rig.column(1);
        for (auto& t : titles)
            t = t.replace("track 9", "Track 9");
        auto expected = c.expected;
        for (auto& t : expected)
            t = t.replace("track 9", "Track 9");
        EXPECT_EQ(titles, expected) << "column " << c.column << (c.forwards ? " forwards" : " backwards");
    }

    // The sort survives a new search, and equal values keep the library's order.
    rig.sortBy(7, true);
    rig.search("track");
    EXPECT_EQ(rig.column(0), (juce::StringArray{"/m/t3.mp3", "/m/t5.mp3", "/m/t2.mp3", "/m/t1.mp3", "/m/t4.mp3"}));
}

TEST(LibraryPanelTable, StemsSortsByTheHookAndEveryStateIsDrawn)
{
    LibraryRig rig;
    rig.add("/m/queued.mp3", "Queued", "A");
    rig.add("/m/ready.mp3", "Ready", "B", {}, {}, "5A", 124.0);
    rig.add("/m/running.mp3", "Running", "C");
    rig.add("/m/none.mp3", "None", "D");
    rig.analyse(rig.folder.file("music/Analysed.wav"), 126.0, 0, false, 245.7);
    rig.add("/m/short.mp3", "Short", "F");
    auto& panel = rig.makePanel();
    const std::map<juce::String, int> stems{{"/m/ready.mp3", 2}, {"/m/running.mp3", 1}, {"/m/queued.mp3", 1}};
    panel.stemStateOf = [&](const juce::String& p) { return stems.count(p) ? stems.at(p) : 0; };
    panel.stemProgressOf = [](const juce::String& p) {
        return p == "/m/running.mp3" ? 0.42f : p == "/m/queued.mp3" ? 0.0f : -1.0f;
    };
    panel.analysisStateOf = [](const juce::String& p) { return p == "/m/none.mp3" ? 2 : p == "/m/short.mp3" ? 1 : 0; };

    rig.sortBy(9, false);
    EXPECT_EQ(rig.column(1)[0], "Ready");
    panel.markPlayed("/m/none.mp3");
    panel.markPlayed(rig.folder.file("music/Analysed.wav").getFullPathName());
    rig.sortBy(2, true);
    panel.getTrackList().selectRow(1);
    panel.setSize(1100, 260);
    paneltest::saveScreenshot(paneltest::snapshot(panel), "library-table-states.png");
    {
        // The narrow GRID column writes "queued" out, smaller, rather than "que...".
        const int row = rig.column(1).indexOf("Short");
        ASSERT_GE(row, 0);
        juce::Image cell(juce::Image::ARGB, 52, 22, true);
        {
            juce::Graphics g(cell);
            g.fillAll(theme::background);
            panel.paintCell(g, row, 8, cell.getWidth(), cell.getHeight(), false);
        }
        EXPECT_FALSE(testkit::textEndsInDot(cell, cell.getBounds(), theme::textDim));
    }
    EXPECT_EQ(rig.statuses, (juce::StringArray{"played: none.mp3", "played: Analysed.wav"}));
    panel.clearPlayed();
    panel.clearPlayed();
    EXPECT_EQ(rig.lastStatus(), "play history cleared - nothing is marked as played");
    EXPECT_EQ(rig.statuses.size(), 3);
}

// Sorted by STEMS with a version of the states, a keystroke takes the rows in the order
// of the last version and asks no row's state (asked per key, 50,000 rows cost more than
// a keystroke may take); once the version moves, the next key orders them anew.
TEST(LibraryPanelTable, SortedByStemsAKeystrokeAsksTheStatesOnlyWhenTheirVersionMoved)
{
    LibraryRig rig;
    for (int i = 0; i < 6; ++i)
        rig.add("/m/t" + juce::String(i) + ".mp3", "Track " + juce::String(i), "Artist");
    auto& panel = rig.makePanel();
    std::map<juce::String, int> states{{"/m/t4.mp3", 2}, {"/m/t1.mp3", 1}};
    int asked = 0;
    juce::uint64 version = 7;
    panel.stemStateOf = [&](const juce::String& p)
    {
        ++asked;
        return states.count(p) ? states.at(p) : 0;
    };
    panel.stemStatesVersion = [&] { return version; };
    const auto firstTwo = [&rig]
    {
        const auto titles = rig.column(1);
        return titles.size() < 2 ? titles.joinIntoString(",") : titles[0] + "," + titles[1];
    };

    rig.sortBy(9, false);
    EXPECT_EQ(firstTwo(), "Track 4,Track 1");
    asked = 0;
    for (const char* typed : {"t", "tr", "track", "tr", ""})
    {
        rig.search(typed);
        EXPECT_EQ(firstTwo(), "Track 4,Track 1") << typed;
    }
    EXPECT_EQ(asked, 0);

    states = {{"/m/t2.mp3", 2}, {"/m/t5.mp3", 1}};
    ++version;
    rig.search("t");
    EXPECT_EQ(firstTwo(), "Track 2,Track 5");
    EXPECT_EQ(asked, 6) << "each track once";
    rig.sortBy(9, true);
    EXPECT_EQ(rig.column(1)[5], "Track 2");
}

TEST(LibraryPanelTable, RevealFindsOnlyListedRows)
{
    LibraryRig rig;
    rig.add("/m/a.mp3", "Alpha", "X");
    rig.add("/m/b.mp3", "Bravo", "X");
    auto& panel = rig.makePanel();
    EXPECT_TRUE(panel.revealTrack("/m/b.mp3"));
    EXPECT_EQ(panel.getSelectedRow(), 1);
    rig.search("alpha");
    panel.getTrackList().selectRow(0);
    EXPECT_FALSE(panel.revealTrack("/m/b.mp3"));
    EXPECT_FALSE(panel.revealTrack(""));
    EXPECT_EQ(panel.getSelectedRow(), 0);
}

TEST(LibraryPanelTable, SavedColumnsComeBackAndAForeignTextLeavesTheDefaults)
{
    LibraryRig rig;
    {
        auto& panel = rig.makePanel();
        panel.getTrackList().getHeader().setColumnWidth(1, 300);
        panel.getTrackList().getHeader().moveColumn(2, 0);
        testkit::runMessageLoopFor(30); // the header tells its listeners after a posted update
    }
    const auto saved = appSettings().getValue("browserColumns");
    EXPECT_TRUE(saved.contains("TABLELAYOUT"));
    {
        auto& panel = rig.makePanel();
        EXPECT_EQ(panel.getTrackList().getHeader().getColumnWidth(1), 300);
        EXPECT_EQ(panel.getTrackList().getHeader().getColumnIdOfIndex(0, true), 2);
    }

    const char* foreign[] = {
        "not xml at all", "<TABLELAYOUT><COLUMN id=\"1\" width=\"wide\" visible=\"1\"/></TABLELAYOUT>",
        "<OTHER sortedCol=\"3\"/>", "<TABLELAYOUT><COLUMN id=\"44\" width=\"10\" visible=\"0\"/></TABLELAYOUT>",
        "<TABLELAYOUT><COLUMN id=\"1\" width=\"10\"/></TABLELAYOUT>"};
    for (const auto* text : foreign)
    {
        appSettings().setValue("browserColumns", text);
        auto& panel = rig.makePanel();
        const auto& header = panel.getTrackList().getHeader();
        EXPECT_EQ(header.getNumColumns(true), 9) << text;
        EXPECT_EQ(header.getColumnWidth(1), 240) << text;
        EXPECT_EQ(header.getSortColumnId(), 0) << text;
    }

    appSettings().setValue("browserCrateWidth", "narrow");
    auto& panel = rig.makePanel();
    EXPECT_EQ(panel.getCrateList().getWidth(), 150);
}
} // namespace
} // namespace zorvan
