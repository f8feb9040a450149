#include "bench/soak/DeckAnswerWatch.h"

#include <gtest/gtest.h>

using namespace zorvan::soak;

// The soak fails a run the moment the program stops answering the decks: a minute of use
// with twenty deck actions and no deck line. Use elsewhere (the library, the mixer) and a
// deck line on the way keep it quiet. The frozen run that taught this logged its last deck
// line 15 minutes in and took 1,700 more actions without one.
TEST(SoakDeckWatch, AMinuteOfDeckUseWithoutADeckLineFailsTheRun)
{
    struct Case
    {
        const char* name;
        int deckActions, otherActions;
        bool deckLineHalfway;
        double minutes;
        bool stalled;
    };
    for (const auto& c :
         {Case{"decks used, no line for a minute", 30, 0, false, 1.05, true},
          Case{"decks used, a line halfway", 30, 0, true, 1.05, false},
          Case{"too short a silence", 30, 0, false, 0.9, false},
          Case{"only the library used", 0, 60, false, 3.0, false}, Case{"few deck actions", 10, 60, false, 3.0, false}})
    {
        DeckAnswerWatch watch;
        watch.begin(1000.0);
        watch.logLine(1000.0, "Deck 1: loaded a.wav");
        const double endMs = 1000.0 + c.minutes * 60000.0;
        const int total = c.deckActions + c.otherActions;
        for (int i = 0; i < total; ++i)
        {
            const double at = 1000.0 + (endMs - 1000.0) * (i + 1) / total;
            if (c.deckLineHalfway && i == total / 2)
                watch.logLine(at, "deck 2: loop roll needs an analysed beat grid");
            watch.actionMade(at, i < c.deckActions);
        }
        const auto why = watch.stalled(endMs);
        EXPECT_EQ(why.isNotEmpty(), c.stalled) << c.name << ": " << why;
        if (c.stalled)
        {
            EXPECT_TRUE(why.contains("stopped answering the decks") && why.contains("Deck 1: loaded a.wav")) << why;
        }
    }

    EXPECT_TRUE(DeckAnswerWatch::isDeckLine("Deck 4: grid tempo now 137.89 BPM"));
    EXPECT_TRUE(DeckAnswerWatch::isDeckLine("deck 2: loop roll needs an analysed beat grid"));
    EXPECT_FALSE(DeckAnswerWatch::isDeckLine("output: peak -10.4 dBFS  master -10.4 dBFS   deck1 0.0s / 75.0s"));
    EXPECT_FALSE(DeckAnswerWatch::isDeckLine("Decks: 4"));
    EXPECT_TRUE(DeckAnswerWatch::isDeckAction("play or pause", "PerformanceView#1/DeckPanel#2/TextButton#3"));
    EXPECT_TRUE(DeckAnswerWatch::isDeckAction("waveform scratch", "PerformanceView#1/WaveformDisplay#1"));
    EXPECT_TRUE(DeckAnswerWatch::isDeckAction("track loaded by double-click", "PerformanceView#1/LibraryPanel#1/x"));
    EXPECT_TRUE(DeckAnswerWatch::isDeckAction("track dragged onto a deck", "PerformanceView#1/LibraryPanel#1/x"));
    EXPECT_FALSE(DeckAnswerWatch::isDeckAction("column sorted", "PerformanceView#1/LibraryPanel#1/TableHeader#1"));
    EXPECT_FALSE(
        DeckAnswerWatch::isDeckAction("mixer fader or knob", "PerformanceView#1/MixerPanel#1/NoLockSlider#10"));
}
