#pragma once

#include "tools/stems/stemnet/ScratchArena.h"

// The encoders' and decoders' convolutions on channel-major activations, as the segment
// pass keeps them: `channels` values side by side for each position, positions
// p = row + rows * frame. A frequency activation (C, F, T) is channel-major with F rows
// and T frames; a time activation (1, C, L) is channel-major with L positions, seen as
// L rows of one frame where a kernel runs along the samples' order of the encoder and
// decoder convolutions, or as one row of L frames where the dilated branch runs.
//
// Every convolution is one matrix product per block of output positions, weight
// (outputs x taps) times patches (taps x positions), written straight into the output's
// columns; the bias, the activation and the gate are applied to the block while it is in
// cache. The weights are read in the model's own layout: (out, in, k) and
// (out, in, kh, kw) are already matrices whose columns run channel fastest, then kernel
// row, then kernel column, which is the order each patch column is copied in; a
// transposed weight (in, out, k) is the transpose of such a matrix. Scratch comes from
// the arena and is given back before each function returns.
//
// Sizes are not checked here: the layers check their operands before they call in.
namespace stemnet
{
// y (out, rows', frames) = GELU(conv(x)): kernel 8, stride 4, padding 2 along the rows,
// rows' by the ceiling rule. weight (out, in, 8), bias (out).
void strided_conv_gelu(const float* x, long in, long rows, long frames, const float* weight, const float* bias,
                       long out, float* y, scratch_arena& arena);

// y (out, positions) = glu(weight x + bias), the first `out` rows gated by the sigmoid
// of the next `out`. weight (2 out, in, 1), bias (2 out).
void pointwise_glu(const float* x, long in, long positions, const float* weight, const float* bias, long out, float* y,
                   scratch_arena& arena);

// y (C, rows, frames) = glu(conv(x + skip)) with C outputs gated by the next C: kernel
// `kernel_rows` x 3 (1 or 3 along the rows, 3 along the frames), stride 1, padding
// kernel / 2 on both axes. weight (2C, C, kernel_rows, 3) or (2C, C, 3) for one row,
// bias (2C).
void same_conv_glu(const float* x, const float* skip, long channels, long rows, long frames, int kernel_rows,
                   const float* weight, const float* bias, float* y, scratch_arena& arena);

// y (out, kept_rows, frames) = rows 2 .. 2 + kept_rows - 1 of the transposed convolution
// of x (kernel 8, stride 4 along the rows, 4 rows + 4 before the crop), with GELU when
// `gelu`. weight (in, out, 8), bias (out). kept_rows is 4 rows, or less with one frame.
void transposed_conv(const float* x, long in, long rows, long frames, const float* weight, const float* bias, long out,
                     long kept_rows, bool gelu, float* y, scratch_arena& arena);

// GELU of `count` values in place, vectorised: (erf(v / 1.4142135) + 1) * (v * 0.5) with
// Eigen's rational erf (within a few units in the last place of the C library's).
void gelu_in_place(float* values, long count);
} // namespace stemnet
