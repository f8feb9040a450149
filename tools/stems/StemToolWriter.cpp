#include "tools/stems/StemTool.h"

#include "tools/stems/WholeLines.h"

#include <cmath>
#include <iostream>

namespace zorvan
{
namespace
{
constexpr int channels = 8;
constexpr int blockFrames = 65536;
constexpr int streamBufferBytes = 32768;

bool failWith(const std::string& line)
{
    writeWhole(std::cerr, line + "\n");
    return false;
}
} // namespace

bool writeEightChannel(const juce::File& target, const Eigen::Tensor<float, 3>& stems, double sampleRate, int N)
{
    // A result smaller than the file it is to fill is a fault of the separation; refuse it
    // before touching the target rather than read past its end.
    if (N < 0 || stems.dimension(0) < channels / 2 || stems.dimension(1) < 2 || stems.dimension(2) < N)
        return failWith("write failed");

    target.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(target, streamBufferBytes);
    if (!stream->openedOk())
        return failWith("cannot open " + target.getFullPathName().toStdString());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, (unsigned)channels, 16, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        return failWith("cannot write wav");
    }
    auto* const file = stream.release(); // the writer owns it now

    juce::AudioBuffer<float> block(channels, blockFrames);
    for (int start = 0; start < N; start += blockFrames)
    {
        const int n = std::min(N - start, blockFrames);
        for (int channel = 0; channel < channels; ++channel)
        {
            float* out = block.getWritePointer(channel);
            const long source = channel / 2, side = channel % 2;
            for (int i = 0; i < n; ++i)
            {
                const float value = stems(source, side, (long)(start + i));
                out[i] = std::isfinite(value) ? value : 0.0f; // never a NaN into a file
            }
        }
        if (!writer->writeFromAudioSampleBuffer(block, 0, n))
        {
            writer.reset();
            target.deleteFile();
            return failWith("write failed");
        }
    }

    // A full disk shows only in the stream's status once the buffered data is flushed.
    if (!writer->flush() || file->getStatus().failed())
    {
        writer.reset();
        target.deleteFile();
        return failWith("write failed");
    }
    writer.reset(); // completes the header and closes the file
    return true;
}
} // namespace zorvan
