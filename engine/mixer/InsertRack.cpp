/*
 * Runs filter, flanger, delay and reverb in series on a stereo block, each one changing the
 * buffers that the next one reads. Every effect pairs its slot of atomic settings with the state
 * at the same index, and an effect that is switched off is skipped. The run methods load and clamp
 * their settings at the start of the block and then work on local copies. Flanger and delay copy
 * their write position back at the end, so the next block continues where this one stopped.
 * prepare() has to come first, because it sizes the lines and gives the reverb its rate.
 */
#include "engine/mixer/InsertRack.h"

#include <cmath>

namespace zorvan
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

float clampUnit(float value)
{
    return juce::jlimit(0.0f, 1.0f, value);
}
} // namespace

juce::String InsertRack::nameFor(Type type)
{
    switch (type)
    {
    case Filter:
        return "Filter";
    case Flanger:
        return "Flanger";
    case Delay:
        return "Delay";
    case Reverb:
        return "Reverb";
    default:
        return {};
    }
}

InsertRack::Type InsertRack::typeFor(int value)
{
    // Out-of-range values go to the nearest effect: -1 gives Filter and 7 gives Reverb.
    return (Type)juce::jlimit(0, numSlots - 1, value);
}

void InsertRack::prepare(double rate, int blockSize)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const int minimumLength = 4 * blockSize;

    auto& filter = states[Filter];
    // runFilter() clamps the knob to 0..1, so -1 never matches and forces new coefficients for the
    // new sample rate.
    filter.filterCutoffComputed = -1.0f;
    filter.filterLeft.reset();
    filter.filterRight.reset();

    // 12 ms of sweep plus room for the interpolation's second tap.
    auto& flanger = states[Flanger];
    // At 48000 Hz this is 576 + 4 = 580 samples, unless four blocks are longer.
    flanger.flangerLength = std::max((int)(sampleRate * 12.0 * 0.001) + 4, minimumLength);
    flanger.flangerLeft.assign((size_t)flanger.flangerLength, 0.0f);
    flanger.flangerRight.assign((size_t)flanger.flangerLength, 0.0f);
    flanger.flangerWritePosition = 0;
    flanger.flangerPhase = 0.0;

    // The longest delay: 2 s in milliseconds mode or four beats at 60 BPM when synced.
    auto& delay = states[Delay];
    // At 48000 Hz the synced case wins with 192000 + 4 samples against 96000 for the milliseconds
    // mode.
    delay.delayLength = std::max(
        std::max((int)(2000.0 * sampleRate * 0.001), (int)(4.0 * sampleRate * 60.0 / 60.0)) + 4, minimumLength);
    delay.delayLeft.assign((size_t)delay.delayLength, 0.0f);
    delay.delayRight.assign((size_t)delay.delayLength, 0.0f);
    delay.delayWritePosition = 0;

    auto& reverb = states[Reverb];
    reverb.reverb.setSampleRate(sampleRate);
    reverb.reverb.reset();
}

void InsertRack::clearTails()
{
    // Each state uses only the lines of its own effect; the others are empty vectors, for which
    // the fill does nothing. Write positions can stay where they are, since a line of zeros sounds
    // the same from any position.
    for (auto& state : states)
    {
        std::fill(state.delayLeft.begin(), state.delayLeft.end(), 0.0f);
        std::fill(state.delayRight.begin(), state.delayRight.end(), 0.0f);
        std::fill(state.flangerLeft.begin(), state.flangerLeft.end(), 0.0f);
        std::fill(state.flangerRight.begin(), state.flangerRight.end(), 0.0f);
        state.filterLeft.reset();
        state.filterRight.reset();
    }
    states[Reverb].reverb.reset();
}

double InsertRack::delaySecondsFor(int index) const
{
    const auto& settings = slot(index);
    if (!settings.beatSync.load())
        return settings.delayMs.load() * 0.001;
    // The 20 BPM limit is the same as in runDelay(); the two have to change together, or the
    // displayed time would no longer match whether a delay is heard.
    const double tempo = bpm.load();
    return tempo > 20.0 ? settings.delayBeats.load() * 60.0 / tempo : 0.0;
}

bool InsertRack::isActive() const
{
    // Looks at the switches alone, so a filter resting at its centre still counts as active.
    for (const auto& settings : slots)
        if (settings.enabled.load())
            return true;
    return false;
}

void InsertRack::process(float* left, float* right, int numSamples)
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;
    if (slots[Filter].enabled.load())
        runFilter(slots[Filter], states[Filter], left, right, numSamples);
    if (slots[Flanger].enabled.load())
        runFlanger(slots[Flanger], states[Flanger], left, right, numSamples);
    if (slots[Delay].enabled.load())
        runDelay(slots[Delay], states[Delay], left, right, numSamples);
    if (slots[Reverb].enabled.load())
        runReverb(slots[Reverb], states[Reverb], left, right, numSamples);
}

void InsertRack::runFilter(Slot& settings, State& state, float* left, float* right, int numSamples)
{
    const float a = clampUnit(settings.filterCutoff.load());
    // Within 0.02 of the centre the filter is bypassed and the samples stay as they are.
    if (std::abs(a - 0.5f) < 0.02f)
        return;
    // The designs need trigonometry and a power, so they run only when the knob has moved since
    // the last design.
    if (a != state.filterCutoffComputed)
    {
        const double q = 0.707;
        const double highest = 0.45 * sampleRate;
        if (a < 0.5f)
        {
            // The low-pass cutoff climbs from 200 Hz at a = 0 through 2000 Hz at 0.25 towards
            // 20000 Hz at the centre. The limit of 0.45 times the rate keeps it below half the
            // sample rate: at 44100 Hz it stops at 19845.
            const double frequency = juce::jlimit(200.0, highest, 200.0 * std::pow(100.0, 2.0 * a));
            state.filterLeft.setLowPass(frequency, q, sampleRate);
            state.filterRight.setLowPass(frequency, q, sampleRate);
        }
        else
        {
            // The high-pass cutoff runs from 20 Hz at the centre to 4000 Hz at a = 1.
            const double frequency = juce::jlimit(20.0, highest, 20.0 * std::pow(200.0, 2.0 * (a - 0.5)));
            state.filterLeft.setHighPass(frequency, q, sampleRate);
            state.filterRight.setHighPass(frequency, q, sampleRate);
        }
        state.filterCutoffComputed = a;
    }
    state.filterLeft.process(left, numSamples);
    state.filterRight.process(right, numSamples);
}

void InsertRack::runFlanger(Slot& settings, State& state, float* left, float* right, int numSamples)
{
    const int length = state.flangerLength;
    if (length < 1)
        return;
    // Staying below 1 makes every pass through the line quieter than the one before; at 1 or more
    // the loop would never die away.
    const float feedback = juce::jlimit(0.0f, 0.95f, settings.flangerFeedback.load());
    const float depth = clampUnit(settings.flangerDepth.load());
    const float mix = clampUnit(settings.flangerMix.load());
    const double rate = juce::jlimit(0.01, 10.0, (double)settings.flangerRateHz.load());
    const double phaseStep = twoPi * rate / sampleRate;
    // The delay moves between 0.5 ms and at most 12 ms. At 48000 Hz base is 24 samples, and a
    // depth of 0.6 adds up to 0.6 * (576 - 24) = 331.2 more.
    const double base = 0.0005 * sampleRate;
    const double sweep = depth * (0.012 * sampleRate - base);

    float* lines[2] = {state.flangerLeft.data(), state.flangerRight.data()};
    float* channels[2] = {left, right};
    int write = state.flangerWritePosition;
    double phase = state.flangerPhase;
    for (int k = 0; k < numSamples; ++k)
    {
        // The cosine term goes smoothly from 0 to 1 and back, so phase 0 is the shortest delay.
        const double delay = base + sweep * (1.0 - std::cos(phase)) / 2.0;
        // The delay is rarely a whole number, so two neighbouring samples are blended. With write
        // = 100 and a delay of 24.25 the position is 75.75, giving a quarter of sample 75 and
        // three quarters of sample 76.
        const double position = write - delay;
        const double whole = std::floor(position);
        const float fraction = (float)(position - whole);
        // The remainder keeps the sign of a negative position: write = 10 and a delay of 24 give
        // -14, which becomes 566 in a line of 580.
        int i = (int)whole % length;
        if (i < 0)
            i += length;
        const int j = i + 1 == length ? 0 : i + 1;
        for (int c = 0; c < 2; ++c)
        {
            const float input = channels[c][k];
            const float delayed = lines[c][i] * (1.0f - fraction) + lines[c][j] * fraction;
            // The delayed value was read before this write, and the line receives the input
            // without the mix, so the mix knob does not alter the feedback.
            lines[c][write] = delayed * feedback + input;
            channels[c][k] = input + delayed * mix;
        }
        if (++write == length)
            write = 0;
        phase += phaseStep;
        // Keeps the phase small, so its precision does not decline over a long session.
        if (phase > twoPi)
            phase -= twoPi;
    }
    state.flangerWritePosition = write;
    state.flangerPhase = phase;
}

void InsertRack::runDelay(Slot& settings, State& state, float* left, float* right, int numSamples)
{
    const int length = state.delayLength;
    if (length < 1)
        return;
    double seconds;
    if (settings.beatSync.load())
    {
        const double tempo = bpm.load();
        // Without a usable tempo a synced delay leaves the signal dry, and the line and its write
        // position stand still.
        if (tempo <= 20.0)
            return;
        seconds = settings.delayBeats.load() * 60.0 / tempo;
    }
    else
        seconds = settings.delayMs.load() * 0.001;
    if (seconds <= 0.0)
        return;

    // The limit is applied as a double, before the cast, so a very long time cannot overflow the
    // int. Four beats at 30 BPM would be 8 s and are held to the line length minus one. A quarter
    // beat at 120 BPM gives 6000 samples at 48000 Hz.
    const int delay = (int)juce::jlimit(1.0, (double)(length - 1), std::floor(seconds * sampleRate));
    const float feedback = juce::jlimit(0.0f, 0.95f, settings.delayFeedback.load());
    const float mix = clampUnit(settings.delayMix.load());
    float* lines[2] = {state.delayLeft.data(), state.delayRight.data()};
    float* channels[2] = {left, right};
    int write = state.delayWritePosition;
    for (int k = 0; k < numSamples; ++k)
    {
        // The delay is below the line length, so adding the length once always brings the index
        // back into range.
        int read = write - delay;
        if (read < 0)
            read += length;
        for (int c = 0; c < 2; ++c)
        {
            const float input = channels[c][k];
            const float delayed = lines[c][read];
            lines[c][write] = delayed * feedback + input;
            channels[c][k] = input + delayed * mix;
        }
        if (++write == length)
            write = 0;
    }
    state.delayWritePosition = write;
}

void InsertRack::runReverb(Slot& settings, State& state, float* left, float* right, int numSamples)
{
    // The whole set is rebuilt and handed over in each block, so knob changes take effect at the
    // next block. With a mix of 0.25 the dry level passed on is 0.375, which the reverb doubles to
    // 0.75.
    juce::Reverb::Parameters parameters;
    parameters.roomSize = clampUnit(settings.reverbSize.load());
    parameters.damping = clampUnit(settings.reverbDamping.load());
    parameters.width = clampUnit(settings.reverbWidth.load());
    parameters.wetLevel = clampUnit(settings.reverbMix.load());
    // juce::Reverb doubles its dry level internally; halving it here keeps the dry voice
    // at (1 - mix) of its own level instead of up to 6 dB louder than with the slot off.
    parameters.dryLevel = (1.0f - parameters.wetLevel) * 0.5f;
    parameters.freezeMode = 0.0f;
    state.reverb.setParameters(parameters);
    state.reverb.processStereo(left, right, numSamples);
}
} // namespace zorvan
