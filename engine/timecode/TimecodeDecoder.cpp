/*
 * Turns the two channels of a carrier signal into a playback speed and, for the zvtc1 format, an
 * absolute position. process() treats left and right as the coordinates of a rotating point, and
 * the mean turn per sample gives the speed. In zvtc1 the level of each carrier cycle also gives
 * one bit, which passes through collectCycle() and pushBit() to the frame checks that gain or lose
 * the lock. Between frames the carrier's own rotation moves the position on. prepare() sets the
 * carrier and clears all tracking, so it comes before the first block.
 */
#include "engine/timecode/TimecodeDecoder.h"

#include "engine/timecode/TimecodeFormat.h"

#include <cmath>

namespace zorvan
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double pi = twoPi / 2.0;

// Below this sum of magnitudes a sample's angle is noise, not carrier.
constexpr double silentSampleMagnitude = 0.00001;
// A block quieter than this is a lifted needle or a stopped record.
constexpr double silentBlockRms = 0.005;
constexpr double highestCredibleSpeed = 6.0;
constexpr double speedSmoothing = 0.25;
// Bits are only decided on a forward carrier fast enough to have clean cycles.
constexpr double slowestBitSpeed = 0.1;
// The followers chase a level quickly on their own side and relax slowly across it, so
// their midpoint sits between the full and half amplitudes of the bit coding.
constexpr double envelopeAttack = 0.02;
// At 48 kHz these rates mean roughly 1 ms (50 samples) to follow and 42 ms (2000 samples) to
// relax. With levels of 1.0 and 0.5 the midpoint settles near 0.75.
constexpr double envelopeRelease = 0.0005;
constexpr int missesBeforeLockLoss = 4;

// Picks the shorter way round: from 3.1 to -3.1 the raw difference of -6.2 becomes about +0.083, a
// small forward step.
double wrapToPlusMinusPi(double delta)
{
    if (delta > pi)
        delta -= twoPi;
    else if (delta < -pi)
        delta += twoPi;
    return delta;
}
} // namespace

void TimecodeDecoder::prepare(double newSampleRate, int format, double customCarrierHz)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    switch (format)
    {
    case thousandHertzCarrier:
    case zvtc1:
        carrierHz = 1000.0;
        break;
    case twoThousandHertzCarrier:
        carrierHz = 2000.0;
        break;
    default:
        carrierHz = customCarrierHz > 0.0 ? customCarrierHz : 1000.0;
        break;
    }
    framed = format == zvtc1;
    reset();
}

void TimecodeDecoder::reset()
{
    lastPhase = 0.0;
    havePhase = false;
    position = 0.0;
    resetFrameSync();
    smoothedSpeed = 0.0;
    envelopeHigh = envelopeLow = 0.0;
    envelopeReady = false;
    clearCycle();
    collecting = false;
    speed.exchange(0.0);
    rms.exchange(0.0);
    hasSignal.exchange(false);
    lockedFlag.exchange(false);
}

// Restarts the frame search only. Carrier tracking and the last published position stay as they
// are, so the position counts only while the lock flag is set.
void TimecodeDecoder::resetFrameSync()
{
    shiftRegister = 0;
    bitCount = 0;
    frameEnd = -1;
    lastIndex = 0;
    locked = false;
    haveFrame = false;
    missedFrames = 0;
    lockedFlag.exchange(false);
}

void TimecodeDecoder::alignCycleWithCarrier()
{
    // The signal changes amplitude where its carrier phase passes zero. A cycle counted
    // from wherever collection happened to start could straddle two bits half and half
    // and never decide either reliably; counting from the carrier's own phase puts every
    // decision on a bit boundary.
    cyclePhase = havePhase ? (lastPhase < 0.0 ? lastPhase + twoPi : lastPhase) : 0.0;
}

void TimecodeDecoder::clearCycle()
{
    cyclePhase = 0.0;
    cycleLevelSum = 0.0;
    cycleSamples = 0;
}

void TimecodeDecoder::process(const float* left, const float* right, int numSamples)
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    // Uses the speed smoothed up to the previous block, so the choice holds for the whole block.
    // From rest at normal speed the first block gives 0.25, and bits are collected from the
    // second.
    const bool collectBits = framed && smoothedSpeed > slowestBitSpeed;
    if (!collectBits)
        clearCycle();
    else if (!collecting)
        alignCycleWithCarrier();
    collecting = collectBits;

    double energy = 0.0;
    double deltaSum = 0.0;
    int countedSamples = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = left[i];
        const double y = right[i];
        energy += x * x + y * y;
        if (std::abs(x) + std::abs(y) < silentSampleMagnitude)
            continue;

        const double phase = std::atan2(y, x);
        if (havePhase)
        {
            const double delta = wrapToPlusMinusPi(phase - lastPhase);
            deltaSum += delta;
            ++countedSamples;

            if (framed)
            {
                const double level = std::sqrt(x * x + y * y);
                followEnvelope(level);
                // One carrier turn is 1 ms at the 1000 Hz of zvtc1. Reverse motion gives negative
                // steps and moves the position back.
                position += delta / twoPi * 0.001;
                if (collectBits)
                    collectCycle(delta, level);
            }
        }
        lastPhase = phase;
        havePhase = true;
    }

    // Both channels add to the energy, hence two values per sample.
    const double blockRms = std::sqrt(energy / (2.0 * numSamples));
    rms.exchange(blockRms);

    if (countedSamples == 0 || blockRms < silentBlockRms)
    {
        publishNoSignal();
        return;
    }

    // Radians per sample become hertz, then a ratio to the nominal carrier: 0.1309 at 48 kHz is
    // 1000 Hz, or speed 1.0 on a 1000 Hz carrier.
    const double blockSpeed = (deltaSum / countedSamples) * sampleRate / twoPi / carrierHz;
    if (std::abs(blockSpeed) > highestCredibleSpeed)
    {
        // Unlike silence, an implausible block keeps the smoothed speed and the frame lock, so one
        // burst of noise does not force a new search.
        hasSignal.exchange(false);
        return;
    }

    smoothedSpeed += (blockSpeed - smoothedSpeed) * speedSmoothing;
    speed.exchange(smoothedSpeed);
    hasSignal.exchange(true);
    if (locked)
        positionSeconds.exchange(position);
}

void TimecodeDecoder::publishNoSignal()
{
    smoothedSpeed = 0.0;
    speed.exchange(0.0);
    hasSignal.exchange(false);
    // The next sample must set a fresh reference, or its step would be measured from an angle
    // before the gap.
    havePhase = false;
    envelopeReady = false;
    resetFrameSync();
}

void TimecodeDecoder::followEnvelope(double level)
{
    if (!envelopeReady)
    {
        envelopeHigh = envelopeLow = level;
        envelopeReady = true;
        return;
    }
    envelopeHigh += (level - envelopeHigh) * (level > envelopeHigh ? envelopeAttack : envelopeRelease);
    envelopeLow += (level - envelopeLow) * (level < envelopeLow ? envelopeAttack : envelopeRelease);
}

void TimecodeDecoder::collectCycle(double delta, double level)
{
    cyclePhase += delta;
    cycleLevelSum += level;
    ++cycleSamples;
    if (cyclePhase < twoPi)
        return;

    // The excess carries over so that decisions stay on the carrier's zero phase. One subtraction
    // is enough because a wrapped step never exceeds half a turn.
    cyclePhase -= twoPi;
    const double meanLevel = cycleLevelSum / cycleSamples;
    pushBit(meanLevel > (envelopeHigh + envelopeLow) / 2.0 ? 1 : 0);
    cycleLevelSum = 0.0;
    cycleSamples = 0;
}

void TimecodeDecoder::pushBit(int bit)
{
    constexpr std::uint64_t lowest39Bits = (std::uint64_t{1} << 39) - 1;
    // Dropping the oldest bit first keeps the register at 40 bits, newest lowest: sync word on
    // top, index from bit 4, check in the last four.
    shiftRegister = ((shiftRegister & lowest39Bits) << 1) + static_cast<std::uint64_t>(bit);
    ++bitCount;

    if (bitCount < TimecodeFormat::frameBits)
        return;
    // Unlocked, every bit may end a frame. Locked, only the expected frame end is tested, so data
    // resembling a sync word is ignored.
    if (locked && bitCount - frameEnd < TimecodeFormat::frameBits)
        return;

    const auto sync = (shiftRegister >> 24) & 0xFFFFu;
    const auto index = static_cast<std::uint32_t>((shiftRegister >> 4) & TimecodeFormat::indexMask);
    const auto check = static_cast<std::uint32_t>(shiftRegister & 0xFu);
    if (sync == TimecodeFormat::syncWord && check == TimecodeFormat::crc4(index))
        onGoodFrame(index);
    else
        onBadFrame();
}

void TimecodeDecoder::onGoodFrame(std::uint32_t index)
{
    // Two adjacent frames with consecutive indexes are needed, so a chance match cannot set the
    // position. After a miss, as in 10, bad, 12, 13, frame 12 only becomes the new reference and
    // 13 corrects the position.
    const bool followsOn = haveFrame && bitCount - frameEnd == TimecodeFormat::frameBits &&
                           index == ((lastIndex + 1) & TimecodeFormat::indexMask);
    if (followsOn)
    {
        locked = true;
        missedFrames = 0;
        // The frame's last bit has just been read, so the position is the end of that frame, not
        // its start.
        position = (index + 1) * TimecodeFormat::frameSeconds;
        positionSeconds.exchange(position);
        lockedFlag.exchange(true);
    }
    haveFrame = true;
    lastIndex = index;
    frameEnd = bitCount;
}

void TimecodeDecoder::onBadFrame()
{
    if (!locked)
        return;
    // Moves the expected end on by a frame, so the next test comes a full frame later.
    frameEnd += TimecodeFormat::frameBits;
    // Compared before counting: four misses are tolerated and the fifth drops the lock.
    const bool lockLost = missedFrames >= missesBeforeLockLoss;
    ++missedFrames;
    if (lockLost)
        resetFrameSync();
}

TimecodeDecoder::State TimecodeDecoder::getState() const
{
    State state;
    state.speed = speed.load();
    state.rms = rms.load();
    state.hasSignal = hasSignal.load();
    state.positionSeconds = positionSeconds.load();
    state.locked = lockedFlag.load();
    return state;
}

// Writes a plain carrier without amplitude coding. Passing the same phase variable to successive
// calls joins their blocks without a jump; negative speed inverts the right channel, which
// reverses the rotation.
void TimecodeDecoder::generateTestSignal(std::vector<float>& left, std::vector<float>& right, int numSamples,
                                         double sampleRate, double carrierHz, double speed, float gain, double* phase)
{
    const auto count = static_cast<size_t>(numSamples > 0 ? numSamples : 0);
    left.assign(count, 0.0f);
    right.assign(count, 0.0f);

    double current = phase != nullptr ? *phase : 0.0;
    const double step = sampleRate > 0.0 ? carrierHz * std::abs(speed) * twoPi / sampleRate : 0.0;
    const double direction = speed < 0.0 ? -1.0 : 1.0;
    for (size_t i = 0; i < count; ++i)
    {
        left[i] = static_cast<float>(std::cos(current) * gain);
        right[i] = static_cast<float>(std::sin(current) * gain * direction);
        current += step;
        if (current > twoPi)
            current -= twoPi;
    }
    if (phase != nullptr)
        *phase = current;
}
} // namespace zorvan
