#pragma once

#include "tools/stems/stemnet/ScratchArena.h"
#include "tools/stems/stemnet/SeparationInference.h"

// The cross-domain transformer at the bottleneck, between the innermost encoders and the
// first decoders:
//
//   x  (C, F, T) in, (1, C, T F) out: the frequency branch; position n = t F + f, so the
//      result read as (C, F, T) is element for element the layout that came in
//   xt (1, C, T2) in and out: the time branch
//
// Both are turned into sequences of channel vectors, layer-normalised, given fixed
// sine/cosine position codes (frame and frequency row for x, sample for xt), and run
// through five layers per branch, frequency then time: layers 0, 2 and 4 attend to their
// own sequence, layers 1 and 3 to the other branch's, the time branch seeing the
// frequency sequence as it was before that layer. Progress goes to `progress` at
// base + k * increment / 26 for k = 8 to 18. A width that is not a multiple of 4 stops
// the process ("Cannot use sin/cos positional encoding with odd dimension", exit 1).
namespace stemnet
{
void apply_crosstransformer(const separation_model& model, tensor3& x, tensor3& xt, progress_callback progress,
                            float base, float increment);

// The same with its scratch taken from `arena` (the segment pass's). Both branches are
// worked on in place: (C, F, T) and (1, C, T2) are already sequences of channel vectors.
void apply_crosstransformer(const separation_model& model, tensor3& x, tensor3& xt, progress_callback progress,
                            float base, float increment, scratch_arena& arena);

// Layer n (0 to 4) of branch b (0 frequency, 1 time) of the model's transformer on the
// sequence x (1, T, C): self-attention for n = 0, 2, 4, else attending to `other`
// (1, Tk, C). 8 heads, epsilon 1e-5.
void apply_transformer_layer(const crosstransformer_base& weights, int b, int n, tensor3& x, const tensor3& other);

// The position codes, exposed for tests: P (C, F, T) for the frequency branch and
// Q (1, T2, C) for the time branch.
tensor3 frequency_position_codes(long C, long F, long T);
tensor3 time_position_codes(long C, long T2);
} // namespace stemnet
