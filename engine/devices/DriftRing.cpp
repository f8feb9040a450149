/*
 * Moves audio through a circular buffer between two threads, where the writer and the reader each
 * advance their own position; position modulo capacity gives the slot and the difference of the
 * two gives the fill. write() stores what fits and drops the rest. read() copies frames one for
 * one, while readCorrected() turns the fill into a step, counts how many frames that step can
 * produce, interpolates them and then moves the reader. A corrected read that runs dry raises a
 * request which write() answers with silence. prepare() leaves the ring empty; primeToTarget()
 * then gives the reader its cushion.
 */
#include "engine/devices/DriftRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvan
{
namespace
{
// At a nominal ratio of 1 and 48000 frames per second, the reader gains or loses at most about 96
// frames a second.
constexpr double maximumCorrection = 0.002;
// Applied once per readCorrected() call, so the correction settles more slowly in time when blocks
// are longer.
constexpr double smoothingPerBlock = 0.01;
// The cubic needs one frame behind and two ahead of the read point, plus one of slack.
constexpr int interpolationMargin = 3;
} // namespace

void DriftRing::prepare(int newChannels, int newCapacity, int newTargetFill)
{
    channels = std::max(0, newChannels);
    capacity = std::max(0, newCapacity);
    // Half the ring at most, so that a ring at its target still has at least as much free space as
    // it holds.
    targetFill = std::clamp(newTargetFill, 0, capacity / 2);
    samples.assign(static_cast<size_t>(channels) * static_cast<size_t>(capacity), 0.0f);
    reset();
}

void DriftRing::reset()
{
    writePosition.store(0);
    readPosition.store(0);
    // The read point sits one frame past readPosition because the cubic also needs the frame
    // before it, and write() may overwrite whatever lies before readPosition.
    readPhase = 1.0;
    smoothedRatio.store(1.0);
    std::fill(samples.begin(), samples.end(), 0.0f);
    resetStats();
}

void DriftRing::primeToTarget()
{
    if (channels <= 0 || capacity <= 0)
        return;
    std::fill(samples.begin(), samples.end(), 0.0f);
    readPosition.store(0);
    writePosition.store(targetFill);
    readPhase = 1.0;
}

void DriftRing::resetStats()
{
    underrunFrames.store(0);
    overrunFrames.store(0);
    writtenFrames.store(0);
    readFrames.store(0);
}

void DriftRing::setNominalRatio(double ratio)
{
    // The ratio is ring frames consumed per frame delivered: 44100 Hz in and 48000 Hz out is
    // 0.91875.
    nominalRatio = std::clamp(ratio, 0.25, 4.0);
}

int64_t DriftRing::getFill() const
{
    // The two loads are not one snapshot: both sides may move between them, so the difference can
    // come out negative and is then raised to 0.
    const auto fill = writePosition.load(std::memory_order_acquire) - readPosition.load(std::memory_order_acquire);
    return std::max<int64_t>(0, fill);
}

DriftRing::Stats DriftRing::getStats() const
{
    Stats stats;
    stats.underrunFrames = underrunFrames.load(std::memory_order_relaxed);
    stats.overrunFrames = overrunFrames.load(std::memory_order_relaxed);
    stats.writtenFrames = writtenFrames.load(std::memory_order_relaxed);
    stats.readFrames = readFrames.load(std::memory_order_relaxed);
    if (stats.writtenFrames > 0)
    {
        // The nominal ratio cancels the intended rate change, so matching clocks give 1.0: at a
        // nominal 2, 500 frames read for 1000 written give 0.5 x 2. At a nominal 1, 1000100 read
        // for 1000000 written is 100 ppm.
        stats.measuredRatio =
            static_cast<double>(stats.readFrames) / static_cast<double>(stats.writtenFrames) * nominalRatio;
        stats.ppm = (stats.measuredRatio - 1.0) * 1000000.0;
    }
    stats.fill = getFill();
    return stats;
}

void DriftRing::storeFrames(const float* const* channelPointers, int64_t position, int numFrames)
{
    const auto start = static_cast<int>(position % capacity);
    // Splits the block where the ring ends: with a capacity of 8, position 14 and 5 frames, 2 go
    // to slots 6 and 7 and 3 to slots 0 to 2. The split works only for numFrames up to capacity,
    // which write() ensures.
    const auto firstRun = std::min(numFrames, capacity - start);
    for (int channel = 0; channel < channels; ++channel)
    {
        const float* source = channelPointers[channel];
        if (source == nullptr)
            continue;
        float* run = channelRun(channel);
        std::memcpy(run + start, source, sizeof(float) * static_cast<size_t>(firstRun));
        std::memcpy(run, source + firstRun, sizeof(float) * static_cast<size_t>(numFrames - firstRun));
    }
}

void DriftRing::storeSilence(int64_t position, int numFrames)
{
    const auto start = static_cast<int>(position % capacity);
    const auto firstRun = std::min(numFrames, capacity - start);
    for (int channel = 0; channel < channels; ++channel)
    {
        float* run = channelRun(channel);
        std::fill(run + start, run + start + firstRun, 0.0f);
        std::fill(run, run + (numFrames - firstRun), 0.0f);
    }
}

void DriftRing::fetchFrames(float* const* channelPointers, int64_t position, int numFrames) const
{
    const auto start = static_cast<int>(position % capacity);
    const auto firstRun = std::min(numFrames, capacity - start);
    for (int channel = 0; channel < channels; ++channel)
    {
        float* destination = channelPointers[channel];
        if (destination == nullptr)
            continue;
        const float* run = channelRun(channel);
        std::memcpy(destination, run + start, sizeof(float) * static_cast<size_t>(firstRun));
        std::memcpy(destination + firstRun, run, sizeof(float) * static_cast<size_t>(numFrames - firstRun));
    }
}

void DriftRing::clearTails(float* const* channelPointers, int from, int numFrames) const
{
    for (int channel = 0; channel < channels; ++channel)
        if (float* destination = channelPointers[channel])
            std::fill(destination + from, destination + numFrames, 0.0f);
}

int DriftRing::write(const float* const* channelPointers, int numFrames)
{
    if (channels == 0 || numFrames <= 0 || channelPointers == nullptr || capacity == 0)
        return 0;

    const auto reader = readPosition.load(std::memory_order_acquire);
    auto writer = writePosition.load(std::memory_order_relaxed);

    // After the reader ran dry the ring is topped up to the target at once, so the
    // reader finds its cushion again instead of starving block after block.
    if (padRequest.exchange(false, std::memory_order_acq_rel))
    {
        // The silence is added here because only the producer may move writePosition. With a
        // target of 1024 and 3 frames left, 1021 silent frames go in ahead of the new block; they
        // take up free space but are not counted as written.
        const auto missing = targetFill - std::max<int64_t>(0, writer - reader);
        if (missing > 0 && missing < capacity)
        {
            storeSilence(writer, static_cast<int>(missing));
            writer += missing;
        }
    }

    const auto space = std::max<int64_t>(0, reader + capacity - writer);
    // The start of the block is kept and its end dropped, since the producer may not move the
    // reader to make room.
    const auto stored = static_cast<int>(std::min<int64_t>(space, numFrames));
    if (space < numFrames)
        overrunFrames.fetch_add(numFrames - space, std::memory_order_relaxed);

    if (stored > 0)
        storeFrames(channelPointers, writer, stored);
    writePosition.store(writer + stored, std::memory_order_release);
    writtenFrames.fetch_add(numFrames, std::memory_order_relaxed);
    return stored;
}

bool DriftRing::beginRead(float* const* channelPointers, int numFrames)
{
    if (channelPointers == nullptr || numFrames <= 0)
        return false;
    // Counted before the remaining checks, so a request the ring cannot serve still enters the
    // statistics.
    readFrames.fetch_add(numFrames, std::memory_order_relaxed);
    if (channels == 0)
        return false;
    if (capacity == 0)
    {
        clearTails(channelPointers, 0, numFrames);
        return false;
    }
    return true;
}

int DriftRing::read(float* const* channelPointers, int numFrames)
{
    if (!beginRead(channelPointers, numFrames))
        return 0;

    const auto writer = writePosition.load(std::memory_order_acquire);
    const auto reader = readPosition.load(std::memory_order_relaxed);
    const auto fill = std::max<int64_t>(0, writer - reader);
    const auto taken = static_cast<int>(std::min<int64_t>(numFrames, fill));

    if (taken > 0)
        fetchFrames(channelPointers, reader, taken);
    // Advances by the frames really taken, so a short read empties the ring without passing the
    // writer. Unlike readCorrected(), it requests no padding.
    readPosition.store(reader + taken, std::memory_order_release);

    if (taken < numFrames)
    {
        clearTails(channelPointers, taken, numFrames);
        underrunFrames.fetch_add(numFrames - taken, std::memory_order_relaxed);
        return taken;
    }
    return numFrames;
}

double DriftRing::correctedStep(int64_t fill)
{
    const double target = targetFill >= 1 ? static_cast<double>(targetFill) : capacity * 0.5;
    const double divisor = target > 0.0 ? target : 1.0;
    // A fill above the target gives a step above 1, which drains the ring faster. With a target of
    // 1024 and a fill of 1536 the error is 0.002 x 0.5, so desired is 1.001, and one call moves a
    // smoothed ratio of 1.0 to 1.00001. The clamp takes hold from twice the target upwards.
    const double error = maximumCorrection * (static_cast<double>(fill) - target) / divisor;
    const double desired = std::clamp(1.0 + error, 1.0 - maximumCorrection, 1.0 + maximumCorrection);
    auto smoothed = smoothedRatio.load(std::memory_order_relaxed);
    smoothed += (desired - smoothed) * smoothingPerBlock;
    smoothedRatio.store(smoothed, std::memory_order_relaxed);
    return smoothed * nominalRatio;
}

int DriftRing::framesBeforeDry(int numFrames, double step, int64_t fill, double& phaseAfter) const
{
    // Keeps the furthest frame the cubic touches, two past the whole part of the phase, inside the
    // fill. With a fill of 100, phase 1.0 and step 1.0 the limit is 97, so 97 frames are produced
    // and the last one reads up to frame 99.
    const double limit = static_cast<double>(fill - interpolationMargin);
    double phase = readPhase;
    int produced = 0;
    while (produced < numFrames && phase <= limit)
    {
        phase += step;
        ++produced;
    }
    phaseAfter = phase;
    return produced;
}

void DriftRing::interpolate(float* destination, const float* run, int64_t basePosition, int numFrames,
                            double step) const
{
    // Works on a copy, so all channels start from the same phase, and adds the step just as
    // framesBeforeDry() does. The two must stay in agreement, or the frames read here could lie
    // beyond the fill checked there.
    double phase = readPhase;
    for (int i = 0; i < numFrames; ++i)
    {
        const auto whole = static_cast<int64_t>(std::floor(phase));
        const auto t = static_cast<float>(phase - static_cast<double>(whole));
        // One division per frame; the neighbours wrap by comparison.
        const auto at = static_cast<int>((basePosition + whole) % capacity);
        const int before = at == 0 ? capacity - 1 : at - 1;
        const int next = at + 1 == capacity ? 0 : at + 1;
        const int afterNext = next + 1 == capacity ? 0 : next + 1;
        const float a = run[before];
        const float b = run[at];
        const float c = run[next];
        const float d = run[afterNext];
        // The curve passes through the stored samples: t = 0 gives b and t near 1 approaches c. A
        // whole phase with a step of exactly 1 therefore copies the input unchanged.
        destination[i] =
            b + 0.5f * t * ((c - a) + t * ((2.0f * a - 5.0f * b + 4.0f * c - d) + t * (3.0f * (b - c) + d - a)));
        phase += step;
    }
}

int DriftRing::readCorrected(float* const* channelPointers, int numFrames)
{
    if (!beginRead(channelPointers, numFrames))
        return 0;

    const auto writer = writePosition.load(std::memory_order_acquire);
    auto reader = readPosition.load(std::memory_order_relaxed);
    const auto fill = std::max<int64_t>(0, writer - reader);

    const double step = correctedStep(fill);
    double phaseAfter = readPhase;
    const int produced = framesBeforeDry(numFrames, step, fill, phaseAfter);

    for (int channel = 0; channel < channels; ++channel)
        if (float* destination = channelPointers[channel])
            interpolate(destination, channelRun(channel), reader, produced, step);
    // Updated only after the channel loop, because interpolate() starts from readPhase and a
    // change in between would shift the channels against each other.
    readPhase = phaseAfter;

    if (produced < numFrames)
    {
        clearTails(channelPointers, produced, numFrames);
        underrunFrames.fetch_add(numFrames - produced, std::memory_order_relaxed);
        padRequest.store(true, std::memory_order_release);
    }

    const auto whole = static_cast<int64_t>(std::floor(readPhase));
    if (whole >= 2)
    {
        // Hands consumed frames back to the producer but keeps the one before the read point.
        // After 512 frames at step 1.0 the phase is 513.0: the reader moves by 512 and the phase
        // returns to 1.0. It thus stays in 1 to 2 between calls, which also preserves its
        // precision.
        reader += whole - 1;
        readPhase -= static_cast<double>(whole - 1);
    }
    readPosition.store(reader, std::memory_order_release);
    return produced;
}
} // namespace zorvan
