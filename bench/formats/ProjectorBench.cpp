// The projector's picture as a DJ's second screen shows it: a 1920 x 1080 music-video
// clip decoded by ffmpeg into 1280 x 720 frames at 25 per second and shown in a
// 1920 x 1080 window, for 10 s at speed 1 and at speed 2. Reports the frames that
// reached the screen per second, the time spent in paint per frame (median and p95),
// the message thread's CPU per shown frame (taking and scaling the frame, paint, the
// window system), and the CPU of the reader thread and of the ffmpeg child, in percent
// of one core. Needs a display: run it through `scripts/run-isolated --xvfb`.
#include "app/panels/video/VideoPicture.h"
#include "engine/formats/FfmpegProgram.h"
#include "tests/support/Processes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace juce
{
// The message loop's single step, as the application's loop runs it (Linux).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace zorvan;

constexpr int runSeconds = 10;

juce::File clip()
{
    static const juce::File file = []
    {
        const auto folder =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zorvan-projector-bench");
        folder.createDirectory();
        const auto made = folder.getChildFile("clip-1080p.mp4");
        if (!made.existsAsFile())
            fixtures::runProgram({ffmpegProgram().getFullPathName(), "-hide_banner", "-loglevel", "error", "-nostdin",
                                  "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=40", "-c:v", "libx264",
                                  "-preset", "veryfast", "-pix_fmt", "yuv420p", made.getFullPathName()},
                                 300000);
        return made;
    }();
    return file;
}

// CPU seconds of a process (pid) or of one of our threads (task), from /proc.
double cpuSeconds(const juce::File& stat)
{
    const auto text = stat.loadFileAsString();
    const auto fields = juce::StringArray::fromTokens(text.fromLastOccurrenceOf(")", false, false), " ", "");
    // After the name: state is field 0, utime field 11, stime field 12.
    if (fields.size() < 13)
        return 0.0;
    return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double)sysconf(_SC_CLK_TCK);
}

juce::File readerThreadStat()
{
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        if (task.getChildFile("comm").loadFileAsString().trim() == "projector video")
            return task.getChildFile("stat");
    return {};
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct TimedPicture : VideoPicture
{
    TimedPicture() : VideoPicture(ffmpegProgram()) {}
    void paint(juce::Graphics& g) override
    {
        const auto start = juce::Time::getHighResolutionTicks();
        VideoPicture::paint(g);
        paintMs.push_back(juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start) *
                          1000.0);
    }
    std::vector<double> paintMs;
};

void showClip(benchmark::State& state)
{
    const double speed = (double)state.range(0);
    const auto file = clip();
    for (auto _ : state)
    {
        TimedPicture picture;
        picture.setBounds(0, 0, 1920, 1080);
        picture.addToDesktop(0);
        picture.setVisible(true);
        if (picture.load(file).failed())
        {
            state.SkipWithError("the clip would not load");
            return;
        }
        picture.setPlayPosition(0.0);
        picture.setPlaySpeed(speed);
        // Let the reader fill its frames, as it has while a deck loads.
        const auto warm = juce::Time::getMillisecondCounter() + 500;
        while (juce::Time::getMillisecondCounter() < warm)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);

        const auto readerStat = readerThreadStat();
        const auto childStat = juce::File("/proc/" + juce::String(picture.childProcessId()) + "/stat");
        const double readerBefore = cpuSeconds(readerStat), childBefore = cpuSeconds(childStat);
        const double messageBefore = threadCpuSeconds();
        const int shownBefore = picture.getFramesShown();
        picture.paintMs.clear();

        picture.play();
        const auto end = juce::Time::getMillisecondCounter() + runSeconds * 1000;
        while (juce::Time::getMillisecondCounter() < end)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);

        const int shown = picture.getFramesShown() - shownBefore;
        const double messageCpu = threadCpuSeconds() - messageBefore;
        const double readerCpu = cpuSeconds(readerStat) - readerBefore;
        const double childCpu = cpuSeconds(childStat) - childBefore;
        picture.closeVideo();
        picture.removeFromDesktop();

        auto& ms = picture.paintMs;
        std::sort(ms.begin(), ms.end());
        state.counters["frames_per_s"] = shown / (double)runSeconds;
        if (!ms.empty())
        {
            state.counters["paint_median_ms"] = ms[ms.size() / 2];
            state.counters["paint_p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
        }
        state.counters["message_ms_per_frame"] = shown > 0 ? messageCpu * 1000.0 / shown : 0.0;
        state.counters["reader_cpu_pct"] = readerCpu * 100.0 / runSeconds;
        state.counters["ffmpeg_cpu_pct"] = childCpu * 100.0 / runSeconds;
    }
    state.SetLabel("speed " + std::to_string((int)speed));
}
} // namespace

BENCHMARK(showClip)->Name("Projector/1280x720on1920x1080")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
