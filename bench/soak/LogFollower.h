#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace zorvan::soak
{
// Reads the program's log as it grows, and times its diagnostics lines by when they
// arrive: every four seconds the program logs how many audio blocks it rendered, which
// tells how much of the time the audio device gave it cycles. A JACK dummy server
// without real-time priority on a loaded machine skips cycles of a client that is late
// (counted as xruns); the audio it did render is what recordings and the stream can hold.
//
// Threading: one owner thread.
class LogFollower
{
public:
    explicit LogFollower(const juce::File& logFile);

    // Reads the lines added since the last call; nowMs is the caller's clock.
    void poll(double nowMs);

    // The share of real time the program rendered audio for between the two times
    // (diagnostics that arrived within them); 1 when it cannot tell. A line is timed by
    // the poll that found it, so it was written up to one poll gap earlier: `uncertainty`,
    // when given, gets how far off the share can be for that at the first and last line.
    double renderedShare(double fromMs, double toMs, double* uncertainty = nullptr) const;

    // Called with every whole line as it arrives (the poll's time with it).
    std::function<void(double nowMs, const juce::String& line)> onLine;

    double sampleRate() const { return rate; }
    int blockSize() const { return block; }

private:
    juce::File file;
    juce::int64 readUpTo = 0;
    juce::String partialLine;
    double rate = 48000.0;
    int block = 512;
    struct Diagnostics
    {
        double arrivedMs;
        int blocks;
        double pollGapMs; // since the poll before the one that found it
    };
    double lastPollMs = -1.0;
    std::vector<Diagnostics> diagnostics;
};
} // namespace zorvan::soak
