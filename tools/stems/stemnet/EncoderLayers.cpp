#include "tools/stems/stemnet/EncoderLayers.h"

#include "tools/stems/stemnet/Convolution.h"
#include "tools/stems/stemnet/DilatedBranch.h"
#include "tools/stems/stemnet/LayerIndex.h"
#include "tools/stems/stemnet/LayerKernels.h"

// Both branches are channel-major (LayerKernels.h): the frequency activation (C, F, T)
// has F rows of T frames, the time activation (1, C, L) L rows of one frame for the
// strided convolution and one row of L frames for the dilated branch. Nothing is
// rearranged between the steps.
namespace stemnet
{
namespace
{
// The time steps that time encoder i keeps in its dilated branch.
constexpr int timeEncoderLengths[4] = {85995, 21499, 5375, 1344};

long input_channels(int i, long first)
{
    return i == 0 ? first : 48L << (i - 1);
}

// Checks the operands, then convolution with GELU, dilated branch and rewrite with gate.
// rows and frames are the input's; the branch sees the output's rows as `branchRows`
// (the frequency rows, or one row of samples).
void encode(const char* what, const separation_model& m, int i, int domain, const tensor3& input, long rows,
            long frames, const tensor3& convWeight, const tensor1& convBias, const tensor3& rewriteWeight,
            const tensor1& rewriteBias, tensor3& output, scratch_arena& arena)
{
    const long in = input_channels(i, domain == 0 ? 4 : 2);
    const long out = 48L << i;
    require_dimensions(what, "the weight", convWeight, std::array<long, 3>{out, in, 8});
    require_dimensions(what, "the bias", convBias, std::array<long, 1>{out});
    require_dimensions(what, "the rewrite weight", rewriteWeight, std::array<long, 3>{2 * out, out, 1});
    require_dimensions(what, "the rewrite bias", rewriteBias, std::array<long, 1>{2 * out});
    const long rowsOut = strided_output_size((int)rows, 8, 4, 2, 1);
    if (rowsOut < 1)
        shape_failure(std::string(what) + ": the input is shorter than the kernel's span");

    arena_scope scope(arena);
    float* y = scope.take((size_t)(out * rowsOut * frames));
    strided_conv_gelu(input.data(), in, rows, frames, convWeight.data(), convBias.data(), out, y, arena);
    long kept = frames;
    if (domain == 0)
        dilated_branch(m, y, out, rowsOut, frames, 0, 0, i, frames, arena);
    else
    {
        kept = timeEncoderLengths[i];
        dilated_branch(m, y, out, 1, rowsOut, 1, 0, i, kept, arena);
    }
    if (domain == 0)
        output.resize(out, rowsOut, frames);
    else
        output.resize(1, out, kept);
    pointwise_glu(y, out, output.size() / out, rewriteWeight.data(), rewriteBias.data(), out, output.data(), arena);
}
} // namespace

void apply_freq_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        scratch_arena& arena)
{
    require_layer_index("apply_freq_encoder", i);
    require_size("apply_freq_encoder", "the input", input.dimension(0), input_channels(i, 4), "channels");
    encode("apply_freq_encoder", model, i, 0, input, input.dimension(1), input.dimension(2),
           model.encoder_conv_weight[i], model.encoder_conv_bias[i], model.encoder_rewrite_weight[i],
           model.encoder_rewrite_bias[i], output, arena);
}

void apply_time_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        scratch_arena& arena)
{
    require_layer_index("apply_time_encoder", i);
    require_size("apply_time_encoder", "the input", input.dimension(0), 1, "items");
    require_size("apply_time_encoder", "the input", input.dimension(1), input_channels(i, 2), "channels");
    encode("apply_time_encoder", model, i, 1, input, input.dimension(2), 1, model.tencoder_conv_weight[i],
           model.tencoder_conv_bias[i], model.tencoder_rewrite_weight[i], model.tencoder_rewrite_bias[i], output,
           arena);
}

void apply_freq_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output)
{
    scratch_arena arena;
    apply_freq_encoder(model, i, input, output, arena);
}

void apply_time_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output)
{
    scratch_arena arena;
    apply_time_encoder(model, i, input, output, arena);
}
} // namespace stemnet
