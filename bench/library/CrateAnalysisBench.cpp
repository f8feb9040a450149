// Background crate analysis: how many five-minute tracks one worker gets through per
// minute and how much of a core it keeps busy, what 2 and 4 independent workers on
// disjoint shares of the crate would give, the cost of queueing a 10,000-track crate on
// the calling thread, and the cost of reading one file's tags.
//
// The 20 tracks (10 MP3, 10 FLAC, synthetic drum patterns at 120..129 BPM) are generated
// once into "zorvan-bench-crate" in the temporary folder and kept for later runs.
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/import/TrackAnalyser.h"
#include "engine/library/tags/TrackTags.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace zorvan;

namespace
{
struct QuietLogger : juce::Logger
{
    void logMessage(const juce::String&) override {}
};

QuietLogger& quiet()
{
    static QuietLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    return logger;
}

juce::File benchFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zorvan-bench-crate");
}

const juce::Array<juce::File>& crate()
{
    static const juce::Array<juce::File> files = []
    {
        quiet();
        constexpr double rate = 44100.0, seconds = 300.0;
        const auto folder = benchFolder();
        folder.createDirectory();
        juce::Array<juce::File> made;
        for (int i = 0; i < 20; ++i)
        {
            const double bpm = 120.0 + i % 10;
            const auto track = folder.getChildFile("track-" + juce::String(i) + (i < 10 ? ".mp3" : ".flac"));
            if (!track.existsAsFile())
            {
                const auto wav = folder.getChildFile("source.wav");
                fixtures::writeWav(wav, fixtures::drumPattern(bpm, seconds, rate, 0.0, 0.05f), rate);
                fixtures::convertWithFfmpeg(wav, track,
                                            {"-id3v2_version", "4", "-write_id3v1", "1", "-metadata",
                                             "title=Track " + juce::String(i), "-metadata", "artist=Bench Artist",
                                             "-metadata", "TSRC=GBXYZ24000" + juce::String(10 + i)});
                wav.deleteFile();
            }
            made.add(track);
        }
        return made;
    }();
    return files;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// A fresh library in its own folder, so every track is unanalysed.
struct FreshLibrary
{
    FreshLibrary()
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvan-bench", "");
        library.open(folder.getChildFile("library.db"));
    }
    ~FreshLibrary()
    {
        library.close();
        folder.deleteRecursively();
    }
    juce::File folder;
    TrackLibrary library;
};

// The whole crate with `workers` analysers, each given every workers-th track.
void crateThroughput(benchmark::State& state)
{
    const int workers = (int)state.range(0);
    const auto& tracks = crate();
    quiet();
    double tracksPerMinute = 0.0, cpuShare = 0.0, cpuPerTrack = 0.0;
    for (auto _ : state)
    {
        FreshLibrary fresh;
        std::vector<std::unique_ptr<TrackAnalyser>> analysers;
        std::vector<juce::Array<juce::File>> shares((size_t)workers);
        for (int i = 0; i < tracks.size(); ++i)
            shares[(size_t)(i % workers)].add(tracks[i]);

        const double cpuStart = processCpuSeconds();
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (int w = 0; w < workers; ++w)
        {
            analysers.push_back(std::make_unique<TrackAnalyser>());
            analysers.back()->library = &fresh.library;
            analysers.back()->enqueue(shares[(size_t)w], false);
        }
        for (auto& analyser : analysers)
            while (analyser->getRemaining() > 0 || analyser->isThreadRunning())
                juce::Thread::sleep(5);
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const double cpuSeconds = processCpuSeconds() - cpuStart;

        state.SetIterationTime(seconds);
        tracksPerMinute = tracks.size() * 60.0 / seconds;
        cpuShare = cpuSeconds / seconds / workers; // of one core, per worker
        cpuPerTrack = cpuSeconds / tracks.size();
    }
    state.counters["tracks_per_minute"] = tracksPerMinute;
    state.counters["cpu_share_per_worker"] = cpuShare;
    // What a worker with a core of its own would need: the figure to read on a busy machine.
    state.counters["cpu_seconds_per_track"] = cpuPerTrack;
}
BENCHMARK(crateThroughput)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Queueing a 10,000-track crate on the calling thread: every path is checked on disk
// and in the library, then queued (first call) or found already queued (second call).
void enqueueTenThousand(benchmark::State& state)
{
    quiet();
    const bool again = state.range(0) == 1;
    FreshLibrary fresh;
    const auto folder = fresh.folder.getChildFile("crate");
    folder.createDirectory();
    juce::StringArray paths;
    for (int i = 0; i < 10000; ++i)
    {
        const auto file = folder.getChildFile("track-" + juce::String(i) + ".mp3");
        file.create();
        paths.add(file.getFullPathName());
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        auto analyser = std::make_unique<TrackAnalyser>();
        analyser->library = &fresh.library;
        if (again)
            analyser->enqueue(paths, false);
        state.ResumeTiming();

        benchmark::DoNotOptimize(analyser->enqueue(paths, false));

        state.PauseTiming();
        analyser->cancelPending();
        analyser.reset();
        state.ResumeTiming();
    }
    state.SetLabel(again ? "all already queued" : "all added");
}
BENCHMARK(enqueueTenThousand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One tagged five-minute MP3 (ID3v2.4 and ID3v1): only the tag bytes are read.
void readTags(benchmark::State& state)
{
    const auto file = crate()[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(trackTags::read(file));
    state.SetLabel(juce::String(file.getSize() / (1024 * 1024)).toStdString() + " MB file");
}
BENCHMARK(readTags)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("cpu_model", juce::SystemStats::getCpuModel().toStdString());
    benchmark::AddCustomContext("cores", std::to_string(juce::SystemStats::getNumCpus()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
