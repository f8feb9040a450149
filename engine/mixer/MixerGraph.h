#pragma once

#include "engine/mixer/EQFilter.h"
#include "engine/mixer/Limiter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvan
{
// The nine stereo buses, numbered as the routing and the shell know them.
enum Bus : int
{
    masterBus = 0,
    headphonesBus = 1,
    boothBus = 2,
    broadcastBus = 3,
    samplerBus = 4,
    deck1Bus = 5, // decks 2 to 4 follow as 6, 7, 8
};

// Decks 1 to 4 as 0 to 3.
using DeckId = int;

enum CrossfaderAssign : int
{
    crossfaderSideA = 0,
    crossfaderSideB = 1,
    crossfaderThru = 2,
};

enum CrossfaderCurve : int
{
    crossfaderLinear = 0,
    crossfaderConstantPower = 1,
};

// The built-in four-channel DJ mixer: per-deck trim and three-band EQ on the decks' own
// buffers, then one pass that renders master, headphones, booth, broadcast, sampler and
// the four post-fader deck buses into one contiguous buffer, and the two limiters.
//
// Threading: every setter and getter runs on the message thread and only stores or
// loads an atomic (relaxed for the once-per-block values). prepare() runs on the message
// thread while no block is rendered. processDeckTrim, processDeckEQ, renderBuses, getBus,
// addToBus, duckBus, limitBus and processMasterLimiter run on the audio thread; the
// applied trims, applied EQ gains, applied broadcast gain, filter states and the bus
// buffer belong to it alone. The limiters' meters may be read from any thread.
class MixerGraph
{
public:
    static constexpr int numDecks = 4;
    static constexpr int numBuses = 9;
    static constexpr int numBands = 3;

    struct DeckStrip
    {
        std::atomic<float> level{0.8f};
        std::atomic<bool> pfl{false};
    };

    MixerGraph();

    // Message thread, never while a block is rendered.
    void prepare(double sampleRate, int blockSize);

    // Message thread setters (clamped silently) and getters.
    void setDeckLevel(DeckId deck, float level);
    float getDeckLevel(DeckId deck) const;
    void setDeckTrim(DeckId deck, float trim);
    float getDeckTrim(DeckId deck) const;
    void setDeckEQ(DeckId deck, int band, float dB);
    float getDeckEQ(DeckId deck, int band) const;
    void setDeckPFL(DeckId deck, bool on);
    bool getDeckPFL(DeckId deck) const;
    void setCrossfaderAssign(DeckId deck, CrossfaderAssign side);
    CrossfaderAssign getCrossfaderAssign(DeckId deck) const;
    void setDeckOnMixer(DeckId deck, bool on);
    bool isDeckOnMixer(DeckId deck) const;
    void setCrossfaderValue(float value);
    float getCrossfaderValue() const;
    void setCrossfaderCurve(CrossfaderCurve curve);
    CrossfaderCurve getCrossfaderCurve() const;
    void setMasterLevel(float level);
    float getMasterLevel() const;
    void setBoothLevel(float level);
    float getBoothLevel() const;
    void setHeadphonesLevel(float level);
    float getHeadphonesLevel() const;
    void setCueMix(float mix);
    float getCueMix() const;

    static float linDbToLinear(float dB);

    // Audio thread, on a deck's own buffer (channels, channel count, sample count).
    void processDeckTrim(DeckId deck, float* const* channels, int numChannels, int numSamples);
    void processDeckEQ(DeckId deck, float* const* channels, int numChannels, int numSamples);

    // Audio thread. decks holds four channel-pointer arrays (decks 1 to 4); null arrays
    // and null channels are silence.
    void renderBuses(const float* const* const* decks, int numSamples);

    // Audio thread. Channel greater than 0 is the right channel. Null before prepare().
    float* getBus(Bus bus, int channel);

    // Audio thread. A null right channel takes the left, so a mono source reaches both.
    void addToBus(Bus bus, const float* left, const float* right, int numSamples);
    void duckBus(Bus bus, float gain, int numSamples);

    // Audio thread. The broadcast bus gets its gain ramp and its own limiter; any other
    // bus goes through the master limiter.
    void limitBus(Bus bus, int numSamples);
    void processMasterLimiter(float* const* channels, int numChannels, int numSamples);

    // The master and broadcast limiters, for their meters (any thread).
    Limiter& getMasterLimiter() { return masterLimiter; }
    Limiter& getBroadcastLimiter() { return broadcastLimiter; }

    int getCapacity() const { return capacity; }

    // Broadcast feed gain in dB. The broadcast panel stores a value it has clamped to
    // -24..0 and the audio thread ramps to it.
    std::atomic<float> broadcastLevelDb{0.0f};

private:
    static bool isDeck(DeckId deck) { return deck >= 0 && deck < numDecks; }
    static float clampUnit(float value);
    EQFilter& filterFor(DeckId deck, int channel, int band) { return eqFilters[deck * 6 + channel * 3 + band]; }
    bool blockFits(int numSamples) const { return capacity >= 1 && numSamples <= capacity; }
    float* busChannel(int bus, int channel)
    {
        return busBuffer.data() + (std::size_t)(2 * bus + channel) * (std::size_t)capacity;
    }
    void mixChannel(int channel, const float* const* const* decks, const float* masterGains, const float* channelGains,
                    int numSamples);

    DeckStrip strips[numDecks];
    EQFilter eqFilters[numDecks * 6];
    std::atomic<float> requestedEqDb[numDecks][numBands];
    float appliedEqDb[numDecks][numBands] = {};
    std::atomic<float> requestedTrim[numDecks];
    float appliedTrim[numDecks];
    Limiter masterLimiter{0.891f};
    Limiter broadcastLimiter{0.891f};
    float appliedBroadcastGain = 1.0f;
    std::atomic<float> crossfaderValue{0.5f};
    std::atomic<int> crossfaderAssign[numDecks];
    std::atomic<bool> onMixer[numDecks];
    std::atomic<int> crossfaderCurve{crossfaderConstantPower};
    std::atomic<float> masterLevel{0.9f};
    std::atomic<float> boothLevel{0.8f};
    std::atomic<float> headphonesLevel{0.7f};
    std::atomic<float> cueMix{0.0f};
    std::vector<float> busBuffer;
    int capacity = 0;

    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};
} // namespace zorvan
