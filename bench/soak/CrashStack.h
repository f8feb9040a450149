#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::soak
{
// The stack of the program's crash report ("*** CRASHED - stack follows ***" and the
// frames after it), one frame per line. The log holds only offsets into each binary; the
// frames of `program` are resolved to function, file and line by addr2line. Empty when
// the lines hold no crash report.
juce::String crashStack(const juce::StringArray& logLines, const juce::File& program);
} // namespace zorvan::soak
