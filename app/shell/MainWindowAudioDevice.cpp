#include "app/shell/MainWindow.h"

#include "app/view/PerformanceView.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/devices/AudioDeviceManager.h"
#include "engine/foundation/AppSettings.h"
#include "engine/mixer/FxUnit.h"
#include "engine/mixer/LineInput.h"
#include "engine/mixer/MicChannel.h"
#include "engine/mixer/MixerGraph.h"
#include "engine/sampler/Sampler.h"

#include <thread>
#include <vector>

namespace
{
constexpr double defaultSampleRate = 48000.0;
constexpr int defaultBlockSize = 512;
constexpr double maxAlignDelayMs = 500.0;

int timecodeFormatFor(const juce::String& lowerCaseSetting)
{
    if (lowerCaseSetting == "serato")
        return zorvan::TimecodeDecoder::Format(0);
    if (lowerCaseSetting == "traktor")
        return zorvan::TimecodeDecoder::Format(1);
    return zorvan::TimecodeDecoder::Format(2);
}

template <typename Object> Object& makeWhenMissing(std::unique_ptr<Object>& member)
{
    if (member == nullptr)
        member = std::make_unique<Object>();
    return *member;
}
} // namespace

// Audio is stopped first and started last, so the audio thread stays out of every
// object while it is prepared again.
bool MainWindow::openAudioDevice(int deviceId)
{
    if (deviceManager == nullptr)
        return false;
    deviceManager->stopAudio();
    if (!deviceManager->selectDevice(deviceId))
    {
        juce::Logger::writeToLog("Device selection FAILED for id " + juce::String(deviceId));
        return false;
    }

    const auto* device = deviceManager->getSelectedDevice();
    const auto rate = device != nullptr && device->sampleRate > 0.0 ? device->sampleRate : defaultSampleRate;
    const auto blockSize = device != nullptr && device->bufferSize > 0 ? (int)device->bufferSize : defaultBlockSize;
    mainDeviceId = device != nullptr ? (int)device->id : 0;

    prepareEngine(rate, blockSize);
    installRenderCallback();
    rememberDevice();

    if (!deviceManager->startAudio())
    {
        juce::Logger::writeToLog("Audio engine FAILED to start");
        return false;
    }
    juce::String running = "Audio engine RUNNING at " + juce::String(rate) + " Hz, block " + juce::String(blockSize);
    if (device != nullptr)
        running << "  [" << device->typeName << "]  " << juce::String(device->numInputs) << " in / "
                << juce::String(device->numOutputs) << " out";
    juce::Logger::writeToLog(running);
    return true;
}

// Everything the audio thread will use is sized here, before audio starts. The objects
// that only make sense with a device are made on the first open and kept afterwards, so
// their settings survive a change of device.
void MainWindow::prepareEngine(double rate, int blockSize)
{
    sampleRate = rate;
    for (auto& buffer : deckBuffers)
        if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != blockSize)
            buffer.setSize(2, blockSize);

    if (masterRecorder != nullptr)
        masterRecorder->prepare(rate, 2);
    for (auto* mic : {&mic1, &mic2})
        makeWhenMissing(*mic).prepare(rate, blockSize);
    makeWhenMissing(captureRecorder).prepare(rate, 2);
    for (auto* lineIn : {&lineIn1, &lineIn2})
        makeWhenMissing(*lineIn);
    makeWhenMissing(sampler);
    for (auto& fx : fxUnits)
        makeWhenMissing(fx);

    // Each deck sizes its own buffers and warms its own stretcher (a tenth of a second
    // or more each), and the sampler, the line inputs and the effects take tens of
    // megabytes of fresh memory between them; the audio is stopped, so they are prepared
    // side by side.
    std::vector<std::thread> preparations;
    preparations.emplace_back(
        [this, rate, blockSize]
        {
            for (auto* lineIn : {lineIn1.get(), lineIn2.get()})
                lineIn->prepare(rate, blockSize);
            sampler->prepare(rate, blockSize);
            for (auto& fx : fxUnits)
                fx->prepare(rate, blockSize);
        });
    for (auto* deck : {deck3.get(), deck4.get(), deck2.get()})
        preparations.emplace_back([deck, rate, blockSize] { deck->prepare(rate, blockSize); });
    deck1->prepare(rate, blockSize);
    for (auto& preparation : preparations)
        preparation.join();
    mixer->prepare(rate, blockSize);
    outputAlign.prepare(rate, blockSize, maxAlignDelayMs);
    ensureMasterReachable();
    recomputeMasterAlignment();
    prepareTimecode();
}

void MainWindow::prepareTimecode()
{
    const auto setting = zorvan::appSettings().getValue("timecodeFormat", "zvtc1").toLowerCase();
    const auto format = timecodeFormatFor(setting);
    timecodeA.prepare(sampleRate, format, 0.0);
    timecodeB.prepare(sampleRate, format, 0.0);
    juce::Logger::writeToLog("timecode: " + setting + " at " + juce::String(timecodeA.getCarrierHz()) + " Hz, " +
                             (timecodeA.carriesPosition() ? "absolute position available" : "relative only"));
}

void MainWindow::installRenderCallback()
{
    deviceManager->setRenderCallback(
        [this](const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples)
        { renderAudio(inputs, numInputs, outputs, numOutputs, numSamples); });
}

// A device chosen through ZORVAN_DEVICE is never remembered.
void MainWindow::rememberDevice()
{
    const auto* device = deviceManager->getSelectedDevice();
    if (device == nullptr)
        return;
    auto& settings = zorvan::appSettings();
    if (juce::SystemStats::getEnvironmentVariable("ZORVAN_DEVICE", {}).isEmpty())
    {
        settings.setValue("audioDevice", device->name);
        settings.setValue("audioDriver", device->typeName);
    }
    settings.saveIfNeeded();
}
