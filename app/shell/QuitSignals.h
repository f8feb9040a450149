#pragma once

#include <functional>

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl+C in the terminal that started the program, a
// service manager's stop, the terminal closing) into the application's normal quit, so
// the teardown runs in its order: the recording is closed with a header that matches its
// data and the shutdown line is the last one in the log.
//
// The handler only writes the signal's number into a pipe, which is all a signal
// handler may safely do; the message loop watches the pipe and calls onQuit on the
// message thread. A second signal after that ends the process at once (the user means
// it), by the signal's default action.
//
// Threading: install() on the message thread, once the message loop exists; installing
// again only replaces the callback.
namespace zorvan::quitSignals
{
// onQuit gets the signal's name ("SIGINT", "SIGTERM" or "SIGHUP"). False when the pipe or
// a handler could not be set up (the signals then keep their previous handling).
bool install(std::function<void(const char* signalName)> onQuit);

// The name of one of the three signals.
const char* nameOf(int signalNumber);
} // namespace zorvan::quitSignals
