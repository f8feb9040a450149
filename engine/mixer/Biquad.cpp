/*
 * Designs low- and high-pass second-order filters and runs them over a block in place. Both
 * setters divide every coefficient by a0 beforehand, so process() needs no division per sample.
 * The two state values stay in the object between calls, so consecutive blocks join without a
 * seam.
 */
#include "engine/mixer/Biquad.h"

#include <cmath>

namespace zorvan
{
namespace
{
constexpr double twoPi = 2.0 * 3.14159265358979323846;
}

void Biquad::setLowPass(double frequency, double q, double rate)
{
    const double w0 = twoPi * frequency / rate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    b0 = (1.0 - c) / 2.0 / a0;
    b1 = (1.0 - c) / a0;
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

void Biquad::setHighPass(double frequency, double q, double rate)
{
    const double w0 = twoPi * frequency / rate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    b0 = (1.0 + c) / 2.0 / a0;
    b1 = -(1.0 + c) / a0;
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

void Biquad::process(float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = samples[i];
        const double y = b0 * x + z1;
        // z1 has to be updated before z2, because it takes in the z2 left by the previous sample.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        samples[i] = (float)y;
    }
}
} // namespace zorvan
