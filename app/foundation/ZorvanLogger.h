#pragma once

#include <juce_core/juce_core.h>

// The application's logger: every line of the program reaches it through
// juce::Logger::writeToLog. Each message is echoed to standard output and appended as
// one line, ended by CR LF, to "zorvan-deck.log" in the data folder. No time stamp and
// no level are added. The file is emptied when the logger is built, so it always holds
// exactly one run.
//
// Threading: any thread. Appends are serialised so that lines never interleave.
class ZorvanLogger : public juce::Logger
{
public:
    ZorvanLogger();
    ~ZorvanLogger() override;

    void logMessage(const juce::String& message) override;

    const juce::File& getLogFile() const { return logFile; }

private:
    juce::File logFile;
};
