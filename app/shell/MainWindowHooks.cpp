/*
 * Connects the view's hooks to the audio engine: each fill method installs lambdas that read
 * device, broadcast, recorder, routing or deck state, or change it and often hand back a short
 * text for the view to show. The lambdas capture the window, so they must not be called once it is
 * gone. Choices the render needs, such as the sample source, capture input, master deck and
 * timecode following, cross to the audio thread through atomics. A new block size, whether picked
 * in the view or reported by the render, follows one order: stop audio, prepare the engine,
 * install the callback, start audio.
 */
#include "app/shell/MainWindow.h"

#include "app/view/PerformanceView.h"
#include "engine/broadcast/BroadcastServer.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/devices/AudioDeviceManager.h"
#include "engine/devices/BluetoothAudio.h"
#include "engine/devices/RoutingMatrix.h"
#include "engine/devices/RoutingRules.h"
#include "engine/devices/StockRig.h"
#include "engine/foundation/SecretStore.h"
#include "engine/mixer/LineInput.h"

#include <algorithm>

using namespace zorvan;

namespace
{
// stopLineCapture deletes anything shorter than this: 0.9 s is dropped, exactly 1.0 s is kept.
constexpr double shortestKeptCaptureSeconds = 1.0;

// The fixed part of a routing row; routingRowFor copies it and fills in the route that is current
// at that moment.
struct RoutingRowShape
{
    RoutingSource source;
    const char* name;
    // Passed on to the panel as it stands; it has no influence on the routing done here.
    bool hasBus;
};

// The routing panel's rows, in the order it shows them. The pre-listen source and the
// third and fourth line and timecode inputs have no row.
constexpr RoutingRowShape kRoutingRows[] = {
    {MASTER, "Master", true},
    {HEADPHONES, "Headphones (cue)", true},
    {BOOTH, "Booth", true},
    {DECK_1, "Deck A direct", true},
    {DECK_2, "Deck B direct", true},
    {DECK_3, "Deck C direct", true},
    {DECK_4, "Deck D direct", true},
    {SAMPLER, "Sampler", true},
    {RECORD_BUS, "Record bus", false},
    {BROADCAST_BUS, "Broadcast bus", false},
    {MIC_1, "Mic 1", true},
    {MIC_2, "Mic 2", true},
    {TIMECODE_1, "Timecode: deck A", true},
    {TIMECODE_2, "Timecode: deck B", true},
    {LINE_IN_1, "Line in 1", true},
    {LINE_IN_2, "Line in 2", true},
};

// Adds a bare "s", so it suits only nouns with a regular plural: 0 gives "0 audio devices", 1
// gives "1 audio device".
juce::String plural(int count, const juce::String& noun)
{
    return juce::String(count) + " " + noun + (count == 1 ? "" : "s");
}

// The result -1 means that no device is selected; comparisons with it count on no listed device
// having that id.
int selectedDeviceId(const AudioDeviceManager& devices)
{
    const auto* selected = devices.getSelectedDevice();
    return selected != nullptr ? (int)selected->id : -1;
}

// The grid works in stereo pairs, so a mono card shows as one pair. A count the plain
// scan could not read yet (negative: "has some") shows as one pair too.
int asPairs(int count)
{
    // 0 stays 0, 1 and -1 both become 2, and 6 stays 6. An odd count such as 3 is passed on as it
    // is.
    return count == 0 ? 0 : std::max(count, 2);
}

// Goes by the name alone, and a profile recognised on either side is enough, so a headset known
// only by its input still counts.
bool isBluetooth(const juce::String& deviceName)
{
    return bluetoothAudio::profileOf(deviceName, bluetoothAudio::outputSide) != 0 ||
           bluetoothAudio::profileOf(deviceName, bluetoothAudio::inputSide) != 0;
}

// Builds the panel's entry for one card. The scan's figures are the starting point; a card that is
// open is asked for its own channel counts where it can give better ones.
RoutingPanel::Device routingDeviceFor(const AudioDevice& device, const AudioDeviceManager& devices, int masterId)
{
    RoutingPanel::Device shown;
    shown.id = device.id;
    shown.name = device.name;
    shown.master = device.id == masterId;
    shown.bluetooth = isBluetooth(device.name);
    shown.outputNames = device.outputChannelNames;
    shown.inputNames = device.inputChannelNames;
    shown.outputs = asPairs(device.numOutputs);

    const auto* secondary = devices.findSecondary(device.id);
    shown.open = shown.master || secondary != nullptr;
    if (shown.master)
    {
        // Used without a null check because a match with masterId implies a selected device, as
        // long as no listed device has the id -1.
        const auto* selected = devices.getSelectedDevice();
        // A count of 0 or less from the open device is ignored, and the scan's figure set above
        // stays.
        if (selected->numOutputs > 0)
            shown.outputs = asPairs(selected->numOutputs);
        // The open device's input count is not rounded up to a pair: 1 stays 1. A negative count
        // becomes 0 here, while asPairs would turn it into 2.
        shown.inputs = std::max(0, (int)selected->numInputs);
    }
    else if (secondary != nullptr)
    {
        shown.inputs = secondary->getNumInputs();
    }
    else
    {
        shown.inputs = asPairs(device.numInputs);
    }
    return shown;
}

// Reads the published route, the same one the render reads. A source without a valid route keeps
// the row's default device and channel.
RoutingPanel::Row routingRowFor(const RoutingRowShape& shape, const RoutingMatrix& routing)
{
    RoutingPanel::Row row;
    row.source = shape.source;
    row.name = shape.name;
    row.hasBus = shape.hasBus;
    const auto route = routing.published(shape.source);
    if (route.valid)
    {
        row.routed = true;
        row.device = route.device;
        row.channel = route.startChannel;
    }
    // The master can go to several places: its main route fills device and channel above, and each
    // mirror adds one more device and channel pair here.
    if (shape.source == MASTER)
        for (const auto& mirror : routing.getMasterMirrors())
            row.extra.emplace_back(mirror.device, mirror.startChannel);
    return row;
}

// Built afresh at each call. Cards with neither inputs nor outputs are left out; a negative count
// passes the test, since it means the card has channels that were not counted yet.
RoutingPanel::State routingStateOf(const AudioDeviceManager& devices, const RoutingMatrix& routing)
{
    RoutingPanel::State state;
    state.rig = routing.getActiveProfile();
    const auto masterId = selectedDeviceId(devices);
    for (const auto& device : devices.getDevices())
        if (device.numOutputs != 0 || device.numInputs != 0)
            state.devices.push_back(routingDeviceFor(device, devices, masterId));
    for (const auto& shape : kRoutingRows)
        state.rows.push_back(routingRowFor(shape, routing));
    return state;
}

// Stations count from 0 in the code and from 1 in texts, so station 0 reads "station 1".
juce::String stationLabel(int station)
{
    return "station " + juce::String(station + 1);
}

// The name is exact only to the second, so two captures started within one second ask for the same
// file. That is why startLineCapture asks the recorder afterwards which file it took.
juce::File captureFileFor(juce::Time localTime)
{
    return Recorder::getDefaultDirectory().getChildFile("capture-" + localTime.formatted("%Y%m%d-%H%M%S") + ".wav");
}
} // namespace

// ---- devices

void MainWindow::fillDeviceHooks()
{
    view->listAudioDevices = [this]
    {
        // A negative output count, meaning not read yet, is listed as 0 here, whereas the routing
        // panel shows such a card with one pair.
        std::vector<PerformanceView::AudioDeviceEntry> entries;
        const auto selectedId = selectedDeviceId(*deviceManager);
        for (const auto& device : deviceManager->getDevices())
            entries.push_back({device.id, device.name, device.typeName, std::max(0, (int)device.numOutputs),
                               device.id == selectedId});
        return entries;
    };
    view->rescanAudioDevices = [this] { return rescanDevicesText(); };
    view->listBufferSizes = [this] { return deviceManager->getAvailableBufferSizes(); };
    // A buffer size of 0, like the rate of 0.0 below, tells the view that no device is selected.
    view->currentBufferSize = [this]
    {
        const auto* selected = deviceManager->getSelectedDevice();
        return selected != nullptr ? (int)selected->bufferSize : 0;
    };
    view->currentSampleRate = [this]
    {
        const auto* selected = deviceManager->getSelectedDevice();
        return selected != nullptr ? selected->sampleRate : 0.0;
    };
    view->setBufferSize = [this](int samples) { return changeBufferSize(samples); };
}

juce::String MainWindow::rescanDevicesText()
{
    // Has to be read before the scan, because the text reports the difference. Only the counts are
    // compared: one card unplugged and another plugged in reads as nothing new.
    const auto before = (int)deviceManager->getDevices().size();
    deviceManager->scanDevices(false);
    return deviceCountText(before, (int)deviceManager->getDevices().size());
}

// A scan that finds fewer devices says nothing about the ones that went.
juce::String MainWindow::deviceCountText(int before, int after)
{
    // Going from 3 devices to 5 gives "5 audio devices  (2 new)"; going from 5 to 3 gives just "3
    // audio devices".
    auto text = plural(after, "audio device");
    if (after > before)
        text << "  (" << juce::String(after - before) << " new)";
    return text;
}

// A device that changes its block size mid-stream would hand the render blocks larger
// than the engine was sized for, and every one of them would be dropped; so audio stops,
// the engine is prepared again at the size the device took, and audio starts again.
juce::String MainWindow::changeBufferSize(int requested)
{
    // Remembered so that audio is restarted only if there was a device to stop. Without one the
    // size still goes to the device manager, but the engine is left alone.
    const bool deviceOpen = deviceManager->getSelectedDevice() != nullptr;
    if (deviceOpen)
        deviceManager->stopAudio();
    // The device may settle on another size than the one asked for; the engine is prepared for the
    // size returned, not for the request.
    const auto actual = deviceManager->setBufferSize(requested);

    // Fetched after the change, so the latency in the text is based on the rate the device reports
    // now.
    const auto* selected = deviceManager->getSelectedDevice();
    const auto rate = selected != nullptr ? selected->sampleRate : 0.0;
    if (deviceOpen)
        restartAudioAtBlockSize(actual);

    return bufferSizeText(actual, requested, rate);
}

// Message thread, audio stopped.
void MainWindow::restartAudioAtBlockSize(int blockSize)
{
    // Falls back to the engine's present rate when the device is gone or reports no positive rate.
    const auto* selected = deviceManager->getSelectedDevice();
    const auto rate = selected != nullptr && selected->sampleRate > 0.0 ? selected->sampleRate : sampleRate;
    // The engine is prepared before audio starts; otherwise renderAudio could meet blocks larger
    // than its buffers and drop them.
    prepareEngine(rate, blockSize);
    installRenderCallback();
    if (!deviceManager->startAudio())
        juce::Logger::writeToLog("Audio engine FAILED to start");
}

// The device may also change its block size on its own (a JACK server told to by another
// program): the render reports the larger block it had to drop, and the engine follows
// at once.
void MainWindow::handleAsyncUpdate()
{
    // Called on the message thread after renderAudio has used triggerAsyncUpdate; JUCE folds
    // several pending triggers into one call.
    followDeviceBlockSize();
}

void MainWindow::followDeviceBlockSize()
{
    // The exchange takes the size and clears it in one step, so a report is handled once and one
    // arriving just afterwards is not wiped out. Clearing also matters to renderAudio, which
    // triggers an update only when the size differs from the stored one.
    const auto blockSize = oversizedBlock.exchange(0);
    if (blockSize <= 0 || deviceManager == nullptr || deviceManager->getSelectedDevice() == nullptr)
        return;
    juce::Logger::writeToLog("audio: the device now sends blocks of " + juce::String(blockSize) +
                             " - preparing the engine again");
    deviceManager->stopAudio();
    restartAudioAtBlockSize(blockSize);
}

// The latency is the duration of one buffer: 512 samples at 48000 Hz give "512 samples, 10.7 ms".
// If 500 had been requested, "(asked for 500)" follows. A rate of 0 yields "0.0" instead of a
// division by zero.
juce::String MainWindow::bufferSizeText(int actual, int requested, double rate)
{
    const auto latency = rate > 0.0 ? juce::String(actual / rate * 1000.0, 1) : juce::String("0.0");
    auto text = juce::String(actual) + " samples, " + latency + " ms";
    if (actual != requested)
        text << "  (asked for " << juce::String(requested) << ")";
    return text;
}

// ---- broadcast

void MainWindow::fillBroadcastHooks()
{
    // runSampler loads this at each block it records, so a change in the middle of a recording
    // takes effect within that recording.
    view->setSampleSource = [this](SampleSource source) { sampleSource.store(source); };
    view->openAudioDevice = [this](int deviceId) { return openAudioDevice(deviceId); };
    view->toggleBroadcast = [this] { return toggleLocalBroadcast(); };
    // The return type is spelled out because the braced lists have no type of their own. Without a
    // server the view gets not running, no listeners and an empty address.
    view->broadcastStatus = [this]() -> PerformanceView::BroadcastStatus
    {
        if (broadcast == nullptr)
            return {false, 0, {}};
        return {broadcast->running.load(), broadcast->listenerCount.load(), broadcast->getStreamUrl()};
    };
    view->isStationLive = [this](int station) { return broadcast != nullptr && broadcast->isLive(station); };
    view->stationStatus = [this](int station)
    { return broadcast != nullptr ? broadcast->getDestinationStatus(station) : juce::String(); };
    view->setStationLive = [this](int station, bool on) { setOneStationLive(station, on); };
    view->goLive = [this] { return goLive(); };
    view->stopLive = [this] { return stopLive(); };
    view->reloadStations = [this]
    {
        if (broadcast != nullptr)
            broadcast->setDestinations(BroadcastServer::readDestinationsFromSettings());
    };
    view->goLiveState = [this]() -> PerformanceView::GoLiveState
    {
        if (broadcast == nullptr)
            return {0, 0};
        return {broadcast->getWantedCount(), broadcast->getLiveCount()};
    };
    // Read from the store at each call, so the window itself holds no copy.
    view->stationPassword = [](int station) { return SecretStore::read(BroadcastServer::passwordKeyFor(station)); };
}

juce::String MainWindow::toggleLocalBroadcast()
{
    if (broadcast == nullptr)
        return "broadcast unavailable";
    if (broadcast->running.load())
    {
        // Stopping the local broadcast also takes the stations off air, and they go first, while
        // the server is still running.
        broadcast->stopAllLive();
        broadcast->stop();
        return "broadcast stopped";
    }
    // Set up before the server opens its port. This happens on each start made from here, unlike a
    // start made through setOneStationLive.
    configureBroadcast();
    if (startLocalBroadcast())
        return "broadcasting on " + broadcast->getStreamUrl();
    return "could not open port " + juce::String(localBroadcastPort);
}

// Going live on one station starts the local stream when it is not running yet, keeping
// the bitrate and HLS choice the server already has.
void MainWindow::setOneStationLive(int station, bool on)
{
    if (broadcast == nullptr)
        return;
    if (on)
    {
        // Read again first, so that the station goes live with the destinations as they are stored
        // now.
        broadcast->setDestinations(BroadcastServer::readDestinationsFromSettings());
        if (!broadcast->running.load())
            startLocalBroadcast();
    }
    // Runs for both directions. Taking a station off air does not stop the local stream here, not
    // even when it was the last one live.
    broadcast->setLive(station, on);
    juce::Logger::writeToLog("broadcast: station " + juce::String(station + 1) +
                             (on ? " asked to go live" : " taken off air"));
}

// ---- passwords, rigs and line-in capture

void MainWindow::fillPasswordRigAndCaptureHooks()
{
    view->storeStationPassword = [](int station, juce::String password)
    { return storeStationPasswordText(station, password); };
    // Tells the view only whether a password can be read, not what it is.
    view->hasStationPassword = [](int station)
    { return SecretStore::read(BroadcastServer::passwordKeyFor(station)).isNotEmpty(); };
    // Whatever is not the external mixer rig counts as the internal one, here and in
    // applyStockRig, so an unknown rig number does not reach applyRigProfile.
    view->currentRig = [this] { return activeRig == externalMixerRig ? externalMixerRig : internalMixerRig; };
    view->applyStockRig = [this](int rig)
    { return applyRigProfile(rig == externalMixerRig ? externalMixerRig : internalMixerRig); };
    view->startCapture = [this](int lineInput) { return startLineCapture(lineInput); };
    view->stopCapture = [this] { return stopLineCapture(); };
    view->isCapturing = [this] { return captureRecorder != nullptr && captureRecorder->isRecording(); };
    view->captureSeconds = [this] { return captureRecorder != nullptr ? captureRecorder->getRecordedSeconds() : 0.0; };
}

// Neither text nor log line ever carries the password itself.
juce::String MainWindow::storeStationPasswordText(int station, const juce::String& password)
{
    const auto key = BroadcastServer::passwordKeyFor(station);
    const auto label = stationLabel(station);
    // An empty password means forget the stored one; it is not saved as an empty entry.
    if (password.isEmpty())
    {
        SecretStore::forget(key);
        juce::Logger::writeToLog("broadcast: " + label + " password forgotten");
        return label + " password forgotten";
    }
    if (SecretStore::write(key, password))
    {
        juce::Logger::writeToLog("broadcast: " + label + " password saved");
        return label + " password saved";
    }
    // When saving fails, the text names the environment variable to use instead, while the log
    // notes only the failure.
    juce::Logger::writeToLog("broadcast: " + label + " password NOT saved");
    return "could not save the password - use " + SecretStore::environmentNameFor(key);
}

// Follows the same three outcomes as storeStationPasswordText, but writes no log line and names
// the encrypting backend on success.
juce::String MainWindow::storeSourcePasswordText(const juce::String& password)
{
    const juce::String key("icecastPassword");
    if (password.isEmpty())
    {
        SecretStore::forget(key);
        return "source password forgotten";
    }
    if (SecretStore::write(key, password))
        return "source password stored, encrypted with " + SecretStore::backendName();
    return "could not store it - set " + SecretStore::environmentNameFor(key) + " instead";
}

juce::String MainWindow::startLineCapture(int lineInput)
{
    // Above 0 means the second line input, anything else the first. The checks that follow return
    // before any state has been changed.
    auto* input = lineInput > 0 ? lineIn2.get() : lineIn1.get();
    if (captureRecorder == nullptr || input == nullptr)
        return "no line input";
    if (!input->isEnabled())
        return "switch the line input on first";
    if (!captureRecorder->isPrepared())
        return "audio is not running";

    const auto file = captureFileFor(juce::Time::getCurrentTime());
    // Stored before the recorder starts, because feedCapture reads it as soon as recording is on.
    // The other way round, the first blocks could come from the input chosen last time.
    captureInput.store(lineInput > 0 ? 1 : 0);
    if (!captureRecorder->start(file))
        return "could not open " + file.getFileName();
    // The recorder never overwrites: the file it writes may carry a number.
    const auto written = captureRecorder->getFile();
    juce::Logger::writeToLog("capture: recording line in to " + written.getFullPathName());
    return "capturing to " + written.getFileName();
}

// Under a second is taken for a slip of the finger, not a recording.
juce::File MainWindow::stopLineCapture()
{
    // An empty file is the answer whenever nothing was kept, here as well as for a capture that
    // was too short.
    if (captureRecorder == nullptr || !captureRecorder->isRecording())
        return {};
    // Length, file and dropout flag are read before stop, so they describe this capture whatever
    // stop does to the recorder's state.
    const auto seconds = captureRecorder->getRecordedSeconds();
    const auto file = captureRecorder->getFile();
    const bool gap = captureRecorder->hadDropouts();
    captureRecorder->stop();

    auto line = "capture: " + juce::String(seconds, 1) + " s to " + file.getFileName();
    if (gap)
        line << "  (the disk fell behind - it has a gap in it)";
    juce::Logger::writeToLog(line);
    // The log line is already written by now, so a discarded capture still leaves its trace there.
    if (seconds < shortestKeptCaptureSeconds)
    {
        file.deleteFile();
        return {};
    }
    return file;
}

// ---- master deck

void MainWindow::fillMasterDeckHook()
{
    // Kept within 1 to 4 because followMasterTempo uses the number minus 1 as an index: 0 becomes
    // 1 and 9 becomes 4.
    view->masterDeckChanged = [this](int deck) { masterDeck.store(juce::jlimit(1, 4, deck)); };
}

// ---- routing

void MainWindow::fillRoutingHooks()
{
    // The pointers are tested at each call, not when the hook is installed, so the panel gets an
    // empty state until both objects exist and real data from then on.
    view->routingState = [this]
    {
        if (routing == nullptr || deviceManager == nullptr)
            return RoutingPanel::State{};
        return routingStateOf(*deviceManager, *routing);
    };
    // Just these two keys change how the master outputs are lined up; any other key passes without
    // effect here.
    view->settingChanged = [this](juce::String key)
    {
        if (key == "bluetoothOutputDelayMs" || key == "alignMasterOutputs")
            recomputeMasterAlignment();
    };
    view->routeSource = [this](RoutingSource source, int device, int channel)
    { return routeSourceText((int)source, device, channel); };
    view->storeSourcePassword = [](juce::String password) { return storeSourcePasswordText(password); };
}

juce::String MainWindow::routeSourceText(int sourceNumber, int device, int channel)
{
    if (routing == nullptr)
        return "no routing matrix";
    // Before the engine start made the device manager there is no card to route to.
    if (channel >= 0 && deviceManager == nullptr)
        return "could not open that device";
    const auto source = RoutingSource(sourceNumber);
    // A negative channel clears the route, 0 or above routes to that first channel. Only routing
    // needs the list of cards, which is why clearing works even without a device manager.
    const auto outcome =
        channel < 0 ? routingRules::clearRoute(*routing, source, device, channel)
                    : routingRules::routeTo(*routing, routingRules::cardsOf(*deviceManager), source, device, channel);
    // An outcome without a change leaves the saved profile alone and skips commitRouting; only its
    // text goes back.
    if (outcome.changed)
    {
        routing->saveProfile("Custom");
        commitRouting();
    }
    return outcome.text;
}

// ---- load and DVS

// The follower on the audio thread sets the deck's timecode pitch, never its own pitch,
// so the reset to nominal speed here cannot be undone by a block still in flight.
void MainWindow::setTimecodeFollow(int dvsDeck, bool on)
{
    // Any number other than 1 means deck 2. Flag 0 belongs to deck 1 and flag 1 to deck 2, the
    // same order decodeTimecode uses.
    auto& deck = dvsDeck == 1 ? *deck1 : *deck2;
    auto& follow = followTimecode[dvsDeck == 1 ? 0 : 1];
    if (on)
    {
        // The flag goes up last here and comes down first below, so the follower starts only after
        // the deck has been put under timecode control.
        deck.setTimecodeControl(true);
        follow.store(true);
        return;
    }
    follow.store(false);
    deck.setTimecodeControl(false);
    deck.setPitch(0.0f);
}

void MainWindow::fillLoadAndDvsHooks()
{
    view->audioLoad = [this]
    {
        PerformanceView::AudioLoad result{renderLoad.load(), overloadedBlocks.load()};
        for (int index = 0; index < deviceManager->getNumSecondaries(); ++index)
            if (const auto* secondary = deviceManager->getSecondary(index))
            {
                // The load shown is the worst of all open devices, while overruns add up: loads of
                // 0.3 and 0.6 with 1 and 2 overruns give 0.6 and 3.
                result.load = std::max(result.load, secondary->load.load());
                result.overruns += (int)secondary->overruns.load();
            }
        return result;
    };
    // decodeTimecode feeds the decoder only while following is on, so with it off that stage adds
    // nothing new to the signal figures.
    view->dvsStatus = [this](int deck) -> PerformanceView::DvsStatus
    {
        const auto state = (deck == 1 ? timecodeA : timecodeB).getState();
        return {followTimecode[deck == 1 ? 0 : 1].load(), state.hasSignal, state.speed, state.rms};
    };
    view->setDvsFollow = [this](int deck, bool on) { setTimecodeFollow(deck == 1 ? 1 : 2, on); };
}

// Needs an exact match, case included. Of two cards with the same name the first in the list wins,
// and -1 means not found or no device manager yet.
int MainWindow::deviceIdNamed(const juce::String& name) const
{
    if (deviceManager == nullptr)
        return -1;
    for (const auto& device : deviceManager->getDevices())
        if (device.name == name)
            return device.id;
    return -1;
}
