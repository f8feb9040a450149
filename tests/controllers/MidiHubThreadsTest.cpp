/*
 * Stresses MidiControlHub from three threads at once: one feeds MIDI messages, one feeds HID
 * reports, and the test's own thread keeps replacing the map, starts learning and drains messages.
 * Input passes through the map's bindings and comes back through onAction and onMonitor, where it
 * is counted. Both input threads are joined and the queue drained once more before the totals are
 * checked.
 */
#include "engine/controllers/MidiControlHub.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace zorvan
{
namespace
{
using controllertest::binding;
using controllertest::bytes;
using controllertest::drainMessages;
using controllertest::hidBinding;
using controllertest::HubRig;
using K = MidiBinding;

// The MIDI thread and the HID thread feed the hub while the message thread swaps maps,
// learns and flushes: no binding list is ever seen half-changed, and the summed steps
// and values keep flowing.
TEST(MidiHubThreads, InputThreadsFeedWhileTheMessageThreadChangesTheMap)
{
    // Has to come before the deletion, which would otherwise risk removing a real user's map file.
    testkit::expectPrivateHome();
    MidiMap::getDefaultFile().deleteFile();
    HubRig rig;
    int actions = 0;
    float jog = 0.0f;
    juce::StringArray monitorLines;
    // The counters have no lock, so both callbacks must run on the test's own thread; a call from
    // an input thread would be a data race.
    rig.hub.onAction = [&](const juce::String& action, float value)
    {
        ++actions;
        if (action == "deck1.jog")
            jog += value;
    };
    rig.hub.onMonitor = [&](const juce::String& line) { monitorLines.add(line); };
    rig.hub.monitorEnabled = true;

    auto delta = binding(K::relcc, 1, 34, "deck2.jog");
    delta.relativeMode = K::delta;
    // The maps differ in the fader's action alone and all have six bindings, so the size check in
    // the loop holds whichever was set last.
    const auto mapWith = [&](const juce::String& fader)
    {
        MidiMap map;
        map.bindings = {
            binding(K::relcc, 1, 33, "deck1.jog"),           binding(K::cc, 1, 7, fader),
            binding(K::note, 1, 11, "deck1.play"),           delta,
            hidBinding(K::hidrel, "Pad", 1, 1, "deck1.jog"), hidBinding(K::hidvalue, "Pad", 1, 2, "deck1.pitch")};
        return map;
    };
    rig.hub.setMap(mapWith("mixer.deck1.volume"));

    constexpr int rounds = 4000;
    std::atomic<bool> midiDone{false};
    std::atomic<bool> hidDone{false};
    std::thread midiThread(
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                rig.feed(juce::MidiMessage::controllerEvent(1, 33, 65));
                rig.feed(juce::MidiMessage::controllerEvent(1, 7, i % 128));
                // Controller 39 is 7 + 32, in MIDI the low-order partner of the bound controller
                // 7.
                rig.feed(juce::MidiMessage::controllerEvent(1, 39, i % 128));
                rig.feed(juce::MidiMessage::controllerEvent(1, 34, i % 128));
                // Notes 11, 12 and 13 take turns, and just note 11 has a binding.
                rig.feed(juce::MidiMessage::noteOn(1, 11 + i % 3, (juce::uint8)100));
                rig.clockMs += 1;
            }
            midiDone = true;
        });
    std::thread hidThread(
        [&]
        {
            auto previous = bytes({1, 0, 0, 0});
            for (int i = 1; i <= rounds; ++i)
            {
                // The second byte climbs by one and wraps from 255 to 0, which must count as a
                // step forward for the jog sum to stay positive.
                auto current = bytes({1, i % 256, (i * 7) % 256, 0});
                rig.hub.handleHidReport("Pad", previous.data(), current.data(), 4, nullptr);
                previous = current;
            }
            hidDone = true;
        });

    int swaps = 0;
    while (!midiDone || !hidDone)
    {
        rig.hub.setMap(mapWith(swaps % 2 == 0 ? "mixer.deck2.volume" : "mixer.deck1.volume"));
        EXPECT_EQ(rig.hub.getMap().bindings.size(), 6u);
        if (swaps % 50 == 0)
            rig.hub.startLearning("deck3.play", true);
        drainMessages();
        ++swaps;
    }
    // Joining first means nothing more can be queued, so the drain below delivers the last input
    // before the checks.
    midiThread.join();
    hidThread.join();
    drainMessages();

    EXPECT_GT(swaps, 0);
    EXPECT_GT(actions, 0);
    // Steps arrive summed; none go backwards (while learning, input drives nothing).
    EXPECT_GT(jog, 0.0f);
    EXPECT_FALSE(monitorLines.isEmpty());
}
} // namespace
} // namespace zorvan
