#include "tools/stems/stemnet/SeparationInference.h"

#include "tools/stems/PassThroughSeparation.h"

namespace stemnet
{
// Until the network runs here, every source is the mix itself.
Eigen::Tensor<float, 3> separation_inference(const separation_model& model, const Eigen::MatrixXf& mix,
                                             progress_callback progress)
{
    return zorvan::passThroughSeparation(model, mix, std::move(progress));
}
} // namespace stemnet
