// A looping deck as it leaves the program: the main window opens the private JACK dummy
// server's device and renders on JACK's clock, four decks play (the others kept off the
// master by their faders), deck 1 loops, and a JACK client of the test records the
// master from the program's output ports. The capture never falls silent.
#include "tests/shell/MainWindowTestAccess.h"

#include "engine/foundation/DataFolders.h"
#include "tests/e2e/JackRecorder.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/JackDevices.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zorvan;

namespace
{
constexpr double rate = 48000.0; // the private server's rate
constexpr double beat = 0.5;     // 120 BPM
constexpr int silentRun = 16;    // noise never holds still this long; a dropout is ~500 samples
constexpr int period = 512;      // the private server's period

using testkit::desktopIsEmpty;
using testkit::jackDeviceId;

// The silent runs of a capture. A cycle the program missed altogether (an xrun, which the
// device reports; the dummy server runs without real-time priority, so a busy machine
// causes them) leaves exactly one period of silence on a period boundary; a jump that
// found no audio leaves silence from the jump to the end of its block, anywhere.
struct Silences
{
    int missedCycles = 0;
    int elsewhere = 0;
    int longestElsewhere = 0;
    int at = -1;
};

Silences silentRuns(const juce::AudioBuffer<float>& capture)
{
    Silences found;
    for (int channel = 0; channel < capture.getNumChannels(); ++channel)
    {
        int run = 0;
        for (int i = 0; i <= capture.getNumSamples(); ++i)
        {
            if (i < capture.getNumSamples() && std::abs(capture.getSample(channel, i)) < 1.0e-6f)
            {
                ++run;
                continue;
            }
            const int start = i - run;
            if (run >= silentRun && start % period == 0 && run % period == 0)
                found.missedCycles += channel == 0 ? run / period : 0;
            else if (run >= silentRun)
            {
                ++found.elsewhere;
                if (run > found.longestElsewhere)
                {
                    found.longestElsewhere = run;
                    found.at = start;
                }
            }
            run = 0;
        }
    }
    return found;
}
} // namespace

TEST(JackLoopCapture, ALoopingDeckHeardThroughJackNeverFallsSilent)
{
    testkit::expectPrivateHome();
    testkit::ensureGuiEnvironment();
    testkit::LogCapture log;
    dataDirectory().createDirectory();
    const auto noise = dataDirectory().getChildFile("loop-noise.wav");
    const auto drums = dataDirectory().getChildFile("loop-drums.wav");
    ASSERT_TRUE(fixtures::writeWav(noise, fixtures::noise(60.0, rate, 2, 0.3f), rate));
    ASSERT_TRUE(fixtures::writeWav(drums, fixtures::drumPattern(124.0, 60.0, rate, 0.1, 0.05f), rate));
    {
        MainWindow window("ZORVAN DECK");
        MainWindowTestAccess engine(window);
        engine.cancelEngineStart();
        engine.makeDeviceManager();
        engine.devices().scanDevices(true);
        const auto id = jackDeviceId(engine.devices());
        ASSERT_GE(id, 0) << log.text();
        ASSERT_TRUE(window.openAudioDevice(id)) << log.text();
        engine.restoreRouting();

        for (int n = 1; n <= 4; ++n)
        {
            ASSERT_TRUE(engine.deck(n).loadTrack((n == 1 ? noise : drums).getFullPathName().toStdString()));
            if (n > 1)
                engine.mixer().setDeckLevel(n - 1, 0.0f);
        }
        engine.deck(2).setKeylock(true);
        engine.deck(2).setPitch((float)(1200.0 * std::log2(1.06)));
        engine.deck(3).setStemLevel(3, 0.2f);
        engine.deck(1).setPosition((std::int64_t)(10.0 * rate));
        testkit::runMessageLoopFor(300);
        for (int n = 1; n <= 4; ++n)
            engine.deck(n).play();
        testkit::runMessageLoopFor(500);

        testkit::JackRecorder recorder;
        ASSERT_TRUE(recorder.open("zorvan-loop-capture", 2, (int)(10.0 * rate))) << recorder.lastError;
        const auto programPorts = recorder.outputPorts("^JUCEJack:out_[12]$");
        ASSERT_EQ(programPorts.size(), 2) << recorder.outputPorts(".*").joinIntoString(", ");
        ASSERT_TRUE(recorder.connect(programPorts)) << recorder.lastError;
        engine.deck(1).takeLateStarts();

        struct Loop
        {
            const char* what;
            double beats;
        };
        for (const auto& loop : {Loop{"a 1-beat loop, 20 wraps", 1.0}, Loop{"a 1/4-beat loop, 80 wraps", 0.25}})
        {
            const double in = std::floor(engine.deck(1).getPositionSeconds() / beat) * beat;
            engine.deck(1).setLoop(in, in + loop.beats * beat);
            engine.deck(1).setLoopActive(true);
            engine.devices().takeLoadReport();
            ASSERT_TRUE(recorder.record(30000)) << recorder.lastError;
            const auto report = engine.devices().takeLoadReport();
            const auto silences = silentRuns(recorder.recording());
            std::cout << loop.what << ": " << silences.missedCycles << " missed cycle(s) (" << report.xruns
                      << " xrun(s) reported), " << silences.elsewhere << " other silent run(s)" << std::endl;
            EXPECT_EQ(silences.elsewhere, 0)
                << loop.what << ": " << silences.longestElsewhere << " silent samples at " << silences.at;
            EXPECT_LE(silences.missedCycles, report.xruns) << loop.what;
            EXPECT_EQ(engine.deck(1).takeLateStarts(), 0) << loop.what;
            engine.deck(1).clearLoop();
        }
    }
    testkit::runMessageLoopUntil(desktopIsEmpty, 5000);
}
