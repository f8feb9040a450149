#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// A child process started from an argument list (never through a shell), with its
// standard output and standard error captured together on one pipe.
//
// Unlike juce::ChildProcess, reading never blocks: readAvailable() returns at once with
// what the pipe holds, so a caller can poll a silent, hung tool and still enforce its
// time-out. The child inherits no other descriptor of ours.
//
// Threading: one owner thread uses an instance; kill() may also be called from another
// thread while the owner polls.
class ToolProcess
{
public:
    ToolProcess() = default;
    ~ToolProcess();

    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Starts arguments[0] with the rest as its arguments. Standard input is /dev/null.
    // With separateErrors, standard error has a pipe of its own (readAvailableErrors);
    // otherwise it shares standard output's. False when the program could not be started.
    bool start(const juce::StringArray& arguments, bool separateErrors = false);

    // Appends whatever output is waiting, at most maxBytes per pipe read, until the pipe
    // is empty. Returns the number of bytes appended.
    size_t readAvailable(juce::MemoryBlock& output, size_t maxBytes = 1024);

    // The same for standard error when it was started apart (else nothing).
    size_t readAvailableErrors(juce::MemoryBlock& errors, size_t maxBytes = 1024);

    // True while the child has not ended (reaps it when it has).
    bool isRunning();

    // Waits up to timeoutMs for the child to end (-1 waits for ever). True when it ended.
    bool waitForExit(int timeoutMs);

    // The exit code once the child has ended; a child ended by a signal gives 128 + the
    // signal number. 0 before the end.
    int exitCode() const { return status.load(); }

    // Sends SIGKILL and reaps the child.
    void kill();

    int processId() const { return pid.load(); }

private:
    void closePipe();

    std::atomic<int> pid{0};
    std::atomic<int> status{0};
    int pipeFd = -1;
    int errorFd = -1;
    bool reaped = true;
    juce::CriticalSection reapLock;
};
} // namespace zorvan
