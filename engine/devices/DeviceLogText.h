#pragma once

#include <juce_core/juce_core.h>

#include <sstream>

// Number forms of the device log lines: "short" is the standard stream's default form
// (up to six significant digits, no trailing zeros: 48000, 44100.5, 12.3457); "fixed"
// has exactly the given number of decimals.
namespace zorvan::deviceLogText
{
inline juce::String shortNumber(double value)
{
    std::ostringstream stream;
    stream << value;
    return juce::String(stream.str());
}

inline juce::String fixedNumber(double value, int decimals)
{
    return juce::String(value, decimals);
}
} // namespace zorvan::deviceLogText
