/*
 * Replaces the HID layer with an in-memory one, so tests can plug devices in, refuse opens and
 * queue reports without hardware. The layer and each device it opens share one FakeHidSystem,
 * which the test also holds and inspects. Reports pushed for a path wait in that path's queue
 * until an open device reads them, one per call.
 */
#pragma once

#include "engine/controllers/HidDeviceLayer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace zorvan::controllertest
{
// A HID "system" the test controls: what is plugged in, which paths refuse to open, and
// the reports each open device has waiting. The hub owns the layer; the test keeps the
// shared state. Any thread.
struct FakeHidSystem
{
    void plug(const juce::String& path, int vendor, int product, const juce::String& maker, const juce::String& name,
              int usagePage = 1, int usage = 5)
    {
        const std::lock_guard<std::mutex> guard(lock);
        entries.push_back({path, vendor, product, maker, name, usagePage, usage});
    }

    // Only the listing changes: a device that is already open stays open and can still read its
    // waiting reports.
    void unplug(const juce::String& path)
    {
        const std::lock_guard<std::mutex> guard(lock);
        entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.path == path; }),
                      entries.end());
    }

    void refuse(const juce::String& path, bool refused)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (refused)
            refusedPaths.insert(path);
        else
            refusedPaths.erase(path);
    }

    // The path need not be plugged in or open; the report stays queued until a device on that path
    // reads it.
    void push(const juce::String& path, std::vector<std::uint8_t> report)
    {
        const std::lock_guard<std::mutex> guard(lock);
        waiting[path].push_back(std::move(report));
    }

    int opensOf(const juce::String& path)
    {
        const std::lock_guard<std::mutex> guard(lock);
        return opens[path];
    }

    int openNow()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return openHandles;
    }

    // Looks at the queues of all paths, so a report pushed for a device that nobody reads keeps
    // this false.
    bool drained()
    {
        const std::lock_guard<std::mutex> guard(lock);
        for (const auto& [path, queue] : waiting)
            if (!queue.empty())
                return false;
        return true;
    }

    // Guards every field below. It is not recursive, so a test holding it must not call the
    // methods above or destroy an open device.
    std::mutex lock;
    std::vector<HidDeviceLayer::Entry> entries;
    std::set<juce::String> refusedPaths;
    std::map<juce::String, std::deque<std::vector<std::uint8_t>>> waiting;
    std::map<juce::String, int> opens;
    int openHandles = 0;
};

class FakeHidLayer : public HidDeviceLayer
{
public:
    explicit FakeHidLayer(std::shared_ptr<FakeHidSystem> sharedSystem) : system(std::move(sharedSystem)) {}

    std::vector<Entry> enumerate() override
    {
        const std::lock_guard<std::mutex> guard(system->lock);
        return system->entries;
    }

    // Refused opens are not counted. The listing is not consulted, so a path that was never
    // plugged in opens too.
    std::unique_ptr<Device> open(const juce::String& path) override
    {
        const std::lock_guard<std::mutex> guard(system->lock);
        if (system->refusedPaths.count(path) != 0)
            return nullptr;
        ++system->opens[path];
        ++system->openHandles;
        // Runs with the lock held, so the FakeDevice constructor must not take it; that is why the
        // handle is counted here and not there.
        return std::make_unique<FakeDevice>(system, path);
    }

private:
    class FakeDevice : public Device
    {
    public:
        FakeDevice(std::shared_ptr<FakeHidSystem> sharedSystem, juce::String devicePath)
            : system(std::move(sharedSystem)), path(std::move(devicePath))
        {
        }

        ~FakeDevice() override
        {
            const std::lock_guard<std::mutex> guard(system->lock);
            --system->openHandles;
        }

        // Returns 0 at once when nothing waits.
        int read(std::uint8_t* buffer, int size) override
        {
            const std::lock_guard<std::mutex> guard(system->lock);
            auto& queue = system->waiting[path];
            if (queue.empty())
                return 0;
            const auto report = std::move(queue.front());
            queue.pop_front();
            // A report longer than the buffer is cut and its rest is lost: 64 bytes read into 32
            // give 32, and the next call moves on to the next report.
            const int n = std::min((int)report.size(), size);
            std::memcpy(buffer, report.data(), (size_t)n);
            return n;
        }

    private:
        std::shared_ptr<FakeHidSystem> system;
        juce::String path;
    };

    std::shared_ptr<FakeHidSystem> system;
};
} // namespace zorvan::controllertest
