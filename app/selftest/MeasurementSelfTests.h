#pragma once

#include <juce_core/juce_core.h>

// Start-up self-tests that measure the engine's signal processing on objects of their
// own. Each writes its report to the log and returns; none fails start-up.
// Threading: message thread, before any audio device is open.
namespace zorvan
{
void runEqResponseTest();
void runLimiterTest();
void runBeatTest();
// The beat test over the `beattest` and `tracks` folders of the given folder.
void runBeatTestIn(const juce::File& programFolder);
void runDvsTest();
void runMp3Test();
void runKeyTest();
void runDriftTest();
void runFxTest();
void runSamplerTest();
} // namespace zorvan
