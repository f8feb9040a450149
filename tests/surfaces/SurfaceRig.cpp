/*
 * Stands in for the application behind a controller surface. Tests fill the states, colours and
 * levels that the callbacks answer from, and read back the actions and loads they record. The
 * callbacks capture the RecordingHost itself, so it must stay in place and outlive every surface
 * built on it. The lookup helpers at the end find keys and list the action ids of a control.
 */
#include "tests/surfaces/SurfaceRig.h"

#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zorvan::surfacetest
{
RecordingHost::RecordingHost()
{
    testkit::ensureGuiEnvironment();
    for (int i = 0; i < 4; ++i)
    {
        decks[(size_t)i] = std::make_unique<DeckProcessor>(i + 1);
        decks[(size_t)i]->prepare(48000.0, 512);
    }
}

// Each flag that is false leaves its callback unset, which lets a test cover a surface whose host
// lacks that feature.
ControllerSurface::Host RecordingHost::host(bool withPadColour, bool withMeters, bool withLoad)
{
    ControllerSurface::Host h;
    h.act = [this](const juce::String& action, float value) { sent.emplace_back(action, value); };
    h.read = [this](const juce::String& action)
    {
        // Looks up without inserting, so reading an unknown id gives 0 and leaves the map as the
        // test set it.
        const auto found = states.find(action);
        return found != states.end() ? found->second : 0.0f;
    };
    h.deck = [this](int n) -> DeckProcessor&
    {
        // A test can replace deck 1 with its own loaded deck. Other numbers are clamped, so 7
        // gives decks[3], which is deck 4.
        if (n == 1 && deckOne != nullptr)
            return *deckOne;
        return *decks[(size_t)juce::jlimit(1, 4, n) - 1];
    };
    if (withPadColour)
        h.padColour = [this](const juce::String& action) -> unsigned
        {
            const auto found = colours.find(action);
            return found != colours.end() ? found->second : 0u;
        };
    if (withMeters)
        h.meters = [this](int n, float& left, float& right)
        {
            left = levels[juce::jlimit(0, 4, n)][0];
            right = levels[juce::jlimit(0, 4, n)][1];
        };
    if (withLoad)
        h.load = [this](int n, const juce::String& path) { loads.emplace_back(n, path); };
    h.openSampler = [this] { ++samplerOpened; };
    return h;
}

Sent RecordingHost::take()
{
    auto out = std::move(sent);
    // A moved-from vector has no guaranteed content, so it is cleared to make the next take()
    // start empty.
    sent.clear();
    return out;
}

ControllerSurface::Button& key(const ControllerSurface& surface, int side, const juce::String& label)
{
    const auto keys =
        find<ControllerSurface::Button>(surface, [&](const auto& b) { return b.side == side && b.label == label; });
    if (keys.empty())
    {
        // A reference must be returned, so without a match the failure is logged and the run
        // aborts. If several keys match, the first is used.
        ADD_FAILURE() << "no key " << label << " on side " << side;
        std::abort();
    }
    return *keys.front();
}

juce::StringArray idsOf(const ControllerSurface::Control& control)
{
    juce::StringArray ids;
    if (const auto* b = dynamic_cast<const ControllerSurface::Button*>(&control))
        ids.addArray({b->action, b->shiftAction});
    else if (const auto* k = dynamic_cast<const ControllerSurface::Knob*>(&control))
        ids.add(k->action);
    else if (const auto* f = dynamic_cast<const ControllerSurface::Fader*>(&control))
        ids.add(f->action);
    else if (const auto* e = dynamic_cast<const ControllerSurface::Encoder*>(&control))
        ids.addArray({e->turnAction, e->shiftTurnAction, e->pushAction});
    else if (dynamic_cast<const ControllerSurface::Strip*>(&control) != nullptr)
        ids.addArray({"deck#.needle.touch", "deck#.needle.always"});
    else if (dynamic_cast<const ControllerSurface::Switch*>(&control) != nullptr)
    {
        // Switch ids are spelled out with real deck numbers: decks 1 and 3 for side 0, 2 and 4
        // otherwise.
        const int base = control.side == 0 ? 1 : 2;
        ids.addArray({"deck" + juce::String(base) + ".select", "deck" + juce::String(base + 2) + ".select"});
    }
    // Unused actions, such as a missing shift action, are empty and dropped. A control of any
    // other type gives an empty list.
    ids.removeEmptyStrings();
    return ids;
}
} // namespace zorvan::surfacetest
