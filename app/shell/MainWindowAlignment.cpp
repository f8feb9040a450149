/*
 * Works out how long each of the master's destinations is held back so that they sound together,
 * and keeps the master routed to an open card. Changes of routing go through commitRouting, which
 * must publish before it recomputes, because the alignment reads the published routes;
 * applyRigProfile ends there, and ensureMasterReachable arrives through applyRigProfile. The
 * resulting delays go into the atomic alignDelays, while alignState holds the last state logged,
 * so that recomputing an unchanged one adds no line.
 */
#include "app/shell/MainWindow.h"

#include "engine/devices/AudioDeviceManager.h"
#include "engine/devices/BluetoothAudio.h"
#include "engine/devices/MasterAlignment.h"
#include "engine/devices/RoutingMatrix.h"
#include "engine/devices/SecondaryOutput.h"
#include "engine/devices/StockRig.h"
#include "engine/foundation/AppSettings.h"

namespace
{
// The stored values "1" and "0" stand for "outputs" and "off". Other text passes through
// unchanged, and since the caller tests only for "off" and "headphones", an unknown word acts like
// "outputs".
juce::String alignmentMode()
{
    const auto mode = zorvan::appSettings().getValue("alignMasterOutputs", "outputs");
    if (mode == "1")
        return "outputs";
    if (mode == "0")
        return "off";
    return mode;
}
} // namespace

// A destination on a second card plays as late as that card's ring is deep, converted to
// the main rate; a Bluetooth output adds the delay the user measured for it.
static zorvan::AlignmentSlot slotFor(const zorvan::RoutingMatrix::PublishedRoute& route,
                                     const zorvan::AudioDeviceManager& devices, const zorvan::AudioDevice& main,
                                     int bluetoothDelayMs)
{
    // Marked valid only at the end, so a missing route or a second card that is not open returns
    // the slot as it was constructed.
    zorvan::AlignmentSlot slot;
    if (!route.valid)
        return slot;
    const auto* device = devices.findDevice(route.device);
    const auto name = device != nullptr ? device->name : juce::String();

    int latency = 0;
    if (route.device != main.id)
    {
        const auto* secondary = devices.findSecondary(route.device);
        if (secondary == nullptr)
            return slot;
        const auto fill = secondary->getOutputRing().getTargetFill();
        const auto secondaryRate = secondary->getSampleRate();
        // The ring counts frames at its own card's rate: a fill of 960 at 48000 Hz becomes 882
        // samples on a 44100 Hz main device. If either rate is unknown, the fill is used
        // unconverted.
        latency = main.sampleRate > 0.0 && secondaryRate > 0.0
                      ? juce::roundToInt(fill * main.sampleRate / secondaryRate)
                      : fill;
    }
    // Applies to the main device too, whose latency is otherwise 0 here: 150 ms at 48000 Hz adds
    // 7200 samples.
    if (bluetoothDelayMs > 0 && zorvan::bluetoothAudio::profileOf(name, zorvan::bluetoothAudio::outputSide) != 0)
        latency += (int)(bluetoothDelayMs * main.sampleRate / 1000.0);

    slot.valid = true;
    slot.latency = latency;
    slot.name = name.isNotEmpty() ? name : "device " + juce::String(route.device);
    return slot;
}

void MainWindow::recomputeMasterAlignment()
{
    // Cleared before anything can return, so every early exit below leaves the outputs without
    // delay.
    for (auto& delay : alignDelays)
        delay = 0;
    if (routing == nullptr || deviceManager == nullptr)
        return;
    const auto* main = deviceManager->getSelectedDevice();
    if (main == nullptr || main->sampleRate <= 0.0)
        return;

    const auto mode = alignmentMode();
    if (mode == "off")
    {
        if (alignState != "off")
        {
            alignState = "off";
            juce::Logger::writeToLog("align: off - the master's outputs run as they arrive");
        }
        return;
    }

    const auto bluetoothDelayMs = zorvan::appSettings().getValue("bluetoothOutputDelayMs", "0").getIntValue();
    std::array<zorvan::AlignmentSlot, zorvan::MasterAlignment::numDestinations> slots;
    // Slot 0 is the master's own route and slots 1 to 4 are its mirrors; alignDelays is filled by
    // the same index.
    slots[0] = slotFor(routing->published(zorvan::MASTER), *deviceManager, *main, bluetoothDelayMs);
    for (int mirror = 0; mirror < 4; ++mirror)
        slots[(size_t)mirror + 1] = slotFor(routing->publishedMirror(mirror), *deviceManager, *main, bluetoothDelayMs);
    zorvan::AlignmentSlot headphones;
    if (mode == "headphones")
        headphones = slotFor(routing->published(zorvan::HEADPHONES), *deviceManager, *main, bluetoothDelayMs);

    // The plan is given the longest delay outputAlign offers, which is why prepareEngine prepares
    // outputAlign before it calls here.
    const auto plan = zorvan::MasterAlignment::plan(slots, headphones, main->sampleRate, outputAlign.getMaxDelay());
    if (plan.outcome == zorvan::MasterAlignment::Outcome::single)
    {
        if (alignState != "single")
        {
            alignState = "single";
            juce::Logger::writeToLog("align: one master destination, nothing to line up");
        }
        return;
    }

    for (size_t index = 0; index < alignDelays.size(); ++index)
        alignDelays[index] = plan.delays[index];
    // The delays are already stored at this point; an unchanged text suppresses only the log line.
    if (plan.stateText == alignState)
        return;
    alignState = plan.stateText;
    juce::String line = "align: holding back " + plan.stateText + " - everything now lands " +
                        juce::String(plan.largestLatency * 1000.0 / main->sampleRate, 1) + " ms after the mix is made";
    if (plan.levelWithHeadphones)
        line << ", level with the cue on " << headphones.name;
    juce::Logger::writeToLog(line);
}

void MainWindow::commitRouting()
{
    if (routing == nullptr)
        return;
    routing->publish();
    // A failed save is only logged: the published routes stay in force for this run.
    if (!routing->save(zorvan::RoutingMatrix::getDefaultFile()))
        juce::Logger::writeToLog("routing: could not save rig profiles");
    recomputeMasterAlignment();
}

bool MainWindow::masterIsReachable() const
{
    if (deviceManager == nullptr || routing == nullptr)
        return false;
    const auto* main = deviceManager->getSelectedDevice();
    if (main == nullptr)
        return false;
    const auto master = routing->published(zorvan::MASTER);
    return master.valid && (master.device == main->id || deviceManager->findSecondary(master.device) != nullptr);
}

// The external-mixer rig routes decks, not the master, so it is never replaced here.
void MainWindow::ensureMasterReachable()
{
    // prepareEngine calls this whenever a device is opened, but the rig is left alone until
    // engineStarted is set.
    if (routing == nullptr || !engineStarted)
        return;
    if (routing->getActiveProfile() == zorvan::stockRigName(1) || masterIsReachable())
        return;
    juce::Logger::writeToLog(
        "routing: the master is routed to a card that is not open - putting it back on the current one");
    applyRigProfile(0);
}

juce::String MainWindow::applyRigProfile(int stockRig)
{
    if (routing == nullptr)
        return "no routing matrix";
    // With no device selected the rig is still applied, published and saved, using id 0 and an
    // empty name.
    const auto* main = deviceManager != nullptr ? deviceManager->getSelectedDevice() : nullptr;
    const auto id = main != nullptr ? (int)main->id : 0;
    const auto name = main != nullptr ? main->name.toStdString() : std::string();
    zorvan::applyStockRig(*routing, stockRig, id, name);
    activeRig = stockRig == 1 ? 1 : 0;
    commitRouting();
    juce::Logger::writeToLog("routing: " + juce::String(zorvan::stockRigName(stockRig)));
    return stockRig == 1 ? "external mixer: deck A on 1-2, deck B on 3-4, no limiter"
                         : "internal mixer: master on 1-2, cue on 3-4";
}
