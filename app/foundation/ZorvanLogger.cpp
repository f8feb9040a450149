#include "app/foundation/ZorvanLogger.h"

#include "engine/foundation/DataFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace
{
std::mutex& appendLock()
{
    static std::mutex lock;
    return lock;
}

// Lone line feeds become CR LF; a CR LF already there stays as it is.
std::string withCrLfLineEnds(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

void writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}
} // namespace

ZorvanLogger::ZorvanLogger() : logFile(zorvan::dataDirectory().getChildFile("zorvan-deck.log"))
{
    logFile.getParentDirectory().createDirectory();
    logFile.replaceWithText({}, false, false, "\r\n");
}

ZorvanLogger::~ZorvanLogger() = default;

void ZorvanLogger::logMessage(const juce::String& message)
{
    const std::string utf8 = message.toStdString();
    const std::string line = withCrLfLineEnds(utf8 + "\n");

    const std::lock_guard<std::mutex> guard(appendLock());

    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);

    // One write of the whole line to a descriptor opened for appending, so each message
    // lands as one line even when another process appends too.
    const int fd = ::open(logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, line);
    ::close(fd);
}
