#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::selftest
{
// A report made of "  ok   " / "  FAIL " check lines that ends with one verdict line:
// "=== <name> OK ===" or "=== <name> FAILED (<count>) ===". Message thread.
class CheckReport
{
public:
    // Logs the empty line and "=== <title> ===".
    CheckReport(const juce::String& title, const juce::String& verdictName);

    // Logs the check and counts it when it failed; returns whether it passed.
    bool check(bool passed, const juce::String& description);

    // A check that failed before it could run (a missing tool, a file not written).
    void fail(const juce::String& description) { check(false, description); }

    int failures() const { return failed; }

    // Logs the verdict line and the empty line after it.
    void finish();

private:
    juce::String verdictName;
    int failed = 0;
};
} // namespace zorvan::selftest
