/*
 * Computes the spectrogram of a two-channel signal and rebuilds a signal from one, inside a single
 * stft_buffers record. Going forward, each channel passes from `waveform` through `padded_in` and
 * `frame_spectra` into `spec`; going back, it passes from `spec` through `frame_spectra` and
 * `padded_out` into `waveform`. The window and its summed squares are computed once, in the
 * constructor. The one-channel scratch is reused for both channels, so a record can serve only one
 * call at a time.
 */
#include "tools/stems/stemnet/Stft.h"

#include "tools/stems/stemnet/ShapeCheck.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int fftSize = 4096;
constexpr int hop = 1024;
constexpr int halfWindow = 2048;
// The spectrum of a real signal is conjugate-symmetric, so bins 0 to 2048 carry all of it.
constexpr int binCount = fftSize / 2 + 1;
} // namespace

namespace stemnet
{
// The sizes read `frames`, so it must stay declared ahead of the members that use it. For 347,136
// samples there are 340 frames, and `window_sum_square` has 351,232 entries, the same as the
// padded signal.
stft_buffers::stft_buffers(int length)
    : frames(length / hop + 1), bins(binCount), half_window(halfWindow), waveform(Eigen::MatrixXf::Zero(2, length)),
      window(fftSize), window_sum_square((size_t)frames * hop + 3 * hop, 0.0f), head_scratch(halfWindow, 0.0f),
      tail_scratch(halfWindow, 0.0f), padded_in((size_t)length + fftSize, 0.0f),
      padded_out((size_t)length + fftSize, 0.0f), frame_scratch(fftSize, 0.0f),
      frame_spectra((size_t)frames, std::vector<std::complex<float>>(binCount)), spec(2, binCount, frames)
{
    // Each mirror takes 2048 samples from one end of the signal; a shorter one would mirror
    // padding as well.
    if (length < halfWindow)
        shape_failure("stft_buffers: " + std::to_string(length) + " samples, at least 2048 needed");
    spec.setZero();
    for (int n = 0; n < fftSize; ++n)
        window[(size_t)n] = 0.5f * (1.0f - std::cos((float)n * 6.2831855f * (1.0f / 4096.0f)));
    const size_t size = window_sum_square.size();
    for (int i = 0; i < frames; ++i)
    {
        const size_t start = (size_t)i * hop;
        for (size_t n = start; n < std::min(start + fftSize, size); ++n)
        {
            const float w = window[n - start];
            // Where four frames overlap, the squares add up to 1.5. At position 2048, the first
            // real sample, they give 1 + 0.25 + 0 = 1.25.
            window_sum_square[n] += w * w;
        }
    }
}

namespace
{
void require_signal(const char* what, const stft_buffers& buffers)
{
    // `padded_in` still has the size set at construction, so it shows whether the public
    // `waveform` or `spec` has been resized since.
    const long length = (long)buffers.padded_in.size() - fftSize;
    require_size(what, "the waveform", buffers.waveform.rows(), 2, "rows");
    require_size(what, "the waveform", buffers.waveform.cols(), length, "samples");
    require_dimensions(what, "the spectrogram", buffers.spec, std::array<long, 3>{2, binCount, buffers.frames});
}
} // namespace

void stft(stft_buffers& buffers)
{
    require_signal("stft", buffers);
    auto fft = get_fft_cfg();
    const int length = (int)buffers.waveform.cols();
    auto& padded = buffers.padded_in;
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < length; ++i)
            padded[(size_t)(halfWindow + i)] = buffers.waveform(c, i);

        // The symmetric mirror: position 2047 - j holds sample j, position
        // length + 2048 + j holds sample length - 1 - j.
        std::copy(padded.begin() + halfWindow, padded.begin() + 2 * halfWindow, buffers.head_scratch.begin());
        // The signal fills positions 2048 to length + 2047, so its last 2048 samples start at
        // position `length`.
        std::copy(padded.begin() + length, padded.begin() + length + halfWindow, buffers.tail_scratch.begin());
        std::reverse(buffers.head_scratch.begin(), buffers.head_scratch.end());
        std::reverse(buffers.tail_scratch.begin(), buffers.tail_scratch.end());
        std::copy(buffers.head_scratch.begin(), buffers.head_scratch.end(), padded.begin());
        std::copy(buffers.tail_scratch.begin(), buffers.tail_scratch.end(), padded.begin() + length + halfWindow);

        stft_inner(buffers, fft);
        for (int j = 0; j < buffers.frames; ++j)
            for (int k = 0; k < binCount; ++k)
                buffers.spec(c, k, j) = buffers.frame_spectra[(size_t)j][(size_t)k];
    }
}

void istft(stft_buffers& buffers)
{
    require_signal("istft", buffers);
    auto fft = get_fft_cfg();
    const int length = (int)buffers.waveform.cols();
    for (int c = 0; c < 2; ++c)
    {
        // istft_inner scales the spectra in place; working on this copy leaves `spec` unchanged.
        for (int j = 0; j < buffers.frames; ++j)
            for (int k = 0; k < binCount; ++k)
                buffers.frame_spectra[(size_t)j][(size_t)k] = buffers.spec(c, k, j);
        istft_inner(buffers, fft);
        for (int i = 0; i < length; ++i)
            buffers.waveform(c, i) = buffers.padded_out[(size_t)(halfWindow + i)];
    }
}
} // namespace stemnet

Eigen::FFT<float> get_fft_cfg()
{
    Eigen::FFT<float> fft;
    fft.ClearFlag(Eigen::FFT<float>::Speedy);
    // The rest relies on both flags: HalfSpectrum makes the forward transform give 2049 bins, and
    // Unscaled leaves the division by 4096 to istft_inner.
    fft.SetFlag(Eigen::FFT<float>::Speedy); // includes Unscaled and HalfSpectrum
    return fft;
}

void stft_inner(stemnet::stft_buffers& buffers, Eigen::FFT<float>& fft)
{
    for (int j = 0; j < buffers.frames; ++j)
    {
        // The last frame starts no later than position `length`, so its 4096 samples stay within
        // the padded signal.
        const float* source = buffers.padded_in.data() + (size_t)j * hop;
        for (int n = 0; n < fftSize; ++n)
            buffers.frame_scratch[(size_t)n] = source[n] * buffers.window[(size_t)n];
        auto& spectrum = buffers.frame_spectra[(size_t)j];
        fft.fwd(spectrum, buffers.frame_scratch); // 2049 bins, already that size
        // The factor is 1/64, or 1 / sqrt(4096). A constant signal of 1 has a windowed sum of
        // 2048, so its bin 0 becomes 32.
        for (auto& bin : spectrum)
            bin *= 0.015625f;
    }
}

void istft_inner(stemnet::stft_buffers& buffers, Eigen::FFT<float>& fft)
{
    // The frames are added up below, so sums left by the previous channel or call must be cleared
    // first.
    std::fill(buffers.padded_out.begin(), buffers.padded_out.end(), 0.0f);
    for (int j = 0; j < buffers.frames; ++j)
    {
        auto& spectrum = buffers.frame_spectra[(size_t)j];
        for (auto& bin : spectrum)
            bin *= 64.0f;
        // Unscaled: x[n] is the plain sum over the Hermitian spectrum, not divided by
        // 4096 (the division follows below). The imaginary parts of bins 0 and 2048
        // do not enter a real signal.
        fft.inv(buffers.frame_scratch, spectrum, fftSize);
        // Each sample has been windowed twice, so the overlapping frames add up to the signal
        // times the sum of squared windows, which the division removes. The 1e-8 prevents 0 / 0 at
        // position 0, where the only window value is zero.
        const size_t start = (size_t)j * hop;
        for (int n = 0; n < fftSize; ++n)
            buffers.padded_out[start + (size_t)n] += buffers.frame_scratch[(size_t)n] * buffers.window[(size_t)n] /
                                                     4096.0f / (buffers.window_sum_square[start + (size_t)n] + 1e-8f);
    }
}
