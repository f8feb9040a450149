/*
 * Gives tests a private scratch folder, signal measurements, waits with a time limit and an
 * orderly end to the framework. The folder lies under HOME, which expectPrivateHome checks.
 * waitUntil only sleeps and looks again, while pumpMessagesUntil also runs the message queue,
 * which calls posted to the message thread need.
 */
#include "tests/support/TestSupport.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own dispatch step on this platform (defined in juce_events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zorvan::testkit
{
TempFolder::TempFolder()
{
    const auto home = juce::File(juce::SystemStats::getEnvironmentVariable("HOME", "/tmp"));
    folder = home.getChildFile("tmp").getNonexistentChildFile("case", "", false);
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

void expectPrivateHome()
{
    const auto marker = juce::SystemStats::getEnvironmentVariable("ZORVAN_TEST_HOME", {});
    ASSERT_TRUE(marker.isNotEmpty()) << "tests must run through scripts/run-isolated";
    // Comparing the two also catches a marker inherited while HOME points elsewhere. ASSERT leaves
    // only this function, so the caller carries on after a failure.
    ASSERT_EQ(marker, juce::SystemStats::getEnvironmentVariable("HOME", {}));
}

double measureFrequency(const float* samples, int count, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < count; ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            // The share of the step passed before zero is reached: from -1 to 3 it is -1 / -4 =
            // 0.25.
            const double fraction = samples[i - 1] / (double)(samples[i - 1] - samples[i]);
            const double at = (i - 1) + fraction;
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    // The first crossing only sets the start, so whole periods are counted: crossings at 10, 110
    // and 210 give 2 * 48000 / 200 = 480 Hz at 48 kHz. Fewer than two leave no period to measure.
    if (crossings == 0)
        return 0.0;
    return crossings * sampleRate / (last - first);
}

double rms(const float* samples, int count)
{
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double)samples[i] * samples[i];
    return std::sqrt(sum / count);
}
namespace
{
class FrameworkShutdown : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // These objects go first, as their destructors may still use the message manager.
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};
} // namespace

void shutDownFrameworkAfterTests()
{
    // The static registers the environment on the first call only; GoogleTest then owns and
    // deletes it.
    static const auto* const environment = ::testing::AddGlobalTestEnvironment(new FrameworkShutdown);
    (void)environment;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        // The condition may have come true during the last sleep, so it is asked once more.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::Thread::sleep(10);
    }
    return true;
}

bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Sleeps only when the queue is empty, so a backlog runs without pauses.
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

juce::StringArray linesStartingWith(const juce::StringArray& lines, const juce::String& prefix)
{
    juce::StringArray found;
    for (const auto& line : lines)
        if (line.startsWith(prefix))
            found.add(line);
    return found;
}
} // namespace zorvan::testkit
