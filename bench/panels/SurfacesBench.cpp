// The controller pictures: one full paint of the DDJ-SR2 picture at 1920 x 1114 into an
// image with the software renderer, one 30 Hz tick when nothing changed (every control
// polls its state and the readouts and meters ask for their repaint), and building the
// largest picture drawn from a factory profile (the DDJ-1000's).
#include "app/surfaces/ProfileSurface.h"
#include "app/surfaces/Sr2Surface.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/DataFolders.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>

namespace
{
using namespace zorvan;

// Keeps the profile's "loaded" lines out of the output while it lives.
struct QuietLog : juce::Logger
{
    QuietLog() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~QuietLog() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String&) override {}
    juce::Logger* previous;
};

// Four decks, deck 1 with an analysed track on it, and a state table for the lights.
struct SurfaceHost
{
    SurfaceHost()
    {
        const auto track = dataDirectory().getChildFile("surfaces-bench.wav");
        dataDirectory().createDirectory();
        if (!track.existsAsFile())
            fixtures::writeWav(track, fixtures::clickTrack(124.0, 60.0, 48000.0, 0.1), 48000.0);
        for (int i = 0; i < 4; ++i)
        {
            decks[(size_t)i] = std::make_unique<DeckProcessor>(i + 1);
            decks[(size_t)i]->prepare(48000.0, 512);
        }
        decks[0]->loadTrack(track.getFullPathName().toStdString());
        decks[0]->waitForAnalysis();
        for (const auto* id : {"deck1.playpause", "deck1.hotcue.1", "deck1.hotcue.2", "deck1.mode.hotcue",
                               "mixer.deck1.cue", "deck2.sync"})
            states[id] = 1.0f;
        for (const auto* id : {"mixer.deck1.volume", "mixer.deck2.volume", "mixer.crossfader", "deck1.pitch"})
            states[id] = 0.6f;
    }

    ControllerSurface::Host host()
    {
        ControllerSurface::Host h;
        h.act = [](const juce::String&, float) {};
        h.read = [this](const juce::String& id)
        {
            const auto found = states.find(id);
            return found != states.end() ? found->second : 0.0f;
        };
        h.deck = [this](int n) -> DeckProcessor& { return *decks[(size_t)juce::jlimit(1, 4, n) - 1]; };
        h.padColour = [](const juce::String& id) -> unsigned { return id == "deck1.hotcue.1" ? 0xFFE8342Cu : 0u; };
        h.meters = [](int, float& left, float& right)
        {
            left = 0.7f;
            right = 0.6f;
        };
        return h;
    }

    std::array<std::unique_ptr<DeckProcessor>, 4> decks;
    std::map<juce::String, float> states;
};

SurfaceHost& sharedHost()
{
    static SurfaceHost host;
    return host;
}

void paintSr2(benchmark::State& state)
{
    Sr2Surface surface(sharedHost().host());
    surface.stopTimer();
    surface.setBounds(0, 0, 1920, 1114);
    surface.timerCallback();
    juce::Image image(juce::Image::ARGB, 1920, 1114, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        surface.paintEntireComponent(g, true);
    }
}

void tickSr2Unchanged(benchmark::State& state)
{
    Sr2Surface surface(sharedHost().host());
    surface.stopTimer();
    surface.setBounds(0, 0, 1920, 1114);
    surface.timerCallback();
    for (auto _ : state)
        surface.timerCallback();
}

void buildDdj1000(benchmark::State& state)
{
    auto& host = sharedHost();
    QuietLog quiet;
    for (auto _ : state)
    {
        ProfileSurface surface(host.host(), "Pioneer DJ", "DDJ-1000");
        benchmark::DoNotOptimize(surface.getControls().size());
    }
}
} // namespace

BENCHMARK(paintSr2)->Name("Sr2Surface/Paint1920x1114")->Unit(benchmark::kMillisecond);
BENCHMARK(tickSr2Unchanged)->Name("Sr2Surface/TickUnchanged")->Unit(benchmark::kMicrosecond);
BENCHMARK(buildDdj1000)->Name("ProfileSurface/BuildDdj1000")->Unit(benchmark::kMillisecond);
