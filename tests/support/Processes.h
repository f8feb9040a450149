#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::fixtures
{
struct ProgramResult
{
    int exitCode = -1;   // -1 when it could not start, -2 when it was killed at the time-out
    juce::String output; // standard output, with standard error unless it was kept apart
    juce::String errors; // standard error, when kept apart
};

enum class ErrorStream
{
    merged,  // standard error joins standard output in `output`
    separate // standard error goes to `errors`
};

// Runs a program from an argument list (the first entry is looked up on PATH when it
// has no slash), waiting at most timeoutMs.
ProgramResult runProgram(juce::StringArray arguments, int timeoutMs = 60000,
                         ErrorStream errorStream = ErrorStream::merged);

// What ffprobe says of a file for one -show_entries list (for example
// "stream=codec_name,channels:format=duration"), as key = value pairs.
juce::StringPairArray probeEntries(const juce::File& file, const juce::String& entries);

// The full path of a program on PATH, or an empty text.
juce::String findOnPath(const juce::String& program);
} // namespace zorvan::fixtures
