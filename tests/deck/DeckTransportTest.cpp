#include "tests/deck/DeckHarness.h"

#include <atomic>
#include <thread>

namespace zorvan
{
using namespace decktest;

namespace
{
juce::AudioBuffer<float> readBack(const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    EXPECT_TRUE(fixtures::readAudio(file, audio, rate));
    return audio;
}

// Index of the source sample that an output sample equals, searching near a guess.
int sourceIndexOf(const juce::AudioBuffer<float>& source, float value)
{
    for (int i = 0; i < source.getNumSamples(); ++i)
        if (source.getSample(0, i) == value)
            return i;
    return -1;
}
} // namespace

TEST(DeckTransport, RendersSilenceBeforePrepareAndWithoutTrack)
{
    installLogCapture();
    juce::MessageManager::getInstance();
    DeckProcessor unprepared(2);
    juce::AudioBuffer<float> block(2, 300);
    block.applyGain(0.0f);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(block.getWritePointer(c), 0.7f, 300);
    unprepared.process(block.getArrayOfWritePointers(), 300, 2);
    EXPECT_EQ(block.getMagnitude(0, 300), 0.0f);

    DeckFixture fixture;
    LogCapture log;
    fixture.deck->play();
    EXPECT_TRUE(log.contains("Deck 1: play ignored, no track loaded"));
    EXPECT_EQ(fixture.deck->getPlaybackState(), 0);
    fixture.deck->pause();
    EXPECT_TRUE(log.contains("Deck 1: pause"));
    EXPECT_EQ(fixture.deck->getPlaybackState(), 2);
    EXPECT_EQ(render(*fixture.deck, 1000).getMagnitude(0, 1000), 0.0f);
}

TEST(DeckTransport, DirectPathIsSampleExactAcrossBlockSizes)
{
    for (const int block : {512, 441, 64})
    {
        DeckFixture fixture;
        const auto file = fixture.writeTrack("ramp.wav", uniqueRamp(3.0, deviceRate));
        ASSERT_TRUE(fixture.load(file));
        const auto source = readBack(file);
        fixture.deck->play();
        const auto out = render(*fixture.deck, 96000, block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 96000; ++i)
                ASSERT_EQ(out.getSample(c, i), source.getSample(c, i)) << "block " << block << " sample " << i;
        // The transport's resampler reads a few samples ahead of what it has played.
        EXPECT_NEAR((double)fixture.deck->getPosition(), 96000.0, 4.0);
    }
}

TEST(DeckTransport, MonoTrackPlaysOnBothSides)
{
    DeckFixture fixture;
    const auto file = fixture.writeTrack("mono.wav", fixtures::tone(440.0, 1.0, deviceRate, 1));
    ASSERT_TRUE(fixture.load(file));
    fixture.deck->play();
    const auto out = render(*fixture.deck, 4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(out.getSample(0, i), out.getSample(1, i));
    EXPECT_GT(out.getRMSLevel(1, 0, 4096), 0.3f);
}

TEST(DeckTransport, StopSeekAndClampPositions)
{
    DeckFixture fixture;
    const auto file = fixture.writeTrack("tone.wav", fixtures::tone(220.0, 20.0, 44100.0), 44100.0);
    ASSERT_TRUE(fixture.load(file));
    auto& deck = *fixture.deck;
    EXPECT_EQ(deck.getTotalSamples(), 882000);

    LogCapture log;
    deck.setCuePoint(12.5);
    deck.stop();
    EXPECT_EQ(deck.getPosition(), 551250);
    EXPECT_NEAR(deck.getPositionSeconds(), 12.5, 1e-6);
    EXPECT_TRUE(log.contains("Deck 1: stop at cue 12.50 s"));
    EXPECT_EQ(deck.getPlaybackState(), 0);

    deck.setPosition(-5);
    EXPECT_EQ(deck.getPosition(), 0);
    deck.setPosition(10'000'000);
    EXPECT_EQ(deck.getPosition(), 882000);
    deck.setPosition(44100);
    EXPECT_NEAR(deck.getPositionSeconds(), 1.0, 1e-6);

    settle();
    deck.play();
    render(deck, 48000);
    // One device second at 48 kHz plays one second of the 44.1 kHz file.
    EXPECT_NEAR((double)deck.getPosition(), 88200.0, 2.0);
    deck.pause();
    // The transport fades out over the block after a stop, then holds still.
    render(deck, blockSize);
    const auto paused = deck.getPosition();
    render(deck, 4800);
    EXPECT_EQ(deck.getPosition(), paused);
}

TEST(DeckTransport, EndOfTrackStopsOnceAndOnlyWhenPlaying)
{
    DeckFixture fixture;
    const auto file = fixture.writeTrack("short.wav", fixtures::tone(440.0, 0.5, deviceRate));
    ASSERT_TRUE(fixture.load(file));
    auto& deck = *fixture.deck;
    deck.play();
    render(deck, 24000 + 4 * blockSize);
    EXPECT_EQ(deck.getPlaybackState(), 0);
    EXPECT_TRUE(deck.endOfTrack.exchange(false));
    render(deck, 4 * blockSize);
    EXPECT_FALSE(deck.endOfTrack.load());

    // Paused at the end: no end-of-track.
    deck.setPosition(24000);
    deck.pause();
    render(deck, 4 * blockSize);
    EXPECT_FALSE(deck.endOfTrack.load());
    EXPECT_EQ(deck.getPlaybackState(), 2);
}

TEST(DeckTransport, LoopWrapsMidBlockAtTheOutPoint)
{
    DeckFixture fixture;
    const auto file = fixture.writeTrack("ramp.wav", uniqueRamp(12.0, deviceRate));
    ASSERT_TRUE(fixture.load(file));
    const auto source = readBack(file);
    auto& deck = *fixture.deck;

    // 10.000 .. 10.010 s: the block that reaches the out point plays 480 samples up to
    // it and 32 from the in point again.
    deck.setLoop(10.0, 10.01);
    deck.setLoopActive(true);
    deck.setPosition(480000);
    settle();
    deck.play();
    const auto out = render(deck, 2048);
    int wrap = 0;
    while (wrap < 512 && out.getSample(0, wrap) == source.getSample(0, 480000 + wrap))
        ++wrap;
    // The transport's position runs a few samples ahead of its output (resampler
    // look-ahead), so the wrap lands at most that much before the out point.
    EXPECT_LE(wrap, 480);
    EXPECT_GE(wrap, 476);
    for (int i = wrap; i < 512; ++i)
        ASSERT_EQ(out.getSample(0, i), source.getSample(0, 480000 + i - wrap)) << i;
    // Every later sample stays inside the loop.
    for (int i = 0; i < 2048; ++i)
    {
        const int index = sourceIndexOf(source, out.getSample(0, i));
        ASSERT_GE(index, 480000);
        ASSERT_LT(index, 480480);
    }
}

TEST(DeckTransport, LoopShorterThanSixteenthOfABlockEndsInSilence)
{
    DeckFixture fixture;
    const auto file = fixture.writeTrack("ramp.wav", uniqueRamp(3.0, deviceRate));
    ASSERT_TRUE(fixture.load(file));
    auto& deck = *fixture.deck;
    // 10 samples per pass: 16 segments cover 160 samples, the rest of the block is silent.
    deck.setLoop(1.0, 1.0 + 10.0 / deviceRate);
    deck.setLoopActive(true);
    deck.setPosition(48000);
    settle();
    deck.play();
    const auto out = render(deck, blockSize);
    EXPECT_GT(out.getMagnitude(0, 0, 150), 0.0f);
    EXPECT_EQ(out.getMagnitude(0, 170, blockSize - 170), 0.0f);
}

// The timecode follower's requests, made on the thread that renders: nothing changes
// until the deck's next block, which then plays, fades out or jumps; the deck lines are
// written later, by the message thread.
TEST(DeckTransport, AudioThreadRequestsApplyAtTheNextBlockAndLogThroughTheMessageThread)
{
    DeckFixture fixture;
    const auto file = fixture.writeTrack("ramp.wav", uniqueRamp(6.0, deviceRate));
    ASSERT_TRUE(fixture.load(file));
    const auto source = readBack(file);
    auto& deck = *fixture.deck;
    LogCapture log;

    const auto onAudioThread = [&](const std::function<void()>& work) { std::thread(work).join(); };
    juce::AudioBuffer<float> played;
    onAudioThread(
        [&]
        {
            deck.requestPlay();
            EXPECT_EQ(deck.getPlaybackState(), 0) << "not before the block";
            played = render(deck, 4 * blockSize);
        });
    EXPECT_EQ(deck.getPlaybackState(), 1);
    EXPECT_GT(played.getMagnitude(0, 0, 4 * blockSize), 0.0f);
    EXPECT_FALSE(log.contains("Deck 1: play")) << "the audio thread writes no log line";
    ASSERT_TRUE(pumpMessagesUntil([&] { return log.contains("Deck 1: play"); }, 2000));

    // A pause fades the next 256 samples out and then holds the position, without the
    // audio thread waiting for itself.
    juce::AudioBuffer<float> fading;
    onAudioThread(
        [&]
        {
            deck.requestPause();
            fading = render(deck, blockSize);
        });
    EXPECT_EQ(deck.getPlaybackState(), 2);
    EXPECT_NE(fading.getSample(0, 10), 0.0f);
    EXPECT_EQ(fading.getMagnitude(0, 256, blockSize - 256), 0.0f);
    const auto held = deck.getPosition();
    onAudioThread([&] { EXPECT_EQ(render(deck, 4 * blockSize).getMagnitude(0, 0, 4 * blockSize), 0.0f); });
    EXPECT_EQ(deck.getPosition(), held);

    // A jump lands at the block, and playing from there plays the source from there.
    onAudioThread(
        [&]
        {
            deck.requestPosition(96000);
            deck.requestPlay();
            render(deck, blockSize);
        });
    EXPECT_NEAR((double)deck.getPosition(), 96000.0 + blockSize, 8.0);
    settle();
    juce::AudioBuffer<float> resumed;
    onAudioThread([&] { resumed = render(deck, blockSize); });
    const int at = sourceIndexOf(source, resumed.getSample(0, 100));
    EXPECT_NEAR(at, 96000 + blockSize + 100, 16);
    ASSERT_TRUE(
        pumpMessagesUntil([&] { return log.count("Deck 1: pause") == 1 && log.count("Deck 1: play") == 2; }, 2000))
        << log.lines().joinIntoString("\n");

    // A request while the platter spins lands the spin first.
    ASSERT_TRUE(deck.brake(2.0));
    render(deck, 4 * blockSize);
    ASSERT_TRUE(deck.spinning.load());
    onAudioThread(
        [&]
        {
            deck.requestPosition(48000);
            render(deck, blockSize);
        });
    EXPECT_FALSE(deck.spinning.load());
    EXPECT_EQ(deck.getPlaybackState(), 2);
    EXPECT_EQ(deck.getPosition(), 48000) << "a paused deck stays where it jumped";
    deck.serviceSpin(); // the spin timer finds nothing left to land
    EXPECT_EQ(deck.getPosition(), 48000);
}

// Under timecode control the deck plays at the follower's pitch; the DJ's own pitch is
// kept apart, so switching the control off cannot be undone by a follower's late write.
TEST(DeckTransport, TimecodePitchHasItsOwnOwner)
{
    DeckFixture fixture;
    auto& deck = *fixture.deck;
    deck.setPitch(100.0f);
    deck.setTimecodeControl(true);
    EXPECT_EQ(deck.getPitch(), 0.0f) << "nominal speed until the follower speaks";
    deck.setTimecodePitch(700.0f);
    EXPECT_EQ(deck.getPitch(), 700.0f);
    deck.setPitch(-300.0f);
    EXPECT_EQ(deck.getPitch(), 700.0f) << "the DJ's pitch waits while the timecode drives";
    deck.setTimecodePitch(5000.0f);
    EXPECT_EQ(deck.getPitch(), 1200.0f);

    deck.setTimecodeControl(false);
    deck.setPitch(0.0f);
    deck.setTimecodePitch(650.0f); // a block that was already running
    EXPECT_EQ(deck.getPitch(), 0.0f);
    EXPECT_FALSE(deck.isUnderTimecodeControl());
}

// The sound card keeps pulling blocks while the DJ ejects or replaces a playing track:
// every swap of the source must keep the audio thread off the old one.
TEST(DeckLoading, EjectAndReloadWhileTheAudioThreadRuns)
{
    DeckFixture fixture;
    auto& deck = *fixture.deck;
    const auto first = fixture.writeTrack("first.wav", fixtures::tone(440.0, 1.0, deviceRate));
    const auto second = fixture.writeTrack("second.wav", fixtures::tone(660.0, 1.0, deviceRate));

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> block(2, blockSize);
            while (running.load())
            {
                deck.process(block.getArrayOfWritePointers(), blockSize, 2);
                blocks.fetch_add(1);
                std::this_thread::yield();
            }
        });

    for (int round = 0; round < 16; ++round)
    {
        ASSERT_TRUE(deck.loadTrack(((round % 2) == 0 ? first : second).getFullPathName().toStdString()));
        deck.play();
        const int seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
        if (round % 2 == 1)
            deck.unloadTrack();
    }
    running = false;
    audio.join();
    EXPECT_GT(blocks.load(), 32);
}
} // namespace zorvan
