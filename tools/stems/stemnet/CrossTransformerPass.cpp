#include "tools/stems/stemnet/CrossTransformerPass.h"

#include "tools/stems/stemnet/CommonEncoderLayer.h"
#include "tools/stems/stemnet/Normalisation.h"
#include "tools/stems/stemnet/ShapeCheck.h"
#include "tools/stems/stemnet/Transpose.h"

#include <cmath>

namespace stemnet
{
namespace
{
constexpr int heads = 8;
constexpr float epsilon = 1e-5f;
constexpr float minusLogTenThousand = -9.2103405f;

void report(const progress_callback& progress, float base, float increment, int k, const std::string& message)
{
    progress((float)k * increment / 26.0f + base, message);
}

// (d0, d1, d2) <-> (d0, d2, d1) when d0 is 1: a transpose of a d1 x d2 matrix.
tensor3 swapped(const tensor3& x)
{
    tensor3 result(1, x.dimension(2), x.dimension(1));
    transpose_into(x.data(), x.dimension(1), x.dimension(2), result.data());
    return result;
}

void self_layer(const crosstransformer_base& w, int b, int k, tensor3& x)
{
    common_encoder_layer(x, x, w.self_norm1_weight[b][k], w.self_norm1_bias[b][k], w.self_norm1_weight[b][k],
                         w.self_norm1_bias[b][k], w.self_attn_in_proj_weight[b][k], w.self_attn_in_proj_bias[b][k],
                         w.self_attn_out_proj_weight[b][k], w.self_attn_out_proj_bias[b][k],
                         w.self_gamma_1_scale[b][k], w.self_norm2_weight[b][k], w.self_norm2_bias[b][k],
                         w.self_linear1_weight[b][k], w.self_linear1_bias[b][k], w.self_linear2_weight[b][k],
                         w.self_linear2_bias[b][k], w.self_gamma_2_scale[b][k], w.self_norm_out_weight[b][k],
                         w.self_norm_out_bias[b][k], heads, epsilon, true);
}

void cross_layer(const crosstransformer_base& w, int b, int k, tensor3& x, const tensor3& other)
{
    common_encoder_layer(x, other, w.cross_norm1_weight[b][k], w.cross_norm1_bias[b][k], w.cross_norm2_weight[b][k],
                         w.cross_norm2_bias[b][k], w.cross_attn_in_proj_weight[b][k],
                         w.cross_attn_in_proj_bias[b][k], w.cross_attn_out_proj_weight[b][k],
                         w.cross_attn_out_proj_bias[b][k], w.cross_gamma_1_scale[b][k], w.cross_norm3_weight[b][k],
                         w.cross_norm3_bias[b][k], w.cross_linear1_weight[b][k], w.cross_linear1_bias[b][k],
                         w.cross_linear2_weight[b][k], w.cross_linear2_bias[b][k], w.cross_gamma_2_scale[b][k],
                         w.cross_norm_out_weight[b][k], w.cross_norm_out_bias[b][k], heads, epsilon, false);
}
} // namespace

void apply_transformer_layer(const crosstransformer_base& weights, int b, int n, tensor3& x, const tensor3& other)
{
    if (n % 2 == 0)
        self_layer(weights, b, n / 2, x);
    else
        cross_layer(weights, b, (n - 1) / 2, x, other);
}

tensor3 frequency_position_codes(long C, long F, long T)
{
    const long h = C / 2;
    tensor3 P(C, F, T);
    for (long k = 0; k < C / 4; ++k)
    {
        const float rate = std::exp((float)(2 * k) * (minusLogTenThousand / (float)h));
        for (long t = 0; t < T; ++t)
        {
            const float s = std::sin((float)t * rate);
            const float c = std::cos((float)t * rate);
            for (long f = 0; f < F; ++f)
            {
                P(2 * k, f, t) = s;
                P(2 * k + 1, f, t) = c;
            }
        }
        for (long f = 0; f < F; ++f)
        {
            const float s = std::sin((float)f * rate);
            const float c = std::cos((float)f * rate);
            for (long t = 0; t < T; ++t)
            {
                P(h + 2 * k, f, t) = s;
                P(h + 2 * k + 1, f, t) = c;
            }
        }
    }
    return P;
}

tensor3 time_position_codes(long C, long T2)
{
    const long h = C / 2;
    tensor3 Q(1, T2, C);
    for (long j = 0; j < h; ++j)
    {
        const float period = std::pow(10000.0f, (float)j / (float)(h - 1));
        for (long t = 0; t < T2; ++t)
        {
            const float phase = (float)t / period;
            Q(0, t, j) = std::cos(phase);
            Q(0, t, h + j) = std::sin(phase);
        }
    }
    return Q;
}

void apply_crosstransformer(const separation_model& model, tensor3& x, tensor3& xt, progress_callback progress,
                            float base, float increment)
{
    report(progress, base, increment, 8, "Applying crosstransformer");
    const long C = x.dimension(0);
    if (C % 4 != 0)
        shape_failure("Cannot use sin/cos positional encoding with odd dimension");
    if (model.crosstransformer == nullptr)
        shape_failure("apply_crosstransformer: the model has no cross-transformer");
    const crosstransformer_base& w = *model.crosstransformer;
    const long F = x.dimension(1);
    const long T = x.dimension(2);
    const long T2 = xt.dimension(2);

    // (C, F, T) is a C x (T F) matrix whose column n = t F + f is position n; the
    // sequence (1, T F, C) is its transpose.
    tensor3 frequency(1, T * F, C);
    transpose_into(x.data(), C, T * F, frequency.data());
    frequency = layer_norm(frequency, w.norm_in_weight, w.norm_in_bias, epsilon);
    {
        const tensor3 P = frequency_position_codes(C, F, T);
        tensor3 codes(1, T * F, C);
        transpose_into(P.data(), C, T * F, codes.data());
        frequency += codes;
    }
    report(progress, base, increment, 8, "Freq (crosstransformer): norm + pos_embed");

    tensor3 time = layer_norm(swapped(xt), w.norm_in_t_weight, w.norm_in_t_bias, epsilon);
    time += time_position_codes(C, T2);
    report(progress, base, increment, 8, "Time (crosstransformer): norm + pos_embed");

    for (int layer = 0; layer < 5; ++layer)
    {
        const std::string digit = std::to_string(layer);
        // In a cross-attention layer the time branch attends to the frequency sequence as
        // it was before this layer.
        const tensor3 before = layer % 2 == 1 ? frequency : tensor3();
        apply_transformer_layer(w, 0, layer, frequency, time);
        report(progress, base, increment, 9 + 2 * layer, "Freq (crosstransformer): layer " + digit);
        apply_transformer_layer(w, 1, layer, time, before);
        report(progress, base, increment, 10 + 2 * layer, "Time (crosstransformer): layer " + digit);
    }

    x = swapped(frequency);
    xt = swapped(time);
}
} // namespace stemnet
