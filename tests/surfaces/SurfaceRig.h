#pragma once

#include "app/surfaces/ControllerSurface.h"
#include "engine/deck/DeckProcessor.h"

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// What the controller-picture tests share: a host that records what a picture sends and
// answers its reads from a table the test fills, four decks to hand out, and helpers to
// find a control on a picture.
namespace zorvan::surfacetest
{
using Sent = std::vector<std::pair<juce::String, float>>;

struct RecordingHost
{
    RecordingHost();

    // The seven callbacks over this recorder; the optional ones can be left out.
    ControllerSurface::Host host(bool withPadColour = true, bool withMeters = true, bool withLoad = true);

    // What reached `act` since the last take.
    Sent take();

    Sent sent;
    std::map<juce::String, float> states;
    std::map<juce::String, unsigned> colours;
    float levels[5][2] = {};
    std::vector<std::pair<int, juce::String>> loads;
    int samplerOpened = 0;
    // Decks 1 to 4, prepared but empty; a test may hand out a loaded deck instead.
    std::array<std::unique_ptr<DeckProcessor>, 4> decks;
    DeckProcessor* deckOne = nullptr;
};

// The controls of a picture that match, in build order.
template <typename Kind, typename Match> std::vector<Kind*> find(const ControllerSurface& surface, Match&& match)
{
    std::vector<Kind*> found;
    for (auto* control : surface.getControls())
        if (auto* kind = dynamic_cast<Kind*>(control); kind != nullptr && match(*kind))
            found.push_back(kind);
    return found;
}

// The one key of a side with this label (the first when several match).
ControllerSurface::Button& key(const ControllerSurface& surface, int side, const juce::String& label);

// Every id a control can send or read, "#" left in.
juce::StringArray idsOf(const ControllerSurface::Control& control);
} // namespace zorvan::surfacetest
