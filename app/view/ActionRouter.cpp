/*
 * Dispatches an action id by testing its prefixes, exact and narrow ids before the wide scope that
 * contains them, and follows much the same routes in reverse to read a control's state. A side
 * switch uses both directions: it reads the outgoing channel through stateOf and replays the
 * values on the incoming one through handle. Ids without a taker end in reportIfUnhandled, and the
 * list it keeps is also what runActionTest reads to learn which ids failed. The owner must set
 * `sides` and `reportedUnhandled` before the first action, because they are used directly while
 * the other pointers and callbacks are tested first.
 */
#include "app/view/ActionRouter.h"

#include "app/panels/deck/DeckPanel.h"
#include "app/panels/deck/FxPanel.h"
#include "app/panels/library/LibraryPanel.h"
#include "app/panels/mixer/MixerPanel.h"
#include "app/view/ControllerSides.h"
#include "engine/controllers/MidiActions.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/LogNumbers.h"
#include "engine/mixer/MixerGraph.h"
#include "engine/sampler/Sampler.h"

#include <cmath>

namespace zorvan
{
namespace
{
// Indexed from 0, so deck N is found at N - 1.
const char* const deckLetters[] = {"A", "B", "C", "D"};

// A relative value as a whole number of steps, truncated toward zero. Bounded first:
// a float beyond the int range has no defined conversion.
int wholeSteps(float value)
{
    // 1.9 becomes 1 and -0.5 becomes 0. The bound also leaves room for the factor of 8 that fast
    // scrolling applies to the result.
    return (int)juce::jlimit(-1.0e6f, 1.0e6f, value);
}

// N for "browser.load.N" / "browser.double.N" with N = 1..4 exactly; 0 otherwise.
int browserDeck(const juce::String& action, const juce::String& prefix)
{
    if (!action.startsWith(prefix))
        return 0;
    const auto rest = action.substring(prefix.length());
    // Exactly one character may follow the prefix, so "browser.load.3" gives 3, while
    // "browser.load." and "browser.load.12" give 0.
    if (rest.length() != 1 || rest[0] < '1' || rest[0] > '4')
        return 0;
    return rest[0] - '0';
}
} // namespace

ActionRouter::ActionRouter(Reach reachToUse) : reach(std::move(reachToUse)) {}

int ActionRouter::deckOfId(const juce::String& action)
{
    // The dot is part of the match; without it "deck12.play" would be taken for deck 1.
    for (int deck = 1; deck <= 4; ++deck)
        if (action.startsWith("deck" + juce::String(deck) + "."))
            return deck;
    return 0;
}

float ActionRouter::samplerGainDb(float value)
{
    // The amplitude is twice the square of the control value: 0.5 gives 0.5, which is about -6 dB.
    const auto power = 2.0f * value * value;
    // Zero has no logarithm, so it goes straight to the floor. The negated test sends NaN there
    // too.
    if (!(power > 0.0f))
        return -60.0f;
    return juce::jmax(-60.0f, 20.0f * std::log10(power));
}

float ActionRouter::samplerControlValue(float gainDb)
{
    // Inverse of samplerGainDb. Everything at the floor reads as 0, so control values below about
    // 0.022, whose gain was raised to -60 dB, do not come back as they were set. At 0 dB the
    // result is sqrt(1 / 2) = 0.7071, and gains above +6.02 dB stay at 1.
    if (!(gainDb > -60.0f))
        return 0.0f;
    return juce::jmin(1.0f, std::sqrt(std::pow(10.0f, gainDb / 20.0f) / 2.0f));
}

void ActionRouter::say(const juce::String& text) const
{
    if (reach.status)
        reach.status(text);
}

void ActionRouter::handle(const juce::String& action, float value)
{
    // wholeSteps depends on this: its limit would let NaN through to a conversion to int that has
    // no defined result.
    if (!std::isfinite(value))
        return;
    // "deck2.fx.filter" leaves "fx.filter" and "mixer.deck2.volume" leaves "deck2.volume". An id
    // without a dot leaves an empty string.
    const auto rest = action.fromFirstOccurrenceOf(".", false, false);

    // Must come before the "mixer." test, which would otherwise hand this id to the mixer panel.
    if (action == "mixer.sampler")
    {
        auto* sampler = reach.sampler ? reach.sampler() : nullptr;
        if (sampler != nullptr)
            sampler->gainDb.store(samplerGainDb(value));
        reportIfUnhandled(action, sampler != nullptr);
        return;
    }
    if (action.startsWith("mixer."))
    {
        reportIfUnhandled(action, reach.mixerPanel != nullptr && reach.mixerPanel->applyAction(rest, value));
        return;
    }
    if (action.startsWith("browser."))
    {
        handleBrowser(action, value);
        return;
    }
    // A result of 0 counts as false, so "deck5.play" falls through to the report at the end.
    if (const int deck = deckOfId(action))
    {
        if (rest.startsWith("fx."))
        {
            auto* strip = reach.fxPanel ? reach.fxPanel(deck) : nullptr;
            reportIfUnhandled(action, strip != nullptr && strip->applyAction(rest, value));
            return;
        }
        if (rest == "select")
        {
            switchSide(deck, value);
            return;
        }
        // These go to the view's callbacks, not the deck panel. The value plays no part, and an
        // empty callback is passed over without a report.
        if (rest == "key.sync" || rest == "sync.off")
        {
            const auto& assist = rest == "key.sync" ? reach.keySync : reach.releaseSync;
            if (assist)
                assist(deck);
            return;
        }
        auto* panel = reach.deckPanels[(size_t)deck - 1];
        const bool handled = panel != nullptr && panel->applyAction(rest, value);
        // Runs after the panel has taken the action, so the repaint can show its effect, and runs
        // even when nothing handled the id.
        if (reach.repaintWaveforms)
            reach.repaintWaveforms();
        reportIfUnhandled(action, handled);
        return;
    }
    reportIfUnhandled(action, false);
}

void ActionRouter::handleBrowser(const juce::String& action, float value)
{
    auto* library = reach.libraryPanel;
    if (action == "browser.scroll")
    {
        if (library != nullptr)
            library->moveSelection(wholeSteps(value));
    }
    else if (action == "browser.scroll.fast")
    {
        // Multiplied after truncation, so 1.9 moves 8 rows and not 15.
        if (library != nullptr)
            library->moveSelection(8 * wholeSteps(value));
    }
    else if (action == "browser.focus")
    {
        if (library != nullptr)
            say(library->toggleBrowseFocus());
    }
    else if (action == "browser.back")
    {
        if (library != nullptr)
            say(library->focusCrates());
    }
    else if (action == "browser.panel")
    {
        // The switch is a flip of the current state, so it needs both the getter and the setter;
        // with either one empty nothing happens.
        if (reach.setLibraryVisible && reach.libraryVisible)
            reach.setLibraryVisible(!reach.libraryVisible());
    }
    else if (const int deck = browserDeck(action, "browser.load."))
    {
        if (library != nullptr)
            library->loadSelected(deck);
    }
    else if (const int target = browserDeck(action, "browser.double."))
    {
        if (reach.instantDouble)
            reach.instantDouble(target);
    }
    // Every other browser id does nothing and is never reported.
}

// Puts `deck` on its controller side in place of the deck there now. The value is only logged.
// Selecting the deck that already holds the side skips the handover but still logs, notifies
// sideSwitched and shows the status text.
void ActionRouter::switchSide(int deck, float value)
{
    // Decks 3 and 4 need the four-deck layout, so it is opened before the handover when it is off.
    if (deck >= 3 && reach.fourDecks && !reach.fourDecks() && reach.setFourDecks)
        reach.setFourDecks(true);

    const int side = ControllerSides::sideOf(deck);
    const int old = reach.sides->deckOf(side);
    if (old != deck)
    {
        // The controller's faders and knobs stay where they are, so the new channel
        // takes over the old channel's positions. Each goes through the router again.
        for (const char* control : {"volume", "trim", "eq.high", "eq.mid", "eq.low"})
            handle("mixer.deck" + juce::String(deck) + "." + control,
                   stateOf("mixer.deck" + juce::String(old) + "." + control));

        // The filter knob carries over too.
        const auto engaged = [this](int d)
        {
            // A deck with its echo on does not count as engaged, so its filter position is not
            // handed over.
            const auto prefix = "deck" + juce::String(d);
            return stateOf(prefix + ".fx.on") > 0.5f && stateOf(prefix + ".fx.echo") < 0.5f;
        };
        // 0.5 is the knob's centre and anything within 0.05 of it counts as centred: 0.53 is not
        // carried over, 0.62 is.
        const auto filter = stateOf("deck" + juce::String(old) + ".fx.filter");
        if (engaged(old) && std::abs(filter - 0.5f) >= 0.05f)
            handle("deck" + juce::String(deck) + ".fx.filter", filter);
        else if (engaged(deck))
            handle("deck" + juce::String(deck) + ".fx.on", 1.0f);

        if (reach.mixer != nullptr)
        {
            // The mixer counts decks from 0. The new channel joins after it has taken the old
            // positions, and before the old one leaves, so the side is not left without a channel
            // in between.
            reach.mixer->setDeckOnMixer(deck - 1, true);
            reach.mixer->setDeckOnMixer(old - 1, false);
            // Decks 3 and 4 are assigned to the crossfader side that matches their controller
            // side; decks 1 and 2 keep the assignment they have.
            if (deck >= 3)
                reach.mixer->setCrossfaderAssign(deck - 1,
                                                 side == ControllerSides::left ? crossfaderSideA : crossfaderSideB);
        }
        reach.sides->exchange(side, deck);
    }

    logMixer();
    if (reach.sideSwitched)
        reach.sideSwitched(side, deck);
    const juce::String sideName = side == ControllerSides::left ? "left" : "right";
    juce::Logger::writeToLog("controller: " + sideName + " side on deck " + juce::String(deck) + " (value " +
                             juce::String(value) + ")");
    say(sideName + " side: deck " + deckLetters[deck - 1]);
}

void ActionRouter::logMixer() const
{
    // Writes all four channels on one line, such as "mixer:  A level 0.80 xf A playing  B level
    // 0.00 OFF xf B", so the state after a side switch can be read from the log.
    if (reach.mixer == nullptr)
        return;
    const auto& mixer = *reach.mixer;
    juce::String line = "mixer:";
    for (int deck = 0; deck < 4; ++deck)
    {
        line << "  " << deckLetters[deck] << " level " << fixedNumber(mixer.getDeckLevel(deck), 2);
        if (!mixer.isDeckOnMixer(deck))
            line << " OFF";
        const auto assign = mixer.getCrossfaderAssign(deck);
        line << (assign == crossfaderSideA ? " xf A" : assign == crossfaderSideB ? " xf B" : " xf thru");
        if (mixer.getDeckPFL(deck))
            line << " CUE";
        if (reach.decks[(size_t)deck] != nullptr && reach.decks[(size_t)deck]->getPlaybackState() == 1)
            line << " playing";
    }
    line << "  crossfader " << fixedNumber(mixer.getCrossfaderValue(), 2);
    juce::Logger::writeToLog(line);
}

// Follows the order of handle, with one difference: "key.sync" and "sync.off" are asked of the
// deck panel here, although handle sends them to the view.
float ActionRouter::stateOf(const juce::String& action) const
{
    const auto rest = action.fromFirstOccurrenceOf(".", false, false);
    if (action == "mixer.sampler")
    {
        auto* sampler = reach.sampler ? reach.sampler() : nullptr;
        return sampler != nullptr ? samplerControlValue(sampler->gainDb.load()) : 0.0f;
    }
    if (action.startsWith("mixer."))
        return reach.mixerPanel != nullptr ? reach.mixerPanel->controlState(rest) : 0.0f;
    if (action == "browser.panel")
        return reach.libraryVisible && reach.libraryVisible() ? 1.0f : 0.0f;
    if (const int deck = deckOfId(action))
    {
        if (rest.startsWith("fx."))
        {
            auto* strip = reach.fxPanel ? reach.fxPanel(deck) : nullptr;
            return strip != nullptr ? strip->controlState(rest) : 0.0f;
        }
        // Reads 1 while this deck is the one its controller side is working on.
        if (rest == "select")
            return reach.sides->isCurrent(deck) ? 1.0f : 0.0f;
        auto* panel = reach.deckPanels[(size_t)deck - 1];
        return panel != nullptr ? panel->controlState(rest) : 0.0f;
    }
    return 0.0f;
}

juce::uint32 ActionRouter::padColourFor(const juce::String& action) const
{
    const int deck = deckOfId(action);
    const auto rest = action.fromFirstOccurrenceOf(".", false, false);
    if (deck == 0 || !rest.startsWith("hotcue."))
        return 0;
    auto* panel = reach.deckPanels[(size_t)deck - 1];
    // Pads are numbered from 1 in the id and from 0 in the panel: "hotcue.3" asks for pad 2. A
    // tail without a number reads as 0, so padColour is then called with -1.
    return panel != nullptr ? panel->padColour(rest.substring(7).getIntValue() - 1) : 0;
}

void ActionRouter::reportIfUnhandled(const juce::String& action, bool handled)
{
    // The check keeps a moving knob from filling the log: its first message is reported and later
    // ones return here until the id is removed from the list.
    auto& reported = *reach.reportedUnhandled;
    if (handled || reported.contains(action))
        return;
    reported.add(action);
    juce::Logger::writeToLog(
        "midi: \"" + action +
        "\" is mapped and nothing handles it - it is in the action table but no panel answers to it");
    say(midiActions::describeAction(action) + " is not wired up");
}

// Fires real actions on the live panels, so it changes what they control. Toggles and relative
// controls are moved and moved back, but absolute controls are left at 0.5.
juce::StringArray ActionRouter::runActionTest(const juce::String& tag)
{
    struct Fired
    {
        juce::String id;
        midiActions::Control control;
    };
    std::vector<Fired> vocabulary;
    for (int deck = 1; deck <= 4; ++deck)
    {
        // A side switch would hand over channel positions and change which decks are on the mixer,
        // so "select" is left out.
        for (const auto& row : midiActions::deck())
            if (juce::String(row.id) != "select")
                vocabulary.push_back({"deck" + juce::String(deck) + "." + row.id, row.control});
        for (const auto& row : midiActions::mixerChannel())
            vocabulary.push_back({"mixer.deck" + juce::String(deck) + "." + row.id, row.control});
    }
    // Loading and doubling would change the decks.
    for (const auto& row : midiActions::global())
    {
        const juce::String id(row.id);
        if (!id.startsWith("browser.load.") && !id.startsWith("browser.double."))
            vocabulary.push_back({id, row.control});
    }

    auto& reported = *reach.reportedUnhandled;
    juce::StringArray unhandled;
    for (const auto& [id, control] : vocabulary)
    {
        // An id reported earlier would stay in the list and be counted as unhandled below even if
        // it is handled now.
        reported.removeString(id);
        switch (control)
        {
        case midiActions::trigger: // twice, so a toggle ends where it began
            handle(id, 1.0f);
            handle(id, 1.0f);
            break;
        case midiActions::held:
            handle(id, 1.0f);
            handle(id, 0.0f);
            break;
        case midiActions::absolute:
            handle(id, 0.5f);
            break;
        case midiActions::relative:
            handle(id, 1.0f);
            handle(id, -1.0f);
            break;
        }
        // Only reported ids can show up here, so unknown browser ids and view assists with an
        // empty callback do not. Ids found here stay in the list, and later uses of them are
        // silent.
        if (reported.contains(id))
            unhandled.add(tag + ": " + id);
    }
    return unhandled;
}
} // namespace zorvan
