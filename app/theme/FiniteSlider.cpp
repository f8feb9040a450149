#include "app/theme/FiniteSlider.h"

#include <cmath>

namespace zorvan::theme
{
namespace
{
// Holds the slider's value as JUCE's own value source does (a change is announced only
// when the new value differs), except that a number that is NaN is refused.
class FiniteValueSource : public juce::Value::ValueSource
{
public:
    explicit FiniteValueSource(const juce::var& initial) : value(initial) {}

    juce::var getValue() const override { return value; }

    void setValue(const juce::var& newValue) override
    {
        if ((newValue.isDouble() || newValue.isInt() || newValue.isInt64()) && std::isnan((double)newValue))
            return;
        if (newValue.equalsWithSameType(value))
            return;
        value = newValue;
        sendChangeMessage(false);
    }

private:
    juce::var value;
};
} // namespace

FiniteSlider::FiniteSlider()
{
    keepValuesFinite();
}

FiniteSlider::FiniteSlider(SliderStyle style, TextEntryBoxPosition textBoxPosition)
    : juce::Slider(style, textBoxPosition)
{
    keepValuesFinite();
}

FiniteSlider::FiniteSlider(const juce::String& componentName) : juce::Slider(componentName)
{
    keepValuesFinite();
}

void FiniteSlider::keepValuesFinite()
{
    getValueObject().referTo(juce::Value(new FiniteValueSource(getValue())));
}
} // namespace zorvan::theme
