/*
 * Writes the periodic health log and drives the self-tests from the same timer. Each tick takes
 * the peak and block counters with exchange(0), so a figure covers only the time since the
 * previous tick, then logs drift and, if watched, the timecode inputs. Without audio blocks it
 * stops there; otherwise one of the cue/loop report, the pitch report or the main line follows. A
 * test is measured before it is advanced, so the report describes what the previous step left
 * behind.
 */
#include "app/shell/MainWindow.h"

#include "engine/deck/DeckProcessor.h"
#include "engine/devices/AudioDeviceManager.h"
#include "engine/devices/SecondaryOutput.h"
#include "engine/foundation/MachineInfo.h"
#include "engine/mixer/MixerGraph.h"

namespace
{
float levelDb(float peak)
{
    // Zero goes straight to the -100 floor, as its logarithm is minus infinity; a peak of 0.5
    // gives about -6.0 dB.
    return peak > 0.0f ? juce::jmax(-100.0f, 20.0f * std::log10(peak)) : -100.0f;
}

juce::String dB(float peak)
{
    return juce::String(levelDb(peak), 1);
}

juce::String timecodeStatus(const char* letter, bool following, const zorvan::TimecodeDecoder& decoder)
{
    juce::String text = "| " + juce::String(letter) + " ";
    if (!following)
        return text + "off ";
    const auto state = decoder.getState();
    text << (state.hasSignal ? "LOCK " : "----") << juce::String(state.speed, 3) << "x "
         << "rms " << juce::String(state.rms, 4) << " ";
    // Signal and lock are separate states: speed and rms are shown either way, the position only
    // while the decoder is locked.
    if (state.locked)
        text << "at " << juce::String(state.positionSeconds, 2) << "s ";
    return text;
}
} // namespace

// Every four seconds: one diagnostics block. A running self-test reports its measurement
// instead of the main line and takes its next step.
void MainWindow::timerCallback()
{
    const auto outputPeakValue = outputPeak.exchange(0.0f);
    const auto masterPeakValue = masterPeak.exchange(0.0f);
    const auto blocks = renderedBlocks.exchange(0);

    // Logged before the block check, so drift and input levels still appear when the main device
    // has stopped calling back.
    logDriftLine();
    if (dvsWatch)
        logDvsLine();

    if (blocks == 0)
    {
        juce::Logger::writeToLog("output: NO AUDIO BLOCKS - the device is not calling back");
        // Returning here also holds a running self-test at its current step until audio is back.
        return;
    }
    const auto outputLevel = dB(outputPeakValue);

    // This test is looked at first and returns, so a pitch test that is active as well waits until
    // it has finished.
    if (cueLoopTestActive)
    {
        juce::String line = "  pos " + juce::String(deck1->getPositionSeconds(), 2) + " s";
        if (const auto loop = deck1->getLoop(); loop.active)
            line << "  [looping " << juce::String(loop.inSeconds, 2) << "-" << juce::String(loop.outSeconds, 2) << "]";
        juce::Logger::writeToLog(line + "  peak " + outputLevel + " dBFS");
        advanceCueLoopTest();
        return;
    }

    if (pitchTestActive)
    {
        const auto crossings = pitchTestZeroCrossings.exchange(0);
        const auto samples = pitchTestSamples.exchange(0);
        const auto now = juce::Time::currentTimeMillis();
        // The measured time is used because a tick need not come exactly 4 s after the last: 8 s
        // of track in 4 s of clock is 2.00x.
        const auto seconds = (double)(now - pitchTestLastTimeMs) / 1000.0;
        const auto position = deck1->getPositionSeconds();
        const auto speed = seconds > 0.0 ? (position - pitchTestLastPosition) / seconds : 0.0;
        pitchTestLastTimeMs = now;
        pitchTestLastPosition = position;
        // A sine crosses zero twice per cycle, hence the half: 3520 crossings in 176400 samples at
        // 44100 Hz are 1760 cycles in 4 s, or 440.0 Hz. Without samples the result is 0 rather
        // than a division by zero.
        const auto frequency = samples > 0 ? crossings * 0.5 / (samples / sampleRate) : 0.0;
        juce::Logger::writeToLog("   measured: " + juce::String(frequency, 1) + " Hz" + "   speed " +
                                 juce::String(speed, 2) + "x" + "   peak " + outputLevel + " dBFS");
        advancePitchTest();
        return;
    }

    logMainLine(levelDb(outputPeakValue), masterPeakValue, blocks);
}

void MainWindow::logDriftLine()
{
    // A negative id stands for no second card; openSecondDevice stores the real one.
    if (secondaryDeviceId < 0 || deviceManager == nullptr)
        return;
    const auto* secondary = deviceManager->findSecondary(secondaryDeviceId);
    if (secondary == nullptr)
        return;
    const auto& ring = secondary->getOutputRing();
    const auto stats = ring.getStats();
    if (stats.writtenFrames <= 0)
        return;
    // The correction is shown as the ratio's distance from 1 in parts per million: 1.00005 reads
    // 50.0 ppm.
    juce::String line = "drift: " + secondary->getName() + "  " + juce::String(stats.ppm, 2) + " ppm" +
                        "   correcting " + juce::String((ring.getCorrectionRatio() - 1.0) * 1000000.0, 1) + " ppm" +
                        "   fill " + juce::String((juce::int64)stats.fill);
    if (stats.underrunFrames > 0)
        line << "   STARVED " << juce::String((juce::int64)stats.underrunFrames);
    if (stats.overrunFrames > 0)
        line << "   SPILLED " << juce::String((juce::int64)stats.overrunFrames);
    juce::Logger::writeToLog(line);
}

void MainWindow::logDvsLine()
{
    juce::String line = "dvs: ";
    if (const auto inputs = masterInputChannels.load(); inputs > 0)
    {
        line << juce::String(inputs) << " input channel(s)  ";
        // The line lists at most the first four master inputs, and the exchange restarts each
        // listed peak for the next line.
        for (int channel = 0; channel < juce::jmin(inputs, 4); ++channel)
            line << "[" << juce::String(channel + 1) << "] " << dB(inputPeaks[(size_t)channel].exchange(0.0f))
                 << " dB  ";
    }
    else
        line << "the master opened with NO INPUTS  ";

    if (deviceManager != nullptr)
        for (int index = 0; index < deviceManager->getNumSecondaries(); ++index)
        {
            auto* secondary = deviceManager->getSecondary(index);
            if (secondary == nullptr || secondary->getNumInputs() < 1)
                continue;
            line << "| " << secondary->getName() << " ";
            for (int channel = 0; channel < secondary->getNumInputs(); ++channel)
                line << "[" << juce::String(channel + 1) << "] " << dB(secondary->takeInputPeak(channel)) << " ";
            const auto stats = secondary->getInputRing().getStats();
            line << "(wrote " << juce::String((juce::int64)stats.writtenFrames);
            if (stats.underrunFrames > 0)
                line << ", STARVED " << juce::String((juce::int64)stats.underrunFrames);
            line << ") ";
        }

    line << timecodeStatus("A", followTimecode[0].load(), timecodeA)
         << timecodeStatus("B", followTimecode[1].load(), timecodeB);
    juce::Logger::writeToLog(line);
}

void MainWindow::logMainLine(float outputLevelDb, float masterPeakValue, int blocks)
{
    const auto reduction = mixer->getMasterLimiter().readMaxGainReductionDb();

    juce::String audioPart;
    if (deviceManager != nullptr)
    {
        const auto report = deviceManager->takeLoadReport();
        audioPart << "   audio " << juce::String(juce::roundToInt(report.cpuUsage * 100.0)) << "%"
                  << " peak " << juce::String(juce::roundToInt(report.peakLoad * 100.0f)) << "%";
        if (report.xruns > 0)
            audioPart << "  XRUNS " << juce::String(report.xruns);
        if (report.skippedBlocks > 0)
            audioPart << "  SKIPPED " << juce::String(report.skippedBlocks);
    }
    // Jumps to places no deck held ready (a click on the waveform), heard as a short gap.
    int lateStarts = 0;
    // The decks are dereferenced without a test, so all four must exist before the timer starts.
    for (auto* deck : {deck1.get(), deck2.get(), deck3.get(), deck4.get()})
        lateStarts += deck->takeLateStarts();
    if (lateStarts > 0)
        audioPart << "  LATE STARTS " << juce::String(lateStarts);

    juce::String processPart;
    const auto cpuSeconds = zorvan::processCpuSeconds();
    const auto clockSeconds = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    // A percentage needs an earlier reading, so the first main line has none. 2 s of processor
    // time over 4 s of clock is 50%, printed against 800% on a machine with eight logical
    // processors.
    if (lastCpuClockSeconds > 0.0 && clockSeconds > lastCpuClockSeconds)
    {
        const auto percent = (cpuSeconds - lastCpuSeconds) * 100.0 / (clockSeconds - lastCpuClockSeconds);
        if (percent >= 0.0)
            processPart << "   app " << juce::String(juce::roundToInt(percent)) << "% of "
                        << juce::String(100 * juce::SystemStats::getNumCpus()) << "%";
    }
    // Stored only by the main line, so after ticks spent on a self-test the next percentage
    // averages over the whole gap.
    lastCpuSeconds = cpuSeconds;
    lastCpuClockSeconds = clockSeconds;

    juce::String line =
        "output: peak " + juce::String(outputLevelDb, 1) + " dBFS" + "  master " + dB(masterPeakValue) + " dBFS";
    // Reduction is negative while the limiter works; amounts under 0.05 dB would print as zero and
    // are left out.
    if (reduction < -0.05f)
        line << "  limiter " << juce::String(reduction, 1) << " dB";
    line << "   deck1 " << juce::String(deck1->getPositionSeconds(), 1) << "s"
         << " / " << juce::String(deck1->getTrackLengthSeconds(), 1) << "s"
         << "   (" << juce::String(blocks) << " blocks)" << audioPart << processPart;
    juce::Logger::writeToLog(line);
}
