#include "tools/stems/StemTool.h"

#include "tools/stems/WholeLines.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

// Chunks and weights, with C the chunk length and K the overlap:
//
//   input   |------ chunk 0 ------|------ chunk 1 ------|-- ... --|
//   padded  K | body 0 (C)      | K
//                             K | body 1 (C)      | K
//
// Chunk l's padded result covers output positions l*C - K to l*C + C + K - 1. Its weight
// rises over its left context by the window, is 1 over its body until its last K samples,
// then falls over those and its right context. Each output sample is the weighted mean
// of the chunks that cover it, so inside a body, away from the seams, it is that chunk's
// result exactly.
namespace stemthreads
{
namespace
{
constexpr int sources = 4;

struct Chunk
{
    int start = 0; // J
    int body = 0;  // B: 0 for a chunk that starts at or after the end of a short input
};

// Input column `column` of channel c, as the contexts read it: before the start it is
// the first frame, at or after the end silence.
float contextSample(const Eigen::MatrixXf& mix, int c, long column)
{
    if (column >= mix.cols())
        return 0.0f;
    return mix(c, std::max(0L, column));
}

Eigen::MatrixXf paddedInput(const Eigen::MatrixXf& mix, const Chunk& chunk)
{
    const int K = OVERLAP_SAMPLES;
    Eigen::MatrixXf padded = Eigen::MatrixXf::Zero(2, chunk.body + 2 * K);
    const long first = (long)chunk.start - K;
    for (long m = 0; m < padded.cols(); ++m)
        for (int c = 0; c < 2; ++c)
            padded(c, m) = contextSample(mix, c, first + m);
    return padded;
}

stemnet::progress_callback workerProgress(int worker, const std::string& prefix)
{
    return [worker, prefix](float fraction, const std::string& text)
    {
        std::ostringstream line;
        line << prefix << "[THREAD " << worker << "] (" << std::fixed << std::setprecision(3) << std::setw(3)
             << fraction * 100.0f << "%) " << text << '\n';
        zorvan::writeWhole(std::cout, line.str());
    };
}

// window[i] = min(C - i, i + 1) / ceil(C / 2): 1 in the middle, small at both ends.
std::vector<float> weightWindow(int C)
{
    std::vector<float> window((size_t)C);
    int largest = 1;
    for (int i = 0; i < C; ++i)
        largest = std::max(largest, std::min(C - i, i + 1));
    for (int i = 0; i < C; ++i)
        window[(size_t)i] = (float)std::min(C - i, i + 1) / (float)largest;
    return window;
}

[[noreturn]] void shapeFault(const char* what)
{
    zorvan::writeWhole(std::cerr, std::string("threaded_inference: ") + what + "\n");
    std::exit(1);
}
} // namespace

Eigen::Tensor<float, 3> threaded_inference(const stemnet::separation_model& model, const Eigen::MatrixXf& mix,
                                           int threads, const std::string& prefix,
                                           const zorvan::SeparationEntry& separation)
{
    const int K = OVERLAP_SAMPLES;
    const int I = std::max(1, threads);
    const int N = (int)mix.cols();

    std::cout << std::fixed << std::setprecision(3);

    std::vector<stemnet::progress_callback> callbacks;
    for (int l = 0; l < I; ++l)
        callbacks.push_back(workerProgress(l, prefix));

    // In single precision, as the driver always has: above 2^24 samples the rounding can
    // leave I * C a few samples short of N, and the last chunk's right context holds them.
    const int C = std::max(1, (int)std::ceil((float)N / (float)I));
    std::vector<Chunk> chunks((size_t)I);
    std::vector<Eigen::MatrixXf> inputs((size_t)I);
    for (int l = 0; l < I; ++l)
    {
        const int64_t start = (int64_t)l * C;
        const int64_t end = std::min<int64_t>(start + C, N);
        chunks[(size_t)l] = {(int)std::min<int64_t>(start, INT32_MAX), (int)std::max<int64_t>(0, end - start)};
        inputs[(size_t)l] = paddedInput(mix, chunks[(size_t)l]);
    }

    std::vector<Eigen::Tensor<float, 3>> results((size_t)I);
    {
        std::vector<std::thread> workers;
        workers.reserve((size_t)I);
        for (int l = 0; l < I; ++l)
            workers.emplace_back([&, l]
                                 { results[(size_t)l] = separation(model, inputs[(size_t)l], callbacks[(size_t)l]); });
        for (auto& worker : workers)
            worker.join();
    }

    Eigen::Tensor<float, 3> output(sources, 2, N);
    output.setZero();
    std::vector<float> weightSums((size_t)N, 0.0f);
    const auto window = weightWindow(C);
    const auto windowAt = [&](long index) { return window[(size_t)std::min<long>(index, C - 1)]; };

    for (int l = 0; l < I; ++l)
    {
        const auto& result = results[(size_t)l];
        const long length = inputs[(size_t)l].cols();
        if (result.dimension(0) < sources || result.dimension(1) != 2 || result.dimension(2) != length)
            shapeFault("a chunk's result does not match its input");

        const long first = (long)l * C - K;
        const long span = std::min<long>((long)C + 2 * K, length);
        for (long M = std::max(0L, -first); M < span && first + M < N; ++M)
        {
            const long x = first + M;
            const float weight = M < K ? windowAt(M) : (M < C ? 1.0f : windowAt((long)C + 2 * K - 1 - M));
            for (int s = 0; s < sources; ++s)
                for (int c = 0; c < 2; ++c)
                    output(s, c, x) += weight * result(s, c, M);
            weightSums[(size_t)x] += weight;
        }
    }

    for (long x = 0; x < N; ++x)
    {
        const float sum = weightSums[(size_t)x];
        if (sum > 0.0f)
            for (int s = 0; s < sources; ++s)
                for (int c = 0; c < 2; ++c)
                    output(s, c, x) /= sum;
    }
    return output;
}
} // namespace stemthreads
