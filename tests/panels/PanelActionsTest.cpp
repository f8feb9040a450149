/*
 * Drives the deck and library panels through the calls that outside controls use, without mouse
 * events. The deck tests send named actions and compare the panel, its fader and the deck
 * processor after each one. The library test fills a database with three tracks, waits for the
 * listing and then walks through selection, loading, revealing, played marks and focus. Its steps
 * share one panel, so each starts from the selection and marks the previous ones left.
 */
#include "app/panels/deck/DeckPanel.h"
#include "app/panels/library/LibraryPanel.h"
#include "engine/deck/DeckProcessor.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <cmath>

namespace zorvan
{
namespace
{
// An octave is 1200 cents and a doubling of speed, so 8 percent is about 133.24 cents, while -8
// percent is about -144.35: the two sides aren't symmetric.
double centsFor(double percent)
{
    return 1200.0 * std::log2(1.0 + percent / 100.0);
}

TEST(DeckPanelActions, ThePitchFaderRunsInvertedWithinItsRange)
{
    testkit::ensureGuiEnvironment();
    DeckProcessor deck(1);
    DeckPanel panel(deck, 1);

    struct Pitch
    {
        const char* action;
        float value;
        double percent; // afterwards
    };
    // Each row starts from the pitch the one before it left. An action value of 0 to 1 covers -8
    // to 8 percent, so 0.75 gives 4, and 7.0 counts as 1. One nudge unit is 0.05 percent: -2 takes
    // 8.0 to 7.9, 1.6 adds 0.08, and the next would reach 8.03 but stops at 8.0. The last asks for
    // 20 percent down and stops at -8.
    const Pitch steps[] = {
        {"pitch", 0.5f, 0.0},        {"pitch", 1.0f, 8.0},       {"pitch", 0.0f, -8.0},
        {"pitch", 0.75f, 4.0},       {"pitch", 7.0f, 8.0},       {"pitch.nudge", -2.0f, 7.9},
        {"pitch.nudge", 1.6f, 7.98}, {"pitch.nudge", 1.0f, 8.0}, {"pitch.nudge", -400.0f, -8.0},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(juce::String(step.action) + " " + juce::String(step.value));
        EXPECT_TRUE(panel.applyAction(step.action, step.value));
        EXPECT_NEAR(panel.pitchPercent(), step.percent, 1e-9);
        EXPECT_NEAR(panel.getPitchSlider().getValue(), -step.percent, 1e-9); // the fader runs inverted
        EXPECT_NEAR(deck.getPitch(), centsFor(step.percent), 0.01);
    }
    // The last nudge left the pitch at the bottom of its range, which reads as zero.
    EXPECT_NEAR(panel.controlState("pitch"), 0.0f, 1e-6);

    panel.setPitchPercent(100.0);
    EXPECT_DOUBLE_EQ(panel.pitchPercent(), 8.0);
    EXPECT_NEAR(deck.getPitch(), 133.24, 0.01);
    EXPECT_FLOAT_EQ(panel.controlState("pitch"), 1.0f);

    // A value the fader already shows sends nothing: the deck keeps a pitch set elsewhere.
    deck.setPitch(50.0f);
    panel.setPitchPercent(8.0);
    EXPECT_FLOAT_EQ(deck.getPitch(), 50.0f);

    EXPECT_FALSE(panel.applyAction("jog.sideways", 1.0f));
    EXPECT_FALSE(panel.applyAction("hotcue.9", 1.0f));
    EXPECT_FLOAT_EQ(panel.controlState("cue"), 1.0f); // stopped
    EXPECT_EQ(panel.padColour(0), 0u);                // no hot cue set
}

TEST(DeckPanelActions, MasterMarksThePanelAndTellsTheOwner)
{
    testkit::ensureGuiEnvironment();
    DeckProcessor deck(2);
    DeckPanel panel(deck, 2);
    int told = 0;
    panel.onMaster = [&] { ++told; };
    EXPECT_TRUE(panel.applyAction("master", 1.0f));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(panel.getMasterButton().getToggleState());
    // Clearing the mark from outside must not call onMaster. An owner that reacts by clearing
    // other decks would otherwise be called back for its own change.
    panel.setIsMaster(false);
    EXPECT_FLOAT_EQ(panel.controlState("master"), 0.0f);
    EXPECT_FALSE(panel.getMasterButton().getToggleState());
    EXPECT_EQ(told, 1);
}

TEST(LibraryPanelActions, SelectionLoadsRevealsAndPlayedMarks)
{
    testkit::ensureGuiEnvironment();
    // The default database file is opened below, so this check has to come first.
    testkit::expectPrivateHome();
    TrackLibrary library;
    ASSERT_TRUE(library.open(TrackLibrary::getDefaultDatabaseFile()));
    for (const char* name : {"Alpha", "Bravo", "Charlie"})
    {
        TrackLibrary::ExternalTrack row;
        row.path = "/music/" + juce::String(name) + ".mp3";
        row.title = name;
        row.artist = "Band";
        ASSERT_TRUE(library.fillMissingMetadata(row));
    }
    LibraryPanel panel(&library);
    juce::StringArray loads, statuses;
    panel.loadTrack = [&](const juce::String& path, int deck) { loads.add(path + " " + juce::String(deck)); };
    panel.showStatus = [&](const juce::String& text) { statuses.add(text); };
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return !panel.isListingLibrary(); }, 10000));
    ASSERT_EQ(panel.getNumRows(), 3);

    panel.loadSelected(1); // nothing selected: nothing loads
    EXPECT_TRUE(loads.isEmpty());
    // With nothing selected, a move of 0 selects nothing. A move of 1 counts as if from the first
    // row and ends on row 1, and -5 from there stops at row 0.
    panel.moveSelection(0);
    EXPECT_EQ(panel.getSelectedRow(), -1);
    panel.moveSelection(1);
    EXPECT_EQ(panel.getSelectedRow(), 1);
    panel.moveSelection(-5);
    EXPECT_EQ(panel.getSelectedRow(), 0);
    panel.loadSelected(3);
    EXPECT_EQ(loads, juce::StringArray{"/music/Alpha.mp3 3"});

    EXPECT_TRUE(panel.revealTrack("/music/Charlie.mp3"));
    EXPECT_EQ(panel.getSelectedRow(), 2);
    // Paths are compared with their case. A failed reveal, also for an empty path, leaves the
    // selection on Charlie.
    EXPECT_FALSE(panel.revealTrack("/music/charlie.mp3"));
    EXPECT_FALSE(panel.revealTrack(""));
    EXPECT_EQ(panel.getSelectedRow(), 2);

    // Five calls give three status lines: clearing with no marks is silent, and so is marking the
    // same track again. A file is named without its folder, a streaming id in full.
    panel.clearPlayed(); // nothing marked: nothing said
    panel.markPlayed("/music/Bravo.mp3");
    panel.markPlayed("/music/Bravo.mp3");
    panel.markPlayed("tidal:track:7");
    EXPECT_TRUE(panel.hasBeenPlayed("/music/Bravo.mp3"));
    panel.clearPlayed();
    EXPECT_FALSE(panel.hasBeenPlayed("/music/Bravo.mp3"));
    EXPECT_EQ(statuses, (juce::StringArray{"played: Bravo.mp3", "played: tidal:track:7",
                                           "play history cleared - nothing is marked as played"}));
    // The focus starts on the tracks, so the first toggle goes to the crates.
    EXPECT_EQ(panel.toggleBrowseFocus(), "browsing crates");
    EXPECT_EQ(panel.toggleBrowseFocus(), "browsing tracks");
    EXPECT_EQ(panel.focusCrates(), "browsing crates");

    // A panel without a library has no rows, and moving the selection leaves it at -1.
    LibraryPanel withoutLibrary(nullptr);
    EXPECT_EQ(withoutLibrary.getNumRows(), 0);
    withoutLibrary.moveSelection(3);
    EXPECT_EQ(withoutLibrary.getSelectedRow(), -1);
}
} // namespace
} // namespace zorvan
