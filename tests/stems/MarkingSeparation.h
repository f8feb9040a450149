#pragma once

#include "tools/stems/StemTool.h"

#include <map>
#include <mutex>

// A stand-in separation for the chunked driver's tests. Sources 0 to 2 return the padded
// chunk as it came; source 3 carries a mark: the chunk's number + 1, found from the chunk
// itself when the mix is a ramp (row 0 = position, row 1 = 1), or 0 for a chunk whose
// body is empty. It reports `reports` progress steps, and can keep every padded input.
namespace zorvan::stemtest
{
inline Eigen::MatrixXf rampMix(int N)
{
    Eigen::MatrixXf mix(2, N);
    for (int x = 0; x < N; ++x)
    {
        mix(0, x) = (float)x; // exact up to 2^24
        mix(1, x) = 1.0f;
    }
    return mix;
}

class MarkingSeparation
{
public:
    MarkingSeparation(int chunkLength, int reports = 1, bool keepInputs = false)
        : chunkLength(chunkLength), reports(reports), keepInputs(keepInputs)
    {
    }

    SeparationEntry entry()
    {
        return [this](const stemnet::separation_model&, const Eigen::MatrixXf& padded,
                      stemnet::progress_callback progress) { return separate(padded, progress); };
    }

    // The padded input of the chunk that starts at `start`, when kept.
    const Eigen::MatrixXf& input(int start) const { return inputs.at(start); }

private:
    Eigen::Tensor<float, 3> separate(const Eigen::MatrixXf& padded, const stemnet::progress_callback& progress)
    {
        const int K = stemthreads::OVERLAP_SAMPLES;
        const long length = padded.cols();
        const bool hasBody = length > 2 * K && padded(1, K) == 1.0f;
        const int start = hasBody ? (int)padded(0, K) : -1;
        const float mark = hasBody ? (float)(start / chunkLength + 1) : 0.0f;

        for (int k = 0; k <= reports; ++k)
            progress((float)k / (float)reports, "step " + std::to_string(k));

        Eigen::Tensor<float, 3> result(4, 2, length);
        for (long m = 0; m < length; ++m)
            for (int c = 0; c < 2; ++c)
            {
                for (int s = 0; s < 3; ++s)
                    result(s, c, m) = padded(c, m);
                result(3, c, m) = mark;
            }

        if (keepInputs && hasBody)
        {
            const std::lock_guard<std::mutex> hold(lock);
            inputs[start] = padded;
        }
        return result;
    }

    const int chunkLength;
    const int reports;
    const bool keepInputs;
    std::mutex lock;
    std::map<int, Eigen::MatrixXf> inputs;
};
} // namespace zorvan::stemtest
