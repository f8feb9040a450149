/*
 * Runs the HID hub over a fake device layer and checks which devices it takes, how it names and
 * opens them, and what their reports deliver or teach. In most tests the path is plug, rescan,
 * push, pass: the fake system lists a device, the hub opens it, queued reports are read on the
 * test thread and the resulting actions are collected. The test and the hub's layer share one fake
 * system, which also counts opens. The first report of an id is a baseline, so a resting report
 * goes ahead of the one expected to act. Two tests near the end start the hub's real threads.
 */
#include "engine/controllers/HidControlHub.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/controllers/FakeHidLayer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace zorvan
{
namespace
{
using controllertest::bytes;
using controllertest::Delivered;
using controllertest::drainMessages;
using controllertest::FakeHidLayer;
using controllertest::FakeHidSystem;
using controllertest::hidBinding;
using controllertest::HubRig;
using K = MidiBinding;
using Entry = HidDeviceLayer::Entry;

// Bindings find their device by this text, so it has to equal what displayName builds from maker
// Acme, product Pad Pro and ids 0x1a2b and 0x00ff, which are the values the tests plug in.
const juce::String padName = "Acme Pad Pro (1A2B:00FF)";

TEST(HidReports, TheFilterTakesControllersOnly)
{
    struct Case
    {
        const char* name;
        int vendor, product, usagePage, usage;
        bool taken;
    };
    // Neighbouring rows differ in little, so a failure points at one rule. Usage 5 is taken on
    // page 1 and refused on page 0xfeff, one below the first vendor page 0xff00. Vendor 0x004C is
    // refused with the same page and usage pairs that pass for 0x1a2b. A zero vendor is refused
    // when the product is zero too, but taken with product 7.
    const Case cases[] = {
        {"game pad", 0x1a2b, 0x00ff, 1, 5, true},
        {"joystick", 0x1a2b, 0x00ff, 1, 4, true},
        {"multi-axis", 0x1a2b, 0x00ff, 1, 8, true},
        {"vendor page", 0x1a2b, 0x00ff, 0xff00, 1, true},
        {"high vendor page", 0x1a2b, 0x00ff, 0xffa0, 0, true},
        {"keyboard", 0x1a2b, 0x00ff, 1, 6, false},
        {"mouse", 0x1a2b, 0x00ff, 1, 2, false},
        {"consumer control", 0x1a2b, 0x00ff, 0x0c, 1, false},
        {"page just below vendor", 0x1a2b, 0x00ff, 0xfeff, 5, false},
        {"vendor 0x004C game pad", 0x004c, 0x0001, 1, 5, false},
        {"vendor 0x004C vendor page", 0x004c, 0x0001, 0xff00, 1, false},
        {"both ids 0", 0, 0, 1, 5, false},
        {"vendor 0 only", 0, 7, 1, 5, true},
    };
    for (const auto& c : cases)
    {
        Entry e;
        e.path = "/dev/hidraw0";
        e.vendorId = c.vendor;
        e.productId = c.product;
        e.usagePage = c.usagePage;
        e.usage = c.usage;
        EXPECT_EQ(hidReports::isController(e), c.taken) << c.name;
    }
}

TEST(HidReports, DisplayNamesJoinMakerProductAndIds)
{
    struct Case
    {
        const char* maker;
        const char* product;
        int vendor, productId;
        const char* name;
    };
    // Both texts are trimmed before they are joined. The maker is left out when the product
    // already begins with it in another case, so "acme" and "ACME Pad" give one "ACME Pad". "HID
    // device" fills in for an empty product, and ids are padded to four upper-case hex digits:
    // 0x10 becomes 0010.
    const Case cases[] = {
        {"Acme", "Pad Pro", 0x1a2b, 0x00ff, "Acme Pad Pro (1A2B:00FF)"},
        {"  Acme ", " Pad Pro\t", 0x1a2b, 0x00ff, "Acme Pad Pro (1A2B:00FF)"},
        {"acme", "ACME Pad", 0x1, 0x2, "ACME Pad (0001:0002)"},
        {"Acme", "", 0xabcd, 0xef01, "Acme HID device (ABCD:EF01)"},
        {"", "", 0, 0x10, "HID device (0000:0010)"},
        {"", "Pad", 0xffff, 0xffff, "Pad (FFFF:FFFF)"},
    };
    for (const auto& c : cases)
    {
        Entry e;
        e.manufacturer = c.maker;
        e.product = c.product;
        e.vendorId = c.vendor;
        e.productId = c.productId;
        EXPECT_EQ(hidReports::displayName(e), juce::String(c.name));
    }
}

TEST(HidReports, FirstReportsAreRememberedAndBusyBytesBecomeNoisy)
{
    hidReports::ReportState state;
    bool noisy[4] = {};
    auto report = bytes({1, 0, 0, 0});
    EXPECT_FALSE(hidReports::compare(state, report.data(), 4, noisy)) << "the first report is only remembered";
    // compare does not store the report, so remember has to follow it; otherwise the next
    // comparison would still be made against the older bytes.
    hidReports::remember(state, report.data(), 4);

    // Byte 1 counts on every report; byte 2 moves once.
    for (int k = 1; k <= 45; ++k)
    {
        report[1] = (std::uint8_t)k;
        // Byte 2 goes from 0 to 9 at k = 30 and then keeps its value, which makes one change in 45
        // reports. Byte 1 differs from the report before it each time.
        report[2] = k == 30 ? 9 : report[2];
        ASSERT_TRUE(hidReports::compare(state, report.data(), 4, noisy));
        hidReports::remember(state, report.data(), 4);
        // The threshold is exact: after 44 changes in a row byte 1 still counts as quiet, and the
        // 45th makes it noisy.
        EXPECT_EQ(noisy[1], k >= 45) << "after " << k << " changing reports";
        EXPECT_FALSE(noisy[2]);
        EXPECT_FALSE(noisy[0]);
    }

    // A new length starts over.
    const auto longer = bytes({1, 46, 9, 0, 0});
    EXPECT_FALSE(hidReports::compare(state, longer.data(), 5, noisy));
    hidReports::remember(state, longer.data(), 5);
    ASSERT_EQ(state.activity.size(), 5u);
    // Byte 1 was noisy a moment ago and moves from 45 to 46 here, yet its activity is back at
    // zero. A change of length throws away the history along with the baseline.
    EXPECT_FLOAT_EQ(state.activity[1], 0.0f);
}

// A MIDI hub on a test clock and a HID hub over a fake system, driven without threads.
struct HidRig
{
    HidRig() : system(std::make_shared<FakeHidSystem>()), hid(rig.hub, std::make_unique<FakeHidLayer>(system))
    {
        // The lambda captures this, so a rig has to stay where it was built. Each notice is stored
        // as the name followed by + or -, which lets a test compare names, directions and order in
        // one go.
        hid.onDeviceChanged = [this](const juce::String& name, bool connected)
        { notices.add(name + (connected ? " +" : " -")); };
    }

    // One read pass, then the posted calls.
    Delivered pass()
    {
        hid.readPass();
        return rig.take();
    }

    // Members are built in this order, and hid takes a reference to rig.hub and a layer over
    // system, so both have to stand before it. Destruction runs the other way, so hid is gone
    // before the hub it refers to.
    HubRig rig;
    std::shared_ptr<FakeHidSystem> system;
    HidControlHub hid;
    juce::StringArray notices;
};

class HidHub : public ::testing::Test
{
protected:
    // Each test begins without a map file, so bindings left on disk by an earlier test cannot turn
    // up in its hub.
    void SetUp() override { MidiMap::getDefaultFile().deleteFile(); }
};

TEST_F(HidHub, OpensControllersAsTheyComeAndGo)
{
    testkit::LogCapture log;
    HidRig r;
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro", 1, 5);
    r.system->plug("/dev/hidraw2", 0x1111, 0x2222, "Keys Inc", "Keyboard", 1, 6);
    r.system->plug("/dev/hidraw3", 0x1111, 0x3333, "Keys Inc", "Mouse", 1, 2);
    r.system->plug("/dev/hidraw4", 0x004c, 0x0001, "Fruit", "Remote", 1, 5);

    r.hid.rescan();
    // Device notices are posted, not called from inside rescan, so r.notices is complete only once
    // the message queue has run.
    drainMessages();
    EXPECT_EQ(r.hid.getOpenDeviceNames(), juce::StringArray(padName));
    EXPECT_EQ(r.system->opensOf("/dev/hidraw1"), 1);
    // Open counts cannot be negative, so a sum of 0 proves that none of the three refused devices
    // was opened, not even for a moment.
    EXPECT_EQ(r.system->opensOf("/dev/hidraw2") + r.system->opensOf("/dev/hidraw3") + r.system->opensOf("/dev/hidraw4"),
              0);
    EXPECT_TRUE(log.hasLine("hid: opened " + padName + "  usage page 0x1 usage 0x5")) << log.text();
    EXPECT_EQ(r.notices, juce::StringArray(padName + " +"));
    // This asks a second layer over the same fake system, without going through the open hub. The
    // temporary layer lives until the end of the full expression, which covers the call.
    EXPECT_EQ(HidControlHub::getAvailableDeviceNames(*std::make_unique<FakeHidLayer>(r.system)),
              juce::StringArray(padName));

    // Nothing new: no notice, nothing reopened.
    r.notices.clear();
    r.hid.rescan();
    drainMessages();
    EXPECT_TRUE(r.notices.isEmpty());
    EXPECT_EQ(r.system->opensOf("/dev/hidraw1"), 1);

    r.system->unplug("/dev/hidraw1");
    r.system->plug("/dev/hidraw5", 0x0a0b, 0x0c0d, "", "Wheel", 0xff00, 1);
    r.hid.rescan();
    drainMessages();
    // The arrival is reported before the departure, although the unplug happened first: one rescan
    // announces newly opened devices ahead of the ones it closes.
    EXPECT_EQ(r.notices, juce::StringArray(juce::String("Wheel (0A0B:0C0D) +"), padName + " -"));
    EXPECT_EQ(r.hid.getOpenDeviceNames(), juce::StringArray("Wheel (0A0B:0C0D)"));
    EXPECT_EQ(r.system->openNow(), 1) << "the unplugged device was closed";

    r.hid.closeDevices();
    EXPECT_EQ(r.system->openNow(), 0);
    EXPECT_TRUE(r.hid.getOpenDeviceNames().isEmpty());
}

TEST_F(HidHub, APathListedForSeveralUsagesIsOpenedOnce)
{
    testkit::LogCapture log;
    HidRig r;
    // hidapi lists a hidraw node once per usage pair of its report descriptor.
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro", 1, 5);
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro", 0xff00, 1);
    // Usage 6 on page 1 is a keyboard and would be refused alone. Listed next to accepted usages
    // of the same path, it neither stops the open nor causes a second one.
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro", 1, 6);
    // A second interface of the same device, with its own node.
    r.system->plug("/dev/hidraw2", 0x1a2b, 0x00ff, "Acme", "Pad Pro", 0xff00, 2);

    r.hid.rescan();
    drainMessages();
    EXPECT_EQ(r.system->opensOf("/dev/hidraw1"), 1);
    EXPECT_EQ(r.system->opensOf("/dev/hidraw2"), 1);
    EXPECT_EQ(log.count("hid: opened "), 2);
    EXPECT_EQ(r.hid.getOpenDeviceNames(), juce::StringArray(padName)) << "interfaces share a name";
    // Opening is counted by path and notices by name: two nodes were opened and logged, but they
    // share a name, so one + is announced.
    EXPECT_EQ(r.notices, juce::StringArray(padName + " +"));

    // Every control fires once, not once per listing.
    auto play = hidBinding(K::hidbutton, padName, 1, 1, "deck1.play");
    r.rig.setBindings({play});
    // The zero report sets the baseline for id 1 and the next one raises bit 0 of byte 1, a single
    // press. If the node were open twice, the action could arrive twice.
    r.system->push("/dev/hidraw1", bytes({1, 0}));
    r.system->push("/dev/hidraw1", bytes({1, 1}));
    EXPECT_EQ(r.pass(), (Delivered{{"deck1.play", 1.0f}}));
}

TEST_F(HidHub, ADeviceThatWontOpenIsLoggedOnceAndTriedAgain)
{
    testkit::LogCapture log;
    HidRig r;
    r.system->plug("/dev/hidraw7", 0x1a2b, 0x00ff, "Acme", "Pad Pro");
    r.system->refuse("/dev/hidraw7", true);
    // Both scans try the device and fail. The second failure adds no log line, since a rescan that
    // repeats would otherwise fill the log for as long as the device stays closed to the hub.
    r.hid.rescan();
    r.hid.rescan();
    drainMessages();
    EXPECT_EQ(log.count("hid: could not open " + padName + " (/dev/hidraw7)"), 1) << log.text();
    EXPECT_TRUE(r.notices.isEmpty());

    r.system->refuse("/dev/hidraw7", false);
    // The earlier failures do not put the path on a skip list: the first scan after the refusal is
    // lifted opens it.
    r.hid.rescan();
    drainMessages();
    EXPECT_EQ(r.hid.getOpenDeviceNames(), juce::StringArray(padName));
}

TEST_F(HidHub, ReportsReachTheBoundActions)
{
    HidRig r;
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro");
    r.hid.rescan();

    auto play = hidBinding(K::hidbutton, padName, 1, 1, "deck1.play");
    auto censor = hidBinding(K::hidbutton, padName, 1, 1, "deck1.censor");
    censor.hidBit = 1;
    auto pitch = hidBinding(K::hidvalue, padName, 1, 2, "deck1.pitch");
    auto jog = hidBinding(K::hidrel, padName, 1, 3, "deck1.jog");
    auto otherReport = hidBinding(K::hidbutton, padName, 2, 1, "deck2.play");
    auto otherDevice = hidBinding(K::hidbutton, "Other (0001:0001)", 1, 1, "deck3.play");
    // A second binding on the very bit that play uses. Both have to fire, so a match must not end
    // the search through the bindings.
    auto sameBit = hidBinding(K::hidbutton, padName, 1, 1, "deck4.play");
    r.rig.setBindings({play, censor, pitch, jog, otherReport, otherDevice, sameBit});

    const auto path = "/dev/hidraw1";
    r.system->push(path, bytes({1, 0, 0, 10}));
    EXPECT_TRUE(r.pass().empty()) << "the first report of an id is only remembered";

    // Byte 1 = 3 raises bits 0 and 1 together, which fires play, censor and the second binding on
    // bit 0. Byte 2 is scaled by its maximum: 51 / 255 = 0.2. Byte 3 stays at 10, so jog gets no
    // step yet.
    r.system->push(path, bytes({1, 3, 51, 10}));
    // Byte 1 falls to 0. The release reaches censor as 0.0 while the play actions get nothing.
    // Byte 3 goes from 10 to 12 and then, in the next report, to 15: steps of 2 and 3, delivered
    // as a single 5.
    r.system->push(path, bytes({1, 0, 51, 12}));
    r.system->push(path, bytes({1, 0, 51, 15}));
    // Report id 2 has a baseline of its own, so its first report is remembered without effect even
    // though id 1 has been running for some time.
    r.system->push(path, bytes({2, 0}));
    r.system->push(path, bytes({2, 1}));
    // Actions come in report order and, within one report, in the order of the binding list, which
    // is why deck4.play follows deck1.pitch. deck3.play is absent because its binding names
    // another device.
    EXPECT_EQ(r.pass(), (Delivered{{"deck1.play", 1.0f},
                                   {"deck1.censor", 1.0f},
                                   {"deck1.pitch", 0.2f},
                                   {"deck4.play", 1.0f},
                                   {"deck1.censor", 0.0f},
                                   {"deck1.jog", 5.0f}, // summed, flushed where its first step came
                                   {"deck2.play", 1.0f}}));
}

TEST_F(HidHub, ABusyByteStopsBeingLearnableAndAQuietOneIsLearnedAtOnce)
{
    HidRig r;
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro");
    r.hid.rescan();

    const auto path = "/dev/hidraw1";
    // Byte 1 is a counter; 46 reports make it noisy.
    for (int k = 0; k <= 45; ++k)
        r.system->push(path, bytes({1, k, 0, 0, 0, 0, 0}));
    // These reports are read before learning starts, so the changes that make byte 1 noisy cannot
    // be learned themselves.
    r.pass();

    r.rig.hub.startLearning("deck1.pitch", false);
    r.rig.advance(5000);
    // Byte 1 moves from 45 to 46 and byte 6 from 0 to 77 in the same report. Byte 1 comes first,
    // but it is still noisy after five quiet seconds, so byte 6 is learned. Byte 5 has not moved,
    // so there is no pair and the width stays 1.
    r.system->push(path, bytes({1, 46, 0, 0, 0, 0, 77}));
    r.pass();
    auto map = r.rig.hub.getMap();
    ASSERT_EQ(map.bindings.size(), 1u);
    EXPECT_EQ(map.bindings[0].hidByte, 6);
    EXPECT_EQ(map.bindings[0].kind, K::hidvalue);
    EXPECT_EQ(map.bindings[0].hidWidth, 1) << "a one-byte slider";
    EXPECT_EQ(map.bindings[0].hidMax, 255);
    EXPECT_EQ(map.bindings[0].hidDevice, padName);
    EXPECT_EQ(map.bindings[0].hidReport, 1);
}

TEST_F(HidHub, LearningAStickBindsItsBytePairAndASliderOneByte)
{
    struct Step
    {
        // The clock moves on before the report is pushed, so the last step's value is the time
        // between the two movements.
        int advanceMs;
        std::vector<std::uint8_t> report;
    };
    struct Case
    {
        const char* name;
        const char* action;
        std::vector<Step> steps; // after a first report of zeros
        MidiBinding::Kind kind;
        int byte, width, max;
    };
    // A byte joins a neighbour that moved in the same report or shortly before, and the binding
    // then starts at the lower index. The fourth and fifth rows send identical reports: with 1000
    // ms between them bytes 3 and 4 form a pair at byte 3, with 3000 ms byte 4 is bound alone.
    // Pairs get a maximum of 1023 and single bytes 255, whatever values were seen. In the last row
    // byte 0 holds the report id, so byte 1 has no partner below it.
    const Case cases[] = {
        {"stick, both bytes", "deck1.pitch", {{10, bytes({1, 0, 0, 0x58, 0x02, 0, 0})}}, K::hidvalue, 3, 2, 1023},
        {"slider", "deck1.pitch", {{10, bytes({1, 0, 0, 0, 0, 99, 0})}}, K::hidvalue, 5, 1, 255},
        {"high byte moved a moment ago",
         "deck1.jog",
         {{10, bytes({1, 0, 0, 0, 7, 0, 0})}, {1000, bytes({1, 0, 0, 0x40, 7, 0, 0})}},
         K::hidrel,
         3,
         2,
         1023},
        {"low byte moved a moment ago",
         "deck1.pitch",
         {{10, bytes({1, 0, 0, 9, 0, 0, 0})}, {1000, bytes({1, 0, 0, 9, 1, 0, 0})}},
         K::hidvalue,
         3,
         2,
         1023},
        {"neighbour moved long ago",
         "deck1.pitch",
         {{10, bytes({1, 0, 0, 9, 0, 0, 0})}, {3000, bytes({1, 0, 0, 9, 1, 0, 0})}},
         K::hidvalue,
         4,
         1,
         255},
        {"byte 1 never pairs downwards onto byte 0",
         "deck1.pitch",
         {{10, bytes({2, 5, 0, 0, 0, 0, 0})}},
         K::hidvalue,
         1,
         1,
         255},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not once per case, so the file is deleted again
        // here. A binding left by the previous case would break the count of exactly one.
        MidiMap::getDefaultFile().deleteFile();
        HidRig r;
        r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro");
        r.hid.rescan();
        // The baseline must carry the same report id as the steps. With another id the first step
        // would itself be the remembered report and teach nothing.
        const int id = c.steps.front().report[0];
        r.system->push("/dev/hidraw1", bytes({id, 0, 0, 0, 0, 0, 0}));
        r.pass();
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            // Learning starts just before the last step. Earlier steps leave a recent movement
            // behind without being learned from.
            if (i + 1 == c.steps.size())
                r.rig.hub.startLearning(c.action, false);
            r.rig.advance((juce::uint32)c.steps[i].advanceMs);
            r.system->push("/dev/hidraw1", c.steps[i].report);
            r.pass();
        }
        const auto map = r.rig.hub.getMap();
        ASSERT_EQ(map.bindings.size(), 1u);
        // The action decides the kind: deck1.jog is bound as relative steps and deck1.pitch as an
        // absolute value, from the same sort of movement.
        EXPECT_EQ(map.bindings[0].kind, c.kind);
        EXPECT_EQ(map.bindings[0].hidByte, c.byte);
        EXPECT_EQ(map.bindings[0].hidWidth, c.width);
        EXPECT_EQ(map.bindings[0].hidMax, c.max);
        EXPECT_EQ(map.bindings[0].hidReport, id);
    }
}

TEST_F(HidHub, AButtonIsLearnedFromItsPressNotItsRelease)
{
    HidRig r;
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro");
    r.hid.rescan();
    const auto path = "/dev/hidraw1";
    // Bit 4 is already down in the baseline, so the next report can show a release without a press
    // before it.
    r.system->push(path, bytes({1, 0, 0x10, 0}));
    r.pass();

    r.rig.hub.startLearning("deck1.cue", false);
    r.system->push(path, bytes({1, 0, 0x00, 0})); // a release
    EXPECT_TRUE(r.pass().empty()) << "while learning, HID drives no action";
    EXPECT_EQ(r.rig.hub.getLearnTarget(), "deck1.cue");

    r.system->push(path, bytes({1, 0, 0x00, 0x24})); // bits 2 and 5 rise
    r.pass();
    const auto map = r.rig.hub.getMap();
    ASSERT_EQ(map.bindings.size(), 1u);
    EXPECT_EQ(map.bindings[0].kind, K::hidbutton);
    EXPECT_EQ(map.bindings[0].hidByte, 3);
    // 0x24 is 32 + 4, so bits 5 and 2 rise in one report, and the lower bit is the one bound.
    EXPECT_EQ(map.bindings[0].hidBit, 2);
    EXPECT_EQ(map.bindings[0].describeControl(), "HID byte 3 bit 2");

    // Learning the same button for the same action again, with add, learns nothing.
    r.rig.hub.startLearning("deck1.cue", true);
    // Bits 2 and 5 have to fall first; without this report bit 2 would still be set and 0x04 would
    // show no rise.
    r.system->push(path, bytes({1, 0, 0x00, 0x00}));
    r.system->push(path, bytes({1, 0, 0x00, 0x04}));
    r.pass();
    // The press matches the binding that exists already, so no duplicate is added and learning
    // goes on waiting for another control.
    EXPECT_EQ(r.rig.hub.getLearnTarget(), "deck1.cue");
    EXPECT_EQ(r.rig.hub.getMap().bindings.size(), 1u);
}

TEST_F(HidHub, TheMonitorNamesTheFirstChangedByte)
{
    HidRig r;
    juce::StringArray lines;
    r.rig.hub.onMonitor = [&](const juce::String& line) { lines.add(line); };
    r.rig.hub.monitorEnabled = true;
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro");
    r.hid.rescan();
    r.system->push("/dev/hidraw1", bytes({1, 0, 5, 0}));
    // Two bytes change here, byte 2 from 5 to 6 and byte 3 from 0 to 9, and the line names the
    // lower one. The report before it printed nothing, as it was the baseline.
    r.system->push("/dev/hidraw1", bytes({1, 0, 6, 9}));
    // Nothing advances the test clock in this test, so no time passes between the reports and this
    // change is held back by the monitor's rate limit.
    r.system->push("/dev/hidraw1", bytes({1, 0, 6, 10})); // inside 40 ms
    r.pass();
    EXPECT_EQ(lines, juce::StringArray(padName + ": byte 2 5 -> 6"));
}

TEST_F(HidHub, ReportsOfAnyLengthAndIdAreReadSafely)
{
    HidRig r;
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro");
    r.hid.rescan();

    std::vector<MidiBinding> list;
    // The list mixes usable positions with ones outside a report: a negative index, byte 0 with
    // the id, and 256 and 400, beyond what one byte can count. With three kinds and four report
    // ids it makes 120 bindings.
    for (const int byte : {-5, 0, 1, 2, 63, 200, 254, 255, 256, 400})
        for (const auto kind : {K::hidbutton, K::hidvalue, K::hidrel})
            for (const int report : {0, 1, 7, 255})
            {
                auto b = hidBinding(kind, padName, report, byte, "deck1.jog");
                // Even positions read two bytes, so byte 254 also reaches for 255 and a report can
                // end between the two.
                b.hidWidth = byte % 2 == 0 ? 2 : 1;
                // The mask keeps the bit within 0..7 even for a negative byte: -5 & 7 is 3.
                b.hidBit = byte & 7;
                list.push_back(b);
            }
    MidiMap map;
    map.bindings = list;
    r.rig.hub.setMap(map);

    // A fixed seed gives the same reports on each run, so a failure can be repeated.
    std::mt19937 random(7);
    int delivered = 0;
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<std::uint8_t> report((size_t)(random() % 258)); // 0..257 bytes
        for (auto& b : report)
            b = (std::uint8_t)random();
        // About half of the reports get an id from 0 to 2. With purely random ids a given
        // binding's report would come up once in 256 and little would be matched.
        if (!report.empty() && random() % 2 == 0)
            report[0] = (std::uint8_t)(random() % 3);
        r.system->push("/dev/hidraw1", report);
        if (i % 50 == 49)
            delivered += (int)r.pass().size();
    }
    // An empty read ends a device's turn, so a few more passes take the rest.
    for (int pass = 0; pass < 100 && !r.system->drained(); ++pass)
        delivered += (int)r.pass().size();
    // Without this the test would pass even if no report had matched a binding.
    EXPECT_GT(delivered, 0);
    EXPECT_TRUE(r.system->drained());
}

TEST_F(HidHub, ThreadsReadReportsAndNoticeNewDevices)
{
    HidRig r;
    r.rig.hub.setClock(nullptr); // the real clock: the threads run in real time
    r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro");
    r.rig.setBindings({hidBinding(K::hidrel, padName, 1, 1, "deck1.jog")});
    EXPECT_EQ(r.hid.openAllDevices(), 1);

    // Eleven reports with byte 1 from 0 to 10: the first is the baseline and the rest are ten
    // steps of 1, which gives the 10.0 awaited below.
    for (int k = 0; k <= 10; ++k)
        r.system->push("/dev/hidraw1", bytes({1, k}));
    float jog = 0.0f;
    // The steps are added up because the threads decide the timing: they may come singly or
    // already summed.
    r.rig.hub.onAction = [&](const juce::String&, float step) { jog += step; };
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (jog < 10.0f && juce::Time::getMillisecondCounter() < deadline)
    {
        drainMessages();
        juce::Thread::sleep(2);
    }
    EXPECT_FLOAT_EQ(jog, 10.0f);

    // A device plugged in now is opened by the next scan, within 3 s.
    r.system->plug("/dev/hidraw2", 0x0a0b, 0x0c0d, "", "Wheel", 0xff00, 1);
    const auto scanDeadline = juce::Time::getMillisecondCounter() + 4500;
    while (!r.notices.contains("Wheel (0A0B:0C0D) +") && juce::Time::getMillisecondCounter() < scanDeadline)
    {
        drainMessages();
        juce::Thread::sleep(10);
    }
    EXPECT_TRUE(r.notices.contains("Wheel (0A0B:0C0D) +")) << r.notices.joinIntoString(", ");

    // The pad was open before this call and the wheel was found by a scan. The result is 2, not 3,
    // so the devices already open are not counted on top of the reopened ones.
    EXPECT_EQ(r.hid.openAllDevices(), 2) << "reopening starts from the plugged-in devices";
    r.hid.closeDevices();
    EXPECT_EQ(r.system->openNow(), 0);
    EXPECT_FALSE(r.hid.isThreadRunning());
}

TEST_F(HidHub, NoticesAfterTheHubIsGoneAreDropped)
{
    // The counter stands outside the block so that it outlives the rig; a late notice would still
    // have somewhere to be counted.
    int notices = 0;
    {
        HidRig r;
        r.hid.onDeviceChanged = [&](const juce::String&, bool) { ++notices; };
        r.system->plug("/dev/hidraw1", 0x1a2b, 0x00ff, "Acme", "Pad Pro");
        // The notice is now waiting in the message queue, and the end of the block destroys the
        // hub before the queue runs.
        r.hid.rescan();
    }
    drainMessages();
    EXPECT_EQ(notices, 0);
}

// hidapi over this machine's hidraw nodes (often none, or none readable): the hub
// starts and stops its threads around whatever is there.
TEST_F(HidHub, TheSystemLayerOpensWhatItMayAndStops)
{
    HubRig rig;
    HidControlHub hid(rig.hub);
    const int open = hid.openAllDevices();
    EXPECT_GE(open, 0);
    // The name list can be shorter than the number of opened nodes, because interfaces with the
    // same name appear once.
    EXPECT_LE(hid.getOpenDeviceNames().size(), open);
    // The thread runs even when nothing could be opened, since it also has to notice devices that
    // arrive later.
    EXPECT_TRUE(hid.isThreadRunning());
    for (const auto& name : HidControlHub::getAvailableDeviceNames())
        EXPECT_TRUE(name.endsWithChar(')')) << name;
    hid.closeDevices();
    EXPECT_FALSE(hid.isThreadRunning());
    EXPECT_TRUE(hid.getOpenDeviceNames().isEmpty());
}
} // namespace
} // namespace zorvan
