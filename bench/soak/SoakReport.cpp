/*
 * Prints the finished figures of a run as text, each line led by "soak: ", from the seed and the
 * actions down to the verdict. It only formats: apart from a few ratios and differences worked out
 * for display, the values are taken as the run left them, and printing changes none of them.
 * Shares and changes are held as fractions and multiplied by 100 here.
 */
#include "bench/soak/SoakReport.h"

namespace zorvan::soak
{
namespace
{
// Uses the same 1024 * 1024 as MemoryWatch, so these figures can be set beside the ones in the
// program's log.
juce::String megabytes(juce::int64 bytes)
{
    return juce::String((double)bytes / (1024.0 * 1024.0), 1) + " MB";
}
} // namespace

void SoakReport::print(std::ostream& out) const
{
    const auto line = [&out](const juce::String& text) { out << "soak: " << text << "\n"; };
    line("seed " + juce::String(seed) + ", " + juce::String(minutes, 1) + " min of use, " + juce::String(actions) +
         " actions (" + juce::String(actionsPerMinute(), 1) + " per minute), " + juce::String(skipped) + " skipped");
    line("action log " + actionLog.getFullPathName());
    juce::StringArray counts;
    for (const auto& [name, count] : actionCounts)
        counts.add(name + " " + juce::String(count));
    line("actions: " + counts.joinIntoString(", "));
    line("windows seen: " + windowsSeen.joinIntoString(", "));
    // The two times at the end double as flags: a negative one means it did not happen and leaves
    // its phrase out, while 0 counts as happened.
    line("answering: " + juce::String(mapRequests) + " screen requests, slowest answer " +
         juce::String(slowestAnswerMs, 0) + " ms, " + juce::String(unanswered) +
         " unanswered, longest use without a deck line " + juce::String(longestDeckSilenceSeconds, 1) + " s" +
         (stoppedAnsweringAtSeconds >= 0.0
              ? ", STOPPED ANSWERING THE DECKS (seen at " + juce::String(stoppedAnsweringAtSeconds, 1) + " s)"
              : "") +
         (endedEarlyAtSeconds >= 0.0 ? ", ENDED EARLY at " + juce::String(endedEarlyAtSeconds, 1) + " s" : ""));
    line("end: exit code " + juce::String(exitCode) + ", last log line \"" + lastLogLine + "\", crash report " +
         (crashReport ? "YES" : "none") + ", X server lost " + (xServerLost ? "YES" : "no") + ", sanitizer reports " +
         juce::String(sanitizerReports) + (firstSanitizerLine.isNotEmpty() ? " (" + firstSanitizerLine + ")" : ""));
    // The difference is the header's length minus the rendered time, so 60.00 s recorded against
    // 59.50 s rendered shows 0.50, and a recording that lacks audio shows a negative number. The
    // clock time stands apart because a device that skips cycles renders less than real time.
    for (const auto& r : recordings)
        line("recording " + r.file + ": header " + (r.headerMatchesData ? "matches its data" : "DOES NOT MATCH") +
             ", " + juce::String(r.headerSeconds, 2) + " s recorded, " + juce::String(r.renderedSeconds, 2) +
             " s rendered meanwhile (difference " + juce::String(r.headerSeconds - r.renderedSeconds, 2) + " s), " +
             juce::String(r.wallSeconds, 2) + " s on the clock");
    if (recordings.empty())
        line("recordings: none");
    // The stream can hold only what was rendered, so the connected time is scaled by the rendered
    // share: 600 s at 0.98 gives 588 s to compare with the audio received. One kbps is 1000 / 8 =
    // 125 bytes per second, so 128 kbps should come to 16000. Without any audio the rate is
    // printed as 0 instead of dividing by zero.
    line("listener: " + juce::String(listener.connectedSeconds, 1) + " s connected, " +
         juce::String(listener.audioSeconds, 1) + " s of audio (" +
         juce::String(listener.connectedSeconds * renderedShare, 1) + " s rendered) in " +
         juce::String(listener.bytes) + " bytes (" +
         juce::String(listener.audioSeconds > 0.0 ? listener.bytes / listener.audioSeconds : 0.0, 0) +
         " bytes per second of audio at " + juce::String(listener.bitrateKbps) + " kbps, " +
         juce::String(listener.bitrateKbps * 125) + " expected), longest gap " +
         juce::String(listener.longestGapSeconds, 2) + " s, " + juce::String(listener.reconnections) +
         " reconnections, \"" + listener.head + "\"");
    line("library: integrity_check " + integrityCheck + ", " + juce::String(cratesMade.size()) + " crates made, " +
         (cratesMissing.isEmpty() ? juce::String("none missing") : "MISSING " + cratesMissing.joinIntoString(", ")));
    // A reference time of 0 means that there was no reference sample, so only the end size can be
    // told. The first percentage includes the sampler's audio and the last one leaves it out; a
    // large first with a small last points to loaded samples.
    if (memoryReferenceSeconds > 0.0)
        line("memory: " + megabytes(memoryAtReference) + " resident at " +
             juce::String(memoryReferenceSeconds / 60.0, 1) + " min, " + megabytes(memoryAtEnd) + " at the end (" +
             juce::String(100.0 * (double)(memoryAtEnd - memoryAtReference) /
                              (double)std::max<juce::int64>(1, memoryAtReference),
                          1) +
             " %); the sampler's slots hold " + megabytes(sampleAudioAtReference) + " then " +
             megabytes(sampleAudioAtEnd) + " of sample audio, the rest changed by " +
             juce::String(100.0 * memoryChangeBySelf, 1) + " %");
    else
        line("memory: " + megabytes(memoryAtEnd) +
             " resident at the end (the run is too short for the five-minute reference)");
    // The uncertainty is printed beside the share because log lines are timed by the poll that
    // found them, which can be later than their writing.
    line("device: the program rendered " + juce::String(100.0 * renderedShare, 2) + " % of real time (within " +
         juce::String(100.0 * renderedShareUncertainty, 2) + " %, as the log could be timed)");
    line("xruns: " + juce::String(xrunsReported) + " in the program's diagnostics, " + juce::String(xrunsJackLog) +
         " in the JACK server's log, " + juce::String(skippedBlocks) + " blocks skipped");
    // The verdict printed here rests on `failures` alone. Words such as MISSING or DOES NOT MATCH
    // above do not change it by themselves, so a new check has to add its own entry to that list
    // to show up as a failure.
    line(failures.isEmpty() ? juce::String("PASSED") : "FAILED: " + failures.joinIntoString("; "));
}
} // namespace zorvan::soak
