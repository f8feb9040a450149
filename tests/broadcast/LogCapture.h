#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::testkit
{
// Installs itself as the JUCE logger for its lifetime and keeps every line, so a test
// can check what a component logged from any thread.
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }

    juce::StringArray lines() const
    {
        const juce::ScopedLock held(lock);
        return captured;
    }

    bool contains(const juce::String& text) const
    {
        for (const auto& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

    void clear()
    {
        const juce::ScopedLock held(lock);
        captured.clear();
    }

protected:
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock held(lock);
        captured.add(message);
    }

private:
    juce::CriticalSection lock;
    juce::StringArray captured;
};
} // namespace zorvan::testkit
