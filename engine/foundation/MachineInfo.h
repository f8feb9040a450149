#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// What the screens report of this computer, measured when asked.
struct MachineFacts
{
    juce::String systemName; // the operating system, as it names itself
    bool linux = false;
    bool sixtyFourBit = false;
    int memoryMegabytes = 0;
    juce::String cpuModel, cpuVendor; // trimmed; empty when the system does not say
    int physicalCores = 0, logicalCores = 0;
};

// This computer's facts. Any thread.
MachineFacts measureMachine();

// One line for the log: "machine: " + model, CPU, cores and threads, memory, operating
// system and architecture. Any thread.
juce::String describeMachine();

// CPU time the whole process has used so far (user plus system), in seconds; 0 when
// the system refuses the figure. Any thread.
double processCpuSeconds();
} // namespace zorvan
