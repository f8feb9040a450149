/*
 * Feeds generated timecode to TimecodeDecoder and compares the decoded speed and position with the
 * values used to generate it. Two tables come out: one for speed from a plain tone, one for
 * absolute position from the framed signal. Each row prepares a decoder of its own, feeds it a
 * fixed number of blocks through feedTone or feedFrames, then reads the state once and logs
 * expected, decoded and error. The number of blocks matters, as the decoder needs time to settle
 * on a speed or lock on to a position.
 */
#include "app/selftest/MeasurementSelfTests.h"

#include "app/selftest/SelfTestReport.h"
#include "engine/timecode/TimecodeDecoder.h"
#include "engine/timecode/TimecodeFormat.h"
#include "engine/timecode/TimecodeGenerator.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace zorvan
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float signalLevel = 0.5f;

struct SpeedCase
{
    const char* label; // 15 characters, so the label fills its column left-aligned
    double speed;
};

constexpr SpeedCase speedCases[] = {
    {"stopped        ", 0.0},  {"normal         ", 1.0},  {"half speed     ", 0.5},
    {"double speed   ", 2.0},  {"slow nudge up  ", 1.05}, {"slow nudge down", 0.95},
    {"reverse        ", -1.0}, {"reverse slow   ", -0.5}, {"scratch fast   ", 3.5},
};

struct NeedleDrop
{
    const char* label;
    double startSeconds;
    double speed;
};

constexpr NeedleDrop needleDrops[] = {
    {"start          ", 0.0, 1.0},    {"30 s in        ", 30.0, 1.0}, {"7 min in       ", 420.0, 1.0},
    {"68 min in      ", 4080.0, 1.0}, {"half speed     ", 90.0, 0.5}, {"double speed   ", 90.0, 2.0},
    {"nudged up      ", 90.0, 1.03},
};

// 40 * 512 / 48000 is 0.427 s, and 140 blocks in the next line are 1.493 s.
constexpr int speedBlocks = 40;     // about 0.43 s: long enough for the speed to settle
constexpr int positionBlocks = 140; // about 1.49 s: room for two frames to lock on
// One bit is one millisecond of record at normal speed. It converts start times to bits and
// reached bits back to seconds.
constexpr double secondsPerBit = 0.001;

// Feeds `blocks` blocks of the plain quadrature tone, its phase carried across blocks.
void feedTone(TimecodeDecoder& decoder, int blocks, double speed, float gain)
{
    std::vector<float> left, right;
    double phase = 0.0;
    for (int block = 0; block < blocks; ++block)
    {
        TimecodeDecoder::generateTestSignal(left, right, blockSize, rate, decoder.getCarrierHz(), speed, gain, &phase);
        decoder.process(left.data(), right.data(), blockSize);
    }
}

// Feeds `blocks` blocks of the framed signal from `startBit`; returns the bit reached.
std::int64_t feedFrames(TimecodeDecoder& decoder, int blocks, std::int64_t startBit, double speed)
{
    std::vector<float> left, right;
    double phase = 0.0;
    auto bit = startBit;
    for (int block = 0; block < blocks; ++block)
    {
        bit = TimecodeGenerator::render(left, right, blockSize, rate, bit, &phase, speed, signalLevel);
        decoder.process(left.data(), right.data(), blockSize);
    }
    return bit;
}

// Both words are three characters wide, so a fail mark after them stays in its column.
const char* yesNo(bool value)
{
    return value ? "yes" : "no ";
}

// A row passes when the speed is within 0.02 and the signal flag is right. For 3.5 that allows
// 3.48 to 3.52; for reverse the sign must be right as well.
bool runSpeedCase(const SpeedCase& testCase)
{
    using namespace selftest;
    TimecodeDecoder decoder;
    decoder.prepare(rate, TimecodeDecoder::thousandHertzCarrier, 0.0);
    const bool moving = testCase.speed != 0.0;
    // A stopped record is fed as silence, so the decoder must report speed 0 and no signal.
    feedTone(decoder, speedBlocks, testCase.speed, moving ? signalLevel : 0.0f);

    const auto state = decoder.getState();
    const double error = state.speed - testCase.speed;
    const bool passed = std::abs(error) < 0.02 && state.hasSignal == moving;
    log(juce::String(testCase.label) + " |" + cell(testCase.speed, 3, 9) + " |" + cell(state.speed, 3, 9) + " |" +
        cell(error, 4, 9) + " | " + yesNo(state.hasSignal) + (passed ? "" : failMark));
    return passed;
}

bool runNeedleLifted()
{
    using namespace selftest;
    TimecodeDecoder decoder;
    decoder.prepare(rate, TimecodeDecoder::thousandHertzCarrier, 0.0);
    feedTone(decoder, speedBlocks, 1.0, signalLevel);
    // One silent block, about 11 ms, must be enough to drop both the signal and the speed. The
    // speed is compared with exactly 0, so a slow decay towards zero fails.
    feedTone(decoder, 1, 1.0, 0.0f);

    const auto state = decoder.getState();
    const bool passed = state.speed == 0.0 && !state.hasSignal;
    log(padLeft("needle lifted", 15) + " |    0.000 |" + cell(state.speed, 3, 9) + " |          | " +
        yesNo(state.hasSignal) + (passed ? "" : failMark));
    return passed;
}

void runSpeedTable()
{
    using namespace selftest;
    log({});
    log("=== DVS timecode decoder ===");
    log("           case | expected |  decoded |    error | locked");
    bool allPassed = true;
    // The case stands to the left of && so that it runs even after an earlier failure. With the
    // operands swapped, the first failure would hide the remaining rows.
    for (const auto& testCase : speedCases)
        allPassed = runSpeedCase(testCase) && allPassed;
    allPassed = runNeedleLifted() && allPassed;
    logTableVerdict(allPassed);
    log("=== end DVS ===");
    log({});
}

// Drops the needle at a given time and expects the position reached at the end of the feed, not
// the start. At 90 s and half speed, 1.493 s of signal advances the record by about 0.747 s, so
// about 90.747 s is expected.
bool runNeedleDrop(const NeedleDrop& drop)
{
    using namespace selftest;
    TimecodeDecoder decoder;
    decoder.prepare(rate, TimecodeDecoder::zvtc1, 0.0);
    // Rounds instead of truncating, since a quotient such as 29999.9999 would otherwise start one
    // bit early.
    const auto startBit = (std::int64_t)std::llround(drop.startSeconds / secondsPerBit);
    const auto reachedBit = feedFrames(decoder, positionBlocks, startBit, drop.speed);

    const auto state = decoder.getState();
    const double expected = (double)reachedBit * secondsPerBit;
    const double error = state.positionSeconds - expected;
    // The position must lie within 2 ms, which is two bits, and the decoder must be locked. A
    // correct number without a lock does not pass.
    const bool passed = std::abs(error) < 0.002 && state.locked;
    log(padLeft(drop.label, 17) + " |" + cell(expected, 3, 10) + " |" + cell(state.positionSeconds, 3, 10) + " |" +
        cell(error, 4, 10) + " | " + yesNo(state.locked) + (passed ? "" : failMark));
    return passed;
}

// Measures speed on the framed signal rather than the plain tone, because the data it carries must
// not disturb the speed reading.
bool runSpeedThroughData()
{
    using namespace selftest;
    constexpr double speed = 0.75;
    TimecodeDecoder decoder;
    decoder.prepare(rate, TimecodeDecoder::zvtc1, 0.0);
    feedFrames(decoder, positionBlocks, 0, speed);

    const auto state = decoder.getState();
    const bool passed = std::abs(state.speed - speed) < 0.02 && state.hasSignal;
    log("speed through data |     0.750 |" + cell(state.speed, 3, 10) + " |           | " + yesNo(state.hasSignal) +
        (passed ? "" : failMark));
    return passed;
}

// A speed-only record (a Serato-style plain carrier) must never give a position.
bool runPlainCarrierGivesNoPosition()
{
    using namespace selftest;
    TimecodeDecoder decoder;
    decoder.prepare(rate, TimecodeDecoder::thousandHertzCarrier, 0.0);
    // Runs as long as the position tests do, so the missing lock cannot be explained by too short
    // a feed.
    feedTone(decoder, positionBlocks, 1.0, signalLevel);

    const auto state = decoder.getState();
    const bool passed = state.hasSignal && !state.locked;
    log(juce::String("serato: no position |        no |") + (state.locked ? "       yes" : "        no") +
        " |           | " + yesNo(state.hasSignal) + (passed ? "" : failMark));
    return passed;
}

void runPositionTable()
{
    using namespace selftest;
    log({});
    log("=== DVS absolute position (ZVTC1) ===");
    // The number of addresses times the length of a frame gives the longest addressable record in
    // seconds, and 3600 turns that into hours.
    const double addressableHours = TimecodeFormat::indexCount * TimecodeFormat::frameSeconds / 3600.0;
    log("  carrier " + fixed(TimecodeFormat::carrierHz, 0) + " Hz, " + juce::String(TimecodeFormat::frameBits) +
        "-bit frames, addresses " + fixed(addressableHours, 1) + " h");
    log("      needle drop |  expected |  reported |     error | locked");
    bool allPassed = true;
    for (const auto& drop : needleDrops)
        allPassed = runNeedleDrop(drop) && allPassed;
    allPassed = runSpeedThroughData() && allPassed;
    allPassed = runPlainCarrierGivesNoPosition() && allPassed;
    logTableVerdict(allPassed);
    log("=== end DVS absolute ===");
    log({});
}
} // namespace

void runDvsTest()
{
    runSpeedTable();
    runPositionTable();
}
} // namespace zorvan
