/*
 * Runs the separation program from arguments to finished file, stopping at the first failed step
 * with one error line and that step's exit code. The input is decoded completely into a two-row
 * matrix before the model is loaded, so an unreadable or empty input is reported without the cost
 * of loading weights. The thread count then selects either a direct call of the separation
 * function or the chunked driver, and both take the same function as a parameter.
 */
#include "tools/stems/StemTool.h"

#include "tools/stems/WholeLines.h"
#include "tools/stems/stemnet/ModelLoader.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

namespace zorvan
{
namespace
{
constexpr const char* usageLine = "usage: zorvan-stems <model file> <input audio> <output wav> [threads]";

int fail(int code, const std::string& line)
{
    writeWhole(std::cerr, line + "\n");
    return code;
}

void printLine(const std::string& line)
{
    writeWhole(std::cout, line + "\n");
}

juce::File argumentFile(const char* path)
{
    // Absolute paths and a leading "~" pass through getChildFile unchanged.
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path));
}

std::string fullPath(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// The whole input as a 2 x N mix; a mono file fills both rows, a wider one gives its
// first two channels. Samples that are not finite become silence.
bool readMix(juce::AudioFormatReader& reader, int length, Eigen::MatrixXf& mix)
{
    // The buffer's samples are undefined after construction, hence the clear before reading.
    juce::AudioBuffer<float> decoded(2, length);
    decoded.clear();
    if (!reader.read(&decoded, 0, length, 0, true, true))
        return false;

    mix.resize(2, length);
    for (int c = 0; c < 2; ++c)
    {
        const float* samples = decoded.getReadPointer(c);
        for (int t = 0; t < length; ++t)
            mix(c, t) = std::isfinite(samples[t]) ? samples[t] : 0.0f;
    }
    return true;
}

Eigen::Tensor<float, 3> separateOnThisThread(const stemnet::separation_model& model, const Eigen::MatrixXf& mix,
                                             const SeparationEntry& separation)
{
    // The callback's text is dropped here; only the fraction is printed, built into one string
    // first so that the line goes out in a single write.
    return separation(model, mix,
                      [](float fraction, const std::string&)
                      {
                          std::ostringstream line;
                          line << "progress " << fraction << '\n';
                          writeWhole(std::cout, line.str());
                      });
}
} // namespace

int runStemTool(int argc, const char* const* argv, const SeparationEntry& separation)
{
    if (argc != 4 && argc != 5)
        return fail(2, usageLine);

    const auto modelFile = argumentFile(argv[1]);
    const auto inputFile = argumentFile(argv[2]);
    const auto outputFile = argumentFile(argv[3]);

    if (!modelFile.existsAsFile())
        return fail(3, "no model at " + fullPath(modelFile));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(inputFile));
    if (reader == nullptr)
        return fail(4, "cannot read " + fullPath(inputFile));

    // Lengths from 2^31 frames on are outside the tool's range; a header can claim them.
    if (reader->lengthInSamples > (juce::int64)INT_MAX)
        return fail(4, "cannot read " + fullPath(inputFile));
    // The check above keeps this narrowing from losing bits. Zero and negative lengths are caught
    // next, before any buffer is sized from them.
    const int length = (int)reader->lengthInSamples;
    if (length < 1)
        return fail(5, "empty file");

    Eigen::MatrixXf mix;
    if (!readMix(*reader, length, mix))
        return fail(4, "cannot read " + fullPath(inputFile));

    stemnet::separation_model model;
    if (!stemnet::load_separation_model(fullPath(modelFile), &model))
        return fail(6, "cannot load the model");
    if (!model.is_4sources)
        return fail(7, "model is not the 4-source one");

    // An explicit argument may go up to 16, beyond the limit of 8 that applies to the automatic
    // choice.
    const int threads = argc == 5 ? threadArgument(argv[4]) : chooseThreads();
    printLine("threads " + std::to_string(threads));

    const auto stems = threads < 2 ? separateOnThisThread(model, mix, separation)
                                   : stemthreads::threaded_inference(model, mix, threads, {}, separation);

    // The writer has already printed its reason, so this returns the code without another line.
    if (!writeEightChannel(outputFile, stems, reader->sampleRate, length))
        return 8;
    printLine("done " + fullPath(outputFile));
    return 0;
}

int chooseThreads()
{
    return chooseThreadsFor(std::thread::hardware_concurrency(), juce::SystemStats::getMemorySizeInMegabytes());
}

int chooseThreadsFor(unsigned processors, int64_t megabytes)
{
    // An unknown figure counts as 2, and each term is at least 1. For example, 8 processors and
    // 8192 MB give 4 and (8192 - 2048) / 1024 = 6, so 4 workers; 1024 MB would give a negative
    // term, raised to 1.
    const int64_t processorTerm = processors == 0 ? 2 : std::max<int64_t>(1, processors / 2);
    const int64_t memoryTerm = megabytes <= 0 ? 2 : std::max<int64_t>(1, (megabytes - 2048) / 1024);
    return (int)std::min<int64_t>({processorTerm, memoryTerm, 8});
}

int threadArgument(const std::string& text)
{
    // The casts to unsigned char matter because isspace and isdigit are undefined for negative
    // char values other than EOF.
    size_t i = 0;
    while (i < text.size() && std::isspace((unsigned char)text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    int64_t value = 0;
    // Capping at INT_MAX after each digit keeps the next multiplication by ten within 64 bits,
    // however long the text is.
    for (; i < text.size() && std::isdigit((unsigned char)text[i]); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT_MAX);
    if (negative)
        value = -value;
    // So "8x" gives 8, "40" gives 16, and "0", "-3" and "abc" all give 1.
    return (int)std::clamp<int64_t>(value, 1, 16);
}
} // namespace zorvan
