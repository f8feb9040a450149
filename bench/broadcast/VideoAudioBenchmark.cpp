// Loading a music video's soundtrack: the first extraction through ffmpeg (a one-minute
// video) against every later load, which the cache should make instant. Run it through
// scripts/run-isolated: the cache lives in the data folder under HOME.
#include "engine/formats/VideoAudio.h"
#include "tests/support/Processes.h"

#include <benchmark/benchmark.h>

using namespace zorvan;

namespace
{
// Makes the test clip on first use and returns the same path after that. The static's initialiser
// runs once per process, so both benchmarks work on one file and share its cache entry.
juce::File video()
{
    static const juce::File file = []
    {
        const auto folder =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zorvan-video-bench");
        folder.createDirectory();
        const auto made = folder.getChildFile("clip.mp4");
        // Only the file's existence is checked, so after a change to the ffmpeg arguments the old
        // clip.mp4 must be deleted by hand to take effect. Both lavfi sources are endless; "-t 60"
        // is what ends the clip.
        if (!made.existsAsFile())
            fixtures::runProgram({"ffmpeg",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-nostdin",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc=size=320x240:rate=25",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=frequency=440:sample_rate=48000",
                                  "-t",
                                  "60",
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "ultrafast",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-c:a",
                                  "aac",
                                  made.getFullPathName()},
                                 120000);
        return made;
    }();
    return file;
}

void firstLoad(benchmark::State& state)
{
    // Fetched before the loop, so making the clip is never timed.
    const auto clip = video();
    for (auto _ : state)
    {
        // The cached soundtrack is deleted with the clock stopped. Without the delete, the second
        // and third iterations would measure a cache hit instead of an extraction.
        state.PauseTiming();
        VideoAudio::cacheFileFor(clip).deleteFile();
        state.ResumeTiming();
        juce::String error;
        benchmark::DoNotOptimize(VideoAudio::extract(clip, error));
    }
}

void cachedLoad(benchmark::State& state)
{
    const auto clip = video();
    juce::String error;
    // This untimed call fills the cache, so the first timed iteration is already a hit, even when
    // firstLoad was filtered out of the run.
    VideoAudio::extract(clip, error);
    for (auto _ : state)
        benchmark::DoNotOptimize(VideoAudio::extract(clip, error));
}
} // namespace

// The count is fixed at three because each iteration costs a whole extraction; cachedLoad leaves
// the count to the library.
BENCHMARK(firstLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(cachedLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
