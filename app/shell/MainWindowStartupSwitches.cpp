/*
 * Reads the environment once during start-up and turns each switch into an immediate self-test
 * call, a flag or setting on the window, or a scheduled run. Values go through three small
 * readers: an exact "1", anything but "0", or the raw text where the value itself matters. The
 * calls run one after another in the caller's thread, so a slow test holds up those after it.
 * Tests that take the window's library are skipped when it is null.
 */
#include "app/shell/MainWindow.h"

#include "app/selftest/ConnectionSelfTests.h"
#include "app/selftest/IdentifyJob.h"
#include "app/selftest/LibrarySelfTests.h"
#include "app/selftest/MeasurementSelfTests.h"
#include "app/selftest/PanelSelfTests.h"
#include "engine/foundation/SecretStore.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/import/NameFromFile.h"
#include "engine/services/http/TrackMatch.h"
#include "engine/services/streaming/StreamingUriSelfTest.h"
#include "engine/timecode/TimecodeGenerator.h"

namespace
{
juce::String environment(const char* name, const juce::String& whenUnset = "0")
{
    // The fallback replaces only a variable that is not set; one set to empty text comes back
    // empty.
    return juce::SystemStats::getEnvironmentVariable(name, whenUnset);
}

bool switchedOn(const char* name)
{
    // An exact text match: "true", "01" or "1 " leaves the switch off.
    return environment(name) == "1";
}

// The not-zero form: anything but "0" (unset reads as "0"); the mode words are read
// again by the tests themselves.
bool notZero(const char* name)
{
    // A variable set to empty text counts as on here, unlike in switchedOn.
    return environment(name) != "0";
}
} // namespace

// The start-up switches, in their fixed order. Each test works on objects of its own and
// returns, except the import, the CDJ export, reparse and identify, which work on the
// window's library; none stops start-up. The screenshot and action runs are only
// scheduled here: they need the finished window.
void MainWindow::readStartupSwitches()
{
    if (switchedOn("ZORVAN_EQ_TEST"))
        zorvan::runEqResponseTest();
    if (switchedOn("ZORVAN_IMPORT") && library != nullptr)
        zorvan::runSeratoImportTest(*library);

    cueLoopTestActive = switchedOn("ZORVAN_CUE_TEST");
    dvsWatch = switchedOn("ZORVAN_DVS_WATCH");

    // The value is searched for deck digits: "2" follows deck 2 only, "12" both. Unset gives empty
    // text, which turns following off for both.
    const auto follow = environment("ZORVAN_DVS_ON", {});
    setTimecodeFollow(1, follow.contains("1"));
    setTimecodeFollow(2, follow.contains("2"));
    if (follow.isNotEmpty())
        juce::Logger::writeToLog("dvs: following timecode on deck(s) " + follow + " from startup");

    if (switchedOn("ZORVAN_LIMIT_TEST"))
        zorvan::runLimiterTest();
    if (switchedOn("ZORVAN_BEAT_TEST"))
        zorvan::runBeatTest();
    if (switchedOn("ZORVAN_DVS_TEST"))
        zorvan::runDvsTest();

    // Text that does not start with a number reads as 0.0, so nothing is written; "2.5" asks for
    // 2.5 minutes. The file is verified only after a successful write.
    if (const auto minutes = environment("ZORVAN_TIMECODE_WRITE").getDoubleValue(); minutes > 0.0)
    {
        const auto file = zorvan::TimecodeGenerator::getDefaultControlSignalFile();
        if (zorvan::TimecodeGenerator::writeControlSignal(file, minutes, 44100.0, 0.5f))
            zorvan::TimecodeGenerator::verifyControlSignal(file);
    }

    if (switchedOn("ZORVAN_MP3_TEST"))
        zorvan::runMp3Test();
    if (const auto cdj = environment("ZORVAN_CDJ_TEST"); (cdj == "1" || cdj == "all") && library != nullptr)
        zorvan::runCdjExportTest(*library);
    if (switchedOn("ZORVAN_KEY_TEST"))
        zorvan::runKeyTest();
    if (switchedOn("ZORVAN_SECRET_TEST"))
        zorvan::SecretStore::runSelfTest();
    if (switchedOn("ZORVAN_STREAM_TEST"))
        zorvan::runStreamingUriSelfTest();
    if (switchedOn("ZORVAN_NAME_TEST"))
        zorvan::nameFromFile::runSelfTest();
    if (switchedOn("ZORVAN_MATCH_TEST"))
        zorvan::trackMatch::runSelfTest();
    if (switchedOn("ZORVAN_ABOUT_TEST"))
        zorvan::runAboutTest();
    if (notZero("ZORVAN_REPARSE_TEST") && library != nullptr)
        zorvan::runReparseTest(*library);
    if (notZero("ZORVAN_IDENTIFY_TEST") && library != nullptr)
    {
        // Held by the window, not by this function, so the job outlives the call that receives it
        // by reference.
        identifyJob = std::make_unique<zorvan::IdentifyJob>();
        zorvan::runIdentifyTest(*library, *identifyJob);
    }
    if (switchedOn("ZORVAN_ROUTING_TEST"))
        zorvan::runRoutingTest(48000.0);
    // The steps fire from timers on the message loop, so the tests below finish before the first
    // of them.
    scheduleScreenshotRuns();
    if (switchedOn("ZORVAN_DRIFT_TEST"))
        zorvan::runDriftTest();
    if (switchedOn("ZORVAN_SOURCE_TEST"))
        zorvan::runSourceProtocolTest();
    if (switchedOn("ZORVAN_RTMP_TEST"))
        zorvan::runRtmpTest();
    // The fallback is empty because the "0" default would pass for a clip name and start the test.
    if (const auto clip = environment("ZORVAN_VIDEO_TEST", {}); clip.isNotEmpty())
        zorvan::runVideoTest(clip);
    if (switchedOn("ZORVAN_MIC_TEST"))
        zorvan::runMicTest(48000.0);
    if (switchedOn("ZORVAN_LINEIN_TEST"))
        zorvan::runLineInTest();
    if (switchedOn("ZORVAN_FX_TEST"))
        zorvan::runFxTest();
    if (switchedOn("ZORVAN_SAMPLER_TEST"))
        zorvan::runSamplerTest();
    if (switchedOn("ZORVAN_SETTINGS_TEST"))
        zorvan::runSettingsTest();
}
