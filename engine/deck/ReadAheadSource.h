#pragma once

#include "engine/deck/JumpTargetBuffers.h"
#include "engine/deck/LiveStemSplitter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace zorvan
{
// The track as a deck's transport plays it: read ahead of the playhead on the deck's
// reader thread, kept for a while behind it, with the deck's jump targets held ready
// beside it, and (for a track without a stem file) split live into stems.
//
// Design: one ring of frames indexed by track position, valid over [start, end). The
// reader thread fills it up to `aheadFrames` past the playhead and lets it keep up to
// `behindFrames` of what was played, so a jump back into a loop, a roll or the slicer's
// bar finds its audio where it was. A jump outside the ring restarts the fill at the
// target; the jump target buffers (JumpTargetBuffers) carry the first moments of every
// target the deck knows about until the ring has caught up. A jump nothing covers plays
// silence until the reader arrives; such late starts are counted.
//
// The live stem splitter needs one frame (2048 samples) of the future: it is fed from
// the ring that far ahead of the frames it mixes into, so its processed signal lines up
// with the dry one and the deck's beat stays where its position says. While it is not
// heard (every level at full) it does not run; it wakes on the audio the ring kept.
//
// Threading contract:
// - Audio thread (through the transport): getNextAudioBlock. It never waits, locks or
//   allocates; it applies a requested seek at the start of its next block.
// - Any thread: setNextReadPosition (taken at the start of the next block),
//   getNextReadPosition, getTotalLength, takeLateStarts.
// - Message thread: setJumpTarget; construction, prepareToPlay, releaseResources and
//   destruction (which waits for a read in progress).
// - Reader thread ("zorvan deck reader", through useTimeSlice): reads the track.
// - The rendering thread of an offline render: waitForReadAhead, between blocks.
//
// Between the reader and the audio thread: the reader never writes a frame the audio
// thread may still read. Before it writes a chunk it publishes how far the chunk reaches
// (which takes the overwritten frames out of the valid range) and then checks the
// audio thread's lowest next read; the audio thread publishes that read before it looks
// at the valid range. Both are sequentially consistent, so one of them always sees the
// other.
class ReadAheadSource : public juce::PositionableAudioSource, private juce::TimeSliceClient
{
public:
    using StemLevels = std::array<std::atomic<float>, 4>;

    struct Layout
    {
        int numChannels = 2;
        int aheadFrames = 0;
        int behindFrames = 0;
        int jumpTargetFrames = 0;
        double sampleRate = 0.0;
        // The deck's stem levels when the track is split live; null for a stem file.
        // The deck outlives every block its source renders.
        const StemLevels* liveSplitLevels = nullptr;
    };

    // Any thread (the deck's load thread): allocates everything. `source` and `thread`
    // outlive this object.
    ReadAheadSource(juce::PositionableAudioSource& source, juce::TimeSliceThread& thread, const Layout& layout);
    ~ReadAheadSource() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition(juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return totalFrames; }
    bool isLooping() const override { return false; }

    // Message thread: the frame a jump target slot (JumpTargetBuffers) should hold.
    void setJumpTarget(int slot, std::int64_t frame) { jumpTargets.setTarget(slot, frame); }

    // Offline renders: waits until the next `frames` frames (and the splitter's frame
    // ahead of them) can be played; false when the time ran out.
    bool waitForReadAhead(int frames, int timeoutMs);

    // Any thread: jumps and reads that found no audio ready since the last call.
    int takeLateStarts() { return lateStarts.exchange(0); }

    static constexpr int splitterLead = LiveStemSplitter::frameSize;
    // What a sleeping splitter is woken on: its history's hops before the frame around
    // the playhead and the frame ahead of it.
    static constexpr int wakeFrames =
        2 * LiveStemSplitter::frameSize + LiveStemSplitter::historyFrames * LiveStemSplitter::hopSize;

private:
    int useTimeSlice() override;

    // Reader thread.
    void takeRestartRequest();
    bool fillAhead();
    bool fillBehind();
    void readIntoRing(std::int64_t start, int frames);

    // Audio thread.
    void applyPendingSeek();
    void restartFillAt(std::int64_t frame);
    int ringFramesFrom(std::int64_t frame, int frames) const;
    int readFrames(std::int64_t frame, juce::AudioBuffer<float>& dest, int destStart, int frames, bool mayClaim);
    void copyFromRing(std::int64_t frame, juce::AudioBuffer<float>& dest, int destStart, int frames) const;
    void splitLive(const juce::AudioSourceChannelInfo& info);
    void publishLowestRead();

    juce::PositionableAudioSource& source;
    juce::TimeSliceThread& thread;
    const int numChannels;
    const int aheadFrames;
    const int behindFrames;
    // How far behind and ahead of the playhead the audio thread reads: the splitter's
    // wake-up and its frame of lookahead.
    const int readsBehind;
    const int readsAhead;
    const int capacity;
    const int urgentFrames;
    const std::int64_t totalFrames;
    juce::AudioBuffer<float> ring;
    JumpTargetBuffers jumpTargets;

    // Published by the reader.
    std::atomic<std::int64_t> validStart{0};
    std::atomic<std::int64_t> validEnd{0};
    std::atomic<std::int64_t> writeLimit{0};
    std::atomic<std::uint32_t> restartsTaken{0};
    // Reader thread only.
    std::uint32_t restartsSeen = 0;
    std::int64_t fillOrigin = 0;

    // Published by the audio thread.
    std::atomic<std::int64_t> lowestRead{0};
    std::atomic<std::int64_t> restartFrame{0};
    std::atomic<std::uint32_t> restartsAsked{0};

    // Any thread to the audio thread, and the position every thread reads.
    static constexpr std::int64_t noSeek = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::int64_t> pendingSeek{noSeek};
    std::atomic<std::int64_t> position{0};
    std::atomic<int> lateStarts{0};

    // Audio thread only.
    std::uint32_t restartsAskedLocal = 0;
    int claimedSlot = -1;
    bool late = false;
    bool jumped = false;
    bool splitterAsleep = true;

    // Live split (null for a stem file).
    const StemLevels* stemLevels = nullptr;
    std::unique_ptr<LiveStemSplitter> splitter;
    juce::AudioBuffer<float> aheadBuffer;
    juce::AudioBuffer<float> restartBuffer;

    juce::WaitableEvent filled; // offline renders wait on it
    std::atomic<bool> registered{false};

    static_assert(std::atomic<std::int64_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};
} // namespace zorvan
