#include "tests/shell/MainWindowTestAccess.h"
#include "tests/shell/ThreadAllocationCounter.h"

#include "engine/foundation/DataFolders.h"
#include "engine/timecode/TimecodeGenerator.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/StreamClient.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

using namespace zorvan;

namespace
{
// The device's rate and block size: the usual one and a small block at the CD rate.
struct Format
{
    double rate;
    int blockSize;
};
constexpr Format formats[] = {{48000.0, 512}, {44100.0, 256}};
constexpr int numInputs = 10;
constexpr int numOutputs = 4;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Three rounds of the turntable below: every hand-over is crossed many times.
constexpr double audioSeconds = 60.0;
#else
constexpr double audioSeconds = 180.0;
#endif
// The render may run ahead of the clock by this much, so the recorder's and the
// broadcast server's threads (which run at their own pace) keep up.
constexpr double fastestPace = 4.0;

using testkit::desktopIsEmpty;

// Keeps every line and counts those written on the render thread.
class ThreadWatchingLogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        lines.add(message);
        if (std::this_thread::get_id() == renderThread.load())
            renderThreadLines.add(message);
    }

    juce::StringArray fromRenderThread() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return renderThreadLines;
    }

    int count(const juce::String& line) const
    {
        const std::lock_guard<std::mutex> guard(lock);
        int found = 0;
        for (const auto& each : lines)
            found += each == line ? 1 : 0;
        return found;
    }

    int countStartingWith(const juce::String& start) const
    {
        const std::lock_guard<std::mutex> guard(lock);
        int found = 0;
        for (const auto& each : lines)
            found += each.startsWith(start) ? 1 : 0;
        return found;
    }

    std::atomic<std::thread::id> renderThread{};

private:
    mutable std::mutex lock;
    juce::StringArray lines, renderThreadLines;
};

// The control signal a DJ plays on a DVS turntable, on a 20-second round: playing,
// lifting the needle, dropping it further on, running backwards, half speed and a
// little fast, stopping the platter and dropping the needle back.
struct TimecodeTurntable
{
    explicit TimecodeTurntable(const Format& deviceFormat) : format(deviceFormat) {}

    const Format format;
    std::int64_t cycle = 2000;
    double phase = 0.0;
    double roundStart = -1.0;

    // Speed and level at this second of the round; may move the needle first.
    void step(double seconds, std::vector<float>& left, std::vector<float>& right)
    {
        const double inRound = std::fmod(seconds, 20.0);
        if (inRound < 0.01 && seconds - roundStart > 1.0)
        {
            roundStart = seconds;
            cycle = 2000; // the needle back at two seconds
        }
        double speed = 1.0;
        float level = 0.5f;
        if (inRound >= 6.0 && inRound < 7.0)
            level = 0.0f; // lifted
        else if (inRound >= 7.0 && inRound < 7.02 && cycle < 8000)
            cycle += 8000; // dropped eight seconds on
        else if (inRound >= 11.0 && inRound < 12.0)
            speed = -1.0;
        else if (inRound >= 12.0 && inRound < 14.0)
            speed = 0.5;
        else if (inRound >= 14.0 && inRound < 15.0)
            speed = 1.06;
        else if (inRound >= 15.0 && inRound < 16.0)
            speed = 0.0; // the platter held still
        cycle = TimecodeGenerator::render(left, right, format.blockSize, format.rate, cycle, &phase, speed, level);
    }
};

juce::File writeTrack(const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto file = dataDirectory().getChildFile(name);
    EXPECT_TRUE(fixtures::writeWav(file, audio, rate));
    return file;
}
} // namespace

namespace
{
void guardTheRender(const Format& format)
{
    const double rate = format.rate;
    const int blockSize = format.blockSize;
    testkit::ensureGuiEnvironment();
    ThreadWatchingLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    dataDirectory().createDirectory();

    auto window = std::make_unique<MainWindow>("ZORVAN DECK");
    MainWindowTestAccess engine(*window);
    engine.cancelEngineStart();
    engine.prepareWithoutDevice(rate, blockSize);

    // Four decks playing: 1 and 2 follow timecode (1 with censor regions and stem
    // levels, 2 looping with its echo on), 3 with keylock at +6 %, 4 scratched and braked.
    const auto drums = writeTrack("drums.wav", fixtures::drumPattern(126.0, 40.0, rate, 0.1, 0.05f), rate);
    const auto noise = writeTrack("noise.wav", fixtures::noise(40.0, rate), rate);
    const auto chord = writeTrack("chord.wav", fixtures::chord({57, 61, 64}, 40.0, rate), rate);
    ASSERT_TRUE(engine.deck(1).loadTrack(drums.getFullPathName().toStdString()));
    ASSERT_TRUE(engine.deck(2).loadTrack(noise.getFullPathName().toStdString()));
    ASSERT_TRUE(engine.deck(3).loadTrack(chord.getFullPathName().toStdString()));
    ASSERT_TRUE(engine.deck(4).loadTrack(drums.getFullPathName().toStdString()));

    auto regions = std::make_shared<std::vector<DeckProcessor::CensorRegion>>();
    for (double start = 3.0; start < 40.0; start += 7.0)
        regions->push_back({start, start + 0.8, ((int)start % 2) == 1});
    engine.deck(1).setCensorRegions(regions);
    engine.deck(1).setStemLevel(0, 0.8f);
    engine.deck(1).setStemLevel(3, 0.2f);
    engine.deck(2).setLoop(5.0, 7.0);
    engine.deck(2).setLoopActive(true);
    engine.fx(2)->mode = 0;
    engine.fx(2)->setEnabled(true);
    engine.fx(3)->setEnabled(true);
    engine.deck(3).setKeylock(true);
    engine.deck(3).setPitch((float)(1200.0 * std::log2(1.06)));
    for (int deck = 1; deck <= 4; ++deck)
        engine.deck(deck).play();
    window->setTimecodeFollow(1, true);
    window->setTimecodeFollow(2, true);

    // Inputs: timecode A on 1-2, B on 3-4, the microphones on 5 and 6, the line inputs on
    // 7-8 and 9-10; master, cue and decks 3 and 4 on the outputs.
    auto& routing = engine.routing();
    const std::tuple<RoutingSource, int> routes[] = {{TIMECODE_1, 0}, {TIMECODE_2, 2}, {MIC_1, 4},  {MIC_2, 5},
                                                     {LINE_IN_1, 6},  {LINE_IN_2, 8},  {MASTER, 0}, {HEADPHONES, 2}};
    for (const auto& [source, channel] : routes)
        routing.mapSource(source, 0, channel, 2, "offline");
    routing.publish();
    for (int n = 1; n <= 2; ++n)
    {
        auto* mic = engine.mic(n);
        ASSERT_NE(mic, nullptr);
        mic->enabled = true;
        for (int slot = 0; slot < 4; ++slot)
            mic->inserts.slot(slot).enabled = true;
        engine.lineIn(n)->setEnabled(true);
    }

    // Sampler: a looping slot and two one-shots the message thread keeps triggering.
    auto* sampler = engine.sampler();
    ASSERT_NE(sampler, nullptr);
    ASSERT_TRUE(sampler->load(0, writeTrack("loop.wav", fixtures::drumPattern(126.0, 2.0, rate), rate)));
    ASSERT_TRUE(sampler->load(1, writeTrack("hit.wav", fixtures::clickTrack(120.0, 0.5, rate), rate)));
    ASSERT_TRUE(sampler->load(2, writeTrack("horn.wav", fixtures::chord({60, 64, 67}, 1.0, rate), rate)));
    sampler->setLooping(0, true);
    sampler->trigger(0, 1);

    // The master recorder writes, the broadcast server encodes MP3 for one listener.
    ASSERT_TRUE(engine.masterRecorder().start(dataDirectory().getChildFile("guard-recording.wav")));
    auto& broadcast = engine.broadcast();
    ASSERT_TRUE(broadcast.start(rate, 2, 0));
    testkit::StreamClient listener(broadcast.getPort(), "GET /stream.mp3 HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(listener.connected());

    std::atomic<double> renderedSeconds{0.0};
    std::atomic<bool> done{false};
    // The rounds of the message thread's scenario run so far. The render goes on past its
    // length until the scenario has had its rounds (a sampler recording starts at round 14
    // and stops at 46), since a slow machine (two cores under ThreadSanitizer) gets
    // through fewer rounds in the same audio; four times the length at the most.
    constexpr int scenarioRounds = 48;
    std::atomic<int> roundsDone{0};
    long allocations = -1, frees = -1;
    std::string stacks;
    std::thread render(
        [&]
        {
            logger.renderThread = std::this_thread::get_id();
            std::vector<std::vector<float>> inputChannels((size_t)numInputs, std::vector<float>(blockSize));
            std::vector<std::vector<float>> outputChannels((size_t)numOutputs, std::vector<float>(blockSize));
            std::vector<const float*> inputs;
            std::vector<float*> outputs;
            for (auto& channel : inputChannels)
                inputs.push_back(channel.data());
            for (auto& channel : outputChannels)
                outputs.push_back(channel.data());
            TimecodeTurntable turntableA(format), turntableB(format);
            turntableB.cycle = 6000;
            double voicePhase = 0.0;
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const int totalBlocks = (int)(audioSeconds * rate / blockSize);

            for (int block = 0; block < totalBlocks || (roundsDone.load() < scenarioRounds && block < 4 * totalBlocks);
                 ++block)
            {
                const double seconds = block * blockSize / rate;
                // The test's own signal generation is not the render's business.
                turntableA.step(seconds, inputChannels[0], inputChannels[1]);
                turntableB.step(seconds + 10.0, inputChannels[2], inputChannels[3]);
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto voice = (float)(0.3 * std::sin(voicePhase));
                    voicePhase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate;
                    inputChannels[4][(size_t)i] = (block / 200) % 2 == 0 ? voice : 0.0f; // talks now and then
                    inputChannels[5][(size_t)i] = voice * 0.5f;
                    for (size_t channel = 6; channel < (size_t)numInputs; ++channel)
                        inputChannels[channel][(size_t)i] = voice * 0.25f;
                }

                testkit::allocations::watchThisThread();
                window->renderAudio(inputs.data(), numInputs, outputs.data(), numOutputs, blockSize);
                testkit::allocations::unwatchThisThread();
                if (block == 0)
                    testkit::allocations::setCounting(true);

                renderedSeconds = seconds;
                const double ahead =
                    seconds - fastestPace * (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
                if (ahead > 0.0)
                    std::this_thread::sleep_for(std::chrono::milliseconds((int)(ahead * 1000.0 / fastestPace)));
            }
            allocations = testkit::allocations::countedAllocations();
            frees = testkit::allocations::countedFrees();
            testkit::allocations::setCounting(false);
            stacks = testkit::allocations::firstStacks();
            done = true;
        });

    // The message thread meanwhile: deck 4's platter is held, scratched, flicked and
    // braked, and now and then a new track is loaded onto it; the sampler's one-shots
    // fire; a sampler recording runs for a while; the censor goes down by hand on deck 3,
    // whose pitch rides between +2 and +8 % the way a sync holds it and which jumps
    // between hot cues set as it plays; deck 1's vocals go down and up, waking and
    // sleeping its live splitter.
    const std::string tracks[] = {noise.getFullPathName().toStdString(), drums.getFullPathName().toStdString()};
    int round = 0;
    while (!done.load())
    {
        engine.deck(3).setPitch((float)(1200.0 * std::log2(1.05 + 0.03 * std::sin(round * 0.3))));
        auto& deck4 = engine.deck(4);
        if (round % 3 == 1)
        {
            const int slot = round % DeckProcessor::cueSlots;
            engine.deck(3).setCueAt(slot, 2.0 + 4.5 * slot, {});
            engine.deck(3).jumpToCue((round / 3) % DeckProcessor::cueSlots);
        }
        if (round % 12 == 3)
            engine.deck(1).setStemLevel(3, round % 24 == 3 ? 1.0f : 0.2f);
        if (round % 20 == 11)
            deck4.loadTrackAsync(tracks[(size_t)(round / 20) % 2], {});
        switch (round % 8)
        {
        case 0:
            deck4.setPlatterHeld(true);
            for (int i = 0; i < 10; ++i)
            {
                deck4.scratchBySteps(round % 16 == 0 ? 40.0 : -25.0);
                testkit::runMessageLoopFor(3);
            }
            deck4.setPlatterHeld(false);
            break;
        case 2:
            deck4.brake(0.5);
            break;
        case 4:
            if (deck4.getPlaybackState() != 1)
                deck4.play();
            sampler->trigger(1, 4);
            break;
        case 5:
            sampler->trigger(2, 3);
            engine.deck(3).setCensor(true);
            break;
        case 6:
            engine.deck(3).setCensor(false);
            if (round == 14)
                sampler->startRecording(3);
            if (round == 46)
                sampler->stopRecording();
            break;
        default:
            break;
        }
        ++round;
        roundsDone = round;
        testkit::runMessageLoopFor(40);
    }
    render.join();
    testkit::runMessageLoopFor(200); // the last deferred lines

    EXPECT_EQ(allocations, 0) << (testkit::allocations::watchesMalloc() ? "malloc and new" : "new") << "\n" << stacks;
    EXPECT_EQ(frees, 0);
    EXPECT_TRUE(logger.fromRenderThread().isEmpty()) << logger.fromRenderThread().joinIntoString("\n");

    // The scenario ran as meant: the timecode decks were started and stopped (their
    // lines arriving through the message thread), the deck was scratched, the recorder
    // and the listener got audio.
    EXPECT_GE(renderedSeconds.load(), audioSeconds - 1.0);
    EXPECT_GT(logger.count("Deck 1: play"), 2);
    EXPECT_GT(logger.count("Deck 2: pause"), 2);
    EXPECT_GE(round, scenarioRounds);
    EXPECT_GE(logger.countStartingWith("Deck 4: loaded "), 2); // one before the render, more during it
    EXPECT_GT(engine.masterRecorder().getRecordedSeconds(), audioSeconds - 1.0);
    EXPECT_GT(listener.bytesReceived(), 10000u);

    broadcast.stop();
    engine.masterRecorder().stop();
    window.reset();
    EXPECT_TRUE(testkit::runMessageLoopUntil(desktopIsEmpty, 5000));
    juce::Logger::setCurrentLogger(nullptr);
}

} // namespace

// Minutes of the whole render, offline, with everything a DJ can have running at once,
// at each device format. After its first block the render thread must not allocate, free
// or log: whatever it has to say reaches the log through the message thread.
TEST(RenderRealtime, TheWholeRenderNeitherAllocatesNorLogsOnItsThread)
{
    for (const auto& format : formats)
    {
        SCOPED_TRACE(juce::String(format.rate, 0) + " Hz, blocks of " + juce::String(format.blockSize));
        guardTheRender(format);
    }
}
