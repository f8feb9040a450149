/*
 * Applies each UI mode in turn to the global theme colours and reads them back, expecting one
 * shared palette and two deck colours left untouched.
 */
#include "app/theme/Theme.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
TEST(UiMode, EitherModeSetsTheSameTenColoursAndLeavesTheRest)
{
    EXPECT_EQ(theme::currentMode(), theme::UiMode::easy);
    const auto deck3 = theme::deck3;
    const auto gold = theme::gold;

    // Ends on easy, the mode expected at the start, so the global mode is left as it was found.
    for (const auto mode : {theme::UiMode::pro, theme::UiMode::easy})
    {
        // Hot pink is in neither palette, so the second pass cannot succeed on colours left by the
        // first.
        theme::background = juce::Colours::hotpink;
        theme::accent = juce::Colours::hotpink;
        theme::applyMode(mode);
        EXPECT_EQ(theme::currentMode(), mode);
        const std::pair<juce::Colour, juce::uint32> palette[] = {
            {theme::background, 0xff1a1a1a}, {theme::panel, 0xff232323},  {theme::panelRaised, 0xff2f2f2f},
            {theme::outline, 0xff3d3d3d},    {theme::text, 0xffe4e4e4},   {theme::textDim, 0xff969696},
            {theme::textFaint, 0xff5e5e5e},  {theme::accent, 0xff35b5e5}, {theme::good, 0xff5ac85a},
            {theme::danger, 0xffe04b4b},
        };
        for (const auto& [colour, argb] : palette)
            EXPECT_EQ(colour.getARGB(), argb);
        EXPECT_EQ(theme::deck3, deck3);
        EXPECT_EQ(theme::gold, gold);
    }
}
} // namespace
} // namespace zorvan
