/*
 * Covers parts of a track with silence or with reversed audio, and holds the stem levels. The
 * switch, censorOn, is thrown by setCensor for a manual hold or by serviceCensorRegions when the
 * playhead enters a marked region, and censorByRegion records that a region did it. applyCensor
 * follows the switch block by block, fading in and out, and tallies what it covered for the log
 * line written on release. A manual hold can also be captured as a region and collected once
 * through takeCapturedRegion.
 */
#include "engine/deck/DeckProcessor.h"

#include <algorithm>

namespace zorvan
{
void DeckProcessor::setCensorRegions(CensorRegionList regions)
{
    // An empty list is stored as null, so having no regions has a single form.
    if (regions != nullptr && regions->empty())
        regions = nullptr;
    // The audio thread may still hold the list being replaced; keep a reference here so
    // that its last owner is always this thread, never the audio thread.
    auto previous = std::atomic_exchange(&censorRegions, std::move(regions));
    if (previous != nullptr)
        retiredCensorLists.push_back(std::move(previous));
    // A list that still has a reader stays parked, and a later call picks it up once that reader
    // has let go.
    freeRetiredCensorLists();
}

// A use count of 1 means only the retired list still holds it. Since it is no longer in
// censorRegions, nobody can take a new reference, so the count cannot rise again before the erase.
void DeckProcessor::freeRetiredCensorLists()
{
    retiredCensorLists.erase(std::remove_if(retiredCensorLists.begin(), retiredCensorLists.end(),
                                            [](const CensorRegionList& list) { return list.use_count() == 1; }),
                             retiredCensorLists.end());
}

// Call this repeatedly while playing, as it compares the current position with the regions each
// time. It returns at once when the censor is on without a region having started it, so a manual
// hold is left alone.
void DeckProcessor::serviceCensorRegions()
{
    const auto regions = std::atomic_load(&censorRegions);
    if (censorOn.load() && !censorByRegion.load())
        return;

    if (playMarks.load() && regions != nullptr && !regions->empty())
    {
        const double p = transport.getCurrentPosition();
        for (const auto& region : *regions)
        {
            // The start is inside and the end is outside: a region from 10 to 12 s covers 10.0 but
            // not 12.0. Where regions overlap, the first in the list decides the mode.
            if (region.startSeconds <= p && p < region.endSeconds)
            {
                // The mode is written before the switch, so once applyCensor sees censorOn set it
                // also sees the mode that belongs to it.
                censorMode.store(region.reverse ? 1 : 0);
                censorByRegion.store(true);
                censorOn.store(true);
                return;
            }
        }
    }
    // Reached when no region holds the playhead, and also when playMarks is turned off or the list
    // is removed in the middle of a region.
    if (censorByRegion.load())
    {
        censorByRegion.store(false);
        censorOn.store(false);
    }
}

// Keeps its state between blocks: censorMix is the fade level and reverseReadSeconds the backward
// read position. After release it goes on working until the fade is back at zero, then returns
// early.
void DeckProcessor::applyCensor(float* const* channels, int numSamples, int numChannels)
{
    const double rate = deviceSampleRate;
    float target = 0.0f;
    if (censorOn.load())
    {
        if (rate <= 0.0)
            return;
        // The backward read starts where the playhead was in the first block after the press. The
        // flag keeps later blocks from moving that anchor, and the first block after release
        // clears it, so a new press during the fade-out starts from the new position.
        if (!reverseAnchored)
        {
            reverseReadSeconds = transport.getCurrentPosition();
            reverseAnchored = true;
        }
        target = 1.0f;
    }
    else
    {
        if (censorMix <= 0.0f || rate <= 0.0)
            return;
        reverseAnchored = false;
    }

    // A full fade takes 5 ms: at 48000 Hz that is 240 samples, so each sample moves the mix by
    // 1/240. Switching without the fade would click.
    const float step = (float)(1.0 / (0.005 * rate));
    const bool reverse = censorMode.load() == 1;
    const int ringChannels = std::min(numChannels, maxChannels);
    int censored = 0;
    int withoutRing = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        censorMix = target > censorMix ? std::min(censorMix + step, target) : std::max(censorMix - step, target);
        const float mix = censorMix;
        if (reverse)
        {
            bool anyFound = false;
            // Steps back one sample period per output sample, so the ring is read backwards at
            // normal speed. It happens outside the channel loop to keep the channels on the same
            // instant.
            if (mix > 0.0f)
                reverseReadSeconds -= 1.0 / rate;
            for (int j = 0; j < numChannels; ++j)
            {
                if (channels[j] == nullptr)
                    continue;
                bool found = false;
                // Channels beyond the ring's count get a wet signal of zero, so they fade to
                // silence.
                const float wet = j < ringChannels ? readRing(j, reverseReadSeconds, &found) : 0.0f;
                anyFound = anyFound || found;
                channels[j][i] = wet * mix + channels[j][i] * (1.0f - mix);
            }
            if (mix > 0.0f && !anyFound)
                ++withoutRing;
        }
        else
        {
            for (int j = 0; j < numChannels; ++j)
                if (channels[j] != nullptr)
                    channels[j][i] *= 1.0f - mix;
        }
        if (mix > 0.0f)
            ++censored;
    }

    censoredSamples.fetch_add(censored);
    noRingSamples.fetch_add(withoutRing);
    if (reverse && censored > 0)
        reverseReachedSeconds.store(reverseReadSeconds);
}

// A call that repeats the present state is ignored, so the starting time and position of a hold
// survive repeated presses. On release the log compares time held with distance moved: 2.000 s
// held and 2.010 s moved is a difference of 10 ms.
void DeckProcessor::setCensor(bool down)
{
    if (censorOn.load() == down)
        return;
    censorOn.store(down);
    const double p = transport.getCurrentPosition();
    const double t = juce::Time::getMillisecondCounterHiRes();
    const bool reverse = censorMode.load() == 1;

    if (down)
    {
        censorDownMs = t;
        censorDownSeconds = p;
        censoredSamples.store(0);
        noRingSamples.store(0);
        reverseReachedSeconds.store(p);
        logCensor(juce::String("censor down, ") + (reverse ? "reverse" : "silence") + ", at " + fixed(p, 3) + " s");
        return;
    }

    const double held = (t - censorDownMs) / 1000.0;
    const double moved = p - censorDownSeconds;
    // Only a manual hold that ends later in the track than it began becomes a region. Its start is
    // moved earlier by markLeadSeconds and stops at zero: with a lead of 0.25 s, a press at 0.1 s
    // starts at 0.
    if (markWhileHeld.load() && !censorByRegion.load() && p > censorDownSeconds)
    {
        capturedStart = std::max(censorDownSeconds - markLeadSeconds, 0.0);
        capturedEnd = p;
        // Set last, because takeCapturedRegion reads the two bounds only after it has seen this
        // flag.
        capturedReady.store(true);
    }
    juce::String line = "censor up after " + fixed(held, 3) + " s held, record moved " + fixed(moved, 3) +
                        " s (difference " + fixed((moved - held) * 1000.0, 1) + " ms, pitch " + fixed(getPitch(), 0) +
                        " cents), " + juce::String(censoredSamples.load()) + " samples covered";
    if (reverse)
    {
        const double reached = reverseReachedSeconds.load();
        line += ", reverse reached back to " + fixed(reached, 3) + " s (" + fixed(censorDownSeconds - reached, 3) +
                " s behind), " + juce::String(noRingSamples.load()) + " samples with no ring";
    }
    logCensor(line);
}

// The exchange hands out each capture once. With nothing waiting, the result has equal start and
// end, which callers can test for.
DeckProcessor::CensorRegion DeckProcessor::takeCapturedRegion()
{
    if (!capturedReady.exchange(false))
        return CensorRegion{0.0, 0.0, true};
    return CensorRegion{capturedStart, capturedEnd, censorMode.load() == 1};
}

//==============================================================================
void DeckProcessor::setStemLevel(int stem, float level)
{
    // An unknown stem is ignored here, while getStemLevel answers 0 for it, the same value as a
    // stem turned fully down.
    if (stem < 0 || stem >= stemCount)
        return;
    stemLevels[(size_t)stem].store(std::clamp(level, 0.0f, 1.0f));
}

float DeckProcessor::getStemLevel(int stem) const
{
    if (stem < 0 || stem >= stemCount)
        return 0.0f;
    return stemLevels[(size_t)stem].load();
}
} // namespace zorvan
