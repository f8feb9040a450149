/*
 * Runs one audio segment through the four-source network, from mix to separated sources. Two
 * branches, a spectrogram and the raw waveform, are each normalised, encoded over four levels,
 * passed together through the cross-transformer and decoded with the encoder outputs as skips;
 * then each source's spectrogram is inverted and added to its waveform. model_inference fixes the
 * order, and the steps hand over results through the tensors of separation_segment_buffers, so
 * each relies on the earlier ones having filled them. The normalisation statistics are kept to the
 * end to undo the scaling.
 */
#include "tools/stems/stemnet/SegmentPass.h"

#include "tools/stems/stemnet/CrossTransformerPass.h"
#include "tools/stems/stemnet/DecoderLayers.h"
#include "tools/stems/stemnet/EncoderLayers.h"
#include "tools/stems/stemnet/ShapeCheck.h"

#include <cmath>
#include <sstream>

namespace stemnet
{
namespace
{
constexpr int frequencyRows = 8; // rows of the innermost frequency level

// Reports at current + k * segment / 26, the message composed in `text`, which is emptied.
class segment_reporter
{
public:
    segment_reporter(progress_callback progress, float current, float segment)
        : progress(std::move(progress)), current(current), segment(segment)
    {
    }

    // Step 13 of a segment that starts at 0.2 with a share of 0.26 reports 0.13 + 0.2 = 0.33. Step
    // 26, the last time decoder, lands on the segment's end.
    void operator()(int k, const std::string& message) const
    {
        progress(segment * (float)k / 26.0f + current, message);
    }

    void at(float fraction, const std::string& message) const { progress(fraction, message); }

    progress_callback progress;
    float current;
    float segment;
};

std::string dimensions(const tensor3& t)
{
    return std::to_string(t.dimension(0)) + ", " + std::to_string(t.dimension(1)) + ", " +
           std::to_string(t.dimension(2));
}

const separation_crosstransformer_4s& four_source_transformer(const separation_model& model)
{
    // The cast yields null for another transformer type and for an empty pointer alike, and the
    // return below dereferences it, so shape_failure must not come back.
    const auto* transformer = dynamic_cast<const separation_crosstransformer_4s*>(model.crosstransformer.get());
    if (transformer == nullptr)
        shape_failure("model_inference: the model has no four-source cross-transformer");
    return *transformer;
}

// out = weight in + bias per position: a 1 x 1 convolution, one product. Both layouts
// are channel-major: a frequency activation (C, 8, T) or its sequence (1, C, 8 T) holds
// the same values in the same order, and the result is written as (C', 8, T); a time
// activation stays (1, C', T2).
void sample_channels(const char* what, const tensor3& weight, const tensor1& bias, const tensor3& in, tensor3& out,
                     bool time)
{
    const long from = weight.dimension(1);
    const long to = weight.dimension(0);
    require_size(what, "the bias", bias.dimension(0), to, "values");
    // A leading 1 marks the sequence form, where the channels are in dimension 1. The encoder's
    // (384, 8, 336) has them in dimension 0 and gives 8 * 336 = 2688 positions, so 512 output
    // channels make (512, 8, 336).
    const bool sequence = time || in.dimension(0) == 1;
    require_size(what, "the input", sequence ? in.dimension(1) : in.dimension(0), from, "channels");
    const long positions = in.size() / from;
    if (time)
        out.resize(1, to, positions);
    else
        out.resize(to, frequencyRows, positions / frequencyRows);
    Eigen::Map<Eigen::MatrixXf> y(out.data(), to, positions);
    y.noalias() = Eigen::Map<const Eigen::MatrixXf>(weight.data(), to, from) *
                  Eigen::Map<const Eigen::MatrixXf>(in.data(), from, positions);
    y.colwise() += Eigen::Map<const Eigen::VectorXf>(bias.data(), to);
}
} // namespace

separation_segment_buffers::separation_segment_buffers(int channels, int segment_samples_, int sources)
    : segment_samples(segment_samples_), hop_count((int)std::ceil((float)segment_samples_ * (1.0f / 1024.0f))),
      pad(1536), pad_end(hop_count * 1024 - segment_samples_ + 1536), padded_segment_samples(hop_count * 1024 + 3072),
      stft_frames(segment_samples_ / 1024 + 1), stft_bins(2049), mix(channels, segment_samples_),
      sources_out(sources, channels, segment_samples_), padded_mix(channels, padded_segment_samples),
      z(channels, stft_bins, stft_frames), x(2 * channels, stft_bins - 1, stft_frames),
      x_out(2 * channels * sources, stft_bins - 1, stft_frames), x_0(48, 512, 336), x_1(96, 128, 336),
      x_2(192, 32, 336), x_3(384, 8, 336), x_3_up(512, 8, 336), y_0(48, 512, 336), y_1(96, 128, 336), y_2(192, 32, 336),
      y_3(384, 8, 336), xt(1, channels, segment_samples_), xt_out(1, channels * sources, segment_samples_),
      xt_0(1, 48, 85995), xt_1(1, 96, 21499), xt_2(1, 192, 5375), xt_3(1, 384, 1344), xt_3_up(1, 512, 1344),
      yt_0(1, 48, 85995), yt_1(1, 96, 21499), yt_2(1, 192, 5375), yt_3(1, 384, 1344)
{
}

// Mirrors the edges with the edge sample itself repeated: a b c d padded by 3 on each side becomes
// c b a a b c d d c b. Where the padding is longer than the input, the clamped index repeats the
// farthest column. The input needs two rows and at least one column, and out must already hold
// pad_left + N + pad_right columns.
void reflect_padding(Eigen::MatrixXf& out, const Eigen::MatrixXf& in, int pad_left, int pad_right)
{
    const long N = in.cols();
    out.middleCols(pad_left, N) = in.topRows(2);
    for (int i = 0; i < pad_left; ++i)
        out.col(pad_left - 1 - i) = in.col(std::min<long>(i, N - 1)).head(2);
    for (int i = 0; i < pad_right; ++i)
        out.col(pad_left + N + i) = in.col(std::max<long>(N - 1 - i, 0)).head(2);
}

// Normalises in place and returns what is needed to undo it. Sums run in double, since a float
// total over a whole segment would lose low digits. The 1e-5 is added after the root, unlike in
// group_norm, so a silent segment divides by 1e-5 and stays all zeros. The count - 1 divisor needs
// at least two values.
branch_statistics normalise_branch(tensor3& x)
{
    const long count = x.size();
    const float* values = x.data();
    double sum = 0.0;
    for (long i = 0; i < count; ++i)
        sum += values[i];
    const double mean = sum / (double)count;
    double spread = 0.0;
    for (long i = 0; i < count; ++i)
        spread += ((double)values[i] - mean) * ((double)values[i] - mean);
    const branch_statistics statistics{(float)mean, 1e-5f + (float)std::sqrt(spread / (double)(count - 1))};
    float* target = x.data();
    for (long i = 0; i < count; ++i)
        target[i] = (target[i] - statistics.mean) / statistics.deviation;
    return statistics;
}

void spectrogram_channels(separation_segment_buffers& b, stft_buffers& stft_buf)
{
    reflect_padding(b.padded_mix, b.mix, b.pad, b.pad_end);
    stft_buf.waveform = b.padded_mix;
    stft(stft_buf);

    const long channels = b.z.dimension(0);
    const long frames = b.z.dimension(2);
    // The first two frames of the transform are skipped; sources_from_branches puts its frames
    // back at the same offset of 2.
    for (long t = 0; t < frames; ++t)
        for (long f = 0; f < b.stft_bins; ++f)
            for (long c = 0; c < channels; ++c)
                b.z(c, f, t) = stft_buf.spec(c, f, t + 2);
    // x leaves out the last bin and keeps 2048 of 2049. Channel c becomes the pair 2c and 2c + 1,
    // so the imaginary part of channel 1 is at 3.
    for (long t = 0; t < frames; ++t)
        for (long f = 0; f < b.stft_bins - 1; ++f)
            for (long c = 0; c < channels; ++c)
            {
                b.x(2 * c, f, t) = b.z(c, f, t).real();
                b.x(2 * c + 1, f, t) = b.z(c, f, t).imag();
            }
}

// W is stored (frequency, channel), the transpose of the activation's first two dimensions. The
// same doubled offset goes into every frame. In model_inference this must precede encoder 1, as
// x_0 is both that encoder's input and the last decoder's skip.
void add_frequency_embedding(const separation_model& model, tensor3& x_0)
{
    const Eigen::MatrixXf& W = model.freq_emb_embedding_weight;
    require_dimensions("add_frequency_embedding", "the activation", x_0,
                       std::array<long, 3>{W.cols(), W.rows(), x_0.dimension(2)});
    for (long t = 0; t < x_0.dimension(2); ++t)
        for (long f = 0; f < W.rows(); ++f)
            for (long c = 0; c < W.cols(); ++c)
                x_0(c, f, t) += 2.0f * W(f, c);
}

void upsample_channels(const separation_model& model, const tensor3& in, tensor3& out, bool time)
{
    const auto& w = four_source_transformer(model);
    if (time)
        sample_channels("upsample_channels", w.channel_upsampler_t_weight, w.channel_upsampler_t_bias, in, out, true);
    else
        sample_channels("upsample_channels", w.channel_upsampler_weight, w.channel_upsampler_bias, in, out, false);
}

void downsample_channels(const separation_model& model, const tensor3& in, tensor3& out, bool time)
{
    const auto& w = four_source_transformer(model);
    if (time)
        sample_channels("downsample_channels", w.channel_downsampler_t_weight, w.channel_downsampler_t_bias, in, out,
                        true);
    else
        sample_channels("downsample_channels", w.channel_downsampler_weight, w.channel_downsampler_bias, in, out,
                        false);
}

// Undoes both normalisations and sums the branches into sources_out, reusing stft_buf for each
// source in turn. The channel offsets 4s and 2s hold for two audio channels: source 2, channel 1
// reads frequency channels 10 and 11 and time channel 5.
void sources_from_branches(separation_segment_buffers& b, stft_buffers& stft_buf, const branch_statistics& frequency,
                           const branch_statistics& time, const progress_callback& progress, float current_progress)
{
    const long sources = b.sources_out.dimension(0);
    const long channels = b.sources_out.dimension(1);
    const long bins = b.x_out.dimension(1);
    const long frames = b.x_out.dimension(2);
    const long samples = b.segment_samples;
    require_size("model_inference", "the frequency output", b.x_out.dimension(0), 2 * channels * sources, "channels");
    require_size("model_inference", "the time output", b.xt_out.dimension(1), channels * sources, "channels");

    for (long s = 0; s < sources; ++s)
    {
        // The loop leaves the top bin and the first two frames unwritten, so without this they
        // would carry values from the forward transform into the inverse.
        stft_buf.spec.setZero();
        for (long t = 0; t < frames; ++t)
            for (long f = 0; f < bins; ++f)
                for (long c = 0; c < channels; ++c)
                {
                    const float real = b.x_out(4 * s + 2 * c, f, t) * frequency.deviation + frequency.mean;
                    const float imaginary = b.x_out(4 * s + 2 * c + 1, f, t) * frequency.deviation + frequency.mean;
                    stft_buf.spec(c, f, t + 2) = {real, imaginary};
                }
        istft(stft_buf);
        for (long n = 0; n < samples; ++n)
            for (long c = 0; c < channels; ++c)
                b.sources_out(s, c, n) =
                    stft_buf.waveform(c, b.pad + n) + (b.xt_out(0, 2 * s + c, n) * time.deviation + time.mean);
        progress(current_progress, "mix: " + std::to_string(b.mix.rows()) + ", " + std::to_string(b.mix.cols()));
    }
}

void model_inference(const separation_model& model, separation_segment_buffers& b, stft_buffers& stft_buf,
                     progress_callback progress, float current_progress, float segment_progress)
{
    const segment_reporter report(progress, current_progress, segment_progress);
    report(0,
           "3., apply_model mix shape: (" + std::to_string(b.mix.rows()) + ", " + std::to_string(b.mix.cols()) + ")");

    spectrogram_channels(b, stft_buf);
    report(0, "buffers.z: " + std::to_string(b.z.dimension(0)) + ", " + std::to_string(b.z.dimension(1)) + ", " +
                  std::to_string(b.z.dimension(2)));
    report(0, "buffers.x: " + dimensions(b.x));
    const branch_statistics frequency = normalise_branch(b.x);

    for (long n = 0; n < b.mix.cols(); ++n)
        for (long c = 0; c < b.mix.rows(); ++c)
            b.xt(0, c, n) = b.mix(c, n);
    report(0, "Freq branch: normalized");
    const branch_statistics time = normalise_branch(b.xt);
    report(0, "Time branch: normalized");

    apply_time_encoder(model, 0, b.xt, b.xt_0, b.arena);
    report(1, "Time encoder 0");
    apply_freq_encoder(model, 0, b.x, b.x_0, b.arena);
    report(2, "Freq encoder 0");
    add_frequency_embedding(model, b.x_0);
    report(2, "Freq branch: applied frequency embedding");

    tensor3* const frequencyLevels[4] = {&b.x_0, &b.x_1, &b.x_2, &b.x_3};
    tensor3* const timeLevels[4] = {&b.xt_0, &b.xt_1, &b.xt_2, &b.xt_3};
    for (int i = 1; i < 4; ++i)
    {
        apply_time_encoder(model, i, *timeLevels[i - 1], *timeLevels[i], b.arena);
        report(2 * i + 1, "Time encoder " + std::to_string(i));
        apply_freq_encoder(model, i, *frequencyLevels[i - 1], *frequencyLevels[i], b.arena);
        report(2 * i + 2, "Freq encoder " + std::to_string(i));
    }

    upsample_channels(model, b.x_3, b.x_3_up, false);
    report(8, "Freq channels upsampled");
    upsample_channels(model, b.xt_3, b.xt_3_up, true);
    report(8, "Time channels upsampled");

    // Works on both upsampled activations in place. It gets the callback and the progress range
    // itself, and steps 9 to 17 of the scale are not used here.
    apply_crosstransformer(model, b.x_3_up, b.xt_3_up, progress, current_progress, segment_progress, b.arena);
    report(18, "Crosstransformer finished");

    downsample_channels(model, b.x_3_up, b.y_3, false);
    report(18, "Freq channels downsampled");
    downsample_channels(model, b.xt_3_up, b.yt_3, true);
    report(18, "Time channels downsampled");

    // Decoder i works at level 3 - i: it reads that level's decoder input and the
    // encoder output as its skip, and writes the level above, the last one the outputs.
    tensor3* const frequencyInputs[4] = {&b.y_0, &b.y_1, &b.y_2, &b.y_3};
    tensor3* const timeInputs[4] = {&b.yt_0, &b.yt_1, &b.yt_2, &b.yt_3};
    // i = 0 reads y_3 with skip x_3 and writes y_2; i = 3 reads y_0 with skip x_0 and writes
    // x_out.
    for (int i = 0; i < 4; ++i)
    {
        const int level = 3 - i;
        tensor3& frequencyOut = level > 0 ? *frequencyInputs[level - 1] : b.x_out;
        tensor3& timeOut = level > 0 ? *timeInputs[level - 1] : b.xt_out;
        apply_freq_decoder(model, i, *frequencyInputs[level], frequencyOut, *frequencyLevels[level], b.arena);
        report(19 + 2 * i, "Freq: decoder " + std::to_string(i));
        apply_time_decoder(model, i, *timeInputs[level], timeOut, *timeLevels[level], b.arena);
        report(20 + 2 * i, "Time: decoder " + std::to_string(i));
    }

    current_progress += segment_progress;
    report.at(current_progress, "Mask + istft");
    sources_from_branches(b, stft_buf, frequency, time, progress, current_progress);
}
} // namespace stemnet
