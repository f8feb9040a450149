/*
 * Mixes from the one playing deck into the next library track: it loads the track onto an idle
 * deck, waits for its beats, starts it near a downbeat and slides the crossfader. service() drives
 * this and has to be called repeatedly, since a call advances at most one phase: 0 idle, 1 waiting
 * for the track, 2 waiting for a downbeat, 3 fading. autoMixDeck is the incoming deck during
 * phases 1 to 3, and autoMixSince is stamped on entering phases 1 and 3, the two that are timed.
 * The decks and actions in Reach must be set; its callbacks are tested before use.
 */
#include "app/view/AutoMix.h"

#include "app/view/DeckActions.h"
#include "app/view/DeckState.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/LogNumbers.h"
#include "engine/library/database/TrackLibrary.h"

#include <cmath>

namespace zorvan
{
namespace
{
const char* const deckLetters[] = {"A", "B", "C", "D"};

double settingSeconds(const char* key, const char* fallback, double lowest, double highest)
{
    // getDoubleValue reads "abc" as 0, as the rule asks; a non-finite value reads as 0 too.
    auto value = appSettings().getValue(key, fallback).getDoubleValue();
    if (!std::isfinite(value))
        value = 0.0;
    // Text that is no number has become 0 by now and ends at the lowest limit: "abc" as the
    // lead-in gives 5 s.
    return juce::jlimit(lowest, highest, value);
}

juce::String fileNameOf(const std::string& path)
{
    // A path without a slash comes back whole.
    return juce::String::fromUTF8(path.c_str()).fromLastOccurrenceOf("/", false, false);
}

void log(const juce::String& text)
{
    juce::Logger::writeToLog(text);
}
} // namespace

double autoMixLeadSeconds()
{
    return settingSeconds("autoMixLeadSeconds", "20", 5.0, 120.0);
}

double autoMixFadeSeconds()
{
    return settingSeconds("autoMixFadeSeconds", "8", 1.0, 60.0);
}

AutoMix::AutoMix(Reach reachToUse) : reach(std::move(reachToUse)) {}

const DeckState& AutoMix::deck(int n) const
{
    // Numbers outside 1..4 select deck 1, so the 0 that autoMixDeck holds while idle cannot index
    // outside the array.
    return *reach.decks[(size_t)((n >= 2 && n <= 4) ? n : 1) - 1];
}

DeckActions& AutoMix::act(int n) const
{
    return *reach.actions[(size_t)((n >= 2 && n <= 4) ? n : 1) - 1];
}

juce::uint32 AutoMix::now() const
{
    // A clock supplied by the owner replaces the system's millisecond counter.
    return reach.now ? reach.now() : juce::Time::getMillisecondCounter();
}

void AutoMix::say(const juce::String& text) const
{
    if (reach.status)
        reach.status(text);
}

// Forgets the mix in progress but leaves `on` and the decks as they are; a track already loaded
// stays loaded.
void AutoMix::clear()
{
    autoMixPhase = 0;
    autoMixDeck = 0;
}

juce::String AutoMix::toggle()
{
    on = !on;
    // Auto play is switched off when auto mix comes on, and is not brought back when auto mix goes
    // off.
    if (on && reach.autoPlayOff)
        reach.autoPlayOff();
    // Runs in both directions. Switching off during a fade drops phase 3, so the master deck is
    // not handed over for that mix.
    clear();
    const auto lead = shortNumber(autoMixLeadSeconds());
    log(on ? "automix: on, lead-in " + lead + " s, fade " + shortNumber(autoMixFadeSeconds()) + " s"
           : juce::String("automix: off"));
    if (reach.refreshButton)
        reach.refreshButton();
    return on ? "auto mix on - the next track comes in " + lead + "s before the end" : juce::String("auto mix off");
}

// Returns the in and out marks in seconds. A negative value means there is no mark, which is what
// the callers test for.
std::pair<double, double> AutoMix::mixPointsFor(const DeckState& source) const
{
    const auto path = juce::String::fromUTF8(source.trackPath().c_str());
    // A streaming key is no file: it has no mix points.
    if (reach.library == nullptr || !reach.library->isOpen() || !juce::File::isAbsolutePath(path))
        return {-1.0, -1.0};
    const auto points = reach.library->loadMixPoints(juce::File(path));
    return {points.inSeconds, points.outSeconds};
}

void AutoMix::service()
{
    if (!on)
        return;
    // Has to come before the count of playing decks: both decks play during a fade, and that count
    // would clear the mix before the master is handed over.
    if (autoMixPhase == 3)
    {
        const auto fadeMs = (juce::uint32)(int)(autoMixFadeSeconds() * 1000.0);
        // The extra half second lets the slide finish first: a fade of 8 s is over after 8500 ms.
        if (since() <= fadeMs + 500)
            return;
        log("automix: fade finished, deck " + juce::String(autoMixDeck) + " is master");
        if (autoMixDeck >= 1 && autoMixDeck <= 4 && reach.setMasterDeck)
            reach.setMasterDeck(autoMixDeck);
        clear();
        return;
    }

    const int shown = reach.fourDecks && reach.fourDecks() ? 4 : 2;
    int playing = 0, count = 0;
    for (int n = 1; n <= shown; ++n)
        if (deck(n).playbackState() == 1)
        {
            playing = n;
            ++count;
        }
    // With no deck playing, or with several, there is no single outgoing track. A load or wait in
    // progress is forgotten as well, for example when the incoming deck is started by hand.
    if (count != 1)
    {
        clear();
        return;
    }

    const auto& outgoing = deck(playing);
    const double length = outgoing.lengthSeconds();
    if (!(length > 0.0))
        return;
    const double position = outgoing.positionSeconds();
    // Pitch in cents becomes a speed factor, so `remaining` is in real seconds: at +100 cents the
    // factor is about 1.059 and 60 s of track last about 56.6 s. The lower bound of 0.01 keeps the
    // division away from zero.
    const double ratio = std::pow(2.0, outgoing.pitchCents() / 1200.0);
    const double remaining = (length - position) / juce::jmax(ratio, 0.01);
    const double mixOut = mixPointsFor(outgoing).second;
    // A mix out mark replaces the lead-in time altogether and is compared with the position in the
    // track, so pitch does not matter there.
    const bool due = mixOut >= 0.0 ? position >= mixOut : remaining <= autoMixLeadSeconds();
    // Holds for phases 1 and 2 too: seeking the outgoing track back to before the point pauses the
    // mix without clearing it.
    if (!due)
        return;

    if (autoMixPhase == 0)
        loadNext(playing, remaining);
    else if (autoMixPhase == 1)
        awaitTrack();
    else if (autoMixPhase == 2)
        cue(playing);
}

void AutoMix::loadNext(int playing, double remaining)
{
    const int shown = reach.fourDecks && reach.fourDecks() ? 4 : 2;
    int incoming = 0;
    // Takes the lowest deck that is not playing. A track standing paused there is replaced.
    for (int n = 1; n <= shown && incoming == 0; ++n)
        if (n != playing && deck(n).playbackState() != 1)
            incoming = n;
    if (incoming == 0)
    {
        say("auto mix: no free deck to bring the next track in on");
        log("automix: no idle deck - turning off");
        // Left on, the phase would still be 0 and the next due call would try and complain again.
        on = false;
        if (reach.refreshButton)
            reach.refreshButton();
        return;
    }
    // Has to be read before the load: awaitTrack recognises the new track by a path that differs
    // from this one.
    autoMixPrevPath = deck(incoming).trackPath();
    // The selection moves first, so the row after the current one is loaded.
    if (reach.moveSelection)
        reach.moveSelection(1);
    if (reach.loadSelected)
        reach.loadSelected(incoming);
    autoMixDeck = incoming;
    autoMixPhase = 1;
    autoMixSince = now();
    log("automix: deck " + juce::String(playing) + " has " + fixedNumber(remaining, 1) +
        " s left - loading the next track onto deck " + juce::String(incoming));
    say(juce::String("auto mix: bringing the next track in on deck ") + deckLetters[incoming - 1]);
}

void AutoMix::awaitTrack()
{
    const auto& incoming = deck(autoMixDeck);
    const auto path = incoming.trackPath();
    const bool arrived = !path.empty() && path != autoMixPrevPath;
    const double length = incoming.lengthSeconds();
    const auto beats = incoming.beats();
    const bool analysed = beats.published && std::isfinite(beats.bpm) && beats.bpm > 0.0f;
    if (arrived && length > 0.0 && analysed)
    {
        // A deck that is already locked is left alone. A refused sync does not stop the mix; it is
        // only logged.
        if (reach.isLocked && !reach.isLocked(autoMixDeck) && reach.syncDeck)
            reach.syncDeck(autoMixDeck);
        const bool locked = reach.isLocked && reach.isLocked(autoMixDeck);
        log("automix: deck " + juce::String(autoMixDeck) + " loaded " + fileNameOf(path) + " (" +
            fixedNumber(length, 1) + " s), sync " + (locked ? "locked" : "REFUSED") + " - waiting for a downbeat");
        autoMixPhase = 2;
        return;
    }
    // Counted from the moment loadNext asked for the track.
    if (since() <= 10000)
        return;
    say("auto mix: no beat grid yet - mixing without matching tempo");
    const auto head = "automix: deck " + juce::String(autoMixDeck) + " still has no grid after 10 s";
    if (arrived)
    {
        log(head + " - going ahead unmatched");
        // The track is there but has no usable beats, so it goes on without sync.
        autoMixPhase = 2;
    }
    else
    {
        log(head + " and no track either - giving up");
        // Back to phase 0 with auto mix still on, so the next due call moves the selection on and
        // tries another track.
        clear();
    }
}

void AutoMix::cue(int playing)
{
    const auto& outgoing = deck(playing);
    const auto grid = outgoing.grid();
    const double rate = outgoing.sourceSampleRate();
    // An outgoing track without a grid has no downbeat to wait for, and the incoming deck starts
    // at once.
    if (grid.bpm > 0.0f && rate > 0.0)
    {
        // Beats since the grid's first beat. At 120 BPM with the first beat at 0.5 s, position
        // 10.55 s is 10.05 / 0.5 = 20.1 beats, which is 0.1 into a bar of four.
        const double beats =
            (outgoing.positionSeconds() - (double)grid.firstBeatSample / rate) / (60.0 / (double)grid.bpm);
        auto bar = std::fmod(beats, 4.0);
        // Ahead of the first beat fmod gives a negative result: -0.1 becomes 3.9, which is just
        // before a downbeat.
        if (bar < 0.0)
            bar += 4.0;
        // The window is 0.4 beats wide, 200 ms at 120 BPM. service() has to be called more often
        // than that, or a downbeat can pass unseen.
        if (!(bar < 0.2 || bar > 3.8))
            return;
    }

    const auto& incoming = deck(autoMixDeck);
    const double incomingRate = incoming.sourceSampleRate();
    const double mixIn = mixPointsFor(incoming).first;
    if (mixIn >= 0.0 && incomingRate > 0.0)
    {
        const double snapped = incoming.nearestBeatSeconds(mixIn);
        // Positions are set in samples at the source's own rate, so the seconds are multiplied by
        // it. This comes before startIncoming, which corrects the phase from the new position.
        act(autoMixDeck).setPosition((std::int64_t)std::llround(snapped * incomingRate));
        log("automix: deck " + juce::String(autoMixDeck) + " starting at its mix in mark, " + fixedNumber(mixIn, 2) +
            " s snapped to " + fixedNumber(snapped, 2) + " s");
    }
    startIncoming();

    const double fade = autoMixFadeSeconds();
    // Decks 2 and 4 are faded in towards 1.0, decks 1 and 3 towards 0.0.
    if (reach.slideCrossfader)
        reach.slideCrossfader(autoMixDeck == 2 || autoMixDeck == 4 ? 1.0 : 0.0, fade);
    log("automix: started deck " + juce::String(autoMixDeck) + " on a downbeat, fading over " + fixedNumber(fade, 1) +
        " s");
    autoMixPhase = 3;
    autoMixSince = now();
    say("auto mix: fading over " + shortNumber(fade) + "s");
}

// The sync placed the incoming deck while the master played on; it goes back onto the
// master's beat just before it starts. Before its start a track has nothing to go back
// to, so it goes one beat on instead.
void AutoMix::startIncoming()
{
    const auto& incoming = deck(autoMixDeck);
    const double rate = incoming.sourceSampleRate();
    double error = 0.0;
    if (reach.isLocked && reach.isLocked(autoMixDeck) && rate > 0.0 && reach.phaseError &&
        reach.phaseError(autoMixDeck, error))
    {
        const auto beats = incoming.beats();
        // The error is in seconds and is added to the position. From 0.1 s with an error of -0.3
        // the target is -0.2, and at 120 BPM one beat of 0.5 s brings it to 0.3.
        double target = incoming.positionSeconds() + error;
        if (target < 0.0 && beats.published && beats.bpm > 0.0f)
            target += 60.0 / (double)beats.bpm;
        // Without a usable tempo, or if one beat is not enough, a negative target ends at the
        // start of the track.
        act(autoMixDeck).setPosition((std::int64_t)std::llround(juce::jmax(target, 0.0) * rate));
    }
    // Plays in every case; an unlocked deck starts from where it stands.
    act(autoMixDeck).play();
}
} // namespace zorvan
