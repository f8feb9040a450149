#pragma once

#include "tools/stems/stemnet/ScratchArena.h"
#include "tools/stems/stemnet/SeparationModel.h"

// The encoders of the two branches. Encoder i (0..3) divides the resolution by 4 with a
// kernel-8, stride-4, padding-2 convolution and GELU, runs its dilated residual branch,
// rewrites to twice the channels with a 1 x 1 convolution and gates them back:
// channels 4 (frequency) or 2 (time) -> 48 -> 96 -> 192 -> 384.
//
//   frequency (channels, frequency, frames): (4, 2048, 336) -> (48, 512, 336) -> ... ->
//             (384, 8, 336); the kernel runs along frequency, one sequence per frame.
//   time (1, channels, samples): 343980 -> 85995 -> 21499 -> 5375 -> 1344 (the ceiling
//             rule). The time branch's lengths are constants: it takes only 343980-sample
//             segments.
//
// The input is read only; the output is replaced whatever its previous shape.
namespace stemnet
{
void apply_freq_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output);
void apply_time_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output);

// The same with their scratch taken from `arena` (the segment pass's).
void apply_freq_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        scratch_arena& arena);
void apply_time_encoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        scratch_arena& arena);
} // namespace stemnet
