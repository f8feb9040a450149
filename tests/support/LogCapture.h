#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace zorvan::testkit
{
// Installs itself as JUCE's logger for its lifetime and keeps every line, so tests can
// check the exact lines the code under test writes. Any thread.
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }

    void logMessage(const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        captured.add(message);
    }

    juce::StringArray lines() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return captured;
    }

    // True when some line is exactly this text.
    bool hasLine(const juce::String& line) const { return lines().contains(line); }

    // True when some line begins with this text.
    bool anyStartsWith(const juce::String& prefix) const
    {
        for (const auto& line : lines())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    // True when some line contains this text.
    bool contains(const juce::String& fragment) const
    {
        for (const auto& line : lines())
            if (line.contains(fragment))
                return true;
        return false;
    }

    // Every line, joined by newlines.
    juce::String text() const { return lines().joinIntoString("\n"); }

    // How many lines contain the fragment.
    int count(const juce::String& fragment) const
    {
        int found = 0;
        for (const auto& line : lines())
            if (line.contains(fragment))
                ++found;
        return found;
    }

    // Waits up to timeoutMs for a line containing the fragment.
    bool waitFor(const juce::String& fragment, int timeoutMs) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        while (!contains(fragment))
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;
            juce::Thread::sleep(20);
        }
        return true;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard(lock);
        captured.clear();
    }

private:
    mutable std::mutex lock;
    juce::StringArray captured;
};
} // namespace zorvan::testkit
