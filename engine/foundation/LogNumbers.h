#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// A number in "short form" for log lines: the standard stream's default notation (up to
// six significant digits, no trailing zeros), so 48000, 44100.5 and 12.3457 read as
// people expect. Any thread (allocates: not for the audio thread).
juce::String shortNumber(double value);

// A number in fixed notation with exactly the given number of decimals.
inline juce::String fixedNumber(double value, int decimals)
{
    return juce::String(value, decimals);
}
} // namespace zorvan
