/*
 * Connects the main device's audio thread to the installed render function and gathers load
 * figures for the message thread. startAudio attaches this object to the device layer, which calls
 * audioDeviceAboutToStart before the first block. A block is silenced, rendered if the render lock
 * is free, and timed against its own duration. The counters cross between threads as atomics that
 * takeLoadReport reads and resets, while the render function is exchanged under the lock.
 */
#include "engine/devices/AudioDeviceManager.h"

#include "engine/foundation/AtomicPeak.h"
#include "engine/foundation/LogNumbers.h"

#include <utility>

namespace zorvan
{
// Needs a selected device that is open in the layer; otherwise nothing is attached and it returns
// false.
bool AudioDeviceManager::startAudio()
{
    if (selectedId < 0)
        return false;
    currentDevice = deviceLayer != nullptr ? deviceLayer->getCurrentAudioDevice() : nullptr;
    if (currentDevice == nullptr)
    {
        juce::Logger::writeToLog("AudioDeviceManager: no current audio device to start");
        return false;
    }

    deviceLayer->addAudioCallback(this);
    juce::Logger::writeToLog("AudioDeviceManager: audio started on " + currentDevice->getName() + "  @ " +
                             shortNumber(currentDevice->getCurrentSampleRate()) + " Hz" + ", buffer " +
                             juce::String(currentDevice->getCurrentBufferSizeSamples()) + " (" +
                             juce::String(currentDevice->getOutputLatencyInSamples()) + " samples output latency)");
    return true;
}

void AudioDeviceManager::stopAudio()
{
    // Once the removal returns, the layer makes no further callbacks into this object.
    if (deviceLayer != nullptr)
        deviceLayer->removeAudioCallback(this);
    currentDevice = nullptr;
}

void AudioDeviceManager::setRenderCallback(RenderFunction function)
{
    // The old function is destroyed after the lock is released, so whatever it owns
    // never stretches the window in which blocks are skipped.
    RenderFunction previous;
    {
        const juce::ScopedLock swapping(renderLock);
        previous = std::exchange(renderFunction, std::move(function));
    }
}

AudioDeviceManager::LoadReport AudioDeviceManager::takeLoadReport()
{
    LoadReport report;
    // Reading and resetting in one step means a block that ends at this moment counts in this
    // report or the next, never lost between them.
    report.peakLoad = peakLoad.exchange(0.0f);
    report.skippedBlocks = skippedBlocks.exchange(0);
    if (deviceLayer == nullptr)
        return report;

    report.cpuUsage = deviceLayer->getCpuUsage();
    // With 100 at the last report, a count of 104 now reports 4, and a count of 3 reports 3.
    const int currentXruns = deviceLayer->getXRunCount();
    // A counter that went down means the device was reopened and counts from 0 again.
    report.xruns = currentXruns < lastXrunCount ? currentXruns : currentXruns - lastXrunCount;
    lastXrunCount = currentXruns;
    return report;
}

void AudioDeviceManager::recordPeakLoad(float load)
{
    raiseAtomic(peakLoad, load);
}

void AudioDeviceManager::audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                                          float* const* outputChannelData, int numOutputChannels,
                                                          int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const juce::ScopedNoDenormals noDenormals;

    // Cleared before the lock is tried, so a skipped block or an empty render function leaves
    // silence and not old data. Single channel pointers may be null.
    if (outputChannelData != nullptr)
        for (int channel = 0; channel < numOutputChannels; ++channel)
            if (outputChannelData[channel] != nullptr)
                juce::FloatVectorOperations::clear(outputChannelData[channel], numSamples);

    if (renderLock.tryEnter())
    {
        if (renderFunction)
            renderFunction(inputChannelData, numInputChannels, outputChannelData, numOutputChannels, numSamples);
        renderLock.exit();
    }
    else
    {
        skippedBlocks.fetch_add(1, std::memory_order_relaxed);
    }

    const double rate = deviceRate.load(std::memory_order_relaxed);
    if (numSamples > 0 && rate > 0.0)
    {
        const double elapsed =
            juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - startTicks);
        // Time spent divided by the block's duration: 2 ms on 512 samples at 48000 Hz is 0.002 *
        // 48000 / 512 = 0.19. At 1 the block took as long as it lasts.
        recordPeakLoad(static_cast<float>(elapsed * rate / numSamples));
    }
}

void AudioDeviceManager::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    deviceRate.store(device != nullptr ? device->getCurrentSampleRate() : 0.0);
    peakLoad.store(0.0f);
}

void AudioDeviceManager::audioDeviceStopped()
{
    // A rate of 0 turns the load measurement off until a device starts again.
    deviceRate.store(0.0);
}
} // namespace zorvan
