/*
 * Keeps a list of open HID devices in step with what is plugged in and feeds their reports to the
 * MIDI hub. A scan opens new paths without the lock, then updates the list under devicesLock. The
 * input loop walks the same list under that lock, compares a report with the previous one of its
 * id, delivers it when the two are comparable, then stores it. Both threads are stopped before the
 * list is rebuilt or emptied, and plug notices are posted to the message thread.
 */
#include "engine/controllers/HidControlHub.h"

#include "engine/foundation/StopAndJoin.h"

#include <algorithm>
#include <array>

namespace zorvan
{
namespace
{
void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}
} // namespace

HidControlHub::HidControlHub(MidiControlHub& midiHub, std::unique_ptr<HidDeviceLayer> deviceLayer)
    : juce::Thread("zorvan HID input"), scanner(*this), midi(midiHub), layer(std::move(deviceLayer))
{
}

HidControlHub::~HidControlHub()
{
    // Cleared first, so a notice already posted but not yet run finds false and returns before it
    // touches the hub.
    alive->store(false);
    stopThreads();
    deleteDevices();
}

void HidControlHub::stopThreads()
{
    stopAndJoin(scanner);
    stopAndJoin(*this);
}

void HidControlHub::deleteDevices()
{
    const juce::ScopedLock sl(devicesLock);
    while (!devices.empty())
        devices.pop_back();
}

int HidControlHub::openAllDevices()
{
    stopThreads();
    deleteDevices();
    // Runs here while both threads are stopped, so the first devices are open before the input
    // loop starts and the count returned below includes them.
    rescan();
    startThread(juce::Thread::Priority::high);
    scanner.startThread(juce::Thread::Priority::low);
    const juce::ScopedLock sl(devicesLock);
    return (int)devices.size();
}

void HidControlHub::closeDevices()
{
    stopThreads();
    deleteDevices();
}

juce::StringArray HidControlHub::getOpenDeviceNames() const
{
    juce::StringArray names;
    const juce::ScopedLock sl(devicesLock);
    for (const auto& device : devices)
        names.addIfNotAlreadyThere(device->name);
    return names;
}

juce::StringArray HidControlHub::getAvailableDeviceNames()
{
    auto hidapi = HidDeviceLayer::createHidapi();
    return getAvailableDeviceNames(*hidapi);
}

juce::StringArray HidControlHub::getAvailableDeviceNames(HidDeviceLayer& deviceLayer)
{
    juce::StringArray names;
    for (const auto& entry : deviceLayer.enumerate())
        if (hidReports::isController(entry))
            names.addIfNotAlreadyThere(hidReports::displayName(entry));
    return names;
}

void HidControlHub::rescan()
{
    // hidapi lists a hidraw path once per usage pair of its report descriptor, so one
    // device often appears several times: each path is looked at once per scan.
    std::set<juce::String> present;
    std::vector<std::unique_ptr<Device>> fresh;
    for (const auto& entry : layer->enumerate())
    {
        // The insert comes last in this test, so present also holds controllers that are open
        // already or fail to open. The sweep below takes an open device whose path is missing from
        // it as unplugged.
        if (!hidReports::isController(entry) || entry.path.isEmpty() || !present.insert(entry.path).second)
            continue;
        {
            const juce::ScopedLock sl(devicesLock);
            if (std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d->path == entry.path; }))
                continue;
        }
        const auto name = hidReports::displayName(entry);
        // Opened without the lock, so a slow open doesn't hold up the input thread's pass.
        auto handle = layer->open(entry.path);
        if (handle == nullptr)
        {
            if (unopenableLogged.insert(entry.path).second)
                log("hid: could not open " + name + " (" + entry.path + ")");
            continue;
        }
        log("hid: opened " + name + "  usage page 0x" + juce::String::toHexString(entry.usagePage) + " usage 0x" +
            juce::String::toHexString(entry.usage));
        auto device = std::make_unique<Device>();
        device->handle = std::move(handle);
        device->path = entry.path;
        device->name = name;
        fresh.push_back(std::move(device));
    }

    juce::StringArray connected;
    juce::StringArray gone;
    std::vector<std::unique_ptr<Device>> closing;
    {
        const juce::ScopedLock sl(devicesLock);
        for (auto it = devices.begin(); it != devices.end();)
        {
            if (present.count((*it)->path) != 0)
            {
                ++it;
                continue;
            }
            gone.addIfNotAlreadyThere((*it)->name);
            closing.push_back(std::move(*it));
            it = devices.erase(it);
        }
        for (auto& device : fresh)
        {
            connected.addIfNotAlreadyThere(device->name);
            devices.push_back(std::move(device));
        }
    }
    // Closed here: they left the list under the lock, so the input thread can't reach them.
    closing.clear();

    if (connected.isEmpty() && gone.isEmpty())
        return;
    // The lambda holds its own reference to the flag and can still read it after the hub is gone;
    // the flag is tested before hub is used.
    juce::MessageManager::callAsync(
        [flag = alive, hub = this, connected, gone]
        {
            if (!flag->load() || !hub->onDeviceChanged)
                return;
            for (const auto& name : connected)
                hub->onDeviceChanged(name, true);
            for (const auto& name : gone)
                hub->onDeviceChanged(name, false);
        });
}

bool HidControlHub::readPass()
{
    std::array<std::uint8_t, reportBufferSize> buffer{};
    std::array<bool, reportBufferSize> noisy{};
    bool anyReport = false;

    const juce::ScopedLock sl(devicesLock);
    for (auto& device : devices)
    {
        // The cap keeps a device that always has a report waiting from holding the pass and the
        // lock: after 64 reports the next device gets its turn.
        for (int k = 0; k < maxReportsPerPass; ++k)
        {
            buffer.fill(0);
            const int read = device->handle->read(buffer.data(), reportBufferSize);
            if (read < 1)
                break;
            anyReport = true;
            const int length = std::min(read, reportBufferSize);
            auto& state = device->reports[buffer[0]];
            // The first report of an id finds an empty state, so it is remembered but not
            // delivered. remember has to come after this call, which passes state.last as the
            // previous report.
            if (hidReports::compare(state, buffer.data(), length, noisy.data()))
                midi.handleHidReport(device->name, state.last.data(), buffer.data(), length, noisy.data());
            hidReports::remember(state, buffer.data(), length);
        }
    }
    return anyReport;
}

void HidControlHub::run()
{
    while (!threadShouldExit())
        if (!readPass())
            wait(1);
}

void HidControlHub::Scanner::run()
{
    while (!threadShouldExit())
    {
        // Waits before scanning because openAllDevices has just scanned; the exit flag is read
        // again since a stop may come during the wait.
        wait(scanIntervalMs);
        if (!threadShouldExit())
            hub.rescan();
    }
}
} // namespace zorvan
