#pragma once

#include <atomic>
#include <vector>

namespace zorvan
{
// Lookahead brick-wall limiter on the estimated true peak (four-times oversampled) of a
// multichannel signal. The signal is delayed by 1.5 ms; the gain drops instantly to what
// the loudest true peak inside the lookahead window allows and recovers with an 80 ms
// time constant, so the gain is already down when a peak reaches the output.
//
// Threading: prepare() on the message thread while no block is processed; process() on
// the audio thread; the two read-and-reset meters from any thread (usually the message
// thread). Every member but the meters belongs to the audio thread after prepare().
class Limiter
{
public:
    explicit Limiter(float ceilingLinear = 0.891f);

    // Message thread, never while process() runs. Sizes and clears every line, the gain
    // and the meters.
    void prepare(double sampleRate, int numChannels);

    // Audio thread. Limits in place; channels beyond the prepared count (and beyond the
    // eighth) are left untouched.
    void process(float* const* channels, int numChannels, int numSamples);

    // Any thread. Highest true peak since the previous read in dB (-100 when none), then
    // resets it.
    float readMaxTruePeakDb();

    // The readers of the gain reduction. Each has a reading of its own, so the screen's
    // 24 Hz look never resets what the 4-second diagnostics line is about to report.
    enum class GainReader
    {
        diagnostics = 0,
        screen = 1,
    };

    // Any thread. Deepest gain reduction since this reader's previous read in dB (0 when
    // none), then resets this reader's reading.
    float readMaxGainReductionDb(GainReader reader = GainReader::diagnostics);

    // Any thread after prepare(): the delay the limiter adds, in samples.
    int getLookahead() const { return lookahead; }

    float getCeiling() const { return ceiling; }

private:
    static constexpr int historyLength = 12;
    static constexpr int phases = 4;
    static constexpr int maxChannels = 8;

    void computeTaps();
    float truePeakOf(int channel, float input);
    void publishMeters(float blockLowestGain, float blockHighestPeak);

    std::vector<float> delayLines;
    std::vector<float> peakWindow;
    std::vector<float> histories;
    int historyPosition = 0;
    float taps[historyLength * phases] = {};
    int lookahead = 0;
    int writePosition = 0;
    int channelCount = 0;
    float ceiling;
    float currentGain = 1.0f;
    float releaseCoefficient = 0.0f;
    std::atomic<float> lowestGain[2] = {1.0f, 1.0f}; // one per GainReader
    std::atomic<float> highestPeak{0.0f};

    static_assert(std::atomic<float>::is_always_lock_free);
};
} // namespace zorvan
