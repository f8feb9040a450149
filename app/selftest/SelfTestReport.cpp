/*
 * Formats numbers and text for the self-test tables and passes finished lines to the JUCE logger.
 */
#include "app/selftest/SelfTestReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorvan::selftest
{
juce::String fixed(double value, int decimals)
{
    // The decimals are held to 0 to 12, and snprintf cuts a longer number to 63 characters instead
    // of writing past the buffer.
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", juce::jlimit(0, 12, decimals), value);
    juce::String printed(text);
    // A tiny negative error rounds to "-0.000", which reads like a sign that means something.
    if (printed.startsWithChar('-') && printed.substring(1).containsOnly("0."))
        return printed.substring(1);
    return printed;
}

juce::String padLeft(const juce::String& text, int width)
{
    return text.paddedLeft(' ', width);
}

juce::String padRight(const juce::String& text, int width)
{
    return text.paddedRight(' ', width);
}

juce::String cell(double value, int decimals, int width)
{
    return padLeft(fixed(value, decimals), width);
}

double decibels(double level)
{
    // Written as a negation so that NaN also gives -100; a level of 0.5 gives about -6.02.
    if (!(level > 0.0))
        return -100.0;
    return std::max(-100.0, 20.0 * std::log10(level));
}

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

void logTableVerdict(bool allPassed)
{
    log(allPassed ? "  all cases passed" : "  SOME CASES FAILED");
}
} // namespace zorvan::selftest
