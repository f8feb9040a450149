/*
 * Checks the log that time-critical threads post to and the atomic helpers that keep peaks. Posted
 * lines wait in a queue of fixed size until the message thread writes them, by timer, by flush or
 * in the destructor, so the tests post first, then pump or flush, and only then look at the
 * captured log. The peak test runs raising and taking threads against each other.
 */
#include "engine/foundation/RealtimeLog.h"
#include "engine/foundation/AtomicPeak.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <thread>

namespace zorvan
{
namespace
{
// The timer thread the log's drain starts goes before static destruction.
const bool frameworkShutdown = (testkit::shutDownFrameworkAfterTests(), true);

// Uses the constant above so that it does not count as unused, then runs the message loop until
// the condition holds or time runs out.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    (void)frameworkShutdown;
    return testkit::pumpMessagesUntil(done, timeoutMs);
}
} // namespace

// Lines made on another thread reach the log only from the message thread, whole and in
// their order; the timer writes them without being asked.
TEST(RealtimeLog, LinesFromAnotherThreadAreWrittenByTheMessageThreadInOrder)
{
    // Creating the message manager here makes the test's thread the message thread.
    juce::MessageManager::getInstance();
    testkit::LogCapture log;
    const auto messageThread = std::this_thread::get_id();
    std::vector<std::thread::id> writers;
    // A logger that keeps the id of the thread each line is written on, not the text.
    struct ThreadNoting : juce::Logger
    {
        std::vector<std::thread::id>* seen = nullptr;
        void logMessage(const juce::String&) override { seen->push_back(std::this_thread::get_id()); }
    };

    RealtimeLog realtime;
    std::thread producer(
        [&]
        {
            realtime.post("Deck 2: ", "play");
            realtime.post("Deck 2: ", "pause");
            realtime.post("sampler: the chosen source gave no audio to record");
        });
    producer.join();
    // The message loop has not run since the posts, so the timer had no chance to write yet.
    EXPECT_TRUE(log.lines().isEmpty()) << "nothing is written on the posting thread";

    ASSERT_TRUE(pumpUntil([&] { return log.lines().size() == 3; }, 2000)) << log.text();
    EXPECT_EQ(log.lines(), (juce::StringArray{"Deck 2: play", "Deck 2: pause",
                                              "sampler: the chosen source gave no audio to record"}));

    ThreadNoting noting;
    noting.seen = &writers;
    // The line is posted from a short-lived thread and flushed from this one, so the id noted
    // tells which of the two wrote it.
    juce::Logger::setCurrentLogger(&noting);
    std::thread([&] { realtime.post("Deck 1: play"); }).join();
    realtime.flush();
    // Puts the capture back before the local logger goes out of scope, or the global pointer would
    // be left dangling.
    juce::Logger::setCurrentLogger(&log);
    ASSERT_EQ(writers.size(), 1u);
    EXPECT_EQ(writers[0], messageThread);
}

TEST(RealtimeLog, LongLinesAreCutAndAFullQueueCountsWhatItLost)
{
    testkit::LogCapture log;
    {
        RealtimeLog realtime;
        // With the prefix the line would be 306 characters. All are ASCII, so the length in
        // characters equals the limit in bytes.
        const std::string longText(300, 'x');
        EXPECT_TRUE(realtime.post("start ", longText.c_str()));
        realtime.flush();
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_EQ(log.lines()[0].length(), RealtimeLog::maxLineBytes);
        EXPECT_TRUE(log.lines()[0].startsWith("start xxx"));
        log.clear();

        int accepted = 0;
        for (int line = 0; line < 70; ++line)
            accepted += realtime.post(("line " + std::to_string(line)).c_str()) ? 1 : 0;
        // The queue takes 64 of the 70 lines, 0 to 63, and refuses the last 6. The flush then
        // writes 65 lines, the extra one giving the number lost.
        EXPECT_EQ(accepted, 64);
        realtime.flush();
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 65);
        EXPECT_EQ(lines[0], "line 0");
        EXPECT_EQ(lines[63], "line 63");
        EXPECT_EQ(lines[64], "log: 6 line(s) from the audio thread were lost");
        log.clear();

        realtime.post("said just before the end");
    }
    EXPECT_EQ(log.lines(), juce::StringArray{"said just before the end"}) << "the destructor writes what is left";
}

// Two threads raise a peak while a third keeps taking it; one raise in the middle is the
// largest of all. It must show in some take: a raise never overwrites a larger value.
TEST(AtomicPeak, NoRaisedPeakIsLostAgainstOtherRaisesAndTakes)
{
    std::atomic<float> peak{0.0f};
    std::atomic<float> lowest{1.0f};
    std::atomic<bool> raising{true};
    float largestTaken = 0.0f;
    float smallestTaken = 1.0f;
    std::thread taker(
        [&]
        {
            while (raising.load())
            {
                // The exchange takes the value and resets it in one step, so a raise cannot slip
                // in between and be wiped out.
                largestTaken = std::max(largestTaken, peak.exchange(0.0f));
                smallestTaken = std::min(smallestTaken, lowest.exchange(1.0f));
            }
        });
    const auto raiser = [&](int seed, bool raisesTheExtremes)
    {
        juce::Random random(seed);
        for (int i = 0; i < 200000; ++i)
        {
            const bool extreme = raisesTheExtremes && i == 100000;
            // Ordinary raises stay below 0.9 and ordinary lows at 0.1 or above, so 0.95 and 0.05
            // each occur once and can be recognised.
            raiseAtomic(peak, extreme ? 0.95f : random.nextFloat() * 0.9f);
            lowerAtomic(lowest, extreme ? 0.05f : 0.1f + random.nextFloat() * 0.9f);
        }
    };
    std::thread first(raiser, 1, true);
    std::thread second(raiser, 2, false);
    first.join();
    second.join();
    raising.store(false);
    taker.join();
    // The taker may have stopped before the last raises, so what remains is collected here. The
    // join makes it fine to touch the plain floats from this thread.
    largestTaken = std::max(largestTaken, peak.exchange(0.0f));
    smallestTaken = std::min(smallestTaken, lowest.exchange(1.0f));
    EXPECT_EQ(largestTaken, 0.95f);
    EXPECT_EQ(smallestTaken, 0.05f);
}
} // namespace zorvan
