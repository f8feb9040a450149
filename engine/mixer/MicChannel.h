#pragma once

#include "engine/mixer/EQFilter.h"
#include "engine/mixer/InsertRack.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace zorvan
{
// One microphone strip: input gain, three-band EQ, peak meter, a talk-over detector that
// publishes how far the shell should duck the music, and four insert effects. The
// detector listens after gain and EQ but before the inserts, so a reverb or delay tail
// never holds the music down.
//
// Threading: prepare() on the message thread while no block runs. process(), clear()
// and the detector state belong to the audio thread; getOutput()/channelData() and
// duckGain are read by the shell on the audio thread right after process() or clear().
// The panel writes the settings (enabled, talk, destinations, gainDb, eqDb, the four
// ducking settings) from the message thread; they are atomics read once per block.
// peak and duckingActive are written by the audio thread and read by the panel's timer.
class MicChannel
{
public:
    // Destination bits shared with the line inputs and the sampler.
    static constexpr int toMaster = 1;
    static constexpr int toBooth = 2;
    static constexpr int toBroadcast = 4;

    // Message thread, while no block is rendered.
    void prepare(double sampleRate, int blockSize);

    // Audio thread. A null right channel repeats the left (a mono microphone); a null
    // left with a right present uses the right for both.
    void process(const float* left, const float* right, int numSamples);

    // Audio thread, instead of process() when nothing is routed to the microphone.
    void clear(int numSamples);

    // Audio thread. Left for 0 or less, else right.
    const float* getOutput(int channel) const { return channelData(channel > 0 ? 1 : 0); }
    float* channelData(int channel) { return output.data() + (std::size_t)channel * (std::size_t)capacity; }
    const float* channelData(int channel) const { return output.data() + (std::size_t)channel * (std::size_t)capacity; }

    // Message thread. Bands 0..2 (low, mid, high), clamped to -26..+26 dB.
    void setEqDb(int band, float dB);
    float getEqDb(int band) const;

    int getCapacity() const { return capacity; }

    InsertRack inserts;

    std::atomic<bool> enabled{false};
    std::atomic<bool> talk{false}; // the talk button: ducks while held
    std::atomic<bool> duckingActive{false};
    std::atomic<float> peak{0.0f};
    std::atomic<int> destinations{toMaster | toBooth | toBroadcast};
    std::atomic<float> gainDb{0.0f};
    std::atomic<float> duckDepthDb{-12.0f};
    std::atomic<float> thresholdDb{-40.0f};
    std::atomic<float> attackMs{40.0f};
    std::atomic<float> releaseMs{400.0f};
    // The current ducking gain (1 = none), published for the shell's duck stage.
    std::atomic<float> duckGain{1.0f};

private:
    static constexpr int numBands = 3;

    EQFilter& filterFor(int channel, int band) { return filters[channel * numBands + band]; }
    void applyEqChanges();
    void renderChannel(int channel, const float* input, float gain, int numSamples);
    void detectTalkOver(const float* samples, int numSamples);
    float coefficientFor(float milliseconds) const;

    std::vector<float> output;
    int capacity = 0;
    double sampleRate = 48000.0;
    float meterDecay = 0.98f;
    EQFilter filters[2 * numBands];
    float appliedEqDb[numBands] = {};
    std::atomic<float> eqDb[numBands] = {};
    float envelope = 0.0f;
    bool insertTailsSilent = true; // audio thread: the rack holds no tail since its last clear

    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};
} // namespace zorvan
