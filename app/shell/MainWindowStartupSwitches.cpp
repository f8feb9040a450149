#include "app/shell/MainWindow.h"

#include "app/selftest/ConnectionSelfTests.h"
#include "app/selftest/MeasurementSelfTests.h"
#include "app/selftest/PanelSelfTests.h"
#include "engine/foundation/SecretStore.h"
#include "engine/library/NameFromFile.h"
#include "engine/services/StreamingUriSelfTest.h"
#include "engine/services/TrackMatch.h"
#include "engine/timecode/TimecodeGenerator.h"

namespace
{
juce::String environment(const char* name, const juce::String& whenUnset = "0")
{
    return juce::SystemStats::getEnvironmentVariable(name, whenUnset);
}

bool switchedOn(const char* name)
{
    return environment(name) == "1";
}
} // namespace

// The start-up switches, in their fixed order. Each test works on objects of its own and
// returns; none stops start-up. The checks of the library import and export and the
// screenshot runs join this list together with the parts they check.
void MainWindow::readStartupSwitches()
{
    if (switchedOn("ZORVAN_EQ_TEST"))
        zorvan::runEqResponseTest();

    cueLoopTestActive = switchedOn("ZORVAN_CUE_TEST");
    dvsWatch = switchedOn("ZORVAN_DVS_WATCH");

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

    if (const auto minutes = environment("ZORVAN_TIMECODE_WRITE").getDoubleValue(); minutes > 0.0)
    {
        const auto file = zorvan::TimecodeGenerator::getDefaultControlSignalFile();
        if (zorvan::TimecodeGenerator::writeControlSignal(file, minutes, 44100.0, 0.5f))
            zorvan::TimecodeGenerator::verifyControlSignal(file);
    }

    if (switchedOn("ZORVAN_MP3_TEST"))
        zorvan::runMp3Test();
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
    if (switchedOn("ZORVAN_ROUTING_TEST"))
        zorvan::runRoutingTest(48000.0);
    if (switchedOn("ZORVAN_DRIFT_TEST"))
        zorvan::runDriftTest();
    if (switchedOn("ZORVAN_SOURCE_TEST"))
        zorvan::runSourceProtocolTest();
    if (switchedOn("ZORVAN_RTMP_TEST"))
        zorvan::runRtmpTest();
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
