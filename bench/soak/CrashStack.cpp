#include "bench/soak/CrashStack.h"

#include "tests/support/Processes.h"

#include <map>

namespace zorvan::soak
{
namespace
{
// Function and source line of each offset into the program, by one run of addr2line;
// an offset it cannot place is left out.
std::map<juce::String, juce::String> resolve(const juce::File& program, const juce::StringArray& offsets)
{
    std::map<juce::String, juce::String> places;
    if (offsets.isEmpty())
        return places;
    juce::StringArray arguments{"addr2line", "-a", "-f", "-C", "-i", "-p", "-e", program.getFullPathName()};
    arguments.addArray(offsets);
    const auto run = fixtures::runProgram(arguments, 60000, fixtures::ErrorStream::separate);
    if (run.exitCode != 0)
        return places;
    // With -a each answer starts with the address asked for, "0x...: ", and inlined
    // callers follow on lines of their own.
    juce::String address;
    for (const auto& line : juce::StringArray::fromLines(run.output))
    {
        if (line.startsWith("0x") && line.contains(": "))
        {
            address = "0x" + juce::String::toHexString(line.upToFirstOccurrenceOf(":", false, false).getHexValue64());
            places[address] = line.fromFirstOccurrenceOf(": ", false, false).trim();
        }
        else if (address.isNotEmpty() && line.trim().isNotEmpty())
            places[address] << "\n      " << line.trim();
    }
    return places;
}
} // namespace

juce::String crashStack(const juce::StringArray& lines, const juce::File& program)
{
    const auto start = lines.indexOf("*** CRASHED - stack follows ***");
    if (start < 0)
        return {};
    juce::StringArray frames, callSites;
    for (int i = start + 1; i < lines.size() && frames.size() < 40; ++i)
    {
        const auto& line = lines[i];
        if (!line.contains("(") || !line.contains("["))
            break;
        frames.add(line);
        const auto offset = line.fromFirstOccurrenceOf("(+", false, false).upToFirstOccurrenceOf(")", false, false);
        // A frame holds a return address, just past its call: one byte back lies in the
        // calling line.
        if (line.startsWith(program.getFullPathName() + "(") && offset.startsWith("0x"))
            callSites.add("0x" + juce::String::toHexString(offset.substring(2).getHexValue64() - 1));
        else
            callSites.add({});
    }
    auto wanted = callSites;
    wanted.removeEmptyStrings();
    const auto places = resolve(program, wanted);

    juce::StringArray stack;
    for (int i = 0; i < frames.size(); ++i)
    {
        auto frame = "  " + frames[i];
        if (const auto place = places.find(callSites[i]); place != places.end() && !place->second.startsWith("??"))
            frame << "  " << place->second;
        stack.add(frame);
    }
    return stack.joinIntoString("\n");
}
} // namespace zorvan::soak
