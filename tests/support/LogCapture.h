#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::testkit
{
// Installs itself as JUCE's current logger for its lifetime and keeps every line, so a
// test can check what was logged (and what never was). Any thread may log into it.
// Header-only, so any test can use it without a build change.
class LogCapture : public juce::Logger
{
public:
    LogCapture() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(previous); }

    juce::StringArray lines() const
    {
        const juce::ScopedLock sl(lock);
        return captured;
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

    void clear()
    {
        const juce::ScopedLock sl(lock);
        captured.clear();
    }

    // Waits up to timeoutMs for a line containing the fragment.
    bool waitFor(const juce::String& fragment, int timeoutMs) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        while (count(fragment) == 0)
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;
            juce::Thread::sleep(20);
        }
        return true;
    }

protected:
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock sl(lock);
        captured.add(message);
    }

private:
    juce::Logger* previous = nullptr;
    mutable juce::CriticalSection lock;
    juce::StringArray captured;
};
} // namespace zorvan::testkit
