/*
 * Turns action ids with a float value into moves on the deck, and answers the same ids as light
 * levels. applyAction sorts the id: some actions post a click on a panel button, others work on
 * the deck directly, and the loop, pad and mode families go to their own handlers. Jog, needle and
 * grid editing compete for the wheel through the flags needleTouching, gridAdjust and gridSlide,
 * which are checked before the platter is touched. Slip spans several calls: beginSlip notes place
 * and time, endSlip jumps to where the record would have been. Jog bends and scratches have no
 * release event of their own; releaseIdle ends them after a pause.
 */
#include "app/panels/deck/DeckPanel.h"

#include "engine/deck/DeckProcessor.h"

#include <cmath>

namespace zorvan
{
namespace
{
// The middle counts as released: 0.5 gives false, 0.51 gives true.
bool pressed(float value)
{
    return value > 0.5f;
}

float lit(bool on)
{
    return on ? 1.0f : 0.0f;
}
} // namespace

void DeckPanel::censorStateChanged()
{
    // Only a mouse that holds the button presses the censor: a click quicker than a
    // repaint makes the button flash its down state once more after the release.
    setCensorPressed(censorButton.isDown() && censorButton.isMouseButtonDown());
}

void DeckPanel::setCensorPressed(bool press)
{
    // Mouse and action share this one flag, so a repeated press or release stops here and the deck
    // hears only real changes.
    if (press == censorHeld)
        return;
    censorHeld = press;
    deck.setCensor(press);
    censorButton.setToggleState(press, juce::dontSendNotification);
}

// Starts a slip only while slip is on and the deck plays. A slip already running keeps its first
// start point, so nested holds still land as if the earliest one had never happened.
void DeckPanel::beginSlip()
{
    if (!slipEnabled || slipping || !isPlaying())
        return;
    slipping = true;
    slipStartSeconds = positionSeconds();
    slipStartMs = now();
}

// Seeks to where playback would be had the hold not happened, taking the current pitch for the
// whole time. A hold begun at 10 s and lasting 2 s lands at 12 s with pitch 0, and at 14 s with
// +1200 cents, since that doubles the speed.
void DeckPanel::landAfterHold(double startSeconds, juce::uint32 startMs)
{
    const auto rate = trackRate();
    if (rate <= 0.0)
        return;
    // Unsigned difference: the counter may wrap between the two readings.
    const auto elapsed = (double)(juce::uint32)(now() - startMs) / 1000.0;
    auto target = startSeconds + elapsed * std::pow(2.0, deck.getPitch() / 1200.0);
    const auto length = lengthSeconds();
    // A long hold near the end would otherwise land beyond the track; a length of 0 leaves the
    // target unclamped.
    if (length > 0.0)
        target = juce::jlimit(0.0, length, target);
    // Seconds times the track rate gives the sample position the deck expects.
    deck.setPosition((std::int64_t)(target * rate));
}

// Does nothing when no slip is running, so release paths can call it without checking first.
void DeckPanel::endSlip()
{
    if (!slipping)
        return;
    slipping = false;
    landAfterHold(slipStartSeconds, slipStartMs);
}

// One wheel turn means three things: a scratch while the platter is held, a pitch bend while
// playing, a fine seek while stopped. Turns are ignored while the deck is spinning.
void DeckPanel::applyJog(double steps)
{
    if (steps == 0.0 || deck.spinning.load())
        return;
    // Each step restarts the idle time, so the bend lasts until the wheel has rested for longer
    // than idleReleaseMs.
    lastJogMs = now();
    if (deck.platterHeld.load())
    {
        deck.scratchBySteps(steps); // 0.003 s a step while the hand holds the record
        return;
    }
    if (isPlaying())
    {
        // The pitch is saved on the first step only; saving it again would store an already bent
        // pitch, and releaseIdle would restore the wrong one.
        if (!bending)
        {
            preBendPitch = deck.getPitch();
            bending = true;
        }
        // Steps add up: from pitch 0, three steps give 36 cents, and the 34th would give 408 but
        // is held at 400.
        deck.setPitch(juce::jlimit(-bendLimitCents, bendLimitCents, deck.getPitch() + bendCentsPerStep * (float)steps));
        return;
    }
    // Stopped, a step moves 0.01 s, kept inside the track; without a track rate there is nothing
    // to seek in.
    if (trackRate() > 0.0)
        seekSeconds(juce::jlimit(0.0, lengthSeconds(), positionSeconds() + 0.01 * steps));
}

// Scratches without needing a jog.touch first: the first step takes hold of the platter, and
// releaseIdle lets go of it once the steps stop coming.
void DeckPanel::applyJogScratch(double steps)
{
    if (steps == 0.0)
        return;
    if (!deck.platterHeld.load())
    {
        // Slip starts before the platter is held, so it notes the position before the scratch
        // moves it.
        beginSlip();
        deck.setPlatterHeld(true);
    }
    lastScratchMs = now();
    scratching = true;
    deck.scratchBySteps(steps);
}

// Collects wheel steps until they amount to a grid edit. Slide wins when both grid flags are set.
void DeckPanel::applyGridJog(double steps)
{
    gridJogAccum += steps;
    if (gridSlide.load())
    {
        // One sixteenth of a beat per 48 steps; the remainder is kept for the next turn.
        while (std::abs(gridJogAccum) >= gridJogThreshold)
        {
            const bool forward = gridJogAccum > 0.0;
            // Taking off one threshold instead of clearing keeps the rest: 100 steps click twice
            // and leave 4, and turning back first uses up that remainder.
            gridJogAccum += forward ? -gridJogThreshold : gridJogThreshold;
            (forward ? gridForwardButton : gridBackButton).triggerClick();
        }
        return;
    }
    if (std::abs(gridJogAccum) < gridJogThreshold)
        return;
    // Halving or doubling happens once per hold, however far the wheel turns; the next grid.adjust
    // or grid.slide action allows it again.
    if (!gridTempoStepDone)
    {
        (gridJogAccum > 0.0 ? gridDoubleButton : gridHalveButton).triggerClick();
        gridTempoStepDone = true;
    }
    gridJogAccum = 0.0;
}

// Ends what the wheel began once it has been quiet for more than 120 ms; it has to be called
// regularly, as nothing here schedules it.
void DeckPanel::releaseIdle()
{
    const auto t = now();
    if (scratching && (juce::uint32)(t - lastScratchMs) > (juce::uint32)idleReleaseMs)
    {
        scratching = false;
        deck.setPlatterHeld(false);
        endSlip();
    }
    // A bend stays while the platter is held, because a hand on the record may pause without
    // having finished.
    if (bending && !deck.platterHeld.load() && (juce::uint32)(t - lastJogMs) > (juce::uint32)idleReleaseMs)
    {
        deck.setPitch(preBendPitch);
        bending = false;
    }
}

// Frees the record before the needle places it. Any slip lands here first, so the needle's own
// seek comes last and decides the position.
void DeckPanel::releasePlatterForNeedle()
{
    if (!deck.platterHeld.load())
        return;
    deck.setPlatterHeld(false);
    endSlip();
}

void DeckPanel::needleTouched(bool press)
{
    // From the first touch message on, the strip is known to report touches, and applyNeedle then
    // ignores moves that arrive without one. A strip that never sends touch keeps working.
    needleTouchSeen = true;
    if (press)
    {
        needleTouching = true;
        releasePlatterForNeedle();
        return;
    }
    needleTouching = false;
    juce::String line = "Deck " + juce::String(deckNumber) + ": needle strip let go - ";
    if (needleMoved)
        line << "record moved to " << juce::String(positionSeconds(), 2) << " s";
    else if (needleBlocked)
        line << "not moved, the deck was playing (SHIFT moves it)";
    else
        line << "not moved";
    juce::Logger::writeToLog(line);
    // Both flags describe a single touch, so they are cleared once its outcome has been logged.
    needleMoved = false;
    needleBlocked = false;
}

// Moves the record to a fraction of the track: 0.25 on a 240 s track seeks to 60 s. While the deck
// plays, only a call with always set gets through.
void DeckPanel::applyNeedle(float value, bool always)
{
    if (!always && isPlaying())
    {
        needleBlocked = true;
        return;
    }
    if (needleTouchSeen && !needleTouching)
        return;
    const auto length = lengthSeconds();
    if (length > 0.0 && trackRate() > 0.0)
    {
        releasePlatterForNeedle();
        seekSeconds(juce::jlimit(0.0f, 1.0f, value) * length);
        needleMoved = true;
    }
    refreshFromDeck();
}

bool DeckPanel::applyLoopAction(const juce::String& action)
{
    if (action == "loop.in")
        deck.setLoopIn();
    else if (action == "loop.out")
    {
        beginSlip();
        deck.setLoopOut();
    }
    else if (action == "loop.reloop")
    {
        // Reloop leaves an active loop but keeps its points, and re-enters it only if the out
        // point lies after the in point.
        const auto loopState = deck.getLoop();
        if (loopState.active)
        {
            deck.setLoopActive(false);
            endSlip();
        }
        else if (loopState.outSeconds > loopState.inSeconds)
        {
            beginSlip();
            deck.setLoopActive(true);
        }
    }
    else if (action == "loop.auto")
    {
        if (deck.getLoop().active)
        {
            deck.clearLoop();
            endSlip();
        }
        else
        {
            beginSlip();
            if (!deck.setBeatLoop(4.0))
            {
                // No loop was set, so playback never left its course; the slip is dropped without
                // endSlip, which would seek.
                slipping = false;
                status("deck " + juce::String(deckNumber) + ": auto loop needs an analysed beat grid");
            }
        }
    }
    else if (action == "loop.exit")
    {
        loopExitButton.triggerClick();
        endSlip();
        return true;
    }
    else if (action == "loop.halve")
    {
        // The click is posted and has not run yet, so these branches return before the refresh
        // below.
        loopHalveButton.triggerClick();
        return true;
    }
    else if (action == "loop.double")
    {
        loopDoubleButton.triggerClick();
        return true;
    }
    else
    {
        // What follows "loop." is read as a beat count, so "loop.4" looks for the 4-beat button;
        // text that is no number reads as 0.
        const auto beats = action.substring(5).getDoubleValue();
        for (int i = 0; i < loopButtons.size(); ++i)
            if (std::abs(kLoopBeats[i] - beats) < 0.01)
            {
                loopButtons[i]->triggerClick();
                return true;
            }
        return false;
    }
    refreshFromDeck();
    return true;
}

bool DeckPanel::applyAction(const juce::String& action, float value)
{
    // A value that is no number stands for no move: the action is known, nothing happens.
    if (!std::isfinite(value))
        return action.isNotEmpty();

    // A button's own click runs, posted like a mouse click, so every input plays the
    // deck exactly as the mouse does.
    if (action == "playpause")
        playButton.triggerClick();
    else if (action == "play")
    {
        if (!isPlaying())
            playButton.triggerClick();
    }
    else if (action == "stop")
    {
        if (isPlaying())
            playButton.triggerClick();
    }
    else if (action == "cue")
        cueButton.triggerClick();
    else if (action == "start")
        returnToStart();
    else if (action == "brake")
        applyBrake();
    else if (action == "sync")
        syncButton.triggerClick();
    else if (action == "master")
    {
        // isMaster stays as it is here, and controlState reads that flag, not this button.
        masterButton.setToggleState(true, juce::dontSendNotification);
        if (onMaster)
            onMaster();
    }
    else if (action == "keylock")
    {
        keyLockButton.setToggleState(!keyLockButton.getToggleState(), juce::dontSendNotification);
        deck.setKeylock(keyLockButton.getToggleState());
    }
    else if (action == "pitch")
        setPitchPercent(tempoRange * (2.0 * juce::jlimit(0.0, 1.0, (double)value) - 1.0));
    else if (action == "pitch.nudge")
        setPitchPercent(pitchPercent() + 0.05 * (double)value);
    else if (action == "tempo.range")
        cycleTempoRange();
    else if (action == "key.up" || action == "key.down" || action == "key.reset")
    {
        const int shift = deck.keyShiftSemitones.load();
        // The shift stays within an octave either way: key.up at 12 remains 12, and key.reset
        // gives 0.
        const int next = action == "key.up"     ? juce::jmin(shift + 1, 12)
                         : action == "key.down" ? juce::jmax(shift - 1, -12)
                                                : 0;
        deck.keyShiftSemitones.exchange(next);
        refreshFromDeck();
    }
    else if (action == "jog.touch")
    {
        if (pressed(value))
        {
            // Grid editing and the needle take precedence over a hand on the wheel. The action
            // still counts as known. Only the press is refused, so a release always gets through.
            if (gridAdjust.load() || gridSlide.load() || needleTouching)
                return true;
            beginSlip();
            deck.setPlatterHeld(true);
            // releaseIdle leaves a bend alone while the platter is held, so the pitch is put back
            // here.
            if (bending)
            {
                deck.setPitch(preBendPitch);
                bending = false;
            }
        }
        else
        {
            deck.setPlatterHeld(false);
            endSlip();
        }
    }
    else if (action == "jog" || action == "jog.scratch")
    {
        if (needleTouching)
            return true;
        if (gridAdjust.load() || gridSlide.load())
            applyGridJog(value);
        else if (action == "jog")
            applyJog(value);
        else
            applyJogScratch(value);
    }
    else if (action == "jog.search")
    {
        // Eight times as coarse as the stopped jog, and it works during play too: 10 steps move
        // 0.8 s.
        if (trackRate() > 0.0)
            seekSeconds(juce::jlimit(0.0, lengthSeconds(), positionSeconds() + 0.08 * value));
    }
    else if (action == "grid.adjust" || action == "grid.slide")
    {
        const bool press = pressed(value);
        (action == "grid.adjust" ? gridAdjust : gridSlide).store(press);
        // Press and release both start afresh, so leftover steps from one hold cannot trigger an
        // edit in the next.
        gridJogAccum = 0.0;
        gridTempoStepDone = false;
        // The wheel now edits the grid, so a record held at this moment is let go.
        if (press && deck.platterHeld.load())
        {
            deck.setPlatterHeld(false);
            scratching = false;
        }
    }
    else if (action == "grid.back")
        gridBackButton.triggerClick();
    else if (action == "grid.forward")
        gridForwardButton.triggerClick();
    else if (action == "grid.set")
        gridSetButton.triggerClick();
    else if (action == "grid.halve")
        gridHalveButton.triggerClick();
    else if (action == "grid.double")
        gridDoubleButton.triggerClick();
    else if (action == "slip")
    {
        slipEnabled = !slipEnabled;
        // Switching slip off in mid-hold cancels the landing: playback goes on from where it is.
        if (!slipEnabled)
            slipping = false;
    }
    else if (action == "needle.touch")
        needleTouched(pressed(value));
    else if (action == "needle" || action == "needle.always")
        applyNeedle(value, action == "needle.always");
    else if (action == "censor")
        setCensorPressed(pressed(value));
    else if (action.startsWith("loop."))
        return applyLoopAction(action);
    else if (action.startsWith("hotcue.") || action.startsWith("pad.") || action.startsWith("mode."))
        return applyPadAction(action, value);
    else
        return false;
    return true;
}

float DeckPanel::controlState(const juce::String& action) const
{
    const int shift = deck.keyShiftSemitones.load();
    if (action == "playpause" || action == "play")
        return lit(isPlaying());
    if (action == "cue")
        return lit(!isPlaying());
    if (action == "sync")
        return lit(syncButton.getToggleState());
    if (action == "master")
        return lit(isMaster);
    if (action == "keylock")
        return lit(deck.isKeylockEnabled());
    if (action == "slip")
        return lit(slipEnabled);
    if (action == "censor")
        return lit(deck.censorOn.load());
    if (action == "key.sync" || action == "key.reset")
        return lit(shift != 0);
    if (action == "key.up")
        return lit(shift >= 1);
    if (action == "key.down")
        return lit(shift < 0);
    if (action == "tempo.range")
        return lit(tempoRange > 8.0);
    // Inverse of the pitch action: with a range of 8, a change of +4 percent gives 0.75.
    if (action == "pitch")
        return (float)juce::jlimit(0.0, 1.0, (pitchPercent() + tempoRange) / (2.0 * tempoRange));
    if (action == "needle.touch")
        return lit(needleTouching);
    if (action == "needle" || action == "needle.always")
    {
        const auto length = lengthSeconds();
        return length > 0.0 ? (float)juce::jlimit(0.0, 1.0, positionSeconds() / length) : 0.0f;
    }
    if (action == "loop.auto" || action == "loop.reloop" || action == "loop.in" || action == "loop.out")
        return lit(deck.loopActive.load());
    if (action == "grid.adjust")
        return lit(gridAdjust.load());
    if (action == "grid.slide")
        return lit(gridSlide.load());
    // The two .led ids each cover a pair of modes and must be tested before the general "mode."
    // branch, which would take them for sampler.
    if (action == "mode.hotcue.led")
        return lit(padMode == hotCue || padMode == loop);
    if (action == "mode.roll.led")
        return lit(padMode == stems || padMode == loopRoll);
    if (action.startsWith("mode."))
    {
        const auto name = action.substring(5);
        const char* names[] = {"hotcue", "loop", "stems", "roll", "slicer"};
        // The names stand in PadMode order, so the index is the mode; a name not in the list keeps
        // sampler.
        int index = sampler;
        for (int i = 0; i < 5; ++i)
            if (name == names[i])
                index = i;
        return lit(padMode == index);
    }
    if (action.startsWith("hotcue."))
    {
        const int n = action.substring(7).getIntValue();
        // Comparing with the number written back rejects ids with extra text: "3.clear" reads as 3
        // but is not "3", so it answers 0.
        if (n < 1 || n > padCount || action.substring(7) != juce::String(n))
            return 0.0f;
        return heldState(n - 1);
    }
    return 0.0f;
}
} // namespace zorvan
