#pragma once

#include <juce_core/juce_core.h>

// Reports a fatal signal in the log: an empty line, "*** CRASHED - stack follows ***"
// and the raw backtrace, written to the log file and to standard error.
//
// The handler runs inside a signal handler on whatever thread faulted, so it uses only
// async-signal-safe calls: no allocation, no locks, no JUCE strings. The log file is
// opened for appending when the handler is installed and the descriptor is kept.
namespace zorvan::crashHandler
{
// Message thread, once at start, after the log file has been emptied.
void install(const juce::File& logFile);

// The last line of a process that is about to end outside the normal teardown: the
// line and CR LF to the log file (once install has opened it) and the line and LF to
// standard error. Any thread, signal and X error handlers included: it neither
// allocates nor locks.
void writeFinalLine(const char* line);
} // namespace zorvan::crashHandler
