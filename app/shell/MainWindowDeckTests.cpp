/*
 * Runs two scripted checks on deck 1 and logs a table of its waveform analysis. Each check is a
 * step machine: one call performs one step and returns, and timerCallback makes the next call
 * about four seconds later, which gives playback time to show the result. The step counters and
 * active flags belong to MainWindow and are shared with that timer, which prints the measurements
 * and stops stepping a test once its flag is cleared. Expected values are printed beside the
 * results for a reader to compare.
 */
#include "app/shell/MainWindow.h"

#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/LogNumbers.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace
{
void writeLine(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

juce::String okOrFailed(bool ok)
{
    return ok ? "ok" : "FAILED";
}

// The analysed tempo, 0 while there is none: an expectation built on it then reads 0.
double tempoOf(const zorvan::DeckProcessor& deck)
{
    const auto beats = deck.getBeatDetection();
    return beats != nullptr && beats->bpm > 0.0f ? (double)beats->bpm : 0.0;
}

double lengthOf(const zorvan::DeckProcessor::LoopState& loop)
{
    return loop.outSeconds - loop.inSeconds;
}

struct PitchRow
{
    // In cents, 1200 to the octave, so without keylock the speed factor is 2^(cents/1200): 1200
    // gives 2.00x and -1200 gives 0.50x.
    float cents;
    bool keylock;
    const char* expectation;
};

// The rows assume a steady 440 Hz sine on deck 1: without keylock pitch and speed move
// together, with it only the speed does.
constexpr PitchRow pitchRows[] = {
    {0.0f, false, "baseline: 440 Hz, 1.00x speed"},
    {1200.0f, false, "keylock OFF +1 oct: 880 Hz, 2.00x speed"},
    {1200.0f, true, "keylock ON  +1 oct: 440 Hz, 2.00x speed"},
    {-1200.0f, false, "keylock OFF -1 oct: 220 Hz, 0.50x speed"},
    {-1200.0f, true, "keylock ON  -1 oct: 440 Hz, 0.50x speed"},
};
constexpr int pitchRowCount = (int)std::size(pitchRows);

constexpr int waveformRows = 12;

// A table cell: the value with its decimals, padded on the left to the column's width.
juce::String cell(double value, int decimals, int width)
{
    return zorvan::fixedNumber(value, decimals).paddedLeft(' ', width);
}

// The slices [from, to) of one plane; a plane shorter than the slice count counts only
// what it holds.
float largestOf(const std::vector<float>& plane, int from, int to, float start)
{
    // The end is clamped to the plane: with 100 values and a range of 96 to 104 only 96 to 99 are
    // read. An empty range returns the start value unchanged.
    for (int i = from; i < std::min(to, (int)plane.size()); ++i)
        start = std::max(start, plane[(size_t)i]);
    return start;
}

double meanOf(const std::vector<float>& plane, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < std::min(to, (int)plane.size()); ++i)
        sum += plane[(size_t)i];
    // An empty range gives 0 rather than a division by zero.
    return to > from ? sum / (to - from) : 0.0;
}

const char* dominantBand(double low, double mid, double high)
{
    // Ties go to the lower band: 0.3, 0.3, 0.1 reads LOW, and so does silence with all three at 0.
    if (low >= mid && low >= high)
        return "LOW";
    return mid >= high ? "MID" : "HIGH";
}
} // namespace

void MainWindow::advanceCueLoopTest()
{
    // Counting up before the switch leaves the counter on the step being run, so it has to stand
    // at -1 for the first call to reach case 0.
    ++cueLoopTestStep;
    auto& deck = *deck1;
    const double tempo = tempoOf(deck);
    using zorvan::fixedNumber;

    switch (cueLoopTestStep)
    {
    case 0:
        // Positions are set in samples of the source, hence seconds times its rate: at 44100 Hz,
        // 20 s is 882000. setCue is given no position, so the deck has to be moved first.
        deck.setPosition((std::int64_t)(20.0 * deck.sourceSampleRate.load()));
        deck.setCue(0, "drop");
        writeLine("cue/loop: set cue 0 at 20 s, playing from there");
        break;
    case 1:
    {
        // Moving to 60 s makes the jump visible: one that did nothing would leave the log near 60
        // instead of 20.00.
        deck.setPosition((std::int64_t)(60.0 * deck.sourceSampleRate.load()));
        writeLine("cue/loop: jumped away to " + fixedNumber(deck.getPositionSeconds(), 2) + " s");
        const bool jumped = deck.jumpToCue(0);
        writeLine("cue/loop: jumpToCue(0) -> " + okOrFailed(jumped) + ", now at " +
                  fixedNumber(deck.getPositionSeconds(), 2) + " s" + "  (expected 20.00)");
        break;
    }
    case 2:
    {
        const bool looped = deck.setBeatLoop(4.0);
        const auto loop = deck.getLoop();
        // Four beats of 60 / tempo seconds each are 240 / tempo, so 2.000 s at 120 BPM.
        const double expected = tempo > 0.0 ? 240.0 / tempo : 0.0;
        writeLine("cue/loop: setBeatLoop(4) -> " + okOrFailed(looped) + ", length " + fixedNumber(lengthOf(loop), 3) +
                  " s" + "  (expected " + fixedNumber(expected, 3) + " s at " + fixedNumber(tempo, 1) + " BPM)");
        break;
    }
    case 3:
    {
        const auto before = deck.getLoop();
        deck.halveLoop();
        const auto after = deck.getLoop();
        writeLine("cue/loop: halveLoop " + fixedNumber(lengthOf(before), 3) + " -> " + fixedNumber(lengthOf(after), 3) +
                  " s" + ", beats " + fixedNumber(after.lengthBeats, 2));
        break;
    }
    case 4:
    {
        deck.doubleLoop();
        deck.doubleLoop();
        const auto loop = deck.getLoop();
        writeLine("cue/loop: doubled twice -> " + fixedNumber(lengthOf(loop), 3) + " s, beats " +
                  fixedNumber(loop.lengthBeats, 2));
        break;
    }
    case 5:
        deck.clearLoop();
        writeLine("cue/loop: loop released, playback should run on");
        break;
    default:
        writeLine("cue/loop: test complete");
        cueLoopTestActive = false;
        break;
    }
}

void MainWindow::advancePitchTest()
{
    const int finished = pitchTestStep;
    pitchTestStep = finished + 1;
    // Rows are numbered 0 to 4. Once row 4 has been measured there is nothing left to set up, and
    // returning here keeps the index below inside the table.
    if (finished >= pitchRowCount - 1)
    {
        writeLine("pitch test: complete");
        pitchTestActive = false;
        return;
    }

    const auto& row = pitchRows[pitchTestStep];
    deck1->setKeylock(row.keylock);
    deck1->setPitch(row.cents);
    deck1->setPosition(0);
    writeLine(juce::String());
    writeLine("pitch test step " + juce::String(pitchTestStep) + ": " + juce::String(juce::roundToInt(row.cents)) +
              " cents, keylock " + (row.keylock ? "ON" : "OFF") + "  -> expect " + row.expectation);

    // The next tick measures this row alone.
    pitchTestZeroCrossings.exchange(0);
    pitchTestSamples.exchange(0);
    // Read after the move to 0, so that the jump back does not count as playback in the next speed
    // figure.
    pitchTestLastPosition = deck1->getPositionSeconds();
    pitchTestLastTimeMs = juce::Time::currentTimeMillis();
}

void MainWindow::logWaveformTable()
{
    deck1->waitForAnalysis();
    const auto data = deck1->getWaveform();
    if (data == nullptr)
        return;
    const int slices = data->numSlices;
    if (slices <= 0)
    {
        writeLine("waveform: empty");
        return;
    }

    const double length = deck1->getTrackLengthSeconds();
    writeLine(juce::String());
    writeLine("=== waveform analysis (" + juce::String(slices) + " slices, peak " +
              zorvan::fixedNumber(data->peakLevel, 3) + ") ===");
    writeLine("   time |  peak |   rms |   LOW |   MID |  HIGH | dominant");
    // 1200 slices give 12 rows of 100. Fewer than 12 would give a group of 0, so they are shown
    // one slice per row: 7 slices make 7 rows.
    int group = slices / waveformRows;
    if (group < 2)
        group = 1;
    for (int row = 0; row < waveformRows && row * group < slices; ++row)
    {
        const int from = row * group;
        const int to = std::min(from + group, slices);
        // The left maximum is the start value for the right plane, so the column shows the louder
        // channel.
        const float peak = largestOf(data->peakR, from, to, largestOf(data->peakL, from, to, 0.0f));
        const double low = meanOf(data->low, from, to);
        const double mid = meanOf(data->mid, from, to);
        const double high = meanOf(data->high, from, to);
        // The time is that of the row's first slice: slice 300 of 1200 in a 240 s track reads 60.0
        // s.
        writeLine(cell(from * length / slices, 1, 7) + "s |" + cell(peak, 3, 6) + " |" +
                  cell(meanOf(data->rmsL, from, to), 3, 6) + " |" + cell(low, 3, 6) + " |" + cell(mid, 3, 6) + " |" +
                  cell(high, 3, 6) + " | " + dominantBand(low, mid, high));
    }
    writeLine("=== end waveform ===");
    writeLine(juce::String());
}
