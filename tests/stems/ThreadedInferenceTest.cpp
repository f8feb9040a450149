#include "tests/stems/MarkingSeparation.h"
#include "tests/stems/StemTestSupport.h"

#include <cmath>
#include <regex>

using namespace zorvan;
using stemtest::MarkingSeparation;

namespace
{
constexpr int K = stemthreads::OVERLAP_SAMPLES;

const stemnet::separation_model& emptyModel()
{
    static const stemnet::separation_model model;
    return model;
}

Eigen::Tensor<float, 3> run(const Eigen::MatrixXf& mix, int threads, MarkingSeparation& separation,
                            std::string* printed = nullptr, const std::string& prefix = {})
{
    testing::internal::CaptureStdout();
    auto result = stemthreads::threaded_inference(emptyModel(), mix, threads, prefix, separation.entry());
    const auto out = testing::internal::GetCapturedStdout();
    if (printed != nullptr)
        *printed = out;
    std::cout.unsetf(std::ios::floatfield);
    std::cout.precision(6);
    return result;
}

// Chunk l's weight at output position x, from the weight table of the stitching (valid
// when the chunk length C is at least 4K - 1): rising over the left context, 1 over the
// body, falling over the body's last K samples and the right context.
double tableWeight(long l, long x, long C)
{
    const long J = l * C;
    const double h = (double)((C + 1) / 2);
    if (x >= J - K && x < J)
        return (double)(x - J + K + 1) / h;
    if (x >= J && x < J + C - K)
        return 1.0;
    if (x >= J + C - K && x < J + C + K)
        return (double)(J + C + K - x) / h;
    return 0.0;
}

// The stems of sources 0 to 2 equal the mix (up to the rounding of the weighted mean),
// and source 3 holds the weighted mean of the covering chunks' marks.
void expectStitchedByTheTable(const Eigen::MatrixXf& mix, const Eigen::Tensor<float, 3>& out, int I, long C)
{
    const long N = mix.cols();
    ASSERT_EQ(out.dimension(2), N);
    for (long x = 0; x < N; ++x)
    {
        double sum = 0.0, marked = 0.0;
        for (long l = 0; l < I; ++l)
        {
            const double w = tableWeight(l, x, C);
            sum += w;
            marked += w * (double)(l + 1);
        }
        ASSERT_NEAR(out(3, 0, x), marked / sum, 1e-6 * (marked / sum)) << "mark at " << x;
        for (int s = 0; s < 3; ++s)
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR(out(s, c, x), mix(c, x), 1e-6 * std::max(1.0f, mix(c, x))) << s << c << " at " << x;
    }
}

void expectExactly(const Eigen::MatrixXf& mix, const Eigen::Tensor<float, 3>& out, long from, long to, float mark)
{
    for (long x = from; x <= to; ++x)
    {
        ASSERT_EQ(out(3, 1, x), mark) << x;
        for (int s = 0; s < 3; ++s)
            ASSERT_EQ(out(s, 0, x), mix(0, x)) << x;
    }
}
} // namespace

TEST(ThreadedInference, TwoChunksOfAMillionSamplesPositionByPosition)
{
    const int N = 1000000, C = 500000;
    const auto mix = stemtest::rampMix(N);
    MarkingSeparation separation(C, 1, true);
    const auto out = run(mix, 2, separation);

    // Chunk 0: the first frame repeated as left context, body 0..499999, right context
    // 500000..533074. Chunk 1: left context 466925..499999, body to 999999, zeros after.
    const auto& first = separation.input(0);
    ASSERT_EQ(first.cols(), C + 2 * K);
    for (long m = 0; m < first.cols(); ++m)
        ASSERT_EQ(first(0, m), (float)std::max(0L, m - K)) << m;
    const auto& second = separation.input(C);
    ASSERT_EQ(second.cols(), C + 2 * K);
    for (long m = 0; m < second.cols(); ++m)
    {
        const long x = C - K + m;
        ASSERT_EQ(second(0, m), x < N ? (float)x : 0.0f) << m;
        ASSERT_EQ(second(1, m), x < N ? 1.0f : 0.0f) << m;
    }

    expectExactly(mix, out, 0, 466924, 1.0f);
    expectExactly(mix, out, 533075, 966924, 2.0f);
    expectStitchedByTheTable(mix, out, 2, C);
}

TEST(ThreadedInference, AnOddLengthLeavesTheLastChunkOneShorter)
{
    const int N = 1000001, C = 500001;
    const auto mix = stemtest::rampMix(N);
    MarkingSeparation separation(C, 1, true);
    const auto out = run(mix, 2, separation);
    EXPECT_EQ(separation.input(C).cols(), 500000 + 2 * K);
    expectStitchedByTheTable(mix, out, 2, C);
}

TEST(ThreadedInference, AboveTwoToTheTwentyFourTheLastSampleComesFromTheRightContext)
{
    const int N = (1 << 24) + 1;
    const int C = 1 << 23; // N / 2 in single precision rounds down to 2^23
    const auto mix = stemtest::rampMix(N);
    MarkingSeparation separation(C);
    const auto out = run(mix, 2, separation);

    ASSERT_EQ(out.dimension(2), N);
    for (int s = 0; s < 3; ++s)
        EXPECT_NEAR(out(s, 0, N - 1), (float)(N - 1), 2.0f); // 2^24: float steps are 2 here
    EXPECT_FLOAT_EQ(out(3, 0, N - 1), 2.0f);
    EXPECT_FLOAT_EQ(out(0, 1, N - 1), 1.0f);
    expectExactly(mix, out, 0, C - K - 1, 1.0f);
    expectExactly(mix, out, C + K, 2 * C - K - 1, 2.0f);
}

TEST(ThreadedInference, ShortInputsAndManyThreadsGiveTheInputBack)
{
    struct Case
    {
        int N, threads;
    };
    // N < I * I leaves chunks that start at or after the end: empty bodies, contexts only.
    for (const auto& c : std::vector<Case>{{1, 16}, {5, 4}, {7, 4}, {10, 4}, {33075, 3}, {70000, 2}, {300001, 8}})
    {
        SCOPED_TRACE(testing::Message() << "N " << c.N << ", threads " << c.threads);
        Eigen::MatrixXf mix(2, c.N);
        for (int x = 0; x < c.N; ++x)
        {
            mix(0, x) = std::sin(0.01f * (float)x);
            mix(1, x) = 0.25f - 0.5f * std::cos(0.003f * (float)x);
        }
        MarkingSeparation separation(1);
        const auto out = run(mix, c.threads, separation);
        ASSERT_EQ(out.dimension(0), 4);
        ASSERT_EQ(out.dimension(1), 2);
        ASSERT_EQ(out.dimension(2), c.N);
        for (int x = 0; x < c.N; ++x)
            for (int s = 0; s < 3; ++s)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_NEAR(out(s, ch, x), mix(ch, x), 1e-6f) << "source " << s << " at " << x;
    }
}

TEST(ThreadedInference, EveryProgressLineIsWholeAndTheStreamStaysFixed)
{
    const int N = 80000, threads = 8;
    MarkingSeparation separation(N / threads, 200);
    std::string printed;
    testing::internal::CaptureStdout();
    stemthreads::threaded_inference(emptyModel(), stemtest::rampMix(N), threads, "job: ", separation.entry());
    std::cout << 0.5 << '\n';
    printed = testing::internal::GetCapturedStdout();
    std::cout.unsetf(std::ios::floatfield);
    std::cout.precision(6);

    auto all = stemtest::lines(printed);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "0.500"); // the driver leaves three fixed decimals behind
    all.pop_back();

    const std::regex line(R"(job: \[THREAD ([0-7])\] \((\d+\.\d{3})%\) step (\d+))");
    std::map<int, int> perWorker;
    for (const auto& text : all)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        const int worker = std::stoi(match[1]);
        const int step = std::stoi(match[3]);
        EXPECT_EQ(match[2].str(), juce::String(step / 2.0, 3).toStdString()) << text;
        EXPECT_EQ(step, perWorker[worker]++) << text; // each worker's steps in order
    }
    EXPECT_EQ(perWorker.size(), (size_t)threads);
    for (const auto& [worker, count] : perWorker)
        EXPECT_EQ(count, 201) << worker;
}
