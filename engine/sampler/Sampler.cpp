/*
 * Mixes the playing slots into a stereo buffer that the audio thread reads back through getOutput.
 * The message thread appends, triggers, stops and clears slots; process walks the published slot
 * table once a block, renders through renderSlot and then raises renderPasses. That counter lets
 * the two sides meet without a lock: code about to replace audio or free an old table counts
 * finished passes. prepare has to run before process renders anything, because it sizes the
 * buffer.
 */
#include "engine/sampler/Sampler.h"

#include "engine/formats/AudioFormats.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
constexpr int slotsAtCreation = 8;
constexpr int minimumTableCapacity = 128;

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// Decks count from 1 here, not from 0 as in MixerGraph, so the gain arrays are indexed with deck -
// 1. Any other number, such as a slot's default 0, means that no deck gain applies.
bool isDeck(int deck)
{
    return deck >= 1 && deck <= 4;
}
} // namespace

Sampler::Sampler()
{
    registerAudioFormats(formats);
    for (auto& gain : deckGain)
        gain.store(1.0f);
    currentTable = std::make_unique<SlotTable>(minimumTableCapacity);
    publishedTable.store(currentTable.get());
    for (int i = 0; i < slotsAtCreation; ++i)
        appendSlot();
}

Sampler::~Sampler() = default;

// ---- Slot container ---------------------------------------------------------------

Sampler::Slot* Sampler::appendSlot()
{
    // A deque keeps its elements in place when it grows at the back, so the addresses already
    // stored in a table stay valid.
    auto& slot = slots.emplace_back();
    const int count = currentTable->count.load(std::memory_order_relaxed);
    if (count == currentTable->capacity)
    {
        auto larger = std::make_unique<SlotTable>(currentTable->capacity * 2);
        std::copy(currentTable->entries.get(), currentTable->entries.get() + count, larger->entries.get());
        larger->count.store(count, std::memory_order_relaxed);
        publishedTable.store(larger.get(), std::memory_order_release);
        // The old table is parked rather than deleted, since a pass may still be walking it. This
        // has to come before the next line, where overwriting currentTable would otherwise delete
        // it at once.
        retiredTables.push_back({std::move(currentTable), renderPasses.load()});
        currentTable = std::move(larger);
    }
    // The entry is written before the count that lets the audio thread see it.
    currentTable->entries[(size_t)count] = &slot;
    currentTable->count.store(count + 1, std::memory_order_release);
    freeRetiredTables();
    return &slot;
}

// Runs only when a slot is appended, so a retired table can outlive its two passes until the next
// append. While process is not being called the count stands still and a newly retired table is
// kept.
void Sampler::freeRetiredTables()
{
    // A pass that picked up an old table finishes before the pass after it starts.
    const int now = renderPasses.load();
    retiredTables.erase(std::remove_if(retiredTables.begin(), retiredTables.end(),
                                       [now](const RetiredTable& retired) { return now - retired.retiredAtPass >= 2; }),
                        retiredTables.end());
}

bool Sampler::isValidSlot(int slot) const
{
    return slot >= 0 && slot < (int)slots.size();
}

int Sampler::getNumSlots() const
{
    return (int)slots.size();
}

juce::int64 Sampler::heldAudioBytes() const
{
    juce::int64 bytes = 0;
    for (const auto& slot : slots)
        bytes += (juce::int64)slot.audio.getNumChannels() * slot.audio.getNumSamples() * (juce::int64)sizeof(float);
    return bytes;
}

juce::String Sampler::describeHeldAudio() const
{
    return "the slots hold " + juce::String((double)heldAudioBytes() / (1024.0 * 1024.0), 1) + " MB of sample audio";
}

int Sampler::addSlot()
{
    appendSlot();
    log("sampler: slot " + juce::String(getNumSlots()) + " added");
    return getNumSlots() - 1;
}

void Sampler::growTo(int count)
{
    const int before = getNumSlots();
    while (getNumSlots() < count)
        appendSlot();
    if (getNumSlots() > before)
        log("sampler: bank grown from " + juce::String(before) + " to " + juce::String(getNumSlots()) + " slots");
}

// ---- Preparation and transport ----------------------------------------------------

void Sampler::prepare(double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // Blocks up to twice the prepared size fit: a block size of 512 gives 1024 floats a channel
    // and 2048 in all, and one of 32 is treated as 64.
    outputStride = 2 * std::max(64, blockSize);
    output.assign((size_t)(2 * outputStride), 0.0f);

    const int recordLength = (int)(30.0 * sampleRate);
    if (recordBuffer.getNumSamples() != recordLength || recordBuffer.getNumChannels() != 2)
        recordBuffer.setSize(2, recordLength);
    recordBuffer.clear();
    recording.store(false);
    recordSlot.store(-1);
    recordedSamples.store(0);

    // Makes the meter fall 20 dB a second whatever the block size: 480 samples at 48 kHz yield
    // 10^-0.01, about 0.977 a block, and 100 such blocks make 0.1.
    meterDecay = (float)std::pow(10.0, -std::max(1, blockSize) / sampleRate);
    // The applied gains jump straight to the current settings, so the first block after preparing
    // does not glide from values left by an earlier run.
    appliedGain = juce::Decibels::decibelsToGain(gainDb.load(), -1000.0f);
    for (size_t d = 0; d < deckGain.size(); ++d)
        appliedDeckGain[d] = deckGain[d].load();
    stopAll();
}

void Sampler::stopAll()
{
    for (auto& slot : slots)
    {
        slot.playing.store(false);
        slot.position.store(0.0);
    }
}

// Restarts the slot from its first sample even if it is already playing; an empty or invalid slot
// is ignored. playing is set last, so a pass that sees a stopped slot start also sees its new deck
// and position.
void Sampler::trigger(int slot, int deck)
{
    if (!hasSample(slot))
        return;
    auto& target = slots[(size_t)slot];
    target.deck.store(deck);
    target.position.store(0.0);
    target.playing.store(true);
}

void Sampler::stop(int slot)
{
    if (isValidSlot(slot))
        slots[(size_t)slot].playing.store(false);
}

bool Sampler::isPlaying(int slot) const
{
    return isValidSlot(slot) && slots[(size_t)slot].playing.load();
}

bool Sampler::isLooping(int slot) const
{
    return isValidSlot(slot) && slots[(size_t)slot].looping.load();
}

bool Sampler::hasSample(int slot) const
{
    return isValidSlot(slot) && slots[(size_t)slot].audio.getNumSamples() > 0;
}

void Sampler::setLooping(int slot, bool shouldLoop)
{
    if (isValidSlot(slot))
        slots[(size_t)slot].looping.store(shouldLoop);
}

juce::String Sampler::getName(int slot) const
{
    return isValidSlot(slot) ? slots[(size_t)slot].name : juce::String();
}

void Sampler::setName(int slot, const juce::String& name)
{
    if (isValidSlot(slot) && name.isNotEmpty())
        slots[(size_t)slot].name = name;
}

double Sampler::getLengthSeconds(int slot) const
{
    if (!isValidSlot(slot))
        return 0.0;
    const auto& target = slots[(size_t)slot];
    if (target.audio.getNumSamples() == 0 || target.sampleRate <= 0.0)
        return 0.0;
    return target.audio.getNumSamples() / target.sampleRate;
}

void Sampler::setDeckGain(int deck, float gain)
{
    if (isDeck(deck))
        deckGain[(size_t)(deck - 1)].store(juce::jlimit(0.0f, 1.0f, gain));
}

float Sampler::getDeckGain(int deck) const
{
    return isDeck(deck) ? deckGain[(size_t)(deck - 1)].load() : 1.0f;
}

bool Sampler::stopRange(int first, int last)
{
    bool anyPlaying = false;
    for (int i = first; i <= last; ++i)
    {
        auto& slot = slots[(size_t)i];
        // The exchange must stand first: with the operands swapped, || would skip it once one
        // playing slot was found and leave the later slots running.
        anyPlaying = slot.playing.exchange(false) || anyPlaying;
        slot.position.store(0.0);
    }
    return anyPlaying;
}

void Sampler::stopAndSettle(int first, int last)
{
    if (first > last || !stopRange(first, last))
        return;
    waitForRenderPass();
    // A pass that was still running may have stored its position after our rewind.
    for (int i = first; i <= last; ++i)
        slots[(size_t)i].position.store(0.0);
}

void Sampler::stopForReplacement(Slot& slot)
{
    // The audio thread reads audio only after it saw `playing` set; once we have seen
    // it cleared, a render pass that was already reading has to end first.
    if (slot.playing.exchange(false))
        waitForRenderPass();
    slot.position.store(0.0);
}

// Waits for two counts because the first may come from a pass already under way at the call. After
// 100 ms it returns regardless, so the message thread does not hang when no blocks are being
// processed, as with a stopped device.
void Sampler::waitForRenderPass() const
{
    const int start = renderPasses.load();
    const auto began = juce::Time::getMillisecondCounter();
    while (renderPasses.load() - start < 2 && juce::Time::getMillisecondCounter() - began < 100)
        juce::Thread::sleep(1);
}

void Sampler::clearSlot(int slot)
{
    if (!isValidSlot(slot))
        return;
    auto& target = slots[(size_t)slot];
    const bool held = target.audio.getNumSamples() > 0;
    stopForReplacement(target);
    target.audio = juce::AudioBuffer<float>();
    target.name = {};
    target.sampleRate = 0.0;
    target.file = juce::File();
    if (held)
        log("sampler: slot " + juce::String(slot + 1) + " cleared; " + describeHeldAudio());
}

void Sampler::clearBank()
{
    // Stopping the whole bank first costs one wait; otherwise clearSlot would wait again for each
    // slot that was playing.
    stopAndSettle(0, getNumSlots() - 1);
    for (int i = 0; i < getNumSlots(); ++i)
        clearSlot(i);
    log("sampler: bank cleared - the files in " + bankFolder().getFileName() + " are untouched");
}

// ---- Playback (audio thread) ------------------------------------------------------

const float* Sampler::getOutput(int channel) const
{
    if (output.empty())
        return nullptr;
    return output.data() + (channel <= 0 ? 0 : outputStride);
}

void Sampler::process(int numSamples)
{
    if (outputStride > 0 && numSamples > 0 && numSamples <= outputStride)
    {
        float* left = output.data();
        float* right = left + outputStride;
        std::fill(left, left + numSamples, 0.0f);
        std::fill(right, right + numSamples, 0.0f);

        // Every slot ramps to the same targets, read once for the whole block.
        targetGain = juce::Decibels::decibelsToGain(gainDb.load(), -1000.0f);
        for (size_t d = 0; d < deckGain.size(); ++d)
            targetDeckGain[d] = deckGain[d].load();

        float peak = 0.0f;
        const SlotTable* table = publishedTable.load(std::memory_order_acquire);
        // The count comes from the same table as the entries, not from slots, which the message
        // thread may be growing. Acquire pairs with the release in appendSlot, so the entries
        // below count are already filled in.
        const int count = table->count.load(std::memory_order_acquire);
        for (int i = 0; i < count; ++i)
        {
            Slot& slot = *table->entries[(size_t)i];
            if (slot.playing.load())
                renderSlot(slot, left, right, numSamples, peak);
        }

        // Updated only after the last slot, since every slot's ramp starts from the old values.
        appliedGain = targetGain;
        appliedDeckGain = targetDeckGain;
        meterPeak.store(std::max(meterPeak.load() * meterDecay, peak));
    }
    // Counted for skipped blocks too, because waitForRenderPass and freeRetiredTables depend on
    // this number moving.
    renderPasses.fetch_add(1);
}

void Sampler::renderSlot(Slot& slot, float* left, float* right, int numSamples, float& peak)
{
    const int length = slot.audio.getNumSamples();
    const int last = length - 1;
    // Fewer than two samples leave no span to interpolate or to loop over.
    if (last < 1)
    {
        slot.playing.store(false);
        return;
    }

    // The position advances in samples of the source, so a 44.1 kHz sample on a 48 kHz device
    // moves 0.91875 per output sample and keeps its pitch.
    const double step = slot.sampleRate > 0.0 ? slot.sampleRate / sampleRate : 1.0;
    const bool looping = slot.looping.load();
    const int deck = slot.deck.load();

    // Both gains ramp from where the last block left them to this block's targets.
    const float deckFrom = isDeck(deck) ? appliedDeckGain[(size_t)(deck - 1)] : 1.0f;
    const float deckTo = isDeck(deck) ? targetDeckGain[(size_t)(deck - 1)] : 1.0f;
    const float startGain = appliedGain * deckFrom;
    // Dividing by numSamples puts the target on the first sample of the next block: from 1.0 to
    // 0.5 over 100 samples the step is -0.005, the last sample gets 0.505 and the next block opens
    // at 0.5.
    const float gainStep = (targetGain * deckTo - startGain) / (float)numSamples;

    const float* sourceLeft = slot.audio.getReadPointer(0);
    const float* sourceRight = slot.audio.getReadPointer(1);
    const double startPosition = slot.position.load();
    double p = startPosition;
    bool reachedEnd = false;

    for (int i = 0; i < numSamples; ++i)
    {
        if (p >= last)
        {
            if (!looping)
            {
                reachedEnd = true;
                break;
            }
            // The loop is last samples long; a step larger than the loop (a tiny sample
            // at a high rate) still lands inside it.
            p = std::fmod(p, (double)last);
        }
        // p lies below last here, so index + 1 is a real sample. With 5 samples last is 4: a
        // looping p of 4.5 has wrapped to 0.5, which blends samples 0 and 1 equally.
        const int index = (int)p;
        const int next = std::min(index + 1, last);
        const float fraction = (float)(p - index);
        const float gain = startGain + gainStep * (float)i;
        const float l = sourceLeft[index] + fraction * (sourceLeft[next] - sourceLeft[index]);
        const float r = sourceRight[index] + fraction * (sourceRight[next] - sourceRight[index]);
        left[i] += l * gain;
        right[i] += r * gain;
        peak = std::max(peak, std::abs(left[i]));
        p += step;
    }

    // A trigger during this pass rewound the slot; its restart wins over our position.
    double expected = startPosition;
    const bool retriggered = !slot.position.compare_exchange_strong(expected, p);
    if (reachedEnd && !retriggered)
        slot.playing.store(false);
}
} // namespace zorvan
