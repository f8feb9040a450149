#pragma once

#include <juce_core/juce_core.h>

// Tells whether an audio device is a Bluetooth headset or speaker, which profile it
// uses and what a user should hear about routing to it, from a cached list of Bluetooth
// endpoints. Nothing on this platform fills the list: refresh() only empties it, so
// every lookup answers "not Bluetooth" and every text is empty. Callers must work with
// that; the texts below are what they get once the list holds entries.
//
// Threading contract: message thread only (the cache has no lock).
namespace zorvan::bluetoothAudio
{
struct Endpoint
{
    juce::String name;      // the Bluetooth device's own name
    juce::String audioName; // name (or its beginning) of the audio device carrying it; may be empty
    int profile = 0;        // 1 stereo playback, 2 hands-free, 0 none
    bool input = false;     // the microphone side of a headset
    bool connected = false;
};

// 2 asks about the input (microphone) side; 0 and 1 about the output side.
using Direction = int;
constexpr Direction outputSide = 0;
constexpr Direction inputSide = 2;

void refresh();
const juce::Array<Endpoint>& endpoints();
int profileOf(const juce::String& deviceName, Direction direction);
juce::String deviceNameOf(const juce::String& deviceName);
juce::String tagFor(const juce::String& deviceName, Direction direction);
juce::String adviceFor(const juce::String& deviceName, const juce::String& routeLabel, bool isCue, bool isInput);
} // namespace zorvan::bluetoothAudio
