#pragma once

#include "engine/devices/RoutingSource.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace zorvan
{
class AudioDeviceManager;
class RoutingMatrix;

// The rules for routing one source from the routing grid: which requests are refused
// and why, which routes give way to a new one, and what the user is told. They work on
// the routing matrix and on what they are told of the cards, so they can be checked
// without a sound card; the caller publishes, saves and realigns when a result says
// the routing changed.
//
// Threading: message thread (the matrix and the Bluetooth list have no lock).
namespace routingRules
{
// What a routing request came to: the text the user sees, and whether the matrix
// changed and must be published, saved and realigned.
struct Outcome
{
    juce::String text;
    bool changed = false;
};

// A card open as a second device, as the rules see it.
struct SecondCard
{
    bool open = false;
    juce::String name;
    juce::String driver;
};

// What the rules know of the cards, and the one thing they may do to them.
struct Cards
{
    int mainId = -1;                              // the open main card, -1 for none
    std::function<juce::String(int id)> nameOf;   // a scanned card's name, empty when absent
    std::function<SecondCard(int id)> secondCard; // the card as open second device
    std::function<bool(int id)> openSecondCard;   // opens it; true when it opened
};

// The device manager's cards.
Cards cardsOf(AudioDeviceManager& devices);

// Microphones, line inputs and timecode are read from a card; every other source is
// written to one.
bool isInputSource(RoutingSource source);
bool isTimecodeSource(RoutingSource source);

// A hands-free route on a Bluetooth headset would drag the music that already plays on
// the same headset's stereo half down to telephone quality: the refusal text, empty
// when the route is fine. Logs which side of a Bluetooth device was asked for.
juce::String bluetoothRefusal(const RoutingMatrix& routing, const juce::String& deviceName, RoutingSource source);

// A pair belongs to one source at a time: every other source that starts there gives
// way, and so does a master destination there (unless the source is the master).
void freePair(RoutingMatrix& routing, RoutingSource source, int device, int channel);

// Routes the source to the pair starting at channel on the card, opening the card as a
// second device when it is not open yet. Timecode only from the main card; a refused
// request changes nothing.
Outcome routeTo(RoutingMatrix& routing, const Cards& cards, RoutingSource source, int device, int channel);

// Unroutes the source; for the master only the destination on that card whose first
// channel is ~channel (the grid marks a clear by the channel's complement).
Outcome clearRoute(RoutingMatrix& routing, RoutingSource source, int device, int channel);
} // namespace routingRules
} // namespace zorvan
