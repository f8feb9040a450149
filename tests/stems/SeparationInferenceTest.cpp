// The whole-track entry around stand-ins for the segment pass: segments cover the track
// and blend back seamlessly whatever the shift, short last segments take their weights
// from the start, silence and single samples stay finite, and the chunked driver's
// workers each run the entry. The network itself is checked against the float64
// reference (network_reference_test.py).
#include "tests/stems/StemTestSupport.h"
#include "tools/stems/StemTool.h"
#include "tools/stems/stemnet/SegmentPass.h"

#include <cmath>
#include <regex>

using namespace stemnet;

namespace
{
constexpr long segment = 343980;
constexpr long stride = 257985;
constexpr long margin = 22050;

const separation_model& emptyModel()
{
    static const separation_model model;
    return model;
}

void identityPass(const separation_model&, separation_segment_buffers& b, stft_buffers&, progress_callback, float,
                  float)
{
    for (long n = 0; n < b.segment_samples; ++n)
        for (long c = 0; c < 2; ++c)
            for (long s = 0; s < 4; ++s)
                b.sources_out(s, c, n) = b.mix(c, n);
}

Eigen::MatrixXf audio(long N, unsigned seed)
{
    std::srand(seed);
    Eigen::MatrixXf mix = Eigen::MatrixXf::Random(2, N) * 0.4f;
    mix.array() += 0.05f; // a DC offset: the normalisation's mean matters
    return mix;
}

struct Run
{
    Eigen::Tensor<float, 3> result;
    std::vector<std::string> lines;
};

Run separateAt(const Eigen::MatrixXf& mix, int offset, const segment_pass& pass = identityPass)
{
    testing::internal::CaptureStdout();
    Run run{separation_inference_at(
                emptyModel(), mix, [](float, const std::string&) {}, offset, pass),
            {}};
    run.lines = zorvan::stemtest::lines(testing::internal::GetCapturedStdout());
    return run;
}

// Every stem equals the mix within `tolerance` of the mix's peak.
void expectStemsAreTheMix(const Eigen::Tensor<float, 3>& result, const Eigen::MatrixXf& mix, float tolerance)
{
    ASSERT_EQ(result.dimension(0), 4);
    ASSERT_EQ(result.dimension(1), 2);
    ASSERT_EQ(result.dimension(2), mix.cols());
    const float allowed = tolerance * std::max(mix.cwiseAbs().maxCoeff(), 1e-30f);
    float worst = 0.0f;
    for (long n = 0; n < mix.cols(); ++n)
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 4; ++s)
                worst = std::max(worst, std::abs(result(s, c, n) - mix(c, n)));
    EXPECT_LE(worst, allowed);
}

long segmentsFor(long L)
{
    return (L + stride - 1) / stride;
}
} // namespace

TEST(SeparationInference, PaddingHelpersPlaceTheSignal)
{
    Eigen::MatrixXf in(2, 4);
    in << 1, 2, 3, 4, 5, 6, 7, 8;
    Eigen::MatrixXf mirrored(2, 8);
    reflect_padding(mirrored, in, 2, 2);
    Eigen::MatrixXf expected(2, 8);
    expected << 2, 1, 1, 2, 3, 4, 4, 3, 6, 5, 5, 6, 7, 8, 8, 7;
    EXPECT_EQ(mirrored, expected);

    Eigen::MatrixXf padded = Eigen::MatrixXf::Constant(2, 9, 9.0f);
    EXPECT_EQ(symmetric_zero_padding(padded, in, 5), std::make_pair(2, 3));
    Eigen::MatrixXf zeroPadded(2, 9);
    zeroPadded << 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0;
    EXPECT_EQ(padded, zeroPadded);
}

// Around a pass that returns its segment, the blend of the segments gives the mix back:
// one, two and three segments, two full ones, and short last ones, at several shifts.
TEST(SeparationInference, SegmentsBlendBackToTheMixAtEveryShift)
{
    const long lengths[] = {5, 200000, 400000, 579915, 600000};
    const int offsets[] = {0, 1, 7777, 22049};
    for (const long N : lengths)
    {
        const auto mix = audio(N, (unsigned)N);
        for (const int offset : offsets)
        {
            SCOPED_TRACE("N " + std::to_string(N) + ", offset " + std::to_string(offset));
            const auto run = separateAt(mix, offset);
            expectStemsAreTheMix(run.result, mix, 1e-6f);

            const long L = N + margin - offset;
            ASSERT_EQ((long)run.lines.size(), 1 + segmentsFor(L));
            EXPECT_EQ(run.lines[0], "1., apply model w/ shift, offset: " + std::to_string(offset));
            for (long j = 0; j < segmentsFor(L); ++j)
                EXPECT_EQ(run.lines[(size_t)(1 + j)],
                          "2., apply model w/ split, offset: " + std::to_string(j * stride) + ", chunk shape: (2, " +
                              std::to_string(std::min(segment, L - j * stride)) + ")");
        }
    }
}

// A pass whose result is its segment's number + 1 shows the weights: each segment's
// weight rises from its first sample, also for a short last segment, and the progress
// share of each segment follows the segment count.
TEST(SeparationInference, OverlapsBlendWithWeightsFromTheSegmentStart)
{
    const long N = 400000;
    const int offset = 100;
    const long L = N + margin - offset; // two segments, the second 164065 long
    std::vector<std::pair<float, float>> progressArguments;
    const segment_pass numbered = [&](const separation_model&, separation_segment_buffers& b, stft_buffers&,
                                      progress_callback, float current, float share)
    {
        progressArguments.emplace_back(current, share);
        const float value = (float)progressArguments.size();
        for (long i = 0; i < b.sources_out.size(); ++i)
            b.sources_out.data()[i] = value;
    };
    // Silence: the deviation counts as 1 and the mean is 0, so the result is the blend.
    const auto run = separateAt(Eigen::MatrixXf::Zero(2, N), offset, numbered);
    ASSERT_EQ(progressArguments.size(), 2u);
    EXPECT_EQ(progressArguments[0], std::make_pair(0.0f, 0.5f));
    EXPECT_EQ(progressArguments[1], std::make_pair(0.5f, 0.5f));

    const auto weight = [](long i) { return (float)(std::min(i, segment - 1 - i) + 1) / 171990.0f; };
    for (const long m : {margin - offset, stride - 1, stride, stride + 1000, segment - 1, segment, L - 1})
    {
        SCOPED_TRACE("shifted position " + std::to_string(m));
        float expected = 1.0f;
        if (m >= stride)
        {
            const float a = m < segment ? weight(m) : 0.0f;
            const float b = weight(m - stride);
            expected = (a * 1.0f + b * 2.0f) / (a + b);
        }
        const long n = m - (margin - offset);
        for (int s = 0; s < 4; ++s)
            EXPECT_NEAR(run.result(s, 1, n), expected, 1e-6f);
    }
}

// Silence, a constant and a single sample have no deviation to divide by: they come back
// finite and unchanged.
TEST(SeparationInference, InputsWithoutDeviationStayFinite)
{
    struct Case
    {
        const char* what;
        Eigen::MatrixXf mix;
    };
    const Case cases[] = {
        {"one zero sample", Eigen::MatrixXf::Zero(2, 1)},
        {"two zero samples", Eigen::MatrixXf::Zero(2, 2)},
        {"300000 zero samples", Eigen::MatrixXf::Zero(2, 300000)},
        {"a constant", Eigen::MatrixXf::Constant(2, 1000, 0.25f)},
        {"one sample", Eigen::MatrixXf::Constant(2, 1, 0.7f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto run = separateAt(c.mix, 321);
        for (long i = 0; i < run.result.size(); ++i)
            ASSERT_TRUE(std::isfinite(run.result.data()[i])) << "element " << i;
        for (long n = 0; n < c.mix.cols(); ++n)
            for (int s = 0; s < 4; ++s)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ(run.result(s, ch, n), c.mix(ch, n)) << "sample " << n;
    }
}

// The chunked driver's four workers each run the whole-track entry on their chunk (each
// drawing its own shift); the stitched stems are the mix again.
TEST(SeparationInference, ChunkedDriverAroundTheEntryGivesTheMixBack)
{
    const auto mix = audio(700000, 7);
    const zorvan::SeparationEntry entry =
        [](const separation_model& model, const Eigen::MatrixXf& chunk, progress_callback progress)
    { return separation_inference_with(model, chunk, std::move(progress), identityPass); };
    testing::internal::CaptureStdout();
    const auto result = stemthreads::threaded_inference(emptyModel(), mix, 4, {}, entry);
    const auto lines = zorvan::stemtest::lines(testing::internal::GetCapturedStdout());
    std::cout.unsetf(std::ios::floatfield);
    std::cout.precision(6);

    expectStemsAreTheMix(result, mix, 1e-6f);
    const auto shifts =
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line)
                      { return std::regex_match(line, std::regex(R"(1\., apply model w/ shift, offset: \d+)")); });
    EXPECT_EQ(shifts, 4);
}
