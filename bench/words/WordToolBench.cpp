// zorvan-words on long inputs: times real time (wall clock and CPU) and the tool's own
// peak memory, for a four-minute spoken track (16 kHz mono WAV and 44.1 kHz stereo MP3)
// and a ten-minute eight-channel stem file at 44.1 kHz whose vocals are the speech.
#include "bench/words/ToolRunMeasure.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SpokenTrack.h"

#include <benchmark/benchmark.h>

using namespace zorvan;

namespace
{
juce::File fixtureFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zorvan-words-bench");
        f.createDirectory();
        return f;
    }();
    return folder;
}

// Writes the track's distinct keywords, one per line, to keywords.txt. The inputs share that path,
// so making an input replaces the list of the one before.
juce::File keywordList(const fixtures::SpokenTrack& track)
{
    const auto file = fixtureFolder().getChildFile("keywords.txt");
    juce::StringArray words;
    for (const auto& keyword : track.keywords)
        words.addIfNotAlreadyThere(keyword.word);
    file.replaceWithText(words.joinIntoString("\r\n"));
    return file;
}

// Channels 0-5 of the stem file: drums and a chord, a ten-second loop.
juce::AudioBuffer<float> accompaniment(double sampleRate)
{
    auto loop = fixtures::drumPattern(120.0, 10.0, sampleRate, 0.0, 0.02f, 0.0, 6);
    const auto pad = fixtures::chord({45, 52, 57, 64}, 10.0, sampleRate, 6, 0.3f);
    // The chord is mixed into the drums channel by channel over the drum loop's length, so the pad
    // has to be at least that long.
    for (int c = 0; c < 6; ++c)
        loop.addFrom(c, 0, pad, c, 0, loop.getNumSamples());
    return loop;
}

// Writes a 16-bit, eight-channel WAV block by block: the accompaniment loops on channels 0-5, and
// the mono vocals go to both 6 and 7. Returns false when the writer can't be made or a write
// fails.
bool writeStemFile(const juce::File& file, const juce::AudioBuffer<float>& vocals, double sampleRate)
{
    // A FileOutputStream on an existing file appends to it, so a leftover from an earlier run has
    // to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), sampleRate, 8, 16, {}, 0));
    if (writer == nullptr)
        return false;
    const auto others = accompaniment(sampleRate);
    const int length = vocals.getNumSamples(), loopLength = others.getNumSamples();
    juce::AudioBuffer<float> block(8, 16000);
    for (int start = 0; start < length; start += block.getNumSamples())
    {
        const int count = std::min(block.getNumSamples(), length - start);
        // The loop position comes from the absolute sample index, so the loop runs on smoothly
        // across blocks: with 160,000 loop samples, sample 160,000 wraps to 0.
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 6; ++c)
                block.setSample(c, i, others.getSample(c, (start + i) % loopLength));
        block.copyFrom(6, 0, vocals, 0, start, count);
        block.copyFrom(7, 0, vocals, 0, start, count);
        if (!writer->writeFromAudioSampleBuffer(block, 0, count))
            return false;
    }
    return true;
}

struct Input
{
    juce::File file, list;
    double seconds = 0.0;
};

// Makes the named input on first use and keeps it in a map, so the costly synthesis and conversion
// happen once per name. A failed conversion is kept too, as an empty File, which recognise reports
// as a skipped benchmark. A name other than the two four-minute ones yields the stem file.
Input input(const juce::String& name)
{
    static std::map<juce::String, Input> made;
    if (made.count(name) != 0)
        return made[name];

    Input result;
    if (name == "4 min 16 kHz WAV" || name == "4 min 44.1 kHz MP3")
    {
        // Static, so the WAV and MP3 inputs share one synthesis and hold the same speech.
        static const auto track =
            fixtures::writeSpokenTrack(fixtureFolder().getChildFile("spoken-4min.wav"), {"rms", 20.0, 240.0});
        result.list = keywordList(track);
        result.seconds = track.audio.getNumSamples() / track.sampleRate;
        result.file = track.file;
        if (name.contains("MP3"))
        {
            result.file = fixtureFolder().getChildFile("spoken-4min.mp3");
            if (!fixtures::convertWithFfmpeg(track.file, result.file, {"-ar", "44100", "-ac", "2", "-b:a", "192k"}))
                result.file = juce::File();
        }
    }
    else
    {
        const auto track =
            fixtures::writeSpokenTrack(fixtureFolder().getChildFile("spoken-10min.wav"), {"rms", 20.0, 600.0});
        result.list = keywordList(track);
        result.seconds = track.audio.getNumSamples() / track.sampleRate;
        const auto stems16k = fixtureFolder().getChildFile("stems-16k.wav");
        // The stem file is assembled at the speech's own rate, and ffmpeg then resamples all eight
        // channels to 44.1 kHz in one go.
        result.file = fixtureFolder().getChildFile("stems-10min.wav");
        if (!writeStemFile(stems16k, track.audio, track.sampleRate) ||
            !fixtures::convertWithFfmpeg(stems16k, result.file, {"-ar", "44100", "-c:a", "pcm_s16le"}))
            result.file = juce::File();
        // The intermediates are no longer needed once the converted file exists; the track's
        // length was taken from its audio in memory.
        stems16k.deleteFile();
        track.file.deleteFile();
    }
    made[name] = result;
    return result;
}

void recognise(benchmark::State& state, const char* name)
{
    const auto in = input(name);
    if (!in.file.existsAsFile())
    {
        state.SkipWithError("the input could not be made (flite or ffmpeg missing?)");
        return;
    }
    bench::MeasuredRun run;
    for (auto _ : state)
    {
        run = bench::measureRun({bench::wordTool().getFullPathName(), bench::speechModel().getFullPathName(),
                                 in.file.getFullPathName(), "--list", in.list.getFullPathName(), "--words"},
                                false);
        // Reports the child's wall time instead of the loop's, which leaves out creating, reading
        // and deleting the temporary output file.
        state.SetIterationTime(run.wallSeconds);
    }
    // This also catches a failed spawn (-1), whose zero times would otherwise be divisors below.
    if (run.exitCode != 0)
    {
        state.SkipWithError("the tool failed");
        return;
    }
    state.counters["audio_s"] = in.seconds;
    // Seconds of audio per second of work: 240 s recognised in 60 s gives 4. The CPU figure falls
    // below this one when several threads are busy at once.
    state.counters["x_realtime"] = in.seconds / run.wallSeconds;
    state.counters["x_realtime_cpu"] = in.seconds / run.cpuSeconds;
    state.counters["peak_MB"] = run.peakMegabytes;
}
} // namespace

BENCHMARK_CAPTURE(recognise, four_minutes_16k_mono_wav, "4 min 16 kHz WAV")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(recognise, four_minutes_44k_stereo_mp3, "4 min 44.1 kHz MP3")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(recognise, ten_minutes_eight_channel_44k_wav, "10 min stems")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The inputs are shared between benchmarks, so they are removed only after all of them have
    // run.
    fixtureFolder().deleteRecursively();
    return 0;
}
