#pragma once

#include "tools/stems/stemnet/Crosstransformer.h"

// One layer of the cross-domain transformer: pre-normalised multi-head attention scaled
// per channel and added back, a pre-normalised feed-forward block (GELU) scaled and
// added back, then one normalisation over the whole result.
//
//   x   (1, T, C): the sequence, replaced by the layer's output of the same shape
//   xt  (1, Tk, C): where keys and values come from when `self_attention` is false
//                   (the other branch's sequence); unused otherwise
//
// The in-projection stacks the query, key and value projections (3C x C); the
// feed-forward block is linear1 (F x C), GELU, linear2 (C x F). Heads run one after
// another, so only one T x Tk score matrix exists at a time. The key/value norm is read
// only for cross-attention.
namespace stemnet
{
void common_encoder_layer(tensor3& x, const tensor3& xt, const tensor1& norm1_weight, const tensor1& norm1_bias,
                          const tensor1& norm2_weight, const tensor1& norm2_bias,
                          const Eigen::MatrixXf& in_proj_weight, const Eigen::VectorXf& in_proj_bias,
                          const Eigen::MatrixXf& out_proj_weight, const Eigen::VectorXf& out_proj_bias,
                          const Eigen::VectorXf& gamma_1, const tensor1& norm3_weight, const tensor1& norm3_bias,
                          const Eigen::MatrixXf& linear1_weight, const Eigen::VectorXf& linear1_bias,
                          const Eigen::MatrixXf& linear2_weight, const Eigen::VectorXf& linear2_bias,
                          const Eigen::VectorXf& gamma_2, const tensor1& norm_out_weight,
                          const tensor1& norm_out_bias, int heads, float epsilon, bool self_attention);
} // namespace stemnet
