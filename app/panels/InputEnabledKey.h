#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// The settings key that remembers whether an input is on: base "mic" with index 0 gives
// "mic1On". The engine start and the input panels share it. Any thread.
juce::String inputEnabledKey(const char* base, int index);
} // namespace zorvan
