#pragma once

#include "tools/stems/stemnet/Crosstransformer.h"
#include "tools/stems/stemnet/ScratchArena.h"

// One layer of the cross-domain transformer: pre-normalised multi-head attention scaled
// per channel and added back, a pre-normalised feed-forward block (GELU) scaled and
// added back, then one normalisation over the whole result.
//
//   x   (1, T, C): the sequence, replaced by the layer's output of the same shape
//   xt  (1, Tk, C): where keys and values come from when `self_attention` is false
//                   (the other branch's sequence); unused otherwise
//
// The in-projection stacks the query, key and value projections (3C x C); the
// feed-forward block is linear1 (F x C), GELU, linear2 (C x F). The key/value norm is
// read only for cross-attention.
namespace stemnet
{
void common_encoder_layer(tensor3& x, const tensor3& xt, const tensor1& norm1_weight, const tensor1& norm1_bias,
                          const tensor1& norm2_weight, const tensor1& norm2_bias, const Eigen::MatrixXf& in_proj_weight,
                          const Eigen::VectorXf& in_proj_bias, const Eigen::MatrixXf& out_proj_weight,
                          const Eigen::VectorXf& out_proj_bias, const Eigen::VectorXf& gamma_1,
                          const tensor1& norm3_weight, const tensor1& norm3_bias, const Eigen::MatrixXf& linear1_weight,
                          const Eigen::VectorXf& linear1_bias, const Eigen::MatrixXf& linear2_weight,
                          const Eigen::VectorXf& linear2_bias, const Eigen::VectorXf& gamma_2,
                          const tensor1& norm_out_weight, const tensor1& norm_out_bias, int heads, float epsilon,
                          bool self_attention);

// The weights of one layer, in the order of common_encoder_layer's arguments.
struct encoder_layer_weights
{
    const tensor1& norm1_weight;
    const tensor1& norm1_bias;
    const tensor1& norm2_weight;
    const tensor1& norm2_bias;
    const Eigen::MatrixXf& in_proj_weight;
    const Eigen::VectorXf& in_proj_bias;
    const Eigen::MatrixXf& out_proj_weight;
    const Eigen::VectorXf& out_proj_bias;
    const Eigen::VectorXf& gamma_1;
    const tensor1& norm3_weight;
    const tensor1& norm3_bias;
    const Eigen::MatrixXf& linear1_weight;
    const Eigen::VectorXf& linear1_bias;
    const Eigen::MatrixXf& linear2_weight;
    const Eigen::VectorXf& linear2_bias;
    const Eigen::VectorXf& gamma_2;
    const tensor1& norm_out_weight;
    const tensor1& norm_out_bias;
};

// common_encoder_layer with its weights gathered.
void common_encoder_layer(tensor3& x, const tensor3& xt, const encoder_layer_weights& weights, int heads, float epsilon,
                          bool self_attention);

// The layer on channel-major sequences, as the cross-transformer keeps them: x is
// C x T (the C values of each position side by side), replaced in place; `source` is the
// C x Tk sequence that keys and values come from when `self_attention` is false. The
// attention runs a block of queries at a time, all heads, with the softmax applied to
// each block's scores while they are in cache; only one block of scores exists at once.
void encoder_layer(float* x, long T, const float* source, long Tk, const encoder_layer_weights& weights, int heads,
                   float epsilon, bool self_attention, scratch_arena& arena);

// Each column of x (C x positions) normalised over its C values (unbiased variance,
// epsilon under the root), then weight and bias per row; written to y (may be x).
void layer_norm_columns(const float* x, long C, long positions, const tensor1& weight, const tensor1& bias,
                        float epsilon, float* y);
} // namespace stemnet
