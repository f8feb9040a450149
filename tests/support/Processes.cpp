/*
 * Runs command-line tools to their end and collects what they print. The program name is resolved
 * on PATH first, then the process is polled and drained until it exits or the time is up. The
 * ffprobe helper builds on this and turns the printed lines into pairs.
 */
#include "tests/support/Processes.h"

#include "engine/foundation/ToolProcess.h"

namespace zorvan::fixtures
{
juce::String findOnPath(const juce::String& program)
{
    // A name with a slash is returned as it stands, without a look at whether the file exists.
    if (program.containsChar('/'))
        return program;
    const auto path = juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin:/bin");
    for (const auto& folder : juce::StringArray::fromTokens(path, ":", {}))
    {
        const auto candidate = juce::File(folder).getChildFile(program);
        if (candidate.existsAsFile())
            return candidate.getFullPathName();
    }
    return {};
}

ProgramResult runProgram(juce::StringArray arguments, int timeoutMs, ErrorStream errorStream)
{
    ProgramResult result;
    if (arguments.isEmpty())
        return result;
    arguments.set(0, findOnPath(arguments[0]));

    ToolProcess process;
    if (!process.start(arguments, errorStream == ErrorStream::separate))
        return result;

    juce::MemoryBlock output, errors;
    const auto started = juce::Time::getMillisecondCounter();
    while (process.isRunning())
    {
        // Drained while the program runs, since a full pipe would block it and it would never
        // exit.
        process.readAvailable(output, 65536);
        process.readAvailableErrors(errors, 65536);
        if ((int)(juce::Time::getMillisecondCounter() - started) > timeoutMs)
        {
            process.kill();
            result.exitCode = -2;
            result.output = output.toString();
            result.errors = errors.toString();
            return result;
        }
        juce::Thread::sleep(2);
    }
    // Picks up what was written between the last read and the exit.
    process.readAvailable(output, 65536);
    process.readAvailableErrors(errors, 65536);
    result.exitCode = process.exitCode();
    result.output = output.toString();
    result.errors = errors.toString();
    return result;
}

juce::StringPairArray probeEntries(const juce::File& file, const juce::String& entries)
{
    const auto result = runProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of",
                                    "default=noprint_wrappers=1", file.getFullPathName()});
    juce::StringPairArray values;
    // Splits at the first "=", so a value may contain more of them. A key that comes twice, as
    // with two streams, keeps its last value.
    for (const auto& line : juce::StringArray::fromLines(result.output))
        if (line.contains("="))
            values.set(line.upToFirstOccurrenceOf("=", false, false), line.fromFirstOccurrenceOf("=", false, false));
    return values;
}
} // namespace zorvan::fixtures
