#include "bench/soak/CrashStack.h"

#include "tests/support/Processes.h"

namespace zorvan::soak
{
juce::String crashStack(const juce::StringArray& lines, const juce::File& program)
{
    const auto start = lines.indexOf("*** CRASHED - stack follows ***");
    if (start < 0)
        return {};
    juce::StringArray stack;
    for (int i = start + 1; i < lines.size() && stack.size() < 40; ++i)
    {
        const auto& line = lines[i];
        if (!line.contains("(") || !line.contains("["))
            break;
        auto frame = line;
        const auto offset = line.fromFirstOccurrenceOf("(+", false, false).upToFirstOccurrenceOf(")", false, false);
        if (line.startsWith(program.getFullPathName() + "(") && offset.startsWith("0x"))
        {
            // A frame holds a return address, just past its call: one byte back lies in
            // the calling line.
            const auto callSite = juce::String::toHexString(offset.substring(2).getHexValue64() - 1);
            const auto resolved = fixtures::runProgram({"addr2line", "-f", "-C", "-i", "-p", "-e",
                                                        program.getFullPathName(), "0x" + callSite},
                                                       30000, fixtures::ErrorStream::separate);
            if (resolved.exitCode == 0)
                frame << "  " << resolved.output.trim().replace("\n", "\n      ");
        }
        stack.add("  " + frame);
    }
    return stack.joinIntoString("\n");
}
} // namespace zorvan::soak
