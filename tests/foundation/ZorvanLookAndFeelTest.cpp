#include "app/theme/ZorvanLookAndFeel.h"
#include "app/theme/Theme.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace zorvan;

namespace
{
// Draws through the look-and-feel directly with the whole image as the slider's area,
// so positions can be checked against the drawing rules without JUCE's own layout
// (which keeps a margin for its text box and thumb) in between.
juce::Image render(theme::ZorvanLookAndFeel& lnf, juce::Slider& slider, int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(theme::background);
    slider.setBounds(0, 0, width, height);
    if (slider.isRotary())
    {
        const auto rotary = slider.getRotaryParameters();
        lnf.drawRotarySlider(g, 0, 0, width, height, (float)slider.valueToProportionOfLength(slider.getValue()),
                             rotary.startAngleRadians, rotary.endAngleRadians, slider);
    }
    else
    {
        lnf.drawLinearSlider(g, 0, 0, width, height, 0.0f, 0.0f, 0.0f, slider.getSliderStyle(), slider);
    }
    return image;
}

bool isCapIndex(juce::Colour c)
{
    // The cap's index line is drawn in the thumb colour (the palette's text colour).
    return std::abs(c.getRed() - theme::text.getRed()) < 12 && std::abs(c.getGreen() - theme::text.getGreen()) < 12 &&
           std::abs(c.getBlue() - theme::text.getBlue()) < 12;
}

// Centre of the cap's index line along a vertical fader's centre column.
float indexLineY(const juce::Image& image)
{
    const int x = image.getWidth() / 2 - 8; // on the cap, off the track
    float sum = 0.0f;
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        if (isCapIndex(image.getPixelAt(x, y)))
            sum += (float)y + 0.5f, ++count;
    return count > 0 ? sum / (float)count : -1.0f;
}

struct FaderCase
{
    double value;
    float expectedIndexY;
};
} // namespace

TEST(ZorvanLookAndFeel, AppliesThePaletteToJuceColourIds)
{
    testkit::ensureGuiEnvironment();
    theme::ZorvanLookAndFeel lnf;
    EXPECT_EQ(lnf.findColour(juce::ResizableWindow::backgroundColourId), theme::background);
    EXPECT_EQ(lnf.findColour(juce::Slider::thumbColourId), theme::text);
    EXPECT_EQ(lnf.findColour(juce::ComboBox::outlineColourId), theme::outline);

    const auto saved = theme::accent;
    theme::accent = juce::Colours::red;
    lnf.applyPalette();
    EXPECT_EQ(lnf.findColour(juce::TextButton::buttonOnColourId), juce::Colours::red);
    theme::accent = saved;
}

TEST(ZorvanLookAndFeel, TextShrinksToFitDownToTheReadableMinimum)
{
    testkit::ensureGuiEnvironment();
    const juce::Font font(16.0f);
    const float natural = font.getStringWidthFloat("queued");
    struct Case
    {
        const char* label;
        float width;
        bool shrinks, fits;
    };
    const Case cases[] = {
        {"room to spare", natural + 10.0f, false, true},
        {"exactly its width", natural, false, true},
        {"three quarters", natural * 0.75f, true, true},
        {"far too narrow", natural * 0.2f, true, false}, // stops at the minimum
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto fitted = theme::fontToFit(font, "queued", c.width);
        EXPECT_EQ(fitted.getHeight() < font.getHeight(), c.shrinks);
        EXPECT_GE(fitted.getHeight(), theme::minimumFittedHeight);
        EXPECT_EQ(fitted.getStringWidthFloat("queued") <= c.width, c.fits);
        if (c.shrinks && c.fits) // no smaller than it needs to be
            EXPECT_GT(fitted.withHeight(fitted.getHeight() + 0.5f).getStringWidthFloat("queued"), c.width);
    }
    // A font already below the minimum is never made larger.
    EXPECT_EQ(theme::fontToFit(juce::Font(7.0f), "queued", 1.0f).getHeight(), 7.0f);
}

TEST(ZorvanLookAndFeel, VerticalFaderCapSitsEightPixelsInsideTheEnds)
{
    theme::ZorvanLookAndFeel lnf;
    juce::Slider fader(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel(&lnf);
    fader.setRange(0.0, 1.0);

    const FaderCase cases[] = {{1.0, 8.0f}, {0.0, 192.0f}, {0.5, 100.0f}};
    for (const auto& c : cases)
    {
        fader.setValue(c.value, juce::dontSendNotification);
        const auto image = render(lnf, fader, 60, 200);
        EXPECT_NEAR(indexLineY(image), c.expectedIndexY, 1.0f) << "value " << c.value;
    }
    fader.setLookAndFeel(nullptr);
}

TEST(ZorvanLookAndFeel, DetentShowsALineAndNoFillAtTheCentre)
{
    theme::ZorvanLookAndFeel lnf;
    juce::Slider fader(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel(&lnf);
    fader.setRange(0.0, 1.0);
    fader.getProperties().set("faderDetent", 0.5);

    // Off the cap, the detent line crosses the whole width: at the top value the cap is
    // far away, so the row at the detent shows textDim at the slider's edge.
    fader.setValue(1.0, juce::dontSendNotification);
    auto image = render(lnf, fader, 60, 200);
    // The line is one pixel high centred on the detent's pixel edge, so it shares two
    // rows; together they carry the whole of textDim, each about half.
    const int lineRed =
        image.getPixelAt(1, 99).getRed() + image.getPixelAt(1, 100).getRed() - 2 * theme::background.getRed();
    EXPECT_NEAR(lineRed, theme::textDim.getRed() - theme::background.getRed(), 6);
    EXPECT_EQ(image.getPixelAt(1, 80).getRed(), theme::background.getRed());

    // At the detent value the fill would be under a pixel long, so the track shows only
    // its own dark colour between the cap and the ends.
    fader.setValue(0.5, juce::dontSendNotification);
    image = render(lnf, fader, 60, 200);
    const auto trackPixel = image.getPixelAt(30, 150);
    EXPECT_LT(trackPixel.getBrightness(), 0.1f);
    fader.setLookAndFeel(nullptr);
}

TEST(ZorvanLookAndFeel, BipolarKnobGrowsFromTheTop)
{
    theme::ZorvanLookAndFeel lnf;
    juce::Slider knob(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel(&lnf);
    knob.setRange(-1.0, 1.0);
    knob.setRotaryParameters(juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

    const auto arcPixelAt = [](const juce::Image& image, float angle)
    {
        // A point on the arc's centre line, angle measured clockwise from twelve o'clock.
        const float radius = (image.getWidth() - 6) / 2.0f;
        const float arcRadius = radius - 0.15f * radius;
        const float cx = image.getWidth() / 2.0f, cy = image.getHeight() / 2.0f;
        return image.getPixelAt((int)(cx + arcRadius * std::sin(angle)), (int)(cy - arcRadius * std::cos(angle)));
    };
    const float rightOfTop = juce::MathConstants<float>::pi * 0.25f;
    const float leftOfTop = -juce::MathConstants<float>::pi * 0.25f;

    knob.setValue(1.0, juce::dontSendNotification);
    auto image = render(lnf, knob, 120, 120);
    EXPECT_TRUE(isCapIndex(arcPixelAt(image, rightOfTop))); // value arc right of the top
    EXPECT_FALSE(isCapIndex(arcPixelAt(image, leftOfTop))); // background arc left of it

    knob.setValue(-1.0, juce::dontSendNotification);
    image = render(lnf, knob, 120, 120);
    EXPECT_TRUE(isCapIndex(arcPixelAt(image, leftOfTop)));
    EXPECT_FALSE(isCapIndex(arcPixelAt(image, rightOfTop)));

    // A knob with a fill colour of its own draws its value arc in it.
    knob.setColour(juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    image = render(lnf, knob, 120, 120);
    const auto arc = arcPixelAt(image, leftOfTop);
    EXPECT_TRUE(arc.getRed() > 200 && arc.getGreen() < 40 && arc.getBlue() < 40) << arc.toDisplayString(false);
    EXPECT_FALSE(isCapIndex(arcPixelAt(image, leftOfTop)));
    knob.setLookAndFeel(nullptr);
}

TEST(ZorvanLookAndFeel, DrawsAFaderAndAKnobForTheEye)
{
    // A picture of the look for a person to check; written to the data folder of the
    // test's private HOME and, when ZORVAN_SCREENSHOT_DIR is set, copied there.
    theme::ZorvanLookAndFeel lnf;
    juce::Image sheet(juce::Image::ARGB, 420, 260, true);
    juce::Graphics g(sheet);
    g.fillAll(theme::background);

    juce::Slider fader(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel(&lnf);
    fader.setRange(0.0, 1.0);
    fader.setValue(0.75);
    fader.getProperties().set("faderDetent", 0.5);
    fader.setBounds(0, 0, 60, 240);
    g.saveState();
    g.setOrigin(20, 10);
    fader.paintEntireComponent(g, false);
    g.restoreState();

    juce::Slider crossfader(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    crossfader.setLookAndFeel(&lnf);
    crossfader.setRange(0.0, 1.0);
    crossfader.setValue(0.3);
    crossfader.getProperties().set("faderDetent", 0.5);
    crossfader.setBounds(0, 0, 220, 40);
    g.saveState();
    g.setOrigin(100, 200);
    crossfader.paintEntireComponent(g, false);
    g.restoreState();

    juce::Slider knob(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel(&lnf);
    knob.setRange(-1.0, 1.0);
    knob.setValue(0.6);
    knob.setBounds(0, 0, 120, 120);
    g.saveState();
    g.setOrigin(140, 30);
    knob.paintEntireComponent(g, false);
    g.restoreState();

    const auto file = testkit::savePicture(sheet, "theme-sample.png");
    EXPECT_GT(file.getSize(), 1000);

    // What the written picture must show, read back from the file: the background; the
    // fader's cap in the upper half of its 240 pixels (value 0.75); the knob's value arc
    // clockwise from its top and not anticlockwise (0.6 of -1..1); the crossfader's cap
    // left of its centre detent (0.3).
    const auto written = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(written.isValid());
    EXPECT_EQ(written.getPixelAt(5, 5).getARGB(), theme::background.getARGB());
    const auto firstCapIndex = [&written](int fromX, int fromY, int toX, int toY)
    {
        for (int y = fromY; y <= toY; ++y)
            for (int x = fromX; x <= toX; ++x)
                if (isCapIndex(written.getPixelAt(x, y)))
                    return juce::Point<int>(x, y);
        return juce::Point<int>(-1, -1);
    };
    const auto faderCap = firstCapIndex(42, 10, 42, 250);
    EXPECT_GT(faderCap.y, 10 + 8);
    EXPECT_LT(faderCap.y, 10 + 120) << "the cap of a fader at 0.75 sits in its upper half";

    const int knobX = 140 + 60, knobY = 30 + 60;
    const float arcRadius = (120 - 6) / 2.0f * 0.85f;
    const auto onArc = [&](float degreesClockwise)
    {
        const float angle = juce::degreesToRadians(degreesClockwise);
        return written.getPixelAt(knobX + (int)(arcRadius * std::sin(angle)),
                                  knobY - (int)(arcRadius * std::cos(angle)));
    };
    EXPECT_TRUE(isCapIndex(onArc(45.0f)));
    EXPECT_FALSE(isCapIndex(onArc(-45.0f)));

    const auto crossfaderCap = firstCapIndex(100, 220, 320, 220);
    EXPECT_GT(crossfaderCap.x, 100 + 8);
    EXPECT_LT(crossfaderCap.x, 100 + 110) << "the cap of a crossfader at 0.3 sits left of its centre";

    const auto copyTo = juce::SystemStats::getEnvironmentVariable("ZORVAN_SCREENSHOT_DIR", {});
    if (copyTo.isNotEmpty())
        file.copyFileTo(juce::File(copyTo).getChildFile("theme-sample.png"));

    fader.setLookAndFeel(nullptr);
    crossfader.setLookAndFeel(nullptr);
    knob.setLookAndFeel(nullptr);
}

// A fader shorter than two thumbs (a compact deck's pitch fader) still has a track: a
// press at each pixel along it sets a value in its range, lower further down (or further
// left), the middle near the centre of the range, and never a value that is no number.
TEST(ZorvanLookAndFeel, APressAlongAShortFaderSetsTheValueUnderIt)
{
    testkit::ensureGuiEnvironment();
    theme::ZorvanLookAndFeel lnf;
    struct ShortFader
    {
        juce::Slider::SliderStyle style;
        int width, height;
    };
    const ShortFader cases[] = {{juce::Slider::LinearVertical, 36, 19},
                                {juce::Slider::LinearVertical, 36, 24},
                                {juce::Slider::LinearVertical, 36, 8},
                                {juce::Slider::LinearHorizontal, 14, 30},
                                {juce::Slider::LinearVertical, 36, 200}};
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto& c : cases)
    {
        juce::Slider fader(c.style, juce::Slider::NoTextBox);
        fader.setLookAndFeel(&lnf);
        fader.setRange(-8.0, 8.0, 0.01);
        fader.setBounds(0, 0, c.width, c.height);
        const bool vertical = c.style == juce::Slider::LinearVertical;
        const int length = vertical ? c.height : c.width;
        const auto pressAt = [&](float along)
        {
            const juce::Point<float> at =
                vertical ? juce::Point<float>(c.width / 2.0f, along) : juce::Point<float>(along, c.height / 2.0f);
            const juce::MouseEvent event(
                source, at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                0.0f, 0.0f, &fader, &fader, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
            fader.mouseDown(event);
            fader.mouseUp(event);
            // Lower values downwards on a vertical fader, leftwards on a horizontal one.
            return vertical ? fader.getValue() : -fader.getValue();
        };
        const auto name = juce::String(c.width) + "x" + juce::String(c.height);
        double previous = 9.0;
        for (int pixel = 0; pixel < length; ++pixel)
        {
            const double value = pressAt((float)pixel);
            ASSERT_TRUE(std::isfinite(value)) << name << " at " << pixel;
            EXPECT_LE(std::abs(value), 8.0) << name << " at " << pixel;
            EXPECT_LE(value, previous) << name << " at " << pixel;
            previous = value;
        }
        // Half the length at least is track, so a press in the middle lands within one
        // pixel's step of the centre of the range.
        EXPECT_NEAR(pressAt(length / 2.0f), 0.0, 32.0 / length + 0.01) << name;
        fader.setLookAndFeel(nullptr);
    }
}
