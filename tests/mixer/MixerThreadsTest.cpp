#include "engine/mixer/FxUnit.h"
#include "engine/mixer/MicChannel.h"
#include "engine/mixer/MixerGraph.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <thread>

using namespace zorvan;

// The message thread flips switches, moves controls and reads meters while the audio
// thread renders. Under ThreadSanitizer this shows that nothing is shared unguarded;
// without it, that the echo tail is still cut by the audio thread after the last
// switch-off.
TEST(MixerThreads, ControlsAndMetersFromTheMessageThreadWhileRendering)
{
    constexpr int blockSize = 256;
    MixerGraph mixer;
    FxUnit unit;
    MicChannel mic;
    mixer.prepare(48000.0, blockSize);
    unit.prepare(48000.0, blockSize);
    mic.prepare(48000.0, blockSize);
    unit.mode = FxUnit::echoMode;
    unit.amount = 1.0f;
    mic.enabled = true;
    mic.inserts.slot(InsertRack::Delay).enabled = true;

    std::atomic<bool> done{false};
    std::thread messageThread(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                unit.setEnabled(i % 2 == 0);
                unit.division = i % 6;
                mixer.setDeckEQ(i % 4, i % 3, (float)(i % 48) - 24.0f);
                mixer.setDeckTrim(i % 4, (float)(i % 20) / 10.0f);
                mixer.setCrossfaderValue((float)(i % 100) / 100.0f);
                mixer.broadcastLevelDb = -(float)(i % 24);
                mic.setEqDb(i % 3, (float)(i % 10));
                mic.inserts.slot(InsertRack::Delay).delayMs = (float)(i % 500);
                mixer.getMasterLimiter().readMaxGainReductionDb();
                mixer.getBroadcastLimiter().readMaxTruePeakDb();
                (void)mic.peak.load();
                std::this_thread::yield();
            }
            unit.setEnabled(false);
            done = true;
        });

    auto deck = fixtures::noise(blockSize / 48000.0, 48000.0, 2, 0.9f, 2);
    while (!done)
    {
        float* channels[2] = {deck.getWritePointer(0), deck.getWritePointer(1)};
        mixer.processDeckTrim(0, channels, 2, blockSize);
        mixer.processDeckEQ(0, channels, 2, blockSize);
        unit.process(channels[0], channels[1], blockSize, 128.0);
        mic.process(channels[0], nullptr, blockSize);
        const float* const* decks[4] = {channels, channels, channels, channels};
        mixer.renderBuses(decks, blockSize);
        mixer.duckBus(masterBus, mic.duckGain, blockSize);
        mixer.addToBus(masterBus, mic.getOutput(0), mic.getOutput(1), blockSize);
        mixer.limitBus(masterBus, blockSize);
        mixer.limitBus(broadcastBus, blockSize);
    }
    messageThread.join();

    // Switched off last: once on again, the first block carries no old echo.
    unit.setEnabled(true);
    std::vector<float> left(blockSize, 0.0f), right(blockSize, 0.0f);
    for (int block = 0; block < 200; ++block)
    {
        unit.process(left.data(), right.data(), blockSize, 128.0);
        ASSERT_EQ(juce::FloatVectorOperations::findMaximum(left.data(), blockSize), 0.0f) << block;
    }
}
