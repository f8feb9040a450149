#include "app/panels/mixer/PeakMeterPair.h"

#include <gtest/gtest.h>
#include <thread>

using zorvan::PeakMeterPair;

TEST(PeakMeterPair, KeepsTheLoudestSampleOnEachSideUntilTaken)
{
    PeakMeterPair meter;
    meter.raise(0.25f, 0.5f);
    meter.raise(0.75f, 0.125f);
    meter.raise(0.5f, 0.25f);
    float left = -1.0f;
    float right = -1.0f;
    meter.take(left, right);
    EXPECT_FLOAT_EQ(left, 0.75f);
    EXPECT_FLOAT_EQ(right, 0.5f);

    meter.take(left, right);
    EXPECT_FLOAT_EQ(left, 0.0f);
    EXPECT_FLOAT_EQ(right, 0.0f);
}

TEST(PeakMeterPair, ARaiseRacingATakeIsNeverLost)
{
    // The audio thread raises rising values while the screen takes; every value shows in
    // some take, so the largest taken equals the largest raised.
    PeakMeterPair meter;
    constexpr int steps = 200000;
    std::thread audio(
        [&meter]
        {
            for (int i = 1; i <= steps; ++i)
                meter.raise((float)i, (float)i);
        });
    float largest = 0.0f;
    for (int i = 0; i < 1000; ++i)
    {
        float left = 0.0f;
        float right = 0.0f;
        meter.take(left, right);
        largest = std::max(largest, left);
    }
    audio.join();
    float left = 0.0f;
    float right = 0.0f;
    meter.take(left, right);
    largest = std::max(largest, left);
    EXPECT_FLOAT_EQ(largest, (float)steps);
}
