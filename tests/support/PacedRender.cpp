/*
 * Plays a set of decks at the speed of a clock and finds clicks in what they produced. The
 * constructor starts a thread that takes one block from each deck, keeps the left channel while
 * recording is on, then sleeps until the next block is due. The test's thread steers it through
 * atomic flags and copies the recordings out under a mutex. The two free functions then turn such
 * copies into onset positions and pair the onsets of two decks.
 */
#include "tests/support/PacedRender.h"

#include "engine/deck/DeckProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zorvan::testkit
{
PacedRender::PacedRender(std::vector<DeckProcessor*> decksToRender, double rate, int block)
    : sampleRate(rate), blockSize(block), decks(std::move(decksToRender)), recordings(decks.size())
{
    thread = std::thread([this] { run(); });
}

PacedRender::~PacedRender()
{
    // The loop looks at this flag once per block, so the join waits for the block in hand and its
    // sleep; the decks must live until then.
    running = false;
    thread.join();
}

void PacedRender::startRecording()
{
    const std::lock_guard<std::mutex> hold(recordingLock);
    for (auto& buffer : recordings)
    {
        buffer.clear();
        buffer.reserve((size_t)(sampleRate * 60.0));
    }
    recordingOn = true;
}

void PacedRender::stopRecording()
{
    recordingOn = false;
}

std::vector<float> PacedRender::recording(size_t deck) const
{
    const std::lock_guard<std::mutex> hold(recordingLock);
    return deck < recordings.size() ? recordings[deck] : std::vector<float>{};
}

void PacedRender::run()
{
    juce::AudioBuffer<float> block(2, blockSize);
    const auto period = std::chrono::nanoseconds((std::int64_t)std::llround(1.0e9 * blockSize / sampleRate));
    auto next = std::chrono::steady_clock::now();
    while (running)
    {
        // Read once per block, so all decks keep or skip the same block and their buffers stay
        // aligned.
        const bool keep = recordingOn.load();
        for (size_t i = 0; i < decks.size(); ++i)
        {
            block.clear();
            decks[i]->process(block.getArrayOfWritePointers(), blockSize, 2);
            if (keep)
            {
                const std::lock_guard<std::mutex> hold(recordingLock);
                const float* left = block.getReadPointer(0);
                recordings[i].insert(recordings[i].end(), left, left + blockSize);
            }
        }
        ++blocks;
        next += period;
        // A machine that fell behind catches up at once rather than bunching blocks
        // for ever: the pace is kept from here on.
        const auto now = std::chrono::steady_clock::now();
        if (next < now - 20 * period)
            next = now;
        std::this_thread::sleep_until(next);
    }
}

std::vector<std::int64_t> clickOnsets(const std::vector<float>& samples, double sampleRate, float threshold,
                                      double quietSeconds)
{
    std::vector<std::int64_t> onsets;
    const auto quiet = (std::int64_t)(quietSeconds * sampleRate);
    // Far enough back for a loud sample 0 to count as an onset: 0 - (-quiet - 1) is quiet + 1.
    std::int64_t lastLoud = -quiet - 1;
    for (std::int64_t i = 0; i < (std::int64_t)samples.size(); ++i)
    {
        if (std::abs(samples[(size_t)i]) < threshold)
            continue;
        if (i - lastLoud > quiet)
            onsets.push_back(i);
        lastLoud = i;
    }
    return onsets;
}

std::vector<std::int64_t> onsetOffsets(const std::vector<std::int64_t>& reference,
                                       const std::vector<std::int64_t>& other, std::int64_t maxDistance)
{
    std::vector<std::int64_t> offsets;
    for (const auto at : reference)
    {
        // The search needs `other` in ascending order. For 100 against {90, 104} it finds 104, and
        // 90 is farther away, so the offset is 4; a tie goes to the later onset.
        const auto after = std::lower_bound(other.begin(), other.end(), at);
        std::int64_t best = maxDistance + 1;
        if (after != other.end())
            best = *after - at;
        if (after != other.begin() && std::abs(*(after - 1) - at) < std::abs(best))
            best = *(after - 1) - at;
        if (std::abs(best) <= maxDistance)
            offsets.push_back(best);
    }
    return offsets;
}
} // namespace zorvan::testkit
