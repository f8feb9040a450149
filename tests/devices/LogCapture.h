/*
 * Collects log messages under a mutex, so a test can inspect them while other threads are still
 * logging.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace zorvan::testkit
{
// Installs itself as JUCE's logger for its lifetime and keeps every line.
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    // Must be uninstalled before the object goes, or JUCE would keep logging through a dangling
    // pointer; no earlier logger is restored.
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }

    juce::StringArray lines() const
    {
        const std::lock_guard<std::mutex> guard(mutex);
        // Returns a copy made under the lock, which callers can walk without holding it.
        return captured;
    }

    bool contains(const juce::String& line) const { return lines().contains(line); }

    bool anyStartsWith(const juce::String& prefix) const
    {
        for (const auto& line : lines())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        captured.clear();
    }

protected:
    void logMessage(const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard(mutex);
        captured.add(message);
    }

private:
    mutable std::mutex mutex;
    juce::StringArray captured;
};
} // namespace zorvan::testkit
