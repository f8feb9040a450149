#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace zorvan
{
// Short samples played on top of the mix: a growing row of slots, each holding up to
// 60 s of stereo audio that plays one-shot or looping, optionally scaled by the sample
// gain of the deck that triggered it; 30-second takes recorded from a live source; and
// a bank folder of sample files loaded at engine start and saved back in slot order.
//
// Threading contract:
// - Audio thread: process(), getOutput(), channelData(), captureBlock(). They never
//   allocate, lock, log or wait.
// - Message thread: everything else. prepare() only while the device is stopped.
// - Shared without locks: the per-slot flags, position and deck, the gains, meter,
//   destination mask, record counters and renderPasses are atomics. The audio thread
//   reads a slot's audio only while the slot plays, so whatever replaces or moves audio
//   stops the slot first and, when it was playing, waits for the render pass to end.
// - The audio thread walks the slots through a published table of slot addresses
//   (deque elements never move). Adding a slot fills a spare entry of the table and
//   then raises its count; only when the table is full is a larger one published, and
//   the old one is freed on the message thread once two render passes have passed.
class Sampler
{
public:
    struct Slot
    {
        juce::AudioBuffer<float> audio; // 2 channels; 0 samples when empty
        juce::String name;
        double sampleRate = 0.0;           // the sample's own rate; 0 when empty
        std::atomic<double> position{0.0}; // in samples of the sample, fractional
        std::atomic<bool> playing{false};
        std::atomic<bool> looping{false};
        std::atomic<int> deck{0}; // 1..4 applies that deck's sample gain
        juce::File file;          // empty for a take that was never saved
    };

    Sampler();
    ~Sampler();

    // ---- Audio thread ------------------------------------------------------------
    // Renders every playing slot. numSamples must not exceed 2 x max(64, prepared block
    // size); a longer block renders nothing.
    void process(int numSamples);
    // Left output for channel 0 or less, right for 1. Null before prepare().
    const float* getOutput(int channel) const;
    const float* channelData(int channel) const { return getOutput(channel); }
    // Appends a block to the running take; a mono source fills both sides.
    void captureBlock(const float* const* channels, int numChannels, int numSamples);
    // Any thread: a take is running.
    bool isRecording() const { return recording.load(); }
    // Any thread: the slot a take is being recorded onto, -1 when none.
    int recordingSlot() const { return recordSlot.load(); }

    // ---- Message thread ----------------------------------------------------------
    void prepare(double sampleRate, int blockSize);
    void stopAll();
    void trigger(int slot, int deck);
    void stop(int slot);
    bool isPlaying(int slot) const;
    bool isLooping(int slot) const;
    bool hasSample(int slot) const;
    void setLooping(int slot, bool shouldLoop);
    juce::String getName(int slot) const;
    void setName(int slot, const juce::String& name);
    double getLengthSeconds(int slot) const;
    void setDeckGain(int deck, float gain);
    float getDeckGain(int deck) const;
    int getNumSlots() const;
    // The memory the slots' audio takes (a 60 s stereo sample at 48 kHz is 22 MB); the
    // log gives it after every load, take and clear, so a long run can tell what the
    // user chose to hold from what the program grew by itself.
    juce::int64 heldAudioBytes() const;
    // Logs what a slot now holds and what all the slots hold, after a load a user asked for.
    void logLoaded(int slot) const;
    int addSlot();
    void growTo(int count);
    void clearSlot(int slot);
    void clearBank();
    bool load(int slot, const juce::File& file);
    // Writes to a temporary file beside the target and replaces the target only once
    // every sample is safely written.
    bool saveSlot(int slot, const juce::File& file) const;
    bool startRecording(int slot);
    bool stopRecording();
    double getRecordedSeconds() const;
    int loadBank();
    bool saveBank();
    bool moveSlot(int from, int to);
    void waitForRenderPass() const;

    // Any thread.
    static juce::File recordingsFolder();
    static juce::File bankFolder();
    static juce::String displayNameFor(const juce::File& file);

private:
    // "the slots hold 23.4 MB of sample audio", for the log.
    juce::String describeHeldAudio() const;

    // The slots as the audio thread sees them. Entries below `count` are final.
    struct SlotTable
    {
        explicit SlotTable(int capacity) : capacity(capacity), entries(new Slot*[(size_t)capacity]) {}
        const int capacity;
        std::unique_ptr<Slot*[]> entries;
        std::atomic<int> count{0};
    };

    struct RetiredTable
    {
        std::unique_ptr<SlotTable> table;
        int retiredAtPass = 0;
    };

    // What moves with a slot when slots are reordered; deck and position stay behind.
    struct SlotContent
    {
        juce::AudioBuffer<float> audio;
        juce::String name;
        double sampleRate = 0.0;
        juce::File file;
        bool looping = false;
    };

    bool isValidSlot(int slot) const;
    Slot* appendSlot();
    void freeRetiredTables();
    // Stops and rewinds slots [first, last]; true when any of them was playing.
    bool stopRange(int first, int last);
    // As stopRange, then waits until no render pass reads those slots any more.
    void stopAndSettle(int first, int last);
    // Stops and rewinds one slot and makes sure the audio thread no longer reads it.
    void stopForReplacement(Slot& slot);
    void renderSlot(Slot& slot, float* left, float* right, int numSamples, float& peak);
    SlotContent takeContent(Slot& slot);
    void putContent(Slot& slot, SlotContent&& content);
    juce::File nextReorderFile(int& counter, const juce::String& extension) const;
    static juce::Array<juce::File> listBankFiles();

public:
    // Shared with the screens and the shell's bus routing; any thread.
    std::atomic<float> gainDb{0.0f};    // output level
    std::atomic<float> meterPeak{0.0f}; // decaying peak of the left output
    std::atomic<int> destinations{7};   // also to: 1 master, 2 booth, 4 broadcast

private:
    std::atomic<int> renderPasses{0};
    std::deque<Slot> slots;
    juce::AudioBuffer<float> recordBuffer; // 2 x 30 s, written only by captureBlock
    std::atomic<int> recordedSamples{0};
    std::atomic<bool> recording{false};
    std::atomic<int> recordSlot{-1};
    std::vector<float> output; // left, then right outputStride floats later
    int outputStride = 0;
    double sampleRate = 48000.0;
    float meterDecay = 0.98f;
    std::array<std::atomic<float>, 4> deckGain{};

    std::unique_ptr<SlotTable> currentTable;
    std::atomic<SlotTable*> publishedTable{nullptr};
    std::vector<RetiredTable> retiredTables;

    // Audio-thread state: the gains reached at the end of the last block and the ones
    // this block ramps to, so a change glides across one block instead of stepping.
    float appliedGain = 1.0f;
    std::array<float, 4> appliedDeckGain{1.0f, 1.0f, 1.0f, 1.0f};
    float targetGain = 1.0f;
    std::array<float, 4> targetDeckGain{1.0f, 1.0f, 1.0f, 1.0f};

    juce::AudioFormatManager formats;

    static_assert(std::atomic<double>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<SlotTable*>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE(Sampler)
};
} // namespace zorvan
