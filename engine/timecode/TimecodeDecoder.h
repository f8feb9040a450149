#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace zorvan
{
// Reads a control record's quadrature tone from two input channels: speed and
// direction from the carrier's phase rotation, and for the ZVTC1 signal also the
// absolute position from its 40-bit frames.
//
// How a position is found: the carrier's phase runs the position on between frames
// (one carrier cycle is one millisecond of the signal). Once the decoder runs forwards
// at a tenth of nominal speed or more, each carrier cycle becomes one bit, decided by
// its mean level against the midpoint of two envelope followers. The search slides bit
// by bit until two good frames (sync word and CRC) lie exactly 40 bits apart with
// following indexes; from then on it looks only at frame boundaries and sets the
// position from each following index. Five bad frames in a row, or a block without
// signal (the needle lifted), drop the lock.
//
// Threading: prepare() and reset() on the message thread while no block is processed;
// process() on the audio thread (never allocates, locks or waits); getState() on any
// thread. The five published values are separate atomics, so a reader may see values
// of two different blocks.
class TimecodeDecoder
{
public:
    // 0: 1000 Hz carrier, speed only; 1: 2000 Hz carrier, speed only; 2: ZVTC1 (1000 Hz
    // with position frames); any other value: the custom carrier given to prepare().
    enum Format
    {
        thousandHertzCarrier = 0,
        twoThousandHertzCarrier = 1,
        zvtc1 = 2
    };

    struct State
    {
        double speed = 0.0; // 1.0 nominal, negative in reverse
        double rms = 0.0;
        bool hasSignal = false;
        double positionSeconds = 0.0;
        bool locked = false;
    };

    // Message thread, device stopped.
    void prepare(double sampleRate, int format, double customCarrierHz = 0.0);
    // Message thread, device stopped. The published position keeps its value.
    void reset();
    // Thread that calls process(), or the message thread while the device is stopped.
    void resetFrameSync();

    // Audio thread. A null channel or an empty block changes nothing.
    void process(const float* left, const float* right, int numSamples);

    // Any thread.
    State getState() const;

    // A plain quadrature tone: left cos, right sin (negated in reverse). `phase` may be
    // null; it gives the starting phase and receives the final one. Any thread.
    static void generateTestSignal(std::vector<float>& left, std::vector<float>& right, int numSamples,
                                   double sampleRate, double carrierHz, double speed, float gain, double* phase);

private:
    void clearCycle();
    void alignCycleWithCarrier();
    void followEnvelope(double level);
    void collectCycle(double delta, double level);
    void pushBit(int bit);
    void onGoodFrame(std::uint32_t index);
    void onBadFrame();
    void publishNoSignal();

    double carrierHz = 1000.0;
    double sampleRate = 48000.0;
    bool framed = true;

    double lastPhase = 0.0;
    bool havePhase = false;

    std::atomic<double> speed{0.0};
    std::atomic<double> rms{0.0};
    std::atomic<bool> hasSignal{false};

    double smoothedSpeed = 0.0;

    double envelopeHigh = 0.0;
    double envelopeLow = 0.0;
    bool envelopeReady = false;

    double cyclePhase = 0.0;
    double cycleLevelSum = 0.0;
    std::int32_t cycleSamples = 0;
    bool collecting = false; // the last block collected bits

    std::uint64_t shiftRegister = 0;
    std::int64_t bitCount = 0;
    std::int64_t frameEnd = -1;
    std::uint32_t lastIndex = 0;
    bool locked = false;
    bool haveFrame = false;
    std::int32_t missedFrames = 0;

    double position = 0.0;

    std::atomic<double> positionSeconds{0.0};
    std::atomic<bool> lockedFlag{false};

    static_assert(std::atomic<double>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};
} // namespace zorvan
