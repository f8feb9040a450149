/*
 * Finds the folder of the service tools, stops a worker together with the tool it runs, and reads
 * what tools print. Raw bytes become text, a line is cut into pieces, and a piece is read as a
 * number. The strict reader, number, accepts leadingNumber's result only when that used up the
 * whole text.
 */
#include "engine/services/tools/ServiceTools.h"

#include "engine/foundation/DataFolders.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/library/import/ImportText.h"

#include <cmath>
#include <mutex>

namespace zorvan
{
namespace
{
std::mutex folderLock;
juce::File& folderInPlace()
{
    static juce::File folder;
    return folder;
}
} // namespace

juce::File serviceProgramFolder()
{
    {
        const std::lock_guard<std::mutex> guard(folderLock);
        if (folderInPlace() != juce::File())
            return folderInPlace();
    }
    return executableDirectory();
}

void serviceToolsTesting::setProgramFolder(const juce::File& folder)
{
    const std::lock_guard<std::mutex> guard(folderLock);
    folderInPlace() = folder;
}

void stopToolWorker(juce::Thread& worker, juce::CriticalSection& lock, ToolProcess* const& tool, int timeoutMs)
{
    // Ordered so that a worker woken by the kill already sees the stop request and does not take
    // the cut-short run for an ordinary failure. `tool` is a reference, so the pointer tested
    // under the lock is the current one.
    worker.signalThreadShouldExit();
    {
        const juce::ScopedLock scopedLock(lock);
        if (tool != nullptr)
            tool->kill();
    }
    worker.stopThread(timeoutMs);
}

std::optional<double> toolOutput::leadingNumber(const juce::String& text, int* length)
{
    const auto* start = text.toRawUTF8();
    const auto* p = start;
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (juce::CharacterFunctions::isDigit(*p))
        ++p, ++digits;
    if (*p == '.')
        for (++p; juce::CharacterFunctions::isDigit(*p); ++p)
            ++digits;
    // One digit on either side of the point is enough: ".5" and "5." are read, "-." is not.
    if (digits == 0)
        return std::nullopt;
    // An exponent counts only when a digit follows: "2e-3" is read whole (4 characters), "2em" as
    // 2 (1 character).
    if (*p == 'e' || *p == 'E')
    {
        const auto* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        if (juce::CharacterFunctions::isDigit(*exponent))
            for (p = exponent; juce::CharacterFunctions::isDigit(*p);)
                ++p;
    }

    // The characters read are ASCII, so bytes and characters count alike.
    const auto characters = (int)(p - start);
    const auto value = text.substring(0, characters).getDoubleValue();
    // Turns away a number too large for a double, such as "1e999".
    if (!std::isfinite(value))
        return std::nullopt;
    if (length != nullptr)
        *length = characters;
    return value;
}

std::optional<double> toolOutput::number(const juce::String& text)
{
    int length = 0;
    const auto value = leadingNumber(text, &length);
    if (!value || length != text.length())
        return std::nullopt;
    return value;
}

juce::String toolOutput::text(const juce::MemoryBlock& bytes)
{
    return importText::fromUtf8Lossy(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

juce::StringArray toolOutput::pieces(const juce::String& line)
{
    juce::StringArray result;
    int from = 0;
    for (;;)
    {
        const auto space = line.indexOfChar(from, ' ');
        if (space < 0)
        {
            result.add(line.substring(from));
            return result;
        }
        result.add(line.substring(from, space));
        from = space + 1;
    }
}
} // namespace zorvan
