/*
 * Turns a stereo mix into four source signals by running a fixed-length pass over overlapping
 * segments and blending what comes back. Control narrows from the entry that supplies the real
 * pass, through the one that draws the shift, to separation_inference_at, which does the work.
 * That function normalises and zero-pads the mix, then for each segment fills the buffers' `mix`,
 * calls the pass and adds the weighted `sources_out` into the result. One set of buffers, local to
 * the call, serves its segments in turn, so they must run one after another.
 */
#include "tools/stems/stemnet/SeparationInference.h"

#include "tools/stems/WholeLines.h"
#include "tools/stems/stemnet/SegmentPass.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace stemnet
{
namespace
{
constexpr int segmentSamples = 343980;
constexpr int margin = 22050;
// Three quarters of a segment, so neighbouring segments share 85,995 samples.
constexpr int stride = 257985;
constexpr int halfWeight = segmentSamples / 2;
constexpr int sources = 4;

void printLine(const std::string& line)
{
    zorvan::writeWhole(std::cout, line + "\n");
}

// Rises linearly from 1 / 171990 to 1 at the two middle samples and falls back.
std::vector<float> segment_weights()
{
    std::vector<float> weights((size_t)segmentSamples);
    for (int i = 0; i < halfWeight; ++i)
    {
        weights[(size_t)i] = (float)(i + 1) / (float)halfWeight;
        weights[(size_t)(segmentSamples - 1 - i)] = weights[(size_t)i];
    }
    return weights;
}

struct reference_statistics
{
    float mean;
    float deviation;
};

// Mean and unbiased deviation of the mid signal. Silence, a constant or a single sample
// has no usable deviation: it divides by 1 instead, so the result stays finite.
reference_statistics mid_statistics(const Eigen::MatrixXf& mix)
{
    const long N = mix.cols();
    double sum = 0.0;
    for (long n = 0; n < N; ++n)
        sum += (mix(0, n) + mix(1, n)) / 2.0f;
    const float mean = (float)(sum / (double)N);
    double spread = 0.0;
    for (long n = 0; n < N; ++n)
    {
        const double d = (double)((mix(0, n) + mix(1, n)) / 2.0f) - (double)mean;
        spread += d * d;
    }
    float deviation = (float)std::sqrt(spread / (double)(N - 1));
    // With one sample the division above is 0 / 0, and the NaN is caught here.
    if (!std::isfinite(deviation) || deviation == 0.0f)
        deviation = 1.0f;
    return {mean, deviation};
}
} // namespace

std::pair<int, int> symmetric_zero_padding(Eigen::MatrixXf& out, const Eigen::Ref<const Eigen::MatrixXf>& in,
                                           int total_pad)
{
    // An odd total puts its extra column after the signal: 138,915 splits into 69,457 and 69,458.
    const int left = (int)std::floor((float)total_pad * 0.5f);
    const long N = in.cols();
    out.leftCols(left).setZero();
    out.block(0, left, 2, N) = in.topRows(2);
    out.rightCols(total_pad - left).setZero();
    return {left, total_pad - left};
}

Eigen::Tensor<float, 3> separation_inference_at(const separation_model& model, const Eigen::MatrixXf& mix,
                                                progress_callback progress, int offset, const segment_pass& pass)
{
    const long N = mix.cols();
    const reference_statistics reference = mid_statistics(mix);

    Eigen::MatrixXf margined(2, N + 2 * margin);
    // Normalising comes before padding, so the margins are exactly zero in the signal the network
    // sees.
    symmetric_zero_padding(margined, (mix.array() - reference.mean) / reference.deviation, 2 * margin);
    printLine("1., apply model w/ shift, offset: " + std::to_string(offset));

    const long L = N + margin - offset;
    // A view into `margined`, not a copy. Mix sample n sits at column margin - offset + n, and the
    // view ends with the mix's last sample, leaving out the right margin.
    const auto shifted = margined.middleCols(offset, L);

    separation_segment_buffers buffers(2, segmentSamples, sources);
    stft_buffers stft_buf(buffers.padded_segment_samples);
    // The blend is accumulated straight into the result: only the mix's own samples,
    // from `start` on in the shifted signal, are kept.
    const long start = margin - offset;
    Eigen::Tensor<float, 3> result(sources, 2, N);
    result.setZero();
    std::vector<float> sum_weight((size_t)N, 0.0f);
    const std::vector<float> weights = segment_weights();

    const float segment_progress = 1.0f / (float)(long)std::ceil((float)L / (float)stride);
    float current_progress = 0.0f;
    for (long k = 0; k < L; k += stride)
    {
        const long len = std::min<long>(L - k, segmentSamples);
        printLine("2., apply model w/ split, offset: " + std::to_string(k) + ", chunk shape: (2, " +
                  std::to_string(len) + ")");
        // A short last segment is centred in zeros. With N = 441,000 and offset 0, L is 463,050,
        // and the second segment (k = 257,985) has 205,065 samples and `left` 69,457. The padding
        // rewrites every column, so nothing of the previous segment remains.
        const int left =
            symmetric_zero_padding(buffers.mix, shifted.middleCols(k, len), segmentSamples - (int)len).first;

        pass(model, buffers, stft_buf, progress, current_progress, segment_progress);

        // Skips the left margin. `start` is at most 22,050, less than one stride, so only the
        // first segment has anything to skip.
        const long first = std::max(0L, start - k);
        const long last = std::min(len, start + N - k);
        for (long i = first; i < last; ++i)
        {
            // The weight follows the position in the unpadded chunk, while the pass's output is
            // read `left` columns further on.
            const float w = weights[(size_t)i];
            const long n = k + i - start;
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < sources; ++s)
                    result(s, c, n) += w * buffers.sources_out(s, c, left + i);
            sum_weight[(size_t)n] += w;
        }
        current_progress += segment_progress;
    }

    // The weights do not add up to 1: across an overlap they total 85,996 / 171,990, about 0.5.
    // Dividing by the accumulated sum evens this out. The sum is never zero, because the segments
    // cover every mix sample and the smallest weight is 1 / 171,990.
    for (long n = 0; n < N; ++n)
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < sources; ++s)
                result(s, c, n) = result(s, c, n) / sum_weight[(size_t)n] * reference.deviation + reference.mean;
    return result;
}

Eigen::Tensor<float, 3> separation_inference_with(const separation_model& model, const Eigen::MatrixXf& mix,
                                                  progress_callback progress, const segment_pass& pass)
{
    // glibc's rand locks, so concurrent calls each get their own draw.
    const int offset = std::rand() % margin;
    return separation_inference_at(model, mix, std::move(progress), offset, pass);
}

Eigen::Tensor<float, 3> separation_inference(const separation_model& model, const Eigen::MatrixXf& mix,
                                             progress_callback progress)
{
    return separation_inference_with(model, mix, std::move(progress), model_inference);
}
} // namespace stemnet
