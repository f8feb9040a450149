#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// The lines of a check report in the log: an opening frame, one row per check that
// begins with "  ok   " or "  FAIL ", and a closing verdict that counts the failures.
// No check stops a report; the verdict tells how many failed.
// Message thread (the self-tests run there).
class CheckTally
{
public:
    // An empty line, then "=== " + title + " ===".
    static void open(const juce::String& title);

    // One row: the verdict field followed directly by the text. Returns passed.
    bool check(bool passed, const juce::String& text);

    // A row that failed before its check could run (a missing tool, a file not written).
    void fail(const juce::String& text) { check(false, text); }

    // "=== " + name + " OK ===" or "=== " + name + " FAILED (" + count + ") ===", then an
    // empty line.
    void close(const juce::String& name) const;

    int failures() const { return failed; }

private:
    int failed = 0;
};
} // namespace zorvan
