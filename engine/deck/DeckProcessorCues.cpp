/*
 * Manages the cue point, the hot cues and the beat grid of the loaded track. Changes to hot cues
 * go to the track library and, like the cue point, to the buffering source, which keeps audio
 * ready at the places a jump may land. Grid edits write under gridLock, set gridCorrected and then
 * save an override; detection writes the same grid through setDetectedGrid without doing either of
 * the last two. The hot cues are guarded by cueLock, which is released before the library is
 * called.
 */
#include "engine/deck/DeckProcessor.h"

#include "engine/library/database/TrackLibrary.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
bool validSlot(int slot)
{
    return slot >= 0 && slot < DeckProcessor::cueSlots;
}
} // namespace

juce::uint32 DeckProcessor::defaultCueColour(int slot)
{
    static constexpr juce::uint32 palette[8] = {0xffe0402c, 0xffff8800, 0xffffd020, 0xff3ecf6a,
                                                0xff20d0c0, 0xff2f86e0, 0xff8a5cf0, 0xfff050a0};
    // The mask keeps the index within the palette for every slot number: 9 gives entry 1, and -1
    // gives entry 7.
    return palette[slot & 7];
}

void DeckProcessor::setCuePoint(double seconds)
{
    const double length = trackLengthSeconds.load();
    // With a known length the cue is held inside the track, so 200 s in a 180 s track becomes 180
    // s. While the length is still 0, only the lower bound applies.
    seconds = length > 0.0 ? std::clamp(seconds, 0.0, length) : std::max(seconds, 0.0);
    cuePointSeconds.store(seconds);
    refreshJumpTargets();
    log("cue point at " + fixed(seconds, 2) + " s");
}

void DeckProcessor::setCuePointToPlayhead()
{
    setCuePoint(getPositionSeconds());
}

void DeckProcessor::setCue(int slot, const juce::String& name)
{
    setCueAt(slot, getPositionSeconds(), name);
}

// Replaces whatever the slot held, including its colour, which returns to the slot's default. The
// lock covers just the write, so the library save in persistCues does not hold up other users of
// the cues.
void DeckProcessor::setCueAt(int slot, double seconds, const juce::String& name)
{
    if (!validSlot(slot))
        return;
    {
        const juce::ScopedLock lock(cueLock);
        auto& cue = hotCues[(size_t)slot];
        // Only negative times are corrected here; a cue beyond the end is kept as given, and
        // jumpToCue limits it to the track.
        cue.seconds = std::max(seconds, 0.0);
        cue.name = name;
        cue.colour = defaultCueColour(slot);
        cue.set = true;
    }
    refreshJumpTargets();
    persistCues();
    log("cue " + juce::String(slot) + " set at " + fixed(seconds, 3) + " s" +
        (name.isNotEmpty() ? " (" + name + ")" : juce::String()));
}

// Returns a copy made under the lock, so the caller can read it without locking. A slot out of
// range gives a default HotCue.
DeckProcessor::HotCue DeckProcessor::getCue(int slot) const
{
    if (!validSlot(slot))
        return {};
    const juce::ScopedLock lock(cueLock);
    return hotCues[(size_t)slot];
}

void DeckProcessor::clearCue(int slot)
{
    if (!validSlot(slot))
        return;
    {
        const juce::ScopedLock lock(cueLock);
        hotCues[(size_t)slot] = HotCue{};
    }
    refreshJumpTargets();
    persistCues();
}

// The result says whether the slot holds a cue, not whether the playhead moved: with no sample
// rate known, a set cue still returns true.
bool DeckProcessor::jumpToCue(int slot)
{
    const HotCue cue = getCue(slot);
    if (!cue.set)
        return false;
    const double rate = sourceSampleRate.load();
    if (rate > 0.0)
    {
        landIfSpinning();
        // At 44100 Hz a cue at 2.5 s becomes sample 110250. The transport is then given the
        // limited sample count converted back to seconds, so it agrees with the stored position.
        const auto samples = std::clamp<std::int64_t>((std::int64_t)(cue.seconds * rate), 0, totalSamples.load());
        position.store(samples);
        if (hasTrack())
            transport.setPosition((double)samples / rate);
    }
    return true;
}

//==============================================================================
BeatGrid DeckProcessor::getBeatGrid() const
{
    return BeatGrid{gridBpm.load(), gridFirstBeatSample.load()};
}

// Works from the grid in use, so it follows manual corrections. At 120 BPM with the first beat at
// 0.2 s, 1.3 s lies 2.2 beats in, rounds to 2 and returns 1.2 s. Without a grid or a rate the
// input comes back unchanged.
double DeckProcessor::nearestBeatSeconds(double seconds) const
{
    const double bpm = gridBpm.load();
    const double rate = sourceSampleRate.load();
    if (bpm <= 0.0 || rate <= 0.0)
        return seconds;
    const double beat = 60.0 / bpm;
    const double first = (double)gridFirstBeatSample.load() / rate;
    double result = std::round((seconds - first) / beat) * beat + first;
    // Rounding can land before the track: with beats of 0.5 s and the first at 0.4 s, an input of
    // 0 gives -0.1, which one added beat turns into 0.4.
    while (result < 0.0)
        result += beat;
    return result;
}

// Unlike nearestBeatSeconds, this uses the published detection result, so grid corrections do not
// affect it. A beat before the start is returned as 0.
double DeckProcessor::snapToBeat(double seconds) const
{
    const auto beats = getBeatDetection();
    if (beats == nullptr || beats->bpm <= 0.0f)
        return seconds;
    const double beat = 60.0 / beats->bpm;
    const double k = std::round((seconds - beats->firstBeatSeconds) / beat);
    return std::max(k * beat + beats->firstBeatSeconds, 0.0);
}

// The argument is an offset, not a position. Whole beats are added or removed until the first beat
// lies between zero and one beat length: at 120 BPM, 0.1 s nudged by -0.2 s gives -0.1 and ends at
// 0.4 s.
void DeckProcessor::nudgeBeatGrid(double seconds)
{
    const double rate = sourceSampleRate.load();
    if (rate <= 0.0)
        return;
    {
        const juce::ScopedLock lock(gridLock);
        const double bpm = gridBpm.load();
        if (bpm <= 0.0)
            return;
        const double beat = 60.0 / bpm;
        double x = seconds + (double)gridFirstBeatSample.load() / rate;
        while (x < 0.0)
            x += beat;
        while (x >= beat)
            x -= beat;
        gridFirstBeatSample.store((std::int64_t)(x * rate));
    }
    gridCorrected.store(true);
    persistBeatGrid();
}

void DeckProcessor::setDownbeatToPlayhead()
{
    const double rate = sourceSampleRate.load();
    if (rate <= 0.0)
        return;
    const double p = getPositionSeconds();
    {
        const juce::ScopedLock lock(gridLock);
        const double bpm = gridBpm.load();
        if (bpm <= 0.0)
            return;
        const double beat = 60.0 / bpm;
        // Keeps only the playhead's offset within a beat: at 120 BPM, 10.3 s leaves 0.3 s, and
        // counting on from there in steps of 0.5 s meets the playhead again.
        double a = std::fmod(p, beat);
        if (a < 0.0)
            a += beat;
        gridFirstBeatSample.store((std::int64_t)(a * rate));
    }
    gridCorrected.store(true);
    persistBeatGrid();
    log("downbeat set at " + fixed(p, 3) + " s");
}

void DeckProcessor::setBeatGridTempo(double bpm)
{
    // Written so a tempo that is no number is refused too.
    if (!(bpm >= 40.0 && bpm <= 220.0))
        return;
    {
        const juce::ScopedLock lock(gridLock);
        // The first beat stays where it is, so the grid stretches or shrinks around it.
        gridBpm.store((float)bpm);
    }
    gridCorrected.store(true);
    persistBeatGrid();
    log("grid tempo now " + fixed(bpm, 2) + " BPM");
}

// The result must still pass the limits of setBeatGridTempo: halving 120 gives 60, but doubling it
// gives 240, which is refused and leaves the grid as it was.
void DeckProcessor::scaleBeatGridTempo(double factor)
{
    if (factor > 0.0)
        setBeatGridTempo(factor * gridBpm.load());
}

// Copies the filled slots under the lock and saves after releasing it. An empty list is passed on
// as well, so clearing the last cue also reaches the library.
void DeckProcessor::persistCues()
{
    if (trackLibrary == nullptr || trackPath.empty())
        return;
    std::vector<TrackLibrary::StoredCue> cues;
    {
        const juce::ScopedLock lock(cueLock);
        for (int slot = 0; slot < cueSlots; ++slot)
        {
            const auto& cue = hotCues[(size_t)slot];
            if (cue.set)
                cues.push_back(TrackLibrary::StoredCue{slot, cue.seconds, cue.name, cue.colour});
        }
    }
    trackLibrary->saveCues(trackFile(), cues);
}

void DeckProcessor::persistBeatGrid()
{
    const double rate = sourceSampleRate.load();
    if (trackLibrary == nullptr || trackPath.empty() || rate <= 0.0)
        return;
    double bpm = 0.0, first = 0.0;
    {
        const juce::ScopedLock lock(gridLock);
        bpm = gridBpm.load();
        // Saved in seconds, so the stored value does not depend on a sample rate; sample 8820 at
        // 44100 Hz is 0.2 s.
        first = (double)gridFirstBeatSample.load() / rate;
    }
    if (bpm <= 0.0)
        return;
    trackLibrary->saveGridOverride(trackFile(), bpm, first);
    if (onGridCorrected)
        onGridCorrected();
}

void DeckProcessor::restoreBeatGrid()
{
    if (trackPath.empty())
        return;
    restoreBeatGridFor(trackFile());
}

// Takes the file as an argument because the analysis thread calls it for the file it analysed,
// without reading trackPath. The values come from the library, so they are marked as corrected but
// not saved again.
void DeckProcessor::restoreBeatGridFor(const juce::File& track)
{
    const double rate = sourceSampleRate.load();
    if (trackLibrary == nullptr || rate <= 0.0)
        return;
    double bpm = 0.0, first = 0.0;
    if (!trackLibrary->loadGridOverride(track, bpm, first))
        return;
    {
        const juce::ScopedLock lock(gridLock);
        gridBpm.store((float)bpm);
        gridFirstBeatSample.store((std::int64_t)(first * rate));
    }
    gridCorrected.store(true);
    log("using a corrected grid, " + fixed(bpm, 2) + " BPM from " + fixed(first, 3) + " s");
}

// Uses the sample rate passed in, which runAnalysis takes from its own reader. It does not set
// gridCorrected, since nothing was edited by hand.
void DeckProcessor::setDetectedGrid(float bpm, double firstBeatSeconds, double sampleRate)
{
    if (bpm <= 0.0f)
        return;
    const juce::ScopedLock lock(gridLock);
    gridBpm.store(bpm);
    gridFirstBeatSample.store((std::int64_t)(firstBeatSeconds * sampleRate));
}
// Call this after any change to the cue point, the loop start, the hot cues or the source itself,
// because the buffering source holds frame numbers that do not follow by themselves. Empty slots,
// and all targets while the rate is unknown, are sent as none.
void DeckProcessor::refreshJumpTargets()
{
    if (bufferingSource == nullptr)
        return;
    const double rate = sourceSampleRate.load();
    const auto frameAt = [rate](double seconds)
    { return rate > 0.0 ? (std::int64_t)(std::max(seconds, 0.0) * rate) : JumpTargetBuffers::none; };

    bufferingSource->setJumpTarget(JumpTargetBuffers::cuePointSlot, frameAt(cuePointSeconds.load()));
    bufferingSource->setJumpTarget(JumpTargetBuffers::loopInSlot, frameAt(loopIn.load()));
    // The frames are gathered under the lock and handed over after it is released, so the
    // buffering source is never called with cueLock held here.
    std::array<std::int64_t, cueSlots> cues{};
    {
        const juce::ScopedLock lock(cueLock);
        for (size_t slot = 0; slot < hotCues.size(); ++slot)
            cues[slot] = hotCues[slot].set ? frameAt(hotCues[slot].seconds) : JumpTargetBuffers::none;
    }
    for (int slot = 0; slot < cueSlots; ++slot)
        bufferingSource->setJumpTarget(JumpTargetBuffers::firstHotCueSlot + slot, cues[(size_t)slot]);
}
} // namespace zorvan
