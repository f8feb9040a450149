#pragma once

#include "tools/stems/stemnet/SeparationModel.h"

#include <functional>
#include <string>
#include <utility>

namespace stemnet
{
// Progress of one separation run: the fraction of its work done (0 to about 1) and a
// short text naming the step. Called on the thread that runs the separation.
using progress_callback = std::function<void(float fraction, const std::string& message)>;

class separation_segment_buffers;
class stft_buffers;

// The forward pass of one segment (model_inference), or a stand-in for it in tests:
// reads the buffers' `mix`, leaves its result in their `sources_out`.
using segment_pass = std::function<void(const separation_model&, separation_segment_buffers&, stft_buffers&,
                                        progress_callback, float current_progress, float segment_progress)>;

// Separates a whole stereo mix (2 rows, N columns, N >= 1) with a loaded four-source
// model. Returns (sources, 2, N), aligned sample for sample with the mix. Reads the model
// and the mix only, so several calls may run at once on one model.
//
// The mix is normalised by the mean and deviation of its mid signal (a deviation that
// is zero or not finite, as in silence or a single sample, counts as 1), framed by
// 22,050 zeros on each side, shifted by a draw from the process's std::rand (never
// seeded here) modulo 22,050, cut into segments of 343,980 samples every 257,985, each
// run through the pass and blended with triangular weights; the shift, margins and
// normalisation are then undone. Prints "1., apply model w/ shift, offset: K" once and
// "2., apply model w/ split, offset: K, chunk shape: (2, LEN)" per segment on standard
// output, each line whole and flushed.
Eigen::Tensor<float, 3> separation_inference(const separation_model& model, const Eigen::MatrixXf& mix,
                                             progress_callback progress);

// The same around another segment pass.
Eigen::Tensor<float, 3> separation_inference_with(const separation_model& model, const Eigen::MatrixXf& mix,
                                                  progress_callback progress, const segment_pass& pass);

// The same with the shift given (0 to 22049) instead of drawn.
Eigen::Tensor<float, 3> separation_inference_at(const separation_model& model, const Eigen::MatrixXf& mix,
                                                progress_callback progress, int offset, const segment_pass& pass);

// `out` (2 x (N + total_pad), sized by the caller) = `in` (2 x N) with floor(total_pad / 2)
// zero columns before it and the rest after; returns those two counts.
std::pair<int, int> symmetric_zero_padding(Eigen::MatrixXf& out, const Eigen::Ref<const Eigen::MatrixXf>& in,
                                           int total_pad);
} // namespace stemnet
