/*
 * Brings up the audio engine in one pass through startEngine, from the device scan over broadcast,
 * inputs, effects and the first track to the diagnostics timer and the routing. The order matters
 * because later steps use what earlier ones opened: the saved rig is matched against the open main
 * device, and going live comes after the broadcast settings, since configuring ends live stations.
 * Choices come from the saved settings, while ZORVAN_ environment variables override a choice or
 * switch on extras and tests. A missing device or track is logged or skipped and the start goes
 * on.
 */
#include "app/shell/MainWindow.h"

#include "app/panels/InputEnabledKey.h"
#include "app/resources/StreamCard.h"
#include "app/theme/Theme.h"
#include "app/view/PerformanceView.h"
#include "engine/broadcast/BroadcastServer.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/devices/AudioDeviceManager.h"
#include "engine/devices/BluetoothAudio.h"
#include "engine/devices/RoutingMatrix.h"
#include "engine/devices/SecondaryOutput.h"
#include "engine/devices/StockRig.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/DataFolders.h"
#include "engine/mixer/FxUnit.h"
#include "engine/mixer/LineInput.h"
#include "engine/mixer/MicChannel.h"
#include "engine/sampler/Sampler.h"

namespace
{
juce::String environment(const char* name, const juce::String& whenUnset = "0")
{
    // The default of "0" lets switches be compared with "1"; callers that must tell unset from set
    // pass an empty string instead.
    return juce::SystemStats::getEnvironmentVariable(name, whenUnset);
}

juce::String channelCount(int count)
{
    // A negative count means the number is not known.
    return count < 0 ? juce::String("?") : juce::String(count);
}

juce::String deviceLine(const zorvan::AudioDevice& device)
{
    juce::String line = "  [" + juce::String(device.id) + "] " + device.name + "  (" + device.typeName + ")" + "  " +
                        channelCount(device.numInputs) + " in / " + channelCount(device.numOutputs) + " out";
    if (device.sampleRate > 0.0)
        line << "  @ " << juce::String(device.sampleRate) << " Hz"
             << "  buffer " << juce::String(device.bufferSize) << "  (" << juce::String(device.latencyMs, 1)
             << " ms latency)";
    // Only a device with exactly 0 outputs is looked up as an input; one whose output count is
    // unknown is treated as an output.
    const auto direction =
        device.numOutputs == 0 ? zorvan::bluetoothAudio::inputSide : zorvan::bluetoothAudio::outputSide;
    if (const auto note = zorvan::bluetoothAudio::tagFor(device.name, direction); note.isNotEmpty())
        line << "  " << note;
    return line;
}

void logDeviceList(const std::vector<zorvan::AudioDevice>& devices, double scanMs)
{
    juce::Logger::writeToLog("ZORVAN DECK - Available Audio Devices (" + juce::String((int)devices.size()) +
                             " found in " + juce::String(scanMs) + " ms):");
    if (devices.empty())
        juce::Logger::writeToLog("  (no audio devices detected)");
    for (const auto& device : devices)
        juce::Logger::writeToLog(deviceLine(device));
    for (const auto& endpoint : zorvan::bluetoothAudio::endpoints())
        juce::Logger::writeToLog("  bluetooth: " + endpoint.name + " - " + endpoint.audioName +
                                 (endpoint.input ? " (mic" : " (out") +
                                 (endpoint.profile == 1 ? ", stereo" : ", hands-free") +
                                 (endpoint.connected ? ", connected)" : ", not connected)"));
}

bool isBluetoothOutput(const zorvan::AudioDevice& device)
{
    return zorvan::bluetoothAudio::profileOf(device.name, zorvan::bluetoothAudio::outputSide) != 0;
}

} // namespace

// The saved (or asked-for) device by name, the saved driver choosing between devices of
// one name; without a wanted name an ASIO device, else the first, but never a Bluetooth
// output when anything else is there.
const zorvan::AudioDevice& MainWindow::chooseMainDevice(const std::vector<zorvan::AudioDevice>& devices)
{
    // The list must not be empty, because front() is used without a test. The returned reference
    // points into that list and is valid only as long as the list is.
    auto& settings = zorvan::appSettings();
    auto wanted = settings.getValue("audioDevice", {});
    // Part of a name is enough, in upper or lower case, and the first match replaces the saved
    // name for this start. Without a match the saved name stands.
    if (const auto asked = environment("ZORVAN_DEVICE", {}); asked.isNotEmpty())
        for (const auto& device : devices)
            if (device.name.containsIgnoreCase(asked))
            {
                wanted = device.name;
                juce::Logger::writeToLog("ZORVAN_DEVICE: using " + device.name);
                break;
            }

    if (wanted.isNotEmpty())
    {
        // One card can be listed under several drivers with the same name. If the saved driver
        // matches none of them, the first device of that name is taken below.
        if (const auto driver = settings.getValue("audioDriver", {}); driver.isNotEmpty())
            for (const auto& device : devices)
                if (device.name == wanted && device.typeName == driver)
                    return device;
        for (const auto& device : devices)
            if (device.name == wanted)
                return device;
        // A wanted device that is gone gives the first in the list; the ASIO preference below
        // applies only when no name is wanted at all.
        return devices.front();
    }

    const auto* choice = &devices.front();
    for (const auto& device : devices)
        if (device.typeName.containsIgnoreCase("ASIO"))
        {
            choice = &device;
            break;
        }
    // When every device is a Bluetooth output the loop finds nothing and the first choice is kept.
    if (isBluetoothOutput(*choice))
        for (const auto& device : devices)
            if (!isBluetoothOutput(device))
            {
                juce::Logger::writeToLog("  not defaulting to " + choice->name + " - it is Bluetooth");
                return device;
            }
    return *choice;
}

// The whole start, in a fixed order; a failing step is logged and the next one runs.
void MainWindow::startEngine()
{
    view->setStatusMessage("starting audio...");
    // If a manager is already being built in the background, get() waits for it and hands over
    // ownership; otherwise it is built here. The steps below use the pointer without a test.
    deviceManager = deviceManagerInTheMaking.valid() ? deviceManagerInTheMaking.get()
                                                     : std::make_unique<zorvan::AudioDeviceManager>();
    view->setStatusMessage("scanning audio devices...");

    const auto scanStart = juce::Time::getMillisecondCounterHiRes();
    deviceManager->scanDevices(false);
    const auto scanMs = juce::Time::getMillisecondCounterHiRes() - scanStart;
    logDeviceList(deviceManager->getDevices(), scanMs);

    chooseAndOpenMainDevice();
    openSecondDevice();
    fillDeviceHooks();

    // Text that is no number reads as 0 and is raised to 0.8, while a saved 3 is cut to 2.0.
    zorvan::theme::fontScale =
        juce::jlimit(0.8f, 2.0f, (float)zorvan::appSettings().getValue("fontScale", "1.25").getDoubleValue());

    fillBroadcastHooks();
    if (broadcast != nullptr)
        setUpStreamCardAndStations();
    fillPasswordRigAndCaptureHooks();

    view->micChannels = {mic1.get(), mic2.get()};
    fillMasterDeckHook();
    view->lineInputs = {lineIn1.get(), lineIn2.get()};
    restoreInputs();

    view->setFxUnits(fxUnits[0].get(), fxUnits[1].get(), fxUnits[2].get(), fxUnits[3].get());
    view->sampler = sampler.get();
    if (sampler != nullptr)
        sampler->loadBank();
    fillRoutingHooks();

    // Settings go first, so that the local stream starts with the saved bitrate and HLS choice.
    if (environment("ZORVAN_BROADCAST") == "1" && broadcast != nullptr)
    {
        configureBroadcast();
        startLocalBroadcast();
    }
    // goLive handles a missing broadcast itself and starts the local stream when it is not
    // running, so this switch also works without ZORVAN_BROADCAST.
    if (environment("ZORVAN_GO_LIVE") == "1")
        goLive();
    fillLoadAndDvsHooks();

    if (loadFirstAvailableTrack())
    {
        deck1->play();
        if (environment("ZORVAN_WAVE_TEST") == "1")
            logWaveformTable();
        // The flag must have been set before this point. The analysis is waited for because the
        // loop step compares its length with the analysed tempo. Only the first step runs here;
        // timerCallback makes the later calls.
        if (cueLoopTestActive)
        {
            deck1->waitForAnalysis();
            juce::Logger::writeToLog({});
            juce::Logger::writeToLog("=== cue / loop test ===");
            advanceCueLoopTest();
        }
    }

    pitchTestActive = environment("ZORVAN_PITCH_TEST") == "1";
    if (pitchTestActive)
    {
        juce::Logger::writeToLog({});
        juce::Logger::writeToLog("=== pitch test enabled (ZORVAN_PITCH_TEST=1) ===");
        // Sets up the first row and clears its counters, so that the first timer tick has
        // something to measure.
        advancePitchTest();
    }

    // Started after the first test steps: a tick before them would measure a row that had not been
    // set up.
    startTimer(4000);
    restoreRouting();
    // Set only now, when the routing has been restored too.
    engineStarted = true;
    view->setStatusMessage({});
}

void MainWindow::chooseAndOpenMainDevice()
{
    const auto devices = deviceManager->getDevices();
    if (devices.empty())
        return;
    // This makes a copy of the device, so it no longer depends on the list.
    const auto chosen = chooseMainDevice(devices);
    juce::Logger::writeToLog("Selecting device [" + juce::String(chosen.id) + "] " + chosen.name + "  (" +
                             chosen.typeName + ")");
    // If the first device is the one that just failed, there is nothing else to fall back to.
    if (openAudioDevice(chosen.id) || chosen.id == devices.front().id)
        return;
    juce::Logger::writeToLog("  falling back to [" + juce::String(devices.front().id) + "] " + devices.front().name);
    openAudioDevice(devices.front().id);
}

// A value that is no number is ignored with a line rather than read as device 0, which
// would open whatever device happens to come first.
void MainWindow::openSecondDevice()
{
    const auto text = environment("ZORVAN_SECOND_DEVICE", {}).trim();
    if (text.isEmpty())
        return;
    // Nine digits are sure to fit an int: 999999999 does, 9999999999 does not. A minus sign is not
    // a digit, so "-1" is refused as well, and so is "1.5".
    if (!text.containsOnly("0123456789") || text.length() > 9)
    {
        juce::Logger::writeToLog("secondary: ZORVAN_SECOND_DEVICE=" + text + " is not a device number - ignored");
        return;
    }
    const auto id = text.getIntValue();
    if (!deviceManager->openSecondaryDevice(id))
    {
        juce::Logger::writeToLog("secondary: could not open device " + juce::String(id));
        return;
    }
    if (auto* secondary = deviceManager->findSecondary(id))
    {
        // Correction is on unless the variable is exactly "0".
        secondary->driftCorrection = environment("ZORVAN_DRIFT_CORRECT", "1") != "0";
        // Stored only once the device is open and found, because logDriftLine looks up this id on
        // every tick.
        secondaryDeviceId = id;
    }
}

void MainWindow::setUpStreamCardAndStations()
{
    if (const auto card = zorvan::ensureStreamCard(); card.existsAsFile())
        broadcast->setVideoCard(card);

    const auto stations = zorvan::BroadcastServer::readDestinationsFromSettings();
    broadcast->setDestinations(stations);
    // The whole list was handed over above, but only stations with a host count as set up in the
    // log.
    int withHost = 0;
    for (const auto& station : stations)
        if (station.host.isNotEmpty())
            ++withHost;
    if (withHost > 0)
        juce::Logger::writeToLog("broadcast: " + juce::String(withHost) + " station(s) set up");
}

void MainWindow::restoreInputs()
{
    auto& settings = zorvan::appSettings();
    juce::StringArray open;
    zorvan::MicChannel* mics[] = {mic1.get(), mic2.get()};
    for (int index = 0; index < 2; ++index)
        if (mics[index] != nullptr)
        {
            // An input without a saved state starts closed. Keys count from 0 and the log from 1,
            // so index 0 is shown as mic 1. An input that does not exist is skipped.
            const auto on = settings.getBoolValue(zorvan::inputEnabledKey("mic", index), false);
            mics[index]->enabled = on;
            if (on)
                open.add("mic " + juce::String(index + 1));
        }
    zorvan::LineInput* lineIns[] = {lineIn1.get(), lineIn2.get()};
    for (int index = 0; index < 2; ++index)
        if (lineIns[index] != nullptr)
        {
            const auto on = settings.getBoolValue(zorvan::inputEnabledKey("lineIn", index), false);
            lineIns[index]->setEnabled(on);
            if (on)
                open.add("line in " + juce::String(index + 1));
        }
    if (!open.isEmpty())
        juce::Logger::writeToLog("inputs: restored OPEN - " + open.joinIntoString(", "));
}

// The saved rig follows cards that changed number; cards that will not open stay silent,
// and a master that can reach no card falls back to the internal rig.
void MainWindow::restoreRouting()
{
    // Without a saved routing that loads, the internal rig is applied and nothing below runs.
    if (!routing->load(zorvan::RoutingMatrix::getDefaultFile()))
    {
        applyRigProfile(0);
        return;
    }
    // This has to happen before any card is opened: routes refer to cards by number, and a card
    // saved as 3 may be 5 today. The loop below would otherwise open whatever card now holds the
    // old number.
    const auto moved =
        routing->remapDevicesByName([this](const std::string& name) { return deviceIdNamed(juce::String(name)); });
    if (moved > 0)
        juce::Logger::writeToLog("routing: " + juce::String(moved) + " route(s) followed their card to a new number");
    routing->publish();

    // Master mirrors count too: a second card that only carries a copy of the master opens
    // again like any other.
    if (const auto* main = deviceManager->getSelectedDevice())
    {
        // Several routes may name one card, so each number is tried once: routes to 5, 5 and 7
        // make two attempts and at most two log lines. The main device and cards that are already
        // open, such as the one from openSecondDevice, are passed over.
        juce::Array<int> tried;
        for (const auto& route : routing->getAllRoutings())
        {
            if (route.device == main->id || deviceManager->findSecondary(route.device) != nullptr ||
                tried.contains(route.device))
                continue;
            tried.add(route.device);
            if (!deviceManager->openSecondaryDevice(route.device))
                juce::Logger::writeToLog("routing: the saved rig names card " + juce::String(route.device) +
                                         ", which will not open - every route to it is silent");
        }
    }

    // The external rig is kept even if its master cannot be reached; any other rig then falls
    // back. The test comes after the loop above, because a master on a second card can be reached
    // only once that card is open.
    const bool externalRig = routing->getActiveProfile() == zorvan::stockRigName(1);
    if (masterIsReachable() || externalRig)
    {
        activeRig = externalRig ? 1 : 0;
        // The cards that just opened change how late each master destination plays.
        commitRouting();
        juce::Logger::writeToLog("routing: restored " + juce::String(routing->getActiveProfile()));
        return;
    }
    juce::Logger::writeToLog(
        "routing: the saved rig sends the master to a card that is not here - falling back to the internal rig");
    applyRigProfile(0);
}

// Sorted by full path without regard to case, so the order does not depend on what the
// file system happens to return.
juce::Array<juce::File> MainWindow::tracksIn(const juce::File& folder)
{
    // The false keeps the search to this folder, so tracks in subfolders are not found.
    auto files = folder.findChildFiles(juce::File::findFiles, false, "*.wav;*.flac;*.mp3;*.ogg;*.aiff;*.aif;*.wma",
                                       juce::File::FollowSymlinks::yes);
    // With case ignored, a.wav comes before B.wav; a plain comparison would put the capital first.
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0; });
    return files;
}

// Returns true only when a file was really loaded, which startEngine takes as leave to play deck
// 1. A missing folder is created for next time and counts as no track, since it is still empty.
bool MainWindow::loadFirstAvailableTrack()
{
    const auto folder = zorvan::executableDirectory().getChildFile("tracks");
    if (!folder.isDirectory())
    {
        folder.createDirectory();
        juce::Logger::writeToLog("No tracks folder - created " + folder.getFullPathName() +
                                 " (drop WAV/FLAC/MP3/OGG files there)");
        return false;
    }

    const auto files = tracksIn(folder);
    if (files.isEmpty())
    {
        juce::Logger::writeToLog("tracks/ is empty - drop audio files into " + folder.getFullPathName());
        return false;
    }

    juce::Logger::writeToLog("Found " + juce::String(files.size()) + " file(s) in tracks/");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Only the first file in the sorted order is tried; if it will not load, the others are not
    // attempted. The call returns before the clock is read again, so the logged time is how long
    // it held up the start.
    const auto loaded = deck1->loadTrack(files.getFirst().getFullPathName().toStdString());
    juce::Logger::writeToLog("load blocked the caller for " +
                             juce::String(juce::Time::getMillisecondCounterHiRes() - started, 1) + " ms");
    return loaded;
}
