/*
 * Runs the view's periodic upkeep on decks and widgets it borrows through `reach`. Its steps poll
 * the decks' state, end flags and beat results, the static helpers turn the readings into text,
 * colours or numbers, and the results go out to labels, the button and callbacks. An unset
 * callback or widget costs only its own step or falls back to a default. Between calls it
 * remembers the tracks noted, the overruns logged and a repaint count, so a repeated call does not
 * mark or log the same thing twice.
 */
#include "app/view/ViewTick.h"

#include "app/theme/Theme.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/LogNumbers.h"

#include <cmath>

namespace zorvan
{
namespace
{
const char* const deckLetters[] = {"A", "B", "C", "D"};
}

ViewTick::ViewTick(Reach reachToUse) : reach(std::move(reachToUse)) {}

// A number outside 1 to 4 gives deck 1. The pointer is not tested, so all four must be set even
// with two decks shown: the played and end steps visit all four.
DeckProcessor& ViewTick::deck(int n) const
{
    return *reach.decks[(size_t)((n >= 2 && n <= 4) ? n : 1) - 1];
}

int ViewTick::decksShown() const
{
    return reach.fourDecks && reach.fourDecks() ? 4 : 2;
}

void ViewTick::forgetPlayed()
{
    for (auto& path : lastPlayedPaths)
        path.clear();
}

void ViewTick::notePlayedTracks()
{
    for (int n = 1; n <= 4; ++n)
    {
        auto& source = deck(n);
        if (source.getPlaybackState() != 1)
            continue;
        const auto path = source.getCurrentTrackPath();
        auto& noted = lastPlayedPaths[(size_t)n - 1];
        // Pausing and resuming a track does not mark it again; playing A, then B, then A marks A
        // twice.
        if (path.empty() || path == noted)
            continue;
        noted = path;
        const auto text = juce::String::fromUTF8(path.c_str());
        if (reach.markPlayed)
            reach.markPlayed(text);
        if (reach.notePlayed)
            reach.notePlayed(text);
    }
}

void ViewTick::stopDecksAtTheirEnd()
{
    for (int n = 1; n <= 4; ++n)
    {
        auto& source = deck(n);
        // The exchange reads and clears the flag in one step, so each end is handled once.
        if (!source.endOfTrack.exchange(false))
            continue;
        // The stop comes before `autoPlayNext`, so it cannot halt a track started by that call.
        source.stop();
        const bool takenOver = reach.autoPlayNext && reach.autoPlayNext(n);
        if (!takenOver && reach.status)
            reach.status(juce::String("deck ") + deckLetters[n - 1] + ": reached the end");
    }
}

int ViewTick::loadPercent(float load)
{
    // Written as a negated test so that NaN also gives 0.
    if (!(load > 0.0f))
        return 0;
    return (int)juce::jmin(999.0, std::floor(100.0 * (double)load));
}

juce::String ViewTick::dspText(float load, int overruns)
{
    auto text = "DSP " + juce::String(loadPercent(load)) + "%";
    if (overruns > 0)
        text << "  " << overruns << "!";
    return text;
}

juce::Colour ViewTick::dspColour(float load)
{
    if (load > 0.75f)
        return theme::danger;
    if (load > 0.5f)
        return theme::accent;
    return theme::textDim;
}

void ViewTick::showAudioLoad()
{
    Load now;
    if (!reach.audioLoad || !reach.audioLoad(now))
        return;
    if (reach.dspLabel != nullptr)
    {
        reach.dspLabel->setText(dspText(now.load, now.overruns), juce::dontSendNotification);
        reach.dspLabel->setColour(juce::Label::textColourId, dspColour(now.load));
    }
    // The log gets only the increase: with 3 logged and 5 now, it reports 2 blocks and a total of
    // 5.
    if (now.overruns > overrunsLogged)
    {
        juce::Logger::writeToLog("audio: " + juce::String(now.overruns - overrunsLogged) + " block(s) over budget (" +
                                 juce::String(loadPercent(now.load)) + "% smoothed, " + juce::String(now.overruns) +
                                 " total)");
        overrunsLogged = now.overruns;
    }
}

juce::String ViewTick::recordingClock(double seconds)
{
    // The cap keeps the cast within int. Minutes are not folded into hours: 3725 seconds reads
    // 62:05.
    const int whole = seconds > 0.0 && std::isfinite(seconds) ? (int)juce::jmin(seconds, 1.0e9) : 0;
    return juce::String::formatted("%d:%02d", whole / 60, whole % 60);
}

void ViewTick::showRecordingClock()
{
    if (reach.recButton == nullptr)
        return;
    if (reach.recorder != nullptr && reach.recorder->isRecording())
        reach.recButton->setButtonText(recordingClock(reach.recorder->getRecordedSeconds()));
    else if (reach.recButton->getButtonText() != "REC")
        reach.recButton->setButtonText("REC");
}

double ViewTick::playingTempo(const DeckProcessor& source)
{
    if (source.getPlaybackState() != 1)
        return 0.0;
    const auto beats = source.getBeatDetection();
    if (beats == nullptr || !std::isfinite(beats->bpm) || !(beats->bpm > 0.0f))
        return 0.0;
    // Pitch is in cents, 1200 to the octave: 120 BPM at +100 plays at about 127.1.
    return beats->bpm * std::pow(2.0, source.getPitch() / 1200.0);
}

double ViewTick::masterTempo() const
{
    // The master deck is asked first even when it is not among the shown decks.
    const auto first = playingTempo(deck(reach.masterDeck ? reach.masterDeck() : 1));
    if (first > 0.0)
        return first;
    for (int n = 1; n <= decksShown(); ++n)
        if (const auto tempo = playingTempo(deck(n)); tempo > 0.0)
            return tempo;
    return 0.0;
}

void ViewTick::showMasterTempo()
{
    if (reach.statusLabel == nullptr)
        return;
    const auto tempo = masterTempo();
    reach.statusLabel->setText(tempo > 0.0 ? "MASTER " + fixedNumber(tempo, 1) + " BPM" : juce::String("MASTER --.-"),
                               juce::dontSendNotification);
    reach.statusLabel->setTooltip({});
}

void ViewTick::repaintStemProgress()
{
    if (!reach.stemJobRunning || !reach.stemJobRunning())
        return;
    if (libraryRepaintCount < 5)
    {
        ++libraryRepaintCount;
        return;
    }
    libraryRepaintCount = 0;
    if (reach.repaintLibrary)
        reach.repaintLibrary();
}

int ViewTick::waveRate() const
{
    bool active = false, playing = false;
    for (int n = 1; n <= decksShown(); ++n)
    {
        const auto& source = deck(n);
        active = active || source.platterHeld.load() || source.spinning.load();
        playing = playing || source.getPlaybackState() == 1;
    }
    // A held or spinning platter outranks plain playback.
    return active ? 60 : (playing ? 30 : 12);
}

int ViewTick::litBeatCell(const DeckProcessor& source)
{
    const auto grid = source.getBeatGrid();
    const double rate = source.sourceSampleRate.load();
    if (!(grid.bpm > 0.0f) || !(rate > 0.0) || !(source.getTrackLengthSeconds() > 0.0))
        return -1;
    const double beat =
        std::floor((source.getPositionSeconds() - (double)grid.firstBeatSample / rate) / (60.0 / (double)grid.bpm));
    if (!std::isfinite(beat))
        return -1;
    // Before the first beat the remainder is negative and wraps: at 120 BPM with the first beat at
    // 0.5 s, position 0 is beat -1, cell 3; position 3.2 s is beat 5, cell 1.
    const auto cell = (int)std::fmod(beat, 4.0);
    return cell < 0 ? cell + 4 : cell;
}
} // namespace zorvan
