#include "engine/controllers/MidiControlHub.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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

    testkit::expectPrivateHome();
    MidiMap::getDefaultFile().deleteFile();
    HubRig rig;
    rig.hub.setClock(nullptr); // real time: the note crosses a real thread
    rig.setBindings({binding(MidiBinding::note, 1, 60, "deck1.play")});

    const juce::String portName = "zorvan test keys";
    auto out = juce::MidiOutput::createNewDevice(portName);
    ASSERT_NE(out, nullptr);

    testkit::LogCapture log;
    const int open = rig.hub.openAllDevices();
    EXPECT_TRUE(log.anyStartsWith("midi: " + juce::String(open) + " input(s) open")) << log.text();
    bool listed = false;
    for (const auto& name : rig.hub.getOpenDeviceNames())
        listed = listed || name.contains(portName);
    ASSERT_TRUE(listed) << rig.hub.getOpenDeviceNames().joinIntoString(", ");
    EXPECT_FALSE(rig.hub.deviceListChanged());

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

    rig.hub.closeDevices();
    out = nullptr;
}
} // namespace
} // namespace zorvan
