#pragma once

#include <csignal>
#include <sys/resource.h>

namespace zorvan::testkit
{
// While it lives, no file of this process may grow past `bytes`: a write beyond fails
// as it would on a full stick (EFBIG instead of ENOSPC, SIGXFSZ ignored). This works
// for root too, where a read-only folder does not.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};
} // namespace zorvan::testkit
