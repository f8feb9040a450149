#include "tools/stems/stemnet/DecoderLayers.h"

#include "tools/stems/stemnet/Convolution.h"
#include "tools/stems/stemnet/DilatedBranch.h"
#include "tools/stems/stemnet/LayerIndex.h"
#include "tools/stems/stemnet/Normalisation.h"

namespace stemnet
{
namespace
{
// Time decoder i: the time steps its dilated branch keeps, and its output length.
constexpr int timeDecoderBranchLengths[4] = {1344, 5375, 21499, 85995};
constexpr int timeDecoderOutputLengths[4] = {5375, 21499, 85995, 343980};
// Samples (or frequency rows) that the transposed convolutions' outputs lose at the start.
constexpr long leadingCrop = 2;

tensor3 sum_with_skip(const char* what, const tensor3& input, const tensor3& skip)
{
    require_dimensions(what, "the skip", skip,
                       std::array<long, 3>{input.dimension(0), input.dimension(1), input.dimension(2)});
    tensor3 sum = input + skip;
    return sum;
}

tensor3 swap_first_two(const tensor3& x)
{
    tensor3 result = x.shuffle(std::array<long, 3>{1, 0, 2});
    return result;
}

template <int C, int Out, bool Last>
void freq_decoder(const separation_model& m, int i, const tensor3& input, tensor3& output, const tensor3& skip)
{
    const tensor3 sum = sum_with_skip("apply_freq_decoder", input, skip);
    const long rows = input.dimension(1);
    const long frames = input.dimension(2);

    const tensor3 rewritten =
        conv2d<C, 2 * C, 3, 3, 1, 1, 1, 1, 1, 1>(sum, m.decoder_rewrite_weight[i], m.decoder_rewrite_bias[i]);
    // The branch runs along frames, one sequence per frequency row: (frequency, C, frames).
    tensor3 sequences = swap_first_two(glu(rewritten, 0));
    apply_dconv(m, sequences, 0, 1, 3 - i, (int)frames);
    const tensor3 gated = swap_first_two(sequences);

    const auto& weight = m.decoder_conv_tr_weight[i];
    const auto& bias = m.decoder_conv_tr_bias[i];
    tensor3 widened;
    if constexpr (Last)
        widened = conv2d_tr<C, Out, 8, 1, 4, 1, 0, 0, 1, 1>(gated, weight, bias);
    else
        widened = conv2d_tr_fused_gelu<C, Out, 8, 1, 4, 1, 0, 0, 1, 1>(gated, weight, bias);
    output = widened.slice(std::array<long, 3>{0, leadingCrop, 0}, std::array<long, 3>{Out, 4 * rows, frames});
}

template <int C, int Out, bool Last>
void time_decoder(const separation_model& m, int i, const tensor3& input, tensor3& output, const tensor3& skip)
{
    const tensor3 sum = sum_with_skip("apply_time_decoder", input, skip);
    tensor3 y = glu(conv1d<C, 2 * C, 3, 1, 1, 1>(sum, m.tdecoder_rewrite_weight[i], m.tdecoder_rewrite_bias[i]), 1);
    apply_dconv(m, y, 1, 1, 3 - i, timeDecoderBranchLengths[i]);

    const auto& weight = m.tdecoder_conv_tr_weight[i];
    const auto& bias = m.tdecoder_conv_tr_bias[i];
    tensor3 widened;
    if constexpr (Last)
        widened = conv1d_tr<C, Out, 8, 4, 0, 1>(y, weight, bias);
    else
        widened = conv1d_tr_fused_gelu<C, Out, 8, 4, 0, 1>(y, weight, bias);
    const long length = timeDecoderOutputLengths[i];
    if (leadingCrop + length > widened.dimension(2))
        shape_failure("apply_time_decoder: " + std::to_string(widened.dimension(2)) + " samples cannot give "
                      + std::to_string(length) + " after the first two");
    output = widened.slice(std::array<long, 3>{0, 0, leadingCrop},
                           std::array<long, 3>{widened.dimension(0), Out, length});
}
} // namespace

void apply_freq_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip)
{
    switch (require_layer_index("apply_freq_decoder", i))
    {
    case 0: freq_decoder<384, 192, false>(model, i, input, output, skip); break;
    case 1: freq_decoder<192, 96, false>(model, i, input, output, skip); break;
    case 2: freq_decoder<96, 48, false>(model, i, input, output, skip); break;
    default: freq_decoder<48, 16, true>(model, i, input, output, skip); break;
    }
}

void apply_time_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip)
{
    switch (require_layer_index("apply_time_decoder", i))
    {
    case 0: time_decoder<384, 192, false>(model, i, input, output, skip); break;
    case 1: time_decoder<192, 96, false>(model, i, input, output, skip); break;
    case 2: time_decoder<96, 48, false>(model, i, input, output, skip); break;
    default: time_decoder<48, 8, true>(model, i, input, output, skip); break;
    }
}
} // namespace stemnet
