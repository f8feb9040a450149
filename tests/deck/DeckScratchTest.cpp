/*
 * Works the platter, brake and release and checks both the sound and the position they lead to.
 * Most tests alternate one rendered block with one run of the spin step, so the length of a spin
 * is counted in blocks and not by the clock. Scratching and braking draw on audio the deck has
 * just played, which is why normal playback is rendered first. The last test instead renders on a
 * second thread while the main thread works the controls.
 */
#include "tests/deck/DeckHarness.h"

#include <cmath>
#include <thread>

namespace zorvan
{
using namespace decktest;

namespace
{
// 512 / 48000, about 10.67 ms.
constexpr double blockSeconds = blockSize / deviceRate;

// Keeps the samples as read back from the file, so the output is compared with what the deck
// itself could read.
struct PlayingDeck : DeckFixture
{
    explicit PlayingDeck(const juce::AudioBuffer<float>& audio)
    {
        file = writeTrack("track.wav", audio);
        EXPECT_TRUE(load(file));
        double rate = 0.0;
        EXPECT_TRUE(fixtures::readAudio(file, source, rate));
    }
    juce::File file;
    juce::AudioBuffer<float> source;
};

// Renders one block and runs the spin timer's step, as the message loop would.
juce::AudioBuffer<float> step(DeckProcessor& deck)
{
    // The block comes first and the spin step second. Spin loops call this until the step has
    // ended the spin.
    auto out = render(deck, blockSize);
    deck.serviceSpin();
    return out;
}

// Offset at which the output run matches the source read backwards from a start index.
int reversedOffset(const juce::AudioBuffer<float>& source, const std::vector<float>& out, int sourceStart)
{
    // Tries small shifts, since the touch position need not fall on the exact sample where the
    // reversed run begins. With a start of 48000 and an offset of 2, out[1] is compared with
    // source sample 48001 and out[2] with 48000. All 63 samples must agree, which noise will
    // hardly do by chance.
    for (int offset = -16; offset <= 16; ++offset)
    {
        bool match = true;
        // The first sample sits at the ring's end, which holds nothing yet.
        for (int i = 1; i < 64 && match; ++i)
            match = std::abs(out[(size_t)i] - source.getSample(0, sourceStart + offset - i)) < 1e-4f;
        if (match)
            return offset;
    }
    // Far outside the range searched, so the caller's limit of 16 fails.
    return 1000;
}
} // namespace

TEST(DeckScratch, MovingThePlatterBackPlaysTheRecentAudioReversed)
{
    PlayingDeck fixture(fixtures::noise(4.0, deviceRate, 2, 0.5f));
    auto& deck = *fixture.deck;
    deck.play();
    // One second of playback, about twice what the backward move below needs: 46 blocks are 23552
    // samples, or 0.49 s.
    render(deck, 48000);

    LogCapture log;
    deck.setPlatterHeld(true);
    const double touch = deck.getPositionSeconds();
    EXPECT_TRUE(log.contains("Deck 1: platter held at "));
    EXPECT_TRUE(log.contains("samples), playing"));

    // Holding still: the playhead does not move.
    step(deck);
    step(deck);
    EXPECT_DOUBLE_EQ(deck.getPositionSeconds(), touch);

    // Backwards at exactly normal speed for half a second.
    std::vector<float> out;
    double target = touch;
    for (int block = 0; block < 46; ++block)
    {
        // Moving the target by one block's length per block makes the speed exactly -1, so the
        // output is the source reversed sample for sample, with no resampling.
        target -= blockSeconds;
        deck.scratchTo(target);
        const auto b = step(deck);
        out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + blockSize);
    }
    EXPECT_NEAR(deck.getPositionSeconds(), touch - 46 * blockSeconds, 1e-6);

    const int start = (int)(touch * deviceRate);
    const int offset = reversedOffset(fixture.source, out, start);
    ASSERT_LE(std::abs(offset), 16) << "no reversed match near the touch point";
    // The single offset found from the first samples must hold for the whole run, so a slip or a
    // gap between two blocks fails here.
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_NEAR(out[i], fixture.source.getSample(0, start + offset - (int)i), 1e-4f) << i;

    // A slow release lands at once where the hand left it and plays on.
    deck.setPlatterHeld(false);
    EXPECT_FALSE(deck.spinning.load());
    EXPECT_EQ(deck.getPlaybackState(), 1);
    settle(200); // the landing seek refills the read-ahead
    const double landedAt = deck.getPositionSeconds();
    EXPECT_NEAR(landedAt, touch - 46 * blockSeconds, 0.02);
    render(deck, 48000);
    EXPECT_NEAR(deck.getPositionSeconds() - landedAt, 1.0, 0.01);
}

TEST(DeckScratch, BrakeSlowsMonotonicallyAndStopsWithinItsLength)
{
    for (const double length : {0.5, 2.0})
    {
        PlayingDeck fixture(fixtures::tone(330.0, 8.0, deviceRate));
        auto& deck = *fixture.deck;
        deck.play();
        render(deck, 24000);
        LogCapture log;
        ASSERT_TRUE(deck.brake(length));
        // The deck already reports state 2 while the platter is still running down. Only the
        // spinning flag tells when the brake has ended.
        EXPECT_EQ(deck.getPlaybackState(), 2);
        EXPECT_FALSE(deck.brake(length)); // already spinning

        double previous = deck.getPositionSeconds();
        // The first block may advance by no more than normal speed, and each later one by no more
        // than the block before it.
        double previousAdvance = blockSeconds + 1e-9;
        int blocks = 0;
        // The limit of 1000 blocks, over 10 s of audio, turns a spin that never ends into a
        // failure instead of a hang.
        while (deck.spinning.load() && blocks < 1000)
        {
            step(deck);
            const double now = deck.getPositionSeconds();
            const double advance = now - previous;
            EXPECT_LE(advance, previousAdvance + 1e-9) << "block " << blocks;
            EXPECT_GE(advance, -1.0 / deviceRate); // the landing seek truncates to a sample
            previous = now;
            previousAdvance = advance;
            ++blocks;
        }
        // The length may be off by two blocks either way. For 0.5 s that allows 45 to 48 blocks,
        // or 0.48 s to 0.512 s.
        EXPECT_LE(blocks * blockSeconds, length + 2 * blockSeconds) << length;
        EXPECT_GE(blocks * blockSeconds, length - 2 * blockSeconds) << length;

        // Stopped where it landed (after the transport's one fade-out block); the cue
        // point was not moved.
        render(deck, blockSize);
        const auto stoppedAt = deck.getPosition();
        render(deck, 4 * blockSize);
        EXPECT_EQ(deck.getPosition(), stoppedAt);
        EXPECT_EQ(deck.getCuePoint(), 0.0);
        EXPECT_EQ(deck.getPlaybackState(), 2);
    }

    PlayingDeck fixture(fixtures::tone(330.0, 3.0, deviceRate));
    LogCapture log;
    fixture.deck->play();
    EXPECT_FALSE(fixture.deck->brake(1.0)); // nothing in the ring yet
    render(*fixture.deck, 4800);
    // A length of 0.01 s is raised to 0.05 s, as the log line shows.
    EXPECT_TRUE(fixture.deck->brake(0.01));
    EXPECT_TRUE(log.contains(" s over 0.05 s"));
}

TEST(DeckScratch, FlickReleaseSpinsOnAndLands)
{
    struct Case
    {
        const char* name;
        bool playing;
        double handSpeed; // multiples of normal speed
    };
    for (const auto& c : std::vector<Case>{{"forward while playing", true, 4.0},
                                           {"backward while playing", true, -4.0},
                                           {"forward while paused", false, 4.0}})
    {
        PlayingDeck fixture(fixtures::tone(330.0, 10.0, deviceRate));
        auto& deck = *fixture.deck;
        deck.setPosition((std::int64_t)(3.0 * deviceRate));
        settle();
        deck.play();
        render(deck, 48000);
        // The paused case plays first as well, because the flick needs recently played audio to
        // work on.
        if (!c.playing)
            deck.pause();

        deck.setPlatterHeld(true);
        double target = deck.getPositionSeconds();
        for (int block = 0; block < 8; ++block)
        {
            // Eight blocks at four times normal speed move the target by 32 block lengths, about
            // 0.34 s, well within the track in either direction.
            target += c.handSpeed * blockSeconds;
            deck.scratchTo(target);
            step(deck);
        }
        LogCapture log;
        deck.setPlatterHeld(false);
        // At four times normal speed the release leaves the platter spinning, whereas the release
        // at normal speed in the reversing test lands at once.
        EXPECT_TRUE(deck.spinning.load()) << c.name;

        int blocks = 0;
        while (deck.spinning.load() && blocks < 2000)
        {
            step(deck);
            ++blocks;
        }
        EXPECT_FALSE(deck.spinning.load()) << c.name;
        EXPECT_EQ(deck.getPlaybackState(), c.playing ? 1 : 2) << c.name;
        // The landing seeks the transport; give the read-ahead time to refill (offline
        // rendering runs far faster than a device would ask).
        settle(200);
        const double landed = deck.getPositionSeconds();
        render(deck, 24000);
        if (c.playing)
        {
            EXPECT_NEAR(deck.getPositionSeconds() - landed, 0.5, 0.02) << c.name;
        }
        else
        {
            // A paused deck stays where the spin landed and takes that place as its cue point. The
            // brake test expects the opposite: its cue point stays at 0.
            EXPECT_NEAR(deck.getPositionSeconds(), landed, 0.02) << c.name;
            EXPECT_TRUE(log.contains("Deck 1: cue point at ")) << c.name;
            EXPECT_NEAR(deck.getCuePoint(), landed, 0.02) << c.name;
        }
    }
}

TEST(DeckScratch, HandJumpIsSilentAndScratchStaysInsideTheLoop)
{
    PlayingDeck fixture(fixtures::tone(330.0, 10.0, deviceRate));
    auto& deck = *fixture.deck;
    deck.setPosition((std::int64_t)(2.0 * deviceRate));
    settle();
    deck.play();
    render(deck, 48000);
    deck.setPlatterHeld(true);
    // The playhead is near 3 s, so this asks for a jump of about 2 s within one block. The
    // position follows at once, but the block is silent.
    deck.scratchTo(1.0);
    const auto jumped = step(deck);
    EXPECT_EQ(jumped.getMagnitude(0, blockSize), 0.0f);
    EXPECT_NEAR(deck.getPositionSeconds(), 1.0, 1e-9);
    deck.scratchBySteps(100);
    deck.scratchTo(-3.0);
    step(deck);
    deck.setPlatterHeld(false);

    deck.setLoop(2.5, 2.7);
    deck.setLoopActive(true);
    deck.setPlatterHeld(true);
    deck.scratchTo(2.6);
    for (int block = 0; block < 40; ++block)
    {
        // The targets alternate between 2.9 s and 2.3 s, beyond either end of the loop from 2.5 s
        // to 2.7 s, so both limits are tested in turn.
        deck.scratchTo(2.6 + (block % 2 == 0 ? 0.3 : -0.3));
        step(deck);
        EXPECT_GE(deck.getPositionSeconds(), 2.5 - 1e-9);
        EXPECT_LE(deck.getPositionSeconds(), 2.7 + 1e-9);
    }
    deck.setPlatterHeld(false);
}

// The audio thread renders without pause while the message thread touches, scratches,
// releases, brakes and works the censor. Every block must stay finite and every position
// inside the track; ThreadSanitizer also watches the hand-over.
TEST(DeckScratch, PlatterAndCensorAgainstARunningAudioThread)
{
    PlayingDeck fixture(fixtures::noise(20.0, deviceRate));
    auto& deck = *fixture.deck;
    const double length = deck.getTrackLengthSeconds();
    ASSERT_GT(length, 19.0);
    deck.play();
    std::atomic<bool> running{true};
    // The audio thread only counts, and the checks are made after it has been joined. The counters
    // are atomic because they are shared between threads.
    std::atomic<int> blocks{0}, audibleBlocks{0}, nonFiniteSamples{0}, positionsOutside{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> block(2, blockSize);
            while (running.load())
            {
                // Calls the deck directly, without the wait for the reader that the offline render
                // makes, so a block may find no audio ready. That is why only some blocks must be
                // audible.
                deck.process(block.getArrayOfWritePointers(), blockSize, 2);
                bool audible = false;
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float sample = block.getSample(channel, i);
                        if (!std::isfinite(sample))
                            nonFiniteSamples.fetch_add(1);
                        audible = audible || sample != 0.0f;
                    }
                const double position = deck.getPositionSeconds();
                // Written as a negated range check so that a NaN position counts as outside too.
                if (!(position >= 0.0 && position <= length + 0.05))
                    positionsOutside.fetch_add(1);
                blocks.fetch_add(1);
                audibleBlocks.fetch_add(audible ? 1 : 0);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    for (int round = 0; round < 20; ++round)
    {
        deck.setPlatterHeld(true);
        for (int i = 0; i < 5; ++i)
        {
            deck.scratchBySteps(round % 2 == 0 ? 30 : -30);
            juce::Thread::sleep(1);
        }
        deck.setPlatterHeld(false);
        // No message loop runs in this test, so the spin step has to be called by hand.
        deck.serviceSpin();
        deck.setCensor(true);
        // Each round builds a new list and fills it before handing it over. Changing a list the
        // audio thread may already be reading would be a data race.
        auto regions = std::make_shared<std::vector<DeckProcessor::CensorRegion>>();
        regions->push_back({1.0 + round, 1.5 + round, round % 2 == 0});
        deck.setCensorRegions(regions);
        juce::Thread::sleep(2);
        deck.setCensor(false);
        deck.takeCapturedRegion();
        if (deck.getPlaybackState() != 1)
            deck.play();
        deck.brake(0.1);
        juce::Thread::sleep(3);
        deck.serviceSpin();
        // The 0.1 s brake gets only about 3 ms of real time, so it is usually still running here
        // and is landed early, while blocks are being rendered.
        deck.landIfSpinning();
        deck.play();
    }
    running.store(false);
    // The thread uses the deck and the counters by reference, so it must have ended before the
    // results are read and these locals go away.
    audio.join();
    deck.setCensorRegions(nullptr);
    // How many blocks the audio thread gets through depends on the machine's load (a
    // handful under ThreadSanitizer on a busy machine); every one of them is checked.
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(audibleBlocks.load(), 0) << "the deck went on playing between the touches";
    EXPECT_EQ(nonFiniteSamples.load(), 0);
    EXPECT_EQ(positionsOutside.load(), 0);
    const auto position = deck.getPosition();
    EXPECT_GE(position, 0);
    EXPECT_LE(position, deck.getTotalSamples());
}
} // namespace zorvan
