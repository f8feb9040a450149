#pragma once

#include "tools/stems/stemnet/ScratchArena.h"
#include "tools/stems/stemnet/SeparationInference.h"
#include "tools/stems/stemnet/Stft.h"

// The forward pass of one segment of 343,980 normalised stereo samples through both
// branches of the network, leaving four stereo source estimates of the same length in
// the segment buffers' `sources_out`.
//
//   mix -> mirror-padded -> STFT -> frames 2..337, bins 0..2047 -> (4, 2048, 336)
//       channels 2c / 2c + 1 = real / imaginary part of audio channel c
//   frequency: 4 encoders (+ 2 W(f, c) after the first) -> (384, 8, 336) -> 512 wide
//   time:      4 encoders -> (1, 384, 1344) -> 512 wide
//   cross-domain transformer; both narrowed back to 384; decoders alternate frequency
//   and time, each given its level's encoder output as the skip
//   frequency (16, 2048, 336): channel 4s + 2c + part -> one inverse STFT per source,
//   added to the time branch's (1, 8, 343980), channel 2s + c
//
// Each branch's input is normalised by its own mean and deviation (1e-5 added to the
// deviation) and its output scaled back. Progress: 26 steps per segment, reported at
// current + k * segment / 26 (k = 0 to 26), then the istft stage at current + segment.
//
// Memory: the buffers below hold every activation that outlives a layer (the encoder
// outputs are the decoders' skips, so nothing is copied); everything a layer needs only
// while it runs comes from `arena`. All of it is sized by the first segment and reused
// by every later one of the same run.
namespace stemnet
{
class separation_segment_buffers
{
public:
    separation_segment_buffers(int channels, int segment_samples, int sources);

    int segment_samples;        // 343980
    int hop_count;              // 336
    int pad;                    // 1536, mirrored before the segment
    int pad_end;                // 1620, mirrored after it
    int padded_segment_samples; // 347136
    int stft_frames;            // 336 kept frames
    int stft_bins;              // 2049

    Eigen::MatrixXf mix;                                            // channels x segment_samples
    tensor3 sources_out;                                            // (sources, channels, segment_samples)
    Eigen::MatrixXf padded_mix;                                     // channels x padded_segment_samples
    Eigen::Tensor<std::complex<float>, 3, Eigen::ColMajor, long> z; // (channels, 2049, 336)
    tensor3 x, x_out;                                               // (4, 2048, 336), (16, 2048, 336)
    tensor3 x_0, x_1, x_2, x_3;                                     // encoder outputs, the decoders' skips
    tensor3 x_3_up;                                                 // (512, 8, 336), the transformer's frequency branch
    tensor3 y_0, y_1, y_2, y_3; // decoder inputs: y_3 the narrowed bottleneck, y_2 to y_0
                                // what decoders 0 to 2 write
    tensor3 xt, xt_out;         // (1, 2, 343980), (1, 8, 343980)
    tensor3 xt_0, xt_1, xt_2, xt_3;
    tensor3 xt_3_up;
    tensor3 yt_0, yt_1, yt_2, yt_3;

    scratch_arena arena;
};

// `out` (2 x (N + pad_left + pad_right)) = `in` (2 x N) with both edges mirrored, the
// edge samples repeated: a, b, c, d padded by 2 and 2 reads b, a, a, b, c, d, d, c.
void reflect_padding(Eigen::MatrixXf& out, const Eigen::MatrixXf& in, int pad_left, int pad_right);

// Runs the pass on `buffers.mix`; the result is `buffers.sources_out`.
void model_inference(const separation_model& model, separation_segment_buffers& buffers, stft_buffers& stft_buf,
                     progress_callback progress, float current_progress, float segment_progress);

// The pass's own stages, also run one by one by the reference test.
struct branch_statistics
{
    float mean = 0.0f;
    float deviation = 1.0f; // with 1e-5 added
};

// x = (x - mean) / (1e-5 + unbiased deviation) over all elements; returns the statistics.
branch_statistics normalise_branch(tensor3& x);

// buffers.mix -> padded_mix -> STFT -> z -> x (not yet normalised).
void spectrogram_channels(separation_segment_buffers& buffers, stft_buffers& stft_buf);

// x_0(c, f, t) += 2 W(f, c), W the model's frequency embedding (512 x 48).
void add_frequency_embedding(const separation_model& model, tensor3& x_0);

// The 1 x 1 channel samplers at the bottleneck. `time` picks the "_t" weights. The
// frequency activation is read as (1, channels, 8 x 336), element (0, c, f + 8 t) being
// (c, f, t), and the result written back as (channels', 8, 336); the time activation
// stays (1, channels, 1344).
void upsample_channels(const separation_model& model, const tensor3& in, tensor3& out, bool time);
void downsample_channels(const separation_model& model, const tensor3& in, tensor3& out, bool time);

// From the branch outputs (x_out, xt_out) and their statistics to `sources_out`, one
// inverse STFT per source.
void sources_from_branches(separation_segment_buffers& buffers, stft_buffers& stft_buf,
                           const branch_statistics& frequency, const branch_statistics& time,
                           const progress_callback& progress, float current_progress);
} // namespace stemnet
