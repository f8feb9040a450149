#pragma once

#include "engine/mixer/Biquad.h"

#include "engine/foundation/SpscQueue.h"

#include <atomic>
#include <vector>

namespace zorvan
{
// The one-knob effect of a deck: a tempo-synced echo, or a sweep filter that is
// low-pass below the knob's centre and high-pass above it.
//
// Threading: prepare() on the message thread while no block runs. setEnabled() on the
// message thread. process() on the audio thread. The panel writes mode, division and
// amount and reads echoSeconds from the message thread; the delay lines, positions and
// filter states belong to the audio thread. Switching the unit off must cut the echo
// tail, but the message thread never touches the lines: it posts a clear request that
// the audio thread carries out before its next echo sample.
class FxUnit
{
public:
    enum Division
    {
        eighthBeat = 0,
        quarterBeat = 1,
        halfBeat = 2,
        oneBeat = 3,
        twoBeats = 4,
        fourBeats = 5,
    };

    enum Mode
    {
        echoMode = 0,
        filterMode = 1,
    };

    // Any thread. A division outside the table counts as one beat.
    static double beatsFor(int division);
    static const char* nameFor(int division);

    // Message thread, while no block is rendered.
    void prepare(double sampleRate, int blockSize);

    // Message thread. Switching off cuts the echo tail (cleared by the audio thread).
    void setEnabled(bool shouldBeEnabled);
    bool isEnabled() const { return enabled.load(); }

    // Audio thread, in place. bpm is the deck's current tempo, 0 when it has none.
    void process(float* left, float* right, int numSamples, double bpm);

    std::atomic<int> mode{filterMode};
    std::atomic<int> division{quarterBeat};
    std::atomic<float> amount{0.5f};
    std::atomic<double> echoSeconds{0.0};

private:
    enum class Request
    {
        none,
        clearDelayLines,
    };

    void serviceRequests();
    void processEcho(float* left, float* right, int numSamples, double bpm);
    void processFilter(float* left, float* right, int numSamples);

    double sampleRate = 48000.0;
    std::vector<float> delayLeft, delayRight;
    int delayLength = 0;
    int writePosition = 0;
    Biquad filterLeft, filterRight;
    float lastFilterAmount = -1.0f;
    std::atomic<bool> enabled{false};
    SpscQueue<Request, 8> requests;

    static_assert(std::atomic<double>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
};
} // namespace zorvan
