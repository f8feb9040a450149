#pragma once

#include "engine/mixer/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace zorvan
{
// The four insert effects of a microphone channel, always in the order filter, flanger,
// delay, reverb; slot i runs effect i. Every line is sized in prepare() for its longest
// use, so switching effects or tempos never allocates.
//
// Threading: prepare() on the message thread while no block runs. process() and
// clearTails() on the audio thread, which owns the run-time states. The insert editors
// write the slot settings on the message thread (each is an atomic read once per block);
// bpm is stored by the shell on the audio thread. delaySecondsFor() and isActive() may
// be called from any thread.
class InsertRack
{
public:
    enum Type
    {
        Filter = 0,
        Flanger = 1,
        Delay = 2,
        Reverb = 3,
    };

    static constexpr int numSlots = 4;

    struct Slot
    {
        std::atomic<bool> enabled{false};
        std::atomic<bool> beatSync{true};
        std::atomic<float> delayBeats{0.25f};
        std::atomic<float> delayMs{250.0f};
        std::atomic<float> delayFeedback{0.35f};
        std::atomic<float> delayMix{0.35f};
        std::atomic<float> reverbSize{0.5f};
        std::atomic<float> reverbDamping{0.5f};
        std::atomic<float> reverbWidth{1.0f};
        std::atomic<float> reverbMix{0.25f};
        std::atomic<float> flangerRateHz{0.3f};
        std::atomic<float> flangerDepth{0.6f};
        std::atomic<float> flangerFeedback{0.4f};
        std::atomic<float> flangerMix{0.5f};
        std::atomic<float> filterCutoff{0.5f}; // centre: filter open
    };

    struct State
    {
        std::vector<float> delayLeft, delayRight;
        int delayLength = 0;
        int delayWritePosition = 0;
        std::vector<float> flangerLeft, flangerRight;
        int flangerLength = 0;
        int flangerWritePosition = 0;
        double flangerPhase = 0.0;
        juce::Reverb reverb;
        Biquad filterLeft, filterRight;
        float filterCutoffComputed = -1.0f;
    };

    // Any thread. An empty text for a value outside 0..3; typeFor clamps.
    static juce::String nameFor(Type type);
    static Type typeFor(int value);

    // Message thread, while no block is rendered.
    void prepare(double sampleRate, int blockSize);

    // Audio thread, in place on both channels.
    void process(float* left, float* right, int numSamples);

    // Audio thread. Empties every line, filter state and the reverb.
    void clearTails();

    // Any thread; the index is clamped to 0..3.
    Slot& slot(int index) { return slots[std::clamp(index, 0, numSlots - 1)]; }
    const Slot& slot(int index) const { return slots[std::clamp(index, 0, numSlots - 1)]; }

    // Any thread. The delay time slot index would use now, in seconds (0 when a synced
    // delay has no usable tempo).
    double delaySecondsFor(int index) const;

    // Any thread.
    bool isActive() const;

    // Tempo for the beat-synced delay; the shell stores the master deck's tempo here.
    std::atomic<double> bpm{0.0};

private:
    void runFilter(Slot& settings, State& state, float* left, float* right, int numSamples);
    void runFlanger(Slot& settings, State& state, float* left, float* right, int numSamples);
    void runDelay(Slot& settings, State& state, float* left, float* right, int numSamples);
    void runReverb(Slot& settings, State& state, float* left, float* right, int numSamples);

    double sampleRate = 48000.0;
    Slot slots[numSlots];
    State states[numSlots];

    static_assert(std::atomic<double>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};
} // namespace zorvan
