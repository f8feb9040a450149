/*
 * Plays a ramp file through a Sampler and reads from the output values which frames were heard.
 * The steps share one sampler and build on each other: load, hit, hit again, run out, loop, stop,
 * then hit an empty pad. Results are gathered first and reported together afterwards. At the end a
 * looping slot is started once more so that the panel can be drawn with something playing.
 */
#include "app/selftest/MeasurementSelfTests.h"

#include "app/panels/sampler/SamplerPanel.h"
#include "app/selftest/CheckReport.h"
#include "app/selftest/PanelPicture.h"
#include "app/selftest/ScratchFolder.h"
#include "engine/sampler/Sampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zorvan
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int rampFrames = 1000;

// 1000 stereo frames rising from 0 to 0.999 (frame k holds k / 1000), so every output
// sample says which frame of the sample it came from.
bool writeRamp(const juce::File& file)
{
    file.deleteFile();
    juce::AudioBuffer<float> ramp(2, rampFrames);
    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < rampFrames; ++k)
            ramp.setSample(channel, k, (float)k / rampFrames);

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    // If no writer can be made, the stream still belongs to the unique_ptr, which is why it is
    // released only after the null check.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now
    // The writer is destroyed on return and completes the WAV header then, so the file must not be
    // loaded before this function has ended.
    return writer->writeFromAudioSampleBuffer(ramp, 0, rampFrames);
}

// Advances the sampler by one block and returns its first channel. Nothing is copied here, so the
// test takes what it needs from a block before rendering the next.
const float* renderBlock(Sampler& sampler)
{
    sampler.process(blockSize);
    return sampler.getOutput(0);
}

float loudestOf(const float* samples)
{
    float peak = 0.0f;
    for (int n = 0; n < blockSize; ++n)
        peak = std::max(peak, std::abs(samples[n]));
    return peak;
}
} // namespace

void runSamplerTest()
{
    selftest::CheckReport report("sampler", "sampler");
    const selftest::ScratchFolder scratch;
    const auto file = scratch.file("zorvan-sampler-test.wav");
    writeRamp(file);

    Sampler sampler;
    sampler.prepare(rate, blockSize);
    sampler.gainDb = 0.0f;

    const bool loaded = sampler.load(0, file);
    const bool named = sampler.getName(0).isNotEmpty();

    const float beforeHit = std::abs(renderBlock(sampler)[0]);

    sampler.trigger(0, 0);
    const float* left = renderBlock(sampler);
    // The first block holds frames 0 to 255: left[0] is 0, left[1] about 0.001 and left[255] about
    // 0.255. At double speed the last would be near 0.51, outside the 0.2 to 0.3 checked below.
    const bool startsAtTheTop = std::abs(left[0]) < 0.002f && left[1] > 0.0f;
    const float middle = left[blockSize - 1];

    sampler.trigger(0, 0);
    // A restart gives about 0.001 here, whereas carrying on from the first block would give frame
    // 257, about 0.257.
    const bool startsOver = renderBlock(sampler)[1] < 0.01f;

    // 20 blocks are 5120 frames, more than five times the length of the ramp, so a one-shot must
    // have ended.
    for (int block = 0; block < 20; ++block)
        renderBlock(sampler);
    const bool ended = !sampler.isPlaying(0);

    sampler.setLooping(0, true);
    sampler.trigger(0, 0);
    float loudness = 0.0f;
    // Overwritten each time, so the value kept is the peak of the twentieth block, long after the
    // first pass through the ramp.
    for (int block = 0; block < 20; ++block)
        loudness = loudestOf(renderBlock(sampler));
    const bool looping = sampler.isPlaying(0);

    sampler.stop(0);
    const float afterStop = loudestOf(renderBlock(sampler));

    // Slot 5 was never loaded; only slot 0 holds a file.
    sampler.trigger(5, 0);
    renderBlock(sampler);
    const bool emptyPadSilent = !sampler.isPlaying(5);

    report.check(loaded, "loads a file into a slot");
    report.check(named, "and remembers what it is called");
    report.check(beforeHit < 1.0e-6f, "silent until a pad is hit");
    report.check(startsAtTheTop, "sounds from the sample the pad was hit on");
    report.check(middle > 0.2f && middle < 0.3f, "plays forward at the right rate");
    report.check(startsOver, "a second hit starts it over rather than continuing");
    report.check(ended, "a one-shot stops itself at the end");
    report.check(looping, "a looping slot keeps going");
    report.check(loudness > 0.01f, "and still has audio in it");
    report.check(afterStop < 1.0e-6f, "stop means stop");
    report.check(emptyPadSilent, "an empty pad does nothing at all");

    // The picture shows a playing, looping slot.
    sampler.setLooping(0, true);
    sampler.trigger(0, 0);
    renderBlock(sampler);
    {
        // The inner scope destroys the panel while the sampler it was given is still alive and
        // playing.
        SamplerPanel panel(sampler);
        selftest::drawPanelPicture(panel, "sampler-panel.png", "sampler panel drawn to ", report);
    }
    sampler.stopAll();
    file.deleteFile();
    report.finish();
}
} // namespace zorvan
