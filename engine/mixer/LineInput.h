#pragma once

#include "engine/analysis/BeatDetector.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace zorvan
{
// An outside line-level source (turntable, another player, a second computer) brought
// into the mix: input gain, a peak meter, a stereo output that the shell adds to the
// buses its destination mask names, and a background tempo estimate over the last 12 s.
//
// Threading: prepare() and setEnabled() on the message thread, prepare() only while no
// block runs. process(), clear(), getOutput() and channelData() on the audio thread.
// The tempo thread ("line-in tempo") runs run(). The panel writes gainDb and
// destinations and reads peak, detectedBpm and confidence from the message thread.
// The audio thread only ever tries the window lock: when the tempo thread is copying
// the window, that block is left out of the window and nothing waits.
class LineInput : public juce::Thread
{
public:
    static constexpr int toMaster = 1;
    static constexpr int toBooth = 2;
    static constexpr int toBroadcast = 4;

    LineInput();
    ~LineInput() override;

    // Message thread, while no block is rendered. Restarts the tempo window from empty.
    void prepare(double sampleRate, int blockSize);

    // Message thread. Enabling starts the tempo thread; disabling clears the estimate.
    void setEnabled(bool shouldBeEnabled);
    bool isEnabled() const { return enabled.load(); }

    // Audio thread. A null right repeats the left; a null left uses the right for both.
    void process(const float* left, const float* right, int numSamples);

    // Audio thread, instead of process() when nothing is routed to the input.
    void clear(int numSamples);

    // Audio thread. Left for 0 or less, else right.
    const float* getOutput(int channel) const { return channelData(channel > 0 ? 1 : 0); }
    float* channelData(int channel) { return output.data() + (size_t)channel * (size_t)capacity; }
    const float* channelData(int channel) const { return output.data() + (size_t)channel * (size_t)capacity; }

    int getCapacity() const { return capacity; }

    // Tempo thread.
    void run() override;

    std::atomic<float> gainDb{0.0f};
    std::atomic<float> peak{0.0f};
    std::atomic<int> destinations{toMaster | toBooth | toBroadcast};
    std::atomic<float> detectedBpm{0.0f}; // 0 = none
    std::atomic<float> confidence{0.0f};
    // Tempo passes looked at so far (one every few seconds while enabled), so that a
    // caller can wait for the next one instead of guessing its time.
    std::atomic<int> tempoPasses{0};

private:
    bool copyWindowInTimeOrder(std::vector<float>& copy, double& rate);
    void estimateTempo(std::vector<float>& copy, double rate);

    std::vector<float> output;
    int capacity = 0;
    double sampleRate = 48000.0;
    float meterDecay = 0.98f;
    std::vector<float> window;
    int windowLength = 0;
    std::atomic<int> windowWritePosition{0};
    std::atomic<bool> windowFilled{false};
    juce::CriticalSection windowLock;
    std::atomic<bool> enabled{false};
    BeatDetector detector;

    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};
} // namespace zorvan
