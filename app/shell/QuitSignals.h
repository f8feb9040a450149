#pragma once

#include <functional>

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl+C in the terminal that started the program, a
// service manager's stop, the terminal closing) into the application's normal quit, so
// the teardown runs in its order: the recording is closed with a header that matches its
// data and the shutdown line is the last one in the log.
//
// The handler only writes the signal's number into two pipes, which is all a signal
// handler may safely do. The message loop watches one and calls onQuit on the message
// thread. A watchdog thread reads the other: it also posts the quit to the message queue
// (a loop busy with an endless stream of posted messages never comes back to the pipe,
// but the queue is served in order), and when the program has still not ended
// `graceMilliseconds` after the signal it writes "signal: <name> - the program did not
// end within <n> s, ending it now" to the log and standard error and ends the process by
// the signal's default action: a stop is always honoured. A second signal after the first
// ends the process at once (the user means it), by the signal's default action.
//
// Threading: install() on the message thread, once the message loop exists; installing
// again replaces the callback and the grace, and takes the next signal as a first one.
namespace zorvan::quitSignals
{
// onQuit gets the signal's name ("SIGINT", "SIGTERM" or "SIGHUP"), once per signal taken.
// False when a pipe, the watchdog or a handler could not be set up (the signals then
// keep their previous handling).
bool install(std::function<void(const char* signalName)> onQuit, int graceMilliseconds = 30000);

// Called once the message loop has ended: from then on the watchdog posts nothing to the
// message queue, which is about to be torn down. It still ends a program that does not
// end in time.
void stopPosting();

// The name of one of the three signals.
const char* nameOf(int signalNumber);
} // namespace zorvan::quitSignals
