#pragma once

#include "engine/foundation/ToolProcess.h"

#include <juce_core/juce_core.h>

// Helpers the self-tests share for the outside programs they start and the free ports
// they listen on. Message thread.
namespace zorvan::selftest
{
// Keeps reading the child's output until it ends or timeoutMs pass; a child still
// running then is killed. True when it ended by itself. Output is appended.
bool waitForTool(ToolProcess& tool, int timeoutMs, juce::MemoryBlock& output);

// Runs arguments[0] with the rest as its arguments and waits as above. False when it
// could not be started or did not end in time; exitCode is set when it ended.
bool runTool(const juce::StringArray& arguments, int timeoutMs, juce::String& output, int& exitCode);

// A port on 127.0.0.1 that nothing listened on a moment ago, or 0.
int freeLoopbackPort();
} // namespace zorvan::selftest
