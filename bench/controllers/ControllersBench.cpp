// What one controller event costs the thread that receives it: matching, the value,
// the release rule and the post to the message thread. Running the posted calls is the
// message thread's work and is left out of the timing (on Linux each one costs JUCE's
// event loop a poll and a read, several microseconds).
//
//   midi_message_845_bindings       a note-on whose binding is the last of 845
//   hid_report_50_bindings/N        a 64-byte report served to 50 HID bindings, N of
//                                   whose controls change between the two alternating
//                                   reports (1: one fader moves; 50: everything at once)
//
// What a device change costs the message thread, and the controller lights' 20 Hz tick:
//
//   load_profile_ddj_1000           the largest generated profile (1,208 bindings, each
//                                   checked against every earlier one)
//   load_profile_largest_table      the largest flat table (Mixtrack Platinum FX, 205 rows)
//   lights_tick_sr2/changed         one tick over the DDJ-SR2's 344 lights and 4 meters:
//                                   1 every light and meter flips (344 note-ons and 4
//                                   controllers sent), 0 nothing changed (nothing sent)
#include "app/controllers/MidiFeedback.h"
#include "engine/controllers/MidiControlHub.h"
#include "tests/controllers/ControllerTestSupport.h"

#include <benchmark/benchmark.h>

using namespace zorvan;
using controllertest::binding;
using controllertest::drainMessages;

namespace
{
// Runs one event per iteration; the posted calls pile up and are run, untimed, every
// 4096 events.
template <typename Event> void timeEvents(benchmark::State& state, Event&& event)
{
    int sinceDrain = 0;
    for (auto _ : state)
    {
        event();
        if (++sinceDrain == 4096)
        {
            state.PauseTiming();
            drainMessages();
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
    drainMessages();
}

// A private data folder, so the hub's mapping file is none of the user's business.
struct PrivateHome
{
    PrivateHome()
    {
        folder = juce::File::createTempFile("zorvan-bench-home");
        folder.createDirectory();
        setenv("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
        juce::MessageManager::getInstance();
    }
    ~PrivateHome() { folder.deleteRecursively(); }
    juce::File folder;
};

void midiMessage845Bindings(benchmark::State& state)
{
    PrivateHome home;
    MidiControlHub hub;
    int delivered = 0;
    hub.onAction = [&](const juce::String&, float) { ++delivered; };

    MidiMap map;
    const auto& actions = MidiMap::knownActions();
    for (int i = 0; i < 844; ++i)
    {
        const auto kind = i % 3 == 0 ? MidiBinding::cc : MidiBinding::note;
        // Channels 1..15 only, so none of them hears channel 16.
        map.bindings.push_back(binding(kind, 1 + i % 15, i % 128, actions[i % actions.size()]));
    }
    map.bindings.push_back(binding(MidiBinding::note, 16, 127, "deck4.play"));
    hub.setMap(std::move(map));

    const auto message = juce::MidiMessage::noteOn(16, 127, (juce::uint8)100);
    hub.handleIncomingMidiMessage(nullptr, message); // its first-sight line, once
    drainMessages();

    timeEvents(state, [&] { hub.handleIncomingMidiMessage(nullptr, message); });
    state.counters["delivered"] = delivered;
}

void hidReport50Bindings(benchmark::State& state)
{
    PrivateHome home;
    MidiControlHub hub;
    int delivered = 0;
    hub.onAction = [&](const juce::String&, float) { ++delivered; };
    hub.onRelative = [](const juce::String&, float) { return true; };

    const juce::String device = "Acme Pad Pro (1A2B:00FF)";
    MidiMap map;
    for (int i = 0; i < 50; ++i)
    {
        MidiBinding b;
        b.kind = i % 3 == 0 ? MidiBinding::hidbutton : (i % 3 == 1 ? MidiBinding::hidvalue : MidiBinding::hidrel);
        b.hidDevice = device;
        b.hidReport = 1;
        b.hidByte = 1 + i;
        b.hidBit = i % 8;
        b.action = i % 3 == 0 ? "deck1.play" : (i % 3 == 1 ? "deck1.pitch" : "deck1.jog");
        map.bindings.push_back(b);
    }
    hub.setMap(std::move(map));

    // Binding i reads byte 1 + i; the first N of them see their byte change.
    const int changing = (int)state.range(0);
    std::uint8_t reports[2][64] = {};
    reports[0][0] = reports[1][0] = 1;
    for (int i = 0; i < changing; ++i)
        reports[1][1 + i] = (std::uint8_t)(0xff >> (i % 8)) | (std::uint8_t)(1 << (i % 8));
    bool noisy[64] = {};

    int which = 0;
    timeEvents(state,
               [&]
               {
                   hub.handleHidReport(device, reports[which], reports[1 - which], 64, noisy);
                   which = 1 - which;
               });
    state.counters["delivered"] = delivered;
}
} // namespace

// Keeps the profiles' "loaded" lines out of the timing's output.
struct QuietLog : juce::Logger
{
    QuietLog() { juce::Logger::setCurrentLogger(this); }
    ~QuietLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String&) override {}
};

// Loads one profile per iteration into the same map.
template <typename Load> void timeProfileLoads(benchmark::State& state, Load&& load)
{
    QuietLog quiet;
    MidiMap map;
    for (auto _ : state)
    {
        load(map);
        benchmark::DoNotOptimize(map.bindings.data());
    }
    state.counters["bindings"] = (double)map.bindings.size();
}

void loadProfileDdj1000(benchmark::State& state)
{
    timeProfileLoads(state, [](MidiMap& map) { map.loadPioneerProfile("DDJ-1000"); });
}

void loadProfileLargestTable(benchmark::State& state)
{
    timeProfileLoads(state, [](MidiMap& map) { map.loadNumarkProfile("Mixtrack Platinum FX"); });
}

// An output that only counts what it is sent.
struct CountingOutputs : MidiOutputs
{
    struct CountingPort : Port
    {
        explicit CountingPort(int& counter) : sent(counter) {}
        juce::String getName() const override { return "DDJ-SR2 MIDI 1"; }
        void sendNow(const juce::MidiMessage&) override { ++sent; }
        int& sent;
    };

    explicit CountingOutputs(int& counter) : sent(counter) {}
    juce::Array<juce::MidiDeviceInfo> list() override { return {juce::MidiDeviceInfo("DDJ-SR2 MIDI 1", "sr2")}; }
    std::unique_ptr<Port> open(const juce::String&) override { return std::make_unique<CountingPort>(sent); }
    void keepOpen(std::unique_ptr<Port> port) override { kept.push_back(std::move(port)); }

    int& sent;
    std::vector<std::unique_ptr<Port>> kept;
};

void lightsTickSr2(benchmark::State& state)
{
    QuietLog quiet;
    juce::MessageManager::getInstance();
    const bool changing = state.range(0) != 0;
    float level = 0.0f;
    int sent = 0;
    MidiFeedback lights([&](const juce::String&) { return level; },
                        [&](int, float& left, float& right) { left = right = level; },
                        std::make_unique<CountingOutputs>(sent));
    lights.stopTimer();
    for (int tick = 0; tick < 7; ++tick)
        lights.timerCallback();

    sent = 0;
    for (auto _ : state)
    {
        if (changing)
            level = 1.0f - level;
        lights.timerCallback();
    }
    state.counters["sent_per_tick"] = benchmark::Counter((double)sent, benchmark::Counter::kAvgIterations);
}

BENCHMARK(midiMessage845Bindings)->Name("midi_message_845_bindings");
BENCHMARK(hidReport50Bindings)->Name("hid_report_50_bindings")->Arg(1)->Arg(50);
BENCHMARK(loadProfileDdj1000)->Name("load_profile_ddj_1000");
BENCHMARK(loadProfileLargestTable)->Name("load_profile_largest_table");
BENCHMARK(lightsTickSr2)->Name("lights_tick_sr2")->ArgName("changed")->Arg(1)->Arg(0);
BENCHMARK_MAIN();
