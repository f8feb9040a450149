/*
 * Starts one child process, polls it with waitpid() and ends it by signal. The `reaped` flag
 * guards the pid: once the child has been waited for, the system may give its number to another
 * process, so the methods that signal or read by pid check for that first. Destruction kills a
 * child that still runs.
 */
#include "bench/soak/SoakProgram.h"

#include "engine/foundation/DataFolders.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zorvan::soak
{
SoakProgram::~SoakProgram()
{
    kill();
}

bool SoakProgram::launch(const juce::File& program, const juce::File& outputFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order they were added, so standard output must be opened before it
    // is duplicated.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const std::string path = program.getFullPathName().toStdString();
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    const int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn there is no child, and marking it as reaped keeps isRunning() and
    // kill() away from the pid.
    reaped = result != 0;
    status = -1;
    return result == 0;
}

bool SoakProgram::start(const juce::File& program, const juce::File& outputFile, int patienceMs)
{
    const auto log = dataDirectory().getChildFile("zorvan-deck.log");
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)patienceMs;
    for (;;)
    {
        // An old log would pass for a sign of life from the new process, so it has to go before
        // each launch.
        log.deleteFile();
        if (!launch(program, outputFile))
            return false;
        // A start that found another instance ends within moments and writes no log.
        for (int waited = 0; waited < 30000 && isRunning() && !log.existsAsFile(); waited += 50)
            juce::Thread::sleep(50);
        if (isRunning() && log.existsAsFile())
            return true;
        kill();
        // Checked only after an attempt, so at least one is made, and the last one may run past
        // the deadline by its own wait of up to 30 s.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep(2000);
    }
}

bool SoakProgram::isRunning()
{
    if (reaped)
        return false;
    int waitStatus = 0;
    const auto result = ::waitpid(pid, &waitStatus, WNOHANG);
    if (result == 0)
        return true;
    reaped = true;
    // A normal end gives the exit code, an end by SIGSEGV 128 + 11 = 139. If waitpid() fails, the
    // child counts as ended and the status stays -1.
    if (result == pid)
        status = WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
    return false;
}

juce::int64 SoakProgram::residentBytes() const
{
    if (reaped)
        return 0;
    const auto statusText = juce::File("/proc/" + juce::String((int)pid) + "/status").loadFileAsString();
    // The kernel gives this figure in kB: "VmRSS: 204800 kB" becomes 209715200 bytes.
    for (const auto& line : juce::StringArray::fromLines(statusText))
        if (line.startsWith("VmRSS:"))
            return line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue() * 1024;
    return 0;
}

bool SoakProgram::terminate(int timeoutMs)
{
    if (!isRunning())
        return true;
    ::kill(pid, SIGTERM);
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (!isRunning())
            return true;
        juce::Thread::sleep(20);
    }
    // One more look, for an end during the last sleep.
    return !isRunning();
}

void SoakProgram::kill()
{
    if (!isRunning())
        return;
    ::kill(pid, SIGKILL);
    int waitStatus = 0;
    // This wait has no timeout, since SIGKILL cannot be caught or ignored. It also collects the
    // child, so that no zombie is left.
    if (::waitpid(pid, &waitStatus, 0) == pid)
        status = 128 + SIGKILL;
    reaped = true;
}
} // namespace zorvan::soak
