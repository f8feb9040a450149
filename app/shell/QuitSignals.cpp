#include "app/shell/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace zorvan::quitSignals
{
namespace
{
constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};

int pipeEnds[2] = {-1, -1};  // read by the message loop
int watchEnds[2] = {-1, -1}; // read by the watchdog
volatile sig_atomic_t signalsTaken = 0;
std::function<void(const char*)> quitCallback; // message thread
std::atomic<int> installation{0};
std::atomic<int> graceAllowed{30000};
std::atomic<int> deliveredFor{-1}; // the installation whose quit was delivered
// The watchdog posts to the message queue only while this is set, under the lock, so that
// no post can meet the queue being torn down after the message loop has ended.
std::mutex postingLock;
bool postingAllowed = true;

void writeByte(int fd, unsigned char byte)
{
    [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
}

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
    writeByte(pipeEnds[1], (unsigned char)signalNumber);
    writeByte(watchEnds[1], (unsigned char)signalNumber);
    errno = savedErrno;
}

// Message thread: whichever of the pipe and the posted message comes first hands the
// quit on; the other finds it done.
void deliver(int signalNumber, int forInstallation)
{
    if (forInstallation != installation.load() || deliveredFor.exchange(forInstallation) == forInstallation)
        return;
    if (quitCallback)
        quitCallback(nameOf(signalNumber));
}

// Message thread, when the pipe can be read.
void readPipe(int fd)
{
    unsigned char byte = 0;
    while (::read(fd, &byte, 1) == 1)
        deliver(byte, installation.load());
}

// The watchdog's thread: waits for a signal, posts the quit, and ends the process when
// the quit has not ended it in time.
void watch()
{
    for (;;)
    {
        unsigned char byte = 0;
        const auto got = ::read(watchEnds[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        const int signalNumber = byte;
        const int forInstallation = installation.load();
        const int grace = graceAllowed.load();
        {
            const std::lock_guard<std::mutex> hold(postingLock);
            if (postingAllowed)
                juce::MessageManager::callAsync([signalNumber, forInstallation]
                                                { deliver(signalNumber, forInstallation); });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(grace));
        if (forInstallation != installation.load())
            continue; // installed again meanwhile: that signal is no longer ours to finish
        const auto line = juce::String("signal: ") + nameOf(signalNumber) + " - the program did not end within " +
                          juce::String(grace / 1000.0, 1) + " s, ending it now";
        std::fprintf(stderr, "%s\n", line.toRawUTF8());
        std::fflush(stderr);
        juce::Logger::writeToLog(line);
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        _exit(128 + signalNumber);
    }
}
} // namespace

void stopPosting()
{
    const std::lock_guard<std::mutex> hold(postingLock);
    postingAllowed = false;
}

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

bool install(std::function<void(const char* signalName)> onQuit, int graceMilliseconds)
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
    if (watchEnds[0] < 0)
    {
        if (::pipe2(watchEnds, O_CLOEXEC) != 0)
        {
            watchEnds[0] = watchEnds[1] = -1;
            return false;
        }
        // The handler must never block on a full pipe; the watchdog's read waits.
        ::fcntl(watchEnds[1], F_SETFL, ::fcntl(watchEnds[1], F_GETFL) | O_NONBLOCK);
        std::thread(watch).detach();
    }
    quitCallback = std::move(onQuit);
    graceAllowed = graceMilliseconds;
    {
        const std::lock_guard<std::mutex> hold(postingLock);
        postingAllowed = true;
    }
    ++installation;
    signalsTaken = 0;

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
