/*
 * Holds the palette and the UI mode as plain globals that painting code reads directly, and
 * shrinks fonts to fit a width. The palette keeps the values written here until the first
 * applyMode(), which overwrites ten of them. Nothing here notifies a reader of that change.
 */
#include "app/theme/Theme.h"

namespace zorvan::theme
{
juce::Colour gold{0xffd4a017};
juce::Colour silver{0xff9aa0a6};
juce::Colour deck1{0xffd4a017};
juce::Colour deck2{0xffd4a017};
juce::Colour deck3{0xff3ecf6a};
juce::Colour deck4{0xff9b6ee0};
juce::Colour background{0xff0c0c0f};
juce::Colour panel{0xff17171c};
juce::Colour panelRaised{0xff20202a};
juce::Colour outline{0xff2e2e3a};
juce::Colour text{0xffe9e9f0};
juce::Colour textDim{0xff8a8a99};
juce::Colour textFaint{0xff55555f};
juce::Colour accent{0xffffb020};
juce::Colour good{0xff3ecf6a};
juce::Colour stems{0xffd8b24a};
juce::Colour danger{0xffff4444};
juce::Colour bandLow{0xff2f6ee0};
juce::Colour bandMid{0xff3ecf6a};
juce::Colour bandHigh{0xffe8e8f0};

float fontScale = 1.25f;

namespace
{
// A function-local static is built on first use, so the mode can be asked for even while other
// globals are being initialised.
UiMode& recordedMode()
{
    static UiMode mode = UiMode::easy;
    return mode;
}
} // namespace

void applyMode(UiMode mode)
{
    recordedMode() = mode;
    background = juce::Colour(0xff1a1a1a);
    panel = juce::Colour(0xff232323);
    panelRaised = juce::Colour(0xff2f2f2f);
    outline = juce::Colour(0xff3d3d3d);
    text = juce::Colour(0xffe4e4e4);
    textDim = juce::Colour(0xff969696);
    textFaint = juce::Colour(0xff5e5e5e);
    accent = juce::Colour(0xff35b5e5);
    good = juce::Colour(0xff5ac85a);
    danger = juce::Colour(0xffe04b4b);
}

UiMode currentMode()
{
    return recordedMode();
}

juce::Font fontToFit(const juce::Font& font, const juce::String& text, float width, float minimumHeight)
{
    // A font already smaller than the minimum is its own floor, so it is never enlarged.
    const float floor = juce::jmin(minimumHeight, font.getHeight());
    auto fitted = font;
    // Text width grows about in step with the height, but hinting rounds it: scale once,
    // then step down until it fits or reaches the floor.
    float needed = fitted.getStringWidthFloat(text);
    // The negated test also catches a NaN width; without a usable width the font comes back
    // unchanged.
    if (needed <= width || !(width > 0.0f))
        return font;
    // A 20 high font whose text needs 200 for a width of 150 becomes 20 * 150 / 200 = 15.
    fitted = fitted.withHeight(juce::jmax(floor, fitted.getHeight() * width / needed));
    while ((needed = fitted.getStringWidthFloat(text)) > width && fitted.getHeight() > floor)
        fitted = fitted.withHeight(juce::jmax(floor, fitted.getHeight() - 0.25f));
    return fitted;
}
} // namespace zorvan::theme
