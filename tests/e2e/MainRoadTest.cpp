#include "engine/foundation/DataFolders.h"
#include "tests/e2e/JackRecorder.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowCloseRequest.h"

#include <juce_dsp/juce_dsp.h>

using namespace zorvan;
using namespace zorvan::e2e;

// The whole program on its main road: started from a folder of its own whose `tracks`
// folder holds one generated track, it opens the private JACK server's device, loads and
// plays that track on deck 1, writes its diagnostics, and the JACK graph carries the
// track out of it; then the window's close request ends it cleanly.
namespace
{
constexpr double rate = 48000.0;
constexpr double trackSeconds = 30.0;
constexpr double recordSeconds = 3.0;

// Two different chords, one per side, over independent noise: the chords keep each
// side's sound recognisable, the noise makes its position in the track unique.
juce::AudioBuffer<float> mainRoadTrack()
{
    const auto left = fixtures::chord({57, 64}, trackSeconds, rate, 1, 0.3f);
    const auto right = fixtures::chord({62, 69}, trackSeconds, rate, 1, 0.3f);
    const auto hiss = fixtures::noise(trackSeconds, rate, 2, 0.1f, 5);
    juce::AudioBuffer<float> track(2, left.getNumSamples());
    track.copyFrom(0, 0, left, 0, 0, left.getNumSamples());
    track.copyFrom(1, 0, right, 0, 0, right.getNumSamples());
    track.addFrom(0, 0, hiss, 0, 0, hiss.getNumSamples());
    track.addFrom(1, 0, hiss, 1, 0, hiss.getNumSamples());
    return track;
}

// Where the excerpt sits in the signal, and how alike the two are there (normalised
// cross-correlation, 1 for a scaled copy).
struct Match
{
    int lag = -1;
    double correlation = 0.0;
};

double correlationAt(const float* signal, const float* excerpt, int count)
{
    double product = 0.0, signalEnergy = 0.0, excerptEnergy = 0.0;
    for (int i = 0; i < count; ++i)
    {
        product += (double)signal[i] * excerpt[i];
        signalEnergy += (double)signal[i] * signal[i];
        excerptEnergy += (double)excerpt[i] * excerpt[i];
    }
    return signalEnergy > 0.0 && excerptEnergy > 0.0 ? product / std::sqrt(signalEnergy * excerptEnergy) : 0.0;
}

// Searches every lag of the signal at once through the FFT, then measures the best one
// exactly in the time domain.
Match findExcerpt(const float* signal, int signalLength, const float* excerpt, int excerptLength)
{
    int order = 1;
    while ((1 << order) < signalLength + excerptLength)
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> a((size_t)size * 2, 0.0f), b((size_t)size * 2, 0.0f);
    std::copy(signal, signal + signalLength, a.begin());
    std::copy(excerpt, excerpt + excerptLength, b.begin());
    fft.performRealOnlyForwardTransform(a.data());
    fft.performRealOnlyForwardTransform(b.data());
    for (int bin = 0; bin < size; ++bin)
    {
        const std::complex<float> x(a[(size_t)bin * 2], a[(size_t)bin * 2 + 1]);
        const std::complex<float> y(b[(size_t)bin * 2], b[(size_t)bin * 2 + 1]);
        const auto product = x * std::conj(y);
        a[(size_t)bin * 2] = product.real();
        a[(size_t)bin * 2 + 1] = product.imag();
    }
    fft.performRealOnlyInverseTransform(a.data());

    std::vector<double> energyBefore((size_t)signalLength + 1, 0.0);
    for (int i = 0; i < signalLength; ++i)
        energyBefore[(size_t)i + 1] = energyBefore[(size_t)i] + (double)signal[i] * signal[i];
    Match best;
    double bestScore = 0.0;
    for (int lag = 0; lag + excerptLength <= signalLength; ++lag)
    {
        const double energy = energyBefore[(size_t)(lag + excerptLength)] - energyBefore[(size_t)lag];
        if (energy <= 0.0)
            continue;
        const double score = a[(size_t)lag] / std::sqrt(energy);
        if (score > bestScore)
        {
            bestScore = score;
            best.lag = lag;
        }
    }
    if (best.lag >= 0)
        best.correlation = correlationAt(signal + best.lag, excerpt, excerptLength);
    return best;
}

// The number in a diagnostics line that follows the label, e.g. "peak " or "deck1 ".
double numberAfter(const juce::String& line, const juce::String& label)
{
    return line.fromFirstOccurrenceOf(label, false, false).trimStart().getDoubleValue();
}

} // namespace

TEST(MainRoad, PlaysTheTrackOfItsTracksFolderOutOfTheJackDeviceAndShutsDownCleanly)
{
    testkit::expectPrivateHome();
    ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty());
    ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("JACK_DEFAULT_SERVER", {}).isNotEmpty());
    dataDirectory().deleteRecursively();

    testkit::TempFolder stage;
    ASSERT_TRUE(stageProgram(stage.path()));
    const auto track = mainRoadTrack();
    ASSERT_TRUE(stage.file("tracks").createDirectory());
    ASSERT_TRUE(fixtures::writeWav(stage.file("tracks/main-road.wav"), track, rate));

    // The JACK server's device, even on a machine whose sound cards come first.
    ::setenv("ZORVAN_DEVICE", "system", 1);

    RunningProgram app;
    ASSERT_TRUE(app.start(stage.file("zorvan-deck"), 60000)) << "it never started, or another instance ran throughout";
    ASSERT_TRUE(app.waitForLine("Deck 1: play", 60000)) << logLines().joinIntoString("\n");

    // What the program sends to its JACK device, recorded by a client of our own that
    // joins only now, so the program's device scan never saw it.
    testkit::JackRecorder recorder;
    ASSERT_TRUE(recorder.open("zorvan-e2e-recorder", 2, (int)(recordSeconds * rate))) << recorder.lastError;
    juce::StringArray programPorts;
    ASSERT_TRUE(app.waitFor(
        [&]
        {
            programPorts = recorder.outputPorts("^JUCEJack:out_[12]$");
            return programPorts.size() == 2;
        },
        10000))
        << "the program's JACK ports: " << recorder.outputPorts(".*").joinIntoString(", ");
    programPorts.sort(false);
    ASSERT_TRUE(recorder.connect(programPorts)) << recorder.lastError;
    ASSERT_TRUE(recorder.record(20000)) << recorder.lastError;

    // Two diagnostics lines after the play line show sound and a deck that moves.
    const auto diagnosticsAfterPlay = []
    {
        const auto lines = logLines();
        juce::StringArray found;
        for (int i = indexOf(lines, "Deck 1: play") + 1; i < lines.size(); ++i)
            if (lines[i].startsWith("output: peak "))
                found.add(lines[i]);
        return found;
    };
    ASSERT_TRUE(app.waitFor([&] { return diagnosticsAfterPlay().size() >= 2; }, 20000))
        << logLines().joinIntoString("\n");

    const auto lines = logLines();
    const auto all = lines.joinIntoString("\n");
    // The road in order: start-up, library, device list, device running, track found and
    // played, routing, then the diagnostics.
    EXPECT_TRUE(lines[0].startsWith("ZORVAN DECK v") && lines[0].endsWith(" starting")) << all;
    int at = 0;
    const auto library = "library: " + dataDirectory().getChildFile("library.db").getFullPathName();
    for (const juce::String& prefix :
         {juce::String("Log file: "), juce::String("machine: "), juce::String("console: "),
          library + " (0 tracks known)", juce::String("ZORVAN DECK - Available Audio Devices ("),
          juce::String("ZORVAN_DEVICE: using system"),
          juce::String("Audio engine RUNNING at 48000 Hz, block 512  [JACK]  "),
          juce::String("Found 1 file(s) in tracks/"), juce::String("Deck 1: play"), juce::String("routing: "),
          juce::String("output: peak ")})
    {
        const int next = indexOf(lines, prefix, at);
        EXPECT_GE(next, at) << "\"" << prefix << "\" missing or out of order in\n" << all;
        if (next >= 0)
            at = next + 1;
    }
    const auto running = lines[indexOf(lines, "Audio engine RUNNING")];
    EXPECT_TRUE(running.matchesWildcard("Audio engine RUNNING at 48000 Hz, block 512  [JACK]  * in / 2 out", false))
        << running;

    const auto diagnostics = diagnosticsAfterPlay();
    double lastPosition = -1.0;
    for (const auto& line : diagnostics)
    {
        EXPECT_GT(numberAfter(line, "output: peak "), -100.0) << line;
        EXPECT_TRUE(line.contains(" dBFS  master ")) << line;
        const double position = numberAfter(line, "deck1 ");
        EXPECT_GT(position, lastPosition) << "deck 1 stands still: " << diagnostics.joinIntoString("\n");
        // Four seconds of the device's clock between two lines play four seconds of track.
        if (lastPosition >= 0.0)
        {
            EXPECT_NEAR(position - lastPosition, 4.0, 0.8) << diagnostics.joinIntoString("\n");
        }
        EXPECT_NEAR(numberAfter(line, "s / "), trackSeconds, 0.05) << line;
        lastPosition = position;
    }

    // The recording is the track: each side found in its own side of the track, at one
    // and the same place. A late cycle of the unprivileged dummy server may tear one
    // stretch of the recording, so the best of four half-second stretches counts.
    const auto& recording = recorder.recording();
    const int excerptLength = (int)(rate / 2);
    int bestStart = 0;
    Match sides[2];
    for (int excerptStart = recording.getNumSamples() - 4 * excerptLength; excerptStart < recording.getNumSamples();
         excerptStart += excerptLength)
    {
        const auto left = findExcerpt(track.getReadPointer(0), track.getNumSamples(),
                                      recording.getReadPointer(0, excerptStart), excerptLength);
        if (left.correlation > sides[0].correlation)
        {
            sides[0] = left;
            bestStart = excerptStart;
        }
    }
    sides[1] = findExcerpt(track.getReadPointer(1), track.getNumSamples(), recording.getReadPointer(1, bestStart),
                           excerptLength);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_GT(testkit::rms(recording.getReadPointer(channel, bestStart), excerptLength), 0.05)
            << "channel " << channel << " is silent";
        EXPECT_GT(sides[channel].correlation, 0.9) << "channel " << channel;
    }
    EXPECT_NEAR(sides[0].lag, sides[1].lag, 1) << "the two sides are out of step";
    // The other side of the track does not match: the channels are not swapped.
    const auto crossed = findExcerpt(track.getReadPointer(1), track.getNumSamples(),
                                     recording.getReadPointer(0, bestStart), excerptLength);
    EXPECT_LT(crossed.correlation, 0.5);
    std::cout << "recorded excerpt found at " << sides[0].lag / rate << " s of the track, correlation "
              << sides[0].correlation << " / " << sides[1].correlation << ", crossed " << crossed.correlation
              << std::endl;

    // The window's close request ends the program, its shutdown line last.
    ASSERT_TRUE(testkit::requestWindowClose("ZORVAN DECK"));
    ASSERT_TRUE(app.waitFor([&] { return !app.process->isRunning(); }, 30000));
    EXPECT_EQ(app.process->exitCode(), 0);
    const auto finalLines = logLines();
    ASSERT_FALSE(finalLines.isEmpty());
    EXPECT_EQ(finalLines[finalLines.size() - 1], "ZORVAN DECK shutting down") << finalLines.joinIntoString("\n");
    // Standard output carried the same road.
    EXPECT_TRUE(app.output.toString().contains("Found 1 file(s) in tracks/"));
}
