/*
 * Writes a rising number to a request file and polls the map file until its first line carries
 * that number, so an answer to an earlier request of this reader is not taken for the new one.
 */
#include "bench/soak/ScreenMapReader.h"

namespace zorvan::soak
{
ScreenMapReader::ScreenMapReader(const juce::File& file)
    : mapFile(file), requestFile(file.getFullPathName() + ".request")
{
}

bool ScreenMapReader::read(Screen& screen, int timeoutMs, double& latencyMs)
{
    const auto request = juce::String(++requestNumber);
    // Through a rename, so that the program never reads half a request.
    const auto writing = requestFile.getSiblingFile(requestFile.getFileName() + ".new");
    writing.replaceWithText(request);
    writing.moveFileTo(requestFile);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < timeoutMs)
    {
        juce::Thread::sleep(10);
        const auto text = mapFile.loadFileAsString();
        // The newline belongs to the comparison: without it request 1 would also accept the answer
        // to request 12.
        if (text.startsWith("map " + request + "\n") && Screen::parse(text, screen))
        {
            latencyMs = juce::Time::getMillisecondCounterHiRes() - start;
            return true;
        }
    }
    latencyMs = juce::Time::getMillisecondCounterHiRes() - start;
    return false;
}
} // namespace zorvan::soak
