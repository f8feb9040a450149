#pragma once

#include "engine/devices/AudioDeviceManager.h"

namespace zorvan::testkit
{
// The id of the private JACK server's output in the device list, or -1.
inline int jackDeviceId(AudioDeviceManager& devices)
{
    for (const auto& device : devices.getDevices())
        if (device.typeName == "JACK" && device.numOutputs != 0)
            return device.id;
    return -1;
}
} // namespace zorvan::testkit
