// The deck's read-ahead on its own, over a track in memory whose reads can be stalled
// like a slow disk: what a jump finds ready, what it does not, and that no frame ever
// plays at the wrong place while the reader and the audio thread cross.
#include "engine/deck/ReadAheadSource.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <random>
#include <thread>

namespace zorvan
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Each frame's value tells where it came from: left is the frame number itself (exact in
// a float below 2^24), right its negative; scaled down for the splitter, whose powers of
// four would not hold such numbers.
juce::AudioBuffer<float> numberedTrack(double seconds, float scale)
{
    const int frames = (int)(seconds * rate);
    juce::AudioBuffer<float> track(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        track.setSample(0, i, (float)(i + 1) * scale);
        track.setSample(1, i, -(float)(i + 1) * scale);
    }
    return track;
}

// The track in memory, read on the reader thread; a closed gate stalls every read until
// it opens, as a disk that does not answer.
class GatedTrack : public juce::PositionableAudioSource
{
public:
    explicit GatedTrack(juce::AudioBuffer<float>& audio) : memory(audio, false, false) {}

    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (slowReads.load())
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        // Before the start a file reader gives silence, and the reader asks for it: a jump
        // target at 0 is held with its lead-in.
        const auto position = memory.getNextReadPosition();
        const int before = (int)juce::jlimit<juce::int64>(0, info.numSamples, -position);
        info.buffer->clear(info.startSample, before);
        memory.setNextReadPosition(position + before);
        if (before < info.numSamples)
            memory.getNextAudioBlock(
                juce::AudioSourceChannelInfo(info.buffer, info.startSample + before, info.numSamples - before));
        reads.fetch_add(1);
    }
    void setNextReadPosition(juce::int64 position) override { memory.setNextReadPosition(position); }
    juce::int64 getNextReadPosition() const override { return memory.getNextReadPosition(); }
    juce::int64 getTotalLength() const override { return memory.getTotalLength(); }
    bool isLooping() const override { return false; }
    void setLooping(bool) override {}

    // Waits until the reader has read nothing for ten polls in a row (0.3 s): it has all
    // it wants. One quiet poll is not enough where the reader's thread can lose the
    // processor for longer than that on a loaded machine.
    void waitUntilIdle()
    {
        int last = reads.load(), quietPolls = 0;
        for (int tries = 0; tries < 400 && quietPolls < 10; ++tries)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const int now = reads.load();
            quietPolls = now == last ? quietPolls + 1 : 0;
            last = now;
        }
    }

    std::atomic<bool> open{true};
    std::atomic<bool> slowReads{false};
    std::atomic<int> reads{0};

private:
    juce::MemoryAudioSource memory;
};

struct Rig
{
    explicit Rig(double seconds = 40.0, const ReadAheadSource::StemLevels* levels = nullptr)
        : audio(numberedTrack(seconds, levels != nullptr ? 1.0e-7f : 1.0f)), track(audio)
    {
        thread.startThread();
        ReadAheadSource::Layout layout;
        layout.numChannels = 2;
        layout.aheadFrames = (int)(8 * rate);
        layout.behindFrames = (int)(8 * rate);
        layout.jumpTargetFrames = (int)(0.4 * rate);
        layout.sampleRate = rate;
        layout.liveSplitLevels = levels;
        source = std::make_unique<ReadAheadSource>(track, thread, layout);
        source->prepareToPlay(block, rate);
    }

    ~Rig()
    {
        track.open = true;
        source.reset();
        thread.stopThread(2000);
    }

    // One block as the transport takes it, and the first frame that is not the track's
    // frame at its place (-1 when every frame is).
    int playBlock(std::int64_t expectedStart, int frames = block)
    {
        juce::AudioBuffer<float> out(2, frames);
        out.clear();
        source->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, frames));
        for (int i = 0; i < frames; ++i)
            if (out.getSample(0, i) != (float)(expectedStart + i + 1) ||
                out.getSample(1, i) != -(float)(expectedStart + i + 1))
                return i;
        return -1;
    }

    juce::AudioBuffer<float> audio;
    GatedTrack track;
    juce::TimeSliceThread thread{"zorvan deck reader"};
    std::unique_ptr<ReadAheadSource> source;
};

std::int64_t frameAt(double seconds)
{
    return (std::int64_t)(seconds * rate);
}
} // namespace

TEST(ReadAheadSource, JumpsIntoWhatItKeptOrHoldsReadyPlayAtOnceWithTheDiskStalled)
{
    Rig rig;
    rig.source->setJumpTarget(JumpTargetBuffers::firstHotCueSlot + 3, frameAt(31.0));
    rig.source->setNextReadPosition(frameAt(10.0));
    ASSERT_TRUE(rig.source->waitForReadAhead(block, 5000));
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE(rig.source->waitForReadAhead(block, 5000)); // faster than real time
        ASSERT_EQ(rig.playBlock(frameAt(10.0) + i * block), -1) << "block " << i;
    }
    rig.track.waitUntilIdle();
    rig.track.open = false;

    struct Jump
    {
        const char* what;
        double seconds;
        bool ready;
    };
    const Jump jumps[] = {
        {"back into the loop just played", 10.5, true},
        {"back to what was played before the jump", 11.9, true},
        {"a few beats ahead, inside the read-ahead", 16.0, true},
        {"to the hot cue far ahead", 31.0, true},
        {"back to the hot cue", 31.0, true},
        {"somewhere nobody named", 25.0, false},
    };
    int late = 0;
    for (const auto& jump : jumps)
    {
        rig.source->setNextReadPosition(frameAt(jump.seconds));
        const int wrong = rig.playBlock(frameAt(jump.seconds));
        if (jump.ready)
        {
            EXPECT_EQ(wrong, -1) << jump.what;
        }
        else
        {
            EXPECT_EQ(wrong, 0) << jump.what;
            ++late;
        }
        EXPECT_EQ(rig.source->takeLateStarts(), jump.ready ? 0 : 1) << jump.what;
    }
    EXPECT_EQ(late, 1);

    // The disk answers again: the place nobody named arrives, and playing goes on.
    rig.track.open = true;
    rig.source->setNextReadPosition(frameAt(25.0));
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(rig.source->waitForReadAhead(block, 5000));
        EXPECT_EQ(rig.playBlock(frameAt(25.0) + i * block), -1) << "block " << i;
    }
    EXPECT_EQ(rig.source->takeLateStarts(), 0);
}

TEST(ReadAheadSource, AJumpTargetCarriesTheJumpUntilTheRingHasCaughtUp)
{
    Rig rig;
    rig.source->setJumpTarget(JumpTargetBuffers::cuePointSlot, frameAt(30.0));
    ASSERT_TRUE(rig.source->waitForReadAhead(block, 5000));
    rig.track.waitUntilIdle();

    // With the reader stalled the target's own frames last 0.4 s, then silence counts.
    rig.track.open = false;
    rig.source->setNextReadPosition(frameAt(30.0));
    const int heldBlocks = (int)(0.4 * rate) / block;
    for (int i = 0; i < heldBlocks; ++i)
        ASSERT_EQ(rig.playBlock(frameAt(30.0) + i * block), -1) << "block " << i;
    EXPECT_NE(rig.playBlock(frameAt(30.0) + heldBlocks * block), -1);
    EXPECT_EQ(rig.source->takeLateStarts(), 1);

    // With the reader running the jump never runs dry.
    rig.track.open = true;
    rig.source->setNextReadPosition(frameAt(5.0));
    ASSERT_TRUE(rig.source->waitForReadAhead(block, 5000));
    rig.track.waitUntilIdle();
    rig.source->setNextReadPosition(frameAt(30.0));
    // At the sound card's pace, as the jump is heard.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3 * heldBlocks; ++i)
    {
        ASSERT_EQ(rig.playBlock(frameAt(30.0) + i * block), -1) << "block " << i;
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds((std::int64_t)((i + 1) * block * 1.0e6 / rate)));
    }
    EXPECT_EQ(rig.source->takeLateStarts(), 0);
}

// The audio thread jumps all over the track (back into what was kept, ahead, to targets
// the message thread keeps moving, far away) with blocks of every size, while the reader
// reads slowly: a frame is either the track's frame at its place or silence, and silence
// only ever ends a block (nothing old or torn in between).
TEST(ReadAheadSource, NoFramePlaysAtAWrongPlaceWhileReaderAndAudioCross)
{
    Rig rig(60.0);
    rig.track.slowReads = true;
    std::atomic<bool> done{false};
    std::atomic<int> wrongFrames{0}, blocks{0};

    std::thread audio(
        [&]
        {
            std::mt19937 random(7);
            std::int64_t at = 0;
            juce::AudioBuffer<float> out(2, 3000);
            for (int n = 0; n < 20000; ++n)
            {
                const int kind = (int)(random() % 10);
                if (kind == 0)
                    at = std::max<std::int64_t>(0, at - (std::int64_t)(random() % (int)(9 * rate)));
                else if (kind == 1)
                    at += (std::int64_t)(random() % (int)(9 * rate));
                else if (kind == 2)
                    at = (std::int64_t)(random() % (int)(58 * rate));
                else if (kind == 3)
                    at = frameAt((double)(random() % 10) * 5.0);
                if (kind <= 3)
                    rig.source->setNextReadPosition(at);
                const int frames = 1 + (int)(random() % 2999);
                out.clear();
                rig.source->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, frames));
                bool silent = false;
                for (int i = 0; i < frames; ++i)
                {
                    const float left = out.getSample(0, i);
                    const auto expected = at + i + 1;
                    const bool inTrack = expected <= rig.audio.getNumSamples();
                    if (left == 0.0f && out.getSample(1, i) == 0.0f)
                        silent = true;
                    else if (silent || !inTrack || left != (float)expected || out.getSample(1, i) != -left)
                        wrongFrames.fetch_add(1);
                }
                at += frames;
                blocks.fetch_add(1);
                if (n % 16 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            done = true;
        });

    std::mt19937 random(11);
    while (!done.load())
    {
        rig.source->setJumpTarget((int)(random() % JumpTargetBuffers::slotCount),
                                  frameAt((double)(random() % 10) * 5.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    audio.join();
    EXPECT_EQ(wrongFrames.load(), 0);
    EXPECT_EQ(blocks.load(), 20000);
}

// Split live with every level at 0.99, the processed signal is the dry one scaled by 0.99
// at the same place: no frame of lag, from the first block the splitter is heard (it
// sleeps while every level is at full) and in the first block after a jump.
TEST(ReadAheadSource, TheLiveSplitIsInTimeWithTheDrySignalAlsoAfterAJump)
{
    ReadAheadSource::StemLevels levels;
    for (auto& level : levels)
        level.store(1.0f);
    Rig rig(40.0, &levels);
    rig.source->setNextReadPosition(frameAt(1.0));
    const auto blockError = [&](std::int64_t start, float expected)
    {
        EXPECT_TRUE(rig.source->waitForReadAhead(block, 5000)); // faster than real time
        juce::AudioBuffer<float> out(2, block);
        rig.source->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
        double worst = 0.0;
        for (int i = 0; i < block; ++i)
            worst = std::max(worst, std::abs(out.getSample(0, i) / (1.0e-7 * (double)(start + i + 1)) - expected));
        return worst;
    };
    for (int i = 0; i < 40; ++i)
        EXPECT_LT(blockError(frameAt(1.0) + i * block, 1.0f), 1e-6) << "block " << i;

    // The levels move: while the processed signal fades in over 20 ms the output lies
    // between the dry signal and 0.99 of it, never anything else.
    for (auto& level : levels)
        level.store(0.99f);
    EXPECT_LT(blockError(frameAt(1.0) + 40 * block, 0.995f), 0.0051);

    const auto worstError = [&](std::int64_t start, int frames)
    {
        EXPECT_TRUE(rig.source->waitForReadAhead(frames, 5000)); // faster than real time
        juce::AudioBuffer<float> out(2, frames);
        rig.source->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, frames));
        double worst = 0.0;
        for (int i = 0; i < frames; ++i)
            worst = std::max(worst, std::abs(out.getSample(0, i) / (1.0e-7 * (double)(start + i + 1)) - 0.99));
        return worst;
    };
    rig.source->setNextReadPosition(frameAt(2.0));
    // After the 20 ms fade in.
    for (int i = 0; i < 20; ++i)
        worstError(frameAt(2.0) + i * block, block);
    EXPECT_LT(worstError(frameAt(2.0) + 20 * block, block), 1e-4);

    for (const double seconds : {1.0, 3.5, 20.0})
    {
        rig.source->setNextReadPosition(frameAt(seconds));
        EXPECT_LT(worstError(frameAt(seconds), block), 1e-4) << seconds;
    }
}
} // namespace zorvan
