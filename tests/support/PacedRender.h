#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvan
{
class DeckProcessor;
}

namespace zorvan::testkit
{
// Stands in for the sound card: renders every prepared deck block by block on its own
// thread at wall-clock pace (a block every blockSize / sampleRate seconds), while the
// test's message loop runs the screen's timers. The pace matters to anything timed on
// the message thread: rendering faster would stretch every timed change of speed.
//
// While recording, each deck's left channel is appended to its own buffer, block for
// block, so sample i of every buffer belongs to the same moment.
class PacedRender
{
public:
    PacedRender(std::vector<DeckProcessor*> decks, double sampleRate, int blockSize);
    ~PacedRender();

    // Clears the recordings and records from the next block on.
    void startRecording();
    void stopRecording();
    // A copy of deck index i's recording so far (the order given to the constructor).
    std::vector<float> recording(size_t deck) const;
    std::int64_t blocksRendered() const { return blocks.load(); }

    const double sampleRate;
    const int blockSize;

private:
    void run();

    std::vector<DeckProcessor*> decks;
    std::atomic<bool> running{true};
    std::atomic<bool> recordingOn{false};
    std::atomic<std::int64_t> blocks{0};
    mutable std::mutex recordingLock;
    std::vector<std::vector<float>> recordings;
    std::thread thread;
};

// Onsets of the clicks in a recording: the first sample whose magnitude reaches the
// threshold after at least `quietSeconds` below it.
std::vector<std::int64_t> clickOnsets(const std::vector<float>& samples, double sampleRate, float threshold = 0.05f,
                                      double quietSeconds = 0.06);

// For each onset of `reference`, the signed distance in samples to the nearest onset of
// `other` (other minus reference); references with no onset of `other` within
// maxDistance samples are skipped.
std::vector<std::int64_t> onsetOffsets(const std::vector<std::int64_t>& reference,
                                       const std::vector<std::int64_t>& other, std::int64_t maxDistance);
} // namespace zorvan::testkit
