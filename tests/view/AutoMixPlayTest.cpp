// Auto mix, auto play and the order learner over real decks at wall-clock pace: what the
// DJ hears and sees through the view. The rules' tables (settings, timing, the waits and
// their ends, who may take over) run over fake decks in AutoMixPlayRulesTest.
#include "engine/foundation/AppSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/view/ClickTracks.h"

#include <cmath>
#include <iostream>

namespace zorvan::testkit
{
namespace
{
// Runs the assists and the order learner through a whole view, with generated click tracks that
// are analysed into the library and loaded onto real decks. Loads, timers and clicks need the
// message loop, so the tests pump it until a condition holds or a time limit passes, then read the
// status line, the log, the decks or the database. Tracks must be analysed before the library
// panel reloads, and the panel must have reloaded before a next row is asked for. Timing checks
// carry some slack, as the decks run in real time.
void setAutoMixSettings(const juce::String& lead, const juce::String& fade)
{
    appSettings().setValue("autoMixLeadSeconds", lead);
    appSettings().setValue("autoMixFadeSeconds", fade);
}

juce::String pathOf(const juce::File& file)
{
    return file.getFullPathName();
}
} // namespace

// Switches on through the button and off through the view, so it shows both directions: a click
// reaches auto mix, and a change made elsewhere reaches the button.
TEST(AutoMix, TheLibrarysButtonSwitchesItAndShowsItsState)
{
    ViewRig rig;
    auto& button = rig.view->getLibraryPanel().getAutoMixButton();
    setAutoMixSettings("3", "90");
    LogCapture log;
    button.triggerClick();
    // triggerClick only posts the click, so nothing has changed until the message loop has run.
    ASSERT_TRUE(runMessageLoopUntil([&] { return rig.view->isAutoMixOn(); }, 3000));
    EXPECT_EQ(rig.view->getLastStatus(), "auto mix on - the next track comes in 5s before the end");
    EXPECT_TRUE(log.hasLine("automix: on, lead-in 5 s, fade 60 s")) << log.lines().joinIntoString("\n");
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(rig.view->toggleAutoMix(), "auto mix off");
    EXPECT_TRUE(log.hasLine("automix: off"));
    EXPECT_FALSE(button.getToggleState());
    forgetViewSettings();
}

// Plays one real transition and measures what the rules' tests cannot: the distance between the
// two decks' clicks, the moving crossfader and the mix-in mark read from the library.
TEST(AutoMix, BringsTheNextTrackInOnABarAndHandsItTheMaster)
{
    struct Case
    {
        const char* label;
        double firstBeat;
        double mixIn; // below 0: none
    };
    // The mix-in mark comes from the library; where a first beat puts the start is
    // checked over fake decks.
    const Case cases[] = {
        {"mix-in mark", 0.05, 2.13},
    };
    for (const auto& c : cases)
    {
        ViewRig rig;
        setAutoMixSettings("3", "1");
        const auto outgoing = analysedClickTrack(rig, {"a1 outgoing.wav", 124.0, 12.0, 0.0});
        const auto incoming = analysedClickTrack(rig, {"a2 incoming.wav", 120.0, 20.0, c.firstBeat});
        if (c.mixIn >= 0.0)
        {
            // The mark is stored before deck 2 loads the track, so it is there to be found when
            // auto mix prepares the start.
            ASSERT_TRUE(rig.library.saveMixPoints(incoming, {c.mixIn, -1.0}));
        }
        rig.deck(2).trackLibrary = &rig.library;
        auto& panel = rig.view->getLibraryPanel();
        panel.reloadTracks();
        // The next track is the one after the selection, so the outgoing record has to be the
        // selected row. The list is reloaded first, otherwise it would not hold the new files.
        ASSERT_TRUE(panel.revealTrack(pathOf(outgoing)));

        // The played marks report in the library's own line, not over the assists' texts.
        juce::StringArray libraryLines;
        panel.showStatus = [&](const juce::String& text) { libraryLines.add(text); };
        LogCapture log;
        // 6.5 s of the 12 s are left, more than the 5 s that a lead of 3 is raised to, so auto mix
        // is switched on before the mix is due.
        loadAnalysed(rig, 1, outgoing, 5.5, true);
        rig.view->toggleAutoMix();

        double barPosition = -1.0;
        ASSERT_TRUE(runMessageLoopUntil(
            [&]
            {
                if (rig.deck(2).getPlaybackState() != 1)
                    return false;
                // Taken inside the condition, at the moment deck 2 is first seen playing, because
                // deck 1 moves on. Deck 1's first beat is at 0, so the position divided by the
                // beat length gives the beat count without an offset.
                const double beats = rig.deck(1).getPositionSeconds() / (60.0 / 124.0);
                barPosition = std::fmod(beats, 4.0);
                return true;
            },
            15000))
            << c.label << "\n"
            << log.lines().joinIntoString("\n");
        const auto started = juce::Time::getMillisecondCounter();
        // A start just before a bar counts like one just after it: 3.9 beats into the bar is 0.1
        // away.
        const double fromBar = std::min(barPosition, 4.0 - barPosition);
        std::cout << c.label << ": deck 2 started " << fromBar << " beats from a deck-1 bar start" << std::endl;
        // A quarter of a beat at 124 BPM is 121 ms.
        EXPECT_LT(fromBar, 0.25) << c.label;
        EXPECT_EQ(rig.view->getLastStatus(), "auto mix: fading over 1s") << c.label;
        EXPECT_EQ(rig.deck(2).getCurrentTrackPath(), pathOf(incoming).toStdString()) << c.label;
        // The flags count from 0, so [1] is deck 2.
        EXPECT_TRUE(rig.view->lockFlagsForTesting()[1]) << c.label;

        const auto heard = recordClickOffsets(rig, 1, 2, 1500);
        std::cout << c.label << ": clicks " << heard.median << " samples apart (worst " << heard.worst << ", "
                  << heard.offsets.size() << " clicks)" << std::endl;
        // With no clicks recorded, the limit on the worst offset below would prove nothing.
        ASSERT_FALSE(heard.offsets.empty()) << c.label;
        // Holds the worst pair, not the median, to the limit, so a single stray click fails the
        // test.
        EXPECT_LE(heard.worst, 512 + 48) << c.label;

        auto& crossfader = rig.view->mixerPanel.getCrossfader();
        // The maximum is deck B's end, so reaching it means the fade has run to its end.
        EXPECT_TRUE(runMessageLoopUntil([&] { return crossfader.getValue() >= crossfader.getMaximum(); }, 3000))
            << c.label;
        ASSERT_TRUE(runMessageLoopUntil([&] { return rig.view->getMasterDeck() == 2; }, 5000)) << c.label;
        const auto handedOver = (int)(juce::Time::getMillisecondCounter() - started);
        std::cout << c.label << ": deck 2 became master " << handedOver << " ms after its start" << std::endl;
        // The nominal time is 1 s of fade plus half a second. Deck 2's start is noticed by
        // polling, so the count can begin late and come out short; the accepted range is 1410 to
        // 1740 ms.
        EXPECT_GE(handedOver, 1500 - 90) << c.label;
        EXPECT_LE(handedOver, 1500 + 90 + 150) << c.label;
        EXPECT_TRUE(log.hasLine("automix: fade finished, deck 2 is master"));
        if (c.mixIn >= 0.0)
        {
            // At 120 BPM with the first beat at 0.05 s, beats fall at 0.05, 0.55 and so on. The
            // mark at 2.13 s lies 0.08 s past the beat at 2.05 s and 0.42 s before the next, so it
            // moves back to 2.05 s.
            EXPECT_TRUE(log.hasLine("automix: deck 2 starting at its mix in mark, 2.13 s snapped to 2.05 s"))
                << log.lines().joinIntoString("\n");
        }
        forgetViewSettings();
    }
}

// Lets a real record run out twice: once alone, when the next row must start, and once beside a
// playing deck, when nothing may be loaded.
TEST(AutoPlay, StartsTheNextRowWhenARecordEndsUnlessAnotherDeckPlays)
{
    ViewRig rig;
    const auto first = analysedClickTrack(rig, {"b1.wav", 120.0, 3.0});
    const auto last = analysedClickTrack(rig, {"b2.wav", 120.0, 3.0});
    rig.view->getLibraryPanel().reloadTracks();
    juce::StringArray libraryLines;
    rig.view->getLibraryPanel().showStatus = [&](const juce::String& text) { libraryLines.add(text); };
    LogCapture log;
    EXPECT_EQ(rig.view->toggleAutoPlay(), "auto play on - when a record ends, the next one in the list starts");

    loadAnalysed(rig, 1, first, 2.5, true);
    ASSERT_TRUE(runMessageLoopUntil(
        [&] {
            // Both halves are needed: the new path can show before the deck starts, and the state
            // is already 1 while the first record still plays.
            return rig.deck(1).getCurrentTrackPath() == pathOf(last).toStdString() &&
                   rig.deck(1).getPlaybackState() == 1;
        },
        8000))
        << log.lines().joinIntoString("\n");
    EXPECT_EQ(rig.view->getLastStatus(), "auto play: deck A - b2");
    EXPECT_TRUE(log.hasLine("autoplay: deck 1 ran out of b1.wav - loading the next row"));
    EXPECT_TRUE(log.hasLine("autoplay: deck 1 started b2.wav"));

    // Another deck playing: auto play leaves the ended deck alone.
    rig.deck(1).stop();
    // Deck 2 begins at 0 of 3 s, while deck 1 is placed 0.3 s before its end, so deck 2 is still
    // playing when deck 1 runs out.
    loadAnalysed(rig, 2, first, 0.0, true);
    placeDeck(rig, 1, 2.7);
    rig.deck(1).play();
    // The plain end-of-track text standing as the last status shows that auto play did not put a
    // message of its own over it.
    ASSERT_TRUE(runMessageLoopUntil([&] { return rig.view->getLastStatus() == "deck A: reached the end"; }, 5000))
        << rig.view->getLastStatus();
    EXPECT_TRUE(rig.view->isAutoPlayOn());
}

// Two sources feed a proposal: pairs of records played within one set, and the sequence numbers
// given to library tracks as they are played. The gaps of 29 and 31 minutes lie on either side of
// the break between sets.
TEST(OrderLearner, LearnsPairsWithinASetAndProposesTheNextRecord)
{
    ViewRig rig;
    const auto a = analysedClickTrack(rig, {"c1.wav", 120.0, 5.0});
    const auto b = analysedClickTrack(rig, {"c2.wav", 120.0, 5.0});
    const auto c = analysedClickTrack(rig, {"c3.wav", 120.0, 5.0});
    const auto unknown = rig.folder.file("not analysed.wav");
    rig.view->getLibraryPanel().reloadTracks();

    // The library is shared by the program's tests: this one starts with no order.
    sqlite("DELETE FROM play_transitions; UPDATE tracks SET sequence = NULL;");
    juce::int64 now = 1700000000000;
    // The learner reads now by reference, so adding to it lets an hour go by without waiting.
    rig.view->orderClock() = [&] { return now; };
    LogCapture log;
    rig.view->notePlayedInOrder(pathOf(a));
    now += 29 * 60000;
    rig.view->notePlayedInOrder(pathOf(b));
    now += 31 * 60000;
    rig.view->notePlayedInOrder(pathOf(c));
    EXPECT_TRUE(log.hasLine("order: new set - 31 minutes since the last record, so no pair learned"));
    now += 60000;
    rig.view->notePlayedInOrder(pathOf(unknown));

    // b to c is missing because 31 minutes lay between them. c to the unanalysed file is learned
    // after one minute, although that file gets no sequence number.
    EXPECT_EQ(sqlite("SELECT from_path || ' > ' || to_path || ' x' || count FROM play_transitions ORDER BY from_path;"),
              pathOf(a) + " > " + pathOf(b) + " x1\n" + pathOf(c) + " > " + pathOf(unknown) + " x1");
    EXPECT_EQ(sqlite("SELECT sequence FROM tracks WHERE sequence > 0 ORDER BY sequence;"), "1\n2\n3");
    EXPECT_EQ(sqlite("SELECT path FROM tracks WHERE sequence = 2;"), pathOf(b));
    EXPECT_EQ(sqlite("SELECT count(*) FROM tracks WHERE path = '" + pathOf(unknown) + "' AND sequence > 0;"), "0");

    // Nothing plays: the last noted record has no follower and no number.
    rig.view->showNextSuggestion();
    EXPECT_EQ(rig.view->getLastStatus(), "nothing to suggest yet - play a few records and it will learn the order");

    struct Proposal
    {
        juce::File playing;
        juce::String status;
    };
    // a leads to c2 by the learned pair. b has no pair, so the next sequence number, 2 to 3, leads
    // to c3. c leads by its pair to a file that the list on screen does not hold, which the status
    // says.
    for (const auto& p : {Proposal{a, "play next: c2"}, Proposal{b, "play next: c3"},
                          Proposal{c, "play next: not analysed  (not in the crate on screen)"}})
    {
        // Each load replaces the record on deck 3, so the proposal has one playing record to start
        // from.
        loadAnalysed(rig, 3, p.playing, 0.0, true);
        rig.view->showNextSuggestion();
        EXPECT_EQ(rig.view->getLastStatus(), p.status);
    }
}
} // namespace zorvan::testkit
