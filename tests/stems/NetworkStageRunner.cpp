// Runs single stages of the separation network for the reference test
// (network_reference_test.py):
//
//   zorvan-stems-stages WEIGHTS
//
// Loads the weights file, prints "ready", then runs one job per line of standard input:
//
//   STAGE OUTPUT INPUT:d0,d1,... [INPUT:d0,d1,... ...]
//
// Inputs and the output are raw float32 values in row-major index order (the last index
// fastest, as the weights file stores its tensors); the network's tensors hold the same
// index tuples in column-major order. Each job is answered with one line,
// "done STAGE d0,d1,... SECONDS"; the whole-track entry ("separation") prints its own
// lines (its shift and its segments) before it. A job the runner does not understand ends it with
// exit code 2; a shape the network refuses ends it with the network's line and exit 1.
#include "tools/stems/stemnet/Convolution.h"
#include "tools/stems/stemnet/CrossTransformerPass.h"
#include "tools/stems/stemnet/DecoderLayers.h"
#include "tools/stems/stemnet/DilatedBranch.h"
#include "tools/stems/stemnet/EncoderLayers.h"
#include "tools/stems/stemnet/ModelLoader.h"
#include "tools/stems/stemnet/Normalisation.h"
#include "tools/stems/stemnet/SegmentPass.h"
#include "tools/stems/stemnet/Stft.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

namespace
{
using namespace stemnet;

// The rank of a job's tensor is known only at run time, so stages exchange this form and convert
// to fixed-rank tensors inside. The number of values equals the product of dims.
struct Array
{
    std::vector<long> dims;
    std::vector<float> values; // row-major
};

// Callers use this as a guard with nothing after it: std::exit ends the process at once, so the
// code below a failed check can rely on the condition.
[[noreturn]] void fail(const std::string& line)
{
    std::cerr << "zorvan-stems-stages: " << line << std::endl;
    std::exit(2);
}

Array readArray(const std::string& argument)
{
    // The last colon splits path from shape, so the path may hold colons itself: "a:b.raw:2,5"
    // reads the file "a:b.raw" as (2, 5).
    const auto colon = argument.rfind(':');
    if (colon == std::string::npos)
        fail("no shape in " + argument);
    Array array;
    std::stringstream dims(argument.substr(colon + 1));
    long count = 1;
    // Splits the shape at its commas while multiplying up the element count: "2,3,4" gives dims
    // {2, 3, 4} and a count of 24.
    for (std::string d; std::getline(dims, d, ',');)
    {
        array.dims.push_back(std::stol(d));
        count *= array.dims.back();
    }
    array.values.resize((size_t)count);
    std::ifstream file(argument.substr(0, colon), std::ios::binary);
    // A file that did not open fails this read just as a too short one does, so one check covers
    // both. Bytes beyond the shape's count are left unread.
    if (!file.read(reinterpret_cast<char*>(array.values.data()), (std::streamsize)(count * sizeof(float))))
        fail("cannot read " + argument);
    return array;
}

// Copies an array into a column-major tensor with the same index tuples. For dims (2, 3), element
// (1, 0) is values[3] in the array and data()[1] in the tensor. The rank is a template argument,
// so a job's shape has to be checked against it first.
template <int Rank> Eigen::Tensor<float, Rank, Eigen::ColMajor, long> toTensor(const Array& array)
{
    if ((int)array.dims.size() != Rank)
        fail("an input of rank " + std::to_string(array.dims.size()) + " where " + std::to_string(Rank) + " is taken");
    std::array<long, Rank> dims{};
    std::array<long, Rank> reversed{};
    for (int i = 0; i < Rank; ++i)
    {
        dims[(size_t)i] = array.dims[(size_t)i];
        reversed[(size_t)i] = Rank - 1 - i;
    }
    // A view onto the array's own memory, not a copy. The tensor made from it below owns its
    // values, so it may outlive the array.
    const Eigen::TensorMap<const Eigen::Tensor<float, Rank, Eigen::RowMajor, long>> rowMajor(array.values.data(), dims);
    // swap_layout keeps the memory and reverses the dimensions: a row-major (2, 3) is seen as a
    // column-major (3, 2). The shuffle by {1, 0} then moves the values so that the shape is (2, 3)
    // again. Without it the indices would come out transposed.
    Eigen::Tensor<float, Rank, Eigen::ColMajor, long> tensor = rowMajor.swap_layout().shuffle(reversed);
    return tensor;
}

// The inverse of toTensor: the same swap and shuffle, this time ending in row-major memory that
// can be copied out flat. A round trip through both gives back the same dims and values.
template <int Rank> Array fromTensor(const Eigen::Tensor<float, Rank, Eigen::ColMajor, long>& tensor)
{
    std::array<long, Rank> reversed{};
    for (int i = 0; i < Rank; ++i)
        reversed[(size_t)i] = Rank - 1 - i;
    const Eigen::Tensor<float, Rank, Eigen::RowMajor, long> rowMajor = tensor.swap_layout().shuffle(reversed);
    Array array;
    for (int i = 0; i < Rank; ++i)
        array.dims.push_back(tensor.dimension(i));
    array.values.assign(rowMajor.data(), rowMajor.data() + rowMajor.size());
    return array;
}

using Inputs = std::vector<Array>;
using Stage = std::function<Array(const separation_model&, const Inputs&)>;

// Stages call this before they index their inputs, as operator[] on the vector checks nothing.
// Surplus inputs are refused as well as missing ones.
void requireInputs(const Inputs& inputs, size_t count)
{
    if (inputs.size() != count)
        fail(std::to_string(inputs.size()) + " inputs where the stage takes " + std::to_string(count));
}

// x, a weight of rank 4 and a bias, through a 2-D convolution form.
Stage conv2dStage(tensor3 (*form)(const tensor3&, const tensor4&, const tensor1&))
{
    // The weight and bias come from the job, not from the loaded model, so these stages can be
    // tested with small tensors. They must fit the sizes fixed in the form's template arguments.
    return [form](const separation_model&, const Inputs& in)
    {
        requireInputs(in, 3);
        return fromTensor<3>(form(toTensor<3>(in[0]), toTensor<4>(in[1]), toTensor<1>(in[2])));
    };
}

// The 1-D counterpart of conv2dStage; the weight has rank 3 here, so a rank 4 weight ends the
// runner in toTensor.
Stage conv1dStage(tensor3 (*form)(const tensor3&, const tensor3&, const tensor1&))
{
    return [form](const separation_model&, const Inputs& in)
    {
        requireInputs(in, 3);
        return fromTensor<3>(form(toTensor<3>(in[0]), toTensor<3>(in[1]), toTensor<1>(in[2])));
    };
}

// Takes a std::function instead of a plain pointer so that the table can pass lambdas which bind
// epsilon and, for group_norm, one further argument.
Stage normStage(std::function<tensor3(const tensor3&, const tensor1&, const tensor1&)> norm)
{
    return [norm](const separation_model&, const Inputs& in)
    {
        requireInputs(in, 3);
        return fromTensor<3>(norm(toTensor<3>(in[0]), toTensor<1>(in[1]), toTensor<1>(in[2])));
    };
}

Stage gluStage(int dimension)
{
    return [dimension](const separation_model&, const Inputs& in)
    {
        requireInputs(in, 1);
        return fromTensor<3>(glu(toTensor<3>(in[0]), dimension));
    };
}

Array runStft(const separation_model&, const Inputs& in)
{
    requireInputs(in, 1);
    // This stage maps the values directly instead of going through toTensor, so the rank and the
    // two channels have to be checked here.
    if (in[0].dims.size() != 2 || in[0].dims[0] != 2)
        fail("stft takes a (2, length) waveform");
    stft_buffers buffers((int)in[0].dims[1]);
    // The input holds channel 0 whole, then channel 1, hence the row-major map; the assignment
    // rearranges it into the buffer's own layout.
    buffers.waveform =
        Eigen::Map<const Eigen::Matrix<float, -1, -1, Eigen::RowMajor>>(in[0].values.data(), 2, in[0].dims[1]);
    stft(buffers);
    // Real and imaginary parts as a last dimension of 2.
    Eigen::Tensor<float, 4, Eigen::ColMajor, long> parts(2, buffers.bins, buffers.frames, 2);
    const long count = buffers.spec.size();
    // A flat copy is enough because the last index of a column-major tensor is the slowest: the
    // real parts fill the first half and the imaginary parts the second. With 3 frames count is 2
    // * 2049 * 3 = 12294, so parts(0, 0, 0, 1) sits at data()[12294]. It relies on spec holding
    // channel, bin and frame in that same order.
    for (long i = 0; i < count; ++i)
    {
        parts.data()[i] = buffers.spec.data()[i].real();
        parts.data()[count + i] = buffers.spec.data()[i].imag();
    }
    return fromTensor<4>(parts);
}

Array runIstft(const separation_model&, const Inputs& in)
{
    requireInputs(in, 1);
    const auto parts = toTensor<4>(in[0]);
    if (parts.dimension(0) != 2 || parts.dimension(1) != 2049 || parts.dimension(3) != 2)
        fail("istft takes a (2, 2049, frames, 2) spectrogram");
    // The waveform length follows from the frame count at a hop of 1024: 5 frames give 4096
    // samples. The copy below takes its count from the buffers, so their spectrogram must have as
    // many frames as the input.
    stft_buffers buffers((int)(parts.dimension(2) - 1) * 1024);
    const long count = buffers.spec.size();
    // Undoes the split made in runStft: the imaginary part of value i lies count places after its
    // real part.
    for (long i = 0; i < count; ++i)
        buffers.spec.data()[i] = {parts.data()[i], parts.data()[count + i]};
    istft(buffers);
    Array array;
    array.dims = {2, buffers.waveform.cols()};
    // Assigning to a row-major matrix reorders the samples, so that channel 0 comes out whole
    // before channel 1.
    const Eigen::Matrix<float, -1, -1, Eigen::RowMajor> rows = buffers.waveform;
    array.values.assign(rows.data(), rows.data() + rows.size());
    return array;
}

// For the passes that require a progress callback; dropping the reports keeps them out of the
// replies on standard output.
void ignoreProgress(float, const std::string&) {}

// Layer n of branch b (0 frequency, 1 time) of the model's transformer on x (1, T, C),
// attending to xt (1, Tk, C) in a cross-attention layer.
Stage transformerLayerStage(int b, int n)
{
    return [b, n](const separation_model& model, const Inputs& in)
    {
        // Even layers are self-attention and take x alone; odd ones are cross-attention and need
        // the second sequence too.
        requireInputs(in, n % 2 == 0 ? 1 : 2);
        auto x = toTensor<3>(in[0]);
        // x is updated in place. Since the other arm of the conditional is a temporary, an even
        // layer receives a copy of x as its second sequence, so writes to x cannot change what it
        // attends to.
        apply_transformer_layer(*model.crosstransformer, b, n, x, n % 2 == 0 ? x : toTensor<3>(in[1]));
        return fromTensor<3>(x);
    };
}

// x (C, F, T) and xt (1, C, T2) -> the two results side by side, (1, C, T F + T2).
Array runCrosstransformer(const separation_model& model, const Inputs& in)
{
    requireInputs(in, 2);
    auto x = toTensor<3>(in[0]);
    auto xt = toTensor<3>(in[1]);
    apply_crosstransformer(model, x, xt, ignoreProgress, 0.0f, 1.0f);
    // Sized after the pass, which changes the shape of x. For x (512, 8, 336) and xt (1, 512,
    // 1344), x ends as (1, 512, 2688) and the joined tensor is (1, 512, 4032). A stage returns one
    // array, so the reader splits the last index at T F.
    tensor3 joined(1, x.dimension(1), x.dimension(2) + xt.dimension(2));
    joined.slice(std::array<long, 3>{0, 0, 0}, x.dimensions()) = x;
    joined.slice(std::array<long, 3>{0, 0, x.dimension(2)}, xt.dimensions()) = xt;
    return fromTensor<3>(joined);
}

// A segment's mix (2, 343980) -> the normalised input of one branch.
Stage segmentInputStage(bool time)
{
    return [time](const separation_model&, const Inputs& in)
    {
        requireInputs(in, 1);
        separation_segment_buffers buffers(2, 343980, 4);
        // The transform buffers are sized for the padded segment, not for the 343980 samples of
        // the mix.
        stft_buffers stft_buf(buffers.padded_segment_samples);
        // Comparing the whole vector checks rank and lengths at once, before the map below trusts
        // them.
        if (in[0].dims != std::vector<long>{2, buffers.segment_samples})
            fail("a segment's mix is (2, 343980)");
        buffers.mix = Eigen::Map<const Eigen::Matrix<float, -1, -1, Eigen::RowMajor>>(in[0].values.data(), 2,
                                                                                      buffers.segment_samples);
        if (time)
        {
            for (long n = 0; n < buffers.mix.cols(); ++n)
                for (long c = 0; c < 2; ++c)
                    buffers.xt(0, c, n) = buffers.mix(c, n);
            normalise_branch(buffers.xt);
            return fromTensor<3>(buffers.xt);
        }
        // Fills buffers.x from the mix through the transform, so it has to run before the
        // normalisation. The time branch returns above without needing a transform.
        spectrogram_channels(buffers, stft_buf);
        normalise_branch(buffers.x);
        return fromTensor<3>(buffers.x);
    };
}

// x_out (16, 2048, 336), xt_out (1, 8, 343980) and the statistics (frequency mean and
// deviation, time mean and deviation) -> sources_out (4, 2, 343980).
Array runSegmentOutput(const separation_model&, const Inputs& in)
{
    requireInputs(in, 3);
    separation_segment_buffers buffers(2, 343980, 4);
    stft_buffers stft_buf(buffers.padded_segment_samples);
    buffers.x_out = toTensor<3>(in[0]);
    buffers.xt_out = toTensor<3>(in[1]);
    // Read as flat values, so only their number counts: (4) and (2, 2) are both accepted. The
    // order matters, since the first pair goes to the frequency branch and the second to the time
    // branch.
    const auto& s = in[2].values;
    if (s.size() != 4)
        fail("the statistics are four values");
    sources_from_branches(buffers, stft_buf, {s[0], s[1]}, {s[2], s[3]}, ignoreProgress, 1.0f);
    return fromTensor<3>(buffers.sources_out);
}

Stage samplerStage(bool up, bool time)
{
    return [up, time](const separation_model& model, const Inputs& in)
    {
        requireInputs(in, 1);
        // Handed over without a size; the sampler shapes it to its result.
        tensor3 out;
        if (up)
            upsample_channels(model, toTensor<3>(in[0]), out, time);
        else
            downsample_channels(model, toTensor<3>(in[0]), out, time);
        return fromTensor<3>(out);
    };
}

// The whole-track entry on a mix (2, N): prints its offset line before "done".
Array runSeparation(const separation_model& model, const Inputs& in)
{
    requireInputs(in, 1);
    if (in[0].dims.size() != 2 || in[0].dims[0] != 2)
        fail("separation takes a (2, N) mix");
    // A column-major copy of the row-major input, made because the entry takes an ordinary
    // MatrixXf.
    const Eigen::MatrixXf mix =
        Eigen::Map<const Eigen::Matrix<float, -1, -1, Eigen::RowMajor>>(in[0].values.data(), 2, in[0].dims[1]);
    return fromTensor<3>(separation_inference(model, mix, ignoreProgress));
}

std::map<std::string, Stage> stages()
{
    constexpr float epsilon = 1e-5f;
    // The template arguments fix the sizes a job's tensors must have. The strided 2-D form and
    // both transposed forms share theirs with their fused_gelu variants, so the same inputs can be
    // run through each pair.
    std::map<std::string, Stage> table = {
        {"conv2d_3x3", conv2dStage(conv2d<5, 7, 3, 3, 1, 1, 1, 1, 1, 1>)},
        {"conv2d_strided", conv2dStage(conv2d<3, 4, 8, 3, 4, 2, 2, 1, 1, 2>)},
        {"conv2d_fused_gelu", conv2dStage(conv2d_fused_gelu<3, 4, 8, 3, 4, 2, 2, 1, 1, 2>)},
        {"conv2d_tr", conv2dStage(conv2d_tr<3, 4, 8, 3, 4, 2, 0, 0, 1, 1>)},
        {"conv2d_tr_fused_gelu", conv2dStage(conv2d_tr_fused_gelu<3, 4, 8, 3, 4, 2, 0, 0, 1, 1>)},
        {"conv1d_dilated", conv1dStage(conv1d<5, 6, 3, 1, 2, 2>)},
        {"conv1d_fused_gelu", conv1dStage(conv1d_fused_gelu<4, 6, 8, 4, 2, 1>)},
        {"conv1d_narrow", conv1dStage(conv1d<7, 5, 1, 1, 0, 0>)},
        {"conv1d_tr", conv1dStage(conv1d_tr<5, 3, 8, 4, 0, 1>)},
        {"conv1d_tr_fused_gelu", conv1dStage(conv1d_tr_fused_gelu<5, 3, 8, 4, 0, 1>)},
        {"group_norm", normStage([](auto& x, auto& w, auto& b) { return group_norm(x, w, b, 3, epsilon); })},
        {"group_norm_fused_gelu",
         normStage([](auto& x, auto& w, auto& b) { return group_norm_fused_gelu(x, w, b, epsilon); })},
        {"layer_norm", normStage([](auto& x, auto& w, auto& b) { return layer_norm(x, w, b, epsilon); })},
        {"glu0", gluStage(0)},
        {"glu1", gluStage(1)},
        {"glu2", gluStage(2)},
        {"stft", runStft},
        {"istft", runIstft},
        {"crosstransformer", runCrosstransformer},
        {"segment_freq_input", segmentInputStage(false)},
        {"segment_time_input", segmentInputStage(true)},
        {"segment_output", runSegmentOutput},
        {"upsample.freq", samplerStage(true, false)},
        {"upsample.time", samplerStage(true, true)},
        {"downsample.freq", samplerStage(false, false)},
        {"downsample.time", samplerStage(false, true)},
        {"separation", runSeparation},
        {"freq_embedding",
         [](const separation_model& model, const Inputs& in) {
             requireInputs(in, 1);
             auto x = toTensor<3>(in[0]);
             add_frequency_embedding(model, x);
             return fromTensor<3>(x);
         }},
    };
    // Indexing "ft" picks the branch letter, so b = 1 and n = 3 register "transformer_layer.t.3";
    // ten entries in all.
    for (int b = 0; b < 2; ++b)
        for (int n = 0; n < 5; ++n)
            table[std::string("transformer_layer.") + "ft"[b] + "." + std::to_string(n)] = transformerLayerStage(b, n);
    // Sixteen entries named by domain letter, role and level: domain 0, role 1, level 2 is
    // "dconv.f.1.2".
    for (int domain = 0; domain < 2; ++domain)
        for (int role = 0; role < 2; ++role)
            for (int level = 0; level < 4; ++level)
            {
                const auto name =
                    std::string("dconv.") + "ft"[domain] + "." + std::to_string(role) + "." + std::to_string(level);
                // Captures by value because the stage runs long after these loops have ended;
                // references to the loop variables would dangle.
                table[name] = [=](const separation_model& model, const Inputs& in)
                {
                    requireInputs(in, 1);
                    auto y = toTensor<3>(in[0]);
                    apply_dconv(model, y, domain, role, level, (int)y.dimension(2));
                    return fromTensor<3>(y);
                };
            }
    using Encoder = void (*)(const separation_model&, int, const tensor3&, tensor3&);
    using Decoder = void (*)(const separation_model&, int, const tensor3&, tensor3&, const tensor3&);
    const std::pair<const char*, Encoder> encoders[] = {{"freq_encoder.", apply_freq_encoder},
                                                        {"time_encoder.", apply_time_encoder}};
    const std::pair<const char*, Decoder> decoders[] = {{"freq_decoder.", apply_freq_decoder},
                                                        {"time_decoder.", apply_time_decoder}};
    for (int i = 0; i < 4; ++i)
    {
        // The initialised capture copies the function pointer into the lambda. C++17 does not
        // allow a structured binding to be captured by its bare name.
        for (const auto& [prefix, encoder] : encoders)
            table[prefix + std::to_string(i)] = [i, encoder = encoder](const separation_model& model, const Inputs& in)
            {
                requireInputs(in, 1);
                tensor3 output;
                encoder(model, i, toTensor<3>(in[0]), output);
                return fromTensor<3>(output);
            };
        for (const auto& [prefix, decoder] : decoders)
            table[prefix + std::to_string(i)] = [i, decoder = decoder](const separation_model& model, const Inputs& in)
            {
                requireInputs(in, 2);
                tensor3 output;
                decoder(model, i, toTensor<3>(in[0]), output, toTensor<3>(in[1]));
                return fromTensor<3>(output);
            };
    }
    return table;
}

// Writes a shape in the form readArray parses, so the dims of a reply can be used as they are in a
// later job's input.
std::string joined(const std::vector<long>& dims)
{
    std::string text;
    for (size_t i = 0; i < dims.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(dims[i]);
    return text;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
        fail("usage: zorvan-stems-stages WEIGHTS (jobs on standard input)");
    separation_model model;
    // Loaded once for all jobs. Stages receive the model as const, so one job's result does not
    // depend on those before it.
    if (!load_separation_model(argv[1], &model))
        fail("the weights did not load");
    // std::endl flushes, which a driver waiting at the other end of a pipe needs before it sends
    // its first job.
    std::cout << "ready" << std::endl;

    const auto table = stages();
    for (std::string line; std::getline(std::cin, line);)
    {
        std::stringstream words(line);
        std::string name, output;
        // A line with fewer than two words is skipped without a reply, so a driver must not wait
        // for one.
        if (!(words >> name >> output))
            continue;
        const auto stage = table.find(name);
        if (stage == table.end())
            fail("no stage " + name);
        Inputs inputs;
        // The inputs are read before the clock starts, so SECONDS leaves out file access. It does
        // include the stage's conversions to tensors and back.
        for (std::string input; words >> input;)
            inputs.push_back(readArray(input));

        const auto start = std::chrono::steady_clock::now();
        const Array result = stage->second(model, inputs);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

        // Opened only after the stage has returned: a job may name one of its inputs as output,
        // and a refused shape leaves an existing file as it was.
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        if (!file.write(reinterpret_cast<const char*>(result.values.data()),
                        (std::streamsize)(result.values.size() * sizeof(float))))
            fail("cannot write " + output);
        // Closing hands the buffered values to the system before "done" is printed, as the driver
        // may open the file as soon as it sees that line.
        file.close();
        std::cout << "done " << name << " " << joined(result.dims) << " " << seconds.count() << std::endl;
    }
    return 0;
}
