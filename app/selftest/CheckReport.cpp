/*
 * Writes a self-test report to the log: the constructor prints the title, check prints a row and
 * counts failures, and finish turns that count into the verdict.
 */
#include "app/selftest/CheckReport.h"

#include "app/selftest/SelfTestReport.h"

namespace zorvan::selftest
{
CheckReport::CheckReport(const juce::String& title, const juce::String& name) : verdictName(name)
{
    log({});
    log("=== " + title + " ===");
}

bool CheckReport::check(bool passed, const juce::String& description)
{
    if (!passed)
        ++failed;
    log((passed ? "  ok   " : "  FAIL ") + description);
    return passed;
}

void CheckReport::finish()
{
    // A report without a single check also ends as OK, because only failures are counted.
    if (failed == 0)
        log("=== " + verdictName + " OK ===");
    else
        log("=== " + verdictName + " FAILED (" + juce::String(failed) + ") ===");
    log({});
}
} // namespace zorvan::selftest
