#pragma once

#include "engine/foundation/SpscQueue.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

namespace zorvan
{
// Log lines made on a thread that must not allocate, lock or write to the disk (the
// audio thread), carried to the message thread, which writes them through the logger
// in the order they were made:
//
//   audio thread     post("Deck 1: ", "pause") ──► fixed slots, copied in (lock-free)
//   message thread   timer, every 50 ms ─────────► juce::Logger::writeToLog
//
// A line waits at most one timer period, so the log still tells what happened and in
// which order, only a little later. When the slots are full a line is refused and
// counted; the next flush says how many went missing.
//
// Threading: post() from one producer thread at a time (it never allocates, locks or
// waits); construction, flush() and destruction on the message thread. The destructor
// writes what is still waiting.
class RealtimeLog : private juce::Timer
{
public:
    static constexpr int maxLineBytes = 127;
    static constexpr int drainIntervalMs = 50;

    RealtimeLog();
    ~RealtimeLog() override;
    RealtimeLog(const RealtimeLog&) = delete;
    RealtimeLog& operator=(const RealtimeLog&) = delete;

    // Producer thread. The line is first followed by second, cut at maxLineBytes; false
    // when no slot is free (the line is counted as lost).
    bool post(const char* first, const char* second = "") noexcept;

    // Message thread: writes every waiting line, then how many were lost, if any.
    void flush();

private:
    struct Line
    {
        std::array<char, maxLineBytes + 1> text{};
    };

    void timerCallback() override;

    SpscQueue<Line, 64> lines;
    std::atomic<int> lost{0};
};
} // namespace zorvan
