#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvan
{
// Carries multichannel audio from one device clock to another. One thread writes
// blocks at its device's pace, another reads blocks at a different device's pace; the
// ring is kept near a target fill and the corrected reader resamples by up to 0.2 %
// (Catmull-Rom) to follow the drift between the two cards.
//
// Threading contract:
//   - write(): exactly one producer thread.
//   - read() / readCorrected(): exactly one consumer thread.
//   - getStats(), getFill(), getCorrectionRatio(), getTargetFill(): any thread.
//   - prepare(), reset(), primeToTarget(), resetStats(), setNominalRatio(): only while
//     neither side runs (before a device starts, or from its start notification).
// No lock is taken and nothing allocates after prepare(). Each side publishes its
// position with a release store once its samples are in place and reads the other
// side's position once per call with an acquire load.
class DriftRing
{
public:
    struct Stats
    {
        int64_t underrunFrames = 0; // frames the reader had to fill with silence
        int64_t overrunFrames = 0;  // frames the writer had to drop
        int64_t writtenFrames = 0;  // frames offered to write()
        int64_t readFrames = 0;     // frames asked for by the readers
        double measuredRatio = 1.0; // readFrames / writtenFrames x nominal ratio
        double ppm = 0.0;           // (measuredRatio - 1) x 1e6
        int64_t fill = 0;
    };

    // Stopped sides only. Negative sizes become 0; the target is limited to 0..capacity/2.
    void prepare(int channels, int capacity, int targetFill);
    // Stopped sides only.
    void reset();
    // Stopped sides only: the ring then holds exactly targetFill frames of silence.
    void primeToTarget();
    // Stopped sides, or any thread while nobody reads the counters for a consistent view.
    void resetStats();
    // Stopped sides only; clamped to 0.25..4.
    void setNominalRatio(double ratio);

    // Producer thread. Returns the frames stored; frames beyond the free space are dropped.
    int write(const float* const* channelPointers, int numFrames);
    // Consumer thread, no correction. Returns the frames that came from the ring.
    int read(float* const* channelPointers, int numFrames);
    // Consumer thread, drift-corrected. Returns the frames produced from the ring.
    int readCorrected(float* const* channelPointers, int numFrames);

    // Any thread.
    int64_t getFill() const;
    Stats getStats() const;
    double getCorrectionRatio() const { return smoothedRatio.load(std::memory_order_relaxed); }
    int getTargetFill() const { return targetFill; }
    int getChannels() const { return channels; }
    int getCapacity() const { return capacity; }
    double getNominalRatio() const { return nominalRatio; }
    bool isPadRequested() const { return padRequest.load(std::memory_order_relaxed); }

private:
    float* channelRun(int channel)
    {
        return samples.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(capacity);
    }
    const float* channelRun(int channel) const
    {
        return samples.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(capacity);
    }
    void storeFrames(const float* const* channelPointers, int64_t position, int numFrames);
    void storeSilence(int64_t position, int numFrames);
    void fetchFrames(float* const* channelPointers, int64_t position, int numFrames) const;
    void clearTails(float* const* channelPointers, int from, int numFrames) const;
    // The checks both reads share: counts the request and silences it when the ring
    // cannot serve it. False when there is nothing more to read.
    bool beginRead(float* const* channelPointers, int numFrames);
    double correctedStep(int64_t fill);
    int framesBeforeDry(int numFrames, double step, int64_t fill, double& phaseAfter) const;
    void interpolate(float* destination, const float* run, int64_t basePosition, int numFrames, double step) const;

    std::vector<float> samples;
    int channels = 0;
    int capacity = 0;
    int targetFill = 0;
    std::atomic<int64_t> writePosition{0};
    std::atomic<int64_t> readPosition{0};
    std::atomic<int64_t> underrunFrames{0};
    std::atomic<int64_t> overrunFrames{0};
    std::atomic<int64_t> writtenFrames{0};
    std::atomic<int64_t> readFrames{0};
    std::atomic<bool> padRequest{false};
    double readPhase = 1.0;
    std::atomic<double> smoothedRatio{1.0};
    double nominalRatio = 1.0;

    static_assert(std::atomic<int64_t>::is_always_lock_free);
    static_assert(std::atomic<double>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};
} // namespace zorvan
