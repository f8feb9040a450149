/*
 * Measures how a microphone channel turns the music down while someone talks, and checks its gain,
 * meter and EQ limits. MicOverMusic runs a voice and a 100 Hz tone through a MicChannel and a
 * MixerGraph, collecting the master signal and one ducking gain per block. The tests pick the
 * music out of the master by its frequency or read the gains directly; the last one needs no
 * mixer.
 */
#include "engine/mixer/MicChannel.h"
#include "engine/mixer/MixerGraph.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace zorvan;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480; // 10 ms
constexpr double musicHz = 100.0;
constexpr float musicAmplitude = 0.5f;

// Amplitude of the music's 100 Hz component in a window of whole cycles; the voice at
// 1 kHz is orthogonal to it over such a window.
double musicAmplitudeIn(const std::vector<float>& signal, int start, int count)
{
    // Correlating with both sine and cosine makes the result independent of the music's phase, and
    // 2 / count scales it to an amplitude. One cycle is 480 samples, so count must be a multiple
    // of that.
    double sine = 0.0, cosine = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * musicHz * (start + i) / sampleRate;
        sine += signal[(size_t)(start + i)] * std::sin(phase);
        cosine += signal[(size_t)(start + i)] * std::cos(phase);
    }
    return 2.0 * std::sqrt(sine * sine + cosine * cosine) / count;
}

// The shell's input stage for one microphone: duck the buses the microphone feeds by
// its ducking gain, then add its output.
struct MicOverMusic
{
    MixerGraph mixer;
    MicChannel mic;
    // Each run reads the music from its start, so a voice must not be longer than these 8 s.
    juce::AudioBuffer<float> music = fixtures::tone(musicHz, 8.0, sampleRate, 2, musicAmplitude);
    std::vector<float> master, duckGains;

    MicOverMusic()
    {
        // Deck 0 passes at full gain, so the music keeps its amplitude of 0.5 on the master until
        // it is ducked.
        mixer.setDeckLevel(0, 1.0f);
        mixer.setCrossfaderValue(0.0f);
        mixer.setMasterLevel(1.0f);
        mixer.prepare(sampleRate, blockSize);
        mic.prepare(sampleRate, blockSize);
        mic.enabled = true;
    }

    // talkUntil >= 0 holds the talk button for the samples before it.
    void run(const std::vector<float>& voice, int talkUntil = -1)
    {
        for (int start = 0; start + blockSize <= (int)voice.size(); start += blockSize)
        {
            if (talkUntil >= 0)
                mic.talk = start < talkUntil;
            // The microphone goes first, so that its gain belongs to the block about to be mixed.
            // The voice joins the bus only after the duck; added earlier, it would be turned down
            // with the music.
            mic.process(voice.data() + start, nullptr, blockSize);
            const float* deck[2] = {music.getReadPointer(0, start), music.getReadPointer(1, start)};
            const float* const* decks[4] = {deck, nullptr, nullptr, nullptr};
            mixer.renderBuses(decks, blockSize);
            const float gain = std::min(mic.duckGain.load(), 1.0f);
            if ((mic.destinations.load() & MicChannel::toMaster) != 0 && gain < 1.0f)
                mixer.duckBus(masterBus, gain, blockSize);
            mixer.addToBus(masterBus, mic.getOutput(0), mic.getOutput(1), blockSize);
            const float* out = mixer.getBus(masterBus, 0);
            master.insert(master.end(), out, out + blockSize);
            duckGains.push_back(gain);
        }
    }
};

// Silence, then a 1 kHz voice at -20 dBFS from 1 s to 2.5 s, then silence.
std::vector<float> voiceBurst(double seconds)
{
    std::vector<float> voice((size_t)(seconds * sampleRate), 0.0f);
    // The burst ends at a fixed 2.5 s, so a shorter buffer would be written past its end.
    for (int i = (int)sampleRate; i < (int)(2.5 * sampleRate); ++i)
        voice[(size_t)i] = 0.1f * (float)std::sin(juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate);
    return voice;
}
} // namespace

TEST(MicChannel, TalkingDucksTheMusicAndReleasesAfter)
{
    MicOverMusic rig;
    rig.run(voiceBurst(7.0));
    const int window = 4800; // 100 ms, ten music cycles
    const auto musicAt = [&](double seconds)
    { return musicAmplitudeIn(rig.master, (int)(seconds * sampleRate), window) / musicAmplitude; };
    const double ducked = std::pow(10.0, -12.0 / 20.0);

    EXPECT_NEAR(musicAt(0.5), 1.0, 0.002) << "before anyone talks";
    EXPECT_NEAR(musicAt(2.0), ducked, 0.01) << "while talking the music sits 12 dB down";
    // This window ends at 2.45 s, just before the voice stops.
    EXPECT_NEAR(musicAt(2.35), ducked, 0.01);
    EXPECT_GT(musicAt(3.0), ducked) << "the release has begun";
    EXPECT_NEAR(musicAt(6.8), 1.0, 0.01) << "and the music is back afterwards";

    // The attack follows the 40 ms time constant: within 200 ms of the first word the
    // duck is essentially complete.
    const size_t onsetBlock = (size_t)(sampleRate / blockSize);
    // Blocks last 10 ms, so this is five time constants after the onset at block 100. About 0.749
    // * exp(-5) = 0.005 of the duck is still to come, within the 0.02 allowed.
    EXPECT_LT(rig.duckGains[onsetBlock + 20], ducked + 0.02);
    EXPECT_FALSE(rig.mic.duckingActive.load());
}

TEST(MicChannel, TalkButtonDucksSilenceAndInsertsNeverHoldTheDuck)
{
    MicOverMusic talkRig;
    talkRig.run(std::vector<float>((size_t)(2.0 * sampleRate), 0.0f), (int)sampleRate);
    // Block 99 starts at sample 47520 and is the last one with the button held.
    EXPECT_LT(talkRig.duckGains[99], 0.26f) << "the talk button ducks without any voice";
    EXPECT_GT(talkRig.duckGains.back(), 0.8f);

    MicOverMusic dryRig, wetRig;
    auto& reverb = wetRig.mic.inserts.slot(InsertRack::Reverb);
    reverb.enabled = true;
    reverb.reverbMix = 1.0f;
    reverb.reverbSize = 1.0f;
    auto& delay = wetRig.mic.inserts.slot(InsertRack::Delay);
    delay.enabled = true;
    delay.beatSync = false;
    delay.delayFeedback = 0.9f;
    // After the voice ends, 2.5 s remain in which the effects ring on in one rig only.
    const auto voice = voiceBurst(5.0);
    dryRig.run(voice);
    wetRig.run(voice);
    ASSERT_EQ(dryRig.duckGains.size(), wetRig.duckGains.size());
    for (size_t i = 0; i < dryRig.duckGains.size(); ++i)
        ASSERT_EQ(dryRig.duckGains[i], wetRig.duckGains[i]) << "block " << i;
}

TEST(MicChannel, MonoInputMeterAndDisabledChannel)
{
    MicChannel mic;
    mic.prepare(sampleRate, blockSize);
    mic.enabled = true;
    mic.gainDb = 6.0f;
    std::vector<float> input(blockSize, 0.25f);
    mic.process(input.data(), nullptr, blockSize);
    // +6 dB is a factor of 1.995, so 0.25 becomes about 0.499.
    const float expected = 0.25f * std::pow(10.0f, 6.0f / 20.0f);
    EXPECT_FLOAT_EQ(mic.getOutput(0)[blockSize - 1], expected);
    EXPECT_EQ(mic.getOutput(1)[blockSize - 1], mic.getOutput(0)[blockSize - 1]);
    mic.process(nullptr, input.data(), blockSize);
    EXPECT_EQ(mic.getOutput(0)[7], mic.getOutput(1)[7]);

    // The meter falls 20 dB per second once the signal stops.
    const float held = mic.peak.load();
    std::vector<float> silence(blockSize, 0.0f);
    // 100 blocks of 10 ms make one second, and 20 dB is a factor of 0.1.
    for (int block = 0; block < 100; ++block)
        mic.process(silence.data(), nullptr, blockSize);
    EXPECT_NEAR(mic.peak.load() / held, 0.1f, 1e-3);

    // Disabled: silent outputs, peak 0, and a ducking gain that recovers to 1.
    mic.talk = true;
    for (int block = 0; block < 20; ++block)
        mic.process(silence.data(), nullptr, blockSize);
    EXPECT_LT(mic.duckGain.load(), 0.5f);
    // talk stays true and the input is no longer silent, so only the disabled state can let the
    // gain recover.
    mic.enabled = false;
    for (int block = 0; block < 300; ++block)
        mic.process(input.data(), nullptr, blockSize);
    EXPECT_EQ(mic.getOutput(0)[0], 0.0f);
    EXPECT_EQ(mic.peak.load(), 0.0f);
    EXPECT_FALSE(mic.duckingActive.load());
    EXPECT_GT(mic.duckGain.load(), 0.999f);

    mic.setEqDb(1, 40.0f);
    // A boost stops at 26 dB; a band that does not exist ignores the write and reads as 0.
    EXPECT_EQ(mic.getEqDb(1), 26.0f);
    mic.setEqDb(5, 3.0f);
    EXPECT_EQ(mic.getEqDb(5), 0.0f);
}
