#pragma once

#include "engine/deck/DeckProcessor.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <mutex>
#include <vector>

// Offline rendering of a deck block by block, with no sound card, plus the small
// pieces every deck test needs: a message loop to pump, a log capture and fixtures.
namespace zorvan::decktest
{
constexpr double deviceRate = 48000.0;
constexpr int blockSize = 512;

// Runs posted messages on this thread until the predicate holds or the time is up.
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs);

// Renders seconds of audio (whole blocks) into a stereo buffer.
juce::AudioBuffer<float> render(DeckProcessor& deck, int numSamples, int block = blockSize);

// Gives the reader thread time to fill its read-ahead after a load or a seek.
void settle(int milliseconds = 400);

// The lines logged while the object lives. One capturing logger is installed for the
// whole process and never removed, because decks log from their own threads (loads,
// analysis) and swapping the framework's logger under them would race.
class LogCapture
{
public:
    LogCapture();
    bool contains(const juce::String& text) const;
    int count(const juce::String& text) const;
    juce::StringArray lines() const;

private:
    int firstLine = 0;
};

// Installs the process-wide capturing logger (first call only).
void installLogCapture();

// A deck prepared at 48 kHz / 512 with a track written into a temporary folder.
struct DeckFixture
{
    DeckFixture();
    juce::File writeTrack(const juce::String& name, const juce::AudioBuffer<float>& audio,
                          double sampleRate = deviceRate);
    bool load(const juce::File& file);

    testkit::TempFolder folder;
    std::unique_ptr<DeckProcessor> deck;
};

// A ramp that never repeats a value within a few seconds, so any misplaced sample shows.
juce::AudioBuffer<float> uniqueRamp(double seconds, double sampleRate);
} // namespace zorvan::decktest
