#pragma once

#include <Eigen/Dense>
#include <unsupported/Eigen/CXX11/Tensor>

// The cross-domain transformer's weights: five layers per branch (frequency branch 0,
// time branch 1). Layers 0, 2 and 4 attend to their own sequence, layers 1 and 3 to the
// other branch's; per-layer fields are arrays [branch][k] with k = n / 2 for a
// self-attention layer n and k = (n - 1) / 2 for a cross-attention layer n.
//
// A is the model width, B the rows of each attention in-projection (3A: query, key and
// value stacked) and C the feed-forward width. Layer norms are rank-1 tensors; biases,
// gains and scales are vectors; projections are matrices (output rows x input columns).
namespace stemnet
{
using tensor1 = Eigen::Tensor<float, 1, Eigen::ColMajor, long>;
using tensor3 = Eigen::Tensor<float, 3, Eigen::ColMajor, long>;
using tensor4 = Eigen::Tensor<float, 4, Eigen::ColMajor, long>;

class crosstransformer_base
{
public:
    crosstransformer_base(int A, int B, int C);
    virtual ~crosstransformer_base() = default;

    tensor1 norm_in_weight, norm_in_bias;
    tensor1 norm_in_t_weight, norm_in_t_bias;

    Eigen::MatrixXf self_attn_in_proj_weight[2][3];
    Eigen::VectorXf self_attn_in_proj_bias[2][3];
    Eigen::MatrixXf self_attn_out_proj_weight[2][3];
    Eigen::VectorXf self_attn_out_proj_bias[2][3];
    Eigen::MatrixXf self_linear1_weight[2][3];
    Eigen::VectorXf self_linear1_bias[2][3];
    Eigen::MatrixXf self_linear2_weight[2][3];
    Eigen::VectorXf self_linear2_bias[2][3];
    tensor1 self_norm1_weight[2][3], self_norm1_bias[2][3];
    tensor1 self_norm2_weight[2][3], self_norm2_bias[2][3];
    tensor1 self_norm_out_weight[2][3], self_norm_out_bias[2][3];
    Eigen::VectorXf self_gamma_1_scale[2][3], self_gamma_2_scale[2][3];

    Eigen::MatrixXf cross_attn_in_proj_weight[2][2];
    Eigen::VectorXf cross_attn_in_proj_bias[2][2];
    Eigen::MatrixXf cross_attn_out_proj_weight[2][2];
    Eigen::VectorXf cross_attn_out_proj_bias[2][2];
    Eigen::MatrixXf cross_linear1_weight[2][2];
    Eigen::VectorXf cross_linear1_bias[2][2];
    Eigen::MatrixXf cross_linear2_weight[2][2];
    Eigen::VectorXf cross_linear2_bias[2][2];
    tensor1 cross_norm1_weight[2][2], cross_norm1_bias[2][2];
    tensor1 cross_norm2_weight[2][2], cross_norm2_bias[2][2];
    tensor1 cross_norm3_weight[2][2], cross_norm3_bias[2][2];
    tensor1 cross_norm_out_weight[2][2], cross_norm_out_bias[2][2];
    Eigen::VectorXf cross_gamma_1_scale[2][2], cross_gamma_2_scale[2][2];
};

// The four-source transformer (512 wide) with the 1 x 1 samplers between the
// 384-channel innermost encoders and the transformer; "_t" fields serve the time branch.
class separation_crosstransformer_4s : public crosstransformer_base
{
public:
    separation_crosstransformer_4s();
    ~separation_crosstransformer_4s() override = default;

    tensor3 channel_upsampler_weight;
    tensor1 channel_upsampler_bias;
    tensor3 channel_downsampler_weight;
    tensor1 channel_downsampler_bias;
    tensor3 channel_upsampler_t_weight;
    tensor1 channel_upsampler_t_bias;
    tensor3 channel_downsampler_t_weight;
    tensor1 channel_downsampler_t_bias;
};

// The six-source transformer (384 wide, no samplers). Its weights can be loaded, but the
// tool separates only with the four-source model.
class separation_crosstransformer_6s : public crosstransformer_base
{
public:
    separation_crosstransformer_6s();
    ~separation_crosstransformer_6s() override = default;
};
} // namespace stemnet
