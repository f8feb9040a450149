#include "engine/controllers/HidDeviceLayer.h"

#include <hidapi/hidapi.h>

#include <mutex>

namespace zorvan
{
namespace
{
juce::String fromWide(const wchar_t* text)
{
    return text != nullptr ? juce::String(juce::CharPointer_UTF32((const juce::juce_wchar*)text)) : juce::String();
}

class HidapiDevice : public HidDeviceLayer::Device
{
public:
    explicit HidapiDevice(hid_device* openedHandle) : handle(openedHandle) {}
    ~HidapiDevice() override { hid_close(handle); }

    int read(std::uint8_t* buffer, int size) override { return hid_read(handle, buffer, (size_t)size); }

private:
    hid_device* handle;
};

// hidapi keeps global state (its last error among it), so the calls that touch it
// (init, exit, enumerate, open) take turns across every layer: a menu listing devices
// on the message thread while a hub's scan thread enumerates is otherwise a race. The
// first layer starts hidapi and the last one ends it, so a short-lived layer never ends
// it under a running hub. Reads and closes touch only their own device.
std::mutex hidapiLock;
int users = 0;

class HidapiDeviceLayer : public HidDeviceLayer
{
public:
    HidapiDeviceLayer()
    {
        const std::lock_guard<std::mutex> guard(hidapiLock);
        if (users++ == 0)
            hid_init();
    }

    ~HidapiDeviceLayer() override
    {
        const std::lock_guard<std::mutex> guard(hidapiLock);
        if (--users == 0)
            hid_exit();
    }

    std::vector<Entry> enumerate() override
    {
        std::vector<Entry> entries;
        const std::lock_guard<std::mutex> guard(hidapiLock);
        auto* all = hid_enumerate(0, 0);
        for (auto* info = all; info != nullptr; info = info->next)
        {
            Entry e;
            e.path = juce::String::fromUTF8(info->path != nullptr ? info->path : "");
            e.vendorId = info->vendor_id;
            e.productId = info->product_id;
            e.manufacturer = fromWide(info->manufacturer_string);
            e.product = fromWide(info->product_string);
            e.usagePage = info->usage_page;
            e.usage = info->usage;
            entries.push_back(std::move(e));
        }
        hid_free_enumeration(all);
        return entries;
    }

    std::unique_ptr<Device> open(const juce::String& path) override
    {
        const std::lock_guard<std::mutex> guard(hidapiLock);
        auto* handle = hid_open_path(path.toRawUTF8());
        if (handle == nullptr)
            return nullptr;
        hid_set_nonblocking(handle, 1);
        return std::make_unique<HidapiDevice>(handle);
    }
};
} // namespace

std::unique_ptr<HidDeviceLayer> HidDeviceLayer::createHidapi()
{
    return std::make_unique<HidapiDeviceLayer>();
}
} // namespace zorvan
