/*
 * Carries short lines through a lock-free queue to the logger, emptied by a timer and once more on
 * destruction.
 */
#include "engine/foundation/RealtimeLog.h"

namespace zorvan
{
RealtimeLog::RealtimeLog()
{
    startTimer(drainIntervalMs);
}

RealtimeLog::~RealtimeLog()
{
    stopTimer();
    flush();
}

bool RealtimeLog::post(const char* first, const char* second) noexcept
{
    Line line;
    std::size_t length = 0;
    for (const char* part : {first, second})
        for (const char* c = part; c != nullptr && *c != '\0' && length < (std::size_t)maxLineBytes; ++c)
            line.text[length++] = *c;
    // The loop stops at 127 characters, so the terminator lands at most on the last of the 128
    // bytes.
    line.text[length] = '\0';
    if (lines.push(std::move(line)))
        return true;
    lost.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void RealtimeLog::flush()
{
    Line line;
    while (lines.pop(line))
        juce::Logger::writeToLog(juce::String::fromUTF8(line.text.data()));
    // Reading and zeroing in one step leaves a loss counted meanwhile for the next flush.
    if (const auto missing = lost.exchange(0); missing > 0)
        juce::Logger::writeToLog("log: " + juce::String(missing) + " line(s) from the audio thread were lost");
}

void RealtimeLog::timerCallback()
{
    flush();
}
} // namespace zorvan
