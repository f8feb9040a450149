// Draws the application's artwork (splash, emblem, wordmark) as PNG files at build
// time, so the pictures are made from code in this repository and embedded into the
// program by the build. Usage: zorvan-artwork <output folder>
#include <juce_graphics/juce_graphics.h>

namespace
{
const juce::Colour gold{0xffd4a017};
const juce::Colour amber{0xffffb020};
const juce::Colour silver{0xff9aa0a6};
const juce::Colour night{0xff0c0c0f};
const juce::Colour panel{0xff17171c};
const juce::Colour text{0xffe9e9f0};

juce::Font boldFont(float height)
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, juce::Font::bold);
}

// A record platter seen from above: grooves, a gold label and a cue mark.
void drawPlatter(juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.setColour(juce::Colour(0xff050507));
    g.fillEllipse(juce::Rectangle<float>(radius * 2, radius * 2).withCentre(centre));
    // Rings run inwards from 0.97 of the radius and stop at 0.42, outside the label's 0.38. At
    // radius 270 they lie about 5.9 pixels apart.
    for (float r = radius * 0.97f; r > radius * 0.42f; r -= radius * 0.022f)
    {
        // The sine varies the opacity between 0.03 and 0.13, so the grooves don't look evenly
        // ruled.
        const float shade = 0.08f + 0.05f * std::sin(r * 0.37f);
        g.setColour(juce::Colours::white.withAlpha(shade));
        g.drawEllipse(juce::Rectangle<float>(r * 2, r * 2).withCentre(centre), 1.0f);
    }
    // Light catching the grooves.
    juce::Path sheen;
    // Angles are in radians clockwise from the top; the last value cuts out the inner 0.42 so the
    // sheen stays off the label.
    sheen.addPieSegment(juce::Rectangle<float>(radius * 2, radius * 2).withCentre(centre), -0.5f, 0.25f, 0.42f);
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    g.fillPath(sheen);

    const float label = radius * 0.38f;
    g.setGradientFill(juce::ColourGradient(amber, centre.x - label, centre.y - label, gold.darker(0.4f),
                                           centre.x + label, centre.y + label, false));
    g.fillEllipse(juce::Rectangle<float>(label * 2, label * 2).withCentre(centre));
    g.setColour(night);
    g.fillEllipse(juce::Rectangle<float>(label * 0.16f, label * 0.16f).withCentre(centre));

    // The cue mark, a bright line from the label to the rim.
    juce::Path cue;
    // Built pointing straight up around the origin, then turned by 0.55 radians and only then
    // moved to the centre. Moving first would swing the mark around the picture's corner.
    cue.addRoundedRectangle(-radius * 0.012f, -radius * 0.98f, radius * 0.024f, radius * 0.56f, radius * 0.01f);
    cue.applyTransform(juce::AffineTransform::rotation(0.55f).translated(centre));
    g.setColour(text.withAlpha(0.9f));
    g.fillPath(cue);
}

void drawWordmarkText(juce::Graphics& g, juce::Rectangle<float> area, float height)
{
    // Shrink the lettering until both words fit the area with a margin.
    auto font = boldFont(height).withExtraKerningFactor(0.12f);
    float zw = 0.0f, dw = 0.0f;
    // Each pass measures both words and shrinks the font by 5 percent until they fit 94 percent of
    // the width, 714.4 pixels for an area of 760. The height limit of 8 ends the loop even if they
    // never fit.
    for (;;)
    {
        juce::GlyphArrangement zorvan, deck;
        zorvan.addLineOfText(font, "ZORVAN", 0.0f, 0.0f);
        deck.addLineOfText(font, " DECK", 0.0f, 0.0f);
        zw = zorvan.getBoundingBox(0, -1, true).getWidth();
        dw = deck.getBoundingBox(0, -1, true).getWidth();
        if (zw + dw <= area.getWidth() * 0.94f || font.getHeight() < 8.0f)
            break;
        font = font.withHeight(font.getHeight() * 0.95f);
    }
    g.setFont(font);
    // The pair is centred as one line, with the second word starting where the first one's
    // measured width ends. The 4 extra pixels per box are spare room and don't shift the
    // left-aligned text.
    const float x = area.getCentreX() - (zw + dw) / 2.0f;
    g.setColour(gold);
    g.drawText("ZORVAN", juce::Rectangle<float>(x, area.getY(), zw + 4.0f, area.getHeight()),
               juce::Justification::centredLeft, false);
    g.setColour(text);
    g.drawText(" DECK", juce::Rectangle<float>(x + zw, area.getY(), dw + 4.0f, area.getHeight()),
               juce::Justification::centredLeft, false);
}

juce::Image splash()
{
    juce::Image image(juce::Image::RGB, 1600, 900, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(panel, 0.0f, 0.0f, night, 1600.0f, 900.0f, false));
    g.fillAll();

    // A waveform across the lower third, as on a deck's display.
    juce::Random random(7);
    // The random generator has a fixed seed, so each build draws the same bars.
    for (int x = 0; x < 1600; x += 3)
    {
        // The envelope lies between 0.35 and 1, which makes bars 38.5 to 110 pixels tall, centred
        // on y 690.
        const float envelope = 0.35f + 0.65f * std::abs(std::sin(x * 0.0125f)) * (0.6f + 0.4f * random.nextFloat());
        const float h = 110.0f * envelope;
        // x goes up in steps of 3, so one bar in 32 is amber: x 0, 96, 192 and so on.
        g.setColour((x % 96 < 3 ? amber : gold).withAlpha(0.10f + 0.25f * envelope));
        g.fillRect(juce::Rectangle<float>((float)x, 690.0f - h / 2.0f, 2.0f, h));
    }

    // Drawn after the bars because the two overlap: the platter reaches down to y 670, while the
    // tallest bars start at 635.
    drawPlatter(g, {470.0f, 400.0f}, 270.0f);
    drawWordmarkText(g, {780.0f, 300.0f, 760.0f, 120.0f}, 96.0f);
    g.setColour(silver);
    g.setFont(juce::Font(30.0f));
    g.drawText(juce::String::fromUTF8("mix  \xc2\xb7  scratch  \xc2\xb7  broadcast"),
               juce::Rectangle<float>(780.0f, 420.0f, 760.0f, 50.0f), juce::Justification::centred, false);
    g.setColour(gold.withAlpha(0.6f));
    g.fillRect(juce::Rectangle<float>(900.0f, 480.0f, 520.0f, 2.0f));
    return image;
}

juce::Image emblem()
{
    // An alpha channel, cleared to transparent, keeps the area outside the rounded corners
    // see-through.
    juce::Image image(juce::Image::ARGB, 512, 512, true);
    juce::Graphics g(image);
    g.setColour(night);
    g.fillRoundedRectangle(0.0f, 0.0f, 512.0f, 512.0f, 96.0f);
    drawPlatter(g, {256.0f, 256.0f}, 220.0f);
    // The letter goes on last, dark on the gold label, and covers the platter's centre hole.
    g.setColour(night);
    g.setFont(boldFont(120.0f));
    g.drawText("Z", juce::Rectangle<float>(0.0f, 0.0f, 512.0f, 512.0f), juce::Justification::centred, false);
    return image;
}

juce::Image wordmark()
{
    juce::Image image(juce::Image::ARGB, 1000, 200, true);
    juce::Graphics g(image);
    drawWordmarkText(g, {0.0f, 0.0f, 1000.0f, 200.0f}, 150.0f);
    return image;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream opened on an existing file continues at its end, so an old picture must
    // go first or the new bytes would follow it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: zorvan-artwork <output folder>\n");
        return 2;
    }
    // An absolute argument is used as given; a relative one is resolved against the working
    // directory.
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    folder.createDirectory();
    // The first failure stops the chain, so later pictures are neither drawn nor written. The exit
    // code is then 1, while wrong usage gives 2.
    const bool ok = writePng(splash(), folder.getChildFile("splash.png")) &&
                    writePng(emblem(), folder.getChildFile("emblem.png")) &&
                    writePng(wordmark(), folder.getChildFile("wordmark.png"));
    return ok ? 0 : 1;
}
