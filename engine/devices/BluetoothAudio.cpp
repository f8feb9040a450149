/*
 * Keeps a list of Bluetooth endpoints and matches audio device names against it to give a profile,
 * a display tag or advice on routing. The name lookups go through findEndpoint, which reduces the
 * name to a key and walks endpoints(). The list is one static shared by all callers without a
 * lock, so lookups must not overlap with refresh or setEndpoints. A name that matches nothing
 * gives 0 or an empty string.
 */
#include "engine/devices/BluetoothAudio.h"
#include "engine/devices/BluetoothAudioTesting.h"

namespace zorvan::bluetoothAudio
{
namespace
{
constexpr int lowLagMs = 150;
constexpr int highLagMs = 250;
constexpr int stereoProfile = 1;
constexpr int handsFreeProfile = 2;

struct Cache
{
    juce::Array<Endpoint> list;
    bool refreshed = false;
};

// Built on first use, so it is ready however early the first call comes.
Cache& cache()
{
    static Cache instance;
    return instance;
}

juce::String lagText()
{
    return juce::String(lowLagMs) + "-" + juce::String(highLagMs) + " ms";
}

// The text inside the outermost parentheses names the Bluetooth device for cards that
// wrap it, e.g. "Headset (Jabra Evolve 65)".
juce::String matchingKey(const juce::String& deviceName)
{
    const int open = deviceName.indexOfChar('(');
    const int close = deviceName.lastIndexOfChar(')');
    // Asks for at least one character between the parentheses. "Out (Buds (L))" gives "Buds (L)",
    // while "Out ()" falls through to the whole name.
    if (open >= 0 && close >= 0 && open + 2 <= close)
    {
        const auto inner = deviceName.substring(open + 1, close).trim();
        if (inner.isNotEmpty())
            return inner;
    }
    return deviceName;
}

// The result points into the cached list and is good only until that list is next changed.
const Endpoint* findEndpoint(const juce::String& deviceName)
{
    if (deviceName.isEmpty())
        return nullptr;
    const auto key = matchingKey(deviceName);
    const Endpoint* firstCandidate = nullptr;
    for (const auto& endpoint : endpoints())
    {
        if (!key.startsWithIgnoreCase(endpoint.name))
            continue;
        // Several endpoints can share a device name, so a match on the audio name as well wins at
        // once. Otherwise the first endpoint that matched by name is used.
        if (endpoint.audioName.isNotEmpty() && deviceName.startsWithIgnoreCase(endpoint.audioName))
            return &endpoint;
        if (firstCandidate == nullptr)
            firstCandidate = &endpoint;
    }
    return firstCandidate;
}
} // namespace

// Leaves the list empty and sets the flag, which keeps endpoints() from calling this again.
void refresh()
{
    cache().list.clearQuick();
    cache().refreshed = true;
}

const juce::Array<Endpoint>& endpoints()
{
    if (!cache().refreshed)
        refresh();
    return cache().list;
}

int profileOf(const juce::String& deviceName, Direction direction)
{
    const auto* endpoint = findEndpoint(deviceName);
    if (endpoint == nullptr)
        return 0;
    // An input counts as hands-free whatever profile the matched endpoint carries.
    return direction == inputSide ? handsFreeProfile : endpoint->profile;
}

juce::String deviceNameOf(const juce::String& deviceName)
{
    const auto* endpoint = findEndpoint(deviceName);
    return endpoint != nullptr ? endpoint->name : juce::String();
}

juce::String tagFor(const juce::String& deviceName, Direction direction)
{
    const auto* endpoint = findEndpoint(deviceName);
    if (endpoint == nullptr)
        return {};
    if (direction == inputSide || endpoint->profile == handsFreeProfile)
        return "[Bluetooth hands-free: 16 kHz mono, and it takes the music on the same headset down with it]";
    if (endpoint->profile == stereoProfile)
        return "[Bluetooth, add ~" + lagText() + "]";
    return {};
}

juce::String adviceFor(const juce::String& deviceName, const juce::String& routeLabel, bool isCue, bool isInput)
{
    const auto* endpoint = findEndpoint(deviceName);
    if (endpoint == nullptr)
        return {};
    if (isInput || endpoint->profile == handsFreeProfile)
        return routeLabel + " is on the hands-free half of " + endpoint->name +
               ": mono at 16 kHz, and using it drops the music on that headset to telephone quality until it is "
               "unrouted. Route to the stereo one.";
    // Profile 0 gets no advice, since the lag texts below apply to a known profile only.
    if (endpoint->profile == 0)
        return {};
    if (isCue)
        return "Cue over Bluetooth runs " + lagText() +
               " behind. Beatmatching in the headphones still works - cue and mix are late together - but matching "
               "to a speaker in the room, and cueing by hand, will not.";
    return routeLabel + " over Bluetooth reaches the room " + lagText() +
           " after the screen, and a radio clock drifts against the card's. Fine to play music through, wrong for "
           "anything that has to land on a beat.";
}
} // namespace zorvan::bluetoothAudio

namespace zorvan::bluetoothAudioTesting
{
void setEndpoints(const juce::Array<bluetoothAudio::Endpoint>& list)
{
    // Comes first because it sets the refreshed flag; without that the first endpoints() call
    // would clear the list given here. A later refresh, such as the one in a device scan, drops it
    // again.
    bluetoothAudio::refresh();
    bluetoothAudio::cache().list = list;
}
} // namespace zorvan::bluetoothAudioTesting
