/*
 * Keeps the deck's loop as four atomics (in, out, active flag, length in beats) that the control
 * methods write and clampIntoLoop applies to a position. Loops made at the deck start from the
 * current position passed through snapToBeat, and completing one that way also saves it through
 * storeLoop. A loop applies only while it is active and its out point lies after its in point;
 * otherwise clampIntoLoop leaves positions alone.
 */
#include "engine/deck/DeckProcessor.h"

#include "engine/library/database/TrackLibrary.h"

#include <algorithm>

namespace zorvan
{
void DeckProcessor::setLoopIn()
{
    loopIn.store(snapToBeat(getPositionSeconds()));
    loopBeats.store(0.0);
    // A new in point has no matching out point yet, so the loop stays off until setLoopOut
    // supplies one.
    loopActive.store(false);
    refreshJumpTargets();
}

void DeckProcessor::setLoopOut()
{
    const double out = snapToBeat(getPositionSeconds());
    const double in = loopIn.load();
    if (out <= in)
        return;
    loopOut.store(out);
    loopBeats.store(0.0);
    loopActive.store(true);
    storeLoop();
    log("loop " + fixed(in, 3) + " - " + fixed(out, 3) + " s");
}

bool DeckProcessor::setBeatLoop(double beats)
{
    const auto analysed = getBeatDetection();
    if (beats <= 0.0 || analysed == nullptr || analysed->bpm <= 0.0f)
        return false;
    // At 120 BPM a beat lasts 0.5 s, so 4 beats from 10.0 s put the out point at 12.0 s.
    const double beat = 60.0 / analysed->bpm;
    const double start = snapToBeat(getPositionSeconds());
    const double end = start + beats * beat;

    // Off while the points are swapped, so that a reader does not pair the new start with the old
    // end.
    loopActive.store(false);
    loopIn.store(start);
    loopOut.store(end);
    loopBeats.store(beats);
    loopActive.store(true);
    refreshJumpTargets();

    storeLoop();
    log(fixed(beats, 2) + "-beat loop, " + fixed(start, 3) + " - " + fixed(end, 3) + " s" + " (" +
        fixed((end - start) * 1000.0, 1) + " ms)");
    return true;
}

void DeckProcessor::setLoop(double inSeconds, double outSeconds)
{
    // The negated test also rejects NaN in either point. The active flag keeps its value.
    if (!(inSeconds < outSeconds))
        return;
    loopIn.store(std::max(inSeconds, 0.0));
    loopOut.store(outSeconds);
    loopBeats.store(0.0);
    refreshJumpTargets();
}

void DeckProcessor::setLoopActive(bool on)
{
    if (!on)
        loopActive.store(false);
    else if (loopOut.load() > loopIn.load())
        loopActive.store(true);
}

bool DeckProcessor::halveLoop()
{
    const double in = loopIn.load(), out = loopOut.load();
    if (!(in < out))
        return false;
    const double newOut = in + (out - in) * 0.5;
    // Loops stop shrinking at 10 ms: 16 ms would become 8 ms and is refused with nothing changed.
    if (newOut - in < 0.01)
        return false;
    loopOut.store(newOut);
    const double beats = loopBeats.load();
    // Zero beats marks a loop not measured in beats, and it stays zero.
    loopBeats.store(beats > 0.0 ? beats * 0.5 : 0.0);
    return true;
}

bool DeckProcessor::doubleLoop()
{
    const double in = loopIn.load(), out = loopOut.load();
    if (!(in < out))
        return false;
    loopOut.store(in + (out - in) * 2.0);
    const double beats = loopBeats.load();
    loopBeats.store(beats > 0.0 ? beats * 2.0 : 0.0);
    return true;
}

void DeckProcessor::clearLoop()
{
    loopActive.store(false);
    loopIn.store(0.0);
    loopOut.store(0.0);
    loopBeats.store(0.0);
}

DeckProcessor::LoopState DeckProcessor::getLoop() const
{
    return LoopState{loopIn.load(), loopOut.load(), loopActive.load(), loopBeats.load()};
}

void DeckProcessor::storeLoop()
{
    if (trackLibrary == nullptr || trackPath.empty())
        return;
    trackLibrary->saveLoop(trackFile(), loopIn.load(), loopOut.load(), loopBeats.load(), loopActive.load());
}

bool DeckProcessor::loopApplies() const
{
    return loopActive.load() && loopOut.load() > loopIn.load();
}

void DeckProcessor::clampIntoLoop(double& seconds) const
{
    if (loopApplies())
        seconds = std::clamp(seconds, loopIn.load(), loopOut.load());
}
} // namespace zorvan
