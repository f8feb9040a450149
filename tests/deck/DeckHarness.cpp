/*
 * Drives a deck without a sound card: a fixture writes a track and loads it, and render pulls
 * blocks through the deck while one process-wide logger collects what the deck logs. Each
 * LogCapture holds just an index into that shared log, so captures may overlap and still see only
 * lines added after they were built. The fixture installs the logger and creates the message
 * manager before it builds the deck.
 */
#include "tests/deck/DeckHarness.h"

namespace zorvan::decktest
{
namespace
{
// The decks' log hand-over runs on the framework's timers.
const bool frameworkShutdown = (testkit::shutDownFrameworkAfterTests(), true);
} // namespace

bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    (void)frameworkShutdown;
    return testkit::pumpMessagesUntil(done, timeoutMs);
}

juce::AudioBuffer<float> render(DeckProcessor& deck, int numSamples, int block)
{
    juce::AudioBuffer<float> out(2, numSamples);
    out.clear();
    juce::AudioBuffer<float> scratch(2, block);
    // The last block is cut to what is left: 1200 samples at a block of 512 are asked for as 512,
    // 512 and 176.
    for (int done = 0; done < numSamples; done += block)
    {
        const int n = std::min(block, numSamples - done);
        // Without this, a block the deck leaves unwritten would repeat the previous one instead of
        // reading as silence.
        scratch.clear();
        // Faster than real time: the reader gets the time a device would give it.
        deck.waitForReadAhead(n, 500);
        deck.process(scratch.getArrayOfWritePointers(), n, 2);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, done, scratch, c, 0, n);
    }
    return out;
}

void settle(int milliseconds)
{
    juce::Thread::sleep(milliseconds);
}

namespace
{
class CapturingLogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        collected.add(message);
    }

    juce::StringArray since(int first) const
    {
        // The lines are copied under the lock, so a caller can walk the result while other threads
        // go on logging.
        std::lock_guard<std::mutex> lock(mutex);
        juce::StringArray result;
        for (int i = first; i < collected.size(); ++i)
            result.add(collected[i]);
        return result;
    }

    int size() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return collected.size();
    }

private:
    mutable std::mutex mutex;
    juce::StringArray collected;
};

CapturingLogger& capturingLogger()
{
    // Never destroyed: threads that outlive a test may still log.
    static auto* logger = new CapturingLogger();
    return *logger;
}
} // namespace

void installLogCapture()
{
    static const bool installed = []
    {
        juce::Logger::setCurrentLogger(&capturingLogger());
        return true;
    }();
    (void)installed;
}

LogCapture::LogCapture()
{
    installLogCapture();
    firstLine = capturingLogger().size();
}

bool LogCapture::contains(const juce::String& text) const
{
    return count(text) > 0;
}

int LogCapture::count(const juce::String& text) const
{
    // Counts lines, not occurrences: a line holding the text twice adds one.
    int found = 0;
    for (const auto& line : lines())
        if (line.contains(text))
            ++found;
    return found;
}

juce::StringArray LogCapture::lines() const
{
    return capturingLogger().since(firstLine);
}

DeckFixture::DeckFixture()
{
    installLogCapture();
    juce::MessageManager::getInstance();
    deck = std::make_unique<DeckProcessor>(1);
    deck->prepare(deviceRate, blockSize);
}

juce::File DeckFixture::writeTrack(const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto file = folder.file(name);
    EXPECT_TRUE(fixtures::writeWav(file, audio, sampleRate, 24));
    return file;
}

bool DeckFixture::load(const juce::File& file)
{
    const bool ok = deck->loadTrack(file.getFullPathName().toStdString());
    settle();
    return ok;
}

juce::AudioBuffer<float> uniqueRamp(double seconds, double sampleRate)
{
    const int n = (int)(seconds * sampleRate);
    juce::AudioBuffer<float> audio(2, n);
    // Sample 0 is -2000000 / 8388608, about -0.238, and each further sample adds one 24-bit step.
    // The ramp starts over after 4000000 samples, about 83 s at 48 kHz. The right channel is
    // negated, so swapped channels show too.
    for (int i = 0; i < n; ++i)
    {
        // 24-bit values exactly representable in float, distinct per sample.
        const float value = (float)((i % 4000000) - 2000000) / 8388608.0f;
        audio.setSample(0, i, value);
        audio.setSample(1, i, -value);
    }
    return audio;
}
} // namespace zorvan::decktest
