// Speed of the broadcast path: LAME encoding against real time, and the share of one
// core that the "zorvan broadcast" thread takes while it serves eight listeners.
#include "engine/broadcast/BroadcastServer.h"
#include "engine/broadcast/Mp3Encoder.h"
#include "tests/support/Fixtures.h"
#include "tests/support/StreamClient.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

namespace zorvan
{
namespace
{
// Encodes ten seconds of noise (the hardest case for LAME) in device-sized blocks;
// x_real_time is audio seconds encoded per second of CPU.
void encodeSpeed(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const int kbps = (int)state.range(1);
    constexpr double seconds = 10.0;
    constexpr int blockSize = 512;
    const auto audio = fixtures::noise(seconds, rate, 2, 0.5f);

    Mp3Encoder encoder;
    juce::MemoryBlock out;
    for (auto _ : state)
    {
        encoder.prepare(rate, 2, kbps);
        out.setSize(0);
        for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
        {
            const float* channels[2] = {audio.getReadPointer(0, start), audio.getReadPointer(1, start)};
            encoder.encode(channels, 2, blockSize, out);
        }
        benchmark::DoNotOptimize(out.getData());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(encodeSpeed)
    ->Args({48000, 192})
    ->Args({44100, 128})
    ->Args({48000, 320})
    ->Args({96000, 192}) // resampled to 48000 first
    ->Unit(benchmark::kMillisecond);

// CPU time (seconds) that a running thread has used so far.
double threadCpuSeconds(juce::Thread& thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid((pthread_t)thread.getThreadId(), &clock) != 0)
        return 0.0;
    timespec used{};
    clock_gettime(clock, &used);
    return (double)used.tv_sec + used.tv_nsec / 1e9;
}

// Eight listeners (four MP3, four WAV), HLS on, audio written in real time as the
// render callback would. server_cpu_percent: share of one core the server thread used.
void serverWithEightListeners(benchmark::State& state)
{
    const bool withHls = state.range(0) != 0;
    for (auto _ : state)
    {
        BroadcastServer server;
        server.hlsEnabled = withHls;
        if (!server.start(48000.0, 2, 0))
        {
            state.SkipWithError("the server did not start");
            return;
        }
        testkit::ToneFeeder feeder(server, 48000.0);
        std::vector<std::unique_ptr<testkit::StreamClient>> listeners;
        for (int i = 0; i < 8; ++i)
            listeners.push_back(std::make_unique<testkit::StreamClient>(
                server.getPort(), i % 2 == 0 ? "GET /stream.mp3 HTTP/1.0\r\n\r\n" : "GET /live.wav HTTP/1.0\r\n\r\n"));
        testkit::eventually([&] { return server.listenerCount.load() == 8; }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        const double cpuBefore = threadCpuSeconds(server);
        const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double cpu = threadCpuSeconds(server) - cpuBefore;
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;

        state.SetIterationTime(wall);
        state.counters["server_cpu_percent"] = 100.0 * cpu / wall;
        state.counters["listeners"] = server.listenerCount.load();
        size_t received = 0;
        for (auto& listener : listeners)
            received += listener->bytesReceived();
        state.counters["bytes_to_listeners"] = (double)received;
    }
}
BENCHMARK(serverWithEightListeners)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace
} // namespace zorvan

BENCHMARK_MAIN();
