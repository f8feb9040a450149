#pragma once

namespace zorvan
{
// One biquad of the channel and microphone EQs (audio-EQ cookbook shelves and peak),
// run as a transposed direct form II in double precision. At 0 dB the numerator equals
// the denominator term for term, so a flat EQ passes the signal bit for bit.
//
// Threading: an instance belongs to one thread at a time. Its owner configures it on
// the message thread while no block runs, and afterwards only the audio thread changes
// the gain and runs it.
class EQFilter
{
public:
    enum FilterType
    {
        lowShelf = 0,
        peaking = 1,
        highShelf = 2 // any value other than 0 and 1 acts as a high shelf
    };

    EQFilter() = default;
    EQFilter(int type, double frequency, double q, double gainDb);

    // Any owner thread. Always recomputes the coefficients; keeps the state.
    void configure(int type, double frequency, double q, double gainDb);

    // Ignores rates that are not above 0; recomputes only on a change.
    void setSampleRate(double rate);

    // Recomputes only on a change; the state carries over so the sound does not click.
    void setGain(double gainDb);

    void reset() { z1 = z2 = 0.0; }
    void updateCoefficients();

    float processSample(float input)
    {
        const double x = input;
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return (float)y;
    }

    void processBlock(float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = processSample(samples[i]);
    }

    double getGain() const { return gain; }

private:
    int type = peaking;
    double frequency = 1000.0;
    double q = 0.707;
    double gain = 0.0;
    double sampleRate = 48000.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};
} // namespace zorvan
