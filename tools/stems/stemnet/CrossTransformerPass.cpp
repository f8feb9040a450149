/*
 * Runs the frequency and time activations in place through five layers that alternate between
 * self-attention and attention to the other branch. The pass checks shapes before it writes
 * anything, then normalises each branch, adds its sine and cosine codes, and hands raw column
 * pointers to the encoder layer with the weights picked by branch and layer. Within a layer the
 * frequency branch goes first, so cross-attention layers keep a copy of its old values for the
 * time branch. The code functions add into existing values, which lets the pass and the tensor
 * builders share them.
 */
#include "tools/stems/stemnet/CrossTransformerPass.h"

#include "tools/stems/stemnet/CommonEncoderLayer.h"
#include "tools/stems/stemnet/Normalisation.h"
#include "tools/stems/stemnet/ShapeCheck.h"
#include "tools/stems/stemnet/Transpose.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace stemnet
{
namespace
{
constexpr int heads = 8;
constexpr float epsilon = 1e-5f;
constexpr float minusLogTenThousand = -9.2103405f;

void report(const progress_callback& progress, float base, float increment, int k, const std::string& message)
{
    // k becomes a float before the division, so fractions survive: k = 13 gives base + increment /
    // 2.
    progress((float)k * increment / 26.0f + base, message);
}

// The single input norm fills both the query and the key slots, because self-attention reads both
// from one sequence. The list is positional, so its order must follow what encoder_layer_weights
// expects.
encoder_layer_weights self_weights(const crosstransformer_base& w, int b, int k)
{
    return {w.self_norm1_weight[b][k],         w.self_norm1_bias[b][k],          w.self_norm1_weight[b][k],
            w.self_norm1_bias[b][k],           w.self_attn_in_proj_weight[b][k], w.self_attn_in_proj_bias[b][k],
            w.self_attn_out_proj_weight[b][k], w.self_attn_out_proj_bias[b][k],  w.self_gamma_1_scale[b][k],
            w.self_norm2_weight[b][k],         w.self_norm2_bias[b][k],          w.self_linear1_weight[b][k],
            w.self_linear1_bias[b][k],         w.self_linear2_weight[b][k],      w.self_linear2_bias[b][k],
            w.self_gamma_2_scale[b][k],        w.self_norm_out_weight[b][k],     w.self_norm_out_bias[b][k]};
}

// The two sequences have a norm each here, norm1 and norm2, so norm3 takes the feed-forward slot
// that norm2 fills in self_weights.
encoder_layer_weights cross_weights(const crosstransformer_base& w, int b, int k)
{
    return {w.cross_norm1_weight[b][k],         w.cross_norm1_bias[b][k],          w.cross_norm2_weight[b][k],
            w.cross_norm2_bias[b][k],           w.cross_attn_in_proj_weight[b][k], w.cross_attn_in_proj_bias[b][k],
            w.cross_attn_out_proj_weight[b][k], w.cross_attn_out_proj_bias[b][k],  w.cross_gamma_1_scale[b][k],
            w.cross_norm3_weight[b][k],         w.cross_norm3_bias[b][k],          w.cross_linear1_weight[b][k],
            w.cross_linear1_bias[b][k],         w.cross_linear2_weight[b][k],      w.cross_linear2_bias[b][k],
            w.cross_gamma_2_scale[b][k],        w.cross_norm_out_weight[b][k],     w.cross_norm_out_bias[b][k]};
}

} // namespace

void apply_transformer_layer(const crosstransformer_base& weights, int b, int n, tensor3& x, const tensor3& other)
{
    // Even layers leave `other` unread. The halved number is the slot within its kind: n = 4 is
    // self-attention slot 2, n = 3 is cross-attention slot 1.
    if (n % 2 == 0)
        common_encoder_layer(x, x, self_weights(weights, b, n / 2), heads, epsilon, true);
    else
        common_encoder_layer(x, other, cross_weights(weights, b, (n - 1) / 2), heads, epsilon, false);
}

namespace
{
// The first half of the channels codes the frame and the second half the frequency row, with sine
// at even offsets and cosine at odd ones. C must be a multiple of 4: with C = 6, h is 3 and only k
// = 0 runs, so channels 2 and 5 would get no code.
void add_frequency_position_codes(float* x, long C, long F, long T)
{
    const long h = C / 2;
    for (long k = 0; k < C / 4; ++k)
    {
        // The rate starts at 1 and falls geometrically towards 1 / 10000: for C = 512, k = 64
        // gives exp(128 * -9.21 / 256), about 0.01.
        const float rate = std::exp((float)(2 * k) * (minusLogTenThousand / (float)h));
        for (long t = 0; t < T; ++t)
        {
            const float s = std::sin((float)t * rate);
            const float c = std::cos((float)t * rate);
            for (long f = 0; f < F; ++f)
            {
                float* position = x + (f + F * t) * C;
                position[2 * k] += s;
                position[2 * k + 1] += c;
            }
        }
        for (long f = 0; f < F; ++f)
        {
            const float s = std::sin((float)f * rate);
            const float c = std::cos((float)f * rate);
            for (long t = 0; t < T; ++t)
            {
                float* position = x + (f + F * t) * C;
                position[h + 2 * k] += s;
                position[h + 2 * k + 1] += c;
            }
        }
    }
}

// Here the halves hold the cosine and the sine of the same phase, cosine first. Periods run from 1
// at j = 0 to 10000 at j = h - 1; since h - 1 is a divisor, C must be at least 4.
void add_time_position_codes(float* xt, long C, long T2)
{
    const long h = C / 2;
    for (long j = 0; j < h; ++j)
    {
        const float period = std::pow(10000.0f, (float)j / (float)(h - 1));
        for (long t = 0; t < T2; ++t)
        {
            const float phase = (float)t / period;
            xt[j + C * t] += std::cos(phase);
            xt[h + j + C * t] += std::sin(phase);
        }
    }
}

} // namespace

tensor3 frequency_position_codes(long C, long F, long T)
{
    tensor3 P(C, F, T);
    // The codes are added rather than assigned, and a new Eigen tensor holds indeterminate values,
    // so it has to be cleared first.
    P.setZero();
    add_frequency_position_codes(P.data(), C, F, T);
    return P;
}

tensor3 time_position_codes(long C, long T2)
{
    std::vector<float> codes((size_t)(C * T2), 0.0f);
    add_time_position_codes(codes.data(), C, T2);
    tensor3 Q(1, T2, C);
    // The codes lie channel by channel within each sample, while (1, T2, C) in column-major order
    // runs through the samples first.
    transpose_into(codes.data(), C, T2, Q.data());
    return Q;
}

void apply_crosstransformer(const separation_model& model, tensor3& x, tensor3& xt, progress_callback progress,
                            float base, float increment)
{
    scratch_arena arena;
    apply_crosstransformer(model, x, xt, std::move(progress), base, increment, arena);
}

void apply_crosstransformer(const separation_model& model, tensor3& x, tensor3& xt, progress_callback progress,
                            float base, float increment, scratch_arena& arena)
{
    report(progress, base, increment, 8, "Applying crosstransformer");
    const long C = x.dimension(0);
    if (C % 4 != 0)
        shape_failure("Cannot use sin/cos positional encoding with odd dimension");
    if (model.crosstransformer == nullptr)
        shape_failure("apply_crosstransformer: the model has no cross-transformer");
    const crosstransformer_base& w = *model.crosstransformer;
    require_size("apply_crosstransformer", "the transformer", w.norm_in_weight.dimension(0), C, "channels");
    // The leading size of 1 keeps each sample's C channels contiguous, which the column-wise steps
    // on xt rely on.
    require_size("apply_crosstransformer", "the time activation", xt.dimension(0), 1, "items");
    require_size("apply_crosstransformer", "the time activation", xt.dimension(1), C, "channels");
    const long F = x.dimension(1);
    const long T = x.dimension(2);
    // C * positions equals the element count of (C, F, T), so the closing resize changes the
    // dimensions without changing the amount of data.
    const long positions = T * F;
    const long T2 = xt.dimension(2);

    // (C, F, T) is channel-major: column n = t F + f is sequence position n, so both
    // branches are worked on where they lie.
    layer_norm_columns(x.data(), C, positions, w.norm_in_weight, w.norm_in_bias, epsilon, x.data());
    // The codes go in after the norm, which would otherwise rescale them together with the
    // activation.
    add_frequency_position_codes(x.data(), C, F, T);
    report(progress, base, increment, 8, "Freq (crosstransformer): norm + pos_embed");

    layer_norm_columns(xt.data(), C, T2, w.norm_in_t_weight, w.norm_in_t_bias, epsilon, xt.data());
    add_time_position_codes(xt.data(), C, T2);
    report(progress, base, increment, 8, "Time (crosstransformer): norm + pos_embed");

    arena_scope scope(arena);
    // Taken once outside the loop, so layers 1 and 3 reuse the same buffer.
    float* before = scope.take((size_t)(C * positions));
    for (int layer = 0; layer < 5; ++layer)
    {
        const std::string digit = std::to_string(layer);
        if (layer % 2 == 0)
        {
            // A null second sequence of length 0 goes with the self-attention flag; layers 0, 2
            // and 4 take slots 0, 1 and 2.
            encoder_layer(x.data(), positions, nullptr, 0, self_weights(w, 0, layer / 2), heads, epsilon, true, arena);
            report(progress, base, increment, 9 + 2 * layer, "Freq (crosstransformer): layer " + digit);
            encoder_layer(xt.data(), T2, nullptr, 0, self_weights(w, 1, layer / 2), heads, epsilon, true, arena);
        }
        else
        {
            // The time branch attends to the frequency sequence as it was before this
            // layer.
            std::copy(x.data(), x.data() + C * positions, before);
            // This overwrites x but only reads xt, so xt needs no copy: both branches see the
            // other's values from before the layer. Running the time branch first would require a
            // copy of xt instead.
            encoder_layer(x.data(), positions, xt.data(), T2, cross_weights(w, 0, layer / 2), heads, epsilon, false,
                          arena);
            report(progress, base, increment, 9 + 2 * layer, "Freq (crosstransformer): layer " + digit);
            encoder_layer(xt.data(), T2, before, positions, cross_weights(w, 1, layer / 2), heads, epsilon, false,
                          arena);
        }
        report(progress, base, increment, 10 + 2 * layer, "Time (crosstransformer): layer " + digit);
    }

    // The same values, now read as (1, C, T F).
    x.resize(1, C, positions);
}
} // namespace stemnet
