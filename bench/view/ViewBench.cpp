// One tick of the performance view's 12 Hz timer with four decks playing analysed
// tracks, decks 2 to 4 locked to deck 1: the sync hold, auto mix and auto play steps,
// the played-track notes, the end-of-track check and the top bar's readouts. The decks
// are not rendered (no sound card), so every tick sees the same state: the hold's
// fader comparisons, the shared beat results and the label updates are what is timed.
// Needs a display: run it through `scripts/run-isolated --xvfb`.
#include "app/view/PerformanceView.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/DataFolders.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/mixer/MixerGraph.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zorvan;

struct QuietLogger : juce::Logger
{
    void logMessage(const juce::String&) override {}
};

void tickWithFourLockedDecks(benchmark::State& state)
{
    QuietLogger quiet;
    juce::Logger::setCurrentLogger(&quiet);
    dataDirectory().createDirectory();
    const auto track = dataDirectory().getChildFile("view-bench.wav");
    constexpr double rate = 48000.0;
    fixtures::writeWav(track, fixtures::clickTrack(124.0, 60.0, rate, 0.1), rate);

    TrackLibrary library;
    library.open(dataDirectory().getChildFile("view-bench.db"));
    WaveformAnalyzer::WaveformData waveform;
    for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low, &waveform.mid,
                        &waveform.high})
        plane->assign(16, 0.1f);
    waveform.numSlices = 16;
    BeatDetector::Result beats;
    beats.bpm = 124.0f;
    beats.firstBeatSeconds = 0.1;
    beats.confidence = 0.9f;
    library.store(track, 60.0, rate, 2, waveform, beats, KeyDetector::Result{});

    MixerGraph mixer;
    mixer.prepare(rate, 512);
    std::array<std::unique_ptr<DeckProcessor>, 4> decks;
    for (int n = 1; n <= 4; ++n)
    {
        auto& deck = decks[(size_t)n - 1];
        deck = std::make_unique<DeckProcessor>(n);
        deck->prepare(rate, 512);
        deck->trackLibrary = &library;
        deck->loadTrack(track.getFullPathName().toStdString());
        deck->waitForAnalysis();
    }
    Recorder recorder;
    {
        PerformanceView view(*decks[0], *decks[1], *decks[2], *decks[3], mixer, &library, &recorder);
        view.setSize(1440, 900);
        view.setFourDeckMode(true);
        view.audioLoad = [] { return PerformanceView::AudioLoad{0.3f, 0}; };
        view.stopTimer();
        for (auto& deck : decks)
            deck->play();
        for (int n = 2; n <= 4; ++n)
            view.syncDeck(n);
        const auto& locks = view.lockFlagsForTesting();
        if (!(locks[1] && locks[2] && locks[3]))
            state.SkipWithError("decks 2 to 4 did not lock");
        for (auto _ : state)
            view.timerCallback();
        for (auto& deck : decks)
            deck->stop();
        view.setFourDeckMode(false);
    }
    for (auto& deck : decks)
    {
        deck->joinAllAnalysis();
        deck->releaseResources();
    }
    library.close();
    juce::Logger::setCurrentLogger(nullptr);
}
} // namespace

BENCHMARK(tickWithFourLockedDecks)->Name("PerformanceView/TickFourLockedDecks")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
