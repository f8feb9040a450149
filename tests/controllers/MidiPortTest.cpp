/*
 * Sends MIDI through real ALSA sequencer ports in both directions, with a virtual port made by the
 * test playing the controller. The first test sends a note into the hub and waits for the bound
 * action; the second lets MidiFeedback find the port by name and records what arrives. Delivery
 * happens on other threads, so both poll against a three second deadline instead of expecting an
 * immediate result. Without the sequencer device the tests are skipped, not failed.
 */
#include "app/controllers/MidiFeedback.h"
#include "engine/controllers/MidiControlHub.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <unistd.h>

namespace zorvan
{
namespace
{
using controllertest::binding;
using controllertest::drainMessages;
using controllertest::HubRig;

// A note sent through a real ALSA sequencer port reaches the bound action.
TEST(MidiPorts, ANoteThroughASystemPortReachesItsAction)
{
    if (!juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "no /dev/snd/seq: this kernel has no sound support, so there are no MIDI ports to test";

    // Has to come before the next line, which deletes the default mapping file.
    testkit::expectPrivateHome();
    MidiMap::getDefaultFile().deleteFile();
    HubRig rig;
    rig.hub.setClock(nullptr); // real time: the note crosses a real thread
    rig.setBindings({binding(MidiBinding::note, 1, 60, "deck1.play")});

    const juce::String portName = "zorvan test keys";
    // The virtual port must exist before openAllDevices runs, or the hub would not find it among
    // the inputs.
    auto out = juce::MidiOutput::createNewDevice(portName);
    ASSERT_NE(out, nullptr);

    testkit::LogCapture log;
    const int open = rig.hub.openAllDevices();
    EXPECT_TRUE(log.anyStartsWith("midi: " + juce::String(open) + " input(s) open")) << log.text();
    bool listed = false;
    // Searches for a name containing the port name, because the machine may have other inputs and
    // the system may add to the name.
    for (const auto& name : rig.hub.getOpenDeviceNames())
        listed = listed || name.contains(portName);
    ASSERT_TRUE(listed) << rig.hub.getOpenDeviceNames().joinIntoString(", ");
    EXPECT_FALSE(rig.hub.deviceListChanged());

    // The cast picks the overload taking a velocity of 0 to 127. The action below still gets 1.0
    // and not 100 / 127, because a pressed note counts as fully on.
    out->sendMessageNow(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100));
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    while (rig.actions.empty() && juce::Time::getMillisecondCounter() < deadline)
    {
        drainMessages();
        juce::Thread::sleep(5);
    }
    ASSERT_EQ(rig.actions.size(), 1u);
    EXPECT_EQ(rig.actions[0].first, "deck1.play");
    EXPECT_FLOAT_EQ(rig.actions[0].second, 1.0f);

    // The hub lets go of its inputs before the port feeding them is destroyed.
    rig.hub.closeDevices();
    out = nullptr;
}

// What a virtual input port hears, from the MIDI system's thread.
struct Heard : juce::MidiInputCallback
{
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        messages.push_back(message);
    }

    // Searches everything received so far, so a message is found however late the question comes.
    // The matcher runs with the lock held and must not call back into this object, since
    // std::mutex cannot be locked twice by one thread.
    bool has(std::function<bool(const juce::MidiMessage&)> match)
    {
        const std::lock_guard<std::mutex> guard(lock);
        for (const auto& m : messages)
            if (match(m))
                return true;
        return false;
    }

    // Guards messages, which the MIDI thread appends to while the test thread searches.
    std::mutex lock;
    std::vector<juce::MidiMessage> messages;
};

// The lights find a controller's port among the system's outputs by its name and reach it
// through the ALSA sequencer: the heartbeat first, then a lit button.
TEST(MidiPorts, LightsReachAControllerPortThroughTheSystem)
{
    if (!juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "no /dev/snd/seq: this kernel has no sound support, so there are no MIDI ports to test";

    drainMessages();
    // Declared before the port so that it is destroyed after it; the port holds a pointer to it.
    Heard heard;
    // A port that others write to: to the lights it is an output named like the controller.
    const juce::String portName = "DDJ-SR2 zorvan lights " + juce::String((int)getpid());
    // The process id in the name keeps test runs going on at the same time apart.
    auto controller = juce::MidiInput::createNewDevice(portName, &heard);
    ASSERT_NE(controller, nullptr);
    controller->start();

    // Must be in place before the lights are constructed, because the line naming the chosen port
    // is already expected right after the constructor.
    testkit::LogCapture log;
    MidiFeedback lights([](const juce::String& action) { return action == "deck1.playpause" ? 1.0f : 0.0f; },
                        [](int, float&, float&) {});
    // With the timer stopped, only the direct calls below advance the lights, so the number of
    // ticks does not depend on machine load.
    lights.stopTimer();
    if (!log.contains("midi: lights on " + portName))
        GTEST_SKIP() << "another DDJ-SR2 output is listed before this test's port: " << log.text();

    for (int tick = 0; tick < 7; ++tick)
        lights.timerCallback();

    const auto heartbeat = [](const juce::MidiMessage& m)
    {
        // A complete system exclusive message, from the 0xF0 start byte to the 0xF7 end byte. The
        // size is compared first so that memcmp cannot read past a shorter message.
        const juce::uint8 expected[] = {0xF0, 0x00, 0x20, 0x7F, 0x50, 0x01, 0xF7};
        return m.getRawDataSize() == 7 && std::memcmp(m.getRawData(), expected, 7) == 0;
    };
    const auto playLit = [](const juce::MidiMessage& m)
    { return m.isNoteOn() && m.getChannel() == 1 && m.getNoteNumber() == 11 && m.getVelocity() == 127; };
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    while (!(heard.has(heartbeat) && heard.has(playLit)) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(5);
    EXPECT_TRUE(heard.has(heartbeat));
    EXPECT_TRUE(heard.has(playLit));
    controller->stop();
}
} // namespace
} // namespace zorvan
