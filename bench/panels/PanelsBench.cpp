// Paint time of the performance screen's moving parts: four waveform displays, each
// showing a 5-minute analysed track with 8 cues, a loop, 20 censor regions and 60 lyric
// lines, the playhead moving every frame; then one mixer panel and one jog wheel; then
// the four-deck layout's mixer tick and its four decks; then the microphone panel and a
// 40-pair routing grid.
// FourWaveformDisplays/Image paints into an ARGB image with the software renderer;
// FourWaveformDisplays/Window repaints a real window at 60 Hz for 10 s and reports the
// time spent inside paint per frame (median and p95, in ms). Needs a display: run it
// through `scripts/run-isolated --xvfb`.
#include "app/panels/deck/DeckPanel.h"
#include "app/panels/deck/JogWheel.h"
#include "app/panels/deck/ZvDeckPanel.h"
#include "app/panels/inputs/MicPanel.h"
#include "app/panels/mixer/MixerPanel.h"
#include "app/panels/mixer/RoutingPanel.h"
#include "app/panels/mixer/ZvMixerPanel.h"
#include "app/panels/waveform/WaveformDisplay.h"
#include "app/view/ViewLayout.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/devices/RoutingSource.h"
#include "engine/foundation/DataFolders.h"
#include "engine/mixer/MicChannel.h"
#include "engine/mixer/MixerGraph.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

namespace juce
{
// The message loop's single step, as the application's loop runs it (Linux).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace zorvan;

constexpr double rate = 48000.0;
constexpr double trackSeconds = 300.0;

struct QuietLogger : juce::Logger
{
    void logMessage(const juce::String&) override {}
};

// Four decks with the same analysed track and their marks, built once.
struct Decks
{
    Decks()
    {
        juce::Logger::setCurrentLogger(&quiet);
        const auto track = dataDirectory().getChildFile("panels-bench.wav");
        dataDirectory().createDirectory();
        if (!track.existsAsFile())
            fixtures::writeWav(track, fixtures::clickTrack(124.0, trackSeconds, rate, 0.1), rate);
        for (int i = 0; i < 4; ++i)
        {
            auto deck = std::make_unique<DeckProcessor>(i + 1);
            deck->prepare(rate, 512);
            deck->loadTrack(track.getFullPathName().toStdString());
            deck->waitForAnalysis();
            for (int cue = 0; cue < 8; ++cue)
                deck->setCueAt(cue, 20.0 + cue * 31.0, "cue");
            deck->setLoop(60.0, 64.0);
            std::vector<DeckProcessor::CensorRegion> regions;
            for (int r = 0; r < 20; ++r)
                regions.push_back({10.0 + r * 14.0, 10.6 + r * 14.0, r % 2 == 0});
            deck->setCensorRegions(std::make_shared<const std::vector<DeckProcessor::CensorRegion>>(regions));
            decks.push_back(std::move(deck));
        }
        lyrics.source = TrackLibrary::Lyrics::downloaded;
        lyrics.found = true;
        for (int line = 0; line < 60; ++line)
            lyrics.lines.push_back({line * 4.8, line * 4.8 + 4.0, "a line of the song, number " + juce::String(line)});
    }

    QuietLogger quiet;
    std::vector<std::unique_ptr<DeckProcessor>> decks;
    TrackLibrary::Lyrics lyrics;
};

std::unique_ptr<Decks> builtDecks;

Decks& sharedDecks()
{
    if (builtDecks == nullptr)
        builtDecks = std::make_unique<Decks>();
    return *builtDecks;
}

// A display that adds the time spent in its paint to its screen's frame.
struct TimedDisplay : WaveformDisplay
{
    TimedDisplay(DeckProcessor& deck, int number, double& frameMs) : WaveformDisplay(deck, number), total(frameMs) {}
    void paint(juce::Graphics& g) override
    {
        const auto start = juce::Time::getHighResolutionTicks();
        WaveformDisplay::paint(g);
        total += juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start) * 1000.0;
    }
    double& total;
};

// A 1920 x 1080 parent with the four displays, side by side (vertical) or stacked.
struct Screen : juce::Component
{
    Screen(Decks& decks, bool vertical, double zoom)
    {
        for (int i = 0; i < 4; ++i)
        {
            auto display = std::make_unique<TimedDisplay>(*decks.decks[(size_t)i], i + 1, frameMs);
            display->setVertical(vertical);
            display->setZoomSeconds(zoom);
            display->getLyrics = [&decks](const juce::String&) { return decks.lyrics; };
            display->getMixPoints = [](const juce::String&) { return TrackLibrary::MixPoints{30.0, 250.0}; };
            display->setBounds(vertical ? juce::Rectangle<int>(i * 480, 0, 480, 1080)
                                        : juce::Rectangle<int>(0, i * 270, 1920, 266));
            addAndMakeVisible(*display);
            displays.push_back(std::move(display));
        }
        setSize(1920, 1080);
    }

    void advance(Decks& decks)
    {
        frame = (frame + 1) % 100000;
        for (auto& deck : decks.decks)
            deck->setPosition((std::int64_t)((30.0 + frame / 60.0) * rate));
    }

    // Called after the children of every frame, also when they cover the whole parent.
    void paintOverChildren(juce::Graphics&) override
    {
        if (frameMs > 0.0)
            paintMs.push_back(frameMs);
        frameMs = 0.0;
    }

    double frameMs = 0.0;
    std::vector<std::unique_ptr<TimedDisplay>> displays;
    std::vector<double> paintMs;
    int frame = 0;
};

void paintIntoImage(benchmark::State& state)
{
    auto& decks = sharedDecks();
    Screen screen(decks, state.range(0) != 0, (double)state.range(1));
    juce::Image image(juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        screen.advance(decks);
        juce::Graphics g(image);
        screen.paintEntireComponent(g, true);
    }
    state.SetLabel(state.range(0) != 0 ? "vertical" : "horizontal");
}

struct Ticker : juce::Timer
{
    std::function<void()> tick;
    void timerCallback() override { tick(); }
};

void paintInWindow(benchmark::State& state)
{
    auto& decks = sharedDecks();
    for (auto _ : state)
    {
        Screen screen(decks, state.range(0) != 0, 20.0);
        screen.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        screen.setVisible(true);
        Ticker ticker;
        ticker.tick = [&]
        {
            screen.advance(decks);
            screen.repaint();
        };
        ticker.startTimerHz(60);
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (juce::Time::getMillisecondCounter() < end)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
        ticker.stopTimer();
        screen.removeFromDesktop();
        auto& ms = screen.paintMs;
        std::sort(ms.begin(), ms.end());
        if (!ms.empty())
        {
            state.counters["frames"] = (double)ms.size();
            state.counters["median_ms"] = ms[ms.size() / 2];
            state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
        }
    }
    state.SetLabel(state.range(0) != 0 ? "vertical" : "horizontal");
}

void paintMixer(benchmark::State& state)
{
    MixerGraph mixer;
    MixerPanel panel(mixer);
    panel.setFourChannels(true);
    panel.setSize(520, 400);
    juce::Image image(juce::Image::ARGB, 520, 400, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        for (int strip = 0; strip < 4; ++strip)
            panel.stripMeter(strip).raise(0.7f, 0.5f);
        panel.timerCallback();
        juce::Graphics g(image);
        panel.paintEntireComponent(g, true);
    }
}

void paintJogWheel(benchmark::State& state)
{
    auto& decks = sharedDecks();
    JogWheel wheel(*decks.decks[0], 1);
    wheel.setSize(280, 280);
    juce::Image image(juce::Image::ARGB, 280, 280, true, juce::SoftwareImageType());
    int frame = 0;
    for (auto _ : state)
    {
        decks.decks[0]->setPosition((std::int64_t)((30.0 + ++frame / 60.0) * rate));
        juce::Graphics g(image);
        wheel.paintEntireComponent(g, true);
    }
}
// The four deck panels at their sizes in the 1920 x 1080 four-deck layout (library
// shown), each refreshed and painted whole, as their 20 Hz timers do: one frame of all
// four per iteration.
void paintFourDeckPanels(benchmark::State& state)
{
    auto& decks = sharedDecks();
    const auto layout = ViewLayout::easy(1920, 1080, true, true, 0.38);
    std::vector<std::unique_ptr<DeckPanel>> panels;
    std::vector<juce::Image> images;
    for (int i = 0; i < 4; ++i)
    {
        auto panel = std::make_unique<DeckPanel>(*decks.decks[(size_t)i], i + 1);
        panel->setBounds(layout.deckPanels[(size_t)i]);
        images.emplace_back(juce::Image::ARGB, juce::jmax(1, panel->getWidth()), juce::jmax(1, panel->getHeight()),
                            true, juce::SoftwareImageType());
        panels.push_back(std::move(panel));
    }
    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        for (size_t i = 0; i < panels.size(); ++i)
        {
            decks.decks[i]->setPosition((std::int64_t)((30.0 + frame / 20.0) * rate));
            panels[i]->refreshFromDeck();
            juce::Graphics g(images[i]);
            panels[i]->paintEntireComponent(g, true);
        }
    }
    state.SetLabel(
        (juce::String(panels[0]->getWidth()) + " x " + juce::String(panels[0]->getHeight()) + " each").toStdString());
}

// The microphone panel as its 20 Hz timer repaints it: a talking, ducking channel with
// two inserts on, the panel and its 22 controls painted whole.
void paintMicPanel(benchmark::State& state)
{
    MicChannel mic;
    mic.prepare(rate, 512);
    mic.enabled = true;
    mic.inserts.slot(2).enabled = true;
    mic.inserts.slot(3).enabled = true;
    mic.inserts.bpm = 124.0;
    std::vector<float> voice(512);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] = 0.3f * std::sin((float)i * 0.026f);
    for (int block = 0; block < 40; ++block)
        mic.process(voice.data(), voice.data(), 512);
    MicPanel panel(mic, "Microphone 1");
    juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        panel.timerCallback();
        juce::Graphics g(image);
        panel.paintEntireComponent(g, true);
    }
    state.SetLabel("560 x 520");
}

// The routing grid with 40 stereo pairs (two 40-channel cards) and 21 rows, every cell
// on screen: 1300 x 720.
void paintRoutingPanel(benchmark::State& state)
{
    RoutingPanel::State shown;
    shown.rig = "Custom";
    for (int id = 0; id < 2; ++id)
    {
        RoutingPanel::Device device;
        device.id = id;
        device.name = id == 0 ? "Main card" : "Second card";
        device.outputs = 40;
        device.master = id == 0;
        device.open = true;
        for (int channel = 0; channel < 40; ++channel)
            device.outputNames.add("Out " + juce::String(channel / 2 + 1) + (channel % 2 == 0 ? " L" : " R"));
        shown.devices.push_back(device);
    }
    for (int row = 0; row < 21; ++row)
    {
        const int source = row % 9 == 8 ? RECORD_BUS : row % 9; // outputs only, so all 21 show
        shown.rows.push_back(
            {source, "Row " + juce::String(row + 1), row % 5 != 4, row % 3 == 0, row % 2, (row * 2) % 40, {}});
    }
    RoutingPanel panel;
    panel.state = [&shown] { return shown; };
    panel.setSize(1300, 720);
    panel.refresh();
    juce::Image image(juce::Image::ARGB, 1300, 720, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        panel.repaint();
        juce::Graphics g(image);
        panel.paintEntireComponent(g, true);
    }
    state.counters["columns"] = (double)panel.getColumns().size();
    state.counters["rows"] = (double)panel.getVisibleRows().size();
}

// One 20 Hz tick of the four-deck layout's mixer with four channels: 33 read-backs
// through a state lookup and four meter levels. With one meter moving, the tick also
// pays for what the window then redraws: that meter's rectangle.
void tickZvMixer(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    std::map<juce::String, float> controls;
    const auto read = [&controls](const juce::String& id)
    {
        const auto it = controls.find(id);
        return it == controls.end() ? 0.5f : it->second;
    };
    int tick = 0;
    const auto levels = [&](int deck, float& left, float& right)
    {
        left = deck == 1 && moving ? (tick % 2 == 0 ? 0.2f : 0.6f) : 0.4f;
        right = left * 0.9f;
    };
    ZvMixerPanel panel({}, read, levels);
    panel.setFourChannels(true);
    panel.setSize(560, 420);
    for (int channel = 1; channel <= 4; ++channel)
        for (int k = 0; k < ZvMixerPanel::knobsPerChannel; ++k)
            controls[panel.knobId(channel, k)] = (float)panel.knob(channel, k).getValue();
    panel.timerCallback();
    juce::Image image(juce::Image::ARGB, 560, 420, true, juce::SoftwareImageType());
    const auto meter = panel.meterArea(1);
    for (auto _ : state)
    {
        ++tick;
        const float before = panel.shownLevel(1);
        panel.timerCallback();
        if (panel.shownLevel(1) != before)
        {
            juce::Graphics g(image);
            g.reduceClipRegion(meter);
            panel.paintEntireComponent(g, true);
        }
    }
    state.SetLabel(moving ? "one meter moving" : "nothing changed");
}

// The four decks of the four-deck layout at 470 x 260 each, playing, each painted whole
// after its 5 Hz tick: one frame of all four per iteration.
void paintFourZvDecks(benchmark::State& state)
{
    auto& decks = sharedDecks();
    const auto read = [](const juce::String& id) { return id.endsWith(".sync") ? 1.0f : 0.5f; };
    std::vector<std::unique_ptr<ZvDeckPanel>> panels;
    for (int i = 0; i < 4; ++i)
    {
        panels.push_back(std::make_unique<ZvDeckPanel>(i + 1, *decks.decks[(size_t)i], nullptr, read));
        panels.back()->setSelectable(true);
        panels.back()->setSize(470, 260);
    }
    juce::Image image(juce::Image::ARGB, 470, 260, true, juce::SoftwareImageType());
    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        for (size_t i = 0; i < panels.size(); ++i)
        {
            decks.decks[i]->setPosition((std::int64_t)((30.0 + frame / 5.0) * rate));
            panels[i]->timerCallback();
            juce::Graphics g(image);
            panels[i]->paintEntireComponent(g, true);
        }
    }
}
} // namespace

BENCHMARK(tickZvMixer)->Name("ZvMixerPanel/Tick")->ArgNames({"moving"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(paintFourZvDecks)->Name("FourZvDeckPanels/Paint")->Unit(benchmark::kMillisecond);
BENCHMARK(paintIntoImage)
    ->Name("FourWaveformDisplays/Image")
    ->ArgNames({"vertical", "zoom"})
    ->ArgsProduct({{0, 1}, {2, 20, 120}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paintInWindow)
    ->Name("FourWaveformDisplays/Window")
    ->ArgNames({"vertical"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paintMixer)->Name("MixerPanel/Paint")->Unit(benchmark::kMicrosecond);
BENCHMARK(paintJogWheel)->Name("JogWheel/Paint")->Unit(benchmark::kMicrosecond);
BENCHMARK(paintFourDeckPanels)->Name("FourDeckPanels/Paint")->Unit(benchmark::kMillisecond);
BENCHMARK(paintMicPanel)->Name("MicPanel/Paint")->Unit(benchmark::kMicrosecond);
BENCHMARK(paintRoutingPanel)->Name("RoutingPanel/Paint40x21")->Unit(benchmark::kMicrosecond);

// One GUI set-up for every benchmark; the decks go before it does.
int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    builtDecks.reset();
    benchmark::Shutdown();
    return 0;
}
