#include "app/theme/FiniteSlider.h"
#include "app/theme/NoLockSlider.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zorvan;

// A value that is no number, from a caller or the value object itself, never reaches the
// slider (which would then announce a change to itself without end and hold the message
// loop); the value and the listeners see the last number, and a number afterwards goes
// through as ever. Infinities are clamped to the range, as any value outside it.
TEST(FiniteSlider, AValueThatIsNoNumberKeepsTheLastNumberAndTheLoopAnswering)
{
    testkit::ensureGuiEnvironment();
    struct Kind
    {
        const char* name;
        std::function<std::unique_ptr<juce::Slider>()> make;
    };
    const Kind kinds[] = {
        {"finite slider", [] { return std::make_unique<theme::FiniteSlider>(); }},
        {"mixer knob", []
         { return std::make_unique<theme::NoLockSlider>(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox); }},
    };
    for (const auto& kind : kinds)
    {
        auto slider = kind.make();
        slider->setRange(-8.0, 8.0, 0.01);
        slider->setValue(3.0, juce::dontSendNotification);
        int announced = 0;
        slider->onValueChange = [&]
        {
            EXPECT_FALSE(std::isnan(slider->getValue())) << kind.name;
            ++announced;
        };

        slider->setValue(std::nan(""), juce::sendNotificationSync);
        EXPECT_TRUE(testkit::messageLoopServesDescriptors(3000)) << kind.name;
        EXPECT_EQ(slider->getValue(), 3.0) << kind.name;

        slider->getValueObject().setValue(-std::nan(""));
        EXPECT_TRUE(testkit::messageLoopServesDescriptors(3000)) << kind.name;
        EXPECT_EQ(slider->getValue(), 3.0) << kind.name;

        slider->setValue(HUGE_VAL, juce::sendNotificationSync);
        EXPECT_EQ(slider->getValue(), 8.0) << kind.name;
        slider->setValue(-2.5, juce::sendNotificationSync);
        EXPECT_EQ(slider->getValue(), -2.5) << kind.name;
        EXPECT_GE(announced, 2) << kind.name;
    }
}
