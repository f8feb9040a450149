/*
 * Checks the static askHook helper, which calls a std::function hook with the given arguments when
 * it is set and returns the supplied fallback when it is empty. A caller can thus leave a hook
 * unassigned and still get a usable value.
 */
#include "app/view/PerformanceView.h"

#include <gtest/gtest.h>

using zorvan::PerformanceView;

TEST(ViewHooks, AnEmptyHookAnswersItsFallbackAndASetOneIsAsked)
{
    PerformanceView::AudioLoad load;
    std::function<PerformanceView::AudioLoad()> audioLoad;
    load = PerformanceView::askHook(audioLoad, PerformanceView::AudioLoad{});
    EXPECT_EQ(load.load, 0.0f);
    EXPECT_EQ(load.overruns, 0);
    audioLoad = [] { return PerformanceView::AudioLoad{0.5f, 3}; };
    load = PerformanceView::askHook(audioLoad, PerformanceView::AudioLoad{});
    EXPECT_EQ(load.load, 0.5f);
    EXPECT_EQ(load.overruns, 3);

    std::function<juce::String(int)> stationStatus;
    // The fallback comes before the hook's own arguments, so 2 is the station asked about.
    EXPECT_EQ(PerformanceView::askHook(stationStatus, juce::String(), 2), "");
    stationStatus = [](int station) { return "station " + juce::String(station) + " live"; };
    EXPECT_EQ(PerformanceView::askHook(stationStatus, juce::String(), 2), "station 2 live");

    std::function<bool(int)> hasStationPassword;
    EXPECT_FALSE(PerformanceView::askHook(hasStationPassword, false, 1));
    std::function<int()> currentBufferSize;
    EXPECT_EQ(PerformanceView::askHook(currentBufferSize, 0), 0);
}
