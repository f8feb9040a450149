#pragma once

#include "tools/stems/stemnet/Crosstransformer.h"

// The network's normalisations and its gate, pure functions over 3-D tensors (d0, d1, d2).
// Every normalisation estimates the spread with the unbiased variance and puts epsilon
// under the root: std = sqrt(sum (v - mean)^2 / (n - 1) + epsilon); each value becomes
// (v - mean) / std * weight + bias.
namespace stemnet
{
// Per item d0 and per group of d1 / groups consecutive channels, over those channels and
// all of d2; weight and bias per channel (d1).
tensor3 group_norm(const tensor3& x, const tensor1& weight, const tensor1& bias, int groups, float epsilon);

// One group per item (all of d1 x d2), then GELU of each normalised value.
tensor3 group_norm_fused_gelu(const tensor3& x, const tensor1& weight, const tensor1& bias, float epsilon);

// Per (d0, d1) pair over the d2 features; weight and bias per feature.
tensor3 layer_norm(const tensor3& x, const tensor1& weight, const tensor1& bias, float epsilon);

// The first half of `dimension` times the sigmoid of the second half. An odd size ends
// the process ("Dimension size must be evenly divisible by 2", exit code 1).
tensor3 glu(const tensor3& x, int dimension);
} // namespace stemnet
