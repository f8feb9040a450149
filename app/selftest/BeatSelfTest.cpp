/*
 * Runs the beat detector over a folder of audio files and logs a table comparing each detected
 * tempo with the one in the file's name. beatTestFiles collects the input, expectedTempoOf reads
 * the target, and runBeatTestIn does the detection, the verdicts and the final tally. runBeatTest
 * is the same run on the program's own folder.
 */
#include "app/selftest/MeasurementSelfTests.h"

#include "app/selftest/SelfTestReport.h"
#include "engine/analysis/BeatDetector.h"
#include "engine/formats/AudioFormats.h"
#include "engine/foundation/DataFolders.h"

#include <cmath>
#include <memory>

namespace zorvan
{
namespace
{
// One more than the 30 characters a file name is cut to, so a blank always stands before it.
constexpr int fileColumnWidth = 31;

juce::Array<juce::File> beatTestFiles(const juce::File& home)
{
    juce::Array<juce::File> files;
    for (const auto* folderName : {"beattest", "tracks"})
    {
        // A missing folder is passed over, so either one alone is enough. Subfolders are not
        // searched.
        const auto folder = home.getChildFile(folderName);
        if (folder.isDirectory())
            files.addArray(folder.findChildFiles(juce::File::findFiles, false, "*.wav;*.flac;*.mp3",
                                                 juce::File::FollowSymlinks::yes));
    }
    struct ByFullPath
    {
        static int compareElements(const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compare(b.getFullPathName());
        }
    } byFullPath;
    // Sorting by full path keeps the table's order the same from run to run, whatever order the
    // file system lists.
    files.sort(byFullPath);
    return files;
}

// "bpm-" followed by the tempo: the digits of the name are the expected tempo (so
// "bpm-128.5" expects 1285; names carry whole tempos). 0 when the name states none.
double expectedTempoOf(const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    if (!name.startsWithIgnoreCase("bpm-"))
        return 0.0;
    return name.retainCharacters("0123456789").getDoubleValue();
}

juce::String candidateList(const BeatDetector::Result& result)
{
    using selftest::fixed;
    juce::String line = "        candidates:";
    for (const auto& [bpm, strength] : result.candidates)
        line << " " << fixed(bpm, 1) << "(" << fixed(strength, 2) << ")";
    return line;
}
} // namespace

void runBeatTest()
{
    runBeatTestIn(executableDirectory());
}

void runBeatTestIn(const juce::File& programFolder)
{
    using namespace selftest;
    const auto files = beatTestFiles(programFolder);
    if (files.isEmpty())
    {
        log("beat test: nothing to analyse");
        return;
    }

    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    log({});
    log("=== beat detection ===");
    // The file column is as wide as its cells, so the titles stand over their values.
    log(padLeft("file", fileColumnWidth) + " | expect | detect |  error | conf | verdict");

    int analysed = 0, passes = 0;
    for (const auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader == nullptr)
        {
            // Unreadable files are skipped before the count goes up, so they don't appear in the
            // final tally.
            log("  " + file.getFileName() + ": unreadable");
            continue;
        }
        // A fresh detector for each file, so nothing carries over from the one before.
        BeatDetector detector;
        const auto result = detector.detect(*reader, 0.0);
        ++analysed;

        const double expected = expectedTempoOf(file);
        const double detected = result.bpm;
        double error = 0.0;
        juce::String verdict = "-";
        // A verdict needs both tempos. Otherwise the row shows "-" and an error of 0, yet the file
        // still counts as analysed: three files, one of them without a tempo in its name, can
        // reach 2/3 at best.
        if (expected > 0.0 && detected > 0.0)
        {
            error = detected - expected;
            // The limit is included: for an expected 128, a detected 126.0 passes and 125.9 fails.
            const bool within = std::abs(error) <= 2.0;
            verdict = within ? "PASS" : "FAIL";
            passes += within ? 1 : 0;
        }
        log(padLeft(file.getFileName().substring(0, 30), fileColumnWidth) + " |" + cell(expected, 1, 7) + " |" +
            cell(detected, 1, 7) + " |" + cell(error, 1, 7) + " |" + cell(result.confidence, 2, 5) + " | " + verdict);
        log(candidateList(result));
    }

    log("=== " + juce::String(passes) + "/" + juce::String(analysed) + " within +/-2 BPM ===");
    log({});
}
} // namespace zorvan
