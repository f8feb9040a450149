#include "tests/deck/DeckHarness.h"

namespace zorvan
{
using namespace decktest;

namespace
{
struct CensorDeck : DeckFixture
{
    CensorDeck()
    {
        const auto file = writeTrack("noise.wav", fixtures::noise(4.0, deviceRate, 2, 0.5f));
        EXPECT_TRUE(load(file));
        double rate = 0.0;
        EXPECT_TRUE(fixtures::readAudio(file, source, rate));
    }
    juce::AudioBuffer<float> source;
};

DeckProcessor::CensorRegionList regions(std::vector<DeckProcessor::CensorRegion> list)
{
    return std::make_shared<const std::vector<DeckProcessor::CensorRegion>>(std::move(list));
}

// First and last sample indices where the output differs from the source.
std::pair<int, int> changedSpan(const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& source)
{
    int first = -1, last = -1;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (out.getSample(0, i) != source.getSample(0, i) || out.getSample(1, i) != source.getSample(1, i))
        {
            if (first < 0)
                first = i;
            last = i;
        }
    return {first, last};
}

constexpr int rampSamples = 240; // 5 ms at 48 kHz
} // namespace

TEST(DeckCensor, SilenceRegionMutesBetweenItsBoundsWithFiveMillisecondRamps)
{
    CensorDeck fixture;
    auto& deck = *fixture.deck;
    deck.setCensorRegions(regions({{1.0, 1.5, false}}));
    deck.play();
    const auto out = render(deck, 2 * 48000);

    const auto [first, last] = changedSpan(out, fixture.source);
    // The region is checked after each block is rendered, at the block's end, so each
    // edge lands in the block that reaches the bound.
    EXPECT_GE(first, 48000 - blockSize);
    EXPECT_LE(first, 48000);
    EXPECT_GE(last, 72000 - blockSize + rampSamples - 1);
    EXPECT_LE(last, 72000 + rampSamples);

    // Fully muted between the ramps; the fade never amplifies.
    for (int i = first + rampSamples; i < last - rampSamples; ++i)
        ASSERT_EQ(out.getSample(0, i), 0.0f) << i;
    for (int i = first; i <= last; ++i)
        ASSERT_LE(std::abs(out.getSample(0, i)), std::abs(fixture.source.getSample(0, i)) + 1e-7f) << i;
    // The fade-in reaches silence after 5 ms and not before.
    EXPECT_NE(out.getSample(0, first + rampSamples - 10), 0.0f);
    EXPECT_EQ(out.getSample(0, first + rampSamples), 0.0f);
}

TEST(DeckCensor, PlayMarksOffLeavesTheRegionAlone)
{
    CensorDeck fixture;
    auto& deck = *fixture.deck;
    deck.setCensorRegions(regions({{0.2, 0.5, false}}));
    deck.playMarks.store(false);
    deck.play();
    const auto out = render(deck, 48000);
    EXPECT_EQ(changedSpan(out, fixture.source).first, -1);
}

TEST(DeckCensor, ReverseRegionPlaysTheLeadUpBackwards)
{
    CensorDeck fixture;
    auto& deck = *fixture.deck;
    deck.setCensorRegions(regions({{1.0, 1.5, true}}));
    deck.play();
    const auto out = render(deck, 2 * 48000);
    const auto [first, last] = changedSpan(out, fixture.source);
    ASSERT_GT(first, 0);

    // Once fully wet, sample first + k is the source read backwards from the anchor,
    // the end of the block in which the censor went down.
    const int wetStart = first + rampSamples;
    int offset = 1000;
    for (int candidate = blockSize - 16; candidate <= blockSize + 16 && offset == 1000; ++candidate)
    {
        bool match = true;
        for (int k = 0; k < 32 && match; ++k)
            match = std::abs(out.getSample(0, wetStart + k) -
                             fixture.source.getSample(0, first + candidate - rampSamples - k)) < 1e-4f;
        if (match)
            offset = candidate;
    }
    ASSERT_NE(offset, 1000);
    for (int k = 0; k < 20000; ++k)
        ASSERT_NEAR(out.getSample(0, wetStart + k), fixture.source.getSample(0, first + offset - rampSamples - k),
                    1e-4f)
            << k;
}

TEST(DeckCensor, HandPressCapturesARegionWithItsLeadIn)
{
    CensorDeck fixture;
    auto& deck = *fixture.deck;
    deck.markWhileHeld.store(true);
    deck.censorMode.store(0);
    deck.play();
    render(deck, 48000);

    LogCapture log;
    const double pressed = deck.getPositionSeconds();
    deck.setCensor(true);
    EXPECT_TRUE(log.contains("deck 1: censor down, silence, at "));
    render(deck, 24000);
    const double released = deck.getPositionSeconds();
    deck.setCensor(false);
    EXPECT_TRUE(log.contains("deck 1: censor up after "));
    EXPECT_TRUE(log.contains(" samples covered"));

    const auto captured = deck.takeCapturedRegion();
    EXPECT_NEAR(captured.startSeconds, pressed - 0.2, 1e-9);
    EXPECT_NEAR(captured.endSeconds, released, 1e-9);
    EXPECT_FALSE(captured.reverse);
    const auto again = deck.takeCapturedRegion();
    EXPECT_EQ(again.startSeconds, 0.0);
    EXPECT_EQ(again.endSeconds, 0.0);

    // A press on a paused deck moves nothing and captures nothing.
    deck.pause();
    render(deck, blockSize);
    deck.setCensor(true);
    render(deck, 4800);
    deck.setCensor(false);
    EXPECT_EQ(deck.takeCapturedRegion().endSeconds, 0.0);
}

TEST(DeckCensor, ReverseBeyondTheRingIsSilenceAndCounted)
{
    CensorDeck fixture;
    auto& deck = *fixture.deck;
    deck.setPosition(48000);
    settle();
    deck.play();
    render(deck, 12000); // 0.25 s in the ring
    LogCapture log;
    deck.setCensor(true);
    const auto out = render(deck, 24000);
    // After the quarter second of ring audio the output is silent.
    EXPECT_EQ(out.getMagnitude(0, 14000, 10000), 0.0f);
    EXPECT_GT(out.getMagnitude(0, 1000, 10000), 0.1f);
    deck.setCensor(false);
    EXPECT_TRUE(log.contains(" samples with no ring"));
    EXPECT_FALSE(log.contains(" 0 samples with no ring"));
}

TEST(DeckCensor, StemLevelSetterRules)
{
    DeckFixture fixture;
    auto& deck = *fixture.deck;
    deck.setStemLevel(2, 1.7f);
    EXPECT_EQ(deck.getStemLevel(2), 1.0f);
    deck.setStemLevel(1, -0.5f);
    EXPECT_EQ(deck.getStemLevel(1), 0.0f);
    deck.setStemLevel(4, 0.5f);
    EXPECT_EQ(deck.getStemLevel(-1), 0.0f);
    EXPECT_EQ(deck.getStemLevel(4), 0.0f);
}
} // namespace zorvan
