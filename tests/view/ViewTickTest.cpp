// The view's 12 Hz tick and its wave timer: the top bar's readouts, the overrun log,
// the wave timer's rate and the beat bars.
#include "app/theme/Theme.h"
#include "tests/support/LogCapture.h"
#include "tests/view/ClickTracks.h"

#include <iostream>

namespace zorvan::testkit
{
TEST(ViewTick, ShowsTheAudioLoadAndLogsOverrunsOnce)
{
    // First the view: it sets the palette the colours below are read from.
    ViewRig rig;
    struct Case
    {
        float load;
        int overruns;
        const char* text;
        juce::Colour colour;
        const char* logLine; // null: nothing new logged
    };
    const Case cases[] = {
        {0.2f, 0, "DSP 20%", theme::textDim, nullptr},
        {0.6f, 3, "DSP 60%  3!", theme::accent, "audio: 3 block(s) over budget (60% smoothed, 3 total)"},
        {0.6f, 3, "DSP 60%  3!", theme::accent, nullptr},
        {0.5f, 5, "DSP 50%  5!", theme::textDim, "audio: 2 block(s) over budget (50% smoothed, 5 total)"},
        {0.8f, 5, "DSP 80%  5!", theme::danger, nullptr},
        {12.5f, 5, "DSP 999%  5!", theme::danger, nullptr},
        {std::nanf(""), 5, "DSP 0%  5!", theme::textDim, nullptr},
        {-1.0f, 5, "DSP 0%  5!", theme::textDim, nullptr},
    };
    PerformanceView::AudioLoad answer;
    rig.view->audioLoad = [&] { return answer; };
    for (const auto& c : cases)
    {
        answer = {c.load, c.overruns};
        LogCapture log;
        rig.view->timerCallback();
        const auto& label = rig.view->getDspLabel();
        EXPECT_EQ(label.getText(), c.text);
        EXPECT_EQ(label.findColour(juce::Label::textColourId), c.colour) << c.text;
        const auto audioLines = [&]
        {
            juce::StringArray found;
            for (const auto& line : log.lines())
                if (line.startsWith("audio:"))
                    found.add(line);
            return found;
        }();
        if (c.logLine == nullptr)
            EXPECT_TRUE(audioLines.isEmpty()) << audioLines.joinIntoString("\n");
        else
            EXPECT_EQ(audioLines, juce::StringArray(c.logLine));
    }
}

TEST(ViewTick, ShowsTheRecordingClockAndTheMasterTempo)
{
    for (const auto& [seconds, text] :
         {std::pair{0.0, "0:00"}, std::pair{75.4, "1:15"}, std::pair{3600.0, "60:00"}, std::pair{-3.0, "0:00"}})
        EXPECT_EQ(ViewTick::recordingClock(seconds), text);

    ViewRig rig;
    rig.recorder.prepare(48000.0, 2);
    rig.view->toggleRecording();
    ASSERT_TRUE(rig.recorder.isRecording());
    rig.view->timerCallback();
    EXPECT_EQ(rig.view->getRecButton().getButtonText(), "0:00");
    rig.view->toggleRecording();
    rig.view->timerCallback();
    EXPECT_EQ(rig.view->getRecButton().getButtonText(), "REC");

    // A status message stands until it is emptied; then the master readout shows.
    rig.view->timerCallback();
    EXPECT_TRUE(rig.view->getStatusLabel().getText().startsWith("recorded "));
    rig.view->setStatusMessage({});
    rig.view->timerCallback();
    EXPECT_EQ(rig.view->getStatusLabel().getText(), "MASTER --.-");

    // Deck 2 is master but stands still: deck 1's tempo is read.
    loadAnalysed(rig, 1, analysedClickTrack(rig, {"tempo.wav", 120.0, 20.0}), 1.0, true);
    loadAnalysed(rig, 2, analysedClickTrack(rig, {"other.wav", 90.0, 20.0}));
    rig.view->setMasterDeck(2);
    rig.view->timerCallback(); // notes deck 1's track as played, which the status line says
    EXPECT_EQ(rig.view->getStatusLabel().getText(), "played: tempo.wav");
    rig.view->setStatusMessage({});
    rig.view->timerCallback();
    EXPECT_EQ(rig.view->getStatusLabel().getText(), "MASTER 120.0 BPM");
    rig.view->deckPanelFor(1).setPitchPercent(5.0);
    rig.view->timerCallback();
    EXPECT_EQ(rig.view->getStatusLabel().getText(), "MASTER 126.0 BPM");
}

TEST(ViewTick, TheWaveTimerFollowsWhatTheDecksDo)
{
    ViewRig rig;
    const auto track = analysedClickTrack(rig, {"wave.wav", 120.0, 20.0});
    loadAnalysed(rig, 1, track);
    loadAnalysed(rig, 3, track);
    // One tick of the wave timer, called here rather than waited for (it may come late on
    // a loaded machine), then the message loop, where the timer's own ticks agree.
    auto settle = [&]
    {
        rig.view->serviceWaveforms();
        runMessageLoopFor(100);
    };

    struct Step
    {
        const char* label;
        std::function<void()> act;
        int hz;
    };
    const Step steps[] = {
        {"at rest", [] {}, 12},
        {"deck 3 held while hidden", [&] { rig.deck(3).setPlatterHeld(true); }, 12},
        {"deck 1 plays", [&] { rig.deck(1).play(); }, 30},
        {"deck 1 held", [&] { rig.deck(1).setPlatterHeld(true); }, 60},
        {"deck 1 let go and stopped",
         [&]
         {
             rig.deck(1).stop();
             rig.deck(1).setPlatterHeld(false);
             rig.deck(1).endSpin();
         },
         12},
        {"four decks: deck 3 held", [&] { rig.view->setFourDeckMode(true); }, 60},
    };
    for (const auto& step : steps)
    {
        step.act();
        settle();
        EXPECT_EQ(rig.view->getWaveTimerHz(), step.hz) << step.label;
    }
    rig.deck(3).setPlatterHeld(false);
}

TEST(ViewTick, TheBeatBarsLightTheBeatInsideTheBar)
{
    ViewRig rig;
    loadAnalysed(rig, 1, analysedClickTrack(rig, {"bars.wav", 120.0, 20.0, 0.5}));
    for (const auto& [position, cell] : {std::pair{0.25, 3}, std::pair{2.5, 0}, std::pair{0.5, 0}, std::pair{1.6, 2}})
    {
        placeDeck(rig, 1, position);
        EXPECT_EQ(ViewTick::litBeatCell(rig.deck(1)), cell) << position;
    }
    EXPECT_EQ(ViewTick::litBeatCell(rig.deck(2)), -1) << "no track";

    // The top bar as the DJ sees it: deck 1 playing in its colour, deck 2 without a grid.
    placeDeck(rig, 1, 1.6);
    rig.deck(1).play();
    PerformanceView::AudioLoad answer{0.62f, 2};
    rig.view->audioLoad = [&] { return answer; };
    runMessageLoopFor(300);
    rig.deck(1).pause();
    placeDeck(rig, 1, 1.6);
    rig.view->timerCallback();
    rig.view->getBeatBars().repaint();

    const auto& bars = rig.view->getBeatBars();
    ASSERT_GT(bars.getWidth(), 0);
    auto image = rig.view->createComponentSnapshot(rig.view->getLocalBounds().removeFromTop(52), true, 2.0f);
    // The snapshot is drawn at twice the size.
    const auto origin = bars.getBounds().getPosition() * 2;
    const float slot = (float)bars.getWidth() * 2.0f / 4.0f;
    const int rowMiddle = bars.getHeight() / 2;
    const auto pixelOf = [&](int cell, int row)
    {
        return image.getPixelAt(origin.x + (int)(slot * ((float)cell + 0.5f)),
                                origin.y + rowMiddle + row * bars.getHeight());
    };
    EXPECT_NE(pixelOf(2, 0), pixelOf(1, 0)) << "the lit cell stands out";
    EXPECT_EQ(pixelOf(1, 0), pixelOf(0, 1)) << "unlit cells share one colour";

    savePicture(image, "view-top-bar.png");
    savePicture(rig.view->getBeatBars().createComponentSnapshot(bars.getLocalBounds(), true, 6.0f),
                "view-beat-bars.png");
}
} // namespace zorvan::testkit
