#include "engine/deck/ReadAheadSource.h"

#include <algorithm>

namespace zorvan
{
namespace
{
// What the reader reads in one slice, and how much it keeps ready ahead of the playhead
// before it gives the rest of the thread's time to others.
constexpr int chunkFrames = 8192;
constexpr double urgentSeconds = 0.5;
constexpr int idlePollMs = 4;
// The splitter's lookahead and restart are processed in pieces of this many frames.
constexpr int aheadPiece = 4096;
// A seek in seconds lands up to a frame before the target frame it was meant for.
constexpr int prerollSlack = 64;

void clearRegion(juce::AudioBuffer<float>& buffer, int start, int frames)
{
    if (frames > 0)
        buffer.clear(start, frames);
}
} // namespace

ReadAheadSource::ReadAheadSource(juce::PositionableAudioSource& trackSource, juce::TimeSliceThread& readerThread,
                                 const Layout& layout)
    : juce::TimeSliceClient(), source(trackSource), thread(readerThread), numChannels(std::max(layout.numChannels, 1)),
      aheadFrames(std::max(layout.aheadFrames, chunkFrames)), behindFrames(std::max(layout.behindFrames, 0)),
      readsBehind(layout.liveSplitLevels != nullptr ? wakeFrames - splitterLead : 0),
      readsAhead(layout.liveSplitLevels != nullptr ? splitterLead : 0),
      capacity(aheadFrames + behindFrames + readsBehind + readsAhead + chunkFrames),
      urgentFrames((int)(urgentSeconds * std::max(layout.sampleRate, 8000.0))),
      totalFrames(std::max<std::int64_t>(trackSource.getTotalLength(), 0)),
      jumpTargets(numChannels, std::max(layout.jumpTargetFrames, 2 * splitterLead), splitterLead + prerollSlack),
      stemLevels(layout.liveSplitLevels)
{
    ring.setSize(numChannels, capacity);
    ring.clear();
    if (stemLevels != nullptr && numChannels >= 2)
    {
        splitter = std::make_unique<LiveStemSplitter>();
        splitter->prepare(layout.sampleRate);
        aheadBuffer.setSize(2, aheadPiece);
        restartBuffer.setSize(2, wakeFrames);
    }
    else
    {
        stemLevels = nullptr;
    }
    publishLowestRead();
}

ReadAheadSource::~ReadAheadSource()
{
    thread.removeTimeSliceClient(this);
}

void ReadAheadSource::prepareToPlay(int, double)
{
    if (!registered.exchange(true))
        thread.addTimeSliceClient(this);
}

void ReadAheadSource::releaseResources()
{
    if (registered.exchange(false))
        thread.removeTimeSliceClient(this);
}

//==============================================================================
// Any thread.

void ReadAheadSource::setNextReadPosition(juce::int64 newPosition)
{
    pendingSeek.store(std::max<std::int64_t>(newPosition, 0));
}

juce::int64 ReadAheadSource::getNextReadPosition() const
{
    const auto seek = pendingSeek.load();
    return seek != noSeek ? seek : position.load();
}

//==============================================================================
// Reader thread.

int ReadAheadSource::useTimeSlice()
{
    takeRestartRequest();
    if (fillAhead())
    {
        const auto ready = validEnd.load() - lowestRead.load();
        return ready < urgentFrames ? 0 : 1;
    }
    if (jumpTargets.fillNext(source))
        return 0;
    if (fillBehind())
        return 1;
    return idlePollMs;
}

// An empty range is published before the request counts as taken, so the audio thread
// never reads the old range under the new request.
void ReadAheadSource::takeRestartRequest()
{
    const auto asked = restartsAsked.load();
    if (asked == restartsSeen)
        return;
    restartsSeen = asked;
    const auto start = std::clamp<std::int64_t>(restartFrame.load(), 0, totalFrames);
    fillOrigin = start;
    writeLimit.store(start);
    validEnd.store(start);
    validStart.store(start);
    restartsTaken.store(asked);
}

bool ReadAheadSource::fillAhead()
{
    const auto low = lowestRead.load();
    const auto end = validEnd.load();
    const auto target = std::min(totalFrames, low + readsBehind + readsAhead + aheadFrames);
    if (end >= target)
        return false;
    const auto chunkEnd = std::min(target, end + chunkFrames);

    // Frames up to chunkEnd - capacity are overwritten: out of the valid range first,
    // then make sure the audio thread has not moved back onto them meanwhile.
    writeLimit.store(chunkEnd);
    if (chunkEnd - capacity > lowestRead.load())
    {
        writeLimit.store(end);
        return false;
    }
    readIntoRing(end, (int)(chunkEnd - end));
    validEnd.store(chunkEnd);
    if (validStart.load() < chunkEnd - capacity)
        validStart.store(chunkEnd - capacity);
    filled.signal();
    return true;
}

// After a restart, what lies just before its start: a roll or the slicer may reach back
// there. Those frames are not valid until written, and their ring cells hold nothing
// valid either (they are the frames a whole ring ahead, beyond the valid end).
bool ReadAheadSource::fillBehind()
{
    const auto start = validStart.load();
    const auto floor = std::max(
        {(std::int64_t)0, fillOrigin - behindFrames, validEnd.load() - capacity, start - (std::int64_t)chunkFrames});
    if (floor >= start)
        return false;
    readIntoRing(floor, (int)(start - floor));
    validStart.store(floor);
    return true;
}

void ReadAheadSource::readIntoRing(std::int64_t start, int frames)
{
    const int index = (int)(start % capacity);
    const int first = std::min(frames, capacity - index);
    source.setNextReadPosition(start);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(&ring, index, first));
    if (first < frames)
    {
        source.setNextReadPosition(start + first);
        source.getNextAudioBlock(juce::AudioSourceChannelInfo(&ring, 0, frames - first));
    }
}

//==============================================================================
// Audio thread.

void ReadAheadSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    const int frames = info.numSamples;
    if (frames <= 0 || info.buffer == nullptr)
        return;
    applyPendingSeek();
    const auto at = position.load();

    const int got = readFrames(at, *info.buffer, info.startSample, frames, true);
    for (int channel = numChannels; channel < info.buffer->getNumChannels(); ++channel)
        info.buffer->clear(channel, info.startSample, frames);
    if (got < frames)
    {
        if (!late)
            lateStarts.fetch_add(1);
        late = true;
    }
    else
    {
        late = false;
    }

    if (splitter != nullptr)
        splitLive(info);

    position.store(at + frames);
    jumped = false;
    publishLowestRead();

    // Once the ring holds what the next block needs, the jump target is let go.
    if (claimedSlot >= 0)
    {
        const int needed = frames + readsAhead;
        if (ringFramesFrom(at + frames, needed) == needed)
        {
            jumpTargets.release(claimedSlot);
            claimedSlot = -1;
        }
    }
}

void ReadAheadSource::applyPendingSeek()
{
    auto seek = pendingSeek.load();
    if (seek == noSeek)
        return;
    pendingSeek.compare_exchange_strong(seek, noSeek); // a newer request waits for the next block
    if (seek == position.load())
        return;
    position.store(seek);
    jumped = true;
    late = false;
    publishLowestRead();
    if (claimedSlot >= 0 && jumpTargets.framesFrom(claimedSlot, seek) <= 0)
    {
        jumpTargets.release(claimedSlot);
        claimedSlot = -1;
    }
    // From the frame before the target: the splitter starts over from there.
    if (seek < totalFrames && ringFramesFrom(seek, 1) == 0)
        restartFillAt(seek - (splitter != nullptr ? splitterLead : 0));
}

void ReadAheadSource::restartFillAt(std::int64_t frame)
{
    restartFrame.store(std::max<std::int64_t>(frame, 0));
    restartsAsked.store(++restartsAskedLocal);
}

void ReadAheadSource::publishLowestRead()
{
    lowestRead.store(position.load() - readsBehind);
}

int ReadAheadSource::ringFramesFrom(std::int64_t frame, int frames) const
{
    if (restartsTaken.load() != restartsAskedLocal)
        return 0;
    const auto end = validEnd.load();
    const auto limit = writeLimit.load();
    const auto start = std::max(validStart.load(), limit - capacity);
    if (frame < start || frame >= end)
        return 0;
    return (int)std::min<std::int64_t>(frames, end - frame);
}

// Through the ring's raw samples: the buffer's own copy looks at its "is clear" flag,
// which the reader sets with every chunk it writes.
void ReadAheadSource::copyFromRing(std::int64_t frame, juce::AudioBuffer<float>& dest, int destStart, int frames) const
{
    const int index = (int)(frame % capacity);
    const int first = std::min(frames, capacity - index);
    const int channels = std::min(numChannels, dest.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
    {
        auto* out = dest.getWritePointer(channel, destStart);
        const auto* held = ring.getReadPointer(channel);
        juce::FloatVectorOperations::copy(out, held + index, first);
        if (first < frames)
            juce::FloatVectorOperations::copy(out + first, held, frames - first);
    }
}

// The frames that have audio (or lie outside the track, where silence is the track), in
// order; the first frame that has none and everything after it is silent. The ring
// comes first, then the claimed jump target; only the dry read may claim another.
int ReadAheadSource::readFrames(std::int64_t frame, juce::AudioBuffer<float>& dest, int destStart, int frames,
                                bool mayClaim)
{
    int done = 0;
    while (done < frames)
    {
        const auto at = frame + done;
        int want = frames - done;
        if (at < 0)
        {
            const int silent = (int)std::min<std::int64_t>(want, -at);
            clearRegion(dest, destStart + done, silent);
            done += silent;
            continue;
        }
        if (at >= totalFrames)
        {
            clearRegion(dest, destStart + done, want);
            return frames;
        }
        want = (int)std::min<std::int64_t>(want, totalFrames - at);

        if (const int fromRing = ringFramesFrom(at, want); fromRing > 0)
        {
            copyFromRing(at, dest, destStart + done, fromRing);
            done += fromRing;
            continue;
        }
        if (claimedSlot >= 0)
        {
            if (const int held = std::min(want, jumpTargets.framesFrom(claimedSlot, at)); held > 0)
            {
                jumpTargets.read(claimedSlot, at, dest, destStart + done, held);
                done += held;
                continue;
            }
        }
        if (mayClaim)
        {
            if (claimedSlot >= 0)
                jumpTargets.release(claimedSlot);
            claimedSlot = jumpTargets.claim(at, 1);
            if (claimedSlot >= 0)
                continue;
        }
        clearRegion(dest, destStart + done, frames - done);
        return done;
    }
    return frames;
}

// The dry block is in info; the splitter is fed the track one frame further on. While
// every level is at full and its fade has ended it is not heard, and it sleeps. When a
// level moves it wakes on the audio the ring kept before the playhead, rebuilding its
// history as if it had run all along; after a jump while it is heard it starts over from
// the frame around the new place.
void ReadAheadSource::splitLive(const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer->getNumChannels() < 2)
        return;
    const float gains[4] = {(*stemLevels)[0].load(), (*stemLevels)[1].load(), (*stemLevels)[2].load(),
                            (*stemLevels)[3].load()};
    if (!splitter->isActive(gains))
    {
        splitterAsleep = true;
        return;
    }
    const auto at = position.load();
    if (splitterAsleep || jumped)
    {
        const int count = splitterAsleep ? wakeFrames : 2 * splitterLead;
        readFrames(at + splitterLead - count, restartBuffer, 0, count, false);
        splitter->restart(restartBuffer.getReadPointer(0), restartBuffer.getReadPointer(1), count, gains);
        splitterAsleep = false;
    }

    float* left = info.buffer->getWritePointer(0, info.startSample);
    float* right = info.buffer->getWritePointer(1, info.startSample);
    for (int done = 0; done < info.numSamples;)
    {
        const int piece = std::min(info.numSamples - done, aheadPiece);
        readFrames(at + splitterLead + done, aheadBuffer, 0, piece, false);
        splitter->processAhead(aheadBuffer.getReadPointer(0), aheadBuffer.getReadPointer(1), left + done, right + done,
                               piece, gains);
        done += piece;
    }
}

//==============================================================================
// The rendering thread of an offline render.

bool ReadAheadSource::waitForReadAhead(int frames, int timeoutMs)
{
    applyPendingSeek();
    const auto at = position.load();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)std::max(timeoutMs, 0);
    for (;;)
    {
        const auto needed = std::min<std::int64_t>(frames + readsAhead, totalFrames - at);
        if (needed <= 0 || ringFramesFrom(at, (int)needed) == (int)needed)
            return true;
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return false;
        filled.wait((int)std::min<juce::uint32>(deadline - now, 20));
    }
}
} // namespace zorvan
