#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// One line for the log: "machine: " + model, CPU, cores and threads, memory, operating
// system and architecture. Any thread.
juce::String describeMachine();

// CPU time the whole process has used so far (user plus system), in seconds; 0 when
// the system refuses the figure. Any thread.
double processCpuSeconds();
} // namespace zorvan
