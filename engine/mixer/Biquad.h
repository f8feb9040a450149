#pragma once

namespace zorvan
{
// One second-order filter section (transposed direct form II, double state) with the
// usual low- and high-pass designs. Set the coefficients on the thread that runs the
// filter (the audio thread in the effect units), between blocks.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    void setLowPass(double frequency, double q, double sampleRate);
    void setHighPass(double frequency, double q, double sampleRate);
    void reset() { z1 = z2 = 0.0; }
    void process(float* samples, int numSamples);
};
} // namespace zorvan
