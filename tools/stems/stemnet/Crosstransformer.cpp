#include "tools/stems/stemnet/Crosstransformer.h"

namespace stemnet
{
namespace
{
tensor1 zeros1(long d0)
{
    tensor1 t(d0);
    t.setZero();
    return t;
}

tensor3 zeros3(long d0, long d1, long d2)
{
    tensor3 t(d0, d1, d2);
    t.setZero();
    return t;
}
} // namespace

crosstransformer_base::crosstransformer_base(int A, int B, int C)
    : norm_in_weight(zeros1(A)), norm_in_bias(zeros1(A)), norm_in_t_weight(zeros1(A)), norm_in_t_bias(zeros1(A))
{
    for (int b = 0; b < 2; ++b)
    {
        for (int k = 0; k < 3; ++k)
        {
            self_attn_in_proj_weight[b][k] = Eigen::MatrixXf::Zero(B, A);
            self_attn_in_proj_bias[b][k] = Eigen::VectorXf::Zero(B);
            self_attn_out_proj_weight[b][k] = Eigen::MatrixXf::Zero(A, A);
            self_attn_out_proj_bias[b][k] = Eigen::VectorXf::Zero(A);
            self_linear1_weight[b][k] = Eigen::MatrixXf::Zero(C, A);
            self_linear1_bias[b][k] = Eigen::VectorXf::Zero(C);
            self_linear2_weight[b][k] = Eigen::MatrixXf::Zero(A, C);
            self_linear2_bias[b][k] = Eigen::VectorXf::Zero(A);
            for (auto* norm : {&self_norm1_weight, &self_norm1_bias, &self_norm2_weight, &self_norm2_bias,
                               &self_norm_out_weight, &self_norm_out_bias})
                (*norm)[b][k] = zeros1(A);
            self_gamma_1_scale[b][k] = Eigen::VectorXf::Zero(A);
            self_gamma_2_scale[b][k] = Eigen::VectorXf::Zero(A);
        }
        for (int k = 0; k < 2; ++k)
        {
            cross_attn_in_proj_weight[b][k] = Eigen::MatrixXf::Zero(B, A);
            cross_attn_in_proj_bias[b][k] = Eigen::VectorXf::Zero(B);
            cross_attn_out_proj_weight[b][k] = Eigen::MatrixXf::Zero(A, A);
            cross_attn_out_proj_bias[b][k] = Eigen::VectorXf::Zero(A);
            cross_linear1_weight[b][k] = Eigen::MatrixXf::Zero(C, A);
            cross_linear1_bias[b][k] = Eigen::VectorXf::Zero(C);
            cross_linear2_weight[b][k] = Eigen::MatrixXf::Zero(A, C);
            cross_linear2_bias[b][k] = Eigen::VectorXf::Zero(A);
            for (auto* norm : {&cross_norm1_weight, &cross_norm1_bias, &cross_norm2_weight, &cross_norm2_bias,
                               &cross_norm3_weight, &cross_norm3_bias, &cross_norm_out_weight, &cross_norm_out_bias})
                (*norm)[b][k] = zeros1(A);
            cross_gamma_1_scale[b][k] = Eigen::VectorXf::Zero(A);
            cross_gamma_2_scale[b][k] = Eigen::VectorXf::Zero(A);
        }
    }
}

separation_crosstransformer_4s::separation_crosstransformer_4s()
    : crosstransformer_base(512, 1536, 2048), channel_upsampler_weight(zeros3(512, 384, 1)),
      channel_upsampler_bias(zeros1(512)), channel_downsampler_weight(zeros3(384, 512, 1)),
      channel_downsampler_bias(zeros1(384)), channel_upsampler_t_weight(zeros3(512, 384, 1)),
      channel_upsampler_t_bias(zeros1(512)), channel_downsampler_t_weight(zeros3(384, 512, 1)),
      channel_downsampler_t_bias(zeros1(384))
{
}

separation_crosstransformer_6s::separation_crosstransformer_6s() : crosstransformer_base(384, 1152, 1536) {}
} // namespace stemnet
