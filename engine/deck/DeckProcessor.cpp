/*
 * Carries out a deck's play, pause, stop and seek commands and renders its audio block by block.
 * process() applies queued requests first, then takes the scratch path or the ordinary one, where
 * renderInto() picks a tempo stage, pullTransport() supplies the audio, and the result goes into
 * the scratch ring and on through the censor. Play, pause and seek from either thread end in the
 * same startPlaying(), pausePlaying() and seekTo(), and transportRunning and transportStopped
 * carry the outcome to the next pull. Blocks stay silent until prepare() has run and a track is
 * loaded. A source may only be replaced between beginSourceSwap() and endSourceSwap().
 */
#include "engine/deck/DeckProcessor.h"

#include "engine/formats/AudioFormats.h"
#include "engine/foundation/StopAndJoin.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace zorvan
{
DeckProcessor::DeckProcessor(int number) : deckNumber(number)
{
    // Built once here so that say() needs no string work on the audio thread. The array holds 15
    // characters and the terminator; snprintf cuts anything longer.
    std::snprintf(logPrefix.data(), logPrefix.size(), "Deck %d: ", number);
    registerAudioFormats(formatManager);
    readerThread->startThread();
    soundTouch = std::make_unique<soundtouch::SoundTouch>();
    soundTouch->setChannels(2);
    soundTouch->setSampleRate(48000);
    // Full level for each stem, so a stem file plays as its complete mix until a level is changed.
    for (auto& level : stemLevels)
        level.store(1.0f);
    resetHotCues();
}

DeckProcessor::~DeckProcessor()
{
    alive->store(false);
    // A load thread still inside prepareTrack uses our format manager and reader
    // thread; it finishes on its own and posts its result, which is then dropped.
    while (preparationsInFlight->load() > 0)
        juce::Thread::sleep(1);
    joinAllAnalysis();
    // Must come before the swap begins: the fade-out that stop() waits for is rendered by a normal
    // block, and during a swap blocks return silence without pulling the transport.
    stop();
    spinTimer.stopTimer();
    // Taken down from the consumer back: the transport lets go of the buffering source, which is
    // freed before the reader source beneath it. The reader thread ends last, because the
    // buffering source still needs it while it is being freed.
    beginSourceSwap();
    transport.setSource(nullptr);
    bufferingSource.reset();
    readerSource.reset();
    endSourceSwap();
    zorvan::stopAndJoin(*readerThread);
}

void DeckProcessor::beginSourceSwap()
{
    // The flag goes up before inProcess is read, while process() raises inProcess before it reads
    // the flag. With these sequentially consistent atomics at least one side sees the other, so no
    // block can slip past into the swap.
    swappingSource.store(true);
    while (inProcess.load())
        std::this_thread::yield();
}

void DeckProcessor::prepare(double sampleRate, int newBlockSize)
{
    deviceSampleRate = sampleRate;
    blockSize = newBlockSize;

    transport.prepareToPlay(newBlockSize, sampleRate);

    soundTouch->setSampleRate((unsigned int)std::max(1.0, sampleRate));
    soundTouch->clear();

    const int block = std::max(newBlockSize, 1);
    // Eight seconds at the device rate, for example 384000 frames at 48000 Hz.
    scratchRing.setSize(maxChannels, std::max(1, (int)(sampleRate * 8.0)), false, false, true);
    scratchRing.clear();
    ringWriteIndex = 0;
    ringFilled = 0;
    publishRingState();

    extendBuffer.setSize(maxChannels, block, false, false, true);
    extendBuffer.clear();
    // Eight channels hold four stereo stems side by side, stem s in channels 2s and 2s + 1. Its
    // length is also the longest single pull that renderDirect() and pullStereo() make.
    pullBuffer.setSize(maxChannels, block, false, false, true);
    // Twice the block, because the stretcher takes and returns interleaved stereo.
    stretchIn.assign((size_t)(2 * block), 0.0f);
    stretchOut.assign((size_t)(2 * block), 0.0f);
    stretchPull.setSize(2, block, false, false, true);
    warmUpStretcher(block);

    varispeedBuffer.setSize(2, 4 * block + 8, false, false, true);
    varispeedBuffer.clear();
    varispeedPrimed = false;
    varispeedFilled = 0;
    varispeedReadPos = 0.0;
    varispeedRatio = 1.0;

    lastPitchCents = 0.0f;
    lastKeylock = false;
    lastKeyShift = 0;
    soundTouchActive = false;
    stretchHeld = 0.0;

    // Set last: process() renders silence until it sees this, so no block meets half-sized
    // buffers.
    prepared.store(true);
}

void DeckProcessor::releaseResources()
{
    // Cleared before the transport gives up its resources, so a later block turns silent instead
    // of pulling from it.
    prepared.store(false);
    transport.releaseResources();
}

//==============================================================================
void DeckProcessor::play()
{
    landIfSpinning();
    startPlaying(false);
}

void DeckProcessor::pause()
{
    landIfSpinning();
    pausePlaying(false);
}

void DeckProcessor::stop()
{
    landIfSpinning();
    // A cue below zero counts as the start of the track.
    const double cue = std::max(cuePointSeconds.load(), 0.0);
    playbackState.store(0);
    // Published at once in track samples: a cue at 2.5 s in a 44100 Hz file gives 110250.
    position.store((std::int64_t)(cue * std::max(sourceSampleRate.load(), 1.0)));
    // Has to finish before the seek below, or the fade-out would play audio from the cue instead
    // of from where the deck was.
    haltTransport(true);
    transport.setPosition(cue);
    log("stop at cue " + fixed(cue, 2) + " s");
}

void DeckProcessor::setPosition(std::int64_t samples)
{
    landIfSpinning();
    seekTo(samples);
}

void DeckProcessor::requestPlay() noexcept
{
    transportRequests.push(TransportRequest{TransportRequest::Kind::play, 0});
}

void DeckProcessor::requestPause() noexcept
{
    transportRequests.push(TransportRequest{TransportRequest::Kind::pause, 0});
}

void DeckProcessor::requestPosition(std::int64_t samples) noexcept
{
    transportRequests.push(TransportRequest{TransportRequest::Kind::position, samples});
}

void DeckProcessor::applyTransportRequests()
{
    TransportRequest request;
    // Requests are taken in the order they were queued, so a position followed by a play starts
    // from the new place.
    while (transportRequests.pop(request))
    {
        landSpinOnAudioThread();
        switch (request.kind)
        {
        case TransportRequest::Kind::play:
            startPlaying(true);
            break;
        case TransportRequest::Kind::pause:
            pausePlaying(true);
            break;
        case TransportRequest::Kind::position:
            seekTo(request.samples);
            break;
        case TransportRequest::Kind::none:
            break;
        }
    }
}

void DeckProcessor::startPlaying(bool onAudioThread)
{
    // Without a track the playback state is left as it was; only the log shows the attempt.
    if (!hasTrack())
    {
        say("play ignored, no track loaded", onAudioThread);
        return;
    }
    playbackState.store(1);
    runTransport();
    say("play", onAudioThread);
}

void DeckProcessor::pausePlaying(bool onAudioThread)
{
    playbackState.store(2);
    // Only the message thread waits for the fade-out; on the audio thread the wait would block the
    // very pull that renders it.
    haltTransport(!onAudioThread);
    say("pause", onAudioThread);
}

void DeckProcessor::seekTo(std::int64_t samples)
{
    // Seeks outside the track land on its nearest end; with no track the total is 0 and so is the
    // result.
    samples = std::clamp<std::int64_t>(samples, 0, totalSamples.load());
    position.store(samples);
    const double rate = sourceSampleRate.load();
    // The transport counts in seconds: sample 88200 at 44100 Hz becomes 2.0 s. Without a source or
    // a known rate only the published position changes.
    if (hasTrack() && rate > 0.0)
        transport.setPosition((double)samples / rate);
    // A halted deck that is moved stays silent: a fade-out still due would play the new
    // place's first samples.
    if (!transportRunning.load())
        transportStopped.store(true);
}

// The framework's transport is started once and then gated here; starting it again is
// needed only after it stopped itself at the end of its stream or lost its source.
void DeckProcessor::runTransport()
{
    transportRunning.store(true);
    transport.start();
}

// The message thread waits, as the framework's own stop does, for the audio thread to
// render the block that fades out (at most a second, for when no audio runs), so that
// what it does next (a seek to the cue, a new source) comes after that block. The audio
// thread never waits: its next pull is that block.
void DeckProcessor::haltTransport(bool waitForFadeOut)
{
    // The exchange makes a repeated halt return at once. If no block was pulled since the last
    // fade-out, transportStopped is still true and the loop below ends without sleeping.
    if (!transportRunning.exchange(false) || !waitForFadeOut)
        return;
    for (int tries = 500; --tries >= 0 && !transportStopped.load();)
        juce::Thread::sleep(2);
}

bool DeckProcessor::transportIsPlaying() const
{
    // Both are needed: the first is this deck's own gate, the second drops when the framework's
    // transport stops itself at the end of its stream.
    return transportRunning.load() && transport.isPlaying();
}

// Every read from the transport comes through here.
void DeckProcessor::pullTransport(const juce::AudioSourceChannelInfo& info)
{
    if (transportRunning.load())
    {
        if (!transport.isPlaying())
            transport.start();
        transport.getNextAudioBlock(info);
        transportStopped.store(false);
        return;
    }
    if (transportStopped.load())
    {
        // Silence without touching the transport, so its position stays where the halt left it.
        info.clearActiveBufferRegion();
        return;
    }
    // The first read after a halt fades the transport's next audio out and clears the
    // rest, as the framework's transport does when it is stopped.
    transport.getNextAudioBlock(info);
    // In a 512-frame block, frames 0 to 255 ramp down and the other 256 are cleared. A 128-frame
    // block ramps over its whole length and nothing is left to clear.
    constexpr int fadeSamples = 256;
    for (int channel = info.buffer->getNumChannels(); --channel >= 0;)
        info.buffer->applyGainRamp(channel, info.startSample, std::min(fadeSamples, info.numSamples), 1.0f, 0.0f);
    if (info.numSamples > fadeSamples)
        info.buffer->clear(info.startSample + fadeSamples, info.numSamples - fadeSamples);
    // Releases a message thread waiting in haltTransport() and makes later pulls silent.
    transportStopped.store(true);
}

double DeckProcessor::getPositionSeconds() const
{
    // While the platter is held or spinning, what is heard comes from the scratch ring, so the
    // transport's own position is not the audible one.
    if (platterHeld.load() || spinning.load())
        return scratchPosition.load();
    return transport.getCurrentPosition();
}

double DeckProcessor::getTrackLengthSeconds() const
{
    return transport.getLengthInSeconds();
}

std::string DeckProcessor::getCurrentTrackPath() const
{
    return trackPath;
}

//==============================================================================
void DeckProcessor::process(float* const* channels, int numSamples, int numChannels)
{
    if (numSamples <= 0)
        return;

    inProcess.store(true);
    // Lowers inProcess on each way out of process(). A return that left it raised would keep
    // beginSourceSwap() waiting for ever.
    struct Leave
    {
        std::atomic<bool>& inside;
        ~Leave() { inside.store(false); }
    } leave{inProcess};
    if (swappingSource.load())
    {
        clearChannels(channels, 0, numSamples, numChannels);
        return;
    }

    // Flags first, then the queued requests: a request is always pushed before the flag
    // that needs it is stored, so a flag seen here has its request in the queue.
    bool scratching = platterHeld.load() || spinning.load();
    applyPlatterRequests();
    // A timecode request lands a spinning platter first.
    applyTransportRequests();
    // Scratching needs the flag both before and after the requests. A touch that arrives in
    // between waits for the next block, when its request is sure to be applied, and a spin that a
    // timecode request just landed goes on to normal playback.
    scratching = scratching && (platterHeld.load() || spinning.load());

    if (!prepared.load() || !hasTrack())
    {
        clearChannels(channels, 0, numSamples, numChannels);
        return;
    }

    if (scratching)
    {
        renderScratch(channels, numSamples, numChannels);
        return;
    }

    const int renderChannels = std::min(numChannels, maxChannels);
    if (loopActive.load() && loopOut.load() > loopIn.load() && sourceSampleRate.load() > 0.0)
        renderLoopSegments(channels, numSamples, numChannels);
    else
        renderInto(channels, numSamples, renderChannels);

    // Recorded after the tempo stage but before the censor, so the ring keeps the uncensored sound
    // at the speed it was heard. A stopped deck adds nothing, which keeps silence from pushing out
    // the last audio.
    if (transportIsPlaying())
        pushToScratchRing(channels, numSamples, numChannels);

    serviceCensorRegions();
    applyCensor(channels, numSamples, numChannels);

    position.store((std::int64_t)(transport.getCurrentPosition() * sourceSampleRate.load()));

    // Moving the state to 0 makes this run once per play. The halt must not wait, since this is
    // the audio thread.
    if (playbackState.load() == 1 && transport.hasStreamFinished())
    {
        playbackState.store(0);
        haltTransport(false);
        endOfTrack.store(true);
    }
}

// Cuts the block where the loop ends. With 0.005 s left before the out point at 48000 Hz, the
// first segment is 240 frames; the transport then jumps to the in point and the remaining 272
// frames of a 512-frame block follow.
void DeckProcessor::renderLoopSegments(float* const* channels, int numSamples, int numChannels)
{
    const double in = loopIn.load();
    const double out = loopOut.load();
    int done = 0;
    // The limit bounds the work that a very short loop can cause in one block; frames still
    // missing after 16 segments are cleared below.
    for (int segment = 0; segment < 16 && done < numSamples; ++segment)
    {
        double p = transport.getCurrentPosition();
        // The 2 ms margin stops a position that reads just short of the in point from causing
        // another seek. Anything earlier jumps into the loop at once.
        if (p < in - 0.002 || p >= out)
        {
            transport.setPosition(in);
            p = in;
        }
        int length = numSamples - done;
        if (out - p > 0.0)
            length = std::min(length, (int)((out - p) * deviceSampleRate));
        // Less than one frame to the out point truncates to 0; one frame is rendered anyway so
        // that each pass moves forward.
        length = std::max(length, 1);
        renderChunk(channels, done, length, numChannels);
        done += length;
    }
    if (done < numSamples)
        clearChannels(channels, done, numSamples - done, numChannels);
}

void DeckProcessor::renderChunk(float* const* channels, int startIndex, int numSamples, int numChannels)
{
    float* offset[maxChannels] = {};
    const int count = std::min(numChannels, maxChannels);
    for (int i = 0; i < count; ++i)
        offset[i] = channels[i] != nullptr ? channels[i] + startIndex : nullptr;
    renderInto(offset, numSamples, count);
}

// Picks the tempo stage: direct at nominal speed and key, varispeed when the key may follow the
// pitch, and the stretcher for keylock or a key shift. Keylock alone at zero pitch still goes
// direct. A stage that is left is reset, so audio it still holds is not played when it is used
// again.
void DeckProcessor::renderInto(float* const* channels, int numSamples, int numChannels)
{
    const float pitch = getPitch();
    const bool lock = keylock.load();
    const int keyShift = keyShiftSemitones.load();

    if (pitch == 0.0f && keyShift == 0)
    {
        if (soundTouchActive)
            resetStretcher();
        if (varispeedPrimed)
            resetVarispeed();
        renderDirect(channels, numSamples, numChannels);
    }
    else if (keyShift == 0 && !lock)
    {
        if (soundTouchActive)
            resetStretcher();
        // Cents to speed: 1200 doubles it, -1200 halves it and 100 gives about 1.059.
        renderVarispeed(channels, numSamples, numChannels, std::pow(2.0, pitch / 1200.0));
    }
    else
    {
        if (varispeedPrimed)
            resetVarispeed();
        renderStretched(channels, numSamples, numChannels, pitch, lock, keyShift);
    }
}

void DeckProcessor::renderDirect(float* const* channels, int numSamples, int numChannels)
{
    if (!stemsLoaded.load())
    {
        transportInto(channels, numChannels, numSamples);
        return;
    }

    // Blocks longer than the prepared size are mixed one pull buffer at a time.
    const int capacity = pullBuffer.getNumSamples();
    // A zero capacity would make each pass advance by nothing and the loop below would never end.
    if (capacity < 1)
    {
        clearChannels(channels, 0, numSamples, numChannels);
        return;
    }
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min(capacity, numSamples - done);
        juce::AudioSourceChannelInfo info(&pullBuffer, 0, n);
        pullTransport(info);
        for (int i = 0; i < numChannels; ++i)
        {
            if (channels[i] == nullptr)
                continue;
            // Output 0 takes the left side of each stem and all other outputs the right: for stem
            // 2 that is pull channel 4 or 5.
            const int side = std::min(i, 1);
            float* out = channels[i] + done;
            std::fill(out, out + n, 0.0f);
            for (int s = 0; s < stemCount; ++s)
                juce::FloatVectorOperations::addWithMultiply(out, pullBuffer.getReadPointer(2 * s + side),
                                                             stemLevels[(size_t)s].load(), n);
        }
        done += n;
    }
}

void DeckProcessor::transportInto(float* const* channels, int numChannels, int numSamples)
{
    // False for zero channels too, so the second path runs and the transport still moves on by the
    // block's length.
    bool allSet = numChannels > 0;
    for (int i = 0; i < numChannels; ++i)
        allSet = allSet && channels[i] != nullptr;

    if (allSet)
    {
        // Refers to the caller's memory; no allocation for up to 32 channels.
        juce::AudioBuffer<float> target(channels, numChannels, numSamples);
        juce::AudioSourceChannelInfo info(&target, 0, numSamples);
        pullTransport(info);
        return;
    }

    // Gaps among the pointers: render into the pull buffer and copy what is wanted.
    const int capacity = pullBuffer.getNumSamples();
    for (int done = 0; done < numSamples && capacity > 0;)
    {
        const int n = std::min(capacity, numSamples - done);
        juce::AudioSourceChannelInfo info(&pullBuffer, 0, n);
        pullTransport(info);
        for (int i = 0; i < numChannels; ++i)
            if (channels[i] != nullptr)
                std::copy_n(pullBuffer.getReadPointer(std::min(i, maxChannels - 1)), n, channels[i] + done);
        done += n;
    }
}

void DeckProcessor::pullStereo(float* left, float* right, int numSamples)
{
    // A longer request is cut to the pull buffer's size and the rest of left and right is not
    // written, so callers must ask for no more than the prepared block.
    const int n = std::min(numSamples, pullBuffer.getNumSamples());
    if (n < 1)
        return;
    juce::AudioSourceChannelInfo info(&pullBuffer, 0, n);
    pullTransport(info);

    if (stemsLoaded.load())
    {
        mixStems(left, right, n);
        return;
    }
    std::copy_n(pullBuffer.getReadPointer(0), n, left);
    std::copy_n(pullBuffer.getReadPointer(1), n, right);
}

// Mixes whatever the last pull left at the start of the pull buffer, so it must directly follow
// that pull. The outputs are zeroed first because the stems are added to them.
void DeckProcessor::mixStems(float* left, float* right, int numSamples) const
{
    std::fill(left, left + numSamples, 0.0f);
    std::fill(right, right + numSamples, 0.0f);
    for (int s = 0; s < stemCount; ++s)
    {
        const float level = stemLevels[(size_t)s].load();
        juce::FloatVectorOperations::addWithMultiply(left, pullBuffer.getReadPointer(2 * s), level, numSamples);
        juce::FloatVectorOperations::addWithMultiply(right, pullBuffer.getReadPointer(2 * s + 1), level, numSamples);
    }
}

// Goes through all the caller's channels, also those past maxChannels, and skips null ones.
void DeckProcessor::clearChannels(float* const* channels, int startIndex, int numSamples, int numChannels)
{
    for (int i = 0; i < numChannels; ++i)
        if (channels[i] != nullptr)
            std::fill(channels[i] + startIndex, channels[i] + startIndex + numSamples, 0.0f);
}

//==============================================================================
double DeckProcessor::transportSeconds() const
{
    return transport.getCurrentPosition();
}

juce::String DeckProcessor::fixed(double value, int decimals)
{
    char text[64];
    // Rounds to the given decimals, so 12.3456 with 2 gives "12.35"; text beyond 63 characters is
    // cut.
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

void DeckProcessor::log(const juce::String& text) const
{
    // Builds strings and writes to the logger directly, which is why audio-thread lines go through
    // say() instead.
    juce::Logger::writeToLog("Deck " + juce::String(deckNumber) + ": " + text);
}

void DeckProcessor::say(const char* text, bool onAudioThread) const
{
    if (onAudioThread)
        realtimeLog.post(logPrefix.data(), text);
    else
        log(text);
}

void DeckProcessor::logCensor(const juce::String& text) const
{
    // These lines start with a lower-case "deck", so a case-sensitive search for the other deck
    // lines misses them.
    juce::Logger::writeToLog("deck " + juce::String(deckNumber) + ": " + text);
}
} // namespace zorvan
