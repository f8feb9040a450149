/*
 * Renders the amplitude-keyed quadrature carrier, streams it to a WAV file and checks a file by
 * decoding it again. A cycle counter and a phase pass from block to block through render(), so the
 * file is one unbroken tone whose frame index follows from the cycle number alone. Verification
 * goes the other way: it seeks to several places, runs a decoder there and compares the reported
 * position with the time of the samples read.
 */
#include "engine/timecode/TimecodeGenerator.h"

#include "engine/formats/AudioFormats.h"
#include "engine/foundation/DataFolders.h"
#include "engine/foundation/LogNumbers.h"
#include "engine/timecode/TimecodeDecoder.h"
#include "engine/timecode/TimecodeFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace zorvan
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int writeBlockSamples = 8192;
constexpr int verifyBlockSamples = 512;
constexpr int outputBufferBytes = 32768;

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// Level of one carrier cycle before gain. Cycle 85 lies in frame 2 (85 / 40) at offset 5, so it
// carries bit 34; that bit belongs to the sync word and is 1, hence full amplitude.
float amplitudeOfCycle(std::int64_t cycle)
{
    // Tested first: for a negative cycle the remainder can be negative too, and the bit number
    // would pass 39.
    if (cycle < 0)
        return 0.5f;
    const auto frame = static_cast<std::uint32_t>((cycle / TimecodeFormat::frameBits) & TimecodeFormat::indexMask);
    const auto bitNumber = TimecodeFormat::frameBits - 1 - static_cast<int>(cycle % TimecodeFormat::frameBits);
    return ((TimecodeFormat::frameWord(frame) >> bitNumber) & 1u) != 0 ? 1.0f : 0.5f;
}

bool writeSignal(juce::AudioFormatWriter& writer, juce::int64 totalSamples, double sampleRate, float gain)
{
    std::vector<float> left, right;
    std::int64_t cycle = 0;
    // Cycle and phase must both carry over, since a block can end inside a cycle. At 48000 Hz a
    // cycle is 48 samples, so the first 8192 end 32 samples into cycle 170.
    double phase = 0.0;
    for (juce::int64 done = 0; done < totalSamples;)
    {
        const auto count = static_cast<int>(std::min<juce::int64>(writeBlockSamples, totalSamples - done));
        cycle = TimecodeGenerator::render(left, right, count, sampleRate, cycle, &phase, 1.0, gain);
        const float* channels[] = {left.data(), right.data()};
        if (!writer.writeFromFloatArrays(channels, 2, count))
            return false;
        done += count;
    }
    return true;
}

struct TestPoint
{
    bool passed = false;
    juce::String row;
};

TestPoint checkPoint(juce::AudioFormatReader& reader, double fraction, int blocks)
{
    const double rate = reader.sampleRate;
    const auto start = static_cast<juce::int64>(static_cast<double>(reader.lengthInSamples) * fraction);
    const auto end = start + static_cast<juce::int64>(blocks) * verifyBlockSamples;

    // A fresh decoder for each point, so that a lock won earlier in the file cannot pass for one
    // found here.
    TimecodeDecoder decoder;
    decoder.prepare(rate, TimecodeDecoder::zvtc1);
    juce::AudioBuffer<float> block(2, verifyBlockSamples);
    for (int b = 0; b < blocks; ++b)
    {
        reader.read(&block, 0, verifyBlockSamples, start + static_cast<juce::int64>(b) * verifyBlockSamples, true,
                    true);
        decoder.process(block.getReadPointer(0), block.getReadPointer(reader.numChannels > 1 ? 1 : 0),
                        verifyBlockSamples);
    }

    const auto state = decoder.getState();
    // The decoder has taken in the samples up to end, so that time is expected, not the seek
    // point. The tolerance of one block is about 10.7 ms at 48000 Hz.
    const double expected = static_cast<double>(end) / rate;
    const double error = state.positionSeconds - expected;
    const double tolerance = verifyBlockSamples / rate;

    TestPoint point;
    point.passed = std::abs(error) < tolerance && state.locked;
    point.row = juce::String(juce::roundToInt(fraction * 100.0)).paddedLeft(' ', 13) + "% |" +
                juce::String(expected, 3).paddedLeft(' ', 10) + " |" +
                juce::String(state.positionSeconds, 3).paddedLeft(' ', 10) + " |" +
                juce::String(error, 4).paddedLeft(' ', 10) + (point.passed ? "" : "   <-- FAIL");
    return point;
}
} // namespace

std::int64_t TimecodeGenerator::render(std::vector<float>& left, std::vector<float>& right, int numSamples,
                                       double sampleRate, std::int64_t startCycle, double* phase, double speed,
                                       float gain)
{
    const auto count = static_cast<size_t>(numSamples < 1 ? 0 : numSamples);
    left.assign(count, 0.0f);
    right.assign(count, 0.0f);
    // The outputs are already sized here: empty for a count below 1, silent for a bad sample rate.
    // *phase stays as it was.
    if (numSamples < 1 || sampleRate <= 0.0)
        return startCycle;

    double current = phase != nullptr ? *phase : 0.0;
    const double step = std::abs(speed) * TimecodeFormat::carrierHz * twoPi / sampleRate;
    const float direction = speed < 0.0 ? -1.0f : 1.0f;
    std::int64_t cycle = startCycle;
    float amplitude = amplitudeOfCycle(cycle);

    for (size_t i = 0; i < count; ++i)
    {
        const float level = gain * amplitude;
        left[i] = static_cast<float>(std::cos(current)) * level;
        right[i] = static_cast<float>(std::sin(current)) * level * direction;
        current += step;
        // The amplitude changes only where the phase wraps, which keeps a bit to one whole cycle.
        // A single subtraction is enough while |speed| x 1000 Hz stays below the sample rate.
        if (current >= twoPi)
        {
            ++cycle;
            amplitude = amplitudeOfCycle(cycle);
            current -= twoPi;
        }
    }

    if (phase != nullptr)
        *phase = current;
    return cycle;
}

bool TimecodeGenerator::writeControlSignal(const juce::File& file, double minutes, double sampleRate, float gain)
{
    if (minutes <= 0.0 || sampleRate <= 0.0)
        return false;

    // Checked before the old file is deleted, so a refused length leaves it in place. The limit is
    // 41943.04 s, about 699 minutes.
    if (60.0 * minutes > TimecodeFormat::longestSignalSeconds)
    {
        log("timecode: " + juce::String(minutes, 1) + " min exceeds the " +
            juce::String(TimecodeFormat::longestSignalSeconds / 60.0, 1) + " min a 20-bit frame index can address");
        return false;
    }

    // juce::FileOutputStream continues at the end of an existing file, so the old one has to go
    // first.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream>(file, outputBufferBytes);
    if (stream->failedToOpen())
    {
        log("timecode: cannot write " + file.getFullPathName());
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), sampleRate, 2, 16, {}, 0));
    // When no writer is created, the stream still belongs to its unique_ptr and is closed on
    // return.
    if (writer == nullptr)
    {
        log("timecode: cannot create a WAV writer");
        return false;
    }
    stream.release(); // the writer owns the stream now

    const auto totalSamples = static_cast<juce::int64>(std::llround(60.0 * minutes * sampleRate));
    const bool written = writeSignal(*writer, totalSamples, sampleRate, gain);
    // Destroying the writer completes the WAV file and closes it, which must happen before
    // getSize() reads its length below.
    writer.reset();

    if (!written)
    {
        log("timecode: write failed part way through");
        return false;
    }

    log("timecode: wrote " + juce::String(minutes, 1) + " min to " + file.getFullPathName() + " (" +
        juce::String(static_cast<double>(file.getSize()) / (1024.0 * 1024.0), 1) + " MB, " +
        shortNumber(TimecodeFormat::carrierHz) + " Hz carrier)");
    return true;
}

bool TimecodeGenerator::verifyControlSignal(const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
    {
        log("timecode: cannot read back " + file.getFullPathName());
        return false;
    }

    const double rate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    log("timecode: verifying " + file.getFileName() + " (" + juce::String(static_cast<double>(length) / rate, 1) +
        " s at " + shortNumber(rate) + " Hz)");
    log("        seek to |  expected |  reported |     error");

    // At 48000 Hz this gives 140 blocks, about 1.49 s, while the two frames needed for a lock take
    // only 80 ms.
    const int blocks = static_cast<int>(rate * 1.5 / verifyBlockSamples);
    bool allPassed = true;
    for (const double fraction : {0.05, 0.25, 0.5, 0.75, 0.95})
    {
        const auto start = static_cast<juce::int64>(static_cast<double>(length) * fraction);
        // The same range checkPoint() will read; a point that would reach the end of the file is
        // left out instead of being judged on silence.
        if (start + static_cast<juce::int64>(blocks) * verifyBlockSamples >= length)
            continue;
        const auto point = checkPoint(*reader, fraction, blocks);
        log(point.row);
        allPassed = allPassed && point.passed;
    }

    log(allPassed ? "  read back correctly at every point" : "  READ BACK WRONG - the file is not usable");
    return allPassed;
}

juce::File TimecodeGenerator::getDefaultControlSignalFile()
{
    return configDirectory().getChildFile("zorvan-control-signal.wav");
}
} // namespace zorvan
