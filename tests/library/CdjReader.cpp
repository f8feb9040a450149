/*
 * Runs a Python script as a child process and gathers its exit code, standard error and parsed
 * JSON into one Reading. The three read functions differ only in the arguments they hand to run(),
 * which blocks until the script has closed its output. Callers then pick elements out of the JSON
 * with findBy().
 */
#include "tests/library/CdjReader.h"

namespace zorvan::cdjreader
{
namespace
{
Reading run(const juce::StringArray& arguments)
{
    // Standard error goes to a file of its own, so the JSON on standard output stays clean.
    const juce::TemporaryFile errors(".txt");
    // The second "sh" fills $0, so the error file arrives as $1 and shift leaves just the Python
    // command in "$@". Because exec replaces the shell, the exit code read below is the script's
    // own.
    juce::StringArray command{"/bin/sh",
                              "-c",
                              "err=$1; shift; exec \"$@\" 2>\"$err\"",
                              "sh",
                              errors.getFile().getFullPathName(),
                              "/usr/bin/python3",
                              ZORVAN_CDJ_READER};
    command.addArray(arguments);

    Reading reading;
    juce::ChildProcess process;
    // A failed start leaves exitCode at -1 and both texts empty.
    if (!process.start(command, juce::ChildProcess::wantStdOut))
        return reading;
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    reading.exitCode = (int)process.getExitCode();
    reading.violation = errors.getFile().loadFileAsString().trim();
    if (reading.exitCode == 0)
        reading.json = juce::JSON::parse(output);
    return reading;
}
} // namespace

Reading readStick(const juce::File& stick)
{
    return run({stick.getFullPathName()});
}

Reading readDatabase(const juce::File& pdb)
{
    return run({"--pdb", pdb.getFullPathName()});
}

Reading readAnalysis(const juce::File& anlz)
{
    return run({"--anlz", anlz.getFullPathName()});
}

juce::var findBy(const juce::var& array, const juce::String& key, const juce::var& value)
{
    if (const auto* elements = array.getArray())
        for (const auto& element : *elements)
            if (element[juce::Identifier(key)] == value)
                return element;
    return {};
}
} // namespace zorvan::cdjreader
