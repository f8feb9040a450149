#pragma once

#include "engine/foundation/ToolProcess.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Starting the real zorvan-deck from the end-to-end tests and watching its log.
namespace zorvan::e2e
{
// The non-empty lines of the program's log in the (private) data folder.
juce::StringArray logLines();

// The index of the first line from `from` on that begins with the prefix, or -1.
int indexOf(const juce::StringArray& lines, const juce::String& prefix, int from = 0);

// The built program (`program`, from `from`, by default the tests' own folder) as a file
// of the stage folder: a hard link where the file system allows one (the program finds
// `tracks` beside the path it was started from, after resolving symbolic links), else a
// copy; ffmpeg is linked beside it.
bool stageProgram(const juce::File& stage, const juce::String& program = "zorvan-deck", const juce::File& from = {});

// Runs the program and keeps its standard output drained, so that its echo of the log
// never fills the pipe and stalls it.
class RunningProgram
{
public:
    // The program runs once per machine: a second start hands its command line to the
    // running one and quits before it logs anything. Another checkout's test may hold
    // the machine for a while, so a start that ends that way is tried again.
    bool start(const juce::File& program, int patienceMs);

    // Polls the condition (draining the output) until it holds, the time is up or the
    // program has ended; the condition's last answer.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs);

    bool waitForLine(const juce::String& prefix, int timeoutMs);

    std::unique_ptr<ToolProcess> process;
    // Standard output and standard error, as far as drained.
    juce::MemoryBlock output;
};
} // namespace zorvan::e2e
