// The separation network's layers by their physical properties: the STFT pair returns
// what it was given, convolution sizes and taps follow the ceiling rule, batches and
// frequency rows stay independent, and a broken shape stops the process with one line.
// The values themselves are checked stage by stage against the float64 reference
// (network_reference_test.py).
#include "tests/stems/StemTestSupport.h"
#include "tools/stems/stemnet/Convolution.h"
#include "tools/stems/stemnet/DecoderLayers.h"
#include "tools/stems/stemnet/DilatedBranch.h"
#include "tools/stems/stemnet/EncoderLayers.h"
#include "tools/stems/stemnet/Normalisation.h"
#include "tools/stems/stemnet/Stft.h"

#include <algorithm>
#include <cmath>

using namespace stemnet;

namespace
{
// The result is fresh noise in [-1, 1): the draw is doubled and shifted down by one, so 0 becomes
// -1 and 0.75 becomes 0.5. Tests that need several unrelated tensors pass a different seed for
// each.
tensor3 randomTensor(long d0, long d1, long d2, unsigned seed)
{
    std::srand(seed);
    tensor3 t(d0, d1, d2);
    t.setRandom(); // uniform in [0, 1)
    // Naming the result as a tensor3 evaluates the lazy Eigen expression here. Returned
    // unevaluated, it would still refer to the local t after t is gone.
    tensor3 centred = t * t.constant(2.0f) - t.constant(1.0f);
    return centred;
}

// Takes whole tensors as well as lazy expressions such as slices, as long as both sides have the
// same shape. A result of exactly 0 means no element differs, which the exact checks below rely
// on.
template <typename A, typename B> float maxDifference(const A& a, const B& b)
{
    // A maximum over all dimensions is a rank-0 tensor in Eigen, so it needs a tensor to land in
    // before m() can read the single number.
    const Eigen::Tensor<float, 0, Eigen::ColMajor, long> m = (a - b).abs().maximum();
    return m();
}

// Filled by std::fill: at -O3 GCC warns about the vector stores of Eigen's
// setConstant on a one-element tensor, which never run.
tensor1 filled1(long n, float value)
{
    tensor1 t(n);
    std::fill(t.data(), t.data() + n, value);
    return t;
}

tensor3 filled3(long d0, long d1, long d2, float value)
{
    tensor3 t(d0, d1, d2);
    std::fill(t.data(), t.data() + t.size(), value);
    return t;
}

// A plain vector lets one gtest comparison check all three sizes and print both sides when they
// differ.
std::vector<long> dims(const tensor3& t)
{
    return {t.dimension(0), t.dimension(1), t.dimension(2)};
}

// --- STFT ------------------------------------------------------------------------------

struct SignalCase
{
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores, and must differ between cases.
    const char* name;
    int length;
};

class StftRoundTrip : public testing::TestWithParam<SignalCase>
{
};

// Sends two channels through stft and istft and compares them with a copy kept aside. Row 0 is
// noise, which fills the whole spectrum; row 1 is one steady tone.
TEST_P(StftRoundTrip, NoiseAndSineComeBackWithinRounding)
{
    const int length = GetParam().length;
    stft_buffers buffers(length);
    Eigen::MatrixXf input(2, length);
    // Eigen's matrix Random draws from std::rand, so the fixed seed gives the same noise in each
    // run.
    std::srand(7);
    input.row(0) = Eigen::RowVectorXf::Random(length);
    for (int i = 0; i < length; ++i)
        input(1, i) = 0.8f * std::sin(2.0f * 3.14159265f * 441.0f * (float)i / 44100.0f);
    buffers.waveform = input;

    stft(buffers);
    EXPECT_EQ(buffers.spec.dimension(2), length / 1024 + 1);
    // Without this, an istft that wrote nothing would leave the original samples in place and the
    // test would still pass.
    buffers.waveform.setZero();
    istft(buffers);

    for (int c = 0; c < 2; ++c)
    {
        // The tolerance is relative to each channel's own peak: for the sine of amplitude 0.8 it
        // allows an error of about 8e-6.
        const float peak = input.row(c).cwiseAbs().maxCoeff();
        const float error = (buffers.waveform.row(c) - input.row(c)).cwiseAbs().maxCoeff();
        EXPECT_LE(error, 1e-5f * peak) << (c == 0 ? "noise" : "sine") << ", " << length << " samples";
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, StftRoundTrip,
                         testing::Values(SignalCase{"shortest", 2048}, SignalCase{"segment", 347136}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames advance by 1024 samples and both ends count: 347136 / 1024 = 339, plus one gives 340.
// 2049 bins is what a real transform of 4096 samples yields, 4096 / 2 + 1.
TEST(Stft, SegmentLengthGives340FramesOf2049Bins)
{
    const stft_buffers buffers(347136);
    EXPECT_EQ(buffers.frames, 340);
    EXPECT_EQ(buffers.bins, 2049);
    EXPECT_EQ(buffers.spec.dimension(0), 2);
    EXPECT_EQ(buffers.spec.dimension(1), 2049);
    EXPECT_EQ(buffers.spec.dimension(2), 340);
}

// Each direction gets an output buffer filled with ones beforehand, so the zeros found afterwards
// must have been written by the transform and cannot be left over.
TEST(Stft, ZerosStayZeros)
{
    // The waveform is not set before the first stft, so the expected zero spectrum also depends on
    // the buffers starting out with a zero waveform.
    stft_buffers buffers(8192);
    buffers.spec.setConstant({1.0f, 1.0f});
    stft(buffers);
    const Eigen::Tensor<float, 0, Eigen::ColMajor, long> spectrum = buffers.spec.abs().maximum();
    EXPECT_EQ(spectrum(), 0.0f);
    // The spectrum is all zeros by now, so istft has to overwrite these ones.
    buffers.waveform.setConstant(1.0f);
    istft(buffers);
    EXPECT_EQ(buffers.waveform.cwiseAbs().maxCoeff(), 0.0f);
}

// A constant stays constant through the mirrored ends, so every frame, the first and
// last included, holds bin 0 = a * 2048 / 64 and bin 1 = -a * 1024 / 64.
TEST(Stft, ConstantGivesTheWindowSumInBinZeroAndHalfOfItInBinOne)
{
    // With this value bin 0 is expected at 24 and bin 1 at -12 in every frame.
    const float a = 0.75f;
    stft_buffers buffers(10000);
    buffers.waveform.setConstant(a);
    stft(buffers);
    for (int c = 0; c < 2; ++c)
        for (int frame = 0; frame < buffers.frames; ++frame)
        {
            EXPECT_NEAR(buffers.spec(c, 0, frame).real(), 32.0f * a, 1e-4f) << "frame " << frame;
            EXPECT_NEAR(buffers.spec(c, 1, frame).real(), -16.0f * a, 1e-4f) << "frame " << frame;
            float rest = 0.0f;
            // A Hann window's own spectrum reaches only one bin to each side of the centre, so for
            // a constant signal everything from bin 2 up is rounding noise.
            for (int k = 2; k < 2049; ++k)
                rest = std::max(rest, std::abs(buffers.spec(c, k, frame)));
            EXPECT_LT(rest, 1e-4f) << "frame " << frame;
        }
}

// --- convolution sizes and taps ----------------------------------------------------------

// One channel of ones through one-tap-weight kernels: every output counts the input
// samples its taps meet.
tensor3 countTaps(long length)
{
    // The template arguments are input channels, output channels, kernel, stride, padding and
    // dilation. With weights of one and no bias, an output of 8 means that all taps hit real
    // samples, and a smaller one tells how many fell on padding.
    return conv1d<1, 1, 8, 4, 2, 1>(filled3(1, 1, length, 1.0f), filled3(1, 1, 8, 1.0f), filled1(1, 0.0f));
}

TEST(Convolution, StridedLengthsFollowTheCeilingRule)
{
    // Each length is the previous one divided by 4 and rounded up: 85995 / 4 = 21498.75 gives
    // 21499. The usual floor formula, (85995 + 4 - 8) / 4 + 1, would give only 21498. The second
    // chain divides evenly, so there both rules agree.
    const std::vector<std::vector<long>> chains = {{343980, 85995, 21499, 5375, 1344}, {2048, 512, 128, 32, 8}};
    for (const auto& chain : chains)
        for (size_t step = 0; step + 1 < chain.size(); ++step)
        {
            const tensor3 y = countTaps(chain[step]);
            EXPECT_EQ(y.dimension(2), chain[step + 1]) << "from " << chain[step];
            // The first output reads rows -2 to 5, two of them padding.
            EXPECT_EQ(y(0, 0, 0), 6.0f) << "from " << chain[step];
        }
    // 85995 = 4 * 21498 + 3: the last of the 21499 outputs reads 85990..85997, of which
    // the last three lie past the end (the extra position of the ceiling rule).
    const tensor3 y = countTaps(85995);
    EXPECT_EQ(y(0, 0, 21498), 5.0f);
    // The output before the last reads 85986..85993, which is still inside the input, so all eight
    // taps count.
    EXPECT_EQ(y(0, 0, 21497), 8.0f);
}

// Without padding the length is (in - 1) * 4 + 8, so 8 gives 36 and 1344 gives 5380. The kernel is
// twice the stride, so neighbouring inputs overlap by half.
TEST(Convolution, TransposedLengthsAndTheTwoTapMiddle)
{
    for (const auto& [in, out] : std::vector<std::pair<long, long>>{{8, 36}, {1344, 5380}})
    {
        const tensor3 y =
            conv1d_tr<1, 1, 8, 4, 0, 1>(filled3(1, 1, in, 1.0f), filled3(1, 1, 8, 1.0f), filled1(1, 0.0f));
        ASSERT_EQ(y.dimension(2), out);
        // Rows 0..3 and the last 4 get one tap, every row between two.
        for (long row = 0; row < out; ++row)
            EXPECT_EQ(y(0, 0, row), row < 4 || row >= out - 4 ? 1.0f : 2.0f) << in << " in, row " << row;
    }
    // The 2-D form widens the height only.
    const tensor4 weight = []
    {
        // Transposed weights put the input channels first: 2 in, 3 out, then kernel height 8 and
        // width 1. The forward convolutions here put the output channels first.
        tensor4 w(2, 3, 8, 1);
        w.setConstant(0.5f);
        return w;
    }();
    // The height follows the same rule, (8 - 1) * 4 + 8 = 36, while kernel width 1 with stride 1
    // leaves the 5 columns as they are.
    const tensor3 y = conv2d_tr<2, 3, 8, 1, 4, 1, 0, 0, 1, 1>(filled3(2, 8, 5, 1.0f), weight, filled1(3, 0.0f));
    EXPECT_EQ(dims(y), (std::vector<long>{3, 36, 5}));
}

TEST(Convolution, DilatedKernelThreeKeepsTheLengthAndReadsTwoApart)
{
    // x = 1, 2, 3, ... with the weight (1, 10, 100): y[l] = x[l-2] + 10 x[l] + 100 x[l+2].
    tensor3 x(1, 1, 9);
    for (long l = 0; l < 9; ++l)
        x(0, 0, l) = (float)(l + 1);
    // Weights of different decimal size show in the result which tap read which sample. In the
    // middle, y[4] = 0.5 + 3 + 50 + 700 = 753.5; swapped taps or a wrong dilation would change the
    // digits.
    tensor3 w(1, 1, 3);
    w(0, 0, 0) = 1.0f;
    w(0, 0, 1) = 10.0f;
    w(0, 0, 2) = 100.0f;
    const tensor3 y = conv1d<1, 1, 3, 1, 2, 2>(x, w, filled1(1, 0.5f));
    ASSERT_EQ(y.dimension(2), 9);
    // At both ends the tap outside the input reads a zero, so y[0] lacks the x[l-2] term and y[8]
    // lacks the x[l+2] term.
    EXPECT_EQ(y(0, 0, 0), 0.5f + 10.0f * 1 + 100.0f * 3);
    EXPECT_EQ(y(0, 0, 4), 0.5f + 3 + 10.0f * 5 + 100.0f * 7);
    EXPECT_EQ(y(0, 0, 8), 0.5f + 7 + 10.0f * 9);
}

// Runs three sequences together and then each one alone. A difference would mean that values leak
// between batch entries. The transposed form with its built-in activation is checked the same way.
TEST(Convolution, BatchEntriesAreIndependentSequences)
{
    const tensor3 batch = randomTensor(3, 4, 29, 11);
    const tensor3 weight = randomTensor(5, 4, 3, 12);
    const tensor3 weightTr = randomTensor(4, 2, 8, 13);
    const tensor1 bias = filled1(5, 0.25f);
    const tensor1 biasTr = filled1(2, -0.5f);
    const tensor3 all = conv1d<4, 5, 3, 1, 2, 2>(batch, weight, bias);
    const tensor3 allTr = conv1d_tr_fused_gelu<4, 2, 8, 4, 0, 1>(batch, weightTr, biasTr);
    for (long item = 0; item < 3; ++item)
    {
        const tensor3 one = batch.slice(std::array<long, 3>{item, 0, 0}, std::array<long, 3>{1, 4, 29});
        const tensor3 alone = conv1d<4, 5, 3, 1, 2, 2>(one, weight, bias);
        const tensor3 aloneTr = conv1d_tr_fused_gelu<4, 2, 8, 4, 0, 1>(one, weightTr, biasTr);
        const std::array<long, 3> at{item, 0, 0};
        // Equal up to the product's rounding (its kernels may treat a lone row apart).
        EXPECT_LT(maxDifference(all.slice(at, std::array<long, 3>{1, 5, 29}), alone), 1e-6f) << "item " << item;
        // The transposed output is (29 - 1) * 4 + 8 = 120 long; the dilated convolution above
        // keeps 29.
        EXPECT_LT(maxDifference(allTr.slice(at, std::array<long, 3>{1, 2, 120}), aloneTr), 1e-6f) << "item " << item;
    }
}

// A zero input cancels the weights, so each output must be gelu of its channel's bias. The
// comparison is exact, so the activation inside the fused form has to agree with the standalone
// gelu to the last bit.
TEST(Convolution, FusedFormsOnZerosGiveTheActivatedBias)
{
    tensor1 bias(3);
    bias.setValues({0.0f, 1.0f, -2.0f});
    tensor4 weight(3, 2, 3, 3);
    weight.setConstant(0.3f);
    const tensor3 y = conv2d_fused_gelu<2, 3, 3, 3, 1, 1, 1, 1, 1, 1>(filled3(2, 4, 5, 0.0f), weight, bias);
    for (long o = 0; o < 3; ++o)
        for (long h = 0; h < 4; ++h)
            for (long w = 0; w < 5; ++w)
                EXPECT_EQ(y(o, h, w), gelu(bias(o)));
    EXPECT_EQ(gelu(0.0f), 0.0f);
    // This is 1 times the normal distribution function at 1, the exact form of GELU. The common
    // tanh approximation gives about 0.84119 and would miss the tolerance.
    EXPECT_NEAR(gelu(1.0f), 0.8413447f, 1e-6f);
}

// --- normalisations ----------------------------------------------------------------------

TEST(Normalisation, OneAndThreeGiveMinusAndPlusOneOverRootTwo)
{
    // The mean of 1 and 3 is 2 and the squared deviations add up to 2. Dividing by n - 1 = 1 gives
    // variance 2 and results of -1 and +1 over root two; dividing by n would give -1 and +1. The
    // test therefore pins the unbiased variance.
    const float root = 0.70710678f;
    tensor3 channels(1, 2, 1); // two channels, one position: one group of n = 2
    channels.setValues({{{1.0f}, {3.0f}}});
    // layer_norm works along the last dimension, so the same two values lie there instead of in
    // the channels.
    tensor3 features(1, 1, 2);
    features.setValues({{{1.0f, 3.0f}}});
    const tensor1 ones = filled1(2, 1.0f);
    const tensor1 zeros = filled1(2, 0.0f);

    // Epsilon is zero in all three calls so that it cannot shift the expected values.
    const tensor3 grouped = group_norm(channels, ones, zeros, 1, 0.0f);
    const tensor3 layered = layer_norm(features, ones, zeros, 0.0f);
    const tensor3 activated = group_norm_fused_gelu(channels, ones, zeros, 0.0f);
    EXPECT_NEAR(grouped(0, 0, 0), -root, 1e-6f);
    EXPECT_NEAR(grouped(0, 1, 0), root, 1e-6f);
    EXPECT_NEAR(layered(0, 0, 0), -root, 1e-6f);
    EXPECT_NEAR(layered(0, 0, 1), root, 1e-6f);
    EXPECT_NEAR(activated(0, 0, 0), gelu(-root), 1e-6f);
    EXPECT_NEAR(activated(0, 1, 0), gelu(root), 1e-6f);
}

// Every deviation from the mean is zero, so the scale of 3 has nothing to act on and only the bias
// remains. The nonzero epsilon keeps the zero variance from causing a division of zero by zero.
TEST(Normalisation, AConstantBlockGivesTheBias)
{
    tensor1 bias(3);
    bias.setValues({0.5f, -1.0f, 2.0f});
    const tensor3 y = group_norm(filled3(2, 3, 7, 4.25f), filled1(3, 3.0f), bias, 1, 1e-5f);
    for (long item = 0; item < 2; ++item)
        for (long c = 0; c < 3; ++c)
            for (long t = 0; t < 7; ++t)
                EXPECT_EQ(y(item, c, t), bias(c));
}

// Halving dimension 1 turns 4 channels into 2: channel k is multiplied by the sigmoid of channel k
// + 2, so channel 0 is gated by channel 2 and channel 1 by channel 3.
TEST(Normalisation, GluGatesTheFirstHalfWithTheSecond)
{
    const tensor3 x = randomTensor(1, 4, 6, 21);
    const tensor3 y = glu(x, 1);
    ASSERT_EQ(dims(y), (std::vector<long>{1, 2, 6}));
    for (long k = 0; k < 2; ++k)
        for (long t = 0; t < 6; ++t)
            EXPECT_NEAR(y(0, k, t), x(0, k, t) / (1.0f + std::exp(-x(0, k + 2, t))), 1e-6f);
}

// --- the process stops on a broken shape ---------------------------------------------------

using NetworkLayersDeathTest = testing::Test;

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test run, and
// matches the text as a regular expression against stderr. That is why the brackets in the
// messages are escaped.
TEST_F(NetworkLayersDeathTest, ABrokenShapeEndsTheProcessWithOneLine)
{
    const tensor3 w3 = filled3(5, 4, 3, 0.1f);
    const tensor1 b5 = filled1(5, 0.0f);
    EXPECT_EXIT(glu(filled3(1, 3, 4, 1.0f), 1), testing::ExitedWithCode(1),
                "Dimension size must be evenly divisible by 2");
    // The extra parentheses around the call keep the preprocessor from splitting the template
    // arguments at their commas.
    EXPECT_EXIT((conv1d<4, 5, 3, 1, 1, 1>(filled3(2, 3, 10, 1.0f), w3, b5)), testing::ExitedWithCode(1),
                "conv1d: the input has 3 channels, expected 4");
    EXPECT_EXIT((conv1d<4, 5, 3, 1, 1, 1>(filled3(2, 4, 10, 1.0f), filled3(5, 4, 2, 0.1f), b5)),
                testing::ExitedWithCode(1), "conv1d: the weight is \\(5, 4, 2\\), expected \\(5, 4, 3\\)");
    // One sample without padding cannot fill a kernel of 8, so there is no first output to
    // compute.
    EXPECT_EXIT((conv1d<4, 5, 8, 4, 0, 1>(filled3(1, 4, 1, 1.0f), filled3(5, 4, 8, 0.1f), b5)),
                testing::ExitedWithCode(1), "shorter than the kernel");
    EXPECT_EXIT(group_norm(filled3(1, 6, 4, 1.0f), filled1(6, 1.0f), filled1(6, 0.0f), 4, 1e-5f),
                testing::ExitedWithCode(1), "group_norm: 4 groups do not divide 6 channels");
}

// --- layers with the generated weights -------------------------------------------------------

class NetworkLayers : public testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can dereference model
    // without checking it again.
    void SetUp() override { ASSERT_NE(model, nullptr) << "the generated weights did not load"; }

    // Set while the fixture is built, before SetUp looks at it. The fixture does not delete it,
    // and a test that changes weights has to put them back.
    separation_model* model = zorvan::stemtest::fullModel();
};

// The branch adds its scaled result to its input, so with both scales at zero the activation must
// come back bit for bit.
TEST_F(NetworkLayers, ZeroLayerScalesMakeTheDilatedBranchANoOp)
{
    struct Case
    {
        int domain, role, level;
        std::vector<long> shape;
    };
    // One case for each domain: 16 rows of 96 channels for domain 0, and a single sequence of 384
    // channels for domain 1. The channel count has to fit the chosen level.
    for (const auto& c : {Case{0, 0, 1, {16, 96, 41}}, Case{1, 1, 3, {1, 384, 300}}})
    {
        auto& scales = model->dconv_layers_6_scale[c.domain][c.role][c.level];
        // These are copies of the values, taken before the scales are cleared through the
        // reference, which writes into the model itself.
        const tensor1 kept[2] = {scales[0], scales[1]};
        scales[0].setZero();
        scales[1].setZero();
        const tensor3 input = randomTensor(c.shape[0], c.shape[1], c.shape[2], 31);
        tensor3 y = input;
        apply_dconv(*model, y, c.domain, c.role, c.level, (int)c.shape[2]);
        // The scales go back before any check, so the model is whole again whatever the comparison
        // finds.
        scales[0] = kept[0];
        scales[1] = kept[1];
        EXPECT_EQ(maxDifference(y, input), 0.0f) << "domain " << c.domain << ", level " << c.level;

        // y still equals the input here, so this second run differs only in the scales. It shows
        // that the zeros caused the unchanged result, not a branch that does nothing.
        apply_dconv(*model, y, c.domain, c.role, c.level, (int)c.shape[2]);
        EXPECT_GT(maxDifference(y, input), 1e-3f) << "the real scales change the activation";
    }
}

// Rows are the first dimension and share no statistics. If the normalisation pooled them, making
// row 5 three times louder would also shift the other eleven.
TEST_F(NetworkLayers, EachFrequencyRowIsNormalisedOnItsOwn)
{
    const tensor3 input = randomTensor(12, 96, 50, 41);
    tensor3 scaled = input;
    const long row = 5;
    for (long c = 0; c < 96; ++c)
        for (long t = 0; t < 50; ++t)
            scaled(row, c, t) *= 3.0f;
    tensor3 a = input;
    tensor3 b = scaled;
    apply_dconv(*model, a, 0, 1, 1, 50);
    apply_dconv(*model, b, 0, 1, 1, 50);
    for (long r = 0; r < 12; ++r)
    {
        const std::array<long, 3> at{r, 0, 0};
        const std::array<long, 3> extent{1, 96, 50};
        const float change = maxDifference(a.slice(at, extent), b.slice(at, extent));
        if (r == row)
            EXPECT_GT(change, 1e-3f);
        else
            EXPECT_EQ(change, 0.0f) << "row " << r;
    }
}

TEST_F(NetworkLayers, TheSkipIsAddedBeforeAnythingElse)
{
    // The frequency branch takes its sizes from its input: a few frames do.
    const tensor3 a = randomTensor(384, 8, 12, 51);
    const tensor3 b = randomTensor(384, 8, 12, 52);
    const tensor3 sum = a + b;
    tensor3 split, whole;
    apply_freq_decoder(*model, 0, a, split, b);
    apply_freq_decoder(*model, 0, sum, whole, filled3(384, 8, 12, 0.0f));
    EXPECT_EQ(dims(split), (std::vector<long>{192, 32, 12}));
    EXPECT_EQ(maxDifference(split, whole), 0.0f);

    const tensor3 at = randomTensor(1, 384, 1344, 53);
    const tensor3 bt = randomTensor(1, 384, 1344, 54);
    const tensor3 sumT = at + bt;
    apply_time_decoder(*model, 0, at, split, bt);
    apply_time_decoder(*model, 0, sumT, whole, filled3(1, 384, 1344, 0.0f));
    EXPECT_EQ(dims(split), (std::vector<long>{1, 192, 5375}));
    EXPECT_EQ(maxDifference(split, whole), 0.0f);
}

TEST_F(NetworkLayers, LayersRefuseWhatTheyCannotTake)
{
    const tensor3 input = filled3(384, 8, 336, 0.1f);
    tensor3 output;
    EXPECT_EXIT(apply_freq_decoder(*model, 0, input, output, filled3(384, 8, 335, 0.1f)), testing::ExitedWithCode(1),
                "apply_freq_decoder: the skip is \\(384, 8, 335\\), expected \\(384, 8, 336\\)");
    EXPECT_EXIT(apply_time_encoder(*model, 4, input, output), testing::ExitedWithCode(1),
                "apply_time_encoder: no layer 4");
    EXPECT_EXIT(apply_freq_encoder(*model, 1, input, output), testing::ExitedWithCode(1),
                "apply_freq_encoder: the input has 384 channels, expected 48");
    tensor3 y = filled3(1, 48, 100, 0.1f);
    EXPECT_EXIT(apply_dconv(*model, y, 1, 0, 0, 101), testing::ExitedWithCode(1),
                "apply_dconv: cannot keep 101 of 100 time steps");
    // The time branch's lengths are constants of a 343980-sample segment.
    EXPECT_EXIT(apply_time_encoder(*model, 0, filled3(1, 2, 4000, 0.1f), output), testing::ExitedWithCode(1),
                "apply_dconv: cannot keep 85995 of 1000 time steps");
}
} // namespace
