#pragma once

#include "engine/devices/BluetoothAudio.h"

// Seam for the tests of the name matching and the advice texts: this platform never
// fills the endpoint list, so a test puts its own there (marked as refreshed).
namespace zorvan::bluetoothAudioTesting
{
void setEndpoints(const juce::Array<bluetoothAudio::Endpoint>& list);
} // namespace zorvan::bluetoothAudioTesting
