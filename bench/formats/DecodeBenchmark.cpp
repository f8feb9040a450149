// Decoding speed of a five-minute track through the application's format registry, in
// times real time, beside the system ffmpeg decoding the same files to nothing
// ("ffmpeg -f null -"), in one run.
#include "engine/formats/AudioFormats.h"
#include "engine/foundation/ToolProcess.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Processes.h"

#include <benchmark/benchmark.h>

using namespace zorvan;

namespace
{
// Sets both the length generated and the seconds credited in x_realtime. Existing fixtures are not
// rebuilt, so delete them when changing this or the sample rate, or the speeds will be wrong.
constexpr double trackSeconds = 300.0;
constexpr double sampleRate = 44100.0;

juce::File fixtureFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zorvan-decode-bench");
        f.createDirectory();
        return f;
    }();
    return folder;
}

// Music-like content: a chord with noise bursts, so the encoders have real work.
juce::File fixture(const juce::String& extension)
{
    // The WAV is the source of every encoded fixture, so all formats carry the same audio.
    const auto wav = fixtureFolder().getChildFile("track.wav");
    if (!wav.existsAsFile())
    {
        auto audio = fixtures::chord({48, 55, 64, 67, 72}, trackSeconds, sampleRate);
        const auto hiss = fixtures::noise(trackSeconds, sampleRate, 2, 0.1f);
        // Adds the noise to the chord in place; both were made with the same duration and rate, so
        // the chord's length fits both.
        for (int c = 0; c < 2; ++c)
            audio.addFrom(c, 0, hiss, c, 0, audio.getNumSamples());
        fixtures::writeWav(wav, audio, sampleRate);
    }
    if (extension == "wav")
        return wav;
    const auto encoded = fixtureFolder().getChildFile("track." + extension);
    if (!encoded.existsAsFile())
    {
        juce::StringArray options;
        // Only MP3 gets an explicit bit rate; other extensions pass no options and take ffmpeg's
        // defaults.
        if (extension == "mp3")
            options = {"-b:a", "320k"};
        fixtures::convertWithFfmpeg(wav, encoded, options);
    }
    return encoded;
}

void decodeThroughRegistry(benchmark::State& state, const char* extension)
{
    const auto file = fixture(extension);
    juce::AudioFormatManager formats;
    // Registration happens once, outside the timing, while opening the reader is timed, just as
    // ffmpeg's own opening of the file is.
    registerAudioFormats(formats);
    juce::AudioBuffer<float> block(2, 8192);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader == nullptr)
        {
            state.SkipWithError("no reader");
            return;
        }
        // Steps in whole blocks, so the last read may pass the end, where JUCE supplies silence. A
        // track of 13,230,000 frames (300 s at 44100) takes 1615 reads, the last with 8112 real
        // frames and 80 of silence.
        for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += block.getNumSamples())
            reader->read(&block, 0, block.getNumSamples(), pos, true, true);
        benchmark::DoNotOptimize(block.getReadPointer(0)[0]);
    }
    // kIsRate divides the total by the elapsed time: three iterations credit 900 s of audio, so a
    // run of 4.5 s reports 200.
    state.counters["x_realtime"] =
        benchmark::Counter(trackSeconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}

// Each iteration starts a new process, so its start-up is part of the time. The null output
// discards the decoded audio, leaving no file writing in the figure.
void decodeWithFfmpeg(benchmark::State& state, const char* extension)
{
    const auto file = fixture(extension);
    for (auto _ : state)
    {
        const auto result = fixtures::runProgram(
            {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-i", file.getFullPathName(), "-f", "null", "-"},
            300000);
        if (result.exitCode != 0)
            state.SkipWithError("ffmpeg failed");
    }
    state.counters["x_realtime"] =
        benchmark::Counter(trackSeconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

// Real time is needed for a fair pair: ffmpeg works in a child process, whose CPU time the
// benchmark thread's own clock does not see. It also makes x_realtime a rate per second of wall
// time.
BENCHMARK_CAPTURE(decodeThroughRegistry, mp3, "mp3")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decodeWithFfmpeg, mp3, "mp3")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decodeThroughRegistry, flac, "flac")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decodeWithFfmpeg, flac, "flac")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// WAV needs no real decompression, so this pair mostly shows the cost of opening, reading and
// converting samples.
BENCHMARK_CAPTURE(decodeThroughRegistry, wav, "wav")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decodeWithFfmpeg, wav, "wav")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
