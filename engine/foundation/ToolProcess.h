#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// A child process started from an argument list (never through a shell), with its
// standard output captured and its standard error on the same pipe, on a pipe of its
// own, or thrown away.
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

    enum class Errors
    {
        merged,   // standard error shares standard output's pipe
        separate, // standard error has a pipe of its own (readAvailableErrors)
        discarded // standard error goes to /dev/null: only standard output is read
    };

    // Starts arguments[0] with the rest as its arguments. Standard input is /dev/null.
    // False when the program could not be started.
    bool start(const juce::StringArray& arguments, Errors errors);
    bool start(const juce::StringArray& arguments, bool separateErrors = false)
    {
        return start(arguments, separateErrors ? Errors::separate : Errors::merged);
    }

    // Appends whatever output is waiting, at most maxBytes per pipe read, until the pipe
    // is empty. Returns the number of bytes appended.
    size_t readAvailable(juce::MemoryBlock& output, size_t maxBytes = 1024);

    // One read of at most maxBytes of what standard output holds: a tool that writes
    // without pause cannot keep the caller reading. Returns the number of bytes appended.
    size_t readSome(juce::MemoryBlock& output, size_t maxBytes);

    // One read of at most maxBytes of standard output straight into the caller's buffer,
    // for a reader of large fixed-size records that copies nothing twice. Returns the
    // number of bytes read: 0 when nothing is waiting or the output has ended
    // (hasOutputEnded tells which).
    size_t readInto(void* buffer, size_t maxBytes);
    bool hasOutputEnded() const { return outputEnded; }

    // The same for standard error when it was started apart (else nothing).
    size_t readAvailableErrors(juce::MemoryBlock& errors, size_t maxBytes = 1024);

    // Waits up to timeoutMs for standard output to have something to read or to end
    // (which a kill from another thread also brings about). Returns at once when it
    // has bytes waiting; once it has ended, waits for the child's end instead. Owner
    // thread.
    void waitForOutput(int timeoutMs);

    // True while the child has not ended (reaps it when it has).
    bool isRunning();

    // Waits up to timeoutMs for the child to end (-1 waits for ever). True when it ended.
    bool waitForExit(int timeoutMs);

    // The exit code once the child has ended; a child ended by a signal gives 128 + the
    // signal number. 0 before the end.
    int exitCode() const { return status.load(); }

    // True once the child has ended by a signal rather than by exiting.
    bool endedBySignal() const { return signalled.load(); }

    // Sends SIGKILL and reaps the child.
    void kill();

    int processId() const { return pid.load(); }

private:
    void closePipe();

    std::atomic<int> pid{0};
    std::atomic<int> status{0};
    std::atomic<bool> signalled{false};
    int pipeFd = -1;
    bool outputEnded = false;
    int errorFd = -1;
    bool reaped = true;
    juce::CriticalSection reapLock;
};
} // namespace zorvan
