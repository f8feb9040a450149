/*
 * Draws sliders, knobs, button text, file rows and alert boxes in the shared palette, on top of
 * JUCE's LookAndFeel_V4. Colours arrive by two routes: applyPalette() copies palette entries into
 * JUCE's colour table, where components look them up by id, while some drawing code reads the
 * palette globals directly. After a palette change the second kind is right at the next paint, but
 * the first keeps the old values until applyPalette() runs again. The drawing methods keep no
 * state between calls; what they need comes from the component handed in.
 */
#include "app/theme/ZorvanLookAndFeel.h"

#include "app/theme/Theme.h"

namespace zorvan::theme
{
namespace
{
// Fixed shades for the fader track and cap; they are not palette entries, so applyMode() leaves
// them alone.
const juce::Colour trackFill{0xff08080a};
const juce::Colour capTop{0xff3c3c48};
const juce::Colour capBottom{0xff15151b};
const juce::Colour capEdge{0xff050508};

// Limits a corner radius to half the shorter side, beyond which the two corners of that side would
// overlap. A rectangle of 3 by 10 with a limit of 2.5 gets 1.5.
float cornerFor(juce::Rectangle<float> r, float limit)
{
    return juce::jmin(juce::jmin(r.getWidth(), r.getHeight()) / 2.0f, limit);
}

void fillRounded(juce::Graphics& g, juce::Rectangle<float> r, float limit)
{
    g.fillRoundedRectangle(r, cornerFor(r, limit));
}
} // namespace

ZorvanLookAndFeel::ZorvanLookAndFeel()
{
    applyPalette();
}

ZorvanLookAndFeel::~ZorvanLookAndFeel() = default;

// setColour() stores the value and not a link to the global, so this has to run again after each
// change of the palette.
void ZorvanLookAndFeel::applyPalette()
{
    setColour(juce::ResizableWindow::backgroundColourId, background);
    setColour(juce::Label::textColourId, text);
    setColour(juce::TextButton::buttonColourId, panelRaised);
    setColour(juce::TextButton::buttonOnColourId, accent);
    setColour(juce::TextButton::textColourOffId, text);
    // A switched-on button is filled with the accent colour, so its text takes the background
    // colour to stand out.
    setColour(juce::TextButton::textColourOnId, background);
    setColour(juce::Slider::backgroundColourId, panel);
    setColour(juce::Slider::trackColourId, accent);
    setColour(juce::Slider::thumbColourId, text);
    setColour(juce::ComboBox::backgroundColourId, panelRaised);
    setColour(juce::ComboBox::textColourId, text);
    setColour(juce::ComboBox::outlineColourId, outline);
}

void ZorvanLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    // Only the two plain fader styles are drawn here; bars and sliders with two or three values go
    // to JUCE's own drawing.
    const bool vertical = style == juce::Slider::LinearVertical;
    if (style != juce::Slider::LinearHorizontal && !vertical)
    {
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto fx = (float)x, fy = (float)y, fw = (float)width, fh = (float)height;
    // Worked out from the value and not from sliderPos, so that cap, fill and detent all share the
    // travel computed below. valueToProportionOfLength() includes the slider's skew.
    const float p = juce::jlimit(0.0f, 1.0f, (float)slider.valueToProportionOfLength(slider.getValue()));

    // The travel keeps 8 pixels free at each end so the cap never leaves the slider.
    const float start = vertical ? fy : fx;
    const float length = vertical ? fh : fw;
    float lo = start + 8.0f, hi = start + length - 8.0f;
    // With less than 16 pixels the two margins would cross: a length of 10 would give lo = 8 and
    // hi = 2. Everything then collapses to the middle, with a range of zero.
    if (length < 16.0f)
        lo = hi = start + length / 2.0f;
    const float range = hi - lo;
    // Screen y grows downwards, so a full vertical fader sits at lo. For a length of 116 starting
    // at 0, lo is 8 and hi is 108; a proportion of 0.75 puts the cap at 8 + 0.25 * 100 = 33 when
    // vertical and at 108 - 25 = 83 when horizontal.
    const float pos = vertical ? lo + (1.0f - p) * range : hi - (1.0f - p) * range;

    // A component property giving the detent as a proportion of the travel, not as a slider value.
    // A void property means no detent, so a detent at 0 is still drawn.
    const auto detentVar = slider.getProperties()["faderDetent"];
    const bool hasDetent = !detentVar.isVoid();
    const float detent = hasDetent ? juce::jlimit(0.0f, 1.0f, (float)(double)detentVar) : 0.0f;

    // Track.
    const auto track = vertical ? juce::Rectangle<float>(fx + fw / 2.0f - 2.5f, lo, 5.0f, range)
                                : juce::Rectangle<float>(lo, fy + fh / 2.0f - 2.5f, range, 5.0f);
    g.setColour(trackFill);
    // Empty when the travel has collapsed to zero.
    if (!track.isEmpty())
    {
        fillRounded(g, track, 2.5f);
        g.setColour(outline);
        g.drawRoundedRectangle(track, cornerFor(track, 2.5f), 1.0f);
    }

    // Value fill, vertical faders only: from the detent (or the bottom) to the cap.
    if (vertical)
    {
        const float from = hasDetent ? lo + (1.0f - detent) * range : hi;
        // A cap within a pixel of the origin gets no fill. With the 116 pixel fader above, a
        // detent of 0.5 lies at 58, so a cap at 33 gives a fill 25 high.
        if (std::abs(from - pos) > 1.0f)
        {
            const auto fill =
                juce::Rectangle<float>(fx + fw / 2.0f - 2.5f, juce::jmin(from, pos), 5.0f, std::abs(from - pos));
            g.setColour(slider.findColour(juce::Slider::thumbColourId).withAlpha(0.4f));
            fillRounded(g, fill, 2.5f);
        }
    }

    // Drawn across the full width or height of the slider and before the cap, which then covers
    // its middle when resting on the detent.
    if (hasDetent)
    {
        g.setColour(textDim);
        if (vertical)
            g.fillRect(juce::Rectangle<float>(fx, lo + (1.0f - detent) * range - 0.5f, fw, 1.0f));
        else
            g.fillRect(juce::Rectangle<float>(lo + detent * range - 0.5f, fy, 1.0f, fh));
    }

    // Cap.
    const auto cap = vertical ? juce::Rectangle<float>(juce::jmin(30.0f, fw), 16.0f).withCentre({fx + fw / 2.0f, pos})
                              : juce::Rectangle<float>(16.0f, juce::jmin(30.0f, fh)).withCentre({pos, fy + fh / 2.0f});
    if (cap.getWidth() > 0.0f && cap.getHeight() > 0.0f)
    {
        // The shadow is the cap's own shape moved down 1.5 pixels. It has to come before the cap,
        // which hides all but its lower rim.
        g.setColour(juce::Colours::black.withAlpha(0.45f));
        fillRounded(g, cap.translated(0.0f, 1.5f), 3.0f);
        g.setGradientFill(juce::ColourGradient(capTop, 0.0f, cap.getY(), capBottom, 0.0f, cap.getBottom(), false));
        fillRounded(g, cap, 3.0f);
        g.setColour(capEdge);
        g.drawRoundedRectangle(cap, cornerFor(cap, 3.0f), 1.0f);
    }

    // Index line across the cap, then the grip lines.
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    if (vertical)
        g.fillRect(juce::Rectangle<float>(cap.getX() + 2.0f, pos - 1.0f, cap.getWidth() - 4.0f, 2.0f));
    else
        g.fillRect(juce::Rectangle<float>(pos - 1.0f, cap.getY() + 2.0f, 2.0f, cap.getHeight() - 4.0f));

    g.setColour(juce::Colours::white.withAlpha(0.09f));
    for (const float offset : {-8.0f, -4.0f, 4.0f, 8.0f})
    {
        if (vertical)
            g.fillRect(juce::Rectangle<float>(cap.getX() + 3.0f, pos + offset, cap.getWidth() - 6.0f, 1.0f));
        else
            g.fillRect(juce::Rectangle<float>(pos + offset, cap.getY() + 3.0f, 1.0f, cap.getHeight() - 6.0f));
    }
}

// JUCE keeps this radius free at both ends of a linear slider's travel. Capping it at a quarter of
// the length leaves at least half of a short slider to drag along: 20 pixels allow a radius of 5
// at most.
int ZorvanLookAndFeel::getSliderThumbRadius(juce::Slider& slider)
{
    const int radius = juce::LookAndFeel_V4::getSliderThumbRadius(slider);
    if (slider.isRotary() || slider.isBar())
        return radius;
    // The whole component's length, not only the part the thumb moves in.
    const int length = slider.isHorizontal() ? slider.getWidth() : slider.getHeight();
    return juce::jmin(radius, length / 4);
}

void ZorvanLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider& slider)
{
    auto area = juce::Rectangle<int>(x, y, width, height).toFloat();
    // Takes 3 pixels off each side, or half the size when there is less than that, so the area
    // never turns negative.
    area = area.reduced(juce::jmin(3.0f, area.getWidth() / 2.0f), juce::jmin(3.0f, area.getHeight() / 2.0f));

    const float radius = juce::jmin(area.getWidth(), area.getHeight()) / 2.0f;
    const auto centre = area.getCentre();
    const float lineWidth = 0.3f * radius;
    // A stroke is centred on its path, so the path runs half a line width inside the edge. A 34
    // pixel knob has a radius of 14, a line of 4.2 and an arc radius of 11.9, whose outer edge is
    // back at 11.9 + 2.1 = 14.
    const float arcRadius = radius - lineWidth / 2.0f;
    const juce::PathStrokeType stroke(lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    const auto strokeArc = [&](float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc(centre.x, centre.y, arcRadius, arcRadius, 0.0f, from, to, true);
        g.setColour(colour);
        g.strokePath(arc, stroke);
    };

    // The full sweep comes first as a groove, and the value arc is painted over it.
    strokeArc(rotaryStartAngle, rotaryEndAngle, outline);

    // A bipolar knob (range across zero) grows from the top of its sweep.
    const float valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // With a sweep from 1.2 pi to 2.8 pi the middle is 2 pi, straight up. A position of 0.25 then
    // gives an angle of 1.6 pi, and the arc runs from there up to 2 pi.
    const float origin = bipolar ? (rotaryStartAngle + rotaryEndAngle) / 2.0f : rotaryStartAngle;
    // The value arc takes the knob's own fill colour when it has one, else its thumb's.
    const auto arcColour = slider.isColourSpecified(juce::Slider::rotarySliderFillColourId)
                               ? slider.findColour(juce::Slider::rotarySliderFillColourId)
                               : slider.findColour(juce::Slider::thumbColourId);
    // Ordered by size because a bipolar value may lie on either side of the origin.
    strokeArc(juce::jmin(origin, valueAngle), juce::jmax(origin, valueAngle), arcColour);

    juce::Path pointer;
    // Built pointing straight up with the knob's centre at the origin: for a radius of 14 it runs
    // from y = -13 to about -7.1.
    pointer.addRoundedRectangle(-1.5f, 1.0f - radius, 3.0f, 0.42f * radius, 1.5f);
    // The rotation has to come before the move to the centre, as it turns about the origin.
    pointer.applyTransform(juce::AffineTransform::rotation(valueAngle).translated(centre.x, centre.y));
    g.setColour(text);
    g.fillPath(pointer);
}

void ZorvanLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont(button, button.getHeight());
    g.setColour(
        button
            .findColour(button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
            .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));

    // The margins of JUCE's own button text, so buttons whose text fits look the same.
    const int yIndent = juce::jmin(4, button.proportionOfHeight(0.3f));
    const int cornerSize = juce::jmin(button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt(font.getHeight() * 0.6f);
    // For a free-standing button of 60 by 24 with a 14.4 high font, cornerSize is 12 and
    // fontHeight 9, so the indent is min(9, 2 + 6) = 8 and the text gets 44 pixels. A connected
    // side has no round corner to avoid and gets a smaller indent.
    int leftIndent = juce::jmin(fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    int rightIndent = juce::jmin(fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    // From here on this name hides the palette colour of the same name.
    const auto text = button.getButtonText();
    // Text too wide for a small button first takes the corners' margins, then a smaller font.
    if (font.getStringWidthFloat(text) > (float)(button.getWidth() - leftIndent - rightIndent))
    {
        // In the example above this widens the text's room from 44 to 56 pixels before any
        // shrinking is tried.
        leftIndent = juce::jmin(leftIndent, 2);
        rightIndent = juce::jmin(rightIndent, 2);
    }
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    if (textWidth <= 0)
        return;
    // fontToFit() measures the text as one line. If it is still too wide at the smallest height,
    // drawFittedText() may break it over two lines, squeeze it or shorten it.
    g.setFont(fontToFit(font, text, (float)textWidth));
    g.drawFittedText(text, leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                     juce::Justification::centred, 2);
}

void ZorvanLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                           const juce::String& filename, juce::Image* icon,
                                           const juce::String& fileSizeDescription,
                                           const juce::String& fileTimeDescription, bool isDirectory,
                                           bool isItemSelected, int, juce::DirectoryContentsDisplayComponent& list)
{
    // The list interface is not itself a Component, so the cast may fail; the colours then come
    // from this look-and-feel and not from the list.
    auto* listComponent = dynamic_cast<juce::Component*>(&list);
    const auto colourOf = [&](int id)
    { return listComponent != nullptr ? listComponent->findColour(id) : findColour(id); };

    if (isItemSelected)
        g.fillAll(colourOf(juce::DirectoryContentsDisplayComponent::highlightColourId));

    // Width of the column left of the name. The image gets 28 pixels of it, with 2 free on each
    // side.
    constexpr int iconWidth = 32;
    const auto iconArea = juce::Rectangle<float>(2.0f, 2.0f, iconWidth - 4.0f, (float)height - 4.0f);
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin(*icon, 2, 2, iconWidth - 4, height - 4,
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
    else if (auto* drawable = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        drawable->drawWithin(g, iconArea,
                             juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    g.setColour(colourOf(isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                        : juce::DirectoryContentsDisplayComponent::textColourId));
    g.setFont((float)height * 0.7f);

    // Wide rows show the size and the date of a file after its name.
    if (width <= 450 || isDirectory)
    {
        g.drawFittedText(filename, iconWidth, 0, width - iconWidth, height, juce::Justification::centredLeft, 1);
        return;
    }
    // A row 600 wide puts the size at 420 and the date at 480. The name then has 388 pixels, the
    // size 52 and the date 112, with gaps of 8 after the last two.
    const int sizeX = juce::roundToInt((float)width * 0.7f);
    const int dateX = juce::roundToInt((float)width * 0.8f);
    g.drawFittedText(filename, iconWidth, 0, sizeX - iconWidth, height, juce::Justification::centredLeft, 1);
    g.setFont((float)height * 0.5f);
    g.setColour(textDim);
    g.drawFittedText(fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
    g.drawFittedText(fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
}

void ZorvanLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                     juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    // The column the box's layout keeps left of its text, and the text's top.
    constexpr int iconColumn = 80;
    // A 48 pixel icon in the 80 pixel column has 16 free on each side.
    constexpr int textTop = 30;
    constexpr int iconSize = 48;

    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle(alert.getLocalBounds().toFloat(), cornerSize, 2.0f);
    const auto bounds = alert.getLocalBounds().reduced(1);
    // The outline is drawn before this, so neither the fill nor the text can paint over the
    // outermost pixel of the border.
    g.reduceClipRegion(bounds);
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds.toFloat(), cornerSize);

    // Stays zero for a box with no icon, whose text then takes the full width.
    int iconSpaceUsed = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // Whole, centred in its column, its top level with the title's.
        const juce::Rectangle<float> iconRect((float)(bounds.getX() + (iconColumn - iconSize) / 2), (float)textTop,
                                              (float)iconSize, (float)iconSize);
        juce::Path icon;
        juce::Colour colour;
        juce::juce_wchar character;
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle(iconRect.getCentreX(), iconRect.getY(), iconRect.getRight(), iconRect.getBottom(),
                             iconRect.getX(), iconRect.getBottom());
            // Rounded before the sign is added, since the call would round the corners of the
            // glyph as well.
            icon = icon.createPathWithRoundedCorners(4.0f);
            colour = danger;
        }
        else
        {
            // Any type other than a warning or an information box gets the question mark.
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse(iconRect);
            colour = accent;
        }
        // The sign is cut out of the shape, its lower part in a triangle's wide base.
        juce::GlyphArrangement glyph;
        // For the triangle the top 0.3 * 48 = 14.4 pixels are left out, which gives a font of 33.6
        // * 0.8 = 26.9; in a circle it is 48 * 0.8 = 38.4.
        const auto signArea = character == '!' ? iconRect.withTrimmedTop(iconSize * 0.3f) : iconRect;
        glyph.addFittedText({signArea.getHeight() * 0.8f, juce::Font::bold}, juce::String::charToString(character),
                            signArea.getX(), signArea.getY(), signArea.getWidth(), signArea.getHeight(),
                            juce::Justification::centred, 1);
        glyph.createPath(icon);
        // Shape and sign are one path. With the even-odd rule the area inside both counts as
        // outside, so the box's background shows through the sign.
        icon.setUsingNonZeroWinding(false);
        g.setColour(colour.withAlpha(0.85f));
        g.fillPath(icon);
        iconSpaceUsed = iconColumn;
    }

    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    // The height leaves room below the text for a row of buttons and 20 pixels more.
    const juce::Rectangle<int> text(bounds.getX() + iconSpaceUsed, textTop, bounds.getWidth() - iconSpaceUsed,
                                    bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw(g, text.toFloat());
}
} // namespace zorvan::theme
