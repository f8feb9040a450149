/*
 * Runs one child process with posix_spawn and reads its output through non-blocking pipes. start()
 * makes the pipes and the child, the read calls and waitForOutput() work on the reading ends, and
 * isRunning() collects the exit status, also on behalf of waitForExit() and kill(). A process id
 * belongs to the child until it is reaped, so reaping and signalling share reapLock and the reaped
 * flag. pid is never cleared, so an instance that has started a child refuses to start another.
 */
#include "engine/foundation/ToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace zorvan
{
ToolProcess::~ToolProcess()
{
    if (isRunning())
        kill();
    closePipe();
}

namespace
{
size_t drainPipe(int fd, juce::MemoryBlock& output, size_t maxBytes, bool* ended = nullptr, bool once = false)
{
    if (fd < 0)
        return 0;

    size_t total = 0;
    // At least one byte, because a read of zero bytes returns 0, which would be taken below for
    // the end of the output.
    std::vector<char> chunk(juce::jmax((size_t)1, maxBytes));
    for (;;)
    {
        const auto n = ::read(fd, chunk.data(), chunk.size());
        if (n > 0)
        {
            output.append(chunk.data(), (size_t)n);
            total += (size_t)n;
            if (once)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && ended != nullptr)
            *ended = true;
        break; // empty (EAGAIN), end of file or error
    }
    return total;
}
} // namespace

bool ToolProcess::start(const juce::StringArray& arguments, Errors errors)
{
    if (arguments.isEmpty() || pid.load() != 0)
        return false;

    const bool separateErrors = errors == Errors::separate;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    int errorFds[2] = {-1, -1};
    if (separateErrors && pipe2(errorFds, O_CLOEXEC) != 0)
    {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pipe ends are close-on-exec, but dup2 clears that flag on the copy, so the child keeps
    // just its standard descriptors from these pipes.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (errors == Errors::discarded)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, separateErrors ? errorFds[1] : fds[1], 2);

    std::vector<std::string> storage;
    storage.reserve((size_t)arguments.size());
    for (const auto& argument : arguments)
        storage.push_back(argument.toStdString());
    // Pointers are taken only once storage is complete, since growing it could move the strings
    // they point into.
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program. It returns its
    // error code rather than setting errno.
    const int result = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // With our writing ends closed, a read reports end of file as soon as the child's side has
    // closed its copies.
    if (separateErrors)
        ::close(errorFds[1]);

    if (result != 0)
    {
        ::close(fds[0]);
        if (separateErrors)
            ::close(errorFds[0]);
        return false;
    }

    // Only the reading end becomes non-blocking; the child's writes still wait when the pipe is
    // full.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    pipeFd = fds[0];
    if (separateErrors)
    {
        fcntl(errorFds[0], F_SETFL, fcntl(errorFds[0], F_GETFL) | O_NONBLOCK);
        errorFd = errorFds[0];
    }
    status = 0;
    signalled = false;
    outputEnded = false;
    reaped = false;
    pid = child;
    return true;
}

size_t ToolProcess::readAvailable(juce::MemoryBlock& output, size_t maxBytes)
{
    return drainPipe(pipeFd, output, maxBytes, &outputEnded);
}

size_t ToolProcess::readSome(juce::MemoryBlock& output, size_t maxBytes)
{
    return drainPipe(pipeFd, output, maxBytes, &outputEnded, true);
}

size_t ToolProcess::readInto(void* buffer, size_t maxBytes)
{
    if (pipeFd < 0 || outputEnded || maxBytes == 0)
        return 0;
    for (;;)
    {
        const auto n = ::read(pipeFd, buffer, maxBytes);
        if (n > 0)
            return (size_t)n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            outputEnded = true; // end of file, or a pipe that can no longer be read
        return 0;
    }
}

void ToolProcess::waitForOutput(int timeoutMs)
{
    // At end of file poll() would return at once every time, and a caller looping on it would
    // spin.
    if (pipeFd < 0 || outputEnded)
    {
        waitForExit(timeoutMs);
        return;
    }
    pollfd entry{pipeFd, POLLIN, 0};
    while (::poll(&entry, 1, juce::jmax(0, timeoutMs)) < 0 && errno == EINTR)
    {
    }
}

size_t ToolProcess::readAvailableErrors(juce::MemoryBlock& errors, size_t maxBytes)
{
    return drainPipe(errorFd, errors, maxBytes);
}

bool ToolProcess::isRunning()
{
    const juce::ScopedLock sl(reapLock);
    if (reaped)
        return false;

    int waitStatus = 0;
    const auto result = waitpid(pid.load(), &waitStatus, WNOHANG);
    if (result == 0)
        return true;

    reaped = true;
    if (result > 0)
    {
        // A child ended by SIGKILL (9) gives 137. If waitpid fails, the status stays 0.
        status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus)
                                       : (WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : 0);
        signalled = WIFSIGNALED(waitStatus);
    }
    return false;
}

bool ToolProcess::waitForExit(int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (isRunning())
    {
        // The unsigned difference stays right when the millisecond counter wraps round. A time-out
        // of 0 checks the child once and returns.
        if (timeoutMs >= 0 && (int)(juce::Time::getMillisecondCounter() - start) >= timeoutMs)
            return false;
        juce::Thread::sleep(5);
    }
    return true;
}

void ToolProcess::kill()
{
    {
        // Held across the signal so that the owner cannot reap the child in between, after which
        // the system could give its id to another process.
        const juce::ScopedLock sl(reapLock);
        if (reaped)
            return;
        ::kill(pid.load(), SIGKILL);
    }
    waitForExit(-1);
}

void ToolProcess::closePipe()
{
    if (pipeFd >= 0)
        ::close(pipeFd);
    if (errorFd >= 0)
        ::close(errorFd);
    pipeFd = -1;
    errorFd = -1;
}
} // namespace zorvan
