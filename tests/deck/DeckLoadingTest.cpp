/*
 * Checks how a deck takes on a track, refuses one and gives one up. Asynchronous loads are
 * followed by pumping messages until a callback or a log line turns up, and where a callback must
 * not come, the test checks that its flag or counter stayed untouched. The stem test compares
 * rendered samples with the stem file, and the unload test expects plain silence.
 */
#include "tests/deck/DeckHarness.h"

#include "engine/formats/StemCache.h"
#include "engine/services/streaming/ProviderRegistry.h"

namespace zorvan
{
using namespace decktest;

// No messages are pumped between the two calls, so the first load gets no turn of the message loop
// before the second replaces it.
TEST(DeckLoading, SupersededAsyncLoadDeliversOnlyTheSecond)
{
    DeckFixture fixture;
    const auto first = fixture.writeTrack("first.wav", fixtures::tone(440.0, 2.0, deviceRate));
    const auto second = fixture.writeTrack("second.wav", fixtures::tone(880.0, 3.0, deviceRate));
    LogCapture log;
    int firstCalls = 0, secondCalls = 0;
    bool secondResult = false;
    fixture.deck->loadTrackAsync(first.getFullPathName().toStdString(), [&](bool) { ++firstCalls; });
    fixture.deck->loadTrackAsync(second.getFullPathName().toStdString(),
                                 [&](bool ok)
                                 {
                                     ++secondCalls;
                                     secondResult = ok;
                                 });
    // Waits for both events, because the second load's callback and the line about the dropped
    // first load may come in either order.
    ASSERT_TRUE(
        pumpMessagesUntil([&] { return secondCalls == 1 && log.count("load superseded, dropped") == 1; }, 10000));
    // The predicate never holds, so this pumps for the full 200 ms and gives a stray callback from
    // the first load time to show up.
    pumpMessagesUntil([] { return false; }, 200);
    EXPECT_EQ(firstCalls, 0);
    EXPECT_TRUE(secondResult);
    EXPECT_EQ(fixture.deck->getCurrentTrackPath(), second.getFullPathName().toStdString());
    // 3 s at 48000 Hz make 144000 samples. The first track would give 96000.
    EXPECT_EQ(fixture.deck->getTotalSamples(), 144000);
    EXPECT_EQ(log.count("Deck 1: loaded second.wav  48000 Hz  2 ch  3.00 s  commit "), 1);
}

TEST(DeckLoading, SynchronousLoadMakesPendingAsyncLoadStale)
{
    DeckFixture fixture;
    const auto first = fixture.writeTrack("first.wav", fixtures::tone(440.0, 2.0, deviceRate));
    const auto second = fixture.writeTrack("second.wav", fixtures::tone(880.0, 1.0, deviceRate));
    LogCapture log;
    bool called = false;
    fixture.deck->loadTrackAsync(first.getFullPathName().toStdString(), [&](bool) { called = true; });
    ASSERT_TRUE(fixture.deck->loadTrack(second.getFullPathName().toStdString()));
    // The pending load ends with a log line alone. Its callback is not even called with false, so
    // code that waits for the callback would wait in vain after a synchronous load.
    ASSERT_TRUE(pumpMessagesUntil([&] { return log.contains("load superseded, dropped"); }, 10000));
    EXPECT_FALSE(called);
    EXPECT_EQ(fixture.deck->getCurrentTrackPath(), second.getFullPathName().toStdString());
}

// The test builds its own decks instead of using the fixture, since each must be destroyed while
// its load may still be running. The 20 s file makes the load long enough for that.
TEST(DeckLoading, DeckDestroyedDuringItsLoadNeitherCommitsNorCallsBack)
{
    testkit::TempFolder folder;
    const auto file = folder.file("long.wav");
    ASSERT_TRUE(fixtures::writeWav(file, fixtures::noise(20.0, deviceRate), deviceRate));
    installLogCapture();
    juce::MessageManager::getInstance();
    for (int round = 0; round < 5; ++round)
    {
        bool called = false;
        auto deck = std::make_unique<DeckProcessor>(3);
        deck->prepare(deviceRate, blockSize);
        deck->loadTrackAsync(file.getFullPathName().toStdString(), [&](bool) { called = true; });
        // Rounds 0, 2 and 4 destroy the deck at once, rounds 1 and 3 after 1 ms and 3 ms, so the
        // destruction meets the load at different stages.
        if (round % 2 == 1)
            juce::Thread::sleep(round);
        deck.reset();
        // Pumped while the flag is still in scope, so a late callback would be noticed in its own
        // round.
        pumpMessagesUntil([] { return false; }, 100);
        EXPECT_FALSE(called);
    }
}

TEST(DeckLoading, RefusalsLeaveThePreviousTrackPlaying)
{
    DeckFixture fixture;
    const auto good = fixture.writeTrack("good.wav", fixtures::tone(440.0, 2.0, deviceRate));
    ASSERT_TRUE(fixture.load(good));
    fixture.deck->play();
    const auto bogus = fixture.folder.file("bogus.xyz");
    bogus.replaceWithText("not audio");

    const std::string streaming = "tidal:track:12345";
    struct Case
    {
        std::string path;
        juce::String expectedLine;
    };
    // The cases are a streaming address, a path with no file, and an existing file of an unknown
    // type. The last expected line stops before the list of supported formats, so a change to that
    // list does not break the test.
    const std::vector<Case> cases = {
        {streaming, "Deck 1: " + streamingServiceName(streaming) +
                        " does not license audio to this application - tidal:track:12345"},
        {fixture.folder.file("missing.wav").getFullPathName().toStdString(),
         "Deck 1: file not found - " + fixture.folder.file("missing.wav").getFullPathName()},
        {bogus.getFullPathName().toStdString(), "Deck 1: unsupported format - bogus.xyz  (supported: "},
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        // Starts as true, so the false checked below can only come from the callback.
        bool result = true;
        bool called = false;
        fixture.deck->loadTrackAsync(c.path,
                                     [&](bool ok)
                                     {
                                         called = true;
                                         result = ok;
                                     });
        ASSERT_TRUE(pumpMessagesUntil([&] { return called; }, 10000)) << c.path;
        EXPECT_FALSE(result);
        EXPECT_TRUE(log.contains(c.expectedLine)) << log.lines().joinIntoString("\n");
        EXPECT_EQ(fixture.deck->getCurrentTrackPath(), good.getFullPathName().toStdString());
        EXPECT_EQ(fixture.deck->getPlaybackState(), 1);
    }
}

TEST(DeckLoading, ReadyStemFileReplacesTheTrackAndLevelsShapeIt)
{
    DeckFixture fixture;
    const auto track = fixture.writeTrack("song.wav", fixtures::tone(440.0, 3.0, deviceRate));
    LogCapture log;
    ASSERT_TRUE(fixture.load(track));
    EXPECT_TRUE(log.contains("Deck 1: no stem cache at " + StemCache::fileFor(track).getFullPathName()));
    EXPECT_FALSE(fixture.deck->hasStemsData());

    const auto stems = fixtures::eightChannelStems(3.0, deviceRate);
    // Written exactly where the deck looked during the first load, so loading the same track again
    // finds it.
    ASSERT_TRUE(fixtures::writeWav(StemCache::fileFor(track), stems, deviceRate, 24));
    ASSERT_TRUE(fixture.load(track));
    EXPECT_TRUE(log.contains("Deck 1: stems from " + StemCache::fileFor(track).getFullPathName()));
    EXPECT_TRUE(fixture.deck->hasStemsData());
    EXPECT_EQ(fixture.deck->getCurrentTrackPath(), track.getFullPathName().toStdString());

    auto& deck = *fixture.deck;
    deck.play();
    // All levels at 1: the sum of the four stereo stems.
    auto out = render(deck, 4800);
    // The expected samples are read back from the file, because the deck plays what 24-bit storage
    // kept and not the buffer in memory.
    juce::AudioBuffer<float> file;
    double rate = 0.0;
    ASSERT_TRUE(fixtures::readAudio(StemCache::fileFor(track), file, rate));
    for (int i = 0; i < 4800; ++i)
    {
        float left = 0.0f;
        for (int s = 0; s < 4; ++s)
            left += file.getSample(2 * s, i);
        ASSERT_NEAR(out.getSample(0, i), left, 1e-6f) << i;
    }

    // Vocals (channels 6 and 7, 800 Hz) off, the rest halved.
    const std::vector<float> levels{0.5f, 0.5f, 0.5f, 0.0f};
    // Levels change between two renders and must hold in full from the next sample on: the
    // comparison starts at i = 0 and leaves no room for a fade.
    for (int s = 0; s < 4; ++s)
        deck.setStemLevel(s, levels[(size_t)s]);
    out = render(deck, 4800);
    for (int i = 0; i < 4800; ++i)
    {
        float expectedLeft = 0.0f, expectedRight = 0.0f;
        for (int s = 0; s < 4; ++s)
        {
            // The deck has already played 4800 samples, so output sample 0 belongs to file sample
            // 4800. Stem s lies in channels 2s and 2s + 1, which puts the muted vocals in 6 and 7.
            expectedLeft += levels[(size_t)s] * file.getSample(2 * s, 4800 + i);
            expectedRight += levels[(size_t)s] * file.getSample(2 * s + 1, 4800 + i);
        }
        ASSERT_NEAR(out.getSample(0, i), expectedLeft, 1e-6f) << i;
        ASSERT_NEAR(out.getSample(1, i), expectedRight, 1e-6f) << i;
    }
}

TEST(DeckLoading, UnloadEjectsAndRendersSilence)
{
    DeckFixture fixture;
    ASSERT_TRUE(fixture.load(fixture.writeTrack("a.wav", fixtures::tone(440.0, 1.0, deviceRate))));
    fixture.deck->play();
    LogCapture log;
    fixture.deck->unloadTrack();
    EXPECT_TRUE(log.contains("Deck 1: ejected"));
    EXPECT_EQ(fixture.deck->getPlaybackState(), 0);
    EXPECT_TRUE(fixture.deck->getCurrentTrackPath().empty());
    // The deck was playing when the track was ejected, so this also covers rendering with nothing
    // loaded after a sudden stop.
    EXPECT_EQ(render(*fixture.deck, 1024).getMagnitude(0, 1024), 0.0f);
}
} // namespace zorvan
