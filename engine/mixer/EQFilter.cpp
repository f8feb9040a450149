/*
 * Turns a filter type, frequency, quality and gain in dB into normalised biquad coefficients. Each
 * setter stores its values and then calls updateCoefficients(), which rebuilds the whole set from
 * the stored fields. The filter state is not touched here, so a change of gain keeps the signal
 * continuous.
 */
#include "engine/mixer/EQFilter.h"

#include <cmath>

namespace zorvan
{
EQFilter::EQFilter(int filterType, double centre, double quality, double gainDb)
{
    configure(filterType, centre, quality, gainDb);
}

void EQFilter::configure(int filterType, double centre, double quality, double gainDb)
{
    type = filterType;
    frequency = centre;
    q = quality;
    gain = gainDb;
    updateCoefficients();
}

void EQFilter::setSampleRate(double rate)
{
    if (rate <= 0.0 || rate == sampleRate)
        return;
    sampleRate = rate;
    updateCoefficients();
}

void EQFilter::setGain(double gainDb)
{
    if (gainDb == gain)
        return;
    gain = gainDb;
    updateCoefficients();
}

void EQFilter::updateCoefficients()
{
    const double pi = 3.14159265358979323846;
    // A is the square root of the linear gain, since the formulas apply it twice: +6 dB gives A of
    // about 1.413 and a boost of A * A, about 1.995.
    const double A = std::pow(10.0, gain / 40.0);
    // At or above half the sample rate sin(w0) is no longer positive and the filter would lose its
    // stability. At 32000 Hz a centre of 18000 becomes 15840.
    const double f0 = frequency >= sampleRate / 2.0 ? 0.99 * sampleRate / 2.0 : frequency;
    const double w0 = 2.0 * pi * f0 / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const double shelfAlpha = 2.0 * std::sqrt(A) * alpha;

    double nb0, nb1, nb2, na0, na1, na2;
    if (type == lowShelf)
    {
        nb0 = A * ((A + 1) - (A - 1) * c + shelfAlpha);
        nb1 = 2 * A * ((A - 1) - (A + 1) * c);
        nb2 = A * ((A + 1) - (A - 1) * c - shelfAlpha);
        na0 = (A + 1) + (A - 1) * c + shelfAlpha;
        na1 = -2 * ((A - 1) + (A + 1) * c);
        na2 = (A + 1) + (A - 1) * c - shelfAlpha;
    }
    else if (type == peaking)
    {
        nb0 = 1 + alpha * A;
        nb1 = -2 * c;
        nb2 = 1 - alpha * A;
        na0 = 1 + alpha / A;
        na1 = -2 * c;
        na2 = 1 - alpha / A;
    }
    else
    {
        nb0 = A * ((A + 1) + (A - 1) * c + shelfAlpha);
        nb1 = -2 * A * ((A - 1) + (A + 1) * c);
        nb2 = A * ((A + 1) + (A - 1) * c - shelfAlpha);
        na0 = (A + 1) - (A - 1) * c + shelfAlpha;
        na1 = 2 * ((A - 1) - (A + 1) * c);
        na2 = (A + 1) - (A - 1) * c - shelfAlpha;
    }
    // Dividing by na0 makes the leading denominator coefficient 1, which processSample() takes for
    // granted.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}
} // namespace zorvan
