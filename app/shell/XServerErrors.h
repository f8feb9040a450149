#pragma once

// What the program says when its X server fails it. Xlib ends a process after its
// connection-lost handler returns, and JUCE's handlers say nothing in a release build,
// so without these an X server that goes away, or a request X refuses, leaves no trace.
//
// - Connection lost: "X server connection lost" as the last line of the log and on
//   standard error (written the crash handler's way, without locks), then the process
//   ends with exit code 1, as Xlib would end it.
// - A protocol error (a request X refused, such as one naming a window that no longer
//   exists): one log line per error code for the whole run, "x11: " + Xlib's text of the
//   error + " (code N) in " + the request's name + ", resource 0x" + the id + " - later
//   errors of this code are not logged"; the program goes on, as it did before.
//
// Threading: install() on the message thread, once the X connection is open (JUCE opens
// it with the desktop and installs handlers of its own, which these replace). The
// handlers run on whichever thread made the X call.
namespace zorvan::xServerErrors
{
void install();
} // namespace zorvan::xServerErrors
