/*
 * Renders one device block on the audio thread: renderAudio accepts or drops the block, then runs
 * the stages in a fixed order. Inputs and timecode come first, then decks, strips and effects, the
 * buses, and the sampler and inputs that join them; after the limiter the buses are copied to the
 * main and secondary devices, the recorder and the broadcast. Stages hand audio on through the
 * deck buffers and the mixer's buses, so moving one can make it read old audio or miss a
 * contribution. Choices from the message thread arrive through atomics and published routes;
 * peaks, load and counters leave through atomics and meters.
 */
#include "app/shell/MainWindow.h"

#include "app/view/PerformanceView.h"
#include "engine/broadcast/BroadcastServer.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/devices/AudioDeviceManager.h"
#include "engine/devices/RoutingMatrix.h"
#include "engine/foundation/AtomicPeak.h"
#include "engine/mixer/FxUnit.h"
#include "engine/mixer/LineInput.h"
#include "engine/mixer/MicChannel.h"
#include "engine/mixer/MixerGraph.h"
#include "engine/sampler/Sampler.h"

#include <cmath>

using namespace zorvan;

// One block as the device handed it over, with what the stages learn on the way.
struct MainWindow::RenderBlock
{
    // May be null as a whole when the device has no inputs, and single channels may be null too.
    const float* const* inputs;
    int numInputChannels;
    // Single channels may be null; clearOutputs and writeRoute pass over those.
    float* const* outputs;
    int numOutputChannels;
    int numSamples;
    // Loaded once per block, so the stages agree on which device is the main one even if the
    // atomic changes meanwhile.
    int mainDevice;
};

// A null left side means there is no input and the caller clears its channel. A null right side
// next to a valid left one is a mono input.
struct MainWindow::InputPair
{
    const float* left = nullptr;
    const float* right = nullptr;
};

namespace
{
// Ties a routing source to the bus that feeds it. copyBusesToDevices walks the table from top to
// bottom, so on a shared channel the sampler's row replaces the master's.
struct BusRoute
{
    RoutingSource source;
    Bus bus;
};

// What reaches device channels; microphones, line inputs and timecode are inputs, and
// the pre-listen, record and broadcast sources have no output of their own.
constexpr BusRoute kBusRoutes[] = {
    {MASTER, masterBus},         {HEADPHONES, headphonesBus}, {BOOTH, boothBus},           {DECK_1, Bus(deck1Bus)},
    {DECK_2, Bus(deck1Bus + 1)}, {DECK_3, Bus(deck1Bus + 2)}, {DECK_4, Bus(deck1Bus + 3)}, {SAMPLER, samplerBus},
};

// A bus that inputs can join, with the bit that selects it. Microphones, line inputs and the
// sampler use the same bits in their destination masks.
struct Destination
{
    Bus bus;
    int maskBit;
};

constexpr Destination kDestinations[] = {
    {masterBus, MicChannel::toMaster},
    {boothBus, MicChannel::toBooth},
    {broadcastBus, MicChannel::toBroadcast},
};

// Below 2 % of normal speed the platter counts as standing still and the deck is paused. The limit
// also keeps zero away from the logarithm in applyTimecode.
constexpr double slowestFollowedSpeed = 0.02;
// Deck and timecode may differ by this much before the deck is told to jump; smaller differences
// are left alone.
constexpr double positionSlackSeconds = 0.25;

// The largest absolute sample: -0.8 and 0.5 give 0.8. An empty block gives 0.
float peakOf(const float* samples, int numSamples)
{
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// Relaxed order is enough, because the mask stands alone and announces no other data.
bool sendsTo(const std::atomic<int>& mask, int bit)
{
    return (mask.load(std::memory_order_relaxed) & bit) != 0;
}

// A missing microphone counts as off, so callers can pass null and may use the pointer once the
// answer is true.
bool isOnFor(const MicChannel* mic, int bit)
{
    return mic != nullptr && mic->enabled.load(std::memory_order_relaxed) && sendsTo(mic->destinations, bit);
}

bool isOnFor(const LineInput* lineIn, int bit)
{
    return lineIn != nullptr && lineIn->isEnabled() && sendsTo(lineIn->destinations, bit);
}
} // namespace

// The stages follow the engine's render order; each reads only atomics and published
// routes shared with the message thread, and nothing here allocates, locks (beyond the
// decks' transports) or writes to the disk: log lines go through renderLog.
void MainWindow::renderAudio(const float* const* inputs, int numInputChannels, float* const* outputs,
                             int numOutputChannels, int numSamples)
{
    // Leaving here skips the whole block, recorder and broadcast included.
    if (numOutputChannels <= 0)
        return;
    // The first deck buffer stands for the size the engine was prepared for; a larger block would
    // run past its end. Smaller blocks are rendered as they come.
    if (numSamples > deckBuffers[0].getNumSamples())
    {
        // Dropped; the message thread prepares the engine for the larger size at once.
        // Only the first dropped block posts: the update is already pending for the rest.
        if (oversizedBlock.exchange(numSamples, std::memory_order_relaxed) != numSamples)
            triggerAsyncUpdate();
        return;
    }
    // Taken after the size check, so that measureLoad times only blocks that are really rendered.
    const auto startTicks = juce::Time::getHighResolutionTicks();
    // Flushes denormal numbers to zero until the method returns; fading tails could otherwise slow
    // the arithmetic down badly on some processors.
    const juce::ScopedNoDenormals noDenormals;
    const RenderBlock block{
        inputs, numInputChannels, outputs, numOutputChannels, numSamples, mainDeviceId.load(std::memory_order_relaxed)};

    meterInputs(block);
    // Has to come before processInputs, where inputPairFor reads the samples fetched here.
    const bool secondaryInputs = pullSecondaryInputs(block);
    // Inputs on a secondary device are enough to run the input stages, even if the main device has
    // none.
    if (inputs == nullptr && !secondaryInputs)
    {
        silenceInputs(block);
    }
    else
    {
        decodeTimecode(block);
        followMasterTempo();
        processInputs(block);
    }
    renderDecks(block);
    applyStripsAndEffects(block);
    measurePitchTest(block);
    renderBuses(block);
    feedCapture(block);
    runSampler(block);
    addInputsToDestinations(block);
    limitBuses(block);
    const auto deckPeaks = measureDeckPeaks(block);
    // writeRoute touches only routed channels, so without this an unrouted channel would play
    // whatever the buffer held before.
    clearOutputs(block);
    // The master has to be in the delay line before copyBusesToDevices reads the delayed copies
    // from it.
    feedOutputAlign(block);
    beginSecondaryBlocks(block);
    copyBusesToDevices(block);
    endSecondaryBlocks(block);
    publishDeckMeters(block, deckPeaks);

    // Covers the main device's channels after routing, so it can stay at 0 while the master bus
    // itself carries sound.
    float devicePeak = 0.0f;
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputs[channel] != nullptr)
            devicePeak = std::max(devicePeak, peakOf(outputs[channel], numSamples));

    // Takes the buses, not the device channels, so a recording does not depend on the master being
    // routed anywhere.
    feedRecorderAndBroadcast(block);
    raiseAtomic(outputPeak, devicePeak);
    renderedBlocks.fetch_add(1);
    measureLoad(block, startTicks);
    publishMasterMeter(block);
}

// Runs only while dvsWatch is on, and looks at the first four input channels at most.
void MainWindow::meterInputs(const RenderBlock& block)
{
    if (!dvsWatch)
        return;
    // Stored before the null test, so the count is up to date even when no input samples came with
    // the block.
    masterInputChannels.store(block.numInputChannels);
    if (block.inputs == nullptr)
        return;
    for (int channel = 0; channel < 4 && channel < block.numInputChannels; ++channel)
        if (block.inputs[channel] != nullptr)
            raiseAtomic(inputPeaks[(size_t)channel], peakOf(block.inputs[channel], block.numSamples));
}

bool MainWindow::pullSecondaryInputs(const RenderBlock& block)
{
    if (deviceManager == nullptr)
        return false;
    bool anyInputs = false;
    for (int index = 0; index < deviceManager->getNumSecondaries(); ++index)
        if (auto* secondary = deviceManager->getSecondary(index))
        {
            secondary->pullInputs(block.numSamples);
            // Only the flag is short-circuited; pullInputs above still runs for each secondary.
            // The answer tells whether input channels exist, not whether they carry sound.
            anyInputs = anyInputs || secondary->getNumInputs() > 0;
        }
    return anyInputs;
}

// Stands in for processInputs when there is nothing to read, so the microphones and line inputs
// are still told about this block before addInputsToDestinations uses their outputs.
void MainWindow::silenceInputs(const RenderBlock& block)
{
    for (auto* mic : {mic1.get(), mic2.get()})
        if (mic != nullptr)
            mic->clear(block.numSamples);
    for (auto* lineIn : {lineIn1.get(), lineIn2.get()})
        if (lineIn != nullptr)
            lineIn->clear(block.numSamples);
}

// Timecode is read from the main device only.
void MainWindow::decodeTimecode(const RenderBlock& block)
{
    // The position in the table doubles as the index into followTimecode: 0 drives deck 1, 1
    // drives deck 2.
    struct Follower
    {
        RoutingSource source;
        TimecodeDecoder& decoder;
        DeckProcessor& deck;
    };
    const Follower followers[] = {{TIMECODE_1, timecodeA, *deck1}, {TIMECODE_2, timecodeB, *deck2}};
    for (size_t index = 0; index < 2; ++index)
    {
        if (!followTimecode[index].load(std::memory_order_relaxed))
            continue;
        const auto route = routing->published(followers[index].source);
        const auto start = route.startChannel;
        // Both channels of the pair must exist: with 4 inputs a route may start at 0, 1 or 2, but
        // not at 3. There is no mono fallback here, unlike in inputPairFor.
        if (!route.valid || route.device != block.mainDevice || start < 0 || start + 1 >= block.numInputChannels ||
            block.inputs == nullptr || block.inputs[start] == nullptr || block.inputs[start + 1] == nullptr)
            continue;
        followers[index].decoder.process(block.inputs[start], block.inputs[start + 1], block.numSamples);
        applyTimecode(followers[index].deck, followers[index].decoder);
    }
}

// Reverse play is not followed; a slow or missing signal pauses the deck. The deck takes
// the requests at the start of its block, which comes later in this same callback.
void MainWindow::applyTimecode(DeckProcessor& deck, const TimecodeDecoder& decoder)
{
    const auto state = decoder.getState();
    // Play and pause are requested only when the state has to change, not again on each block.
    const bool playing = deck.getPlaybackState() == 1;
    // Speeds of 0.01 and -1.0 both end here with a pause, while 1.0 goes on. The logarithm below
    // therefore sees only speeds of 0.02 and above.
    if (!state.hasSignal || std::abs(state.speed) < slowestFollowedSpeed || state.speed < 0.0)
    {
        if (playing)
            deck.requestPause();
        return;
    }
    if (!playing)
        deck.requestPlay();
    // Keylock is switched off so that the pitch moves with the speed, as it does on a turntable.
    deck.setKeylock(false);
    // Turns speed into cents: 1.0 gives 0, 0.5 gives -1200 and 2.0 gives 1200.
    deck.setTimecodePitch((float)(1200.0 * std::log2(state.speed)));

    const auto length = deck.getTrackLengthSeconds();
    // The position is used only when the decoder reports a lock and the deck has a track; until
    // then just the speed is followed.
    if (!state.locked || length <= 0.0)
        return;
    const auto target = juce::jlimit(0.0, length, state.positionSeconds);
    // With the deck at 10.0 s, a target of 10.2 s is left alone and 10.3 s asks for a jump. The
    // request is in frames at the track's own rate, so 10.3 s at 44100 Hz is frame 454230.
    if (std::abs(target - deck.getPositionSeconds()) > positionSlackSeconds)
        deck.requestPosition((std::int64_t)std::llround(target * deck.sourceSampleRate.load()));
}

// The microphones' beat-synced inserts follow the master deck's tempo.
void MainWindow::followMasterTempo()
{
    const int master = masterDeck.load(std::memory_order_relaxed);
    DeckProcessor* const decks[] = {deck1.get(), deck2.get(), deck3.get(), deck4.get()};
    // A number outside 1 to 4 gives 0.0 instead of an index past the table. The decks render later
    // in the callback, so this is their tempo from before the present block.
    const double bpm = master >= 1 && master <= 4 ? (double)decks[master - 1]->getCurrentBPM() : 0.0;
    for (auto* mic : {mic1.get(), mic2.get()})
        if (mic != nullptr)
            mic->inserts.bpm.store(bpm, std::memory_order_relaxed);
}

// Each input that exists is either processed or cleared, so none is skipped for a block. Runs
// after followMasterTempo, so the microphone inserts already have the current tempo.
void MainWindow::processInputs(const RenderBlock& block)
{
    const std::pair<MicChannel*, RoutingSource> mics[] = {{mic1.get(), MIC_1}, {mic2.get(), MIC_2}};
    for (const auto& [mic, source] : mics)
    {
        if (mic == nullptr)
            continue;
        const auto pair = inputPairFor(block, source);
        // Only the left side decides; a null right side is passed on as it is, for a mono input.
        if (pair.left != nullptr)
            mic->process(pair.left, pair.right, block.numSamples);
        else
            mic->clear(block.numSamples);
    }
    const std::pair<LineInput*, RoutingSource> lineIns[] = {{lineIn1.get(), LINE_IN_1}, {lineIn2.get(), LINE_IN_2}};
    for (const auto& [lineIn, source] : lineIns)
    {
        if (lineIn == nullptr)
            continue;
        const auto pair = inputPairFor(block, source);
        if (pair.left != nullptr)
            lineIn->process(pair.left, pair.right, block.numSamples);
        else
            lineIn->clear(block.numSamples);
    }
}

// A pair is always the route's first channel and the one after it.
MainWindow::InputPair MainWindow::inputPairFor(const RenderBlock& block, int source) const
{
    const auto route = routing->published(RoutingSource(source));
    const auto start = route.startChannel;
    if (!route.valid || start < 0)
        return {};
    if (route.device == block.mainDevice)
    {
        if (block.inputs == nullptr || start >= block.numInputChannels)
            return {};
        // On a device with 4 inputs, a route starting at 3 gives channel 3 as left and null as
        // right.
        return {block.inputs[start], start + 1 < block.numInputChannels ? block.inputs[start + 1] : nullptr};
    }
    // The route names a device that is not the main one; if it is not open as a secondary or has
    // no inputs, the empty pair makes the caller clear its channel.
    const auto* secondary = deviceManager != nullptr ? deviceManager->findSecondary(route.device) : nullptr;
    if (secondary == nullptr || secondary->getNumInputs() <= 0)
        return {};
    return {secondary->getInputChannel(start, block.numSamples),
            secondary->getInputChannel(start + 1, block.numSamples)};
}

void MainWindow::renderDecks(const RenderBlock& block)
{
    // Decks 3 and 4 render before 1 and 2. The number beside each deck is its buffer index, so the
    // order does not change where its audio lands.
    const std::pair<DeckProcessor*, size_t> order[] = {
        {deck3.get(), 2}, {deck4.get(), 3}, {deck1.get(), 0}, {deck2.get(), 1}};
    for (const auto& [deck, index] : order)
        deck->process(deckBuffers[index].getArrayOfWritePointers(), block.numSamples, 2);
}

void MainWindow::applyStripsAndEffects(const RenderBlock& block)
{
    DeckProcessor* const decks[] = {deck1.get(), deck2.get(), deck3.get(), deck4.get()};
    // Trim and EQ work in place on the deck buffer and come before the effects, which therefore
    // receive the shaped signal.
    for (int index = 0; index < 4; ++index)
    {
        auto* const* channels = deckBuffers[(size_t)index].getArrayOfWritePointers();
        mixer->processDeckTrim(index, channels, 2, block.numSamples);
        mixer->processDeckEQ(index, channels, 2, block.numSamples);
    }
    for (int index = 0; index < 4; ++index)
    {
        auto* fx = fxUnits[(size_t)index].get();
        // A missing or switched-off unit leaves the deck's audio just as the EQ made it.
        if (fx == nullptr || !fx->isEnabled())
            continue;
        auto* const* channels = deckBuffers[(size_t)index].getArrayOfWritePointers();
        // Each unit gets the tempo of its own deck, while the microphone inserts follow the master
        // deck.
        fx->process(channels[0], channels[1], block.numSamples, (double)decks[index]->getCurrentBPM());
    }
}

// Zero crossings of deck 1's left channel, carried across blocks by the last sample.
void MainWindow::measurePitchTest(const RenderBlock& block)
{
    if (!pitchTestActive.load(std::memory_order_relaxed))
        return;
    const float* samples = deckBuffers[0].getReadPointer(0);
    int crossings = 0;
    float previous = pitchTestLastSample;
    for (int i = 0; i < block.numSamples; ++i)
    {
        // Only a change of sign counts, and 0 belongs to the positive side: -0.1, 0.0, 0.2, -0.3
        // holds two crossings. A sine crosses twice per cycle, so 880 crossings in 48000 samples
        // at 48000 Hz mean 440 Hz.
        if ((previous < 0.0f) != (samples[i] < 0.0f))
            ++crossings;
        previous = samples[i];
    }
    pitchTestZeroCrossings.fetch_add(crossings);
    pitchTestSamples.fetch_add(block.numSamples);
    pitchTestLastSample = previous;
}

void MainWindow::renderBuses(const RenderBlock& block)
{
    const float* const* decks[] = {deckBuffers[0].getArrayOfReadPointers(), deckBuffers[1].getArrayOfReadPointers(),
                                   deckBuffers[2].getArrayOfReadPointers(), deckBuffers[3].getArrayOfReadPointers()};
    // The bus mix is made from the deck buffers after trim, EQ and effects; the later stages add
    // to these buses.
    mixer->renderBuses(decks, block.numSamples);
}

void MainWindow::feedCapture(const RenderBlock& block)
{
    if (captureRecorder == nullptr || !captureRecorder->isRecording())
        return;
    // The take comes from the line input's own output and not from a bus, so its destination mask
    // has no effect on what is recorded.
    const auto* lineIn = captureInput.load(std::memory_order_relaxed) > 0 ? lineIn2.get() : lineIn1.get();
    if (lineIn == nullptr)
        return;
    const float* pair[] = {lineIn->getOutput(0), lineIn->getOutput(1)};
    captureRecorder->write(pair, 2, block.numSamples);
}

// With source 0 the sampler records the master bus as the decks made it: before inputs,
// sampler and microphones join it and before the limiter.
void MainWindow::runSampler(const RenderBlock& block)
{
    if (sampler == nullptr)
        return;
    if (sampler->isRecording())
    {
        // The master pair is the default: source 0 and any number not matched below record it.
        const float* pair[2] = {mixer->getBus(masterBus, 0), mixer->getBus(masterBus, 1)};
        const auto source = sampleSource.load(std::memory_order_relaxed);
        // Means something only for the two microphone sources; for the others it points to the
        // second microphone and goes unused.
        const MicChannel* mic = source == sampleFromMic1 ? mic1.get() : mic2.get();
        bool found = true;
        if (source >= sampleFromDeck1 && source <= sampleFromDeck4)
        {
            // Counts on the deck sources being numbered from 1 without gaps, so that source 1
            // reads buffer 0.
            const auto& buffer = deckBuffers[(size_t)source - 1];
            pair[0] = buffer.getReadPointer(0);
            pair[1] = buffer.getNumChannels() > 1 ? buffer.getReadPointer(1) : pair[0];
        }
        else if (source == sampleFromMic1 || source == sampleFromMic2)
        {
            found = mic != nullptr;
            if (found)
            {
                pair[0] = mic->getOutput(0);
                pair[1] = mic->getOutput(1);
            }
        }
        if (found)
        {
            sampler->captureBlock(pair, 2, block.numSamples);
        }
        else if (!renderLogged)
        {
            // Set once, so that a missing microphone does not post the same line again at each
            // block.
            renderLogged = true;
            renderLog.post("sampler: the chosen source gave no audio to record");
        }
    }
    sampler->process(block.numSamples);
    // This is the sampler's own bus; whether it is also heard on master, booth or broadcast is
    // decided in addInputsToDestinations.
    mixer->addToBus(samplerBus, sampler->getOutput(0), sampler->getOutput(1), block.numSamples);
}

// Line inputs and sampler join first; the ducking gain is applied before the
// microphones join a bus, so they are never ducked under themselves.
void MainWindow::addInputsToDestinations(const RenderBlock& block)
{
    MicChannel* const mics[] = {mic1.get(), mic2.get()};
    const LineInput* const lineIns[] = {lineIn1.get(), lineIn2.get()};
    for (const auto& destination : kDestinations)
    {
        for (const auto* lineIn : lineIns)
            if (isOnFor(lineIn, destination.maskBit))
                mixer->addToBus(destination.bus, lineIn->getOutput(0), lineIn->getOutput(1), block.numSamples);
        if (sampler != nullptr && sendsTo(sampler->destinations, destination.maskBit))
            mixer->addToBus(destination.bus, sampler->getOutput(0), sampler->getOutput(1), block.numSamples);

        float duck = 1.0f;
        // The deepest ducking wins and gains are not multiplied: 0.5 and 0.3 give 0.3, not 0.15. A
        // microphone that is not sent to this bus does not duck it.
        for (auto* mic : mics)
            if (isOnFor(mic, destination.maskBit))
                duck = std::min(duck, mic->duckGain.load(std::memory_order_relaxed));
        if (duck < 1.0f)
            mixer->duckBus(destination.bus, duck, block.numSamples);

        for (auto* mic : mics)
            if (isOnFor(mic, destination.maskBit))
                mixer->addToBus(destination.bus, mic->getOutput(0), mic->getOutput(1), block.numSamples);
    }
}

// Comes after the last addition to the buses, since anything added later could push the sum over
// the limit again. Devices, recorder and broadcast read the limited signal.
void MainWindow::limitBuses(const RenderBlock& block)
{
    mixer->limitBus(masterBus, block.numSamples);
    mixer->limitBus(broadcastBus, block.numSamples);
}

// Decks 1 to 4 after trim, EQ and effects, before the faders: left and right of each
// deck, decks 1 and 2 first.
std::array<float, 4> MainWindow::measureDeckPeaks(const RenderBlock& block) const
{
    return {peakOf(deckBuffers[0].getReadPointer(0), block.numSamples),
            peakOf(deckBuffers[0].getReadPointer(1), block.numSamples),
            peakOf(deckBuffers[1].getReadPointer(0), block.numSamples),
            peakOf(deckBuffers[1].getReadPointer(1), block.numSamples)};
}

void MainWindow::clearOutputs(const RenderBlock& block)
{
    for (int channel = 0; channel < block.numOutputChannels; ++channel)
        if (block.outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear(block.outputs[channel], block.numSamples);
}

void MainWindow::feedOutputAlign(const RenderBlock& block)
{
    // A capacity of 0 means there is no delay line. copyBusesToDevices makes the same test, so it
    // does not read from a line that was not fed.
    if (outputAlign.getCapacity() <= 0)
        return;
    const float* master[] = {mixer->getBus(masterBus, 0), mixer->getBus(masterBus, 1)};
    outputAlign.write(master, 2, block.numSamples);
}

// Opens the block on each secondary before writeRoute fills its scratch channels.
void MainWindow::beginSecondaryBlocks(const RenderBlock& block)
{
    if (deviceManager == nullptr)
        return;
    for (int index = 0; index < deviceManager->getNumSecondaries(); ++index)
        if (auto* secondary = deviceManager->getSecondary(index))
            secondary->beginBlock(block.numSamples);
}

void MainWindow::copyBusesToDevices(const RenderBlock& block)
{
    const bool aligned = outputAlign.getCapacity() > 0;
    for (const auto& row : kBusRoutes)
    {
        const auto route = routing->published(row.source);
        if (!route.valid)
            continue;
        // Only the master is ever delayed. Entry 0 of alignDelays belongs to its main route and
        // entry 1 to the first mirror.
        const int delay = row.source == MASTER && aligned ? alignDelays[0].load(std::memory_order_relaxed) : 0;
        writeRoute(block, row.bus, route.device, route.startChannel, route.count, delay);
    }
    // Mirrors are written after the table's routes, so on a shared channel the mirror's copy is
    // the one that stays.
    for (int mirror = 0; mirror < RoutingMatrix::maxMasterMirrors; ++mirror)
    {
        const auto route = routing->publishedMirror(mirror);
        if (!route.valid)
            continue;
        const int delay = aligned ? alignDelays[(size_t)mirror + 1].load(std::memory_order_relaxed) : 0;
        writeRoute(block, masterBus, route.device, route.startChannel, route.count, delay);
    }
}

// Channel k of a route takes the bus's left side for k = 0 and its right side for every
// k above 0. Writing copies: when two routes name one channel, the later wins.
void MainWindow::writeRoute(const RenderBlock& block, int bus, int device, int startChannel, int count, int delay)
{
    // Stays null for the main device, and the loop uses that to choose between device channels and
    // scratch channels.
    SecondaryOutput* secondary = nullptr;
    if (device != block.mainDevice)
    {
        secondary = deviceManager != nullptr ? deviceManager->findSecondary(device) : nullptr;
        // A route to a device that is not open is left out as a whole.
        if (secondary == nullptr)
            return;
    }
    for (int k = 0; k < count; ++k)
    {
        const int channel = startChannel + k;
        float* destination = nullptr;
        // Channels outside the device are skipped one by one: two channels from 3 on a device with
        // 4 fill channel 3 only.
        if (secondary == nullptr)
            destination = channel >= 0 && channel < block.numOutputChannels ? block.outputs[channel] : nullptr;
        else if (channel >= 0 && channel < secondary->getNumOutputs())
            destination = secondary->getScratchChannel(channel, block.numSamples);
        if (destination == nullptr)
            continue;
        const int side = k == 0 ? 0 : 1;
        // The delay line holds the master alone, so a delay above 0 ignores the bus argument;
        // callers may pass one only for the master.
        if (delay > 0)
            outputAlign.read(delay, side, destination, block.numSamples);
        else
            juce::FloatVectorOperations::copy(destination, mixer->getBus(Bus(bus), side), block.numSamples);
    }
}

// Closes the blocks once all routes and mirrors are written. A secondary without a route gets both
// calls as well.
void MainWindow::endSecondaryBlocks(const RenderBlock& block)
{
    if (deviceManager == nullptr)
        return;
    for (int index = 0; index < deviceManager->getNumSecondaries(); ++index)
        if (auto* secondary = deviceManager->getSecondary(index))
            secondary->endBlock(block.numSamples);
}

void MainWindow::publishDeckMeters(const RenderBlock& block, const std::array<float, 4>& deckPeaks)
{
    if (view == nullptr)
        return;
    const bool stereoDevice = block.numOutputChannels >= 2;
    for (int strip = 0; strip < 2; ++strip)
    {
        // Strip 0 uses peaks 0 and 1, strip 1 uses 2 and 3. On a mono device both sides show the
        // left peak.
        const float left = deckPeaks[(size_t)strip * 2];
        const float right = stereoDevice ? deckPeaks[(size_t)strip * 2 + 1] : left;
        view->mixerPanel.stripMeter(strip).raise(left, right);
    }
}

void MainWindow::feedRecorderAndBroadcast(const RenderBlock& block)
{
    const float* master[] = {mixer->getBus(masterBus, 0), mixer->getBus(masterBus, 1)};
    if (masterRecorder != nullptr)
        masterRecorder->write(master, 2, block.numSamples);
    // The broadcast has a bus of its own, so a microphone can be on air without being in the
    // master recording.
    const float* broadcastPair[] = {mixer->getBus(broadcastBus, 0), mixer->getBus(broadcastBus, 1)};
    if (broadcast != nullptr)
        broadcast->write(broadcastPair, 2, block.numSamples);
}

// Load is the time the block took over the time it stands for; a block that took as
// long as its own duration or longer counts as overloaded.
void MainWindow::measureLoad(const RenderBlock& block, juce::int64 startTicks)
{
    if (sampleRate <= 0.0)
        return;
    const auto elapsed = juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - startTicks);
    // 480 samples at 48000 Hz stand for 10 ms, so 4 ms of work is a load of 0.4.
    const auto load = (float)(elapsed / (block.numSamples / sampleRate));
    // Smoothed so that one slow block hardly moves the display: 0.2 followed by a block at 1.0
    // gives 0.24. The overload count below uses the unsmoothed value and still catches that block.
    renderLoad.store(0.95f * renderLoad.load(std::memory_order_relaxed) + 0.05f * load, std::memory_order_relaxed);
    if (load >= 1.0f)
        overloadedBlocks.fetch_add(1);
}

// Measures the limited master bus, not the device outputs, so the meter moves even when the master
// has no route.
void MainWindow::publishMasterMeter(const RenderBlock& block)
{
    if (view == nullptr)
        return;
    const float* left = mixer->getBus(masterBus, 0);
    const float* right = mixer->getBus(masterBus, 1);
    const float leftPeak = peakOf(left, block.numSamples);
    // Without a right side, the left peak is shown on both.
    const float rightPeak = right != nullptr ? peakOf(right, block.numSamples) : leftPeak;
    view->mixerPanel.masterMeter().raise(leftPeak, rightPeak);
    raiseAtomic(masterPeak, std::max(leftPeak, rightPeak));
}
