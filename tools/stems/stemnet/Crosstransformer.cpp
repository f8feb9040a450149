/*
 * Gives the transformer's weight arrays their full shapes, filled with zeros, so dimensions can be
 * read and checked before real values are stored. The base constructor derives the shapes from
 * three widths through one helper shared by self- and cross-attention layers, and the two model
 * classes supply the numbers.
 */
#include "tools/stems/stemnet/Crosstransformer.h"

#include "tools/stems/stemnet/TensorZeros.h"

namespace stemnet
{
namespace
{
// The fields every layer has, self- or cross-attention alike.
void allocateLayer(int A, int B, int C, Eigen::MatrixXf& inProjection, Eigen::VectorXf& inBias,
                   Eigen::MatrixXf& outProjection, Eigen::VectorXf& outBias, Eigen::MatrixXf& linear1,
                   Eigen::VectorXf& linear1Bias, Eigen::MatrixXf& linear2, Eigen::VectorXf& linear2Bias,
                   Eigen::VectorXf& gamma1, Eigen::VectorXf& gamma2, std::initializer_list<tensor1*> norms)
{
    // B must be 3A for the query, key and value rows to fit, as in 1536 = 3 * 512; nothing here
    // checks it.
    inProjection = Eigen::MatrixXf::Zero(B, A);
    inBias = Eigen::VectorXf::Zero(B);
    outProjection = Eigen::MatrixXf::Zero(A, A);
    outBias = Eigen::VectorXf::Zero(A);
    // The feed-forward pair widens from A to C and comes back to A, so its result can be added to
    // the sequence again.
    linear1 = Eigen::MatrixXf::Zero(C, A);
    linear1Bias = Eigen::VectorXf::Zero(C);
    linear2 = Eigen::MatrixXf::Zero(A, C);
    linear2Bias = Eigen::VectorXf::Zero(A);
    gamma1 = Eigen::VectorXf::Zero(A);
    gamma2 = Eigen::VectorXf::Zero(A);
    // Norms come as a list of pointers because their number differs: six tensors for a
    // self-attention layer, eight for a cross-attention layer.
    for (auto* norm : norms)
        *norm = zeros1(A);
}
} // namespace

crosstransformer_base::crosstransformer_base(int A, int B, int C)
    : norm_in_weight(zeros1(A)), norm_in_bias(zeros1(A)), norm_in_t_weight(zeros1(A)), norm_in_t_bias(zeros1(A))
{
    for (int b = 0; b < 2; ++b)
    {
        // Slots 0, 1 and 2 belong to layers 0, 2 and 4.
        for (int k = 0; k < 3; ++k)
            allocateLayer(A, B, C, self_attn_in_proj_weight[b][k], self_attn_in_proj_bias[b][k],
                          self_attn_out_proj_weight[b][k], self_attn_out_proj_bias[b][k], self_linear1_weight[b][k],
                          self_linear1_bias[b][k], self_linear2_weight[b][k], self_linear2_bias[b][k],
                          self_gamma_1_scale[b][k], self_gamma_2_scale[b][k],
                          {&self_norm1_weight[b][k], &self_norm1_bias[b][k], &self_norm2_weight[b][k],
                           &self_norm2_bias[b][k], &self_norm_out_weight[b][k], &self_norm_out_bias[b][k]});
        // Slots 0 and 1 belong to layers 1 and 3. The extra norm pair is there because the
        // sequence attended to has its own norm.
        for (int k = 0; k < 2; ++k)
            allocateLayer(A, B, C, cross_attn_in_proj_weight[b][k], cross_attn_in_proj_bias[b][k],
                          cross_attn_out_proj_weight[b][k], cross_attn_out_proj_bias[b][k], cross_linear1_weight[b][k],
                          cross_linear1_bias[b][k], cross_linear2_weight[b][k], cross_linear2_bias[b][k],
                          cross_gamma_1_scale[b][k], cross_gamma_2_scale[b][k],
                          {&cross_norm1_weight[b][k], &cross_norm1_bias[b][k], &cross_norm2_weight[b][k],
                           &cross_norm2_bias[b][k], &cross_norm3_weight[b][k], &cross_norm3_bias[b][k],
                           &cross_norm_out_weight[b][k], &cross_norm_out_bias[b][k]});
    }
}

// Sampler weights are shaped (output channels, input channels, kernel length 1), so the upsamplers
// take 384 channels to 512 and the downsamplers reverse that.
separation_crosstransformer_4s::separation_crosstransformer_4s()
    : crosstransformer_base(512, 1536, 2048), channel_upsampler_weight(zeros3(512, 384, 1)),
      channel_upsampler_bias(zeros1(512)), channel_downsampler_weight(zeros3(384, 512, 1)),
      channel_downsampler_bias(zeros1(384)), channel_upsampler_t_weight(zeros3(512, 384, 1)),
      channel_upsampler_t_bias(zeros1(512)), channel_downsampler_t_weight(zeros3(384, 512, 1)),
      channel_downsampler_t_bias(zeros1(384))
{
}

// The same ratios hold at this width: 1152 = 3 * 384 and 1536 = 4 * 384.
separation_crosstransformer_6s::separation_crosstransformer_6s() : crosstransformer_base(384, 1152, 1536) {}
} // namespace stemnet
