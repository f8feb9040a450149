#include "tests/shell/MainWindowTestAccess.h"

#include "engine/foundation/DataFolders.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zorvan;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numOutputs = 2;

using testkit::desktopIsEmpty;

// A window prepared for 48 kHz blocks of 512 without a sound card, driven the way the
// engine start and the diagnostics tick drive the deck self-tests: one step, then
// audio through the render callback until the next.
class DeckSelfTests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::expectPrivateHome();
        testkit::ensureGuiEnvironment();
        window = std::make_unique<MainWindow>("ZORVAN DECK");
        engine = std::make_unique<MainWindowTestAccess>(*window);
        engine->cancelEngineStart();
        engine->prepareWithoutDevice(rate, blockSize);
    }

    void TearDown() override
    {
        engine.reset();
        window.reset();
        EXPECT_TRUE(testkit::runMessageLoopUntil(desktopIsEmpty, 5000));
        track.deleteFile();
    }

    DeckProcessor& deck() { return engine->deck(1); }

    // Each test's track has a name of its own: the library keeps a track's cues and loop
    // and the deck restores them at the next load.
    void loadAndPlay(const juce::AudioBuffer<float>& audio)
    {
        track = dataDirectory().getChildFile(
            juce::String(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".wav");
        ASSERT_TRUE(fixtures::writeWav(track, audio, rate));
        ASSERT_TRUE(deck().loadTrack(track.getFullPathName().toStdString()));
        deck().play();
    }

    // Renders about this much audio. Each block waits for deck 1's read-ahead, which
    // refills after every jump, as a real-time device gives it time to.
    void render(double seconds)
    {
        const int blocks = (int)std::ceil(seconds * rate / blockSize);
        std::array<std::vector<float>, numOutputs> outputs;
        for (auto& channel : outputs)
            channel.assign(blockSize, 0.0f);
        float* pointers[numOutputs] = {outputs[0].data(), outputs[1].data()};
        for (int i = 0; i < blocks; ++i)
        {
            deck().waitForReadAhead(blockSize, 2000);
            window->renderAudio(nullptr, 0, pointers, numOutputs, blockSize);
        }
    }

    // The read-ahead needs a moment after a jump before its first block is there.
    void settleAfterJump() { juce::Thread::sleep(150); }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowTestAccess> engine;
    juce::File track;
};

// The lines written since `from` that start with the prefix.
juce::StringArray linesStartingWith(const testkit::LogCapture& log, const juce::String& prefix, int from = 0)
{
    juce::StringArray found;
    const auto lines = log.lines();
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].startsWith(prefix))
            found.add(lines[i]);
    return found;
}
} // namespace

TEST_F(DeckSelfTests, TheCueAndLoopStepsMoveDeckOneAndReportWhatTheyMeasured)
{
    // 70 s of clicks at 120 BPM: the jump away to 60 s stays inside the track and a beat
    // lasts exactly half a second.
    loadAndPlay(fixtures::clickTrack(120.0, 70.0, rate, 0.0, 1));
    deck().waitForAnalysis();
    const auto beats = deck().getBeatDetection();
    ASSERT_NE(beats, nullptr);
    ASSERT_NEAR(beats->bpm, 120.0, 1.0);
    const double beatSeconds = 60.0 / beats->bpm;

    testkit::LogCapture log;
    engine->armCueLoopTest();

    window->advanceCueLoopTest();
    EXPECT_TRUE(log.hasLine("cue/loop: set cue 0 at 20 s, playing from there")) << log.text();
    const auto cue = deck().getCue(0);
    EXPECT_TRUE(cue.set);
    EXPECT_DOUBLE_EQ(cue.seconds, 20.0);
    EXPECT_EQ(cue.name, "drop");
    settleAfterJump();
    render(1.0);
    EXPECT_NEAR(deck().getPositionSeconds(), 21.0, 0.05) << "playback runs on from the cue";

    window->advanceCueLoopTest();
    EXPECT_TRUE(log.hasLine("cue/loop: jumped away to 60.00 s")) << log.text();
    EXPECT_TRUE(log.hasLine("cue/loop: jumpToCue(0) -> ok, now at 20.00 s  (expected 20.00)")) << log.text();
    EXPECT_DOUBLE_EQ(deck().getPositionSeconds(), 20.0);
    settleAfterJump();
    render(0.3);

    window->advanceCueLoopTest();
    const auto loop = deck().getLoop();
    EXPECT_TRUE(loop.active);
    EXPECT_EQ(loop.lengthBeats, 4.0);
    EXPECT_NEAR(loop.outSeconds - loop.inSeconds, 4.0 * beatSeconds, 1e-9);
    const auto fourBeats = juce::String(4.0 * beatSeconds, 3);
    EXPECT_TRUE(log.hasLine("cue/loop: setBeatLoop(4) -> ok, length " + fourBeats + " s  (expected " + fourBeats +
                            " s at " + juce::String(beats->bpm, 1) + " BPM)"))
        << log.text();
    // Longer than the loop: the playhead must stay inside it.
    for (int i = 0; i < 6; ++i)
    {
        render(0.5);
        const double position = deck().getPositionSeconds();
        EXPECT_GE(position, loop.inSeconds - 0.02);
        EXPECT_LE(position, loop.outSeconds + 0.02);
    }

    window->advanceCueLoopTest();
    const auto halved = deck().getLoop();
    EXPECT_DOUBLE_EQ(halved.inSeconds, loop.inSeconds);
    EXPECT_NEAR(halved.outSeconds - halved.inSeconds, 2.0 * beatSeconds, 1e-9);
    EXPECT_EQ(halved.lengthBeats, 2.0);
    EXPECT_TRUE(log.hasLine("cue/loop: halveLoop " + fourBeats + " -> " + juce::String(2.0 * beatSeconds, 3) +
                            " s, beats 2.00"))
        << log.text();
    render(0.5);

    window->advanceCueLoopTest();
    const auto doubled = deck().getLoop();
    EXPECT_NEAR(doubled.outSeconds - doubled.inSeconds, 8.0 * beatSeconds, 1e-9);
    EXPECT_EQ(doubled.lengthBeats, 8.0);
    EXPECT_TRUE(log.hasLine("cue/loop: doubled twice -> " + juce::String(8.0 * beatSeconds, 3) + " s, beats 8.00"))
        << log.text();
    render(0.5);

    window->advanceCueLoopTest();
    EXPECT_TRUE(log.hasLine("cue/loop: loop released, playback should run on")) << log.text();
    EXPECT_FALSE(deck().getLoop().active);
    const double released = deck().getPositionSeconds();
    render(1.0);
    EXPECT_NEAR(deck().getPositionSeconds() - released, 1.0, 0.05) << "playback runs on past the old loop";
    EXPECT_TRUE(engine->cueLoopTestRunning());

    window->advanceCueLoopTest();
    EXPECT_TRUE(log.hasLine("cue/loop: test complete")) << log.text();
    EXPECT_FALSE(engine->cueLoopTestRunning());
    EXPECT_TRUE(deck().getCue(0).set) << "the test leaves its cue behind";

    // Seven steps, each with its own lines, in order.
    const auto steps = linesStartingWith(log, "cue/loop: ");
    ASSERT_EQ(steps.size(), 8) << log.text();
    EXPECT_TRUE(steps[0].contains("set cue 0"));
    EXPECT_TRUE(steps[7].contains("test complete"));
}

TEST_F(DeckSelfTests, WithoutATempoTheBeatLoopStepExpectsNothingAndFails)
{
    // Silence has no beats: the step reports the failure instead of a made-up length.
    loadAndPlay(juce::AudioBuffer<float>(1, (int)(70 * rate)));
    deck().waitForAnalysis();
    testkit::LogCapture log;
    engine->armCueLoopTest();
    for (int step = 0; step < 3; ++step)
        window->advanceCueLoopTest();
    EXPECT_TRUE(log.hasLine("cue/loop: setBeatLoop(4) -> FAILED, length 0.000 s  (expected 0.000 s at 0.0 BPM)"))
        << log.text();
    EXPECT_FALSE(deck().getLoop().active);
}

// The pitch steps on a steady 440 Hz sine, measured the way the diagnostics tick does it:
// zero crossings of deck 1's left channel counted by the render callback, and the
// deck's position against the audio rendered.
TEST_F(DeckSelfTests, ThePitchStepsSetEachRowAndTheRenderCallbackMeasuresIt)
{
    loadAndPlay(fixtures::tone(440.0, 8.0, rate, 2, 0.5f));
    testkit::LogCapture log;
    engine->armPitchTest();

    struct Row
    {
        const char* line;
        float cents;
        bool keylock;
        double hertz;
        double speed;
    };
    const Row rows[] = {
        {"pitch test step 0: 0 cents, keylock OFF  -> expect baseline: 440 Hz, 1.00x speed", 0.0f, false, 440.0, 1.0},
        {"pitch test step 1: 1200 cents, keylock OFF  -> expect keylock OFF +1 oct: 880 Hz, 2.00x speed", 1200.0f,
         false, 880.0, 2.0},
        {"pitch test step 2: 1200 cents, keylock ON  -> expect keylock ON  +1 oct: 440 Hz, 2.00x speed", 1200.0f, true,
         440.0, 2.0},
        {"pitch test step 3: -1200 cents, keylock OFF  -> expect keylock OFF -1 oct: 220 Hz, 0.50x speed", -1200.0f,
         false, 220.0, 0.5},
        {"pitch test step 4: -1200 cents, keylock ON  -> expect keylock ON  -1 oct: 440 Hz, 0.50x speed", -1200.0f,
         true, 440.0, 0.5},
    };

    render(0.5); // a position to rewind from
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.line);
        const auto before = juce::Time::currentTimeMillis();
        window->advancePitchTest();
        EXPECT_TRUE(log.hasLine(row.line)) << log.text();
        EXPECT_EQ(deck().getPitch(), row.cents);
        EXPECT_EQ(deck().isKeylockEnabled(), row.keylock);
        EXPECT_LT(deck().getPositionSeconds(), 0.01) << "each row starts from the top";
        EXPECT_EQ(engine->pitchTestStartPosition(), deck().getPositionSeconds());
        EXPECT_GE(engine->pitchTestStartTimeMs(), before);
        EXPECT_EQ(engine->takePitchSamples(), 0) << "the step starts a fresh measurement";

        // Past the read-ahead's refill and the stretcher's latency, then one second.
        settleAfterJump();
        render(0.3);
        engine->takePitchZeroCrossings();
        engine->takePitchSamples();
        const double start = deck().getPositionSeconds();
        render(1.0);
        const int crossings = engine->takePitchZeroCrossings();
        const int samples = engine->takePitchSamples();
        ASSERT_GT(samples, 0);
        const double seconds = samples / rate;
        EXPECT_NEAR(crossings * 0.5 / seconds, row.hertz, row.hertz * 0.02);
        EXPECT_NEAR((deck().getPositionSeconds() - start) / seconds, row.speed, row.speed * 0.05);
        EXPECT_TRUE(engine->pitchTestRunning());
    }

    window->advancePitchTest();
    EXPECT_TRUE(log.hasLine("pitch test: complete")) << log.text();
    EXPECT_FALSE(engine->pitchTestRunning());
    EXPECT_EQ(deck().getPitch(), -1200.0f) << "nothing puts the deck back";
    EXPECT_TRUE(deck().isKeylockEnabled());

    // Each row's line follows an empty line; the end comes once.
    const auto lines = log.lines();
    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].startsWith("pitch test step "))
        {
            EXPECT_TRUE(i > 0 && lines[i - 1].isEmpty()) << lines[i] << " follows [" << lines[i - 1] << "]";
        }
    }
    EXPECT_EQ(log.count("pitch test: complete"), 1);
    render(0.1);
    EXPECT_EQ(engine->takePitchSamples(), 0) << "the render callback stops counting once the test ends";
}

namespace
{
// The cells of a waveform table row: time, peak, rms, LOW, MID, HIGH, dominant.
juce::StringArray cellsOf(const juce::String& row)
{
    auto cells = juce::StringArray::fromTokens(row, "|", "");
    cells.trim();
    return cells;
}
} // namespace

// A second of a low tone, then a second of a high, quieter one: the table's rows follow
// the track in time and name the band that carries it.
TEST_F(DeckSelfTests, TheWaveformTableShowsTwelveRowsOverTheTrack)
{
    auto low = fixtures::tone(100.0, 1.0, rate, 1, 0.5f);
    auto high = fixtures::tone(6000.0, 1.0, rate, 1, 0.25f); // eight samples a cycle: one on the crest
    juce::AudioBuffer<float> audio(1, low.getNumSamples() + high.getNumSamples());
    audio.copyFrom(0, 0, low, 0, 0, low.getNumSamples());
    audio.copyFrom(0, low.getNumSamples(), high, 0, 0, high.getNumSamples());
    loadAndPlay(audio);
    deck().waitForAnalysis();
    const auto data = deck().getWaveform();
    ASSERT_NE(data, nullptr);
    const int slices = data->numSlices;
    ASSERT_GE(slices, 24);

    testkit::LogCapture log;
    window->logWaveformTable();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 17) << log.text(); // empty, title, header, 12 rows, end, empty
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "=== waveform analysis (" + juce::String(slices) + " slices, peak " +
                            juce::String(data->peakLevel, 3) + ") ===");
    EXPECT_NEAR(data->peakLevel, 0.5, 0.01);
    EXPECT_EQ(lines[2], "   time |  peak |   rms |   LOW |   MID |  HIGH | dominant");
    EXPECT_EQ(lines[15], "=== end waveform ===");
    EXPECT_EQ(lines[16], "");

    const int group = slices / 12;
    const double length = deck().getTrackLengthSeconds();
    for (int row = 0; row < 12; ++row)
    {
        const auto& line = lines[3 + row];
        SCOPED_TRACE(line.toStdString());
        const auto cells = cellsOf(line);
        ASSERT_EQ(cells.size(), 7);
        const double time = row * group * length / slices;
        EXPECT_EQ(line.substring(0, 8), juce::String(time, 1).paddedLeft(' ', 7) + "s");
        const double start = time, end = (row + 1) * group * length / slices;
        if (end <= 1.0)
        {
            EXPECT_EQ(cells[6], "LOW");
            EXPECT_NEAR(cells[1].getDoubleValue(), 0.5, 0.01);
            EXPECT_NEAR(cells[2].getDoubleValue(), 0.5 / std::sqrt(2.0), 0.02);
        }
        else if (start >= 1.0)
        {
            EXPECT_EQ(cells[6], "HIGH");
            EXPECT_NEAR(cells[1].getDoubleValue(), 0.25, 0.01);
        }
    }
}

// Fewer than 24 slices: one slice per row, and still no more than twelve rows.
TEST_F(DeckSelfTests, AShortTrackGetsOneSlicePerRow)
{
    loadAndPlay(fixtures::tone(100.0, 0.05, rate, 1, 0.5f));
    deck().waitForAnalysis();
    const auto data = deck().getWaveform();
    ASSERT_NE(data, nullptr);
    ASSERT_GT(data->numSlices, 12);
    ASSERT_LT(data->numSlices, 24);

    testkit::LogCapture log;
    window->logWaveformTable();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 17) << log.text();
    const double sliceSeconds = deck().getTrackLengthSeconds() / data->numSlices;
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(lines[3 + row].substring(0, 8), juce::String(row * sliceSeconds, 1).paddedLeft(' ', 7) + "s");
}
