/*
 * Exercises the steps of a window's engine start one at a time: choosing the output device,
 * listing tracks, opening a second device, restoring inputs and routing, then the diagnostics
 * lines and going live. The fixture cancels the start the window would run by itself, so a step
 * happens when a test calls it. Steps take their input from application settings, environment
 * variables and the Bluetooth endpoint list, which outlive a window, so the tests reset what they
 * changed. Results are read from return values, engine state and captured log lines.
 */
#include "tests/shell/MainWindowTestAccess.h"

#include "engine/broadcast/BroadcastServer.h"
#include "engine/devices/BluetoothAudioTesting.h"
#include "engine/devices/StockRig.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/SecretStore.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zorvan;

namespace
{
using testkit::desktopIsEmpty;

// The tests give each entry an id equal to its place in the list, so an expected id also says
// which position won.
AudioDevice device(int id, const char* name, const char* type)
{
    AudioDevice entry;
    entry.id = id;
    entry.name = name;
    entry.typeName = type;
    entry.numOutputs = 2;
    return entry;
}

// Holds an environment variable for one scope; a null value means the variable is absent. The
// destructor unsets it and does not bring back an earlier value. Only the name's pointer is kept,
// so the name must outlive the object, as a string literal does.
struct ScopedEnvironment
{
    ScopedEnvironment(const char* variableName, const char* value) : name(variableName)
    {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment() { unsetenv(name); }
    const char* name;
};

// A window whose engine the test drives step by step, without the posted start.
class EngineStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::ensureGuiEnvironment();
        window = std::make_unique<MainWindow>("ZORVAN DECK");
        engine = std::make_unique<MainWindowTestAccess>(*window);
        engine->cancelEngineStart();
    }

    void TearDown() override
    {
        // The access object was built on a reference to the window, so it goes first.
        engine.reset();
        window.reset();
        EXPECT_TRUE(testkit::runMessageLoopUntil(desktopIsEmpty, 5000));
        // Settings outlive the window: a device or input left here would steer the next test's
        // choice.
        for (auto* key : {"audioDevice", "audioDriver", "mic1On", "mic2On", "lineIn1On", "lineIn2On"})
            appSettings().removeValue(key);
    }

    // Passes no input channels and two outputs of 512 frames. Ten blocks are 5120 frames, about
    // 107 ms of audio at 48 kHz, rendered as fast as the machine allows.
    void renderSilence(int blocks)
    {
        std::vector<float> left(512), right(512);
        float* outputs[] = {left.data(), right.data()};
        for (int block = 0; block < blocks; ++block)
            window->renderAudio(nullptr, 0, outputs, 2, 512);
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowTestAccess> engine;
};
} // namespace

TEST_F(EngineStart, ChoosesTheMainDeviceByTheRules)
{
    // The ASIO device stands third, so preferring it (id 2) can be told apart from taking the
    // first entry (id 0).
    const std::vector<AudioDevice> devices = {device(0, "USB Card", "ALSA"), device(1, "USB Card", "JACK"),
                                              device(2, "Studio ASIO", "ASIO"), device(3, "Built-in", "ALSA")};
    struct Case
    {
        const char* savedName;
        const char* savedDriver;
        const char* asked;
        int expected;
    };
    // The ASIO preference holds only while nothing is saved: "Gone" gives id 0, not 2. In the last
    // row the driver matches neither USB Card, and the result is id 0 again.
    const Case cases[] = {
        {"", "", nullptr, 2},             // nothing saved: an ASIO device first
        {"USB Card", "JACK", nullptr, 1}, // the saved driver picks between equal names
        {"USB Card", "", nullptr, 0},     // without a driver the first of them wins
        {"Gone", "", nullptr, 0},         // a saved device that left: the first device
        {"Built-in", "", "usb", 0},       // the asked-for text wins, ignoring case
        {"Built-in", "", "nothing", 3},   // no name contains it: the saved device
        {"USB Card", "CoreAudio", nullptr, 0},
    };
    for (const auto& c : cases)
    {
        appSettings().setValue("audioDevice", c.savedName);
        appSettings().setValue("audioDriver", c.savedDriver);
        // Rows without an asked-for text unset the variable, so a value from the shell running the
        // tests cannot decide them.
        ScopedEnvironment asked("ZORVAN_DEVICE", c.asked);
        EXPECT_EQ(MainWindowTestAccess::chooseMainDevice(devices).id, c.expected)
            << c.savedName << " / " << c.savedDriver << " / " << (c.asked ? c.asked : "-");
    }
}

TEST_F(EngineStart, NeverDefaultsToABluetoothOutputWhenAnythingElseIsThere)
{
    bluetoothAudio::Endpoint headphones;
    headphones.name = "Ear Pods";
    headphones.audioName = "Ear Pods";
    headphones.profile = 1;
    headphones.connected = true;
    // The endpoint's audio name equals the name of device 0 below, which is what marks that device
    // as Bluetooth.
    bluetoothAudioTesting::setEndpoints({headphones});

    testkit::LogCapture log;
    // The headphones come first, so the plain first-device rule would give id 0; the expected id 1
    // shows they were passed over.
    const std::vector<AudioDevice> devices = {device(0, "Ear Pods", "ALSA"), device(1, "Built-in", "ALSA")};
    EXPECT_EQ(MainWindowTestAccess::chooseMainDevice(devices).id, 1);
    EXPECT_TRUE(log.hasLine("  not defaulting to Ear Pods - it is Bluetooth")) << log.text();

    // A saved Bluetooth device is still used, and with only Bluetooth the first stays.
    appSettings().setValue("audioDevice", "Ear Pods");
    EXPECT_EQ(MainWindowTestAccess::chooseMainDevice(devices).id, 0);
    // With the name still saved, the next check would pass through the saved-device rule instead
    // of the only-device one.
    appSettings().removeValue("audioDevice");
    EXPECT_EQ(MainWindowTestAccess::chooseMainDevice({device(0, "Ear Pods", "ALSA")}).id, 0);
    bluetoothAudioTesting::setEndpoints({});
}

TEST_F(EngineStart, TracksLoadInCaseBlindPathOrderAndSubfoldersDoNotCount)
{
    testkit::TempFolder folder;
    // The files hold a single letter, so they are listed by name and not by whether they decode as
    // audio.
    folder.file("b-second.wav").replaceWithText("x");
    folder.file("A-first.mp3").replaceWithText("x");
    folder.file("notes.txt").replaceWithText("x");
    auto files = MainWindowTestAccess::tracksIn(folder.path());
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].getFileName(), "A-first.mp3");
    EXPECT_EQ(files[1].getFileName(), "b-second.wav");

    testkit::TempFolder nested;
    nested.file("inner").createDirectory();
    nested.file("inner").getChildFile("song.wav").replaceWithText("x");
    EXPECT_TRUE(MainWindowTestAccess::tracksIn(nested.path()).isEmpty());
}

TEST_F(EngineStart, ASecondDeviceThatIsNoNumberIsIgnoredWithALine)
{
    engine->makeDeviceManager();
    struct Case
    {
        const char* value;
        const char* line;
    };
    // "2x" starts with a digit but must be refused whole rather than read as 2. "7" is a proper
    // number, so it gets past that check and fails at the opening instead, with a different line.
    const Case cases[] = {
        {"abc", "secondary: ZORVAN_SECOND_DEVICE=abc is not a device number - ignored"},
        {"2x", "secondary: ZORVAN_SECOND_DEVICE=2x is not a device number - ignored"},
        {"-1", "secondary: ZORVAN_SECOND_DEVICE=-1 is not a device number - ignored"},
        {"7", "secondary: could not open device 7"},
    };
    for (const auto& c : cases)
    {
        ScopedEnvironment second("ZORVAN_SECOND_DEVICE", c.value);
        testkit::LogCapture log;
        engine->openSecondDevice();
        EXPECT_TRUE(log.hasLine(c.line)) << log.text();
    }
}

TEST_F(EngineStart, RestoresTheInputsThatWereOnAndNamesThem)
{
    {
        testkit::LogCapture log;
        appSettings().setValue("mic1On", true);
        engine->restoreInputs(); // no device opened yet: no inputs exist
        EXPECT_FALSE(log.contains("inputs:"));
    }
    engine->prepareWithoutDevice(48000.0, 512);
    // mic1On is still set from the block above, so the restored line names mic 1 as well as line
    // in 2. Mic 2 has no saved setting and must stay off.
    appSettings().setValue("lineIn2On", true);
    testkit::LogCapture log;
    engine->restoreInputs();
    EXPECT_TRUE(log.hasLine("inputs: restored OPEN - mic 1, line in 2")) << log.text();
    EXPECT_TRUE(engine->mic(1)->enabled.load());
    EXPECT_FALSE(engine->mic(2)->enabled.load());
    EXPECT_TRUE(engine->lineIn(2)->isEnabled());
    engine->lineIn(2)->setEnabled(false);
}

TEST_F(EngineStart, WithoutADeviceTheRoutingFallsBackToTheInternalRig)
{
    engine->makeDeviceManager();
    testkit::LogCapture log;
    engine->restoreRouting();
    EXPECT_TRUE(log.hasLine("routing: " + juce::String(stockRigName(0)))) << log.text();
    EXPECT_EQ(engine->activeRig(), 0);

    // The saved file now holds the internal rig, which without a device reaches nothing.
    log.clear();
    engine->restoreRouting();
    EXPECT_TRUE(log.hasLine(
        "routing: the saved rig sends the master to a card that is not here - falling back to the internal rig"))
        << log.text();

    // The external rig is kept even though it sends no master anywhere.
    EXPECT_EQ(window->applyRigProfile(1), "external mixer: deck A on 1-2, deck B on 3-4, no limiter");
    // Drops the earlier lines, so a match below can come only from this restore.
    log.clear();
    engine->restoreRouting();
    EXPECT_TRUE(log.hasLine("routing: restored " + juce::String(stockRigName(1)))) << log.text();
    EXPECT_EQ(engine->activeRig(), 1);
}

TEST_F(EngineStart, DiagnosticsReportMissingBlocksThenLevelsWithTheProcessLoadFromTheSecondLine)
{
    // The watch adds the dvs line ahead of the output line, so one tick writes two lines.
    engine->setDvsWatch(true);
    {
        testkit::LogCapture log;
        engine->diagnosticsTick();
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2) << log.text();
        EXPECT_EQ(lines[0], "dvs: the master opened with NO INPUTS  | A off | B off ");
        EXPECT_EQ(lines[1], "output: NO AUDIO BLOCKS - the device is not calling back");
    }
    // With the watch off a tick writes a single line, so the two lines expected below stand for
    // two ticks.
    engine->setDvsWatch(false);
    engine->prepareWithoutDevice(48000.0, 512);
    renderSilence(10);
    testkit::LogCapture log;
    engine->diagnosticsTick();
    // Ten more blocks, and the second line again says 10, not 20: the block count starts over at
    // each tick.
    renderSilence(10);
    // The process load is measured between two ticks, so the first line has none; the pause gives
    // the second a span to measure over.
    juce::Thread::sleep(50);
    engine->diagnosticsTick();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2) << log.text();
    for (const auto& line : lines)
        EXPECT_TRUE(line.startsWith("output: peak -100.0 dBFS  master -100.0 dBFS   deck1 0.0s / 0.0s   (10 blocks)"))
            << line;
    EXPECT_FALSE(lines[0].contains("   app "));
    EXPECT_TRUE(lines[1].contains("   app ")) << lines[1];
    // The full load counts 100 for each processor: with 8 of them the line ends in "% of 800%".
    EXPECT_TRUE(lines[1].endsWith("% of " + juce::String(100 * juce::SystemStats::getNumCpus()) + "%")) << lines[1];
}

// Stations reach the secret store, so this runs with a private keyring.
TEST_F(EngineStart, GoingLiveNamesTheReadyStationsAndDoesNotDialThoseWithoutAPassword)
{
    struct Station
    {
        bool enabled;
        const char* host;
        const char* label;
        const char* password;
    };
    struct Case
    {
        std::vector<Station> stations;
        const char* text;
    };
    // Port 0: the local stream must not need the well-known port on a test machine.
    ASSERT_TRUE(engine->broadcast().start(48000.0, 2, 0));
    // A station counts as set up only if it is enabled and has a host; a password alone does not
    // help. The mixed row comes last because the checks after the loop read the state it leaves.
    const Case cases[] = {
        {{}, "no station set up - Audio, Broadcast destinations"},
        {{{true, "", "Empty host", "pw"}}, "no station set up - Audio, Broadcast destinations"},
        {{{true, "127.0.0.1", "Club", ""}}, "no source password for Club"},
        {{{false, "127.0.0.1", "Off", "pw"}}, "no station set up - Audio, Broadcast destinations"},
        {{{true, "127.0.0.1", "Club", "pw"}, {true, "127.0.0.2", "Radio", ""}},
         "going live on Club - asked for explicitly; no password for Radio"},
    };
    for (const auto& c : cases)
    {
        BroadcastServer::DestinationList list;
        for (const auto& s : c.stations)
        {
            BroadcastServer::Destination d;
            d.enabled = s.enabled;
            d.host = s.host;
            d.label = s.label;
            d.port = 1; // nothing listens there: a dial fails at once
            d.mount = "/live";
            list.push_back(d);
            // Passwords are stored by position in the list, and the station was just added, so the
            // first one gets index 0.
            const auto key = BroadcastServer::passwordKeyFor((int)list.size() - 1);
            // The store keeps its entries from row to row. The "Empty host" row writes a password
            // at index 0, and the next row needs Club at that index without one, so it has to be
            // forgotten explicitly.
            if (juce::String(s.password).isEmpty())
                SecretStore::forget(key);
            else
                ASSERT_TRUE(SecretStore::write(key, s.password));
        }
        // goLive takes no arguments, so the stations must be in the settings before it is called.
        BroadcastServer::writeDestinationsToSettings(list);
        testkit::LogCapture log;
        EXPECT_EQ(window->goLive(), c.text);
        EXPECT_TRUE(log.hasLine("broadcast: " + juce::String(c.text))) << log.text();
    }

    // Both were handed over and asked for; only the one with a password is wanted.
    EXPECT_EQ(engine->broadcast().getWantedCount(), 1);
    // Index 1 is Radio, the second station of the last row.
    EXPECT_EQ(engine->broadcast().getDestinationStatus(1), "no source password - not dialled");

    testkit::LogCapture log;
    EXPECT_EQ(window->stopLive(), "off air");
    // Going off air twice is allowed: the second call gives the same answer and logs its line
    // again, hence the count of 2.
    EXPECT_EQ(window->stopLive(), "off air");
    EXPECT_EQ(log.count("broadcast: taken off air"), 2);
    EXPECT_EQ(engine->broadcast().getWantedCount(), 0);
    EXPECT_TRUE(engine->broadcast().running.load()); // the local stream keeps running
    // The station list is not among the keys TearDown removes, so it is emptied here.
    BroadcastServer::writeDestinationsToSettings({});
}
