#pragma once

#include "tests/support/Fixtures.h"
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <functional>

namespace zorvan::testkit
{
// A fresh folder under the test's private HOME, removed when the object goes.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& path() const { return folder; }
    juce::File file(const juce::String& relativePath) const { return folder.getChildFile(relativePath); }

private:
    juce::File folder;
};

// Fails the calling test when HOME is not a private temporary folder, so that no test
// ever touches a real user's data folders.
void expectPrivateHome();

// Dominant frequency of a signal, by counting positive-going zero crossings with linear
// interpolation between samples; good to a fraction of a hertz on clean tones.
double measureFrequency(const float* samples, int count, double sampleRate);

double rms(const float* samples, int count);

// Polls the condition every 10 ms until it holds or the time is up; true when it held. For
// what another thread or process brings about.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Delivers posted calls on the calling thread (which becomes the message thread) until
// the condition holds or the time is up; true when it held. For tests without windows.
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs);

// The lines that begin with the prefix, in their order.
juce::StringArray linesStartingWith(const juce::StringArray& lines, const juce::String& prefix);

// Ends the framework's timer thread and message manager when the test run ends, before
// static destruction, so no thread of theirs outlives what it uses. Once is enough; later
// calls do nothing.
void shutDownFrameworkAfterTests();
} // namespace zorvan::testkit
