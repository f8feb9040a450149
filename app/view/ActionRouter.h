#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace zorvan
{
class ControllerSides;
class DeckPanel;
class DeckProcessor;
class FxPanel;
class LibraryPanel;
class MixerGraph;
class MixerPanel;
class Sampler;

// The one router of the performance screen. Every input (keys, MIDI and HID controls,
// on-screen controller pictures) arrives as an action id with a float value; the router
// splits the id at its first dot and hands the rest to the owner of its scope:
//
//   mixer.sampler          the sampler's master gain
//   mixer.*                the mixer panel
//   browser.*              the library panel, the library switch and instant doubles
//   deckN.fx.*             deck N's effect strip (unhandled while deck N has none)
//   deckN.select           the controller side switch
//   deckN.key.sync         the view's key sync
//   deckN.sync.off         the view's sync release
//   deckN.*                deck panel N
//
// An id that nothing handles is logged and shown once ("... is not wired up"); `app.`
// ids never belong here and are reported like any other stranger. Values that are not
// finite are dropped before anything sees them.
//
// The router owns no state: the side decks, the list of reported ids and everything it
// reaches belong to its owner, which fills `Reach` once.
//
// Threading: message thread only.
class ActionRouter
{
public:
    struct Reach
    {
        std::array<DeckPanel*, 4> deckPanels{};
        std::array<DeckProcessor*, 4> decks{};
        MixerPanel* mixerPanel = nullptr;
        LibraryPanel* libraryPanel = nullptr;
        MixerGraph* mixer = nullptr;
        ControllerSides* sides = nullptr;
        juce::StringArray* reportedUnhandled = nullptr;
        std::function<Sampler*()> sampler;         // null until the engine has made one
        std::function<FxPanel*(int deck)> fxPanel; // null until the deck's effect unit arrived
        std::function<bool()> fourDecks;
        std::function<void(bool)> setFourDecks;
        std::function<bool()> libraryVisible;
        std::function<void(bool)> setLibraryVisible;
        std::function<void(const juce::String&)> status;
        std::function<void()> repaintWaveforms;
        std::function<void(int side, int deck)> sideSwitched; // the on-screen controller
        // The view's assists: deckN.key.sync, deckN.sync.off, browser.double.N.
        std::function<void(int deck)> keySync;
        std::function<void(int deck)> releaseSync;
        std::function<void(int deck)> instantDouble;
    };

    explicit ActionRouter(Reach reach);

    void handle(const juce::String& action, float value);
    // 0 for ids that nothing answers.
    float stateOf(const juce::String& action) const;
    // ARGB pad colour of a deckN.hotcue.K id; 0 for every other id.
    juce::uint32 padColourFor(const juce::String& action) const;
    void reportIfUnhandled(const juce::String& action, bool handled);
    // Fires the whole vocabulary (but loads, doubles and side switches) and returns
    // tag + ": " + id for each id nobody handled, in firing order.
    juce::StringArray runActionTest(const juce::String& tag);

    // The sampler's gain curve: 0 is -60 dB, 0.7071 is 0 dB, 1 is +6.02 dB.
    static float samplerGainDb(float value);
    static float samplerControlValue(float gainDb);

private:
    bool handleMixer(const juce::String& rest, float value);
    void handleBrowser(const juce::String& action, float value);
    void switchSide(int deck, float value);
    void logMixer() const;
    void say(const juce::String& text) const;
    // 1..4 when the id begins with "deck" N "." (N = 1..4), else 0.
    static int deckOfId(const juce::String& action);

    Reach reach;
};
} // namespace zorvan
