/*
 * Pushes one continuous synthetic signal through a single LineInput and keeps what it observes in
 * locals for the checks at the end. The order matters: the tempo is read before the panel is
 * drawn, the capture needs the input still enabled, and switching off comes last because it is
 * expected to discard the tempo. The capture runs from the input's output through a Recorder into
 * a scratch file, which a format reader and then a separate deck open in turn.
 */
#include "app/panels/inputs/LineInPanel.h"
#include "app/selftest/CheckReport.h"
#include "app/selftest/ConnectionSelfTests.h"
#include "app/selftest/PanelPicture.h"
#include "app/selftest/ScratchFolder.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/formats/AudioFormats.h"
#include "engine/mixer/LineInput.h"

#include <algorithm>
#include <cmath>

// A line input fed a struck tone at 128 BPM: it passes the audio, meters it, reads its
// tempo, captures it to a file that a deck then plays, and goes quiet and forgets the
// tempo when switched off. The line-in panel is drawn with the tempo it read.
namespace zorvan
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int tempoWaitMs = 12000;
// BeatSignal's strike spacing is written out for this tempo and rate: 60 x 48000 / 128 = 22500
// samples. Changing either constant means changing that spacing too.
constexpr double fedBpm = 128.0;

// A 1200 Hz tone struck every 22500 samples (128 BPM at 48 kHz), dying away with a
// 20 ms time constant; the sample index runs on from block to block.
class BeatSignal
{
public:
    // The returned block is overwritten by the following call, so it must be used up first.
    const float* next()
    {
        for (auto& sample : block)
        {
            const double sinceStrike = (double)(index % 22500);
            sample = (float)(0.8 * std::exp(-sinceStrike / 960.0) *
                             std::sin((double)index * juce::MathConstants<double>::twoPi * 1200.0 / sampleRate));
            ++index;
        }
        return block;
    }

private:
    juce::int64 index = 0;
    float block[blockSize] = {};
};

void feed(LineInput& input, BeatSignal& signal, int blocks)
{
    for (int i = 0; i < blocks; ++i)
    {
        const float* block = signal.next();
        input.process(block, block, blockSize);
    }
}

// The defaults describe a failed capture, so a step that is never reached fails its check.
struct Capture
{
    bool started = false;
    double seconds = 0.0;
    bool fileOk = false;
    bool readable = false;
    bool lengthOk = false;
    float peak = 0.0f;
    bool deckLoaded = false;
    double deckLength = 0.0;
};

void readBack(const juce::File& file, Capture& capture)
{
    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    capture.readable = reader != nullptr;
    if (reader == nullptr)
        return;
    // The 187 captured blocks of 512 samples are 95744 samples, or 1.995 s at 48 kHz, well inside
    // the tenth of a second allowed.
    capture.lengthOk = std::abs((double)reader->lengthInSamples / reader->sampleRate - 2.0) < 0.1;
    // The cap bounds the buffer whatever length the file claims; 200000 samples are over four
    // seconds at 48 kHz, more than the capture.
    const int length = (int)std::min<juce::int64>(reader->lengthInSamples, 200000);
    juce::AudioBuffer<float> samples(2, std::max(length, 1));
    samples.clear();
    reader->read(&samples, 0, length, 0, true, true);
    capture.peak = std::max(samples.getMagnitude(0, 0, length), samples.getMagnitude(1, 0, length));
}

// Records the input at -6 dB for just under two seconds, then reads the file back and
// loads it on a deck of its own. The file is deleted afterwards.
Capture captureToFile(LineInput& input, BeatSignal& signal)
{
    Capture capture;
    const selftest::ScratchFolder scratch;
    const auto requested = scratch.file("zorvan-capture-test.wav");
    // A file left by an earlier run must not pass for this capture.
    requested.deleteFile();

    juce::File written;
    {
        // The inner scope ends the recorder before the file is opened for reading.
        Recorder recorder;
        recorder.prepare(sampleRate, 2);
        capture.started = recorder.start(requested);
        input.gainDb = -6.0f;
        for (int i = 0; i < 187; ++i)
        {
            const float* block = signal.next();
            input.process(block, block, blockSize);
            const float* outputs[2] = {input.getOutput(0), input.getOutput(1)};
            recorder.write(outputs, 2, blockSize);
        }
        capture.seconds = recorder.getRecordedSeconds();
        // If start failed, the requested path is used and the file checks find nothing there.
        written = capture.started ? recorder.getFile() : requested;
        recorder.stop();
        input.gainDb = 0.0f;
    }

    // A plain WAV header is 44 bytes, so this size asks for some audio as well.
    capture.fileOk = written.existsAsFile() && written.getSize() >= 1001;
    readBack(written, capture);
    {
        // This scope ends the deck before the file it loaded is deleted.
        DeckProcessor deck(1);
        deck.prepare(sampleRate, blockSize);
        capture.deckLoaded = deck.loadTrack(written.getFullPathName().toStdString());
        capture.deckLength = deck.getTrackLengthSeconds();
    }
    written.deleteFile();
    return capture;
}
} // namespace

void runLineInTest()
{
    selftest::CheckReport tally("line input", "line input");

    LineInput input;
    input.prepare(sampleRate, blockSize);
    input.setEnabled(true);
    input.gainDb = 0.0f;

    BeatSignal signal;
    // About 12 s of signal, with a strike every 0.47 s.
    feed(input, signal, 1129);
    // The tone crosses zero every 20 samples, so samples 0 and 128 cannot both sit on a crossing.
    const bool through = input.getOutput(0)[0] != 0.0f || input.getOutput(0)[128] != 0.0f;
    const float meter = input.peak;

    const auto started = juce::Time::getMillisecondCounter();
    // Each turn feeds 213 ms of signal and sleeps 50 ms. The limit is wall-clock time, and the
    // unsigned subtraction stays right when the millisecond counter wraps. After a timeout the
    // tempo is still not above 0, and the tempo check fails.
    while (input.detectedBpm.load() <= 0.0f &&
           juce::Time::getMillisecondCounter() - started < (juce::uint32)tempoWaitMs)
    {
        feed(input, signal, 20);
        juce::Thread::sleep(50);
    }
    const float bpm = input.detectedBpm, confidence = input.confidence;
    feed(input, signal, 4);

    {
        LineInPanel panel(input, "Line in 1");
        panel.masterBpm = [] { return 126.0f; };
        panel.deckCount = [] { return 4; };
        panel.updateCaptureButtons();
        selftest::drawPanelPicture(panel, "linein-panel.png", "line-in panel drawn to ", tally);
    }

    const auto capture = captureToFile(input, signal);

    input.setEnabled(false);
    // No block is processed after switching off, so setEnabled itself has to drop the tempo; the
    // silence is read once clear has run.
    const float bpmAfter = input.detectedBpm;
    input.clear(blockSize);
    const bool quiet = std::abs(input.getOutput(0)[128]) < 1e-6f;

    tally.check(capture.started, "capture: opens a file to capture into");
    tally.check(std::abs(capture.seconds - 2.0) < 0.1, "capture: records for as long as it was fed");
    tally.check(capture.fileOk, "capture: leaves a file behind");
    tally.check(capture.readable, "capture: and the file is readable audio");
    tally.check(capture.lengthOk, "capture: of the right length");
    // -6 dB is a factor of 0.501, so the 0.8 strike should arrive near 0.40. The unchanged 0.8
    // would fail, which shows that the gain was applied.
    tally.check(capture.peak > 0.25f && capture.peak < 0.55f, "capture: at the gain the line input was set to");
    tally.check(capture.deckLoaded, "capture: a deck loads it");
    tally.check(std::abs(capture.deckLength - 2.0) < 0.15, "capture: and sees the right length");
    tally.check(through, "passes audio through");
    tally.check(meter > 0.1f, "meters what arrives");
    // Readings at half or double the tempo, 64 or 256, fail as well.
    tally.check(std::abs(bpm - fedBpm) < 1.0, "reads the tempo of a live source");
    tally.check(bpmAfter <= 0.0f, "forgets the tempo when switched off");
    tally.check(quiet, "silent when switched off");

    juce::Logger::writeToLog("  read " + juce::String(bpm, 2) + " BPM against " + juce::String(fedBpm, 1) +
                             " fed in, confidence " + juce::String(confidence, 3));
    tally.finish();
}
} // namespace zorvan
