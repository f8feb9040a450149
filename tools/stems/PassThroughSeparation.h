#pragma once

#include "tools/stems/stemnet/SeparationInference.h"

namespace zorvan
{
// A stand-in for the network: every one of the four sources is a copy of the mix. It
// reports progress at 0 and at 1. Command-line and driver tests run the tool with it,
// so they stay cheap and their stems can be checked against the input exactly.
Eigen::Tensor<float, 3> passThroughSeparation(const stemnet::separation_model& model, const Eigen::MatrixXf& mix,
                                              stemnet::progress_callback progress);
} // namespace zorvan
