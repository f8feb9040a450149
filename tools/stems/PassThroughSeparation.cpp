/*
 * Copies both mix rows frame by frame into each of the four stems without using the model. The mix
 * needs two rows, and both progress calls are skipped when no callback is given.
 */
#include "tools/stems/PassThroughSeparation.h"

namespace zorvan
{
Eigen::Tensor<float, 3> passThroughSeparation(const stemnet::separation_model&, const Eigen::MatrixXf& mix,
                                              stemnet::progress_callback progress)
{
    constexpr int sources = 4;
    if (progress)
        progress(0.0f, "passing the mix through");

    const long length = mix.cols();
    Eigen::Tensor<float, 3> stems(sources, 2, length);
    for (long t = 0; t < length; ++t)
        for (int s = 0; s < sources; ++s)
            for (int c = 0; c < 2; ++c)
                stems(s, c, t) = mix(c, t);

    if (progress)
        progress(1.0f, "passed through");
    return stems;
}
} // namespace zorvan
