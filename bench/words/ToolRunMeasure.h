#pragma once

#include <juce_core/juce_core.h>

// One run of a program, measured alone: wall time, CPU time and its own peak memory
// (wait4's resource usage covers that child only).
namespace zorvan::bench
{
struct MeasuredRun
{
    int exitCode = -1;
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;    // user + system
    double peakMegabytes = 0.0; // peak resident set
    juce::String output;        // standard output, when kept
};

MeasuredRun measureRun(const juce::StringArray& arguments, bool keepOutput);

juce::File wordTool();
juce::File speechModel();
} // namespace zorvan::bench
