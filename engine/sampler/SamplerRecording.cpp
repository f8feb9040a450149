/*
 * Records incoming audio into a buffer whose size is fixed before a take starts, then turns the
 * captured part into a slot's sample. startRecording sets the count and the slot before it raises
 * the recording flag, captureBlock appends while the flag is up, and stopRecording lowers the flag
 * and copies the take out. The three calls share only the buffer and the values read with load(),
 * so the order in which those are stored is what keeps them in step.
 */
#include "engine/sampler/Sampler.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
// Only the log text uses this here; a take ends when recordBuffer is full.
constexpr double takeSeconds = 30.0;

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

float peakOf(const juce::AudioBuffer<float>& audio, int numSamples)
{
    float peak = 0.0f;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peak = std::max(peak, audio.getMagnitude(channel, 0, numSamples));
    return peak;
}

juce::String describePeak(float peak)
{
    // Zero has no logarithm, so silence is named before the conversion. A peak of 0.5 gives "-6.0
    // dBFS".
    if (peak <= 0.0f)
        return "SILENT";
    const double level = std::max(-100.0, 20.0 * std::log10((double)peak));
    return juce::String(level, 1) + " dBFS";
}
} // namespace

void Sampler::captureBlock(const float* const* channels, int numChannels, int numSamples)
{
    if (!recording.load() || numSamples <= 0 || channels == nullptr || numChannels <= 0 || channels[0] == nullptr)
        return;

    const int capacity = recordBuffer.getNumSamples();
    const int at = recordedSamples.load();
    if (at >= capacity)
    {
        // Full: the take stops by itself and waits for stopRecording().
        recording.store(false);
        return;
    }

    // The last block is trimmed to fit: with room for 1000 and 900 written, a block of 256 adds
    // 100, and the next call lowers the flag.
    const int count = std::min(capacity - at, numSamples);
    // A mono source, or a missing second channel, is written to both sides.
    const float* rightSource = numChannels > 1 && channels[1] != nullptr ? channels[1] : channels[0];
    std::copy(channels[0], channels[0] + count, recordBuffer.getWritePointer(0, at));
    std::copy(rightSource, rightSource + count, recordBuffer.getWritePointer(1, at));
    // Stored after both copies, so the count does not include samples that are still being
    // written.
    recordedSamples.store(at + count);
}

bool Sampler::startRecording(int slot)
{
    if (!isValidSlot(slot) || recording.load() || recordBuffer.getNumSamples() == 0)
        return false;
    // The flag goes up last, because captureBlock may write as soon as it sees it and needs the
    // zeroed count.
    recordedSamples.store(0);
    recordSlot.store(slot);
    recording.store(true);
    log("sampler: recording onto slot " + juce::String(slot + 1) + ", room for " + juce::String((int)takeSeconds) +
        " s");
    return true;
}

bool Sampler::stopRecording()
{
    const bool wasRecording = recording.load();
    const int captured = recordedSamples.load();
    log("sampler: stop asked - recording " + juce::String(wasRecording ? "yes" : "no") + ", slot " +
        juce::String(recordSlot.load() + 1) + ", written " + juce::String(captured) + " of " +
        juce::String(recordBuffer.getNumSamples()));

    // A take that filled the buffer has already lowered the flag, so a count above zero still has
    // to be kept.
    if (!wasRecording && captured == 0)
        return false;

    recording.store(false);
    const int slot = recordSlot.exchange(-1);
    // Samples below this count are complete; a capture still running writes above it.
    const int length = recordedSamples.load();
    if (length == 0 || !isValidSlot(slot))
    {
        log("sampler: nothing captured - slot " + juce::String(slot + 1) + " left as it was");
        return false;
    }

    const double seconds = length / sampleRate;
    log("sampler: slot " + juce::String(slot + 1) + " holds " + juce::String(seconds, 2) + " s, peak " +
        describePeak(peakOf(recordBuffer, length)));

    // The take gets its own buffer of exactly its length, which leaves recordBuffer free for the
    // next recording.
    juce::AudioBuffer<float> take(2, length);
    take.copyFrom(0, 0, recordBuffer, 0, 0, length);
    take.copyFrom(1, 0, recordBuffer, 1, 0, length);

    auto& target = slots[(size_t)slot];
    // Comes before the assignments, while the slot still holds its old audio.
    stopForReplacement(target);
    target.audio = std::move(take);
    target.sampleRate = sampleRate;
    target.name = "recorded " + juce::String(seconds, 1) + "s";
    target.file = juce::File();
    log("sampler: take kept in slot " + juce::String(slot + 1) + "; " + describeHeldAudio());
    return true;
}

double Sampler::getRecordedSeconds() const
{
    return sampleRate > 0.0 ? recordedSamples.load() / sampleRate : 0.0;
}
} // namespace zorvan
