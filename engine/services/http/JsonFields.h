#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Reading the members of a web service's JSON answer. A member of the wrong JSON type
// reads as absent, so a surprising answer yields empty texts and default numbers, never
// "Object 0x..." or a number parsed out of a text. Numbers are clamped to the range
// their field can mean. Pure functions; any thread.
namespace zorvan::jsonField
{
// A JSON string as it is; anything else (numbers included) empty.
inline juce::String text(const juce::var& value)
{
    return value.isString() ? value.toString() : juce::String();
}

// A finite JSON number clamped to lowest..highest; `absent` for anything else.
inline double number(const juce::var& value, double absent, double lowest, double highest)
{
    if (!(value.isInt() || value.isInt64() || value.isDouble()))
        return absent;
    const double number = (double)value;
    if (std::isnan(number))
        return absent;
    return juce::jlimit(lowest, highest, number);
}

// A JSON number read as an integer (fraction dropped) and clamped to lowest..highest;
// `absent` for anything else.
inline juce::int64 integer(const juce::var& value, juce::int64 absent, juce::int64 lowest, juce::int64 highest)
{
    const double read = number(value, std::nan(""), (double)lowest, (double)highest);
    if (std::isnan(read))
        return absent;
    return juce::jlimit(lowest, highest, (juce::int64)std::trunc(read));
}

// The array's elements, or null when the value is not an array.
inline const juce::Array<juce::var>* array(const juce::var& value)
{
    return value.isArray() ? value.getArray() : nullptr;
}

// True for the JSON literal true only.
inline bool isTrue(const juce::var& value)
{
    return value.isBool() && (bool)value;
}
} // namespace zorvan::jsonField
