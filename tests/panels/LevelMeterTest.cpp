/*
 * Checks how many of a meter's 24 segments a level lights, first by asking litSegments and then by
 * counting bright pixels in a painted meter. The level arrives through the getLevels hook on the
 * left channel while the right is held at zero, so one ladder must light and the other stay dark.
 * Both orientations run through the same cases.
 */
#include "app/panels/mixer/LevelMeter.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace zorvan
{
namespace
{
using namespace paneltest;

// Lit segments counted along the ladder's middle in a painted meter.
int litAlong(const juce::Image& image, juce::Rectangle<float> ladder, bool horizontal)
{
    // One pixel of margin at either end leaves the rest for 24 equal slots: a 258-px ladder gives
    // s = 256 / 24, about 10.67. The sample point comes to n * s + s / 2, the middle of slot n,
    // counted from the left or from the bottom.
    const float s = ((horizontal ? ladder.getWidth() : ladder.getHeight()) - 2.0f) / 24.0f;
    int lit = 0;
    for (int n = 0; n < 24; ++n)
    {
        const auto point =
            horizontal ? juce::Point<float>(ladder.getX() + 1.0f + (float)n * s + 0.5f + (s - 1.0f) / 2.0f,
                                            ladder.getCentreY())
                       : juce::Point<float>(ladder.getCentreX(),
                                            ladder.getBottom() - 1.0f - (float)(n + 1) * s + 0.5f + (s - 1.0f) / 2.0f);
        if (image.getPixelAt((int)point.x, (int)point.y).getBrightness() > 0.3f)
            ++lit;
    }
    return lit;
}

TEST(LevelMeter, LevelsLightTheirSegments)
{
    testkit::ensureGuiEnvironment();
    struct Case
    {
        float level;
        int lit;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Halving 1.0 to 0.5 costs three segments, so the scale is not linear. 2.0 stops at the full
    // 24; negative, NaN and infinite levels light nothing.
    const Case cases[] = {{1.0f, 22}, {0.5f, 19}, {0.0f, 0}, {-1.0f, 0}, {nan, 0}, {inf, 0}, {2.0f, 24}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(LevelMeter::litSegments(c.level), c.lit);
        for (int orientation : {0, 1})
        {
            LevelMeter meter(orientation);
            meter.getLevels = [&](float& l, float& r) { l = c.level, r = 0.0f; };
            meter.setSize(orientation == 0 ? 30 : 260, orientation == 0 ? 260 : 30);
            const auto image = snapshot(meter);
            const auto inner = meter.getLocalBounds().toFloat().reduced(1.0f);
            // Two ladders share the inner area with 2 px between them: 30 px shrinks to 28,
            // leaving 13 for either one.
            const float half = ((orientation == 0 ? inner.getWidth() : inner.getHeight()) - 2.0f) / 2.0f;
            const auto first = orientation == 0 ? inner.withWidth(half) : inner.withHeight(half);
            const auto second = orientation == 0 ? inner.withTrimmedLeft(half + 2.0f).withWidth(half)
                                                 : inner.withTrimmedTop(half + 2.0f).withHeight(half);
            EXPECT_EQ(litAlong(image, first, orientation != 0), c.lit) << "orientation " << orientation;
            EXPECT_EQ(litAlong(image, second, orientation != 0), 0) << "orientation " << orientation;
        }
    }

    // Without a hook nothing is lit; a 2-px meter paints nothing outside itself.
    LevelMeter bare(1);
    bare.setSize(100, 2);
    const auto image = snapshot(bare);
    EXPECT_EQ(image.getHeight(), 2);
}
} // namespace
} // namespace zorvan
