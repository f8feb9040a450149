#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zorvan
{
// The few things the HID hub asks of the system's HID devices: list them, open one by
// path, read its input reports without blocking, close it. The real layer is hidapi's
// hidraw backend; tests give the hub a fake one.
//
// Threading: enumerate() and open() run on the scan thread (or the message thread while
// the hub's threads are stopped); a Device is read on the HID input thread and deleted
// under the hub's device lock.
class HidDeviceLayer
{
public:
    // One entry of an enumeration (one per interface and usage pair of a device).
    struct Entry
    {
        juce::String path;
        int vendorId = 0;
        int productId = 0;
        juce::String manufacturer;
        juce::String product;
        int usagePage = 0;
        int usage = 0;
    };

    // An open device; closed when deleted.
    class Device
    {
    public:
        virtual ~Device() = default;
        // Reads one waiting input report into the buffer without blocking; the number of
        // bytes read, or below 1 when nothing is waiting or the read failed.
        virtual int read(std::uint8_t* buffer, int size) = 0;
    };

    virtual ~HidDeviceLayer() = default;
    virtual std::vector<Entry> enumerate() = 0;
    // Opens the device at the path, set to non-blocking reads; null when it can't be
    // opened (often: no permission on its /dev/hidraw node).
    virtual std::unique_ptr<Device> open(const juce::String& path) = 0;

    // hidapi over hidraw.
    static std::unique_ptr<HidDeviceLayer> createHidapi();
};
} // namespace zorvan
