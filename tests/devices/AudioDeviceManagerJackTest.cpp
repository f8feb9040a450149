#include "engine/devices/AudioDeviceManager.h"

#include "tests/devices/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zorvan
{
// Reaches the render lock the way the message thread does while it swaps the render
// function, but for as long as a test needs.
class AudioDeviceManagerTestAccess
{
public:
    static juce::CriticalSection& renderLock(AudioDeviceManager& manager) { return manager.renderLock; }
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
    std::atomic<double> burnFraction{0.0};

    AudioDeviceManager::RenderFunction function()
    {
        return [this](const float* const*, int numInputs, float* const* outputs, int numOutputs, int numSamples)
        {
            if (numSamples != jackBlock || numOutputs != 2 || numInputs != 2 || outputs == nullptr)
                wrongShape.fetch_add(1);
            burnSeconds(burnFraction.load() * numSamples / jackRate);
            calls.fetch_add(1);
        };
    }
};

class AudioDeviceManagerJack : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juce::MessageManager::getInstance(); }
    static void TearDownTestSuite() { juce::MessageManager::deleteInstance(); }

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
        // The dummy driver may take a moment before the new client's first cycle.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (probe.calls.load() < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_GE(probe.calls.load(), 5) << "the JACK server never called back";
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
    EXPECT_TRUE(log.contains("AudioDeviceManager: asking system for 48000 Hz, buffer 512"));
    const auto* selected = manager->getSelectedDevice();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->sampleRate, jackRate);
    EXPECT_EQ(selected->bufferSize, jackBlock);
    EXPECT_EQ(selected->numOutputs, 2);
    EXPECT_EQ(selected->numInputs, 2);
    EXPECT_NEAR(manager->getLatencyMs(), 10.6667f, 1e-3f);
    EXPECT_EQ(manager->getAvailableBufferSizes(), std::vector<int>{jackBlock});

    // JACK's block size is the server's: the request is refused or ignored, the real
    // size is what comes back.
    EXPECT_EQ(manager->setBufferSize(256), jackBlock);
    EXPECT_TRUE(log.contains("AudioDeviceManager: buffer now 512 samples (10.67 ms at 48000 Hz)"));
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
    std::this_thread::sleep_for(3s);
    const int calls = probe.calls.load() - before;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NEAR(calls / seconds, blocksPerSecond, 0.08 * blocksPerSecond);
    EXPECT_EQ(probe.wrongShape.load(), 0);

    manager->stopAudio();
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
    EXPECT_NEAR(report.skippedBlocks, 0.4 * blocksPerSecond, 0.25 * 0.4 * blocksPerSecond);

    const int resumedFrom = probe.calls.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(probe.calls.load(), resumedFrom) << "rendering resumes once the lock is free";
    EXPECT_EQ(manager->takeLoadReport().skippedBlocks, 0) << "each skipped block is reported once";
}

TEST_F(AudioDeviceManagerJack, LoadReportReflectsTheRendersShareOfTheBlock)
{
    RenderProbe probe;
    ASSERT_NO_FATAL_FAILURE(startJack(probe));

    // The peak is a maximum, so a preempted block can only raise it; the smallest peak
    // over a few periods is the honest figure.
    const auto smallestPeak = [&](double fraction, double& cpu)
    {
        probe.burnFraction.store(fraction);
        std::this_thread::sleep_for(200ms);
        manager->takeLoadReport();
        float smallest = 100.0f;
        for (int period = 0; period < 5; ++period)
        {
            std::this_thread::sleep_for(400ms);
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
    EXPECT_LT(half, 0.75f);
    EXPECT_NEAR(cpu, 0.5, 0.25);
}

TEST_F(AudioDeviceManagerJack, SecondaryRequestsThatMustBeRefused)
{
    RenderProbe probe;
    ASSERT_NO_FATAL_FAILURE(startJack(probe));
    EXPECT_FALSE(manager->openSecondaryDevice(jackSystemId()));
    EXPECT_TRUE(log.contains("secondary: that device is already the master"));
    EXPECT_FALSE(manager->openSecondaryDevice(999));
    EXPECT_EQ(manager->getNumSecondaries(), 0);
    EXPECT_EQ(manager->getSecondary(-1), nullptr);
    EXPECT_EQ(manager->getSecondary(0), nullptr);
    EXPECT_EQ(manager->findSecondary(jackSystemId()), nullptr);
    manager->closeSecondaryDevices();
}
} // namespace
} // namespace zorvan
