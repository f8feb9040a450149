#pragma once

#include "engine/controllers/HidDeviceLayer.h"
#include "engine/controllers/HidReports.h"
#include "engine/controllers/MidiControlHub.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zorvan
{
// Reads controllers that speak HID instead of MIDI (game pads, joysticks, devices with
// vendor-defined reports), keeps the open devices in step with what is plugged in,
// notices which report bytes change all the time, and hands every report to the MIDI
// hub's handleHidReport, which matches, learns and dispatches HID bindings like MIDI.
//
//   "zorvan HID scan"   every 3 s: enumerate ─► open new paths (outside the lock)
//                                   └► under devicesLock: drop gone devices, add new ones
//                                   └► posted onDeviceChanged(name, connected)
//   "zorvan HID input"  under devicesLock, per device up to 64 reports:
//                          read ─► compare with the last report of its id ─► MIDI hub
//                       a pass that found nothing sleeps 1 ms
//
// /dev/hidraw nodes are usually readable by root only unless a udev rule says
// otherwise: a device that can't be opened is logged once per path and tried again at
// every scan.
//
// Threading: openAllDevices, closeDevices and the destructor run on the message thread
// and stop both threads (stopAndJoin) before touching the devices; getOpenDeviceNames
// reads under the lock from any thread. rescan runs on the scan thread, or on the
// message thread while the threads are stopped. onDeviceChanged runs on the message
// thread (posted, with copies; dropped once the hub is gone). readPass runs on the
// input thread, or on the caller's thread while the threads are stopped.
class HidControlHub : public juce::Thread
{
public:
    explicit HidControlHub(MidiControlHub& midiHub,
                           std::unique_ptr<HidDeviceLayer> deviceLayer = HidDeviceLayer::createHidapi());
    ~HidControlHub() override;

    // A device's display name, and true when it was opened, false when it went away.
    std::function<void(const juce::String& name, bool connected)> onDeviceChanged;

    // Stops both threads, closes every device, rescans and starts the threads again
    // (input high priority, scan low). Returns how many devices are open.
    int openAllDevices();
    // Stops both threads and closes every device; they stay stopped until the next
    // openAllDevices.
    void closeDevices();

    // The open devices' names without repeats (interfaces of one device share a name).
    juce::StringArray getOpenDeviceNames() const;
    // The names of the devices the hub would open, without repeats.
    static juce::StringArray getAvailableDeviceNames();
    static juce::StringArray getAvailableDeviceNames(HidDeviceLayer& layer);

    // Opens what is new, closes what is gone, posts the notices.
    void rescan();

    // One pass over the devices (up to 64 reports each); true when any report was read.
    bool readPass();

    void run() override;

    static constexpr int scanIntervalMs = 3000;
    static constexpr int maxReportsPerPass = 64;
    static constexpr int reportBufferSize = 256;

private:
    struct Device
    {
        std::unique_ptr<HidDeviceLayer::Device> handle;
        juce::String path;
        juce::String name;
        // By the report's first byte.
        std::map<int, hidReports::ReportState> reports;
    };

    class Scanner : public juce::Thread
    {
    public:
        explicit Scanner(HidControlHub& owner) : juce::Thread("zorvan HID scan"), hub(owner) {}
        void run() override;

    private:
        HidControlHub& hub;
    };

    void stopThreads();
    void deleteDevices();

    Scanner scanner;
    MidiControlHub& midi;
    std::unique_ptr<HidDeviceLayer> layer;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    juce::CriticalSection devicesLock;
    std::vector<std::unique_ptr<Device>> devices;

    // Scan side only: paths already logged as not openable this run.
    std::set<juce::String> unopenableLogged;
};
} // namespace zorvan
