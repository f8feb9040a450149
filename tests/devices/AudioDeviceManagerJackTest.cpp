#include "engine/devices/AudioDeviceManager.h"

#include "tests/devices/FakeAudioDriver.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace juce
{
// JUCE's own message pump on Linux; the tests have no running message loop, and JUCE's
// JACK device reports new port connections through the message thread.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zorvan
{
// Reaches the render lock the way the message thread does while it swaps the render
// function, but for as long as a test needs.
class AudioDeviceManagerTestAccess
{
public:
    static juce::CriticalSection& renderLock(AudioDeviceManager& manager) { return manager.renderLock; }
    static void addDriverType(AudioDeviceManager& manager, std::unique_ptr<juce::AudioIODeviceType> type)
    {
        manager.deviceLayer->addAudioDeviceType(std::move(type));
    }
};

namespace
{
using namespace std::chrono_literals;
constexpr double jackRate = 48000.0;
constexpr int jackBlock = 512;
constexpr double blocksPerSecond = jackRate / jackBlock; // 93.75

void burnSeconds(double seconds)
{
    const auto start = juce::Time::getHighResolutionTicks();
    while (juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start) < seconds)
    {
    }
}

// Counts render calls and what they were handed.
struct RenderProbe
{
    std::atomic<int> calls{0};
    std::atomic<int> wrongShape{0};
    std::atomic<int> rightShapeCalls{0};
    std::atomic<double> burnFraction{0.0};
    juce::String lastWrongShape; // the first wrong shape seen, read after the device stopped

    AudioDeviceManager::RenderFunction function()
    {
        return [this](const float* const*, int numInputs, float* const* outputs, int numOutputs, int numSamples)
        {
            if (numSamples != jackBlock || numOutputs != 2 || numInputs != 2 || outputs == nullptr)
            {
                if (wrongShape.fetch_add(1) == 0)
                    lastWrongShape = juce::String(numSamples) + " samples, " + juce::String(numInputs) + " in, " +
                                     juce::String(numOutputs) + " out";
            }
            else
            {
                rightShapeCalls.fetch_add(1);
            }
            burnSeconds(burnFraction.load() * numSamples / jackRate);
            calls.fetch_add(1);
        };
    }
};

// One message manager for the whole run: JACK's threads reach it until the last client
// has closed.
class MessageThreadEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce::MessageManager::getInstance(); }
    void TearDown() override { juce::MessageManager::deleteInstance(); }
};
const auto* const messageThread = ::testing::AddGlobalTestEnvironment(new MessageThreadEnvironment);

// Runs the message loop until the condition holds or the time is up.
template <typename Condition> bool pumpMessagesUntil(Condition condition, std::chrono::milliseconds timeout = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class AudioDeviceManagerJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::expectPrivateHome();
        ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "needs the private JACK server";
        manager = std::make_unique<AudioDeviceManager>();
        manager->scanDevices(false);
    }

    void TearDown() override
    {
        if (manager != nullptr)
        {
            manager->stopAudio();
            manager->setRenderCallback({});
        }
        manager.reset();
    }

    int jackSystemId() const
    {
        for (const auto& device : manager->getDevices())
            if (device.typeName == "JACK" && device.name == "system")
                return device.id;
        return -1;
    }

    // Opens the JACK server's device and starts rendering through the probe.
    void startJack(RenderProbe& probe)
    {
        const int id = jackSystemId();
        ASSERT_GE(id, 0);
        ASSERT_TRUE(manager->selectDevice(id));
        manager->setRenderCallback(probe.function());
        ASSERT_TRUE(manager->startAudio());
        // The dummy driver may take a moment before the new client's first cycle, and the
        // port connections show up (as active channels) a cycle or two later.
        ASSERT_TRUE(pumpMessagesUntil([&] { return probe.rightShapeCalls.load() >= 5; }))
            << "the JACK server never called back with both channel pairs";
        probe.wrongShape.store(0);
    }

    std::unique_ptr<AudioDeviceManager> manager;
    testkit::LogCapture log;
};

TEST_F(AudioDeviceManagerJack, ScanListsTheJackServerUnderRunningIds)
{
    const auto devices = manager->getDevices();
    ASSERT_FALSE(devices.empty());
    for (size_t index = 0; index < devices.size(); ++index)
        EXPECT_EQ(devices[index].id, static_cast<int>(index)) << "ids run on across driver types";

    const int id = jackSystemId();
    ASSERT_GE(id, 0);
    const auto& jack = devices[static_cast<size_t>(id)];
    // Listed by both the output and the input names, recorded once, counts not yet read.
    EXPECT_EQ(jack.numInputs, -1);
    EXPECT_EQ(jack.numOutputs, -1);
    EXPECT_EQ(jack.sampleRate, 0.0);
    EXPECT_EQ(jack.bufferSize, 0);
    EXPECT_TRUE(log.anyStartsWith("  scan: JACK -> 1 device(s) in "));

    manager->scanDevices(true);
    const auto probed = manager->getDevices();
    const auto found = std::find_if(probed.begin(), probed.end(),
                                    [](const AudioDevice& d) { return d.typeName == "JACK" && d.name == "system"; });
    ASSERT_NE(found, probed.end());
    EXPECT_EQ(found->numOutputs, 2);
    EXPECT_EQ(found->numInputs, 2);
    EXPECT_EQ(found->outputChannelNames.size(), 2);
    EXPECT_EQ(found->sampleRate, jackRate);
    EXPECT_EQ(found->bufferSize, jackBlock);
    EXPECT_NEAR(found->latencyMs, 10.6667f, 1e-3f);
}

TEST_F(AudioDeviceManagerJack, OpensTheServerAt48000And512)
{
    const int id = jackSystemId();
    ASSERT_GE(id, 0);
    EXPECT_FALSE(manager->startAudio()) << "nothing selected yet";
    EXPECT_FALSE(manager->selectDevice(1000));
    EXPECT_EQ(manager->getSelectedDevice(), nullptr);

    ASSERT_TRUE(manager->selectDevice(id));
    EXPECT_TRUE(log.hasLine("AudioDeviceManager: asking system for 48000 Hz, buffer 512"));
    const auto* selected = manager->getSelectedDevice();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->sampleRate, jackRate);
    EXPECT_EQ(selected->bufferSize, jackBlock);
    // Read back at once: JACK reports a channel active only once its connection shows up,
    // so the counts may still be short here (the render gets every channel later).
    EXPECT_GE(selected->numOutputs, 0);
    EXPECT_LE(selected->numOutputs, 2);
    EXPECT_LE(selected->numInputs, 2);
    EXPECT_NEAR(manager->getLatencyMs(), 10.6667f, 1e-3f);
    EXPECT_EQ(manager->getAvailableBufferSizes(), std::vector<int>{jackBlock});

    // JACK's block size is the server's: the request is refused or ignored, the real
    // size is what comes back.
    EXPECT_EQ(manager->setBufferSize(256), jackBlock);
    EXPECT_TRUE(log.hasLine("AudioDeviceManager: buffer now 512 samples (10.67 ms at 48000 Hz)"));
    EXPECT_EQ(manager->getSelectedDevice()->bufferSize, jackBlock);

    EXPECT_FALSE(manager->selectDevice(-3));
    EXPECT_EQ(manager->getSelectedDevice(), selected) << "an unknown id leaves the selection";
}

TEST_F(AudioDeviceManagerJack, RendersAtTheDevicesPace)
{
    RenderProbe probe;
    ASSERT_NO_FATAL_FAILURE(startJack(probe));
    EXPECT_TRUE(log.anyStartsWith("AudioDeviceManager: audio started on system  @ 48000 Hz, buffer 512 ("));

    const int before = probe.calls.load();
    const auto start = std::chrono::steady_clock::now();
    pumpMessagesUntil([] { return false; }, 3s);
    const int calls = probe.calls.load() - before;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NEAR(calls / seconds, blocksPerSecond, 0.15 * blocksPerSecond);
    manager->stopAudio();
    EXPECT_EQ(probe.wrongShape.load(), 0) << probe.lastWrongShape;
    std::this_thread::sleep_for(100ms);
    const int afterStop = probe.calls.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probe.calls.load(), afterStop) << "no render once audio is stopped";
}

TEST_F(AudioDeviceManagerJack, HeldRenderLockSkipsAndCountsBlocks)
{
    RenderProbe probe;
    ASSERT_NO_FATAL_FAILURE(startJack(probe));
    manager->takeLoadReport();

    int callsWhileHeld = 0;
    {
        const juce::ScopedLock held(AudioDeviceManagerTestAccess::renderLock(*manager));
        const int before = probe.calls.load();
        std::this_thread::sleep_for(400ms);
        callsWhileHeld = probe.calls.load() - before;
    }
    EXPECT_EQ(callsWhileHeld, 0);
    const auto report = manager->takeLoadReport();
    // Every block the device asked for while the lock was held is counted, and only
    // those: never more than the device's pace allows. The dummy server runs without
    // real-time priority, so a loaded machine may make it ask for fewer.
    EXPECT_GE(report.skippedBlocks, 0.25 * 0.4 * blocksPerSecond);
    EXPECT_LE(report.skippedBlocks, 1.25 * 0.4 * blocksPerSecond);

    const int resumedFrom = probe.calls.load();
    EXPECT_TRUE(testkit::waitUntil([&] { return probe.calls.load() > resumedFrom; }, 5000))
        << "rendering resumes once the lock is free";
    EXPECT_EQ(manager->takeLoadReport().skippedBlocks, 0) << "each skipped block is reported once";
}

TEST_F(AudioDeviceManagerJack, LoadReportReflectsTheRendersShareOfTheBlock)
{
    RenderProbe probe;
    ASSERT_NO_FATAL_FAILURE(startJack(probe));

    // The peak is a maximum, so a preempted block can only raise it; the smallest peak
    // over a few periods is the honest figure.
    // Each period is a number of rendered blocks, not a time: a loaded machine may slow the
    // dummy server's pace, and a period without a block would report nothing.
    const auto waitForBlocks = [&](int count)
    {
        const int from = probe.calls.load();
        ASSERT_TRUE(testkit::waitUntil([&] { return probe.calls.load() >= from + count; }, 10000));
    };
    const auto smallestPeak = [&](double fraction, double& cpu)
    {
        probe.burnFraction.store(fraction);
        waitForBlocks(20);
        manager->takeLoadReport();
        float smallest = 100.0f;
        for (int period = 0; period < 12; ++period)
        {
            waitForBlocks(10);
            const auto report = manager->takeLoadReport();
            EXPECT_GE(report.peakLoad, fraction) << "a block can never take less than its render";
            smallest = std::min(smallest, report.peakLoad);
            cpu = report.cpuUsage;
        }
        return smallest;
    };

    double cpu = 0.0;
    const float idle = smallestPeak(0.0, cpu);
    EXPECT_LT(idle, 0.2f);
    const float half = smallestPeak(0.5, cpu);
    EXPECT_GE(half, 0.5f);
    // Another process taking the core mid-burn stretches a block, so this upper bound is
    // loose; a load in the wrong unit (milliseconds would read 5.3, samples 256) or of
    // the wrong block would be far outside it.
    EXPECT_LT(half, 4.0f);
    EXPECT_GE(cpu, 0.3) << "the device layer's own figure sees the burn too";
}

TEST_F(AudioDeviceManagerJack, SecondaryRequestsThatMustBeRefused)
{
    RenderProbe probe;
    ASSERT_NO_FATAL_FAILURE(startJack(probe));
    EXPECT_FALSE(manager->openSecondaryDevice(jackSystemId()));
    EXPECT_TRUE(log.hasLine("secondary: that device is already the master"));
    EXPECT_FALSE(manager->openSecondaryDevice(999));
    EXPECT_EQ(manager->getNumSecondaries(), 0);
    EXPECT_EQ(manager->getSecondary(-1), nullptr);
    EXPECT_EQ(manager->getSecondary(0), nullptr);
    EXPECT_EQ(manager->findSecondary(jackSystemId()), nullptr);
    manager->closeSecondaryDevices();
}
TEST_F(AudioDeviceManagerJack, OpensSecondariesBesideTheMainDeviceOnce)
{
    AudioDeviceManagerTestAccess::addDriverType(*manager,
                                                std::make_unique<testkit::FakeAudioDriver>(testkit::FakeCard{}));
    manager->scanDevices(false);
    RenderProbe probe;
    ASSERT_NO_FATAL_FAILURE(startJack(probe));

    const auto devices = manager->getDevices();
    ASSERT_EQ(devices.back().typeName, "Fake");
    EXPECT_EQ(devices.back().id, jackSystemId() + 1) << "the next driver type's ids follow on";
    const int fakeId = devices.back().id;

    ASSERT_TRUE(manager->openSecondaryDevice(fakeId));
    auto* secondary = manager->findSecondary(fakeId);
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(secondary->getDeviceId(), fakeId);
    EXPECT_DOUBLE_EQ(secondary->getSampleRate(), jackRate) << "asked for the main device's rate";
    EXPECT_TRUE(manager->openSecondaryDevice(fakeId));
    EXPECT_EQ(manager->getNumSecondaries(), 1) << "no second instance of an open secondary";
    EXPECT_EQ(manager->getSecondary(0), secondary);
    EXPECT_EQ(manager->getSecondary(1), nullptr);

    manager->closeSecondaryDevices();
    EXPECT_EQ(manager->getNumSecondaries(), 0);
    EXPECT_EQ(manager->findSecondary(fakeId), nullptr);
    EXPECT_EQ(probe.wrongShape.load(), 0);
}

// Cards of a fake driver type beside the JACK server: what the open asks for, what it
// reads back, and how it fails.
TEST_F(AudioDeviceManagerJack, SelectingAsksForASafeRateAndReadsBackTheTruth)
{
    struct Case
    {
        const char* name;
        juce::Array<double> rates;
        bool refuseInputs;
        bool opens;
        double expectedRate;
        bool warnsOfLowRate;
    };
    const Case cases[] = {
        {"Low Card", {22050.0}, false, true, 22050.0, true},
        {"Thirty Two", {32000.0}, false, true, 32000.0, false},
        {"Studio", {44100.0, 48000.0, 96000.0}, false, true, 48000.0, false},
        {"Busy Inputs", {48000.0}, true, false, 0.0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::FakeCard card;
        card.name = c.name;
        card.rates = c.rates;
        card.refuseInputs = c.refuseInputs;
        manager = std::make_unique<AudioDeviceManager>();
        AudioDeviceManagerTestAccess::addDriverType(*manager, std::make_unique<testkit::FakeAudioDriver>(card));
        manager->scanDevices(false);
        const auto devices = manager->getDevices();
        const auto& entry = devices.back();
        ASSERT_EQ(entry.name, c.name);
        log.clear();

        EXPECT_EQ(manager->selectDevice(entry.id), c.opens);
        EXPECT_TRUE(log.hasLine("AudioDeviceManager: asking " + juce::String(c.name) + " for 48000 Hz, buffer 512"));
        ASSERT_NE(manager->getSelectedDevice(), nullptr) << "the id is taken even when the open fails";
        EXPECT_EQ(manager->getSelectedDevice()->id, entry.id);
        if (!c.opens)
        {
            EXPECT_TRUE(log.hasLine("AudioDeviceManager: setAudioDeviceSetup failed - inputs are busy"));
            continue;
        }
        EXPECT_EQ(manager->getSelectedDevice()->sampleRate, c.expectedRate);
        EXPECT_EQ(manager->getSelectedDevice()->bufferSize, 512);
        EXPECT_EQ(manager->getSelectedDevice()->numOutputs, 2);
        EXPECT_EQ(log.hasLine("AudioDeviceManager: " + juce::String(c.name) + " opened at " +
                              juce::String(static_cast<int>(c.expectedRate)) +
                              " Hz - far below anything worth mixing on. Everything will play, and everything "
                              "will sound muffled."),
                  c.warnsOfLowRate);
    }
}

// A secondary on the JACK server runs on the server's clock while a thread of ours plays
// the main device on the system clock; the cushion of the rings absorbs the difference.
TEST(SecondaryOutputJack, RunsOnItsOwnClockWithoutDropouts)
{
    ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "needs the private JACK server";
    testkit::LogCapture log;
    std::unique_ptr<juce::AudioIODeviceType> jack(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE(jack, nullptr);
    jack->scanForDevices();

    SecondaryOutput secondary;
    ASSERT_TRUE(secondary.open(*jack, "system", 3, jackRate, jackBlock));
    EXPECT_EQ(secondary.getNumOutputs(), 2);
    EXPECT_EQ(secondary.getNumInputs(), 2);
    EXPECT_TRUE(log.hasLine("secondary: system open, 2 out / 2 in at 48000 Hz, buffer 512, ring 16384, target 4096 "
                            "(85.3 ms)"));

    const auto tone = fixtures::tone(1000.0, 1.0, jackRate, 2, 0.5f);
    const auto period = std::chrono::duration<double>(jackBlock / jackRate);
    const auto start = std::chrono::steady_clock::now();
    const int settleBlocks = static_cast<int>(blocksPerSecond); // the client's start-up is not judged
    DriftRing::Stats outputSettled, inputSettled;
    int position = 0;
    for (int block = 0; block < static_cast<int>(4.0 * blocksPerSecond); ++block)
    {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  period * static_cast<double>(block)));
        if (block == settleBlocks)
        {
            outputSettled = secondary.getOutputRing().getStats();
            inputSettled = secondary.getInputRing().getStats();
        }
        secondary.pullInputs(jackBlock);
        ASSERT_NE(secondary.getInputChannel(1, jackBlock), nullptr);
        secondary.beginBlock(jackBlock);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::copy(secondary.getScratchChannel(channel, jackBlock),
                                              tone.getReadPointer(channel, position), jackBlock);
        secondary.endBlock(jackBlock);
        position = (position + jackBlock) % (tone.getNumSamples() - jackBlock);
    }

    const auto output = secondary.getOutputRing().getStats();
    const auto input = secondary.getInputRing().getStats();
    secondary.close();
    EXPECT_GT(output.readFrames - outputSettled.readFrames, static_cast<int64_t>(2.5 * jackRate))
        << "the card consumed at its own pace";
    EXPECT_GT(input.writtenFrames - inputSettled.writtenFrames, static_cast<int64_t>(2.5 * jackRate));
    // The dummy server runs without real-time priority: on a busy machine it can stall
    // for longer than the rings' cushion (a ring then runs dry in one direction and full
    // in the other). Such stalls must stay rare; a ring that is not carried at its
    // device's pace fails by far.
    const auto dropped = [](const DriftRing::Stats& now, const DriftRing::Stats& then)
    { return (now.underrunFrames - then.underrunFrames) + (now.overrunFrames - then.overrunFrames); };
    EXPECT_LT(dropped(output, outputSettled), static_cast<int64_t>(0.05 * 3.0 * jackRate));
    EXPECT_LT(dropped(input, inputSettled), static_cast<int64_t>(0.05 * 3.0 * jackRate));
    EXPECT_LT(secondary.load.load(), 0.5f);
    EXPECT_EQ(secondary.takeInputPeak(0), 0.0f) << "the dummy server captures silence";
}
} // namespace
} // namespace zorvan
