#pragma once

#include <juce_core/juce_core.h>

// The shared layout of the start-up self-test reports: table cells padded on the left to
// their column's width, and check lines that count their failures.
// Threading: message thread (the reports allocate and log).
namespace zorvan::selftest
{
// Fixed notation with exactly `decimals` decimals ("%.*f"), so 0 decimals never turns
// into scientific notation the way juce::String(double, 0) can.
juce::String fixed(double value, int decimals);

// The text padded on the left with spaces to `width`; a longer text stays whole.
juce::String padLeft(const juce::String& text, int width);

// The text padded on the right with spaces to `width`; a longer text stays whole.
juce::String padRight(const juce::String& text, int width);

// fixed(value, decimals) padded on the left to `width`.
juce::String cell(double value, int decimals, int width);

// 20 log10(level), at least -100 (and -100 for silence).
double decibels(double level);

// Logs one line.
void log(const juce::String& line);

// The closing lines of a table that judges its rows.
void logTableVerdict(bool allPassed);

inline constexpr const char* failMark = "   <-- FAIL";
} // namespace zorvan::selftest
