#pragma once

#include "engine/services/http/ServiceWait.h"

#include <mutex>
#include <vector>

namespace zorvan::testkit
{
// Takes the waits a service client asks for (spacing, back-off, polling) instead of
// sleeping them, and keeps them in order. The clients wait on their own threads, so the
// list is guarded.
class WaitRecorder
{
public:
    void install()
    {
        serviceWaitTesting::recordWaits(
            [this](int ms)
            {
                const std::lock_guard<std::mutex> guard(lock);
                waits.push_back(ms);
            });
    }

    // Back to real sleeps.
    static void uninstall() { serviceWaitTesting::recordWaits({}); }

    std::vector<int> recorded() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return waits;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard(lock);
        waits.clear();
    }

private:
    mutable std::mutex lock;
    std::vector<int> waits;
};
} // namespace zorvan::testkit
