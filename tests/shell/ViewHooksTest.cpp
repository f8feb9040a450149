/*
 * Calls the performance view's hooks as the interface would and compares their answers with the
 * engine, reached through MainWindowTestAccess. Most tests share one window, built once for the
 * suite, with a device on a running JACK server and fake cards read from a list the tests can
 * edit. Because that state carries over, several tests end by undoing what they changed, and the
 * rescan, which renumbers devices, comes last in the suite. Two tests check the text helpers
 * without a window, and the final one checks what the hooks answer while parts of the engine are
 * absent.
 */
#include "tests/shell/MainWindowTestAccess.h"

#include "engine/devices/BluetoothAudioTesting.h"
#include "engine/devices/RoutingSource.h"
#include "engine/foundation/SecretStore.h"
#include "tests/devices/FakeAudioDriver.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Processes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
// Puts extra driver types into a device manager, as the devices tests do.
class AudioDeviceManagerTestAccess
{
public:
    // Ownership of the driver type moves to the manager. Add it before the scan that should find
    // its cards.
    static void addDriverType(AudioDeviceManager& manager, std::unique_ptr<juce::AudioIODeviceType> type)
    {
        manager.deviceLayer->addAudioDeviceType(std::move(type));
    }
};
} // namespace zorvan

using namespace zorvan;

namespace
{
// The fake cards the "Fake" driver offers at its next scan; a test changes the list to
// make cards come and go.
std::vector<testkit::FakeCard>& fakeShelf()
{
    // Returned by reference, so the driver and the tests work on the same list; a change shows at
    // the next query.
    static std::vector<testkit::FakeCard> cards;
    return cards;
}

// Builds a card with exactly the given number of named outputs: 2 gives "Out 1" and "Out 2". The
// names are cleared first so that none from the default card remain.
testkit::FakeCard fakeCard(const juce::String& name, int outputs)
{
    testkit::FakeCard card;
    card.name = name;
    card.outputChannelNames.clear();
    for (int channel = 1; channel <= outputs; ++channel)
        card.outputChannelNames.add("Out " + juce::String(channel));
    return card;
}

// Keeps no copy of the card list: names and devices are looked up in the shelf at the time of the
// call, so cards can come and go without telling the driver.
class FakeShelfDriver : public juce::AudioIODeviceType
{
public:
    FakeShelfDriver() : juce::AudioIODeviceType("Fake") {}

    // Nothing to do, since getDeviceNames reads the shelf directly.
    void scanForDevices() override {}
    // The input/output flag is ignored, so a card is offered on both sides; the Bluetooth test
    // needs that to ask for one as a microphone.
    juce::StringArray getDeviceNames(bool) const override
    {
        juce::StringArray names;
        for (const auto& card : fakeShelf())
            names.add(card.name);
        return names;
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    // Matches by name, not by object. A null device, or one whose card has left the shelf, gives
    // -1.
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? getDeviceNames(false).indexOf(device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // Either name can pick the card, and the first match in shelf order wins. The caller owns the
    // new device; null means that no such card is on the shelf.
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String& inputName) override
    {
        for (const auto& card : fakeShelf())
            if (card.name == outputName || card.name == inputName)
                return new testkit::FakeAudioDevice(card, inputName.isNotEmpty());
        return nullptr;
    }
};

using testkit::desktopIsEmpty;

// Finds the first device of a driver type, passing over those with an output count of 0. Returns
// -1 when there is none, which the callers test for.
int deviceIdOfType(AudioDeviceManager& devices, const juce::String& type)
{
    for (const auto& device : devices.getDevices())
        if (device.typeName == type && device.numOutputs != 0)
            return device.id;
    return -1;
}

// Changes the block size on the server itself, from outside the program under test. Success means
// that the tool exited with 0, not that the open device has noticed yet.
bool setJackBufferSize(int samples)
{
    return fixtures::runProgram({"jack_bufsize", juce::String(samples)}, 10000).exitCode == 0;
}

// A window with the engine start's device manager, its JACK device open, two fake cards
// beside it and every hook filled; shared by the tests that need running audio.
class ViewHooksWithAudio : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testkit::ensureGuiEnvironment();
        fakeShelf() = {fakeCard("Fake Mono", 1), fakeCard("Fake Pair", 2), fakeCard("Jabra Stereo", 2),
                       fakeCard("Jabra Hands", 2)};
        window = std::make_unique<MainWindow>("ZORVAN DECK");
        engine = std::make_unique<MainWindowTestAccess>(*window);
        // The window's own engine start is called off so that the steps below can run in a fixed
        // order, with the fake driver in place before the scan.
        engine->cancelEngineStart();
        engine->makeDeviceManager();
        AudioDeviceManagerTestAccess::addDriverType(engine->devices(), std::make_unique<FakeShelfDriver>());
        engine->devices().scanDevices(true);
        jackId = deviceIdOfType(engine->devices(), "JACK");
        monoId = engine->deviceIdNamed("Fake Mono");
        pairId = engine->deviceIdNamed("Fake Pair");
        // A missing JACK device is passed over here and reported by SetUp, which fails the test
        // with a readable message.
        if (jackId >= 0)
            window->openAudioDevice(jackId);
        engine->fillHooks();
    }

    static void TearDownTestSuite()
    {
        // The access object was built on a reference to the window, so it has to go first.
        engine.reset();
        window.reset();
        // Lets the message loop run until the desktop holds no more windows, so that nothing is
        // left over for tests of other suites.
        testkit::runMessageLoopUntil(desktopIsEmpty, 5000);
    }

    // The ids are looked up again before each test because a rescan can renumber the devices. A
    // missing card stops the test here, before its body runs.
    void SetUp() override
    {
        jackId = deviceIdOfType(engine->devices(), "JACK");
        monoId = engine->deviceIdNamed("Fake Mono");
        pairId = engine->deviceIdNamed("Fake Pair");
        ASSERT_GE(jackId, 0) << "the private JACK server's device";
        ASSERT_GE(monoId, 0);
        ASSERT_GE(pairId, 0);
    }

    PerformanceView& view() { return engine->view(); }

    // Waits for twenty blocks beyond the present count, since a large total alone would not show
    // that audio still runs. At 512 samples and 48000 Hz that is about 213 ms.
    bool blocksKeepRendering()
    {
        const auto before = engine->renderedBlocks();
        return testkit::runMessageLoopUntil([&] { return engine->renderedBlocks() >= before + 20; }, 10000);
    }

    static std::unique_ptr<MainWindow> window;
    static std::unique_ptr<MainWindowTestAccess> engine;
    static int jackId, monoId, pairId;
};

std::unique_ptr<MainWindow> ViewHooksWithAudio::window;
std::unique_ptr<MainWindowTestAccess> ViewHooksWithAudio::engine;
int ViewHooksWithAudio::jackId = -1;
int ViewHooksWithAudio::monoId = -1;
int ViewHooksWithAudio::pairId = -1;
} // namespace

// ---- devices

TEST(ViewHookTexts, DeviceCountAfterARescan)
{
    struct Case
    {
        int before, after;
        const char* text;
    };
    // Only growth is remarked on: 3 to 5 adds "(2 new)", while 5 to 3 gives just the new total.
    // The singular is for exactly 1, so 0 takes the plural.
    const Case cases[] = {
        {1, 1, "1 audio device"},           {0, 0, "0 audio devices"},         {3, 3, "3 audio devices"},
        {3, 5, "5 audio devices  (2 new)"}, {0, 1, "1 audio device  (1 new)"}, {5, 3, "3 audio devices"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindowTestAccess::deviceCountText(c.before, c.after), c.text) << c.before << " -> " << c.after;
}

TEST(ViewHookTexts, BufferSizeAndLatency)
{
    struct Case
    {
        int actual, requested;
        double rate;
        const char* text;
    };
    // Latency is samples over rate: 256 / 48000 is 5.33 ms, shown as 5.3. The request is mentioned
    // only where it differs from what the device took, and a rate of 0 has to give 0.0 ms instead
    // of a division by zero.
    const Case cases[] = {
        {256, 256, 48000.0, "256 samples, 5.3 ms"},
        {128, 100, 48000.0, "128 samples, 2.7 ms  (asked for 100)"},
        {512, 512, 44100.0, "512 samples, 11.6 ms"},
        {512, 256, 0.0, "512 samples, 0.0 ms  (asked for 256)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindowTestAccess::bufferSizeText(c.actual, c.requested, c.rate), c.text) << c.text;
}

TEST_F(ViewHooksWithAudio, ListsTheScannedDevicesAndMarksTheOpenOne)
{
    const auto entries = view().listAudioDevices();
    ASSERT_EQ(entries.size(), engine->devices().getDevices().size());
    int selected = 0;
    for (const auto& entry : entries)
    {
        // The view must not be handed a negative channel count, whatever the driver reported.
        EXPECT_GE(entry.outputChannels, 0) << entry.name;
        if (entry.selected)
        {
            ++selected;
            EXPECT_EQ(entry.id, jackId);
            EXPECT_EQ(entry.type, "JACK");
        }
        if (entry.id == monoId)
        {
            // This list gives the real channel count; the routing panel shows the same card as a
            // pair.
            EXPECT_EQ(entry.outputChannels, 1);
        }
    }
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(view().currentSampleRate(), 48000.0);
    // An id outside the scanned list has to be refused without disturbing the open device.
    EXPECT_FALSE(view().openAudioDevice(9999));
}

// The private server runs at 48000 Hz in blocks of 512. JACK decides the block size
// itself; the hook reports what the device took, and the engine follows it.
TEST_F(ViewHooksWithAudio, BufferSizeChangesPrepareTheEngineAgain)
{
    EXPECT_EQ(view().listBufferSizes(), std::vector<int>{512});
    // The server stays at 512 although 256 was asked for, so the text gives 512 / 48000 = 10.7 ms
    // and names the request.
    EXPECT_EQ(view().setBufferSize(256), "512 samples, 10.7 ms  (asked for 256)");
    EXPECT_TRUE(blocksKeepRendering());

    struct Case
    {
        int samples;
        const char* text;
    };
    // The last size is 512 again, so the server is left as the other tests expect it.
    const Case cases[] = {
        {256, "256 samples, 5.3 ms"},
        {1024, "1024 samples, 21.3 ms"},
        {512, "512 samples, 10.7 ms"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(setJackBufferSize(c.samples));
        // The new size reaches the device some time after the tool has returned; asking earlier
        // could still report the old one.
        ASSERT_TRUE(testkit::runMessageLoopUntil(
            [&] { return view().listBufferSizes() == std::vector<int>{c.samples}; }, 10000))
            << c.text;
        // The request now equals the server's size, so the text has no "asked for" part.
        EXPECT_EQ(view().setBufferSize(c.samples), c.text);
        EXPECT_EQ(view().currentBufferSize(), c.samples);
        EXPECT_TRUE(blocksKeepRendering()) << c.text << ": blocks of the new size must not be dropped";
    }
}

// The server's block size changed by another program: the first block too large for the
// engine has it prepared again at once, without waiting for a diagnostics tick.
TEST_F(ViewHooksWithAudio, ADeviceThatGrowsItsBlocksOnItsOwnIsFollowed)
{
    // Set up before the size changes, so that the log line cannot slip by unseen.
    testkit::LogCapture log;
    ASSERT_TRUE(setJackBufferSize(1024));
    // No hook is called between the change and this wait, so the line shows that the engine
    // reacted by itself.
    EXPECT_TRUE(testkit::runMessageLoopUntil(
        [&] { return log.hasLine("audio: the device now sends blocks of 1024 - preparing the engine again"); }, 10000))
        << log.text();
    EXPECT_TRUE(blocksKeepRendering());

    // Goes back to the size the suite started with; the blocks shrink this time and rendering has
    // to carry on.
    ASSERT_TRUE(setJackBufferSize(512));
    EXPECT_EQ(view().setBufferSize(512), "512 samples, 10.7 ms");
    EXPECT_TRUE(blocksKeepRendering());
}

// ---- routing

TEST_F(ViewHooksWithAudio, RoutingStateListsSixteenRowsAndThePairedDevices)
{
    const auto state = view().routingState();
    const char* names[] = {"Master",           "Headphones (cue)", "Booth",         "Deck A direct",
                           "Deck B direct",    "Deck C direct",    "Deck D direct", "Sampler",
                           "Record bus",       "Broadcast bus",    "Mic 1",         "Mic 2",
                           "Timecode: deck A", "Timecode: deck B", "Line in 1",     "Line in 2"};
    // Runs parallel to the names above: entry i of both belongs to row i, so the order of the rows
    // is checked as well.
    const int sources[] = {MASTER,     HEADPHONES,    BOOTH, DECK_1, DECK_2,     DECK_3,     DECK_4,    SAMPLER,
                           RECORD_BUS, BROADCAST_BUS, MIC_1, MIC_2,  TIMECODE_1, TIMECODE_2, LINE_IN_1, LINE_IN_2};
    ASSERT_EQ(state.rows.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(state.rows[i].name, names[i]);
        EXPECT_EQ(state.rows[i].source, sources[i]) << names[i];
        // The record and broadcast rows are the two without a bus; the other fourteen have one.
        EXPECT_EQ(state.rows[i].hasBus, sources[i] != RECORD_BUS && sources[i] != BROADCAST_BUS) << names[i];
    }

    // Returns a copy. A missing id records a failure and yields a default device, because gtest's
    // ASSERT macros cannot be used in a lambda that returns a value.
    const auto deviceWithId = [&](int id)
    {
        for (const auto& device : state.devices)
            if (device.id == id)
                return device;
        ADD_FAILURE() << "no device " << id;
        return RoutingPanel::Device{};
    };
    const auto master = deviceWithId(jackId);
    EXPECT_TRUE(master.master);
    EXPECT_TRUE(master.open);
    EXPECT_EQ(master.outputs, 2);
    EXPECT_EQ(master.inputs, engine->devices().getSelectedDevice()->numInputs);
    const auto mono = deviceWithId(monoId);
    EXPECT_EQ(mono.outputs, 2) << "a mono output is shown as a pair";
    EXPECT_FALSE(mono.master);
    EXPECT_FALSE(mono.bluetooth);
    // The second channel of the pair exists only for display, so there is still a single name.
    EXPECT_EQ(mono.outputNames, juce::StringArray{"Out 1"});
}

// Each step routes one source and says what it found; the routes are checked where the
// audio thread reads them.
TEST_F(ViewHooksWithAudio, RoutingSourcesFreesPairsAndKeepsTheMasterAlive)
{
    auto& routing = engine->routing();
    // True when the published route is valid and matches both the device and the first channel.
    // Channels count from 0 here and from 1 in the texts: channel 2 is "outputs 3-4".
    const auto publishedAt = [&](RoutingSource source, int device, int channel)
    {
        const auto route = routing.published(source);
        return route.valid && route.device == device && route.startChannel == channel;
    };

    EXPECT_EQ(view().routeSource(MIC_1, jackId, 2), "MIC_1 on outputs 3-4");
    EXPECT_TRUE(publishedAt(MIC_1, jackId, 2));
    // Takes the pair that MIC_1 holds, which must push MIC_1 off it.
    EXPECT_EQ(view().routeSource(DECK_1, jackId, 2), "DECK_1 on outputs 3-4");
    EXPECT_TRUE(publishedAt(DECK_1, jackId, 2));
    EXPECT_FALSE(routing.published(MIC_1).valid) << "the pair belongs to one source";
    // A route set by hand moves the matrix to the "Custom" profile and leaves a saved file behind.
    EXPECT_EQ(routing.getActiveProfile(), "Custom");
    EXPECT_TRUE(RoutingMatrix::getDefaultFile().existsAsFile());

    // A snapshot from before the refused request; comparing all the routes afterwards shows that
    // the refusal changed none of them.
    const auto before = routing.getAllRoutings();
    EXPECT_EQ(view().routeSource(TIMECODE_1, pairId, 0),
              "timecode has to arrive on the master card - a second card's inputs are 80 ms late");
    EXPECT_EQ(routing.getAllRoutings(), before);
    EXPECT_EQ(engine->devices().findSecondary(pairId), nullptr) << "the refused card is not opened";

    EXPECT_EQ(view().routeSource(MASTER, jackId, 0), "MASTER on outputs 1-2");
    // The answer is a warning, not a refusal: the second card is opened and becomes an extra
    // destination, while the master stays on the JACK card.
    EXPECT_EQ(view().routeSource(MASTER, pairId, 0),
              "Fake Pair is on Fake - only ASIO holds its rate, expect dropouts");
    EXPECT_NE(engine->devices().findSecondary(pairId), nullptr);
    auto master = view().routingState().rows[0];
    EXPECT_TRUE(master.routed);
    EXPECT_EQ(master.device, jackId);
    EXPECT_EQ(master.extra, (std::vector<std::pair<int, int>>{{pairId, 0}}));

    // An inverted channel asks for that pair to be removed: ~0 is -1 and ~2 is -3. Inverting again
    // gives the channel back, and channel 0 can be expressed too, which a minus sign could not do.
    EXPECT_EQ(view().routeSource(MASTER, jackId, ~0), "MASTER unrouted");
    EXPECT_TRUE(publishedAt(MASTER, pairId, 0)) << "the extra destination takes over";
    master = view().routingState().rows[0];
    EXPECT_TRUE(master.extra.empty());

    EXPECT_EQ(view().routeSource(DECK_1, jackId, ~2), "DECK_1 unrouted");
    EXPECT_FALSE(routing.published(DECK_1).valid);

    // Put the master back on the main card for the tests that follow.
    EXPECT_EQ(view().routeSource(MASTER, jackId, 0), "MASTER on outputs 1-2");
    // The JACK card was added first, so removing the other one lets it take over. In the opposite
    // order the master would have no output in between.
    EXPECT_EQ(view().routeSource(MASTER, pairId, ~0), "MASTER unrouted");
    EXPECT_TRUE(publishedAt(MASTER, jackId, 0));
}

// One headset offers a stereo card and a hands-free card; opening the hands-free half
// would drop the music already playing on the stereo half to telephone quality.
TEST_F(ViewHooksWithAudio, BluetoothHandsFreeIsRefusedWhileItsStereoHalfPlays)
{
    juce::Array<bluetoothAudio::Endpoint> headset;
    // The shared first value, "Jabra", ties the two cards together as one headset.
    headset.add({"Jabra", "Jabra Stereo", 1, false, true});
    headset.add({"Jabra", "Jabra Hands", 2, false, true});
    // Stands in for the system's Bluetooth list, so the test needs no real headset.
    bluetoothAudioTesting::setEndpoints(headset);
    const auto stereoId = engine->deviceIdNamed("Jabra Stereo");
    const auto handsId = engine->deviceIdNamed("Jabra Hands");
    testkit::LogCapture log;

    // Output over Bluetooth is allowed with a warning about the delay; the route is published all
    // the same.
    const auto advice = view().routeSource(DECK_2, stereoId, 0);
    EXPECT_TRUE(advice.startsWith("DECK_2 over Bluetooth reaches the room 150-250 ms after the screen")) << advice;
    EXPECT_TRUE(log.hasLine("routing: Jabra Stereo is bluetooth (Jabra), asked for as an output")) << log.text();
    ASSERT_TRUE(engine->routing().published(DECK_2).valid);

    const auto before = engine->routing().getAllRoutings();
    // A microphone source asks for the card as an input, which is what brings in the hands-free
    // half. The refusal must leave the routes alone and the card unopened.
    EXPECT_EQ(view().routeSource(MIC_2, handsId, 0),
              "Jabra is already carrying audio in stereo. Its hands-free half cannot run at the same time - routing "
              "this would drop that music to 16 kHz mono.");
    EXPECT_TRUE(log.hasLine("routing: Jabra Hands is bluetooth (Jabra), asked for as an input"));
    EXPECT_EQ(engine->routing().getAllRoutings(), before);
    EXPECT_EQ(engine->devices().findSecondary(handsId), nullptr);

    // Stays false if the device is not listed at all, so that case fails the test as well.
    bool shownAsBluetooth = false;
    for (const auto& device : view().routingState().devices)
        if (device.id == stereoId)
            shownAsBluetooth = device.bluetooth;
    EXPECT_TRUE(shownAsBluetooth);

    EXPECT_EQ(view().routeSource(DECK_2, stereoId, ~0), "DECK_2 unrouted");
    // An empty list takes the pretend headset away again, after its route has been removed.
    bluetoothAudioTesting::setEndpoints(juce::Array<bluetoothAudio::Endpoint>());
}

TEST_F(ViewHooksWithAudio, LoadTakesTheBusiestCardAndAddsTheirOverruns)
{
    ASSERT_TRUE(engine->devices().openSecondaryDevice(monoId));
    auto* secondary = engine->devices().findSecondary(monoId);
    ASSERT_NE(secondary, nullptr);
    // The figures are written straight into the second card, so 7.5 is the expected maximum as
    // long as the JACK card's load stays below it.
    secondary->load = 7.5f;
    secondary->overruns = 3;
    const auto load = view().audioLoad();
    EXPECT_FLOAT_EQ(load.load, 7.5f);
    EXPECT_GE(load.overruns, 3);
    // The main card may have overruns of its own, so the sum is checked as a range. The engine's
    // count is read after the hook's answer; a late overrun can only raise this bound.
    EXPECT_LE(load.overruns, engine->overloadedBlocks() + 3);

    // With the second card idle again, the answer must fall, which shows that the hook does not
    // hold on to an earlier peak.
    secondary->load = 0.0f;
    secondary->overruns = 0;
    const auto quiet = view().audioLoad();
    EXPECT_LT(quiet.load, 7.5f);
    EXPECT_GE(quiet.load, 0.0f);
}

// ---- DVS, master deck, sampler source, rigs

TEST_F(ViewHooksWithAudio, TimecodeFollowingPerDvsDeck)
{
    // An off-nominal pitch is set beforehand, so that the return to 0 at the end can be seen.
    engine->deck(2).setPitch(300.0f);
    view().setDvsFollow(2, true);
    EXPECT_TRUE(engine->followsTimecode(2));
    EXPECT_FALSE(engine->followsTimecode(1));
    EXPECT_TRUE(view().dvsStatus(3).following) << "deck 3 reports deck 2";
    EXPECT_FALSE(view().dvsStatus(1).following);
    EXPECT_FALSE(view().dvsStatus(2).signal) << "nothing plays timecode into the inputs";

    // Deck 4 also lands on deck 2, the one set to follow above.
    view().setDvsFollow(4, false);
    EXPECT_FALSE(engine->followsTimecode(2));
    EXPECT_FLOAT_EQ(engine->deck(2).getPitch(), 0.0f) << "back to nominal speed";
}

TEST_F(ViewHooksWithAudio, MasterDeckSourceAndRig)
{
    struct Case
    {
        int asked, stored;
    };
    // Numbers outside 1 to 4 go to the nearest end: 0 and -2 become 1, 9 becomes 4. Neighbouring
    // cases expect different values, so a call that did nothing would show up.
    for (const auto& c : {Case{0, 1}, Case{9, 4}, Case{3, 3}, Case{-2, 1}, Case{4, 4}, Case{1, 1}})
    {
        view().setMasterDeck(c.asked);
        EXPECT_EQ(engine->masterDeck(), c.stored) << c.asked;
    }

    view().setSampleSource(sampleFromMic2);
    EXPECT_EQ(engine->sampleSource(), sampleFromMic2);
    view().setSampleSource(sampleFromMaster);

    // An unknown rig is not brought to the nearest valid one: 7 reads back as 0, not 1.
    for (const auto& c : {Case{1, 1}, Case{0, 0}, Case{7, 0}})
    {
        engine->setActiveRig(c.asked);
        EXPECT_EQ(view().currentRig(), c.stored) << c.asked;
    }
    engine->setActiveRig(0);
}

// ---- line-in capture

TEST_F(ViewHooksWithAudio, CapturesLineInputsAndDropsSlipsOfTheFinger)
{
    // Line inputs count from 1 here but from 0 in the capture hooks, so lineIn(2) is the input
    // that startCapture(1) uses.
    auto* second = engine->lineIn(2);
    ASSERT_NE(second, nullptr);
    second->setEnabled(false);
    EXPECT_EQ(view().startCapture(1), "switch the line input on first");
    EXPECT_FALSE(view().isCapturing());

    second->setEnabled(true);
    testkit::LogCapture log;
    const auto started = view().startCapture(1);
    EXPECT_TRUE(started.startsWith("capturing to capture-")) << started;
    EXPECT_TRUE(started.endsWith(".wav"));
    // The time in the name cannot be known beforehand, so only its length is compared with a
    // sample name of the same pattern.
    EXPECT_EQ(started.length(), juce::String("capturing to capture-20260101-120000.wav").length()) << started;
    EXPECT_EQ(engine->captureInput(), 1);
    EXPECT_TRUE(view().isCapturing());
    EXPECT_TRUE(log.anyStartsWith("capture: recording line in to /")) << log.text();

    // Waits until something has been recorded, yet stops well short of the one second a capture
    // needs to be kept.
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return view().captureSeconds() > 0.1; }, 5000));
    // The hook's answer is the source of the file name: what follows "to " is looked up in the
    // recorder's default folder.
    const auto shortFile =
        Recorder::getDefaultDirectory().getChildFile(started.fromFirstOccurrenceOf("to ", false, false));
    EXPECT_EQ(view().stopCapture(), juce::File()) << "under a second is not kept";
    EXPECT_FALSE(shortFile.exists());
    EXPECT_FALSE(view().isCapturing());
    EXPECT_EQ(view().stopCapture(), juce::File()) << "nothing to stop";

    auto* first = engine->lineIn(1);
    first->setEnabled(true);
    EXPECT_TRUE(view().startCapture(0).startsWith("capturing to "));
    EXPECT_EQ(engine->captureInput(), 0);
    // Stops slightly past one second, clear of the limit, but early enough for the log line below
    // to begin with "1.".
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return view().captureSeconds() >= 1.05; }, 10000));
    const auto kept = view().stopCapture();
    ASSERT_TRUE(kept.existsAsFile());
    EXPECT_EQ(kept.getParentDirectory(), Recorder::getDefaultDirectory());
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE(fixtures::readAudio(kept, audio, rate));
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(audio.getNumChannels(), 2);
    // 48000 samples at 48000 Hz are the one full second that the hook's clock had already passed.
    EXPECT_GE(audio.getNumSamples(), 48000);
    EXPECT_TRUE(log.anyStartsWith("capture: 1.")) << log.text();
    EXPECT_TRUE(log.contains(" s to " + kept.getFileName()));
    first->setEnabled(false);
    second->setEnabled(false);
}

// ---- passwords (private keyring)

TEST_F(ViewHooksWithAudio, StationAndSourcePasswordsGoToTheKeyring)
{
    testkit::LogCapture log;
    const juce::String secret = "h0rse-Battery";
    struct Case
    {
        int station;
        juce::String password;
        juce::String result;
        bool stored;
    };
    // The rows run in order and build on one another: two passwords are saved, then forgotten by
    // storing an empty one. Stations count from 0 in the hooks and from 1 in the texts, and the
    // two passwords differ so that a mix-up would be noticed.
    const Case cases[] = {
        {0, secret, "station 1 password saved", true},
        {2, secret + "3", "station 3 password saved", true},
        {0, "", "station 1 password forgotten", false},
        {2, "", "station 3 password forgotten", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(view().storeStationPassword(c.station, c.password), c.result);
        EXPECT_TRUE(log.hasLine("broadcast: " + c.result));
        EXPECT_EQ(view().hasStationPassword(c.station), c.stored) << c.result;
        EXPECT_EQ(view().stationPassword(c.station), c.stored ? c.password : juce::String()) << c.result;
    }
    EXPECT_FALSE(view().hasStationPassword(5));

    EXPECT_EQ(view().storeSourcePassword(secret),
              "source password stored, encrypted with " + SecretStore::backendName());
    // Read from the store directly, past the view, to see that the value really arrived there.
    EXPECT_EQ(SecretStore::read("icecastPassword"), secret);
    EXPECT_EQ(view().storeSourcePassword(""), "source password forgotten");
    EXPECT_EQ(SecretStore::read("icecastPassword"), "");
    // The second station's password contains this one, so a single search covers both.
    EXPECT_FALSE(log.contains(secret)) << "no password in the log";
}

// ---- broadcast

TEST_F(ViewHooksWithAudio, ToggleStartsAndStopsTheLocalStream)
{
    const auto started = view().toggleBroadcast();
    // Only this exact answer skips the test; another error text fails the comparison below.
    if (started == "could not open port 8000")
        GTEST_SKIP() << "port 8000 is taken on this machine";
    EXPECT_EQ(started, "broadcasting on " + engine->broadcast().getStreamUrl());
    auto status = view().broadcastStatus();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.listeners, 0);
    EXPECT_EQ(status.streamUrl, engine->broadcast().getStreamUrl());
    EXPECT_EQ(engine->broadcast().getPort(), 8000);

    EXPECT_EQ(view().toggleBroadcast(), "broadcast stopped");
    EXPECT_FALSE(view().broadcastStatus().running);
    EXPECT_EQ(view().goLiveState().wanted, 0);

    // One station asked to go live starts the local stream it feeds from.
    testkit::LogCapture log;
    // Index 1 is station 2. The local stream was stopped just before, so its running state below
    // comes from this call.
    view().setStationLive(1, true);
    EXPECT_TRUE(log.hasLine("broadcast: station 2 asked to go live")) << log.text();
    EXPECT_TRUE(view().broadcastStatus().running);
    view().setStationLive(1, false);
    EXPECT_TRUE(log.hasLine("broadcast: station 2 taken off air"));
    EXPECT_FALSE(view().isStationLive(1));
    // Toggling answers "stopped", which shows that taking the station off air had left the local
    // stream running.
    EXPECT_EQ(view().toggleBroadcast(), "broadcast stopped");
}

// ---- rescan (last of the suite: a rescan renumbers the devices)

TEST_F(ViewHooksWithAudio, RescanCountsTheCardsThatCameAndWent)
{
    // The number of real devices depends on the machine, so it is measured and added to the fake
    // ones for the expected texts.
    const auto others = (int)engine->devices().getDevices().size() - (int)fakeShelf().size();
    const auto count = [&](int fakes) { return juce::String(others + fakes) + " audio devices"; };

    const auto suiteCards = fakeShelf().size();
    fakeShelf().push_back(fakeCard("Fake Third", 2));
    fakeShelf().push_back(fakeCard("Fake Fourth", 2));
    // Four suite cards plus two make six; with one real device the text would be "7 audio devices
    // (2 new)".
    const auto grown = (int)suiteCards + 2;
    EXPECT_EQ(view().rescanAudioDevices(), count(grown) + "  (2 new)");
    // The comparison is with the previous scan, so the same cards are not new a second time.
    EXPECT_EQ(view().rescanAudioDevices(), count(grown)) << "nothing changed";
    fakeShelf().back().name = "Fake Swapped";
    // Only totals are compared: six before and six after leave nothing to announce, although one
    // name differs.
    EXPECT_EQ(view().rescanAudioDevices(), count(grown)) << "one swapped for another is not new";
    fakeShelf().resize(suiteCards);
    EXPECT_EQ(view().rescanAudioDevices(), count((int)suiteCards)) << "the missing ones are not mentioned";

    // A plain scan forgets what the open device reported; open it again as the engine
    // start would after a rescan, for whatever runs next.
    engine->devices().scanDevices(true);
    // The id is looked up afresh because the scans may have given JACK a different one than jackId
    // holds.
    ASSERT_TRUE(view().openAudioDevice(deviceIdOfType(engine->devices(), "JACK")));
    EXPECT_EQ(view().currentSampleRate(), 48000.0);
}

// ---- without audio

TEST(ViewHooksWithoutAudio, EveryHookAnswersItsFallback)
{
    testkit::ensureGuiEnvironment();
    {
        MainWindow window("ZORVAN DECK");
        MainWindowTestAccess engine(window);
        engine.cancelEngineStart();
        engine.fillHooks();
        auto& view = engine.view();

        // The engine has not been prepared yet, so there is no line input to capture from.
        EXPECT_EQ(view.startCapture(0), "no line input");
        EXPECT_EQ(view.stopCapture(), juce::File());
        EXPECT_FALSE(view.isCapturing());
        EXPECT_EQ(view.captureSeconds(), 0.0);

        const auto state = view.routingState();
        EXPECT_TRUE(state.rig.isEmpty());
        EXPECT_TRUE(state.devices.empty());
        EXPECT_TRUE(state.rows.empty()) << "no device manager yet";

        // Prepares the engine without a device, which gives it line inputs while no audio runs.
        // The capture hook can then get past its first checks and reach the one for running audio.
        engine.prepareWithoutDevice(48000.0, 512);
        engine.lineIn(1)->setEnabled(true);
        engine.replaceCaptureRecorder(std::make_unique<Recorder>());
        EXPECT_EQ(view.startCapture(0), "audio is not running");

        EXPECT_EQ(view.routeSource(DECK_1, 0, 0), "could not open that device") << "no device manager yet";
        // Removing a route opens no device, so it works even without a device manager.
        EXPECT_EQ(view.routeSource(DECK_1, 0, ~0), "DECK_1 unrouted");
        // The matrix goes after the two calls above, which still need it to reach their own
        // answers.
        engine.dropRoutingMatrix();
        EXPECT_EQ(view.routeSource(DECK_1, 0, 0), "no routing matrix");

        engine.dropBroadcastServer();
        EXPECT_EQ(view.toggleBroadcast(), "broadcast unavailable");
        const auto status = view.broadcastStatus();
        EXPECT_FALSE(status.running);
        EXPECT_EQ(status.listeners, 0);
        EXPECT_TRUE(status.streamUrl.isEmpty());
        EXPECT_EQ(view.goLiveState().wanted, 0);
        EXPECT_EQ(view.goLiveState().live, 0);
        EXPECT_FALSE(view.isStationLive(0));
        EXPECT_TRUE(view.stationStatus(0).isEmpty());
        // Neither this call nor the next returns anything to check; the test is that they get
        // through without a broadcast server.
        view.setStationLive(0, true);
        view.reloadStations();
    }
    // The block above has ended, so the window is already destroyed when the loop runs to clear
    // the desktop.
    testkit::runMessageLoopUntil(desktopIsEmpty, 5000);
}
