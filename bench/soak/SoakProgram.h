#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace zorvan::soak
{
// The program under test: started from its stage folder with its standard output and
// standard error going to a file (so that nothing the soak does can stall it on a full
// pipe), watched for life and memory, and ended the way a service manager ends it.
//
// Threading: one owner thread.
class SoakProgram
{
public:
    ~SoakProgram();

    // Starts the program with the environment of this process. The program allows one
    // instance per machine and a second start ends at once without a log; such a start
    // is tried again until patienceMs have passed. False when it never got going.
    bool start(const juce::File& program, const juce::File& outputFile, int patienceMs);

    // True while the process runs (reaps it once it has ended).
    bool isRunning();
    // Resident memory in bytes; 0 once it has ended.
    juce::int64 residentBytes() const;
    // Sends SIGTERM and waits up to timeoutMs for the end. True when it ended.
    bool terminate(int timeoutMs);
    // The exit code once ended; 128 + the signal for an end by a signal.
    int exitCode() const { return status; }
    pid_t processId() const { return pid; }

private:
    bool launch(const juce::File& program, const juce::File& outputFile);
    void kill();

    pid_t pid = 0;
    int status = -1;
    bool reaped = true;
};
} // namespace zorvan::soak
