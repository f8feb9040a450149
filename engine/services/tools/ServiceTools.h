#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What the two background workers share about the tools they run: where the tools and
// their model files are looked for, and how the tools' standard output is read.
namespace zorvan
{
class ToolProcess;

// The folder that holds zorvan-stems, zorvan-words and their model files: the running
// executable's folder, unless a test put another in its place. Its parent's parent
// holds the "vendor" folder of model files that ship apart from the programs. Any thread.
juce::File serviceProgramFolder();

namespace serviceToolsTesting
{
// Makes serviceProgramFolder() answer `folder`; an empty File restores the executable's
// folder. Call while no worker runs.
void setProgramFolder(const juce::File& folder);
} // namespace serviceToolsTesting

// A tool worker's end: asks the thread to stop, then kills its running tool (`tool`,
// guarded by `lock`), which also ends the worker's wait for the tool's output, and
// waits up to timeoutMs for the thread. The owner's destructor, message thread.
void stopToolWorker(juce::Thread& worker, juce::CriticalSection& lock, ToolProcess* const& tool, int timeoutMs);

namespace toolOutput
{
// The finite decimal number that `text` starts with (sign, digits, point, exponent),
// and how many characters it takes; nothing when it starts with no number, or with one
// that is not finite.
std::optional<double> leadingNumber(const juce::String& text, int* length = nullptr);

// The finite decimal number that the whole of `text` is; nothing otherwise.
std::optional<double> number(const juce::String& text);

// A tool's output bytes as text; bytes that are not UTF-8 read as U+FFFD.
juce::String text(const juce::MemoryBlock& bytes);

// `line` split at every single space (two spaces in a row give an empty piece).
juce::StringArray pieces(const juce::String& line);
} // namespace toolOutput
} // namespace zorvan
