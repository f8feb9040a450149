/*
 * Decides whether a source may go to a channel pair on a card, and makes the change in the routing
 * matrix. routeTo() goes from cheap refusals (timecode, Bluetooth) to opening the card, and only
 * then touches the matrix, through freePair() and the mapping call. Cards are reached through the
 * callbacks in Cards, which cardsOf() binds to the device manager. Nothing here publishes or
 * saves; the returned Outcome tells the caller to do so.
 */
#include "engine/devices/RoutingRules.h"

#include "engine/devices/AudioDeviceManager.h"
#include "engine/devices/BluetoothAudio.h"
#include "engine/devices/RoutingMatrix.h"
#include "engine/devices/SecondaryOutput.h"

namespace zorvan::routingRules
{
namespace
{
// Compared with what bluetoothAudio::profileOf returns, so the two must keep the same numbering.
constexpr int stereoProfile = 1;
constexpr int handsFreeProfile = 2;
} // namespace

// The callbacks hold a reference to the device manager, so the result must not outlive it. They
// look a card up at the time of the call, which lets routeTo() ask for a card's driver right after
// opening it; mainId, in contrast, is a snapshot.
Cards cardsOf(AudioDeviceManager& devices)
{
    Cards cards;
    const auto* selected = devices.getSelectedDevice();
    cards.mainId = selected != nullptr ? (int)selected->id : -1;
    cards.nameOf = [&devices](int id)
    {
        const auto* device = devices.findDevice(id);
        return device != nullptr ? device->name : juce::String();
    };
    cards.secondCard = [&devices](int id)
    {
        const auto* secondary = devices.findSecondary(id);
        if (secondary == nullptr)
            return SecondCard{};
        return SecondCard{true, secondary->getName(), secondary->getTypeName()};
    };
    cards.openSecondCard = [&devices](int id) { return devices.openSecondaryDevice(id); };
    return cards;
}

bool isInputSource(RoutingSource source)
{
    // Relies on the enum order: MIC_1 (9) to TIMECODE_4 (18) are the inputs, and RECORD_BUS (19)
    // falls outside. A new input must be placed within this run.
    return source >= MIC_1 && source <= TIMECODE_4;
}

bool isTimecodeSource(RoutingSource source)
{
    return source >= TIMECODE_1 && source <= TIMECODE_4;
}

juce::String bluetoothRefusal(const RoutingMatrix& routing, const juce::String& deviceName, RoutingSource source)
{
    const auto bluetoothName = bluetoothAudio::deviceNameOf(deviceName);
    if (bluetoothName.isEmpty())
        return {};
    const bool input = isInputSource(source);
    juce::Logger::writeToLog("routing: " + deviceName + " is bluetooth (" + bluetoothName + "), " +
                             (input ? "asked for as an input" : "asked for as an output"));
    // The side matters because one headset can be asked for as an input or as an output; anything
    // but hands-free on that side passes.
    if (bluetoothAudio::profileOf(deviceName, input ? bluetoothAudio::inputSide : bluetoothAudio::outputSide) !=
        handsFreeProfile)
        return {};
    for (int index = 0; index < numRoutingSources; ++index)
    {
        const auto* route = routing.getRouting(RoutingSource(index));
        if (route == nullptr)
            continue;
        // Compares the Bluetooth names rather than the device names, so a stereo route is found
        // even when the headset's two halves are listed under different device names.
        const juce::String routedName(route->deviceName);
        if (bluetoothAudio::deviceNameOf(routedName) == bluetoothName &&
            bluetoothAudio::profileOf(routedName, bluetoothAudio::outputSide) == stereoProfile)
            return bluetoothName + " is already carrying audio in stereo. Its hands-free half cannot run at the same "
                                   "time - routing this would drop that music to 16 kHz mono.";
    }
    return {};
}

void freePair(RoutingMatrix& routing, RoutingSource source, int device, int channel)
{
    // Starts at 1 because MASTER is 0; its destinations are handled after the loop.
    for (int index = 1; index < numRoutingSources; ++index)
    {
        const auto other = RoutingSource(index);
        if (other == source)
            continue;
        const auto route = routing.published(other);
        if (route.valid && route.device == device && route.startChannel == channel)
            routing.unmap(other);
    }
    if (source != MASTER)
        routing.removeMasterDestination(device, channel);
}

// The text in the result is either the reason for a refusal, a warning about a route that was
// made, or a plain confirmation. An unset callback in Cards is tolerated: the name is then empty,
// the card counts as not open, and opening it is refused.
Outcome routeTo(RoutingMatrix& routing, const Cards& cards, RoutingSource source, int device, int channel)
{
    if (isTimecodeSource(source) && device != cards.mainId)
        return {"timecode has to arrive on the master card - a second card's inputs are 80 ms late", false};

    const auto deviceName = cards.nameOf ? cards.nameOf(device) : juce::String();
    if (const auto refusal = bluetoothRefusal(routing, deviceName, source); refusal.isNotEmpty())
        return {refusal, false};

    juce::String note;
    if (device != cards.mainId && !(cards.secondCard && cards.secondCard(device).open))
    {
        // Opening comes before any change to the matrix, so a card that fails to open costs no
        // other source its route.
        if (!cards.openSecondCard || !cards.openSecondCard(device))
            return {"could not open that device", false};
        // Only an ASIO driver holds a second card's rate to the main card's.
        if (const auto opened = cards.secondCard ? cards.secondCard(device) : SecondCard{};
            opened.open && !opened.driver.containsIgnoreCase("ASIO"))
            note = opened.name + " is on " + opened.driver + " - only ASIO holds its rate, expect dropouts";
    }

    const auto sourceName = juce::String(RoutingMatrix::sourceToString(source));
    // One text is shown, so Bluetooth advice replaces a driver warning noted above.
    if (const auto advice =
            bluetoothAudio::adviceFor(deviceName, sourceName, source == HEADPHONES, isInputSource(source));
        advice.isNotEmpty())
        note = advice;

    freePair(routing, source, device, channel);
    if (source != MASTER)
    {
        routing.mapSource(source, device, channel, 2, deviceName.toStdString());
    }
    else if (!routing.addMasterMirror(device, channel, 2, deviceName.toStdString()))
    {
        const auto places = 1 + (int)routing.getMasterMirrors().size();
        return {"the master is already going to " + juce::String(places) + " places, which is as many as it can",
                false};
    }

    if (note.isNotEmpty())
        return {note, true};
    // Channels count from 0 but are shown from 1: channel 2 reads as "outputs 3-4".
    return {sourceName + " on outputs " + juce::String(channel + 1) + "-" + juce::String(channel + 2), true};
}

Outcome clearRoute(RoutingMatrix& routing, RoutingSource source, int device, int channel)
{
    // The complement turns the grid's clear mark back into a channel: a mark of -3 gives 2. Since
    // channel 0 is marked as -1, even the first pair can be told from a request to route.
    if (source == MASTER)
        routing.removeMasterDestination(device, ~channel);
    else
        routing.unmap(source);
    // Reported as changed even if the source had no route, so the caller publishes and saves
    // either way.
    return {juce::String(RoutingMatrix::sourceToString(source)) + " unrouted", true};
}
} // namespace zorvan::routingRules
