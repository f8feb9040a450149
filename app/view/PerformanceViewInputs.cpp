/*
 * Opens the microphone, line input and routing windows and runs the capture of a line input into a
 * deck. The panels reach the view through hooks that read its state when called, so an open window
 * follows changes of master deck or deck count. toggleCapture both starts and stops a recording,
 * with captureDeck remembering in between which deck it is for. Switching an input on or off is
 * written to the settings under a key made from its kind and index.
 */
#include "app/panels/InputEnabledKey.h"
#include "app/panels/PanelWindow.h"
#include "app/panels/inputs/LineInPanel.h"
#include "app/panels/inputs/MicPanel.h"
#include "app/view/PerformanceView.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/devices/RoutingSource.h"
#include "engine/foundation/AppSettings.h"

namespace zorvan
{
namespace
{
void rememberEnabled(const char* input, int index, bool on)
{
    appSettings().setValue(inputEnabledKey(input, index), on);
    appSettings().saveIfNeeded();
}

juce::String deckLetter(int deck)
{
    // Clamped to decks 1 to 4 before the sum, so 3 gives "C", 0 gives "A" and 7 gives "D".
    return juce::String::charToString((juce::juce_wchar)('A' + juce::jlimit(1, 4, deck) - 1));
}
} // namespace

void PerformanceView::showMicSettings()
{
    const bool first = micChannels[0] != nullptr;
    const bool second = micChannels[1] != nullptr;
    if (!first && !second)
    {
        setStatusMessage("no microphone input is set up - the gear, then Audio");
        return;
    }
    // Exactly one microphone is set up here, so there is nothing to choose and its panel opens
    // directly.
    if (first != second)
    {
        showMicPanel(first ? 0 : 1);
        return;
    }
    juce::PopupMenu menu;
    menu.addItem(1, "Microphone 1");
    menu.addItem(2, "Microphone 2");
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [view = juce::Component::SafePointer<PerformanceView>(this)](int chosen)
                       {
                           // Menu ids count from 1 and panel indices from 0. A dismissed menu
                           // answers 0 and is filtered out by the range test.
                           if (view != nullptr && chosen >= 1 && chosen <= 2)
                               view->showMicPanel(chosen - 1);
                       });
}

void PerformanceView::showMicPanel(int index)
{
    // Checked here as well as in showMicSettings, because the channel may have gone while the menu
    // was open.
    if (index < 0 || index > 1 || micChannels[(size_t)index] == nullptr)
        return;
    // A reference to the slot, so that the assignment at the end is what the next bringForward
    // call sees.
    auto& window = micDialogs[(size_t)index];
    if (bringForward(window))
        return;
    const auto title = "Microphone " + juce::String(index + 1);
    auto panel = std::make_unique<MicPanel>(*micChannels[(size_t)index], title);
    panel->onEnabledChanged = [index](bool on) { rememberEnabled("mic", index, on); };
    window = new PanelWindow(title, panel.release(), *this, false);
}

void PerformanceView::showLineInPanel(int index)
{
    if (index < 0 || index > 1 || lineInputs[(size_t)index] == nullptr)
        return;
    auto& window = lineInDialogs[(size_t)index];
    if (bringForward(window))
        return;
    const auto title = "Line in " + juce::String(index + 1);
    auto panel = std::make_unique<LineInPanel>(*lineInputs[(size_t)index], title);
    // The window dies before the view (closePanelWindows), so the hooks may hold it.
    panel->masterBpm = [this] { return (float)deckFor(masterDeck).getCurrentBPM(); };
    panel->captureToDeck = [this, index](int deck)
    {
        // The text goes both to the status line and back to the panel that asked.
        const auto result = toggleCapture(deck, index);
        setStatusMessage(result);
        return result;
    };
    panel->deckCount = [this] { return fourDecks ? 4 : 2; };
    panel->isCapturing = [this] { return askHook(isCapturing, false); };
    panel->captureSeconds = [this] { return askHook(captureSeconds, 0.0); };
    panel->captureDeck = [this] { return captureDeck; };
    panel->onEnabledChanged = [index](bool on) { rememberEnabled("lineIn", index, on); };
    window = new PanelWindow(title, panel.release(), *this, false);
}

juce::String PerformanceView::toggleCapture(int deck, int input)
{
    // All three hooks are needed: without isCapturing there is no telling whether this press
    // starts or stops.
    if (!startCapture || !stopCapture || !isCapturing)
        return "capture unavailable";
    if (!isCapturing())
    {
        // Set before the start so that the deck is already known while startCapture runs. If no
        // capture is running afterwards, it goes back to 0, which means no deck, and the text from
        // startCapture tells the user why.
        captureDeck = deck;
        const auto result = startCapture(input);
        if (!isCapturing())
            captureDeck = 0;
        return result;
    }
    // Any deck's button stops the running capture; the recording goes to the deck it was
    // started for.
    const auto file = stopCapture();
    // A capture started for deck 3 and stopped from deck 1's button still goes to deck 3. A value
    // outside 2 to 4, such as the 0 left when the capture was not started from here, falls back to
    // deck 1.
    const int target = captureDeck >= 2 && captureDeck <= 4 ? captureDeck : 1;
    captureDeck = 0;
    // The stop may leave no file behind, and then the deck keeps what it has.
    if (!file.existsAsFile())
        return "capture too short to load";
    loadFileIntoDeck(deckFor(target), file);
    return "captured " + file.getFileName() + " to deck " + deckLetter(target);
}

std::unique_ptr<RoutingPanel> PerformanceView::makeRoutingPanel()
{
    auto panel = std::make_unique<RoutingPanel>();
    panel->state = routingState;
    panel->applyPreset = applyStockRig;
    // The hook is looked up at each call, so a panel built too early starts to route once
    // routeSource is set, without being reopened.
    panel->route = [this](RoutingSource source, int device, int channel)
    {
        // Opened before the engine started (from the settings or the alternative
        // layout), the panel has nothing to route with yet.
        if (!routeSource)
        {
            const juce::String notYet = "routing is not available until the audio engine has started";
            setStatusMessage(notYet);
            return notYet;
        }
        const auto result = routeSource(source, device, channel);
        juce::Logger::writeToLog("routing: source " + juce::String((int)source) + " -> device " + juce::String(device) +
                                 ", channel " + juce::String(channel) + " : " + result);
        setStatusMessage(result);
        return result;
    };
    // Comes after the hooks are assigned, so that the panel's first refresh can already use them.
    panel->refresh();
    return panel;
}

void PerformanceView::showRoutingPanel()
{
    if (bringForward(routingDialog))
        return;
    routingDialog = new PanelWindow("Routing", makeRoutingPanel().release(), *this, true);
}
} // namespace zorvan
