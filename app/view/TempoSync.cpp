/*
 * Locks decks to a master's tempo and beat phase. A sync request toggles the lock: it may first
 * hand the master role to another deck, then checks both beat grids, moves the follower's fader
 * and either shifts a stopped follower or starts a timed catch on a playing one. The end of a
 * catch comes back through the owner's timer and may start the next pass, while a regular tick
 * re-applies the tempo to locked decks or drops their locks. Lock flags and catch records are kept
 * per deck number, at index number minus one.
 */
#include "app/view/TempoSync.h"

#include "app/view/DeckActions.h"
#include "app/view/DeckState.h"
#include "engine/foundation/LogNumbers.h"

#include <cmath>

namespace zorvan
{
namespace
{
// A catch aims to last 1.5 s. At a pitch of 0 that closes up to 90 ms within the 6 % limit; a
// larger error takes longer instead of going faster.
constexpr double catchSeconds = 1.5;
constexpr double maxCatchSpeed = 0.06;
constexpr double settledSeconds = 0.003;
constexpr int lastPass = 3;
constexpr double holdLimitPercent = 8.0;

double ratioOfCents(double cents)
{
    return std::pow(2.0, cents / 1200.0);
}

// x - floor(x): the fraction in 0..1, for negative values too.
double fractionOf(double x)
{
    return x - std::floor(x);
}

void log(const juce::String& text)
{
    juce::Logger::writeToLog(text);
}
} // namespace

// A ratio above 1.5 halves to above 0.75 and one below 0.67 doubles to below 1.34, so neither loop
// undoes the other: 174 against 90 gives 87. The negated tests also catch NaN.
double tempoInOctaveOf(double tempo, double reference)
{
    if (!(tempo > 0.0) || !(reference > 0.0))
        return tempo;
    for (int i = 0; i < 2 && tempo / reference > 1.5; ++i)
        tempo *= 0.5;
    for (int i = 0; i < 2 && tempo / reference < 0.67; ++i)
        tempo *= 2.0;
    return tempo;
}

// Reach must hold masterDeck and setMasterDeck, which are called without a test, and a pointer for
// each deck used; the other hooks may be left empty.
TempoSync::TempoSync(Reach reachToUse) : reach(std::move(reachToUse)) {}

const DeckState& TempoSync::deck(int n) const
{
    return *reach.decks[(size_t)((n >= 2 && n <= 4) ? n : 1) - 1];
}

DeckActions& TempoSync::act(int n) const
{
    return *reach.actions[(size_t)((n >= 2 && n <= 4) ? n : 1) - 1];
}

void TempoSync::moveFader(int n, double percent) const
{
    if (reach.moveFader)
        reach.moveFader(n, percent);
}

void TempoSync::showSync(int n, bool on) const
{
    if (reach.showSync)
        reach.showSync(n, on);
}

int TempoSync::decksOnScreen() const
{
    return reach.fourDecks && reach.fourDecks() ? 4 : 2;
}

void TempoSync::say(const juce::String& text) const
{
    if (reach.status)
        reach.status(text);
}

double TempoSync::analysedTempo(int n) const
{
    const auto beats = deck(n).beats();
    if (!beats.published || !std::isfinite(beats.bpm) || !(beats.bpm > 0.0f))
        return 0.0;
    return beats.bpm;
}

double TempoSync::firstBeat(int n) const
{
    const auto beats = deck(n).beats();
    return beats.published && std::isfinite(beats.firstBeatSeconds) ? beats.firstBeatSeconds : 0.0;
}

double TempoSync::effectiveTempo(int n) const
{
    const auto analysed = analysedTempo(n);
    if (!(analysed > 0.0))
        return 0.0;
    return analysed * ratioOfCents(deck(n).pitchCents());
}

// Two rounds, so that a playing deck wins over a lower-numbered stopped one: with deck 2 stopped,
// deck 4 playing and both analysed on a four-deck screen, deck 1 gets 4. 0 means no other deck on
// screen is analysed.
int TempoSync::referenceDeckFor(int n) const
{
    for (int k = 1; k <= decksOnScreen(); ++k)
        if (k != n && analysedTempo(k) > 0.0 && deck(k).playbackState() == 1)
            return k;
    for (int k = 1; k <= decksOnScreen(); ++k)
        if (k != n && analysedTempo(k) > 0.0)
            return k;
    return 0;
}

// The error is positive when the follower is behind; an early false leaves it untouched.
bool TempoSync::phaseErrorSeconds(int n, double& error) const
{
    const int master = reach.masterDeck();
    if (n < 1 || n > 4 || n == master || deck(master).playbackState() != 1)
        return false;
    const double masterTempo = effectiveTempo(master);
    const double followerTempo = effectiveTempo(n);
    if (!(masterTempo > 0.0) || !(followerTempo > 0.0))
        return false;

    // The master's beat counted in the follower's octave (64 against 128 counts half
    // beats), both in their own track seconds.
    const double octave = tempoInOctaveOf(masterTempo, followerTempo) / masterTempo;
    const double masterBeat = 60.0 / (analysedTempo(master) * octave);
    const double followerBeat = 60.0 / analysedTempo(n);
    const double masterPhase = fractionOf((deck(master).positionSeconds() - firstBeat(master)) / masterBeat);
    const double followerPhase = fractionOf((deck(n).positionSeconds() - firstBeat(n)) / followerBeat);

    // Wrapped to the nearer beat: a master phase of 0.9 and a follower phase of 0.1 differ by 0.8,
    // which becomes -0.2. At 120 BPM that is -0.1 s, so the follower is ahead.
    auto beats = masterPhase - followerPhase;
    if (beats > 0.5)
        beats -= 1.0;
    else if (beats < -0.5)
        beats += 1.0;
    error = beats * followerBeat;
    return std::isfinite(error);
}

void TempoSync::handMasterOver(int from)
{
    const int reference = referenceDeckFor(from);
    if (reference == 0)
    {
        say("deck " + juce::String(from) + " is master and there is nothing else analysed to sync to");
        return;
    }
    // The new master must not follow another deck, so its own lock goes before it takes the role.
    if (isLocked(reference))
        releaseSync(reference, {});
    reach.setMasterDeck(reference);
    log("sync: master moved to deck " + juce::String(reference) + " so deck " + juce::String(from) + " can follow");
}

void TempoSync::syncDeck(int n)
{
    if (n < 1 || n > 4)
        return;
    if (isLocked(n))
    {
        releaseSync(n, "released");
        return;
    }
    if (n == reach.masterDeck())
    {
        handMasterOver(n);
        // Still being the master means no other analysed deck was found, and a deck cannot follow
        // itself.
        if (n == reach.masterDeck())
            return;
    }
    // A master that is hidden, deck 3 or 4 while two are shown, is replaced by deck 1.
    if (reach.masterDeck() > decksOnScreen())
    {
        reach.setMasterDeck(1);
        // Deck 1 may be the deck asking: it follows someone else instead of itself.
        if (n == reach.masterDeck())
        {
            handMasterOver(n);
            if (n == reach.masterDeck())
                return;
        }
    }
    const int master = reach.masterDeck();
    for (const int asked : {n, master})
    {
        if (analysedTempo(asked) > 0.0)
            continue;
        say("sync: deck " + juce::String(asked) + " has no beat grid yet - still analysing?");
        log("sync: needs an analysed beat grid on both decks");
        return;
    }

    const double analysed = analysedTempo(n);
    const double target = tempoInOctaveOf(effectiveTempo(master), analysed);
    // The percentage is relative to the analysed tempo, not the present one: with the master at
    // 174 and a track of 90 the target is 87, so the fader goes to -3.33 %.
    const double percent = (target / analysed - 1.0) * 100.0;
    const double range = reach.faderRange ? reach.faderRange(n) : 8.0;
    if (std::abs(percent) > range)
    {
        const auto part =
            fixedNumber(analysed, 1) + " -> " + fixedNumber(target, 1) + " BPM needs " + fixedNumber(percent, 1) + "%";
        const auto rangeText = "+/-" + juce::String(juce::roundToInt(range)) + "%";
        say("sync: " + part + ", beyond the " + rangeText + " fader");
        log("sync: " + part + ", beyond the " + rangeText + " fader range");
        return;
    }
    // Moved before the phase step, since a catch takes the deck's pitch at its start as the
    // matched speed.
    moveFader(n, percent);

    double error = 0.0;
    const auto& follower = deck(n);
    const double sampleRate = follower.sourceSampleRate();
    if (deck(master).playbackState() != 1 || !(sampleRate > 0.0) || !phaseErrorSeconds(n, error))
    {
        lockWithoutPhase(n, percent);
        return;
    }

    juce::String detail;
    if (follower.playbackState() == 1)
        detail = beginPhaseCatch(n, error, 1);
    else
    {
        // A stopped deck jumps by the error, but not to before the track's start: 10 s and -0.1 s
        // at 44100 Hz give sample 436590.
        const double position = juce::jmax(follower.positionSeconds() + error, 0.0);
        act(n).setPosition((std::int64_t)std::llround(position * sampleRate));
        detail = "phase moved " + fixedNumber(error * 1000.0, 1) + " ms";
    }
    locked[(size_t)n - 1] = true;
    showSync(n, true);
    say("deck " + juce::String(n) + " locked to deck " + juce::String(master) + ": " + fixedNumber(percent, 2) + "%, " +
        detail);
    log("sync: tempo " + fixedNumber(percent, 2) + "%, " + detail);
}

void TempoSync::lockWithoutPhase(int n, double percent)
{
    const auto master = juce::String(reach.masterDeck());
    locked[(size_t)n - 1] = true;
    showSync(n, true);
    say("deck " + juce::String(n) + " locked to deck " + master + " at " + fixedNumber(percent, 2) + "% - deck " +
        master + " is not playing, so phase was left alone");
    log("sync: tempo matched at " + fixedNumber(percent, 2) + "% (reference not playing, phase left alone)");
}

juce::String TempoSync::beginPhaseCatch(int n, double error, int pass)
{
    auto& state = catches[(size_t)juce::jlimit(1, 4, n) - 1];
    state.pitchBeforeCatch = deck(n).pitchCents();
    const double ratio = ratioOfCents(state.pitchBeforeCatch);

    // The track time gained is ratio * speed * duration, solved here for speed. An error of 0.24 s
    // at ratio 1 asks for 16 %, is held to 6 % and so lasts 4 s.
    double speed = error / (ratio * catchSeconds);
    double duration = catchSeconds;
    if (std::abs(speed) > maxCatchSpeed)
    {
        speed = error > 0.0 ? maxCatchSpeed : -maxCatchSpeed;
        duration = std::abs(error) / (maxCatchSpeed * ratio);
    }
    act(n).setPitch((float)(state.pitchBeforeCatch + 1200.0 * std::log2(1.0 + speed)));

    // A new number makes the timer of an earlier catch on this deck fail the test in
    // endPhaseCatch.
    ++state.generation;
    state.active = true;
    state.pass = pass;
    if (reach.scheduleCatchEnd)
        reach.scheduleCatchEnd((int)std::llround(1000.0 * duration), n, state.generation);

    log("sync: deck " + juce::String(n) + " catching " + fixedNumber(error * 1000.0, 1) + " ms at " +
        fixedNumber(speed * 100.0, 2) + "% for " + fixedNumber(duration, 2) + " s (matched ratio " +
        fixedNumber(ratio, 4) + ")");
    return juce::String(error > 0.0 ? "speeding up " : "easing back ") + fixedNumber(std::abs(error) * 1000.0, 1) +
           " ms over " + fixedNumber(duration, 1) + " s";
}

// Reached from the catch's timer and from releaseSync. Both put the pitch back, but only a deck
// that is still locked is measured again.
void TempoSync::endPhaseCatch(int n, int generation)
{
    if (n < 1 || n > 4)
        return;
    auto& state = catches[(size_t)n - 1];
    if (!state.active || generation != state.generation)
        return;
    state.active = false;
    // Back to what the fader shows, which the hold may have moved during the catch.
    const double fader = reach.faderPercent ? reach.faderPercent(n) : 0.0;
    act(n).setPitch((float)(1200.0 * std::log2(1.0 + fader / 100.0)));
    if (!isLocked(n))
        return;

    double error = 0.0;
    if (!phaseErrorSeconds(n, error))
        return;
    log("sync: deck " + juce::String(n) + " pass " + juce::String(state.pass) + " left " +
        fixedNumber(error * 1000.0, 1) + " ms");
    if (std::abs(error) < settledSeconds || state.pass >= lastPass)
        return;
    // The pitch was put back above, so this pass builds on the fader's speed and not on the last
    // catch's.
    beginPhaseCatch(n, error, state.pass + 1);
}

void TempoSync::releaseSync(int n, const juce::String& reason)
{
    if (!isLocked(n))
        return;
    // Cleared before the catch is ended, or endPhaseCatch would still see a lock and could start
    // another pass.
    locked[(size_t)n - 1] = false;
    showSync(n, false);
    endPhaseCatch(n, catches[(size_t)n - 1].generation);
    if (reason.isNotEmpty())
        say("deck " + juce::String(n) + " sync off - " + reason);
}

void TempoSync::holdSyncedDecks()
{
    const int master = reach.masterDeck();
    const double masterTempo = effectiveTempo(master);
    // All four decks are visited even when two are shown, because a lock on a hidden deck has to
    // be dropped.
    for (int i = 1; i <= 4; ++i)
    {
        if (!isLocked(i))
            continue;
        if (i == master)
        {
            releaseSync(i, "it is the master now");
            continue;
        }
        if (!onScreen(i))
        {
            releaseSync(i, "the deck is not on screen");
            continue;
        }
        const double analysed = analysedTempo(i);
        if (!(analysed > 0.0))
        {
            releaseSync(i, "no beat grid on this track");
            continue;
        }
        // Tested on its own, as a master tempo of 0 would come out as -100 % below and be reported
        // as beyond the fader.
        if (!(masterTempo > 0.0))
        {
            releaseSync(i, "the master has no beat grid");
            continue;
        }
        const double percent = (tempoInOctaveOf(masterTempo, analysed) / analysed - 1.0) * 100.0;
        if (std::abs(percent) > holdLimitPercent)
        {
            releaseSync(i, fixedNumber(masterTempo, 1) + " BPM is beyond the +/-8% fader");
            continue;
        }
        const double present = (ratioOfCents(deck(i).pitchCents()) - 1.0) * 100.0;
        if (std::abs(percent - present) > 0.005)
            moveFader(i, percent);
    }
}

// A corrected grid passes whatever the analysis says; otherwise a published result with a
// confidence of at least 0.15 is needed.
bool TempoSync::gridIsTrustworthy(int n) const
{
    if (!onScreen(n))
        return false;
    if (deck(n).gridCorrected())
        return true;
    const auto beats = deck(n).beats();
    return beats.published && beats.confidence >= 0.15f;
}
} // namespace zorvan
