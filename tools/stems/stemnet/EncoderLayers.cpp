#include "tools/stems/stemnet/EncoderLayers.h"

#include "tools/stems/stemnet/Convolution.h"
#include "tools/stems/stemnet/DilatedBranch.h"
#include "tools/stems/stemnet/LayerIndex.h"
#include "tools/stems/stemnet/Normalisation.h"

namespace stemnet
{
namespace
{
// The time steps that time encoder i keeps in its dilated branch.
constexpr int timeEncoderLengths[4] = {85995, 21499, 5375, 1344};

tensor3 rearranged(const tensor3& x, const std::array<long, 3>& order)
{
    tensor3 result = x.shuffle(order);
    return result;
}

template <int In, int Out>
void freq_encoder(const separation_model& m, int i, const tensor3& input, tensor3& output)
{
    require_size("apply_freq_encoder", "the input", input.dimension(0), In, "channels");
    const long frames = input.dimension(2);

    // One sequence along frequency per frame: (frames, in, frequency).
    const tensor3 convolved = conv1d_fused_gelu<In, Out, 8, 4, 2, 1>(rearranged(input, {2, 0, 1}),
                                                                     m.encoder_conv_weight[i], m.encoder_conv_bias[i]);
    // The branch runs along frames, one sequence per frequency row: (frequency, out, frames).
    tensor3 rows = rearranged(convolved, {2, 1, 0});
    apply_dconv(m, rows, 0, 0, i, (int)frames);
    const tensor3 rewritten = conv1d<Out, 2 * Out, 1, 1, 0, 1>(rearranged(rows, {2, 1, 0}),
                                                               m.encoder_rewrite_weight[i], m.encoder_rewrite_bias[i]);
    output = glu(rearranged(rewritten, {1, 2, 0}), 0);
}

template <int In, int Out>
void time_encoder(const separation_model& m, int i, const tensor3& input, tensor3& output)
{
    tensor3 y = conv1d_fused_gelu<In, Out, 8, 4, 2, 1>(input, m.tencoder_conv_weight[i], m.tencoder_conv_bias[i]);
    apply_dconv(m, y, 1, 0, i, timeEncoderLengths[i]);
    const tensor3 rewritten = conv1d<Out, 2 * Out, 1, 1, 0, 1>(y, m.tencoder_rewrite_weight[i],
                                                               m.tencoder_rewrite_bias[i]);
    output = glu(rewritten, 1);
}
} // namespace

void apply_freq_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output)
{
    switch (require_layer_index("apply_freq_encoder", i))
    {
    case 0: freq_encoder<4, 48>(model, i, input, output); break;
    case 1: freq_encoder<48, 96>(model, i, input, output); break;
    case 2: freq_encoder<96, 192>(model, i, input, output); break;
    default: freq_encoder<192, 384>(model, i, input, output); break;
    }
}

void apply_time_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output)
{
    switch (require_layer_index("apply_time_encoder", i))
    {
    case 0: time_encoder<2, 48>(model, i, input, output); break;
    case 1: time_encoder<48, 96>(model, i, input, output); break;
    case 2: time_encoder<96, 192>(model, i, input, output); break;
    default: time_encoder<192, 384>(model, i, input, output); break;
    }
}
} // namespace stemnet
