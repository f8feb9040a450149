#pragma once

#include "tools/stems/stemnet/SeparationInference.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <string>

// zorvan-stems: separates one audio file into four stereo stems and writes them as one
// eight-channel 16-bit WAV file (channel 2s + c holds side c of source s).
//
//   zorvan-stems <model file> <input audio> <output wav> [threads]
//
// Run flow: check the arguments, decode the whole input, load and validate the weights,
// choose the threads, separate (whole track on the main thread, or one chunk per worker
// thread), write the file. Every outcome is one line and an exit code:
//   0 "done <path>" (stdout) · 2 usage · 3 "no model at <path>" · 4 "cannot read <path>"
//   5 "empty file" · 6 "cannot load the model" · 7 "model is not the 4-source one"
//   8 a writer's line · 1 a shape check of the network.
// Standard output carries, in order: the loader's lines, "threads N", the network's own
// lines, progress lines ("progress F", or "[THREAD i] (P%) text" per worker), "done".
// Each line is written whole and flushed at once.
namespace zorvan
{
// Separates a whole stereo mix (2 x N): the network's entry, or a stand-in in tests.
using SeparationEntry = std::function<Eigen::Tensor<float, 3>(const stemnet::separation_model&, const Eigen::MatrixXf&,
                                                              stemnet::progress_callback)>;

// The program: argv[1..] are the arguments. Returns the exit code.
int runStemTool(int argc, const char* const* argv, const SeparationEntry& separation);

// Writes the (sources >= 4, 2, >= N) result as an eight-channel 16-bit WAV file of N
// frames at sampleRate, replacing any file there. False after printing why on standard
// error ("cannot open <path>", "cannot write wav" or "write failed").
bool writeEightChannel(const juce::File& target, const Eigen::Tensor<float, 3>& stems, double sampleRate, int N);

// The default worker count for this machine (1 selects the single-threaded path).
int chooseThreads();

// The same from the logical processor count (0 unknown) and the installed memory in
// megabytes (0 or less unknown): the smallest of half the processors, one worker per
// gigabyte above the first 2 GB (one worker's network buffers stay under 1 GB), and 8.
int chooseThreadsFor(unsigned processors, int64_t megabytes);

// The optional thread argument, read like the C library's atoi (leading blanks, a sign,
// digits up to the first other character; no digits give 0; huge values saturate) and
// clamped to 1..16.
int threadArgument(const std::string& text);
} // namespace zorvan

namespace stemthreads
{
// Context each chunk gets on both sides, 0.75 s at 44.1 kHz.
constexpr int OVERLAP_SAMPLES = 33075;

// Separates the mix in `threads` contiguous chunks at once, one std::thread each, every
// chunk widened by OVERLAP_SAMPLES of context per side, and stitches the chunks' results
// with overlap weights into one (4, 2, N) result. Each worker prints its progress as
// prefix + "[THREAD " + index + "] (" + percent with three decimals + "%) " + text.
// Leaves standard output in fixed notation with three decimals.
Eigen::Tensor<float, 3> threaded_inference(const stemnet::separation_model& model, const Eigen::MatrixXf& mix,
                                           int threads, const std::string& prefix,
                                           const zorvan::SeparationEntry& separation);
} // namespace stemthreads
