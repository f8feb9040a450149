// The chunked driver under ThreadSanitizer: four workers share the model, the mix and
// standard output while each fills its own result.
#include "tests/stems/MarkingSeparation.h"
#include "tests/stems/StemTestSupport.h"

using namespace zorvan;

TEST(ThreadedInferenceRace, FourWorkersShareTheModelMixAndOutput)
{
    const int N = 300000, threads = 4;
    const auto mix = stemtest::rampMix(N);
    const stemnet::separation_model model;
    stemtest::MarkingSeparation separation(N / threads, 50, true);

    testing::internal::CaptureStdout();
    const auto out = stemthreads::threaded_inference(model, mix, threads, {}, separation.entry());
    const auto printed = testing::internal::GetCapturedStdout();
    std::cout.unsetf(std::ios::floatfield);
    std::cout.precision(6);

    EXPECT_EQ(stemtest::lines(printed).size(), (size_t)(threads * 51));
    ASSERT_EQ(out.dimension(2), N);
    for (int x = 0; x < N; ++x)
        ASSERT_NEAR(out(0, 0, x), mix(0, x), 1e-6f * std::max(1.0f, mix(0, x))) << x;
    for (int l = 0; l < threads; ++l)
        EXPECT_EQ(separation.input(l * (N / threads)).cols(), N / threads + 2 * stemthreads::OVERLAP_SAMPLES);
}
