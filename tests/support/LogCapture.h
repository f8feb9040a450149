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
        lines.add(message);
    }

    juce::StringArray all() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return lines;
    }

    bool contains(const juce::String& fragment) const
    {
        for (const auto& line : all())
            if (line.contains(fragment))
                return true;
        return false;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }

private:
    mutable std::mutex lock;
    juce::StringArray lines;
};
} // namespace zorvan::testkit
