/*
 * Tests DriftRing with simulated clocks: plain loops write and read in turn on one thread, so ten
 * minutes of audio need no device and no waiting. Four kinds of check go into one CheckReport:
 * plain reads that must show the drift, corrected reads that must absorb it, a conversion between
 * sample rates, and an underrun. Each check builds its own ring, so no fill level or count carries
 * over. The priming before each loop matters, because the expected results depend on the starting
 * fill.
 */
#include "app/selftest/MeasurementSelfTests.h"

#include "app/selftest/CheckReport.h"
#include "app/selftest/SelfTestReport.h"
#include "engine/devices/DriftRing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zorvan
{
namespace
{
// 60000 * 480 is 28,800,000 frames, or 600 seconds at 48000 Hz. At 50 ppm the two clocks drift
// 1440 frames apart in that time.
constexpr int passes = 60000; // ten minutes of 480-frame blocks
constexpr int blockFrames = 480;

struct DriftCase
{
    double ppm; // how much faster the reader's clock runs than the writer's
    const char* label;
};

constexpr DriftCase driftCases[] = {
    {0.0, "identical clocks"},
    {50.0, "reader 50 ppm fast"},
    {-50.0, "reader 50 ppm slow"},
};

// A stereo pair of equal-length channel buffers with the pointer arrays the ring takes.
struct StereoBuffer
{
    // The pointers are taken from the vectors of this very object. A copied StereoBuffer would
    // still point into the original's samples, so pass it by reference.
    explicit StereoBuffer(int frames, float value = 0.0f)
        : left((size_t)frames, value), right((size_t)frames, value), pointers{left.data(), right.data()}
    {
    }

    std::vector<float> left, right;
    float* pointers[2];
};

// The reader's clock: how many frames it asks for in each pass of the writer's block, the
// fraction carried so that no frame is lost to rounding over ten minutes.
class ReaderClock
{
public:
    explicit ReaderClock(double ppm) : ratio(1.0 + ppm * 0.000001) {}

    // At 50 ppm a pass wants 480.024 frames. It returns 480 and carries 0.024 until the 42nd pass,
    // where the carry makes the sum 481.008 and one extra frame is asked for.
    int framesThisPass()
    {
        const double wanted = ratio * blockFrames + carry;
        const int frames = (int)wanted;
        carry = wanted - frames;
        return frames;
    }

private:
    double ratio;
    double carry = 0.0;
};

// A fast reader can ask for 481 frames while the output holds 480, so the request is split into
// 480 and 1. Each chunk overwrites the start of the buffer; the samples are discarded, as the
// callers look only at the statistics.
template <typename ReadFunction> void readInChunks(StereoBuffer& output, int frames, ReadFunction&& read)
{
    while (frames > 0)
    {
        const int chunk = std::min(frames, blockFrames);
        read(output.pointers, chunk);
        frames -= chunk;
    }
}

// Shows that the drift is real when nothing corrects it. The ring starts half full with 960 of
// 1920 frames, and 1440 frames of drift exceed that margin: a fast reader must run it dry, a slow
// one must overfill it, and equal clocks must do neither.
void checkUncorrected(selftest::CheckReport& report, const DriftCase& drift)
{
    using namespace selftest;
    DriftRing ring;
    ring.prepare(2, 1920, 960);
    StereoBuffer steady(960, 0.25f), output(blockFrames);
    ring.write(steady.pointers, 960);
    // The counts start after the priming write, so those 960 frames are not mistaken for drift.
    ring.resetStats();

    ReaderClock clock(drift.ppm);
    for (int pass = 0; pass < passes; ++pass)
    {
        ring.write(steady.pointers, blockFrames);
        readInChunks(output, clock.framesThisPass(),
                     [&ring](float* const* channels, int frames) { ring.read(channels, frames); });
    }

    const auto stats = ring.getStats();
    const bool starved = stats.underrunFrames > 0, spilled = stats.overrunFrames > 0;
    // Demands the right fault and the absence of the other one. The measured drift must also lie
    // within 0.5 ppm of the simulated one.
    const bool rightWay = drift.ppm > 0.0   ? starved && !spilled
                          : drift.ppm < 0.0 ? spilled && !starved
                                            : !starved && !spilled;
    report.check(rightWay && std::abs(stats.ppm - drift.ppm) < 0.5,
                 padRight(drift.label, 22) + "measured " + cell(stats.ppm, 2, 8) + " ppm" + "   starved " +
                     padLeft(juce::String(stats.underrunFrames), 7) + "   spilled " +
                     padLeft(juce::String(stats.overrunFrames), 7) + "   fill " + juce::String(stats.fill));
}

// Runs the same clocks through readCorrected, which must neither starve nor spill. What counts
// here is the statistics and the correction ratio; the samples that come out are not examined.
void checkCorrected(selftest::CheckReport& report, const DriftCase& drift)
{
    using namespace selftest;
    constexpr int capacity = 24000;
    DriftRing ring;
    ring.prepare(2, capacity, capacity / 2);

    StereoBuffer tone(blockFrames), output(blockFrames);
    const float omega = 2.0f * juce::MathConstants<float>::pi * 440.0f;
    for (int k = 0; k < blockFrames; ++k)
        tone.left[(size_t)k] = tone.right[(size_t)k] = 0.5f * std::sin((float)k * omega / 48000.0f);
    // 25 blocks of 480 frames are 12000, exactly half the capacity, so the ring starts with equal
    // room in both directions.
    for (int i = 0; i < 25; ++i)
        ring.write(tone.pointers, blockFrames);
    ring.resetStats();

    ReaderClock clock(drift.ppm);
    for (int pass = 0; pass < passes; ++pass)
    {
        ring.write(tone.pointers, blockFrames);
        readInChunks(output, clock.framesThisPass(),
                     [&ring](float* const* channels, int frames) { ring.readCorrected(channels, frames); });
    }

    const auto stats = ring.getStats();
    const double appliedPpm = (ring.getCorrectionRatio() - 1.0) * 1000000.0;
    // The fill must end at least 3000 frames, an eighth of the capacity, away from empty and from
    // full. The correction must stay below 2000 ppm, so a ring that holds its level by a large
    // pitch change fails.
    report.check(stats.underrunFrames == 0 && stats.overrunFrames == 0 && std::abs(appliedPpm) < 2000.0 &&
                     stats.fill > 3000 && stats.fill < 21000,
                 "corrected: " + padRight(drift.label, 22) + "starved " +
                     padLeft(juce::String(stats.underrunFrames), 6) + "   spilled " +
                     padLeft(juce::String(stats.overrunFrames), 6) + "   applied " + cell(appliedPpm, 1, 9) + " ppm" +
                     "   fill " + juce::String(stats.fill) + "/" + juce::String(capacity));
}

// Rises through zero per second of the 44100 Hz output, counted from where the tone
// arrives (the primed silence before it is not the tone).
double measuredFrequency(const std::vector<float>& output)
{
    size_t start = 0;
    while (start < output.size() && std::abs(output[start]) <= 0.01f)
        ++start;
    std::int64_t counted = 0, crossings = 0;
    // Counts steps from zero or below to above zero, one per cycle. The test n > start keeps
    // output[n - 1] from reading before the first sample. Output that never exceeds 0.01 leaves
    // nothing to count and gives 0 Hz.
    for (size_t n = start; n < output.size(); ++n)
    {
        ++counted;
        if (output[n] > 0.0f && n > start && output[n - 1] <= 0.0f)
            ++crossings;
    }
    return counted > 0 ? (double)crossings / ((double)counted / 44100.0) : 0.0;
}

// Writes a 440 Hz tone made for 48000 Hz and reads it back as 44100 Hz. If the ratio is right the
// pitch is unchanged; ZORVAN_BREAK_RATIO=1 reaches this function as breakRatio and proves that the
// check can fail.
void checkResampling(selftest::CheckReport& report, bool breakRatio)
{
    using namespace selftest;
    DriftRing ring;
    ring.prepare(2, 28800, 9600);
    // The inverse ratio plays the card pair backwards: the check must then fail.
    ring.setNominalRatio(breakRatio ? 0.91875 : 1.08843537414966);
    ring.primeToTarget();

    constexpr int cycles = 1837;
    // The exact need is about 522.45 input frames per 480 output frames. Writing 525 leaves a
    // surplus of about 2.55 per cycle, some 4700 over the run, so starvation cannot be blamed on
    // too little input.
    constexpr int extraFrames = 45; // 525 written per 480 read: a little over 48000/44100
    StereoBuffer input(blockFrames + extraFrames), output(blockFrames);
    std::vector<float> heard;
    heard.reserve((size_t)cycles * blockFrames);
    // The phase runs on across all cycles; restarting it for each block would put jumps into the
    // tone and spoil the count of crossings.
    double phase = 0.0;
    const double step = 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        for (size_t k = 0; k < input.left.size(); ++k)
        {
            input.left[k] = input.right[k] = (float)std::sin(phase);
            phase += step;
        }
        float* tail[2] = {input.left.data() + blockFrames, input.right.data() + blockFrames};
        ring.write(input.pointers, blockFrames);
        ring.write(tail, extraFrames);
        ring.readCorrected(output.pointers, blockFrames);
        heard.insert(heard.end(), output.left.begin(), output.left.end());
    }

    const double frequency = measuredFrequency(heard);
    // Silence gives 999 cents, which fails the limit instead of taking the logarithm of zero. Four
    // cents at 440 Hz is about 1 Hz.
    const double cents = frequency > 0.0 ? 1200.0 * std::log2(frequency / 440.0) : 999.0;
    const auto stats = ring.getStats();
    report.check(std::abs(cents) < 4.0 && stats.underrunFrames == 0,
                 "48000 -> 44100: 440 Hz came out at " + fixed(frequency, 2) + " Hz (" + fixed(cents, 3) + " cents)" +
                     "   starved " + juce::String(stats.underrunFrames));
}

void checkUnderrun(selftest::CheckReport& report)
{
    DriftRing ring;
    ring.prepare(2, 512, 256);
    // The output starts at 123, so the silent half passes only if the ring writes zeros there
    // itself. Frames left untouched would show as 123.
    StereoBuffer written(256, 0.9f), output(512, 123.0f);
    ring.write(written.pointers, 256);
    ring.read(output.pointers, 512);

    bool silentTail = true;
    for (size_t n = 256; n < 512; ++n)
        silentTail = silentTail && output.left[n] == 0.0f && output.right[n] == 0.0f;
    // Compares with 0.9f exactly, because a plain read must hand the stored samples back
    // unaltered.
    report.check(output.left[0] == 0.9f && output.left[255] == 0.9f && silentTail &&
                     ring.getStats().underrunFrames == 256,
                 "an underrun is silence, and is counted");
}
} // namespace

// The plain cases run before the corrected ones, so the log first shows each drift and then what
// the correction makes of it.
void runDriftTest()
{
    selftest::CheckReport report("clock drift test", "drift");
    for (const auto& drift : driftCases)
        checkUncorrected(report, drift);
    for (const auto& drift : driftCases)
        checkCorrected(report, drift);
    checkResampling(report, juce::SystemStats::getEnvironmentVariable("ZORVAN_BREAK_RATIO", "0") == "1");
    checkUnderrun(report);
    report.finish();
}
} // namespace zorvan
