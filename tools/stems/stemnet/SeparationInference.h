#pragma once

#include "tools/stems/stemnet/SeparationModel.h"

#include <functional>
#include <string>

namespace stemnet
{
// Progress of one separation run: the fraction of its work done (0 to about 1) and a
// short text naming the step. Called on the thread that runs the separation.
using progress_callback = std::function<void(float fraction, const std::string& message)>;

// Separates a whole stereo mix (2 rows, N columns, N >= 1) with a loaded four-source
// model. Returns (sources, 2, N), aligned sample for sample with the mix. Reads the model
// and the mix only, so several calls may run at once on one model.
Eigen::Tensor<float, 3> separation_inference(const separation_model& model, const Eigen::MatrixXf& mix,
                                             progress_callback progress);
} // namespace stemnet
