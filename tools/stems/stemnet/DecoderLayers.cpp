/*
 * Turns a decoder's input and its skip into an activation of four times the resolution, along
 * frequency rows in one branch and along samples in the other. Each decoder checks its operands
 * and weights, writes the gated rewrite into a scratch buffer, lets the dilated branch update that
 * buffer in place, and only then resizes the output for the transposed convolution. The time
 * branch also follows fixed length tables, so its input length is not free.
 */
#include "tools/stems/stemnet/DecoderLayers.h"

#include "tools/stems/stemnet/DilatedBranch.h"
#include "tools/stems/stemnet/LayerIndex.h"
#include "tools/stems/stemnet/LayerKernels.h"

// Both branches are channel-major (LayerKernels.h): the frequency activation (C, F, T)
// has F rows of T frames; the time activation (1, C, L) is one row of L frames for the
// rewrite and the dilated branch, and L rows of one frame for the transposed
// convolution. Nothing is rearranged between the steps.
namespace stemnet
{
namespace
{
// Time decoder i: the time steps its dilated branch keeps, and its output length.
constexpr int timeDecoderBranchLengths[4] = {1344, 5375, 21499, 85995};
// Each output length is the next decoder's kept length. The first three are one short of four
// times their own kept length (4 * 1344 - 1 = 5375), while the last is exactly 4 * 85995.
constexpr int timeDecoderOutputLengths[4] = {5375, 21499, 85995, 343980};

// Gives 384, 192, 96 and 48, matching the dilated branch's 48 << level at level 3 - i. The index
// must be in range before it is used as a shift.
long decoder_channels(int i)
{
    return 384L >> i;
}

// The caller passes the channel count because it sits in dimension 0 for frequency and dimension 1
// for time. The index check comes first, since the channel rule and the weight arrays depend on
// it.
void require_operands(const char* what, int i, const tensor3& input, const tensor3& skip, long channels)
{
    require_layer_index(what, i);
    require_dimensions(what, "the skip", skip,
                       std::array<long, 3>{input.dimension(0), input.dimension(1), input.dimension(2)});
    require_size(what, "the input", channels, decoder_channels(i), "channels");
}

// Transposed convolution weights put input channels before output channels, the reverse of the
// rewrite weights. A template lets both branches' weight types through; just the first three
// dimensions are compared.
template <typename Weight>
void require_widening(const char* what, const Weight& weight, const tensor1& bias, long C, long out)
{
    if (weight.dimension(0) != C || weight.dimension(1) != out || weight.dimension(2) != 8 || bias.dimension(0) != out)
        shape_failure(std::string(what) + ": the transposed convolution's weights do not take " + std::to_string(C) +
                      " channels to " + std::to_string(out));
}
} // namespace

void apply_freq_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip, scratch_arena& arena)
{
    const char* what = "apply_freq_decoder";
    require_operands(what, i, input, skip, input.dimension(0));
    const long C = decoder_channels(i);
    // Decoders 0 to 2 halve the channels. The last one takes its output count from the weight
    // itself, and the bias is then checked against that count.
    const long out = i == 3 ? model.decoder_conv_tr_weight[3].dimension(1) : C / 2;
    // The rewrite yields 2C channels because the gated linear unit uses one half to gate the
    // other, leaving C.
    require_dimensions(what, "the rewrite weight", model.decoder_rewrite_weight[i],
                       std::array<long, 4>{2 * C, C, 3, 3});
    require_widening(what, model.decoder_conv_tr_weight[i], model.decoder_conv_tr_bias[i], C, out);
    const long rows = input.dimension(1);
    const long frames = input.dimension(2);

    arena_scope scope(arena);
    float* gated = scope.take((size_t)(C * rows * frames));
    same_conv_glu(input.data(), skip.data(), C, rows, frames, 3, model.decoder_rewrite_weight[i].data(),
                  model.decoder_rewrite_bias[i].data(), gated, arena);
    // All frames are kept here, since only the frequency rows change in number.
    dilated_branch(model, gated, C, rows, frames, 0, 1, 3 - i, frames, arena);
    // Stride 4 and kernel 8 give 4F + 4 rows: 8 rows become 36, and cropping two at each end
    // leaves 32.
    output.resize(out, 4 * rows, frames);
    transposed_conv(gated, C, rows, frames, model.decoder_conv_tr_weight[i].data(),
                    model.decoder_conv_tr_bias[i].data(), out, 4 * rows, i < 3, output.data(), arena);
}

void apply_time_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip, scratch_arena& arena)
{
    const char* what = "apply_time_decoder";
    require_operands(what, i, input, skip, input.dimension(1));
    require_size(what, "the input", input.dimension(0), 1, "items");
    const long C = decoder_channels(i);
    const long out = i == 3 ? model.tdecoder_conv_tr_weight[3].dimension(1) : C / 2;
    require_dimensions(what, "the rewrite weight", model.tdecoder_rewrite_weight[i], std::array<long, 3>{2 * C, C, 3});
    require_widening(what, model.tdecoder_conv_tr_weight[i], model.tdecoder_conv_tr_bias[i], C, out);
    const long samples = input.dimension(2);

    arena_scope scope(arena);
    float* gated = scope.take((size_t)(C * samples));
    // The activation is passed as one row, so the kernel extent across rows is 1 where the
    // frequency branch has 3.
    same_conv_glu(input.data(), skip.data(), C, 1, samples, 1, model.tdecoder_rewrite_weight[i].data(),
                  model.tdecoder_rewrite_bias[i].data(), gated, arena);
    // The input needs at least this many samples, or dilated_branch stops the process; extra
    // samples at the end are dropped.
    const long kept = timeDecoderBranchLengths[i];
    dilated_branch(model, gated, C, 1, samples, 1, 1, 3 - i, kept, arena);

    const long length = timeDecoderOutputLengths[i];
    // The widened branch has 4 kept + 4 samples; the margins leave 4 kept after the first two.
    if (length > 4 * kept)
        shape_failure("apply_time_decoder: " + std::to_string(4 * kept + 4) + " samples cannot give " +
                      std::to_string(length) + " between the margins");
    output.resize(1, out, length);
    // Samples are passed as rows because the upsampling runs along rows. With one row per frame,
    // the kept samples are the first C * kept floats of the buffer, so no copy is needed. Decoder
    // 0 makes 4 * 1344 + 4 = 5380 samples, of which two are dropped at the start and three at the
    // end.
    transposed_conv(gated, C, kept, 1, model.tdecoder_conv_tr_weight[i].data(), model.tdecoder_conv_tr_bias[i].data(),
                    out, length, i < 3, output.data(), arena);
}

void apply_freq_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip)
{
    // This arena lasts for one call; passing a shared one lets successive decoders draw on the
    // same scratch.
    scratch_arena arena;
    apply_freq_decoder(model, i, input, output, skip, arena);
}

void apply_time_decoder(const separation_model& model, int i, const tensor3& input, tensor3& output,
                        const tensor3& skip)
{
    scratch_arena arena;
    apply_time_decoder(model, i, input, output, skip, arena);
}
} // namespace stemnet
