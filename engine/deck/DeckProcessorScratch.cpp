/*
 * Plays the deck from a ring of recent audio while the platter is held, spinning after a flick, or
 * braking. The control methods set atomics and queue PlatterRequests; applyPlatterRequests takes
 * these over into the render state, and renderScratch then moves scratchPlayhead through the ring
 * and publishes where it is. A spin ends when the renderer raises landed and the timer sees it,
 * after which finishRelease brings transport, ring and position back together. The spinning flag
 * is cleared by an atomic exchange on landing, so one side alone carries it out.
 */
#include "engine/deck/DeckProcessor.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
constexpr int spinTimerMs = 15;
// Limits the smoothed hand speed and the speed a released spin starts with.
constexpr double maxHandSpeed = 10.0;
// Above this the move counts as a jump and is not played. For a 512-frame block at 48 kHz that is
// a target more than about 0.21 s away.
constexpr double handJumpSpeed = 20.0;
// A release at or below this speed, in either direction, lands at once instead of spinning.
constexpr double flickSpeed = 1.5;
} // namespace

void DeckProcessor::SpinTimer::timerCallback()
{
    deck.serviceSpin();
}

void DeckProcessor::serviceSpin()
{
    // The spin was ended elsewhere, as landSpinOnAudioThread does without touching the timer, so
    // the timer stops here.
    if (!spinning.load())
    {
        spinTimer.stopTimer();
        return;
    }
    // The timecode follower may land the spin on the audio thread at the same moment;
    // whoever clears the flag lands it.
    if (landed.load() && spinning.exchange(false))
    {
        spinTimer.stopTimer();
        landed.store(false);
        finishRelease(true);
    }
}

//==============================================================================
void DeckProcessor::setPlatterHeld(bool held)
{
    if (held == platterHeld.load())
        return;

    if (held)
    {
        // During a spin the audible place is scratchPosition; the transport may already be further
        // on, because filling the ring ahead advances it.
        const double p = spinning.load() ? scratchPosition.load() : transport.getCurrentPosition();
        spinTimer.stopTimer();
        spinning.store(false);
        landed.store(false);
        // Target and position start equal, so the platter stands still until the hand moves it.
        scratchTarget.store(p);
        scratchPosition.store(p);
        handSpeed.store(0.0);
        PlatterRequest touch;
        touch.kind = PlatterRequest::Kind::touch;
        touch.seconds = p;
        // Queued before platterHeld is raised, so a renderer that sees the flag can already find
        // the request.
        platterRequests.push(touch);
        platterHeld.store(true);
        // Needed on a stopped deck too: extendRingForward pulls nothing unless the transport is
        // playing.
        runTransport();

        const int filled = publishedRingFilled.load();
        const double ringEnd = filled > 0 ? publishedRingEnd.load() : p;
        log("platter held at " + fixed(p, 3) + " s, ring covers " +
            fixed(ringEnd - filled / std::max(deviceSampleRate, 1.0), 3) + " to " + fixed(ringEnd, 3) + " s (" +
            juce::String(filled) + " samples), " + (playbackState.load() == 1 ? "playing" : "not playing"));
        return;
    }

    platterHeld.store(false);
    const double speed = handSpeed.load();
    const float peak = publishedScratchPeak.load();
    log("platter released at " + fixed(scratchPosition.load(), 3) + " s, hand was moving at " + fixed(speed, 2) +
        "x, travelled " + fixed(publishedScratchTravelled.load(), 3) + " s, scratch peak " +
        (peak > 0.0f ? fixed(std::max(20.0 * std::log10(peak), -100.0), 1) + " dBFS" : juce::String("SILENT")));

    if (std::abs(speed) <= flickSpeed)
    {
        finishRelease(false);
        return;
    }

    PlatterRequest spin;
    spin.kind = PlatterRequest::Kind::startSpin;
    spin.seconds = -1.0;
    spin.speed = std::clamp(speed, -maxHandSpeed, maxHandSpeed);
    // A playing deck spins back to normal speed, any other deck to rest.
    spin.targetSpeed = playbackState.load() == 1 ? 1.0 : 0.0;
    // Speed change per second: a release at 8x on a playing deck reaches 1x after (8 - 1) / 7 = 1
    // s.
    spin.deceleration = 7.0;
    platterRequests.push(spin);
    braking.store(false);
    // Cleared before spinning is raised, or serviceSpin could take an old landing for this spin's.
    landed.store(false);
    spinning.store(true);
    spinTimer.startTimer(spinTimerMs);
}

void DeckProcessor::scratchTo(double seconds)
{
    if (!platterHeld.load())
        return;
    const double length = transport.getLengthInSeconds();
    scratchTarget.store(std::clamp(seconds, 0.0, std::max(length, 0.0)));
}

void DeckProcessor::scratchBySteps(double steps)
{
    if (!platterHeld.load())
        return;
    const double length = std::max(trackLengthSeconds.load(), 0.0);
    // Each step is 3 ms, added to the last target and not to the playhead, so steps arriving
    // between two blocks add up: ten of them move the target 30 ms.
    scratchTarget.store(std::clamp(scratchTarget.load() + steps * 0.003, 0.0, length));
}

bool DeckProcessor::brake(double seconds)
{
    if (!hasTrack() || playbackState.load() != 1 || platterHeld.load() || spinning.load())
        return false;
    const double p = transport.getCurrentPosition();
    // The slowdown is played from the ring, so without any audio in it there is nothing to brake
    // with.
    if (publishedRingFilled.load() <= 0 || deviceSampleRate <= 0.0)
        return false;

    const double length = std::clamp(seconds, 0.05, 10.0);
    scratchTarget.store(p);
    scratchPosition.store(p);
    handSpeed.store(0.0);
    PlatterRequest request;
    request.kind = PlatterRequest::Kind::startSpin;
    request.seconds = p;
    request.speed = 1.0;
    request.targetSpeed = 0.0;
    // Speed falls from 1 to 0 over the length: 2 s gives 0.5 per second, or 0.005 per 10 ms block.
    request.deceleration = 1.0 / length;
    platterRequests.push(request);

    // Leaving state 1 now makes finishRelease halt the transport when the brake lands, and braking
    // keeps that landing from moving the cue point.
    playbackState.store(2);
    braking.store(true);
    landed.store(false);
    spinning.store(true);
    spinTimer.startTimer(spinTimerMs);
    log("brake at " + fixed(p, 3) + " s over " + fixed(length, 2) + " s");
    return true;
}

void DeckProcessor::landIfSpinning()
{
    // Only the caller that finds the flag set goes on, so a landing done elsewhere is not
    // repeated.
    if (!spinning.exchange(false))
        return;
    spinTimer.stopTimer();
    landed.store(false);
    finishRelease(false);
}

// The audio thread's landing, before a timecode request: it changes the ring directly,
// between blocks, and leaves the spin timer to notice and stop itself.
void DeckProcessor::landSpinOnAudioThread()
{
    if (!spinning.exchange(false))
        return;
    landed.store(false);
    const double a = std::max(scratchPosition.load(), 0.0);
    transport.setPosition(a);
    position.store((std::int64_t)(a * sourceSampleRate.load()));
    rewindRingTo(a);
    scratchPlayhead = a;
    scratchPosition.store(a);
    handSpeed.store(0.0);
    if (playbackState.load() == 1)
        runTransport();
    else
        haltTransport(false);
    braking.store(false);
}

void DeckProcessor::endSpin()
{
    // Drops the spin without landing it: neither the transport nor the ring is moved to where the
    // spin had got.
    spinTimer.stopTimer();
    spinning.store(false);
    landed.store(false);
}

void DeckProcessor::finishRelease(bool fromSpin)
{
    // The transport has to be moved back to the platter, since it was run ahead to fill the ring.
    // The queued land request then cuts the ring at the same second, so that new audio joins on
    // there.
    const double a = std::max(scratchPosition.load(), 0.0);
    transport.setPosition(a);
    position.store((std::int64_t)(a * sourceSampleRate.load()));

    PlatterRequest land;
    land.kind = PlatterRequest::Kind::land;
    land.seconds = a;
    platterRequests.push(land);

    scratchPosition.store(a);
    handSpeed.store(0.0);
    if (playbackState.load() == 1)
        runTransport();
    else
        haltTransport(true);

    // A flick that coasts to rest on a deck that is not playing sets the cue point there. Slow
    // releases and brakes do not, which is why braking is cleared only afterwards.
    if (fromSpin && playbackState.load() != 1 && !braking.load())
        setCuePoint(getPositionSeconds());
    braking.store(false);
}

//==============================================================================
void DeckProcessor::applyPlatterRequests()
{
    PlatterRequest request;
    while (platterRequests.pop(request))
    {
        switch (request.kind)
        {
        case PlatterRequest::Kind::touch:
            scratchPlayhead = request.seconds;
            scratchPeak = 0.0f;
            scratchTravelled = 0.0;
            publishedScratchPeak.store(0.0f);
            publishedScratchTravelled.store(0.0);
            // An empty ring has no end time of its own; it starts at the touch and grows forward
            // from there.
            if (ringFilled == 0)
            {
                ringWriteIndex = 0;
                ringEndSeconds = request.seconds;
            }
            break;
        case PlatterRequest::Kind::startSpin:
            // A negative time means carry on from the present playhead, as after a flick; a brake
            // gives its own start.
            if (request.seconds >= 0.0)
                scratchPlayhead = request.seconds;
            spinSpeed = request.speed;
            spinTargetSpeed = request.targetSpeed;
            spinDeceleration = request.deceleration;
            break;
        case PlatterRequest::Kind::land:
            rewindRingTo(request.seconds);
            scratchPlayhead = request.seconds;
            break;
        case PlatterRequest::Kind::none:
            break;
        }
    }
}

void DeckProcessor::renderScratch(float* const* channels, int numSamples, int numChannels)
{
    const double rate = deviceSampleRate;
    const bool held = platterHeld.load();
    const int n = numSamples;
    const int ringSize = scratchRing.getNumSamples();

    const auto silence = [&]
    {
        // With nothing to play a spin could never reach its target speed, so it is declared landed
        // and the timer can finish it.
        if (!held)
            landed.store(true);
        clearChannels(channels, 0, numSamples, numChannels);
    };

    if (ringSize <= 0)
        return silence();
    if (rate > 0.0 && ringFilled == 0 && held)
        extendRingForward(scratchPlayhead + n / rate, numChannels);
    if (ringFilled == 0 || rate <= 0.0)
        return silence();

    double speed = 0.0;
    if (held)
    {
        const double target = scratchTarget.load();
        // The speed that covers the distance to the target in exactly this block: 0.02 s of track
        // in a 10 ms block is 2x.
        speed = (target - scratchPlayhead) * rate / n;
        // Averages half old and half new, with the new value limited first so that one wild block
        // cannot dominate. From 1x, a block at 3x gives 2x.
        handSpeed.store(0.5 * handSpeed.load() + 0.5 * std::clamp(speed, -maxHandSpeed, maxHandSpeed));
        if (std::abs(speed) > handJumpSpeed)
        {
            // A jump inside an active loop lands inside it too, like every other move.
            double landing = target;
            clampIntoLoop(landing);
            scratchPlayhead = landing;
            scratchPosition.store(std::max(landing, 0.0));
            position.store((std::int64_t)(std::max(landing, 0.0) * sourceSampleRate.load()));
            clearChannels(channels, 0, numSamples, numChannels);
            return;
        }
    }
    else
    {
        const double step = n / rate * spinDeceleration;
        // The last step would overshoot, so the speed snaps to the target. Rendering goes on at
        // that speed until the landing is carried out.
        if (step >= std::abs(spinTargetSpeed - spinSpeed))
        {
            spinSpeed = spinTargetSpeed;
            landed.store(true);
        }
        else
        {
            spinSpeed += spinTargetSpeed > spinSpeed ? step : -step;
        }
        // A backward spin that reaches the start of the track ends there.
        if (scratchPlayhead <= 0.0 && spinSpeed < 0.0)
        {
            scratchPlayhead = 0.0;
            spinSpeed = 0.0;
            landed.store(true);
        }
        scratchTarget.store(std::max(scratchPlayhead, 0.0));
        speed = spinSpeed;
    }

    clampIntoLoop(scratchPlayhead);

    // Only forward motion can run past the ring's end; moving backward reads what is already held.
    if (speed > 0.0)
    {
        double until = scratchPlayhead + n * speed / rate;
        clampIntoLoop(until);
        extendRingForward(until, numChannels);
    }

    const int ringChannels = std::min(maxChannels, numChannels);
    const double increment = speed / rate;
    for (int k = 0; k < n; ++k)
    {
        // Outside the ring the output is silent, but the playhead keeps moving and may come back
        // into covered audio.
        const bool inside = scratchPlayhead >= 0.0 && ringCovers(scratchPlayhead);
        for (int j = 0; j < numChannels; ++j)
        {
            if (channels[j] == nullptr)
                continue;
            float value = 0.0f;
            if (inside && j < ringChannels)
                value = readRing(j, scratchPlayhead, nullptr);
            channels[j][k] = value;
            scratchPeak = std::max(scratchPeak, std::abs(value));
        }
        scratchPlayhead += increment;
        // The playhead stops at a loop edge and does not wrap round to the other one.
        clampIntoLoop(scratchPlayhead);
        scratchTravelled += std::abs(increment);
    }
    // Pulls the target back to the edge, so that steps turned past it need not be undone before
    // the playhead moves the other way.
    if (loopApplies())
        scratchTarget.store(std::clamp(scratchTarget.load(), loopIn.load(), loopOut.load()));

    const double published = std::max(scratchPlayhead, 0.0);
    scratchPosition.store(published);
    position.store((std::int64_t)(published * sourceSampleRate.load()));
    publishedScratchPeak.store(scratchPeak);
    publishedScratchTravelled.store(scratchTravelled);
}

//==============================================================================
void DeckProcessor::pushToScratchRing(const float* const* channels, int numSamples, int numChannels)
{
    const int size = scratchRing.getNumSamples();
    if (size <= 0 || numSamples < 1)
        return;

    const int count = std::min(maxChannels, numChannels);
    for (int c = 0; c < count; ++c)
    {
        if (channels[c] == nullptr)
            continue;
        float* ring = scratchRing.getWritePointer(c);
        int index = ringWriteIndex;
        // Copies in pieces that end at the wrap: 300 samples at index 900 of a 1000-sample ring go
        // in as 100, then 200 from index 0. Each channel starts from the same ringWriteIndex,
        // which moves on only after the last one.
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min(numSamples - done, size - index);
            std::copy_n(channels[c] + done, n, ring + index);
            done += n;
            index = (index + n) % size;
        }
    }
    ringWriteIndex = (int)(((std::int64_t)ringWriteIndex + numSamples) % size);
    ringFilled = std::min(ringFilled + numSamples, size);
    // Takes the transport's time as the end of these samples, so the push must come after they are
    // rendered and before the transport moves again.
    ringEndSeconds = transport.getCurrentPosition();
    publishRingState();
}

void DeckProcessor::publishRingState()
{
    // Atomic copies for setPlatterHeld and brake, which do not read the ring's own fields.
    publishedRingEnd.store(ringEndSeconds);
    publishedRingFilled.store(ringFilled);
}

bool DeckProcessor::ringCovers(double seconds) const
{
    const double rate = deviceSampleRate;
    // The end is excluded: 48000 samples at 48 kHz ending at 10 s cover 9 s up to, but not
    // including, 10 s.
    return scratchRing.getNumSamples() > 0 && rate > 0.0 && ringFilled > 0 && seconds >= 0.0 &&
           ringEndSeconds - ringFilled / rate <= seconds && seconds < ringEndSeconds;
}

float DeckProcessor::readRing(int channel, double seconds, bool* found) const
{
    if (found != nullptr)
        *found = false;
    if (channel < 0 || channel >= maxChannels || !ringCovers(seconds))
        return 0.0f;

    const int size = scratchRing.getNumSamples();
    // Counts back from the write index. With 96000 samples at 48 kHz and the index at 1000, half a
    // second before the end is 1000 - 24000 = -23000, which wraps to 73000.
    double d = std::fmod(ringWriteIndex - deviceSampleRate * (ringEndSeconds - seconds), (double)size);
    if (d < 0.0)
        d += size;
    // Adding size to a tiny negative value can round to size itself, hence the limit.
    const int i = std::min((int)d, size - 1);
    const float* s = scratchRing.getReadPointer(channel);
    if (found != nullptr)
        *found = true;
    return s[i] + (s[(i + 1) % size] - s[i]) * (float)(d - i);
}

void DeckProcessor::rewindRingTo(double seconds)
{
    const int size = scratchRing.getNumSamples();
    const double rate = deviceSampleRate;
    const long long k = std::llround(rate * (ringEndSeconds - seconds));
    // Going back within the held audio drops the newest k samples and keeps the older ones for
    // backward scratching. A time after the end, or before the oldest sample, empties the ring.
    if (size > 0 && rate > 0.0 && k >= 0 && k <= ringFilled)
    {
        // The second modulo is needed because the C++ remainder of a negative number is not
        // positive.
        ringWriteIndex = (int)((((long long)ringWriteIndex - k) % size + size) % size);
        ringFilled -= (int)k;
    }
    else
    {
        ringWriteIndex = 0;
        ringFilled = 0;
    }
    ringEndSeconds = seconds;
    publishRingState();
}

void DeckProcessor::extendRingForward(double untilSeconds, int numChannels)
{
    const double rate = deviceSampleRate;
    const int block = extendBuffer.getNumSamples();
    if (block <= 0 || rate <= 0.0 || !transportIsPlaying() || transport.hasStreamFinished())
        return;

    // One block beyond the request, so the playhead and the following sample used for
    // interpolation stay clear of the excluded end.
    untilSeconds += block / rate;
    const int count = std::min(numChannels, maxChannels);
    float* pointers[maxChannels] = {};
    for (int c = 0; c < count; ++c)
        pointers[c] = extendBuffer.getWritePointer(c);

    // Limits the work in one call to 32 pulls, about 0.34 s of audio with 512-sample blocks at 48
    // kHz.
    for (int i = 0; i < 32 && untilSeconds > ringEndSeconds; ++i)
    {
        renderInto(pointers, block, count);
        pushToScratchRing(pointers, block, count);
        if (transport.hasStreamFinished())
            break;
    }
}
} // namespace zorvan
