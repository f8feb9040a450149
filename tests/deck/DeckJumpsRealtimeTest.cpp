// Jumps as a listener hears them: four decks rendered at wall-clock pace, nothing waiting
// for the reader, deck 1 looping, rolling, slicing, jumping between its hot cues and back
// to its cue point while the other three play (one keylocked, one split live). Deck 1's
// output is captured; it must never fall silent, and no jump may find its audio late.
#include "tests/deck/DeckHarness.h"

#include "engine/library/database/TrackLibrary.h"
#include "tests/support/PacedRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace zorvan
{
using namespace decktest;

namespace
{
constexpr double bpm = 160.0;
constexpr double beat = 60.0 / bpm;
constexpr double trackSeconds = 90.0;
// Noise never holds still this long; a dropout is far longer (about 480 samples).
constexpr int silentRun = 16;

void runFor(int milliseconds)
{
    pumpMessagesUntil([] { return false; }, milliseconds);
}

// The longest run of exactly silent samples and where it starts.
struct Silence
{
    int longest = 0;
    std::int64_t at = -1;
};

Silence longestSilence(const std::vector<float>& samples)
{
    Silence found;
    int run = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        run = std::abs(samples[i]) < 1.0e-6f ? run + 1 : 0;
        if (run > found.longest)
        {
            found.longest = run;
            found.at = (std::int64_t)i - run + 1;
        }
    }
    return found;
}

// Four decks at 48 kHz with blocks of 512. Deck 1 plays noise whose analysed tempo is
// stored in the library (so its beat loops, rolls and slicer have a grid at once); decks
// 2 to 4 play a drum pattern, deck 2 keylocked at +6 %, deck 3 with its vocals down.
struct FourDecks
{
    FourDecks()
    {
        installLogCapture();
        juce::MessageManager::getInstance();
        EXPECT_TRUE(library.open(folder.file("library.db")));
        const auto noise = folder.file("noise.wav");
        const auto drums = folder.file("drums.wav");
        EXPECT_TRUE(fixtures::writeWav(noise, fixtures::noise(trackSeconds, deviceRate, 2, 0.3f), deviceRate, 24));
        EXPECT_TRUE(
            fixtures::writeWav(drums, fixtures::drumPattern(126.0, 60.0, deviceRate, 0.1, 0.05f), deviceRate, 24));
        storeAnalysis(noise);

        for (int n = 1; n <= 4; ++n)
        {
            auto deck = std::make_unique<DeckProcessor>(n);
            deck->prepare(deviceRate, blockSize);
            deck->trackLibrary = &library;
            EXPECT_TRUE(deck->loadTrack((n == 1 ? noise : drums).getFullPathName().toStdString()));
            deck->waitForAnalysis();
            decks.push_back(std::move(deck));
        }
        decks[1]->setKeylock(true);
        decks[1]->setPitch((float)(1200.0 * std::log2(1.06)));
        decks[2]->setStemLevel(3, 0.2f);
        for (int n = 2; n <= 4; ++n)
            decks[(size_t)n - 1]->play();

        std::vector<DeckProcessor*> rendered;
        for (auto& deck : decks)
            rendered.push_back(deck.get());
        render = std::make_unique<testkit::PacedRender>(rendered, deviceRate, blockSize);
    }

    ~FourDecks()
    {
        render.reset();
        for (auto& deck : decks)
            deck->stop();
    }

    void storeAnalysis(const juce::File& file)
    {
        WaveformAnalyzer::WaveformData waveform;
        for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low,
                            &waveform.mid, &waveform.high})
            plane->assign(16, 0.3f);
        waveform.numSlices = 16;
        waveform.peakLevel = 0.3f;
        BeatDetector::Result beats;
        beats.bpm = (float)bpm;
        beats.firstBeatSeconds = 0.0;
        beats.confidence = 0.9f;
        KeyDetector::Result key;
        EXPECT_TRUE(library.store(file, trackSeconds, deviceRate, 2, waveform, beats, key));
    }

    DeckProcessor& deck() { return *decks[0]; }

    // Seconds of deck 1's track after the given time at the speed it plays.
    void playFor(double seconds) { runFor((int)std::lround(seconds * 1000.0)); }

    testkit::TempFolder folder;
    TrackLibrary library;
    std::vector<std::unique_ptr<DeckProcessor>> decks;
    std::unique_ptr<testkit::PacedRender> render;
};

// The deck panel's roll and slicer pads, as they drive the deck: a held pad loops, and
// letting go lands where the track would be by then.
struct Hold
{
    explicit Hold(DeckProcessor& held) : deck(held), startSeconds(held.getPositionSeconds()) {}

    void land()
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - startTime;
        deck.clearLoop();
        deck.setPosition((std::int64_t)((startSeconds + elapsed.count()) * deviceRate));
    }

    DeckProcessor& deck;
    const double startSeconds;
    const std::chrono::steady_clock::time_point startTime = std::chrono::steady_clock::now();
};
} // namespace

TEST(DeckJumpsRealtime, LoopsRollsSlicesAndCueJumpsNeverFallSilent)
{
    FourDecks stage;
    auto& deck = stage.deck();
    ASSERT_NE(deck.getBeatDetection(), nullptr);
    // Placed and started as a DJ would, not within the same millisecond as the load.
    stage.playFor(0.3);
    deck.setPosition((std::int64_t)(8.0 * deviceRate));
    stage.playFor(0.3);
    deck.play();
    stage.playFor(1.0);
    ASSERT_EQ(deck.takeLateStarts(), 0);

    struct Step
    {
        const char* what;
        std::function<void()> perform;
    };
    const Step steps[] = {
        {"a 4-beat loop, 20 wraps",
         [&]
         {
             ASSERT_TRUE(deck.setBeatLoop(4.0));
             stage.playFor(20 * 4 * beat);
             deck.setLoopActive(false);
         }},
        {"a 1/4-beat loop, 20 wraps",
         [&]
         {
             ASSERT_TRUE(deck.setBeatLoop(0.25));
             stage.playFor(20 * 0.25 * beat);
             deck.clearLoop();
         }},
        {"8 hot-cue jumps",
         [&]
         {
             const double places[] = {70.0, 5.0, 52.0, 30.5, 84.0, 12.25, 61.0, 40.0};
             for (int slot = 0; slot < 8; ++slot)
                 deck.setCueAt(slot, places[slot], {});
             stage.playFor(0.3);
             for (int slot = 0; slot < 8; ++slot)
             {
                 ASSERT_TRUE(deck.jumpToCue(slot));
                 stage.playFor(0.45);
             }
         }},
        {"play from the cue point after a stop",
         [&]
         {
             deck.setCuePoint(22.0);
             stage.playFor(2.0);
             deck.stop();
             stage.playFor(0.2);
             // The stopped deck is silent until the play: its first sound must be the
             // track at the cue point itself, not a block later.
             stage.render->startRecording();
             deck.play();
             stage.playFor(0.5);
             const auto heard = stage.render->recording(0);
             const auto first = std::find_if(heard.begin(), heard.end(), [](float x) { return x != 0.0f; });
             ASSERT_GE(heard.end() - first, 64);
             const auto track = fixtures::noise(trackSeconds, deviceRate, 2, 0.3f);
             const int cue = (int)(22.0 * deviceRate);
             for (int i = 0; i < 64; ++i)
                 ASSERT_NEAR(*(first + i), track.getSample(0, cue + i), 1.0e-6) << "sample " << i;
             // What follows is heard as every other step.
             stage.render->startRecording();
             stage.playFor(0.5);
         }},
        {"a 1/4-beat roll held for a second",
         [&]
         {
             Hold roll(deck);
             ASSERT_TRUE(deck.setBeatLoop(0.25));
             stage.playFor(1.0);
             roll.land();
             stage.playFor(0.5);
         }},
        {"a slicer run over the sixteen beats around the playhead",
         [&]
         {
             const double window = 16.0 * beat;
             const double windowStart = std::floor(deck.getPositionSeconds() / window) * window;
             Hold slicer(deck);
             for (int pad = 0; pad < 8; ++pad)
             {
                 const double start = windowStart + pad * window / 8.0;
                 deck.setPosition((std::int64_t)(start * deviceRate));
                 deck.setLoop(start, start + window / 8.0);
                 deck.setLoopActive(true);
                 stage.playFor(0.3);
             }
             slicer.land();
             stage.playFor(0.5);
         }},
        {"beat jumps of 8 beats back and forth",
         [&]
         {
             for (const double beats : {-8.0, 8.0, -8.0, 16.0})
             {
                 deck.setPosition((std::int64_t)((deck.getPositionSeconds() + beats * beat) * deviceRate));
                 stage.playFor(0.4);
             }
         }},
    };

    for (const auto& step : steps)
    {
        stage.render->startRecording();
        step.perform();
        stage.render->stopRecording();
        const auto heard = stage.render->recording(0);
        const auto silence = longestSilence(heard);
        std::cout << step.what << ": " << heard.size() << " samples heard, longest silence " << silence.longest
                  << std::endl;
        EXPECT_LT(silence.longest, silentRun)
            << step.what << ": silent from " << (double)silence.at / deviceRate << " s into the step";
        EXPECT_EQ(deck.takeLateStarts(), 0) << step.what;
    }
    EXPECT_EQ(deck.getPlaybackState(), 1);

    // A click on the waveform far from anything the deck knew of may start late, and is
    // counted.
    deck.setPosition((std::int64_t)(88.0 * deviceRate));
    stage.playFor(0.5);
    deck.setPosition((std::int64_t)(45.0 * deviceRate));
    stage.playFor(0.3);
    EXPECT_GE(deck.takeLateStarts(), 1);
}
} // namespace zorvan
