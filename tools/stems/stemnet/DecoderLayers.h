#pragma once

#include "tools/stems/stemnet/ScratchArena.h"
#include "tools/stems/stemnet/SeparationModel.h"

// The decoders of the two branches. Decoder i (0..3, 0 the deepest) works at level 3 - i:
// it adds its skip (the output of encoder 3 - i of the same branch) to its input, rewrites
// to twice the channels (3 x 3 over frequency and frames, or kernel 3 along samples),
// gates them back, runs its dilated residual branch, and multiplies the resolution by 4
// with a kernel-8, stride-4 transposed convolution (with GELU, except in decoder 3) whose
// margins it crops: channels 384 -> 192 -> 96 -> 48 -> 16 (frequency) or 8 (time).
//
//   frequency (channels, frequency, frames): (384, 8, 336) -> ... -> (16, 2048, 336),
//             two rows dropped at each end of the transposed convolution's 4F + 4.
//   time (1, channels, samples): 1344 -> 5375 -> 21499 -> 85995 -> 343980, the first two
//             samples dropped and the length cut to that constant (343980-sample segments
//             only).
//
// The input and skip are read only and must have one shape; the output is replaced.
namespace stemnet
{
void apply_freq_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip);
void apply_time_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip);

// The same with their scratch taken from `arena` (the segment pass's).
void apply_freq_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip, scratch_arena& arena);
void apply_time_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip, scratch_arena& arena);
} // namespace stemnet
