#include "app/shell/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zorvan::quitSignals
{
namespace
{
constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};

int pipeEnds[2] = {-1, -1};
volatile sig_atomic_t signalsTaken = 0;
std::function<void(const char*)> quitCallback;

void onSignal(int signalNumber)
{
    if (signalsTaken++ > 0)
    {
        // A quit is already under way: end now, as the signal would have without us. The
        // signal is blocked while its handler runs, so it is let through first.
        std::signal(signalNumber, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signalNumber);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(signalNumber);
        _exit(128 + signalNumber);
    }
    const int savedErrno = errno;
    const auto byte = (unsigned char)signalNumber;
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

// Message thread, when the pipe can be read.
void readPipe(int fd)
{
    unsigned char byte = 0;
    while (::read(fd, &byte, 1) == 1)
        if (quitCallback)
            quitCallback(nameOf(byte));
}
} // namespace

const char* nameOf(int signalNumber)
{
    switch (signalNumber)
    {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

bool install(std::function<void(const char* signalName)> onQuit)
{
    if (pipeEnds[0] < 0)
    {
        if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            pipeEnds[0] = pipeEnds[1] = -1;
            return false;
        }
        juce::LinuxEventLoop::registerFdCallback(pipeEnds[0], readPipe);
    }
    quitCallback = std::move(onQuit);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : handledSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    bool installed = true;
    for (const int signalNumber : handledSignals)
        installed = sigaction(signalNumber, &action, nullptr) == 0 && installed;
    return installed;
}
} // namespace zorvan::quitSignals
