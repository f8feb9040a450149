#include "engine/devices/DriftRing.h"

#include "tests/support/TestSupport.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvan
{
namespace
{
std::vector<float> ramp(int count, float first = 0.0f)
{
    std::vector<float> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = first + static_cast<float>(i);
    return values;
}

int writeMono(DriftRing& ring, const std::vector<float>& values)
{
    const float* channels[] = {values.data()};
    return ring.write(channels, static_cast<int>(values.size()));
}

TEST(DriftRing, PrepareLimitsTheTargetToHalfTheCapacity)
{
    struct Case
    {
        int channels, capacity, target, expectedChannels, expectedCapacity, expectedTarget;
    };
    const Case cases[] = {
        {2, 1000, 800, 2, 1000, 500},
        {2, 1000, -5, 2, 1000, 0},
        {2, 1000, 300, 2, 1000, 300},
        {-1, -7, 10, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        DriftRing ring;
        ring.prepare(c.channels, c.capacity, c.target);
        EXPECT_EQ(ring.getChannels(), c.expectedChannels);
        EXPECT_EQ(ring.getCapacity(), c.expectedCapacity);
        EXPECT_EQ(ring.getTargetFill(), c.expectedTarget);
        EXPECT_EQ(ring.getFill(), 0);
    }
}

TEST(DriftRing, NominalRatioIsClamped)
{
    DriftRing ring;
    ring.setNominalRatio(10.0);
    EXPECT_DOUBLE_EQ(ring.getNominalRatio(), 4.0);
    ring.setNominalRatio(0.1);
    EXPECT_DOUBLE_EQ(ring.getNominalRatio(), 0.25);
}

TEST(DriftRing, StatsBeforeAnyWriteReportUnity)
{
    DriftRing ring;
    ring.prepare(2, 1024, 256);
    const auto stats = ring.getStats();
    EXPECT_DOUBLE_EQ(stats.measuredRatio, 1.0);
    EXPECT_DOUBLE_EQ(stats.ppm, 0.0);
    EXPECT_EQ(stats.writtenFrames, 0);
}

TEST(DriftRing, WritingPastTheSpaceDropsTheNewestFrames)
{
    DriftRing ring;
    ring.prepare(1, 256, 0);
    EXPECT_EQ(writeMono(ring, ramp(300)), 256);
    const auto stats = ring.getStats();
    EXPECT_EQ(stats.overrunFrames, 44);
    EXPECT_EQ(stats.writtenFrames, 300);
    EXPECT_EQ(stats.fill, 256);

    std::vector<float> out(256);
    float* channels[] = {out.data()};
    EXPECT_EQ(ring.read(channels, 256), 256);
    EXPECT_EQ(out.front(), 0.0f);
    EXPECT_EQ(out.back(), 255.0f);
}

TEST(DriftRing, PlainReadShortOfFramesCopiesWhatThereIsAndCountsTheRest)
{
    DriftRing ring;
    ring.prepare(1, 256, 64);
    writeMono(ring, ramp(30, 1.0f));

    std::vector<float> out(100, 9.0f);
    float* channels[] = {out.data()};
    EXPECT_EQ(ring.read(channels, 100), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 1.0f + static_cast<float>(i));
    for (int i = 30; i < 100; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 0.0f);
    EXPECT_EQ(ring.getStats().underrunFrames, 70);
    EXPECT_EQ(ring.getStats().readFrames, 100);
    EXPECT_FALSE(ring.isPadRequested());
}

TEST(DriftRing, DataSurvivesManyWrapsOfThePlainPath)
{
    DriftRing ring;
    ring.prepare(2, 100, 0);
    std::vector<float> left(37), right(37), outLeft(37), outRight(37);
    float next = 0.0f, expected = 0.0f;
    for (int block = 0; block < 50; ++block)
    {
        for (int i = 0; i < 37; ++i)
        {
            left[static_cast<size_t>(i)] = next;
            right[static_cast<size_t>(i)] = -next;
            next += 1.0f;
        }
        const float* in[] = {left.data(), right.data()};
        ASSERT_EQ(ring.write(in, 37), 37);
        float* out[] = {outLeft.data(), outRight.data()};
        ASSERT_EQ(ring.read(out, 37), 37);
        for (int i = 0; i < 37; ++i)
        {
            ASSERT_EQ(outLeft[static_cast<size_t>(i)], expected);
            ASSERT_EQ(outRight[static_cast<size_t>(i)], -expected);
            expected += 1.0f;
        }
    }
    const auto stats = ring.getStats();
    EXPECT_EQ(stats.underrunFrames + stats.overrunFrames, 0);
}

TEST(DriftRing, NullChannelIsSkippedWhileTheBlockStillCounts)
{
    DriftRing ring;
    ring.prepare(2, 256, 0);
    const auto left = ramp(50, 1.0f);
    const float* in[] = {left.data(), nullptr};
    EXPECT_EQ(ring.write(in, 50), 50);
    EXPECT_EQ(ring.getStats().writtenFrames, 50);

    std::vector<float> outRight(50, 7.0f);
    float* out[] = {nullptr, outRight.data()};
    EXPECT_EQ(ring.read(out, 50), 50);
    EXPECT_EQ(ring.getStats().readFrames, 50);
    for (const auto value : outRight)
        EXPECT_EQ(value, 0.0f); // the skipped channel of the write held silence
}

TEST(DriftRing, CorrectedReadReproducesARampAtTheNominalStep)
{
    // Catmull-Rom is exact on a straight line, so a ramp read at half speed comes back as
    // exact half steps; fill equals target, so no correction is applied.
    DriftRing ring;
    ring.prepare(1, 4096, 1000);
    ring.setNominalRatio(0.5);
    writeMono(ring, ramp(1000));

    std::vector<float> out(64);
    float* channels[] = {out.data()};
    EXPECT_EQ(ring.readCorrected(channels, 64), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], 1.0f + 0.5f * static_cast<float>(i), 1e-4f);
    EXPECT_DOUBLE_EQ(ring.getCorrectionRatio(), 1.0);
    EXPECT_EQ(ring.getFill(), 1000 - 32);
}

TEST(DriftRing, CorrectionFollowsTheFillError)
{
    DriftRing ring;
    ring.prepare(1, 4096, 1000);
    writeMono(ring, std::vector<float>(2000, 0.0f));
    std::vector<float> out(16);
    float* channels[] = {out.data()};
    ring.readCorrected(channels, 16);
    // Fill at twice the target asks for +0.2 %; the smoother moves 1 % of the way.
    EXPECT_NEAR(ring.getCorrectionRatio(), 1.00002, 1e-12);
}

TEST(DriftRing, DryCorrectedReadRequestsAPadThatTheNextWriteFills)
{
    DriftRing ring;
    ring.prepare(1, 1000, 400);
    writeMono(ring, ramp(10));

    std::vector<float> out(64, 9.0f);
    float* channels[] = {out.data()};
    // Three frames of margin stay unread: phases 1..7 are produced, then it is dry.
    EXPECT_EQ(ring.readCorrected(channels, 64), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], static_cast<float>(i + 1), 1e-3f);
    for (int i = 7; i < 64; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 0.0f);
    EXPECT_EQ(ring.getStats().underrunFrames, 57);
    EXPECT_TRUE(ring.isPadRequested());
    // The low fill slowed the step a hair below 1, so the phase ended just short of 8:
    // six frames were consumed and four remain (6, 7, 8, 9).
    EXPECT_EQ(ring.getFill(), 4);

    EXPECT_EQ(writeMono(ring, ramp(5, 100.0f)), 5);
    EXPECT_FALSE(ring.isPadRequested());
    EXPECT_EQ(ring.getFill(), 400 + 5);

    // The padding is silence between what was left and the new frames.
    std::vector<float> all(405);
    float* allChannels[] = {all.data()};
    EXPECT_EQ(ring.read(allChannels, 405), 405);
    EXPECT_EQ(all[0], 6.0f);
    EXPECT_EQ(all[3], 9.0f);
    EXPECT_EQ(all[4], 0.0f);
    EXPECT_EQ(all[399], 0.0f);
    EXPECT_EQ(all[400], 100.0f);
    EXPECT_EQ(all[404], 104.0f);
}

TEST(DriftRing, PrimeToTargetHoldsTargetFramesOfSilence)
{
    DriftRing ring;
    ring.prepare(2, 4096, 1024);
    const auto frames = ramp(5, 1.0f);
    const float* stereo[] = {frames.data(), frames.data()};
    EXPECT_EQ(ring.write(stereo, 5), 5);
    ring.primeToTarget();
    EXPECT_EQ(ring.getFill(), 1024);
    std::vector<float> left(1024, 1.0f), right(1024, 1.0f);
    float* out[] = {left.data(), right.data()};
    EXPECT_EQ(ring.read(out, 1024), 1024);
    EXPECT_EQ(testkit::rms(left.data(), 1024), 0.0);
}

// Two threads paced as two device clocks by a conservative discrete-event schedule: a
// block runs only once every block of the other clock that falls before it has run.
// The ring therefore sees exactly the interleaving two real cards at these rates
// would give, over ten simulated minutes, in a few seconds of real time.
#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer one simulated minute crosses the hand-overs thousands of times;
// how well the correction settles is judged over the full ten in the normal build.
constexpr bool judgeTheSettling = false;
#else
constexpr bool judgeTheSettling = true;
#endif

struct ClockPair
{
    static constexpr int64_t writerRate = 48000;
    static constexpr int64_t readerRate = 48010;
    static constexpr int blockSize = 512;
    static constexpr int64_t seconds = judgeTheSettling ? 600 : 60;
    static constexpr int64_t writerBlocks = seconds * writerRate / blockSize;
    static constexpr int64_t readerBlocks = seconds * readerRate / blockSize;

    std::atomic<int64_t> writerDone{0};
    std::atomic<int64_t> readerDone{0};

    // Writer block w starts at w / writerRate, reader block r at r / readerRate
    // (in units of blockSize frames); cross-multiplied to stay exact.
    bool writerMayRun(int64_t w) const { return w * readerRate <= readerDone.load() * writerRate; }
    bool readerMayRun(int64_t r) const { return r * writerRate < writerDone.load() * readerRate; }

    // The other clock sleeps until a block it waits for has run: spinning would cost a
    // time slice per block on a machine with more threads than cores.
    std::mutex mutex;
    std::condition_variable changed;

    template <typename Condition> void waitFor(Condition mayRun)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, mayRun);
    }

    void finished(std::atomic<int64_t>& done, int64_t blocks)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done.store(blocks);
        }
        changed.notify_one();
    }
};

// Positive-going zero crossings, interpolated between samples, counted as a stream:
// the frequency over a long stretch without keeping the stretch.
struct CrossingCounter
{
    double sampleRate;
    int64_t index = 0;
    float previous = 0.0f;
    int64_t crossings = 0;
    double first = 0.0, last = 0.0;

    void add(float sample)
    {
        if (index > 0 && previous < 0.0f && sample >= 0.0f)
        {
            last = static_cast<double>(index - 1) + previous / (previous - sample);
            if (crossings++ == 0)
                first = last;
        }
        previous = sample;
        ++index;
    }

    double frequency() const { return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0; }
};

TEST(DriftRingClocks, TwoCardsHoldTheFillNearTargetForTenMinutes)
{
    constexpr int target = 8 * ClockPair::blockSize;
    constexpr double toneHz = 997.0;
    DriftRing ring;
    ring.prepare(2, 4 * target, target);
    ring.primeToTarget();
    ClockPair clocks;

    std::thread writer(
        [&]
        {
            std::vector<float> left(ClockPair::blockSize), right(ClockPair::blockSize);
            int64_t frame = 0;
            for (int64_t block = 0; block < ClockPair::writerBlocks; ++block)
            {
                clocks.waitFor([&] { return clocks.writerMayRun(block); });
                for (int i = 0; i < ClockPair::blockSize; ++i, ++frame)
                {
                    const auto phase = 2.0 * M_PI * toneHz * static_cast<double>(frame) / ClockPair::writerRate;
                    left[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(phase));
                    right[static_cast<size_t>(i)] = -left[static_cast<size_t>(i)];
                }
                const float* channels[] = {left.data(), right.data()};
                ring.write(channels, ClockPair::blockSize);
                clocks.finished(clocks.writerDone, block + 1);
            }
            clocks.finished(clocks.writerDone,
                            ClockPair::writerBlocks + ClockPair::readerBlocks); // let the reader finish
        });

    // The second half: several cycles of the slow beat between the two block
    // clocks, which sweeps the fill the reader sees by up to one block.
    constexpr int64_t judgedFrom =
        ClockPair::readerBlocks - ClockPair::seconds / 2 * ClockPair::readerRate / ClockPair::blockSize;
    int64_t minFill = target * 4, maxFill = 0;
    double fillSum = 0.0, ratioSum = 0.0, minRatio = 2.0, maxRatio = 0.0;
    int64_t judgedBlocks = 0;
    CrossingCounter pitch{static_cast<double>(ClockPair::readerRate)};

    std::thread reader(
        [&]
        {
            std::vector<float> left(ClockPair::blockSize), right(ClockPair::blockSize);
            for (int64_t block = 0; block < ClockPair::readerBlocks; ++block)
            {
                clocks.waitFor([&] { return clocks.readerMayRun(block); });
                const auto fill = ring.getFill(); // as the reader sees it
                float* channels[] = {left.data(), right.data()};
                ring.readCorrected(channels, ClockPair::blockSize);
                const auto ratio = ring.getCorrectionRatio();
                minRatio = std::min(minRatio, ratio);
                maxRatio = std::max(maxRatio, ratio);
                if (block >= judgedFrom)
                {
                    minFill = std::min(minFill, fill);
                    maxFill = std::max(maxFill, fill);
                    fillSum += static_cast<double>(fill);
                    ratioSum += ratio;
                    ++judgedBlocks;
                    for (const auto sample : left)
                        pitch.add(sample);
                }
                clocks.finished(clocks.readerDone, block + 1);
            }
        });
    writer.join();
    reader.join();

    const auto stats = ring.getStats();
    EXPECT_EQ(stats.underrunFrames, 0);
    EXPECT_EQ(stats.overrunFrames, 0);
    EXPECT_GE(minRatio, 0.998);
    EXPECT_LE(maxRatio, 1.002);
    if (!judgeTheSettling)
        return;

    // A proportional correction holds a small steady offset: 208 ppm of drift needs the
    // fill about a tenth of the target low.
    EXPECT_NEAR(fillSum / judgedBlocks, target, 0.15 * target);
    EXPECT_GT(minFill, target / 2);
    EXPECT_LT(maxFill, target * 3 / 2);

    // The correction never leaves its bound (above) and, on average, settles on the ratio
    // of the two clocks.
    constexpr double clockRatio = double(ClockPair::writerRate) / ClockPair::readerRate;
    EXPECT_NEAR(ratioSum / judgedBlocks, clockRatio, 15e-6);

    // Heard at the reader's clock the tone keeps its pitch; uncorrected it would be
    // 0.2 Hz sharp.
    EXPECT_NEAR(pitch.frequency(), toneHz, 0.02);
}
} // namespace
} // namespace zorvan
