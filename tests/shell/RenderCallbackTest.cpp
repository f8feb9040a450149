#include "tests/shell/MainWindowTestAccess.h"

#include "engine/foundation/DataFolders.h"
#include "engine/timecode/TimecodeGenerator.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zorvan;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numOutputs = 4;

using testkit::desktopIsEmpty;

// A window prepared for 48 kHz blocks of 512 without a sound card, with a track on deck 1
// whose sides differ (440 Hz at 0.2 left, 660 Hz at 0.1 right), so a copied channel shows
// which side it came from.
class RenderCallback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::ensureGuiEnvironment();
        window = std::make_unique<MainWindow>("ZORVAN DECK");
        engine = std::make_unique<MainWindowTestAccess>(*window);
        engine->cancelEngineStart();
        engine->prepareWithoutDevice(rate, blockSize);

        auto left = fixtures::tone(440.0, 4.0, rate, 1, 0.2f);
        auto right = fixtures::tone(660.0, 4.0, rate, 1, 0.1f);
        juce::AudioBuffer<float> stereo(2, left.getNumSamples());
        stereo.copyFrom(0, 0, left, 0, 0, left.getNumSamples());
        stereo.copyFrom(1, 0, right, 0, 0, right.getNumSamples());
        track = dataDirectory().getChildFile("render-test.wav");
        ASSERT_TRUE(fixtures::writeWav(track, stereo, rate));
        ASSERT_TRUE(engine->deck(1).loadTrack(track.getFullPathName().toStdString()));
    }

    void TearDown() override
    {
        engine.reset();
        window.reset();
        EXPECT_TRUE(testkit::runMessageLoopUntil(desktopIsEmpty, 5000));
        track.deleteFile();
    }

    // One block through the render callback; outputs start at `fill` so untouched
    // channels show. The blocks come faster than real time: deck 1's reader gets the time
    // a device would give it, so a busy machine cannot starve the deck of audio.
    void render(int numSamples = blockSize, const float* const* inputs = nullptr, int numInputs = 0, float fill = 0.0f)
    {
        engine->deck(1).waitForReadAhead(std::min(numSamples, blockSize), 2000);
        for (auto& channel : outputs)
            channel.assign((size_t)std::max(numSamples, blockSize), fill);
        float* pointers[numOutputs];
        for (int i = 0; i < numOutputs; ++i)
            pointers[i] = outputs[(size_t)i].data();
        window->renderAudio(inputs, numInputs, pointers, numOutputs, numSamples);
    }

    // Plays deck 1 until its audio reaches the mixer (the read-ahead fills first).
    void playDeckOneUntilHeard()
    {
        engine->deck(1).play();
        for (int i = 0; i < 400; ++i)
        {
            render();
            if (testkit::rms(engine->mixer().getBus(Bus(deck1Bus), 0), blockSize) > 0.01)
                return;
            juce::Thread::sleep(2);
        }
        FAIL() << "deck 1 never reached its bus";
    }

    // Blocks with the control signal at the given speed on the first two inputs, carried
    // on from the cycle and phase it stopped at.
    void renderTimecode(int blocks, double speed, float gain = 0.5f)
    {
        std::vector<float> left, right;
        for (int block = 0; block < blocks; ++block)
        {
            timecodeCycle =
                TimecodeGenerator::render(left, right, blockSize, rate, timecodeCycle, &timecodePhase, speed, gain);
            const float* inputs[] = {left.data(), right.data()};
            render(blockSize, inputs, 2);
        }
    }

    double timecodeSeconds() const
    {
        return ((double)timecodeCycle + timecodePhase / juce::MathConstants<double>::twoPi) / 1000.0;
    }

    void route(RoutingSource source, int device, int start, int count)
    {
        engine->routing().mapSource(source, device, start, count, "test device");
        engine->routing().publish();
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowTestAccess> engine;
    juce::File track;
    std::array<std::vector<float>, numOutputs> outputs;
    std::int64_t timecodeCycle = 0;
    double timecodePhase = 0.0;
};

bool sameSamples(const std::vector<float>& channel, const float* bus)
{
    for (int i = 0; i < blockSize; ++i)
        if (channel[(size_t)i] != bus[i])
            return false;
    return true;
}
} // namespace

TEST_F(RenderCallback, RoutesCopyTheirBusToTheNamedChannels)
{
    playDeckOneUntilHeard();
    // Expected content per output channel: 'L' or 'R' of the route's bus, '0' silence.
    struct Case
    {
        const char* what;
        std::vector<std::tuple<RoutingSource, int, int, int>> routes; // source, device, start, count
        Bus bus;
        const char* expected;
    };
    const Case cases[] = {
        {"stereo master on 1-2", {{MASTER, 0, 0, 2}}, masterBus, "LR00"},
        {"mono master gets the left side only", {{MASTER, 0, 0, 1}}, masterBus, "L000"},
        {"three channels repeat the right side", {{MASTER, 0, 1, 3}}, masterBus, "0LRR"},
        {"channels the device lacks are skipped", {{MASTER, 0, 3, 2}}, masterBus, "000L"},
        {"deck 1 on 3-4", {{DECK_1, 0, 2, 2}}, Bus(deck1Bus), "00LR"},
        {"booth on 1-2", {{BOOTH, 0, 0, 2}}, boothBus, "LR00"},
        {"the later row wins a shared channel", {{MASTER, 0, 0, 2}, {DECK_1, 0, 0, 2}}, Bus(deck1Bus), "LR00"},
        {"a second device that is not open is silent", {{MASTER, 7, 0, 2}}, masterBus, "0000"},
    };
    for (const auto& c : cases)
    {
        for (int source = 0; source < numRoutingSources; ++source)
            engine->routing().unmap(RoutingSource(source));
        for (const auto& [source, device, start, count] : c.routes)
            route(source, device, start, count);
        render(blockSize, nullptr, 0, 0.5f);
        const float* left = engine->mixer().getBus(c.bus, 0);
        const float* right = engine->mixer().getBus(c.bus, 1);
        ASSERT_GT(testkit::rms(left, blockSize), 0.01) << c.what;
        ASSERT_GT(testkit::rms(right, blockSize), 0.005) << c.what;
        for (int channel = 0; channel < numOutputs; ++channel)
        {
            const auto& out = outputs[(size_t)channel];
            switch (c.expected[channel])
            {
            case 'L':
                EXPECT_TRUE(sameSamples(out, left)) << c.what << ", channel " << channel;
                break;
            case 'R':
                EXPECT_TRUE(sameSamples(out, right)) << c.what << ", channel " << channel;
                break;
            default:
                EXPECT_EQ(testkit::rms(out.data(), blockSize), 0.0) << c.what << ", channel " << channel;
            }
        }
    }
    // The left side is the 440 Hz tone and the right the 660 Hz one, as on the deck.
    route(MASTER, 0, 0, 2);
    render();
    EXPECT_NEAR(testkit::measureFrequency(outputs[0].data(), blockSize, rate), 440.0, 15.0);
    EXPECT_NEAR(testkit::measureFrequency(outputs[1].data(), blockSize, rate), 660.0, 15.0);
}

// A microphone reaches the buses its mask names; the booth bus carries no limiter, so
// there the microphone's output arrives sample for sample.
TEST_F(RenderCallback, AMicrophoneReachesTheBusesItsMaskNames)
{
    auto* mic = engine->mic(1);
    ASSERT_NE(mic, nullptr);
    const auto voice = fixtures::tone(300.0, 0.5, rate, 1, 0.1f);
    std::vector<float> silence((size_t)blockSize, 0.0f);
    const float* inputs[] = {voice.getReadPointer(0), silence.data()};
    route(MIC_1, 0, 0, 2);
    mic->thresholdDb = 0.0f; // the voice does not duck the decks here

    struct Case
    {
        bool enabled;
        int mask;
        bool master, booth, broadcast;
    };
    const Case cases[] = {
        {true, MicChannel::toMaster, true, false, false},
        {true, MicChannel::toBooth, false, true, false},
        {true, MicChannel::toBroadcast, false, false, true},
        {true, 7, true, true, true},
        {false, 7, false, false, false},
    };
    for (const auto& c : cases)
    {
        mic->enabled = c.enabled;
        mic->destinations = c.mask;
        for (int block = 0; block < 6; ++block) // the limiters' look-ahead fills first
            render(blockSize, inputs, 2);
        const auto heard = [this](Bus bus) { return testkit::rms(engine->mixer().getBus(bus, 0), blockSize) > 0.01; };
        EXPECT_EQ(heard(masterBus), c.master) << "mask " << c.mask;
        EXPECT_EQ(heard(boothBus), c.booth) << "mask " << c.mask;
        EXPECT_EQ(heard(broadcastBus), c.broadcast) << "mask " << c.mask;
        if (c.booth)
        {
            EXPECT_TRUE(sameSamples(std::vector<float>(mic->getOutput(0), mic->getOutput(0) + blockSize),
                                    engine->mixer().getBus(boothBus, 0)));
        }
    }
}

TEST_F(RenderCallback, ALineInputReachesTheBusesItsMaskNames)
{
    auto* lineIn = engine->lineIn(1);
    ASSERT_NE(lineIn, nullptr);
    const auto music = fixtures::tone(200.0, 0.5, rate, 1, 0.1f);
    const float* inputs[] = {music.getReadPointer(0), music.getReadPointer(0)};
    route(LINE_IN_1, 0, 0, 2);
    struct Case
    {
        bool enabled;
        int mask;
        bool master, booth, broadcast;
    };
    const Case cases[] = {
        {true, LineInput::toMaster | LineInput::toBroadcast, true, false, true},
        {true, LineInput::toBooth, false, true, false},
        {false, 7, false, false, false},
    };
    for (const auto& c : cases)
    {
        lineIn->setEnabled(c.enabled);
        lineIn->destinations = c.mask;
        for (int block = 0; block < 6; ++block)
            render(blockSize, inputs, 2);
        const auto heard = [this](Bus bus) { return testkit::rms(engine->mixer().getBus(bus, 0), blockSize) > 0.01; };
        EXPECT_EQ(heard(masterBus), c.master) << "mask " << c.mask;
        EXPECT_EQ(heard(boothBus), c.booth) << "mask " << c.mask;
        EXPECT_EQ(heard(broadcastBus), c.broadcast) << "mask " << c.mask;
    }
    lineIn->setEnabled(false);
}

// Talking over the booth halves (here: ducks by the microphone's gain) the booth bus
// before the microphone joins it; the master, which the microphone does not reach, keeps
// its level.
TEST_F(RenderCallback, AMicrophoneDucksOnlyTheBusesItReaches)
{
    playDeckOneUntilHeard();
    auto* mic = engine->mic(1);
    std::vector<float> silence((size_t)blockSize, 0.0f);
    const float* inputs[] = {silence.data(), silence.data()};
    route(MIC_1, 0, 0, 2);

    const auto ratios = [this]
    {
        const float* deck = engine->mixer().getBus(Bus(deck1Bus), 0);
        const auto deckLevel = testkit::rms(deck, blockSize);
        return std::pair{testkit::rms(engine->mixer().getBus(boothBus, 0), blockSize) / deckLevel,
                         testkit::rms(engine->mixer().getBus(masterBus, 0), blockSize) / deckLevel};
    };
    for (int block = 0; block < 8; ++block)
        render(blockSize, inputs, 2);
    const auto [boothBefore, masterBefore] = ratios();

    mic->enabled = true;
    mic->destinations = MicChannel::toBooth;
    mic->duckDepthDb = -6.0206f;
    mic->talk = true;
    for (int block = 0; block < 60; ++block)
        render(blockSize, inputs, 2);
    const auto duck = mic->duckGain.load();
    EXPECT_NEAR(duck, 0.5f, 0.02f);
    const auto [boothAfter, masterAfter] = ratios();
    EXPECT_NEAR(boothAfter / boothBefore, duck, 0.01);
    EXPECT_NEAR(masterAfter / masterBefore, 1.0, 0.02);
}

TEST_F(RenderCallback, ABlockLongerThanPreparedIsIgnored)
{
    playDeckOneUntilHeard();
    route(MASTER, 0, 0, 2);
    const auto before = engine->renderedBlocks();
    engine->takeOutputPeak();
    render(2 * blockSize, nullptr, 0, 0.25f);
    EXPECT_EQ(engine->renderedBlocks(), before);
    EXPECT_EQ(engine->takeOutputPeak(), 0.0f);
    for (const auto& channel : outputs)
        EXPECT_EQ(channel[0], 0.25f); // untouched

    render(blockSize);
    EXPECT_EQ(engine->renderedBlocks(), before + 1);
    EXPECT_GT(engine->takeOutputPeak(), 0.01f);
}

TEST_F(RenderCallback, TheLoadFigureFollowsASlowBlock)
{
    // At this rate a block of 512 stands for about 10 s, far more than it takes even on
    // a machine busy with other work, so the figure stays low whatever the scheduler does.
    engine->setLoadRate(rate / 1000.0);
    for (int block = 0; block < 20; ++block)
        render();
    EXPECT_EQ(engine->overloadedBlocks(), 0);
    const auto easy = engine->renderLoad();
    EXPECT_LT(easy, 0.05f);

    // At this rate a block of 512 stands for about 10 ns, far less than it takes.
    engine->setLoadRate(rate * 1.0e6);
    render();
    EXPECT_EQ(engine->overloadedBlocks(), 1);
    EXPECT_GT(engine->renderLoad(), 0.95f * easy + 0.05f);
    engine->setLoadRate(rate);
}

// A jump to a place no deck held ready (a click far along the waveform) starts late;
// the diagnostics line counts it, once.
TEST_F(RenderCallback, ALateStartIsCountedInTheDiagnosticsLine)
{
    const auto longTrack = dataDirectory().getChildFile("render-test-long.wav");
    ASSERT_TRUE(fixtures::writeWav(longTrack, fixtures::noise(40.0, rate), rate));
    ASSERT_TRUE(engine->deck(1).loadTrack(longTrack.getFullPathName().toStdString()));
    playDeckOneUntilHeard();
    engine->diagnosticsTick();

    engine->deck(1).setPosition((std::int64_t)(30.0 * rate));
    float* pointers[numOutputs];
    for (int i = 0; i < numOutputs; ++i)
    {
        outputs[(size_t)i].assign(blockSize, 0.0f);
        pointers[i] = outputs[(size_t)i].data();
    }
    window->renderAudio(nullptr, 0, pointers, numOutputs, blockSize); // as a device would: no waiting
    testkit::LogCapture log;
    engine->diagnosticsTick();
    EXPECT_TRUE(log.text().contains("  LATE STARTS 1")) << log.text();
    render();
    log.clear();
    engine->diagnosticsTick();
    EXPECT_FALSE(log.text().contains("LATE STARTS")) << log.text();
    longTrack.deleteFile();
}

TEST_F(RenderCallback, TheViewMetersShowDeckOneAndTheMaster)
{
    playDeckOneUntilHeard();
    for (int block = 0; block < 4; ++block)
        render();
    float left = 0.0f;
    float right = 0.0f;
    engine->view().mixerPanel.stripMeter(0).take(left, right);
    // The deck's own sides: twice as loud on the left as on the right.
    EXPECT_GT(left, 0.1f);
    EXPECT_NEAR(left / right, 2.0f, 0.1f);
    engine->view().mixerPanel.stripMeter(1).take(left, right);
    EXPECT_EQ(left, 0.0f);
    engine->view().mixerPanel.masterMeter().take(left, right);
    EXPECT_GT(left, 0.01f);
    EXPECT_GT(engine->takeMasterPeak(), 0.01f);
}

// Deck 1 follows the control signal on its timecode inputs: it plays forwards at the
// signal's speed (keylock off), pauses on reverse, on a crawl or without signal, and
// jumps only when the signal's position is more than a quarter second away.
TEST_F(RenderCallback, DeckOneFollowsItsTimecode)
{
    const auto longTrack = dataDirectory().getChildFile("timecode-test.wav");
    ASSERT_TRUE(fixtures::writeWav(longTrack, fixtures::tone(440.0, 20.0, rate, 2, 0.2f), rate));
    auto& deck = engine->deck(1);
    ASSERT_TRUE(deck.loadTrack(longTrack.getFullPathName().toStdString()));
    // The analysis changes how the deck renders when it lands; let it land first, so it
    // does not fall between a jump and its check on a busy machine.
    deck.waitForAnalysis();
    route(TIMECODE_1, 0, 0, 2);
    window->setTimecodeFollow(1, true);
    testkit::LogCapture log;

    struct Case
    {
        const char* what;
        double speed;
        float gain;
        double jumpSeconds; // the signal's jump once the decoder has locked
        bool playing;
    };
    const Case cases[] = {
        {"nominal speed", 1.0, 0.5f, 0.0, true},
        {"reverse", -1.0, 0.5f, 0.0, false},
        {"a hundredth of the speed", 0.01, 0.5f, 0.0, false},
        {"no signal", 1.0, 0.0f, 0.0, false},
        {"0.2 s ahead is left alone", 1.0, 0.5f, 0.2, true},
        {"0.3 s ahead is followed", 1.0, 0.5f, 0.3, true},
        {"0.3 s behind is followed", 1.0, 0.5f, -0.3, true},
    };
    // One signal runs on through every case, jumping only where a case says so; each
    // case starts with the deck where the signal is.
    timecodeCycle = 1000;
    for (const auto& c : cases)
    {
        deck.setPosition((std::int64_t)std::llround(timecodeSeconds() * rate));
        deck.play();
        deck.setKeylock(true);
        renderTimecode(40, c.speed, c.gain);
        if (c.jumpSeconds != 0.0)
        {
            ASSERT_NEAR(timecodeSeconds() - deck.getPositionSeconds(), 0.0, 0.05) << c.what << ": locked on";
            timecodeCycle += (std::int64_t)std::llround(c.jumpSeconds * 1000.0);
            renderTimecode(60, c.speed, c.gain);
            const auto apart = timecodeSeconds() - deck.getPositionSeconds();
            EXPECT_NEAR(apart, std::abs(c.jumpSeconds) > 0.25 ? 0.0 : c.jumpSeconds, 0.05) << c.what;
        }
        EXPECT_EQ(deck.getPlaybackState(), c.playing ? 1 : 2) << c.what;
        if (c.playing)
        {
            EXPECT_NEAR(deck.getPitch(), 0.0f, 5.0f) << c.what;
            EXPECT_FALSE(deck.isKeylockEnabled()) << c.what;
        }
    }
    // The deck lines come from the message thread, after the blocks that caused them.
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return log.hasLine("Deck 1: pause"); }, 2000)) << log.text();

    // Timecode is read from channels the device has, or not at all.
    deck.pause();
    route(TIMECODE_1, 0, 4, 2);
    renderTimecode(40, 1.0);
    EXPECT_EQ(deck.getPlaybackState(), 2);
    window->setTimecodeFollow(1, false);
    EXPECT_EQ(deck.getPitch(), 0.0f);
}
