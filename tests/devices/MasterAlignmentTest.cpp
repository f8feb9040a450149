#include "engine/devices/MasterAlignment.h"

#include <gtest/gtest.h>

using namespace zorvan;

namespace
{
AlignmentSlot slot(int latency, const char* name)
{
    return {true, latency, name};
}
constexpr int maxDelay = 24000; // 500 ms at 48 kHz
} // namespace

TEST(MasterAlignment, HoldsTheEarlyDestinationsBackToTheLatest)
{
    struct Case
    {
        std::array<AlignmentSlot, 5> master;
        AlignmentSlot headphones;
        std::array<int, 5> delays;
        const char* state;
        bool levelWithHeadphones;
    };
    const Case cases[] = {
        // The master on the main card, a mirror on a second card 1024 frames deep.
        {{slot(0, "Main"), slot(1024, "USB")}, {}, {1024, 0, 0, 0, 0}, "Main +21.3 ms", false},
        // Both on the main card: nothing plays late.
        {{slot(0, "Main"), slot(0, "Main")}, {}, {}, "single", false},
        // One destination only.
        {{slot(1024, "USB")}, {}, {}, "single", false},
        // The cue 200 ms late on a Bluetooth headset: the master waits for it.
        {{slot(0, "Main")}, slot(9600, "Ear Pods"), {9600, 0, 0, 0, 0}, "Main +200.0 ms", true},
        // More than the ring holds is capped and marked.
        {{slot(0, "Main"), slot(30000, "Far")}, {}, {maxDelay, 0, 0, 0, 0}, "Main +500.0 ms (capped)", false},
        // Two late destinations of equal depth are already level with each other.
        {{slot(512, "A"), AlignmentSlot{}, slot(512, "B")}, {}, {}, "already level", false},
        // Three destinations at three depths.
        {{slot(0, "Main"), slot(480, "Mid"), slot(960, "Far")},
         {},
         {960, 480, 0, 0, 0},
         "Main +20.0 ms, Mid +10.0 ms",
         false},
    };
    for (const auto& c : cases)
    {
        const auto plan = MasterAlignment::plan(c.master, c.headphones, 48000.0, maxDelay);
        EXPECT_EQ(plan.stateText, c.state);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(plan.delays[i], c.delays[i]) << c.state << " destination " << i;
        EXPECT_EQ(plan.levelWithHeadphones, c.levelWithHeadphones) << c.state;
    }
}
