/*
 * Feeds a MemoryWatch made-up log lines and resident sizes at chosen times, then compares the
 * verdict of its check with a table of expected results. No program runs and no time passes, so a
 * run of 15 minutes is a handful of calls. The sampler's share reaches the watch only as text, so
 * the log line of each state comes before the memory sample it belongs to. A second test covers
 * the parsing of those lines alone.
 */
#include "bench/soak/MemoryWatch.h"

#include <gtest/gtest.h>

using namespace zorvan::soak;

namespace
{
constexpr juce::int64 MB = 1024 * 1024;

// Prints one decimal, so a size with finer steps than 0.1 MB would not come back exactly when
// parsed.
juce::String holdLine(double megabytes)
{
    return "sampler: slot 101 loaded from a.wav (60.0 s); the slots hold " + juce::String(megabytes, 1) +
           " MB of sample audio";
}
} // namespace

// The memory check of a long run: resident memory at the end within 10 % of its size five
// minutes in, besides the sample audio the user loaded into the sampler meanwhile. The
// 15-minute run that taught this grew from 313 to 354 MB, and two minute-long samples
// (44 MB) loaded after the reference were all of it.
TEST(SoakMemoryWatch, GrowthBesidesTheSamplersAudioFailsTheRun)
{
    // The expected changeBySelf is resident growth less sampler growth, divided by the resident
    // size at the reference: 313 to 354 MB with 46 MB of samples loaded gives (41 - 46) / 313.
    // With judged false, within must still be true, and changeBySelf is not compared.
    struct Case
    {
        const char* name;
        double samplerAtReferenceMB, samplerAtEndMB;
        double residentAtReferenceMB, residentAtEndMB;
        double endMinutes;
        bool judged, within;
        double changeBySelf;
    };
    for (const auto& c : {
             Case{"steady", 1.0, 1.0, 300.0, 310.0, 15.0, true, true, 10.0 / 300.0},
             Case{"grew by itself", 1.0, 1.0, 300.0, 340.0, 15.0, true, false, 40.0 / 300.0},
             Case{"grew by the samples loaded", 1.0, 47.0, 313.0, 354.0, 15.0, true, true, -5.0 / 313.0},
             Case{"samples loaded, and a leak too", 1.0, 47.0, 300.0, 380.0, 15.0, true, false, 34.0 / 300.0},
             Case{"shrank after clearing samples", 47.0, 1.0, 354.0, 310.0, 15.0, true, true, 2.0 / 354.0},
             Case{"too short for a reference", 1.0, 1.0, 300.0, 400.0, 5.5, false, true, 0.0},
         })
    {
        MemoryWatch watch;
        watch.logLine(holdLine(c.samplerAtReferenceMB));
        watch.sample(30000.0, (juce::int64)(250.0 * MB)); // before the reference: not used
        // Half a second past the five-minute mark, so the reference must be this sample's own
        // time, 300.5 s, and not the mark.
        watch.sample(5.0 * 60000.0 + 500.0, (juce::int64)(c.residentAtReferenceMB * MB));
        // Names no sampler size, so it must leave the last known one standing.
        watch.logLine("output: peak -3.5 dBFS  master -3.5 dBFS");
        watch.logLine(holdLine(c.samplerAtEndMB));
        watch.sample(c.endMinutes * 60000.0, (juce::int64)(c.residentAtEndMB * MB));

        const auto result = watch.check(5.0 * 60000.0);
        EXPECT_EQ(result.referenceSeconds > 0.0, c.judged) << c.name;
        EXPECT_EQ(result.withinLimit, c.within) << c.name;
        if (c.judged)
        {
            EXPECT_NEAR(result.referenceSeconds, 300.5, 1e-9) << c.name;
            EXPECT_NEAR(result.changeBySelf, c.changeBySelf, 1e-3) << c.name;
            EXPECT_EQ(result.sampleAudioAtEnd - result.sampleAudioAtReference,
                      (juce::int64)std::llround((c.samplerAtEndMB - c.samplerAtReferenceMB) * MB))
                << c.name;
        }
    }
}

TEST(SoakMemoryWatch, ReadsOnlyTheSamplersHoldLines)
{
    EXPECT_EQ(MemoryWatch::sampleAudioBytesIn(holdLine(22.0)), 22 * MB);
    // Emptied slots are a real reading of 0, distinct from the -1 below for a line that gives no
    // size.
    EXPECT_EQ(MemoryWatch::sampleAudioBytesIn("sampler: slot 3 cleared; the slots hold 0.0 MB of sample audio"), 0);
    EXPECT_EQ(MemoryWatch::sampleAudioBytesIn("sampler: take kept in slot 2; the slots hold 5.5 MB of sample audio"),
              (juce::int64)(5.5 * MB));
    EXPECT_EQ(MemoryWatch::sampleAudioBytesIn("sampler: slot 101 added"), -1);
    // The wording alone is not enough: the line must also come from the sampler.
    EXPECT_EQ(MemoryWatch::sampleAudioBytesIn("Deck 1: the slots hold 3.0 MB of sample audio"), -1);
    EXPECT_EQ(MemoryWatch::sampleAudioBytesIn("sampler: the slots hold lots MB of sample audio"), -1);
}
