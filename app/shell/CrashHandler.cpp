/*
 * Opens the log once at install and keeps its descriptor, so that the crash report and the final
 * line both go out through bare write calls, to the log first and then to standard error.
 */
#include "app/shell/CrashHandler.h"

#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace zorvan::crashHandler
{
namespace
{
// Stays negative until install opens the log; writeText skips such a descriptor, so a final line
// still reaches standard error.
int logDescriptor = -1;

void writeText(int fd, const char* text, size_t length)
{
    // A write may accept only part of the text, so the loop moves on by what was taken.
    while (fd >= 0 && length > 0)
    {
        const auto n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= (size_t)n;
    }
}

void report(void*)
{
    static const char banner[] = "\r\n*** CRASHED - stack follows ***\r\n";
    void* frames[64];
    const int count = backtrace(frames, 64);
    for (const int fd : {logDescriptor, (int)STDERR_FILENO})
    {
        writeText(fd, banner, sizeof(banner) - 1);
        backtrace_symbols_fd(frames, count, fd);
    }
}
} // namespace

void writeFinalLine(const char* line)
{
    const auto length = std::strlen(line);
    writeText(logDescriptor, line, length);
    writeText(logDescriptor, "\r\n", 2);
    writeText(STDERR_FILENO, line, length);
    writeText(STDERR_FILENO, "\n", 1);
}

void install(const juce::File& logFile)
{
    logDescriptor = ::open(logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    // The first backtrace() call may load the unwinder, which is not safe inside a
    // signal handler; make that happen now.
    void* warmUp[4];
    backtrace(warmUp, 4);

    juce::SystemStats::setApplicationCrashHandler(report);
}
} // namespace zorvan::crashHandler
