/*
 * Drives microphones and mixers block by block and reads their gains, meters and outputs after
 * chosen numbers of blocks. Each phase builds its own objects, so the phases share no audio state,
 * only the tally and constant blocks. Within a phase the order of the feeds is the test itself,
 * because the duck gain and the delay's contents carry over from block to block. Block counts
 * stand for time: at 48 kHz a block is 10.7 ms, so 46 blocks are about half a second and 281 about
 * three.
 */
#include "app/panels/inputs/InsertEditor.h"
#include "app/panels/inputs/MicPanel.h"
#include "app/selftest/CheckReport.h"
#include "app/selftest/ConnectionSelfTests.h"
#include "app/selftest/PanelPicture.h"
#include "engine/mixer/MicChannel.h"
#include "engine/mixer/MixerGraph.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The microphone channel under a synthetic voice: the talk-over detector and its duck,
// the insert rack's delay (which must never hold the duck open), and how the render
// ducks the buses for several microphones and for one sent to the booth alone; the
// microphone panel and the four insert editors are drawn along the way.
namespace zorvan
{
namespace
{
constexpr int blockSize = 512;

// 0.3 x sin at 200 Hz, its phase carried from block to block.
class Voice
{
public:
    explicit Voice(double sampleRate) : step(juce::MathConstants<double>::twoPi * 200.0 / sampleRate) {}

    // The phase advances only here, so after a stretch of silence the tone resumes where it
    // stopped. Each call overwrites the block returned before.
    const float* next()
    {
        for (auto& sample : block)
        {
            sample = (float)(0.3 * std::sin(phase));
            phase += step;
        }
        return block;
    }

private:
    const double step;
    double phase = 0.0;
    float block[blockSize] = {};
};

// Serves both as quiet microphone input and as the silent deck's audio, so it must stay at least
// blockSize long.
const float silence[blockSize] = {};

void feed(MicChannel& mic, const float* input, int blocks)
{
    for (int i = 0; i < blocks; ++i)
        mic.process(input, input, blockSize);
}

void feedVoice(MicChannel& mic, Voice& voice, int blocks)
{
    for (int i = 0; i < blocks; ++i)
    {
        const float* block = voice.next();
        mic.process(block, block, blockSize);
    }
}

// Covers only the last processed block, so a caller looking for a peak over time has to ask after
// each one.
float largestLeft(const MicChannel& mic)
{
    float largest = 0.0f;
    for (int k = 0; k < blockSize; ++k)
        largest = std::max(largest, std::abs(mic.getOutput(0)[k]));
    return largest;
}

// Both channels are scanned, so sound that reaches the right side alone is found too.
float largestOf(MixerGraph& mixer, Bus bus)
{
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < blockSize; ++k)
            largest = std::max(largest, std::abs(mixer.getBus(bus, channel)[k]));
    return largest;
}

double decibels(double gain)
{
    return 20.0 * std::log10(std::max(gain, 1e-6));
}

// Phase A: the detector opens on speech, ducks to its depth, holds through a short gap,
// comes back after a long silence, follows the talk button, and eases back when the
// microphone is switched off.
void checkDetector(selftest::CheckReport& tally, double sampleRate)
{
    MicChannel mic;
    mic.prepare(sampleRate, blockSize);
    mic.enabled = true;
    mic.duckDepthDb = -12.0f;
    mic.thresholdDb = -40.0f;
    mic.attackMs = 40.0f;
    mic.releaseMs = 400.0f;
    Voice voice(sampleRate);

    feed(mic, silence, 20);
    const bool open = mic.duckGain.load() > 0.99f && !mic.duckingActive.load();
    // About 490 ms at 48 kHz against an attack of 40 ms, so the gain has time to settle. The voice
    // peaks at 0.3, about -10.5 dB, far above the -40 dB threshold.
    feedVoice(mic, voice, 46);
    const float ducked = mic.duckGain;
    const bool heard = mic.duckingActive;
    // One sample is enough if it misses a zero crossing: at 48 kHz this is voice sample 23296, 16
    // samples into a 240-sample cycle, where the raw voice is about 0.12.
    const bool onBus = std::abs(mic.getOutput(0)[256]) > 0.01f;
    // About 96 ms at 48 kHz, short beside the 400 ms release.
    feed(mic, silence, 9);
    const float throughGap = mic.duckGain;
    feed(mic, silence, 281);
    const float afterSilence = mic.duckGain;
    // The input stays silent while the button is held, so the duck can come only from talk.
    mic.talk = true;
    feed(mic, silence, 46);
    const float withButton = mic.duckGain;
    mic.talk = false;
    mic.enabled = false;
    // The voice keeps arriving while the channel is off; with silence here the leak check would
    // prove nothing.
    feedVoice(mic, voice, 40);
    const float leak = std::abs(mic.getOutput(0)[256]);
    // 40 blocks are about 427 ms, little more than one release time, so a gain still below 0.95
    // shows a ramp, where a jump would read 1.
    const float easing = mic.duckGain;
    feedVoice(mic, voice, 281);
    const float reopened = mic.duckGain;

    tally.check(open, "open while nobody is speaking");
    tally.check(heard, "detects speech");
    tally.check(onBus, "puts the voice on the bus");
    // At -12 dB the sum is 0; the check accepts -13 to -11 dB.
    tally.check(std::abs(12.0 + decibels(ducked)) < 1.0, "ducks to the depth asked for");
    // 1.6 times 0.251 is about 0.40, so the gain may recover by some 4 dB during the gap.
    tally.check(throughGap < 1.6f * ducked, "holds through a gap between words");
    tally.check(afterSilence > 0.98f, "comes back after a long silence");
    tally.check(withButton < 0.35f, "the button ducks without a signal");
    tally.check(leak < 1e-6f, "nothing reaches the bus when disabled");
    tally.check(easing < 0.95f, "switching off eases the music back rather than jumping it");
    tally.check(reopened > 0.98f, "and the duck does open again");
    juce::Logger::writeToLog("  ducked to " + juce::String(decibels(ducked), 2) + " dB, held at " +
                             juce::String(throughGap, 3) + " through a gap");
}

// Looks the slot up by its type instead of relying on a fixed position. The search starts at slot
// 1, and Delay's own value is returned if no slot from there on matches.
int delaySlot()
{
    for (int slot = 1; slot < InsertRack::numSlots; ++slot)
        if (InsertRack::typeFor(slot) == InsertRack::Delay)
            return slot;
    return InsertRack::Delay;
}

// Phase B: a beat-synced delay repeats the voice a quarter beat later and keeps sounding,
// while the detector and the meter, upstream of the inserts, ignore the tails.
void checkInserts(selftest::CheckReport& tally, double sampleRate)
{
    MicChannel mic;
    mic.prepare(sampleRate, blockSize);
    mic.enabled = true;
    mic.thresholdDb = -40.0f;
    mic.inserts.bpm = 120.0;
    mic.releaseMs = 50.0f;
    auto& delay = mic.inserts.slot(delaySlot());
    delay.beatSync = true;
    // At 120 BPM a beat lasts 0.5 s, so a quarter beat is 0.125 s, or 6000 samples at 48 kHz.
    delay.delayBeats = 0.25f;
    delay.delayFeedback = 0.5f;
    delay.delayMix = 1.0f;
    delay.enabled = true;

    Voice voice(sampleRate);
    // A single block of voice, so what sounds in the later blocks comes from the delay. The input
    // is mono here: no right channel is passed.
    mic.process(voice.next(), nullptr, blockSize);
    const float voicePeak = mic.peak;

    int echoAt = -1;
    float lateOut = 0.0f, lateMeter = 0.0f, previousPeak = voicePeak;
    bool meterRose = false, duckedByTail = false;
    for (int block = 1; block <= 59; ++block)
    {
        mic.process(silence, nullptr, blockSize);
        const float out = largestLeft(mic);
        const float peak = mic.peak;
        // Neighbouring blocks are compared, so an echo that lifts the meter even briefly is
        // caught, however far below the voice it stays.
        meterRose = meterRose || peak > previousPeak + 1e-6f;
        previousPeak = peak;
        // Keeps the start of the first block that sounds: a repeat 6000 samples on falls in block
        // 11 and is recorded as 5632.
        if (echoAt < 0 && out > 0.01f)
            echoAt = blockSize * block;
        // Earlier blocks are left out because the voice itself may still hold the duck there.
        // Block 30 starts 320 ms in at 48 kHz, long after the 50 ms release.
        if (block >= 30)
        {
            lateOut = std::max(lateOut, out);
            lateMeter = std::max(lateMeter, peak);
            duckedByTail = duckedByTail || mic.duckingActive.load();
        }
    }
    mic.enabled = false;
    // The output is measured in the first block after switching off, so a tail that merely faded
    // out would fail.
    mic.process(silence, nullptr, blockSize);
    const float tail = largestLeft(mic);

    // 6000 samples give or take one block, as the echo is located only to the block: 5632 and 6144
    // pass, 5120 and 6656 do not.
    tally.check(echoAt >= 5488 && echoAt <= 6512,
                "the delay repeats a quarter beat later, taken from the master tempo");
    tally.check(lateOut > 0.01f, "and goes on sounding after the voice has stopped");
    tally.check(!duckedByTail, "the inserts never open the duck - the detector is upstream of them");
    tally.check(!meterRose, "and the meter stays dry, so a threshold is set against the voice");
    tally.check(tail < 1e-6f, "closing the microphone takes the tails with it");
    juce::Logger::writeToLog("  delay repeat at " + juce::String(echoAt) + " samples (a 1/4 at 120 BPM is " +
                             juce::String(6000) + "), still " + juce::String(lateOut, 3) + " when the voice was " +
                             juce::String(voicePeak, 3) + "; the meter only fell, to " + juce::String(lateMeter, 3));
}

// Phase C: the panels of a microphone that is talking, drawn to pictures.
void drawPanels(selftest::CheckReport& tally, double sampleRate)
{
    MicChannel mic;
    mic.prepare(sampleRate, blockSize);
    mic.enabled = true;
    mic.gainDb = 6.0f;
    mic.setEqDb(0, -3.0f);
    mic.setEqDb(2, 4.5f);
    Voice voice(sampleRate);
    // The channel processes half a second of voice first, so the panels are drawn from the state
    // of a microphone in use.
    feedVoice(mic, voice, 46);

    {
        MicPanel panel(mic, "Microphone 1");
        selftest::drawPanelPicture(panel, "mic-panel.png", "mic panel drawn to ", tally);
    }
    mic.inserts.bpm = 120.0;
    for (int slot = 0; slot < InsertRack::numSlots; ++slot)
    {
        // The type's name becomes part of the file name, so two slots of one type would write the
        // same picture.
        const auto name = InsertRack::nameFor(InsertRack::typeFor(slot)).toLowerCase();
        InsertEditor editor(mic.inserts, slot);
        selftest::drawPanelPicture(editor, "insert-" + name + ".png", name + " editor drawn to ", tally);
    }
}

// The talk button ducks without a signal, so these microphones can be fed silence or a voice as
// the phase needs.
void prepareTalkingMic(MicChannel& mic, double sampleRate)
{
    mic.prepare(sampleRate, blockSize);
    mic.enabled = true;
    mic.duckDepthDb = -12.0f;
    mic.talk = true;
}

// Deck 1 at a constant 0.5 on side A, deck 2 silent, decks 3 and 4 absent.
void renderConstantDeck(MixerGraph& mixer)
{
    static const std::vector<float> half(blockSize, 0.5f);
    const float* deckA[2] = {half.data(), half.data()};
    const float* deckB[2] = {silence, silence};
    const float* const* decks[MixerGraph::numDecks] = {deckA, deckB, nullptr, nullptr};
    mixer.setCrossfaderValue(0.0f);
    mixer.setDeckLevel(0, 1.0f);
    mixer.setMasterLevel(1.0f);
    mixer.renderBuses(decks, blockSize);
}

// Phase D: two microphones talking at once lower the music by one depth, not two.
void checkTwoMics(selftest::CheckReport& tally, double sampleRate)
{
    MixerGraph mixer;
    mixer.prepare(sampleRate, blockSize);
    MicChannel first, second;
    prepareTalkingMic(first, sampleRate);
    prepareTalkingMic(second, sampleRate);
    // The gains need time to run down to their depth before they are read.
    feed(first, silence, 46);
    feed(second, silence, 46);
    const float gainFirst = first.duckGain, gainSecond = second.duckGain;

    renderConstantDeck(mixer);
    // The lower gain is the deeper duck, so the minimum applies just one of them: two gains of
    // 0.251 leave 0.126 of the deck's 0.5.
    mixer.duckBus(masterBus, std::min(gainFirst, gainSecond), blockSize);
    const float once = mixer.getBus(masterBus, 0)[256];
    // duckBus lowers the bus in place, so the deck is rendered again; otherwise the second
    // measurement would start from 0.126 instead of 0.5.
    renderConstantDeck(mixer);
    mixer.duckBus(masterBus, gainFirst, blockSize);
    mixer.duckBus(masterBus, gainSecond, blockSize);
    const float twice = mixer.getBus(masterBus, 0)[256];

    // Doubling cancels the deck's constant 0.5 and leaves the duck alone: 0.126 reads as -12 dB,
    // and 0.0316, with both gains applied, as -24 dB.
    const double combinedDb = decibels(2.0 * std::abs(once));
    const double twiceDb = decibels(2.0 * std::abs(twice));
    tally.check(twiceDb < combinedDb - 6.0 && std::abs(12.0 + combinedDb) < 1.0,
                "two mics duck the music once, not once each  (" + juce::String(combinedDb, 1) +
                    " dB combined against " + juce::String(twiceDb, 1) + " dB if applied twice)");
}

// Phase E: what the render does for a microphone whose mask names the booth alone.
void checkBoothOnlyMic(selftest::CheckReport& tally, double sampleRate)
{
    MixerGraph mixer;
    mixer.prepare(sampleRate, blockSize);
    MicChannel mic;
    prepareTalkingMic(mic, sampleRate);
    mic.destinations = MicChannel::toBooth;
    Voice voice(sampleRate);
    feedVoice(mic, voice, 46);

    renderConstantDeck(mixer);
    // The duck comes before the voice is added; the other way round it would lower the voice along
    // with the music.
    mixer.duckBus(boothBus, mic.duckGain, blockSize);
    mixer.addToBus(boothBus, mic.getOutput(0), mic.getOutput(1), blockSize);
    const float stream = largestOf(mixer, broadcastBus);
    const float master = largestOf(mixer, masterBus);
    const float booth = largestOf(mixer, boothBus);

    // An untouched bus peaks at the deck's 0.5. A duck alone would take it to about 0.126 and an
    // added voice would lift it, so one comparison covers both.
    const bool streamClean = std::abs(stream - 0.5f) < 0.01f;
    const bool masterClean = std::abs(master - 0.5f) < 0.01f;
    // The booth holds about 0.126 of music plus the voice, so its peak has to move away from 0.5.
    const bool boothChanged = std::abs(booth - 0.5f) > 0.02f;
    juce::String text("a mic on the booth alone leaves the stream clean and unducked");
    // The line names each bus that went wrong, so a failure can be placed from the log.
    if (!streamClean)
        text << "  [it reached the broadcast]";
    if (!masterClean)
        text << "  [it reached the master]";
    if (!boothChanged)
        text << "  [it did not reach the booth either]";
    tally.check(streamClean && masterClean && boothChanged, text);
}
} // namespace

void runMicTest(double sampleRate)
{
    selftest::CheckReport tally("microphone / talkover", "microphone");
    checkDetector(tally, sampleRate);
    checkInserts(tally, sampleRate);
    drawPanels(tally, sampleRate);
    checkTwoMics(tally, sampleRate);
    checkBoothOnlyMic(tally, sampleRate);
    tally.finish();
}
} // namespace zorvan
