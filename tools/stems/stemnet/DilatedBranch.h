#pragma once

#include "tools/stems/stemnet/ScratchArena.h"
#include "tools/stems/stemnet/SeparationModel.h"

// The dilated residual branch that every encoder and decoder runs once: two residual
// layers along time, each
//   y <- y + scale * glu(group_norm(conv1x1(gelu(group_norm(conv3(y))))))
// with a kernel-3 convolution of dilation 1 in the first layer and 2 in the second,
// squeezing c channels to c/8 and expanding to 2c for the gate.
//
// y is (items, c, time): (frequency rows, channels, frames) in the frequency branch, so
// every row is its own sequence with its own statistics, and (1, channels, samples) in
// the time branch.
namespace stemnet
{
// Replaces y with the branch's result. domain 0 frequency, 1 time; role 0 encoder,
// 1 decoder; level 0..3 (c = 48 * 2^level channels). The second layer keeps the first
// `length` time steps of its dilated convolution (1 <= length <= the time size; the
// layers pass the time size, which keeps everything).
void apply_dconv(const separation_model& model, tensor3& y, int domain, int role, int level, int length);

// The same in place on a channel-major activation x (channels, rows, frames) (see
// LayerKernels.h), each row its own sequence along the frames: frequency rows and frames
// in the frequency branch, one row of samples in the time branch. Afterwards the first
// channels * rows * kept_frames values of x hold the result (kept_frames of the second
// layer's frames). The caller has checked the operands.
void dilated_branch(const separation_model& model, float* x, long channels, long rows, long frames, int domain,
                    int role, int level, long kept_frames, scratch_arena& arena);
} // namespace stemnet
