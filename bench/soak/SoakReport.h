#pragma once

#include "bench/soak/StreamListener.h"

#include <juce_core/juce_core.h>

#include <map>
#include <ostream>
#include <vector>

namespace zorvan::soak
{
// Every figure of a soak run, and the checks it failed.
struct SoakReport
{
    juce::uint32 seed = 0;
    double minutes = 0.0; // of random use
    int actions = 0;      // gestures made
    int skipped = 0;      // picks whose gesture did nothing after all
    std::map<juce::String, int> actionCounts;
    juce::StringArray windowsSeen; // "<class>:<title>"
    juce::File actionLog;

    // Alive and answering.
    int mapRequests = 0;
    double slowestAnswerMs = 0.0;
    int unanswered = 0; // requests the program did not answer within its time
    double endedEarlyAtSeconds = -1.0;
    double stoppedAnsweringAtSeconds = -1.0; // when the decks' log lines stopped under use
    double longestDeckSilenceSeconds = 0.0;  // the longest stretch of use without a deck line

    // The end.
    int exitCode = -1;
    juce::String lastLogLine;
    bool crashReport = false;
    bool xServerLost = false;
    int sanitizerReports = 0;
    juce::String firstSanitizerLine;

    struct Recording
    {
        juce::String file;
        double wallSeconds = 0.0;     // from the REC click that started it to the one that stopped it
        double renderedSeconds = 0.0; // the audio the program rendered meanwhile (as the stream carried it)
        double headerSeconds = 0.0;   // what its header counts
        bool headerMatchesData = false;
    };
    std::vector<Recording> recordings;

    StreamListener::Figures listener;

    juce::String integrityCheck;
    juce::StringArray cratesMade;    // every crate and smart crate seen during the run
    juce::StringArray cratesMissing; // of those, not in the library at the end

    double memoryReferenceSeconds = 0.0; // when the reference was taken; 0: run too short
    juce::int64 memoryAtReference = 0, memoryAtEnd = 0;
    juce::int64 sampleAudioAtReference = 0, sampleAudioAtEnd = 0; // held in the sampler's slots
    double memoryChangeBySelf = 0.0;                              // the change without the sampler's audio, a fraction

    double renderedShare = 1.0;            // of real time the device gave the program cycles for
    double renderedShareUncertainty = 0.0; // how far off that share can be, from the log's timing
    int xrunsReported = 0;                 // the program's diagnostics lines
    int skippedBlocks = 0;                 // blocks the render lock turned away
    int xrunsJackLog = 0;                  // the JACK server's own log

    juce::StringArray failures;

    bool passed() const { return failures.isEmpty(); }
    double actionsPerMinute() const { return minutes > 0.0 ? actions / minutes : 0.0; }
    void print(std::ostream& out) const;
};
} // namespace zorvan::soak
