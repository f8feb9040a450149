#pragma once

#include "tools/stems/stemnet/Crosstransformer.h"

#include <unsupported/Eigen/FFT>

#include <complex>
#include <vector>

// The spectrogram of the frequency branch and its inverse: periodic Hann window of 4096
// points, hop 1024, frames centred by 2048 mirrored samples at each end (the edge sample
// repeated), 2049 one-sided bins scaled by 1/64 forward and by 64 backward, the inverse
// by windowed overlap-add divided by the sum of squared windows.
//
// Both work in place on one stft_buffers record that holds the signal, the spectrogram
// and all scratch, built once per separation run and reused for every segment; nothing
// is allocated per frame. Each call makes its own FFT object, so threads with their own
// records run at once.
namespace stemnet
{
class stft_buffers
{
public:
    // For signals of `length` samples (at least 2048).
    explicit stft_buffers(int length);

    int frames;      // length / 1024 + 1
    int bins;        // 2049
    int half_window; // 2048, the centre padding on each side

    Eigen::MatrixXf waveform;  // 2 x length: the STFT's input, the inverse's output
    std::vector<float> window; // 4096, w[n] = 0.5 (1 - cos(n * 2 pi / 4096)), w[0] = 0
    // frames * 1024 + 3072: at m, the sum of w[m - 1024 j]^2 over the frames j covering m
    std::vector<float> window_sum_square;
    std::vector<float> head_scratch, tail_scratch;                     // 2048 each
    std::vector<float> padded_in, padded_out;                          // length + 4096 each, one channel
    std::vector<float> frame_scratch;                                  // 4096, one windowed frame
    std::vector<std::vector<std::complex<float>>> frame_spectra;       // frames x 2049, one channel
    Eigen::Tensor<std::complex<float>, 3, Eigen::ColMajor, long> spec; // (2, 2049, frames)
};

// Reads both rows of `waveform`, writes `spec`.
void stft(stft_buffers& buffers);

// Reads `spec`, writes both rows of `waveform` (and overwrites `frame_spectra`).
void istft(stft_buffers& buffers);
} // namespace stemnet

// An unscaled, half-spectrum FFT: the flag word cleared, then Speedy set.
Eigen::FFT<float> get_fft_cfg();

// Transforms the frames of `padded_in` into `frame_spectra` (one channel).
void stft_inner(stemnet::stft_buffers& buffers, Eigen::FFT<float>& fft);

// Overlap-adds the inverse transforms of `frame_spectra` into `padded_out` (one channel).
void istft_inner(stemnet::stft_buffers& buffers, Eigen::FFT<float>& fft);
