/*
 * Builds the audio menu and carries out what is picked from it. buildAudioMenu fills a device list
 * while it lays out the items, showAudioMenu opens the menu without waiting, and handleAudioChoice
 * later gets the chosen id together with that same list. The id is the link between an item and
 * its action: fixed ids go through a switch, while devices and buffer sizes count up from a base.
 * Several sections appear only when their hooks or objects are set.
 */
#include "app/view/PerformanceView.h"
#include "engine/mixer/LineInput.h"
#include "engine/mixer/MicChannel.h"

namespace zorvan
{
namespace
{
// The menu's ids; the device items start at 100 and the buffer sizes at 200.
enum AudioItem
{
    internalRig = 1,
    externalRig = 2,
    // The handler takes the deck number as the id minus 10, so these two have to stay 11 and 12.
    timecodeDeckA = 11,
    timecodeDeckB = 12,
    localStream = 20,
    sourcePassword = 22,
    routingMatrix = 23,
    // Each microphone and line-in pair must keep neighbouring values: the handler subtracts the
    // first of the pair to get the index 0 or 1.
    microphone1 = 24,
    microphone2 = 25,
    lineIn1 = 26,
    lineIn2 = 27,
    samplerItem = 28,
    settingsItem = 29,
    destinations = 31,
    beatMapping = 33,
    autoMixItem = 34,
    clearHistory = 35,
    aboutItem = 36,
    refreshDevices = 99,
    firstDevice = 100,
    firstSize = 200,
};

constexpr int sizesShown = 12;
// The handler claims the ids 200 to 239 for buffer sizes, while the menu hands out 200 to 211 at
// most. Raising sizesShown above this number would let size items fall through to the device
// branch.
constexpr int sizeIds = 40;

// The length of one buffer in milliseconds, to one decimal: 512 samples at 48000 Hz are 10.67 ms
// and show as 10.7. The rate test is negated so that NaN is turned away along with zero and
// negative rates.
juce::String latencyText(int size, double sampleRate)
{
    if (!(sampleRate > 0.0) || size <= 0)
        return "0.0";
    return juce::String((double)size / sampleRate * 1000.0, 1);
}

juce::String onSuffix(bool on)
{
    return on ? "   (on)" : "";
}
} // namespace

// Empty while the deck does not follow timecode; otherwise the lack of a signal, or the speed to
// two decimals, so 1.0 reads as 1.00x.
juce::String PerformanceView::timecodeSuffix(const DvsStatus& status)
{
    if (!status.following)
        return {};
    if (!status.signal)
        return "   no signal";
    return "   " + juce::String(status.speed, 2) + "x";
}

// Overwrites the caller's list. The device at position i gets the id 100 + i, so the handler needs
// this very list, in this order, to turn the id back into a device.
juce::PopupMenu PerformanceView::buildAudioMenu(std::vector<AudioDeviceEntry>& devices)
{
    devices = askHook(listAudioDevices, std::vector<AudioDeviceEntry>{});
    juce::PopupMenu menu;
    menu.addItem(refreshDevices, "Refresh device list");

    if (listBufferSizes && setBufferSize)
    {
        const auto sizes = listBufferSizes();
        const int current = askHook(currentBufferSize, 0);
        // With the fallback rate of 0, latencyText prints 0.0 instead of dividing by it.
        const double rate = askHook(currentSampleRate, 0.0);
        if (!sizes.empty())
        {
            juce::PopupMenu latency;
            for (int i = 0; i < juce::jmin((int)sizes.size(), sizesShown); ++i)
                latency.addItem(firstSize + i,
                                juce::String(sizes[(size_t)i]) + " samples   " + latencyText(sizes[(size_t)i], rate) +
                                    " ms",
                                true, sizes[(size_t)i] == current);
            menu.addSubMenu("Latency  (" + latencyText(current, rate) + " ms)", latency);
        }
    }
    menu.addSeparator();

    for (size_t i = 0; i < devices.size(); ++i)
    {
        const auto& device = devices[i];
        menu.addItem(firstDevice + (int)i,
                     device.name + "   (" + device.type + ", " + juce::String(device.outputChannels) + " out)", true,
                     device.selected);
    }
    // The id -1 marks rows that only inform; they are disabled, so the handler never receives it.
    if (devices.empty())
        menu.addItem(-1, "No audio devices found", false);

    const bool externalMixer = askHook(currentRig, 0) == 1;

    if (dvsStatus && setDvsFollow)
    {
        menu.addSeparator();
        juce::PopupMenu timecode;
        // The status is fetched once per deck, so the suffix and the tick describe the same
        // moment.
        const auto deckA = dvsStatus(1);
        timecode.addItem(timecodeDeckA, "Deck A  (inputs 1-2)" + timecodeSuffix(deckA), true, deckA.following);
        const auto deckB = dvsStatus(2);
        timecode.addItem(timecodeDeckB, "Deck B  (inputs 3-4)" + timecodeSuffix(deckB), true, deckB.following);
        menu.addSubMenu("Timecode control (DVS)", timecode);
    }

    if (toggleBroadcast && broadcastStatus)
    {
        menu.addSeparator();
        const auto stream = broadcastStatus();
        menu.addItem(localStream,
                     stream.running ? "Stop broadcast   (" + juce::String(stream.listeners) + " listening)"
                                    : juce::String("Broadcast master over the network"),
                     true, stream.running);
        if (stream.running)
            menu.addItem(-1, "   " + stream.streamUrl, false);
        if (storeSourcePassword)
            menu.addItem(sourcePassword, "Set source password...");
    }
    if (goLive)
    {
        menu.addSeparator();
        menu.addItem(destinations, "Broadcast destinations...");
    }

    menu.addSeparator();
    addVideoItems(menu);
    if (routingState && routeSource)
    {
        menu.addSeparator();
        menu.addItem(routingMatrix, "Routing matrix...");
    }
    if (micChannels[0] != nullptr)
        menu.addItem(microphone1, "Microphone 1..." + onSuffix(micChannels[0]->enabled.load()));
    if (micChannels[1] != nullptr)
        menu.addItem(microphone2, "Microphone 2..." + onSuffix(micChannels[1]->enabled.load()));
    menu.addItem(beatMapping, "Beat mapping...");
    menu.addItem(autoMixItem, isAutoMixOn() ? "Auto mix   (on)" : "Auto mix", true, isAutoMixOn());
    menu.addItem(clearHistory, "Clear tonight's play history");
    if (lineInputs[0] != nullptr)
        menu.addItem(lineIn1, "Line in 1..." + onSuffix(lineInputs[0]->isEnabled()));
    if (lineInputs[1] != nullptr)
        menu.addItem(lineIn2, "Line in 2..." + onSuffix(lineInputs[1]->isEnabled()));
    if (sampler != nullptr)
        menu.addItem(samplerItem, "Sampler...");

    menu.addSeparator();
    menu.addItem(settingsItem, "Settings...");
    menu.addItem(aboutItem, "About ZORVAN DECK...");

    menu.addSeparator();
    menu.addItem(internalRig, "Internal mixer  (master on outputs 1-2, cue on 3-4)", true, !externalMixer);
    menu.addItem(externalRig, "External mixer  (deck A on 1-2, deck B on 3-4)", true, externalMixer);
    return menu;
}

void PerformanceView::showAudioMenu()
{
    // The menu outlives this function, so the list is shared with the callback, which keeps it
    // alive until the answer comes.
    auto devices = std::make_shared<std::vector<AudioDeviceEntry>>();
    auto menu = buildAudioMenu(*devices);
    menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition(),
                       [view = juce::Component::SafePointer<PerformanceView>(this), devices](int chosen)
                       {
                           if (view != nullptr)
                               view->handleAudioChoice(chosen, *devices);
                       });
}

void PerformanceView::handleAudioChoice(int id, const std::vector<AudioDeviceEntry>& devices)
{
    // Sizes are tested before devices, because every size id is also at or above firstDevice. Id
    // 203, for example, means the fourth size and must not reach the device branch.
    if (id >= firstSize && id < firstSize + sizeIds)
    {
        // The device may have changed while the menu was open: a size it no longer offers
        // does nothing.
        if (!listBufferSizes || !setBufferSize)
            return;
        const auto sizes = listBufferSizes();
        const auto index = (size_t)(id - firstSize);
        if (index < sizes.size())
            setStatusMessage(setBufferSize(sizes[index]));
        return;
    }

    switch (id)
    {
    // The menu was dismissed without a choice.
    case 0:
        return;
    case localStream:
        if (toggleBroadcast)
            setStatusMessage(toggleBroadcast());
        return;
    case microphone1:
    case microphone2:
        showMicPanel(id - microphone1);
        return;
    case sourcePassword:
        // -1 stands for the source password rather than that of a station in the destination list.
        promptForSourcePassword(-1);
        return;
    case destinations:
        showBroadcastPanel();
        return;
    case routingMatrix:
        showRoutingPanel();
        return;
    case lineIn1:
    case lineIn2:
        showLineInPanel(id - lineIn1);
        return;
    case samplerItem:
        showSamplerPanel();
        return;
    case settingsItem:
        showSettingsPanel();
        return;
    case beatMapping:
        showBeatGridEditor();
        return;
    case aboutItem:
        showAboutPanel();
        return;
    case autoMixItem:
        setStatusMessage(toggleAutoMix());
        return;
    case clearHistory:
        // A track still playing is marked again on the next tick.
        libraryPanel.clearPlayed();
        // The tick keeps its own record of played tracks, so it is reset together with the marks
        // in the library.
        viewTick.forgetPlayed();
        return;
    case refreshDevices:
        if (rescanAudioDevices)
            setStatusMessage(rescanAudioDevices());
        return;
    default:
        break;
    }

    // The video items have ids of their own, and the size range and the switch get the first look
    // at every id. A video id that matched one of those would never arrive here.
    if (handleVideoChoice(id))
        return;
    if (id == timecodeDeckA || id == timecodeDeckB)
    {
        if (!dvsStatus || !setDvsFollow)
            return;
        // 11 becomes deck 1 and 12 becomes deck 2.
        const int deck = id - 10;
        // Read before the switch: the message below is chosen by the old state, so a deck that was
        // following is reported as back to internal transport.
        const bool following = dvsStatus(deck).following;
        setDvsFollow(deck, !following);
        setStatusMessage(juce::String(deck == 1 ? "deck A" : "deck B") +
                         (following ? " back to internal transport" : " following timecode"));
        return;
    }
    if (id == internalRig || id == externalRig)
    {
        // The same numbering that currentRig reports: 1 is the external mixer, 0 the internal one.
        if (applyStockRig)
            setStatusMessage(applyStockRig(id == externalRig ? 1 : 0));
        return;
    }
    if (id >= firstDevice)
    {
        // Id 103 gives devices[3]. The index refers to the list shown in the menu, not to a fresh
        // scan, and the device is then opened by its own id rather than by its position.
        const auto index = (size_t)(id - firstDevice);
        if (index >= devices.size() || !openAudioDevice)
            return;
        const auto& device = devices[index];
        setStatusMessage("switching to " + device.name + "...");
        setStatusMessage(openAudioDevice(device.id) ? device.name : "could not open " + device.name);
    }
}
} // namespace zorvan
