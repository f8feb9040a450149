#pragma once

#include <juce_core/juce_core.h>

// Start-up self-tests of routing, inputs and the outbound connections, each on objects
// of its own. Each writes its report to the log and returns; none fails start-up.
// Threading: message thread, before any audio device is open.
namespace zorvan
{
void runRoutingTest(double sampleRate);
void runSourceProtocolTest();
void runRtmpTest();
void runVideoTest(const juce::String& clip);
void runMicTest(double sampleRate);
void runLineInTest();
} // namespace zorvan
