#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace zorvan
{
// The opening moments of every place a deck knows it may jump to (its cue point, its
// loop's in point, its eight hot cues), read from the track ahead of time, so that a jump
// there plays at once while the read-ahead refills behind it.
//
// Slot s holds the frames [target - preroll, target + length) of the track. The preroll
// lets the live stem splitter start over from the frame before the target.
//
// Threading contract:
// - Message thread: setTarget.
// - Reader thread (the deck's "zorvan deck reader"): fillNext, which reads the track.
// - Audio thread: claim, framesFrom, read, release. None of them waits, locks or
//   allocates.
// A claimed slot is never written: the reader marks a slot unready before it writes and
// skips it when it is claimed, and the audio thread claims before it checks that the
// slot is still ready. Both steps are sequentially consistent, so at least one side sees
// the other.
class JumpTargetBuffers
{
public:
    static constexpr int cuePointSlot = 0;
    static constexpr int loopInSlot = 1;
    static constexpr int firstHotCueSlot = 2;
    static constexpr int slotCount = firstHotCueSlot + 8;
    static constexpr std::int64_t none = -1;

    // Any thread, before the buffers are shared: allocates every slot.
    JumpTargetBuffers(int numChannels, int lengthFrames, int prerollFrames);

    // Message thread. A target frame of `none` (or below 0) leaves the slot's audio as it
    // is; it is still the track's audio at its place.
    void setTarget(int slot, std::int64_t targetFrame);

    // Reader thread. Reads one slot whose target moved; false when every slot is up to date.
    bool fillNext(juce::PositionableAudioSource& source);

    // Audio thread. A ready slot holding `frame` and the `frames` after it, claimed for
    // reading until release; -1 when none does.
    int claim(std::int64_t frame, int frames);
    // Audio thread, for the claimed slot: how many frames it holds from `frame` on (0 when
    // `frame` lies outside it), and a copy of them into dest from destStart.
    int framesFrom(int slot, std::int64_t frame) const;
    void read(int slot, std::int64_t frame, juce::AudioBuffer<float>& dest, int destStart, int frames) const;
    void release(int slot);

    const int length;
    const int preroll;

private:
    struct Slot
    {
        std::atomic<std::int64_t> wanted{none};
        std::atomic<std::int64_t> ready{none};
        std::atomic<bool> claimed{false};
        std::int64_t claimedTarget = none; // audio thread
        juce::AudioBuffer<float> audio;
    };

    std::array<Slot, slotCount> slots;

    static_assert(std::atomic<std::int64_t>::is_always_lock_free);
};
} // namespace zorvan
