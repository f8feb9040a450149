/*
 * Passes short stretches of track audio from the thread that reads them to the one that plays
 * them. setTarget only records a wish; fillNext compares it with what each slot holds and reads at
 * most one slot per call. claim then pins a filled slot, which framesFrom and read use until
 * release.
 */
#include "engine/deck/JumpTargetBuffers.h"

#include <algorithm>

namespace zorvan
{
JumpTargetBuffers::JumpTargetBuffers(int numChannels, int lengthFrames, int prerollFrames)
    : length(std::max(lengthFrames, 1)), preroll(std::max(prerollFrames, 0))
{
    for (auto& slot : slots)
    {
        slot.audio.setSize(std::max(numChannels, 1), preroll + length);
        slot.audio.clear();
    }
}

void JumpTargetBuffers::setTarget(int slot, std::int64_t targetFrame)
{
    if (slot < 0 || slot >= slotCount)
        return;
    slots[(size_t)slot].wanted.store(targetFrame < 0 ? none : targetFrame);
}

bool JumpTargetBuffers::fillNext(juce::PositionableAudioSource& source)
{
    for (auto& slot : slots)
    {
        const auto wanted = slot.wanted.load();
        if (wanted == none || slot.ready.load() == wanted)
            continue;
        // Done even for a claimed slot: it takes no new claims, while its holder plays on by
        // claimedTarget.
        slot.ready.store(none);
        if (slot.claimed.load())
            continue; // being played from; filled once it is let go
        source.setNextReadPosition(wanted - preroll);
        const juce::AudioSourceChannelInfo info(&slot.audio, 0, slot.audio.getNumSamples());
        source.getNextAudioBlock(info);
        // Stores the target loaded above, so one that moved during the read still differs and is
        // filled by a later call.
        slot.ready.store(wanted);
        return true;
    }
    return false;
}

int JumpTargetBuffers::claim(std::int64_t frame, int frames)
{
    for (int index = 0; index < slotCount; ++index)
    {
        auto& slot = slots[(size_t)index];
        const auto target = slot.ready.load();
        // With target 1000, preroll 100 and length 500, a request for 100 frames fits from 900 up
        // to 1400.
        if (target == none || frame < target - preroll || frame + frames > target + length)
            continue;
        slot.claimed.store(true);
        if (slot.ready.load() == target)
        {
            slot.claimedTarget = target;
            return index;
        }
        slot.claimed.store(false);
    }
    return -1;
}

int JumpTargetBuffers::framesFrom(int slot, std::int64_t frame) const
{
    if (slot < 0 || slot >= slotCount)
        return 0;
    const auto target = slots[(size_t)slot].claimedTarget;
    if (target == none || frame < target - preroll || frame >= target + length)
        return 0;
    return (int)(target + length - frame);
}

void JumpTargetBuffers::read(int slot, std::int64_t frame, juce::AudioBuffer<float>& dest, int destStart,
                             int frames) const
{
    const auto& held = slots[(size_t)slot];
    // Index 0 holds target - preroll. Nothing is checked here, so the caller must first bound
    // frames by framesFrom.
    const int offset = (int)(frame - (held.claimedTarget - preroll));
    const int channels = std::min(dest.getNumChannels(), held.audio.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
        dest.copyFrom(channel, destStart, held.audio, channel, offset, frames);
}

void JumpTargetBuffers::release(int slot)
{
    if (slot < 0 || slot >= slotCount)
        return;
    auto& held = slots[(size_t)slot];
    held.claimedTarget = none;
    // From here the reader may overwrite the audio.
    held.claimed.store(false);
}
} // namespace zorvan
