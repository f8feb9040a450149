/*
 * Feeds generated noise and sines through the live splitter and compares what comes out with what
 * went in. Full levels and an unprepared splitter must return the exact samples, while equal
 * levels below full must return a delayed, scaled copy. The tone tests compare RMS levels at the
 * end of the signal, where the fade-in and the delay no longer count.
 */
#include "engine/deck/LiveStemSplitter.h"
#include "tests/support/TestSupport.h"

#include <cmath>

namespace zorvan
{
namespace
{
constexpr double rate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

Stereo sine(double frequency, int samples, float leftGain, float rightGain)
{
    Stereo s;
    for (int i = 0; i < samples; ++i)
    {
        const auto v = (float)(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
        s.left.push_back(v * leftGain);
        s.right.push_back(v * rightGain);
    }
    return s;
}

// Takes the input by value because the splitter writes over the samples it is given, so the
// caller's signal stays intact for comparison. The last block may be short: 48000 samples in
// blocks of 333 end with one of 48.
Stereo runSplitter(Stereo input, std::array<float, 4> gains, int block = 512)
{
    LiveStemSplitter splitter;
    splitter.prepare(rate);
    const int n = (int)input.left.size();
    for (int done = 0; done < n; done += block)
        splitter.process(input.left.data() + done, input.right.data() + done, std::min(block, n - done), gains.data());
    return input;
}

// The signal must hold at least tail samples, or the pointer would start before its data.
double tailRms(const std::vector<float>& signal, int tail)
{
    return testkit::rms(signal.data() + signal.size() - (size_t)tail, tail);
}
} // namespace

TEST(LiveStemSplitter, AllLevelsAtFullPassTheInputUntouched)
{
    const auto input = fixtures::noise(1.0, rate, 2);
    Stereo s{std::vector<float>(input.getReadPointer(0), input.getReadPointer(0) + input.getNumSamples()),
             std::vector<float>(input.getReadPointer(1), input.getReadPointer(1) + input.getNumSamples())};
    const auto out = runSplitter(s, {1.0f, 1.0f, 1.0f, 1.0f}, 333);
    EXPECT_EQ(out.left, s.left);
    EXPECT_EQ(out.right, s.right);
}

TEST(LiveStemSplitter, EqualLevelsGiveTheInputDelayedByOneFrameAndScaled)
{
    const int n = 48000;
    const auto input = fixtures::noise(1.0, rate, 2);
    Stereo s{std::vector<float>(input.getReadPointer(0), input.getReadPointer(0) + n),
             std::vector<float>(input.getReadPointer(1), input.getReadPointer(1) + n)};
    // Levels just below 1 are needed here, since four levels of exactly 1 return the input without
    // delay.
    const auto out = runSplitter(s, {0.99f, 0.99f, 0.99f, 0.99f});
    // After the 20 ms fade has settled (wet within 1e-6 of 1) the output is the input
    // from 2048 samples earlier at 0.99.
    double worst = 0.0;
    for (int i = 24000; i < n; ++i)
        worst = std::max(worst, std::abs(out.left[(size_t)i] - 0.99 * s.left[(size_t)(i - 2048)]));
    EXPECT_LT(worst, 1e-3);
}

TEST(LiveStemSplitter, VocalLevelFollowsCentrednessInsideTheVocalBand)
{
    const int n = 48000;
    // The last 12000 samples hold 250 whole cycles of 1000 Hz, so the delay's phase shift does not
    // alter the RMS.
    const double inputRms = tailRms(sine(1000.0, n, 1.0f, 1.0f).left, 12000);

    const auto centred = runSplitter(sine(1000.0, n, 1.0f, 1.0f), {1.0f, 1.0f, 1.0f, 0.0f});
    EXPECT_LT(tailRms(centred.left, 12000), 0.1 * inputRms);

    // One channel only: centredness 0.5, cubed 0.125, so seven eighths remain.
    const auto sided = runSplitter(sine(1000.0, n, 1.0f, 0.0f), {1.0f, 1.0f, 1.0f, 0.0f});
    EXPECT_NEAR(tailRms(sided.left, 12000) / inputRms, 0.875, 0.05);
    // The right input is silent, so sound here would have leaked from the left.
    EXPECT_LT(tailRms(sided.right, 12000), 0.01 * inputRms);
}

TEST(LiveStemSplitter, LowToneFollowsTheBassLevel)
{
    const int n = 48000;
    const double inputRms = tailRms(sine(60.0, n, 1.0f, 1.0f).left, 12000);
    const auto out = runSplitter(sine(60.0, n, 1.0f, 1.0f), {1.0f, 0.25f, 1.0f, 1.0f});
    EXPECT_NEAR(tailRms(out.left, 12000) / inputRms, 0.25, 0.05);
}

TEST(LiveStemSplitter, ProcessBeforePrepareLeavesTheBlockAlone)
{
    LiveStemSplitter splitter;
    std::vector<float> left{0.1f, 0.2f}, right{0.3f, 0.4f};
    const float gains[4] = {0, 0, 0, 0};
    // Zero gains make sure that applying them would change the samples.
    splitter.process(left.data(), right.data(), 2, gains);
    EXPECT_EQ(left, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(right, (std::vector<float>{0.3f, 0.4f}));
}
} // namespace zorvan
