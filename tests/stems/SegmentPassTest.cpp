// The transformer layer's and the cross-domain transformer's properties (the values are
// checked against the float64 reference, network_reference_test.py), and one segment's
// pass through the whole network with the generated weights: its reports in order and
// a finite result; later segments reusing the first one's scratch.
#include "tools/stems/stemnet/SegmentPass.h"
#include "tests/stems/StemTestSupport.h"
#include "tools/stems/StemTool.h"
#include "tools/stems/stemnet/CommonEncoderLayer.h"
#include "tools/stems/stemnet/CrossTransformerPass.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace stemnet;

namespace
{
tensor3 randomTensor(long d0, long d1, long d2, unsigned seed)
{
    std::srand(seed);
    tensor3 t(d0, d1, d2);
    t.setRandom();
    tensor3 centred = t * t.constant(2.0f) - t.constant(1.0f);
    return centred;
}

tensor1 randomVector(long n, unsigned seed, float centre, float spread)
{
    std::srand(seed);
    tensor1 t(n);
    for (long i = 0; i < n; ++i)
        t(i) = centre + spread * ((float)std::rand() / (float)RAND_MAX - 0.5f);
    return t;
}

// A small layer: C = 16 channels, 8 heads of 2, feed-forward 24 wide.
struct SmallLayer
{
    static constexpr long C = 16;
    tensor1 norm1w = randomVector(C, 1, 1.0f, 0.2f), norm1b = randomVector(C, 2, 0.0f, 0.2f);
    tensor1 norm2w = randomVector(C, 3, 1.0f, 0.2f), norm2b = randomVector(C, 4, 0.0f, 0.2f);
    tensor1 norm3w = randomVector(C, 5, 1.0f, 0.2f), norm3b = randomVector(C, 6, 0.0f, 0.2f);
    tensor1 outw = randomVector(C, 7, 1.0f, 0.2f), outb = randomVector(C, 8, 0.0f, 0.2f);
    Eigen::MatrixXf inProj = Eigen::MatrixXf::Random(3 * C, C) * 0.3f;
    Eigen::VectorXf inBias = Eigen::VectorXf::Random(3 * C) * 0.1f;
    Eigen::MatrixXf outProj = Eigen::MatrixXf::Random(C, C) * 0.3f;
    Eigen::VectorXf outBias = Eigen::VectorXf::Random(C) * 0.1f;
    Eigen::MatrixXf linear1 = Eigen::MatrixXf::Random(24, C) * 0.3f;
    Eigen::VectorXf linear1Bias = Eigen::VectorXf::Random(24) * 0.1f;
    Eigen::MatrixXf linear2 = Eigen::MatrixXf::Random(C, 24) * 0.3f;
    Eigen::VectorXf linear2Bias = Eigen::VectorXf::Random(C) * 0.1f;
    Eigen::VectorXf gamma1 = Eigen::VectorXf::Constant(C, 0.5f);
    Eigen::VectorXf gamma2 = Eigen::VectorXf::Constant(C, 0.5f);

    tensor3 run(const tensor3& x, const tensor3& xt, bool self) const
    {
        tensor3 y = x;
        common_encoder_layer(y, xt, norm1w, norm1b, norm2w, norm2b, inProj, inBias, outProj, outBias, gamma1, norm3w,
                             norm3b, linear1, linear1Bias, linear2, linear2Bias, gamma2, outw, outb, 8, 1e-5f, self);
        return y;
    }
};

float maxDifference(const tensor3& a, const tensor3& b)
{
    const Eigen::Tensor<float, 0, Eigen::ColMajor, long> m = (a - b).abs().maximum();
    return m();
}
} // namespace

// With both layer scales zero the layer is its closing normalisation: one mean and one
// deviation over all of (T, C), weight and bias per channel (not per position).
TEST(TransformerLayer, ZeroLayerScalesLeaveTheOutputNormalisation)
{
    SmallLayer layer;
    layer.gamma1.setZero();
    layer.gamma2.setZero();
    const long T = 5;
    const tensor3 x = randomTensor(1, T, SmallLayer::C, 11);
    const tensor3 xt = randomTensor(1, 7, SmallLayer::C, 12);

    double sum = 0.0, spread = 0.0;
    for (long i = 0; i < x.size(); ++i)
        sum += x.data()[i];
    const double mean = sum / (double)x.size();
    for (long i = 0; i < x.size(); ++i)
        spread += (x.data()[i] - mean) * (x.data()[i] - mean);
    const double deviation = std::sqrt(spread / (double)(x.size() - 1) + 1e-5);

    for (const bool self : {true, false})
    {
        const tensor3 y = layer.run(x, xt, self);
        for (long t = 0; t < T; ++t)
            for (long c = 0; c < SmallLayer::C; ++c)
                EXPECT_NEAR(y(0, t, c), (x(0, t, c) - mean) / deviation * layer.outw(c) + layer.outb(c), 1e-5)
                    << "position " << t << ", channel " << c;
    }
}

// Self-attention takes keys and values from its own sequence: the key/value norm and the
// other sequence change nothing. Cross-attention keeps the query length whatever the
// key length.
TEST(TransformerLayer, SelfAttentionIgnoresTheOtherSequenceAndCrossKeepsTheQueryLength)
{
    SmallLayer layer;
    const tensor3 x = randomTensor(1, 6, SmallLayer::C, 21);
    const tensor3 self = layer.run(x, randomTensor(1, 9, SmallLayer::C, 22), true);
    layer.norm2w = randomVector(SmallLayer::C, 23, 3.0f, 1.0f);
    EXPECT_EQ(maxDifference(self, layer.run(x, randomTensor(1, 3, SmallLayer::C, 24), true)), 0.0f);

    const tensor3 cross = layer.run(x, randomTensor(1, 13, SmallLayer::C, 25), false);
    EXPECT_EQ(cross.dimension(1), 6);
    EXPECT_GT(maxDifference(self, cross), 1e-3f);
}

TEST(CrossTransformer, PositionCodesStartWhereTheyShould)
{
    const tensor3 P = frequency_position_codes(512, 8, 336);
    for (long c = 0; c < 512; ++c)
        ASSERT_EQ(P(c, 0, 0), c % 2 == 0 ? 0.0f : 1.0f) << "channel " << c;
    // Rates r[k] = 10000^(-2k / 256): frame 1 holds sin r[k] and cos r[k], row 1 likewise.
    EXPECT_NEAR(P(2, 0, 1), std::sin(0.930572f), 1e-6f);
    EXPECT_NEAR(P(3, 0, 1), std::cos(0.930572f), 1e-6f);
    EXPECT_NEAR(P(254, 5, 1), 1.0746e-4f, 1e-8f);
    EXPECT_NEAR(P(256 + 254, 1, 7), 1.0746e-4f, 1e-8f);
    EXPECT_EQ(P(256 + 2, 0, 9), 0.0f);

    const tensor3 Q = time_position_codes(512, 1344);
    for (long c = 0; c < 512; ++c)
        ASSERT_EQ(Q(0, 0, c), c < 256 ? 1.0f : 0.0f) << "channel " << c;
    // Periods 10000^(j / 255): cosines first, then sines.
    EXPECT_NEAR(Q(0, 1, 1), std::cos(1.0f / 1.036779f), 1e-6f);
    EXPECT_NEAR(Q(0, 1, 257), std::sin(1.0f / 1.036779f), 1e-6f);
}

TEST(CrossTransformer, AWidthNotAMultipleOfFourStopsAfterTheFirstReport)
{
    const separation_model model;
    EXPECT_EXIT(
        {
            tensor3 x(510, 8, 4);
            tensor3 xt(1, 510, 16);
            x.setZero();
            xt.setZero();
            apply_crosstransformer(
                model, x, xt,
                [](float fraction, const std::string& message)
                { std::fprintf(stderr, "reported %g %s\n", fraction, message.c_str()); },
                0.0f, 1.0f);
        },
        testing::ExitedWithCode(1),
        "reported 0.307692 Applying crosstransformer\nCannot use sin/cos positional encoding with odd dimension\n$");
}

class SegmentPass : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(model, nullptr) << "the generated weights did not load"; }

    const separation_model* model = zorvan::stemtest::fullModel();
};

// One segment with the generated weights: 26 steps in order, reported at
// current + k * share / 26, the last reports at current + share; a finite result.
TEST_F(SegmentPass, ReportsItsStepsInOrderAndEndsAtTheSegmentsEnd)
{
    separation_segment_buffers buffers(2, 343980, 4);
    stft_buffers stft_buf(buffers.padded_segment_samples);
    std::srand(5);
    buffers.mix = Eigen::MatrixXf::Random(2, 343980);
    std::vector<std::pair<float, std::string>> reports;
    model_inference(
        *model, buffers, stft_buf,
        [&](float fraction, const std::string& message) { reports.emplace_back(fraction, message); }, 0.5f, 0.5f);

    std::vector<std::pair<int, std::string>> expected = {
        {0, "3., apply_model mix shape: (2, 343980)"},
        {0, "buffers.z: 2, 2049, 336"},
        {0, "buffers.x: 4, 2048, 336"},
        {0, "Freq branch: normalized"},
        {0, "Time branch: normalized"},
        {1, "Time encoder 0"},
        {2, "Freq encoder 0"},
        {2, "Freq branch: applied frequency embedding"},
    };
    for (int i = 1; i < 4; ++i)
    {
        expected.push_back({2 * i + 1, "Time encoder " + std::to_string(i)});
        expected.push_back({2 * i + 2, "Freq encoder " + std::to_string(i)});
    }
    expected.insert(expected.end(), {{8, "Freq channels upsampled"},
                                     {8, "Time channels upsampled"},
                                     {8, "Applying crosstransformer"},
                                     {8, "Freq (crosstransformer): norm + pos_embed"},
                                     {8, "Time (crosstransformer): norm + pos_embed"}});
    for (int n = 0; n < 5; ++n)
    {
        expected.push_back({9 + 2 * n, "Freq (crosstransformer): layer " + std::to_string(n)});
        expected.push_back({10 + 2 * n, "Time (crosstransformer): layer " + std::to_string(n)});
    }
    expected.insert(
        expected.end(),
        {{18, "Crosstransformer finished"}, {18, "Freq channels downsampled"}, {18, "Time channels downsampled"}});
    for (int i = 0; i < 4; ++i)
    {
        expected.push_back({19 + 2 * i, "Freq: decoder " + std::to_string(i)});
        expected.push_back({20 + 2 * i, "Time: decoder " + std::to_string(i)});
    }
    expected.push_back({26, "Mask + istft"});
    for (int s = 0; s < 4; ++s)
        expected.push_back({26, "mix: 2, 343980"});

    ASSERT_EQ(reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(reports[i].second, expected[i].second) << "report " << i;
        EXPECT_NEAR(reports[i].first, 0.5f + 0.5f * (float)expected[i].first / 26.0f, 1e-6f) << expected[i].second;
    }
    EXPECT_EQ(reports.back().first, 1.0f);

    for (long i = 0; i < buffers.sources_out.size(); ++i)
        ASSERT_TRUE(std::isfinite(buffers.sources_out.data()[i])) << "element " << i;
}

// The segments of a run share one scratch arena: the first sizes it, the later ones take
// nothing new from the system, and what a segment left in the scratch never reaches the
// next one's result (a segment run after another on different audio gives, bit for bit,
// what it gave on fresh scratch).
TEST_F(SegmentPass, LaterSegmentsReuseTheScratchAndNothingLeaksBetweenThem)
{
    separation_segment_buffers buffers(2, 343980, 4);
    stft_buffers stft_buf(buffers.padded_segment_samples);
    const auto ignore = [](float, const std::string&) {};
    std::srand(11);
    const Eigen::MatrixXf first = Eigen::MatrixXf::Random(2, 343980) * 0.5f;
    const Eigen::MatrixXf second = Eigen::MatrixXf::Random(2, 343980) * 0.2f;

    buffers.mix = first;
    model_inference(*model, buffers, stft_buf, ignore, 0.0f, 1.0f);
    const tensor3 fresh = buffers.sources_out;
    const size_t capacity = buffers.arena.capacity();
    const size_t blocks = buffers.arena.block_count();
    EXPECT_GT(capacity, 0u);

    buffers.mix = second;
    model_inference(*model, buffers, stft_buf, ignore, 0.0f, 1.0f);
    buffers.mix = first;
    model_inference(*model, buffers, stft_buf, ignore, 0.0f, 1.0f);

    EXPECT_EQ(buffers.arena.capacity(), capacity);
    EXPECT_EQ(buffers.arena.block_count(), blocks);
    ASSERT_EQ(buffers.sources_out.size(), fresh.size());
    EXPECT_EQ(std::memcmp(buffers.sources_out.data(), fresh.data(), (size_t)fresh.size() * sizeof(float)), 0);
}

// A 10-second track whose first 7 seconds are digital silence, on two workers: the first
// worker's whole chunk, context included, is silent, and every stem sample is finite.
TEST_F(SegmentPass, ASilentChunkGivesFiniteStems)
{
    const long N = 441000;
    std::srand(9);
    Eigen::MatrixXf mix = Eigen::MatrixXf::Random(2, N) * 0.3f;
    mix.leftCols(7 * 44100).setZero();

    testing::internal::CaptureStdout();
    const auto stems = stemthreads::threaded_inference(*model, mix, 2, {}, separation_inference);
    testing::internal::GetCapturedStdout();
    std::cout.unsetf(std::ios::floatfield);
    std::cout.precision(6);

    ASSERT_EQ(stems.dimension(2), N);
    for (long i = 0; i < stems.size(); ++i)
        ASSERT_TRUE(std::isfinite(stems.data()[i])) << "element " << i;
}
