/*
 * Frames a report in the log and counts its failed rows. open is static and leaves the count
 * alone, so a tally used for a second report carries its earlier failures into close.
 */
#include "app/selftest/CheckTally.h"

namespace zorvan
{
void CheckTally::open(const juce::String& title)
{
    juce::Logger::writeToLog({});
    juce::Logger::writeToLog("=== " + title + " ===");
}

bool CheckTally::check(bool passed, const juce::String& text)
{
    if (!passed)
        ++failed;
    juce::Logger::writeToLog((passed ? "  ok   " : "  FAIL ") + text);
    return passed;
}

void CheckTally::close(const juce::String& name) const
{
    juce::Logger::writeToLog(failed == 0 ? "=== " + name + " OK ==="
                                         : "=== " + name + " FAILED (" + juce::String(failed) + ") ===");
    juce::Logger::writeToLog({});
}
} // namespace zorvan
