/*
 * Fills and rounded shapes go to the screen through `toComponent`, which works out where the
 * rectangle lands, so no transform is set for them. Text goes through a temporary transform, and
 * an image is replaced by the copy `turn` made. `toComponent`, the text transform and `turn` must
 * all turn the same way, or text and images would no longer line up with the fills.
 */
#include "app/panels/waveform/WaveformCanvas.h"

#include <cstring>

namespace zorvan
{
WaveformCanvas::WaveformCanvas(juce::Graphics& graphics, bool isTurned, int componentWidth)
    : g(graphics), turned(isTurned), width((float)componentWidth)
{
}

juce::Rectangle<float> WaveformCanvas::toComponent(juce::Rectangle<float> area) const
{
    if (!turned)
        return area;
    // Content y runs leftwards from the right edge, so the new left edge comes from the area's
    // bottom: at width 100, an area at (10, 5) sized 20 by 4 lands at (91, 10) sized 4 by 20.
    return {width - area.getY() - area.getHeight(), area.getX(), area.getHeight(), area.getWidth()};
}

void WaveformCanvas::fillRect(juce::Rectangle<float> area) const
{
    g.fillRect(toComponent(area));
}

void WaveformCanvas::drawRect(juce::Rectangle<float> area, float thickness) const
{
    // As juce::Graphics::drawRect: top and bottom across, the sides between them.
    auto rest = area;
    // Each call cuts its strip off `rest`, so no corner is filled twice and a translucent colour
    // stays even.
    fillRect(rest.removeFromTop(thickness));
    fillRect(rest.removeFromBottom(thickness));
    fillRect(rest.removeFromLeft(thickness));
    fillRect(rest.removeFromRight(thickness));
}

void WaveformCanvas::fillRoundedRectangle(juce::Rectangle<float> area, float cornerSize) const
{
    // A quarter turn keeps a rounded rectangle one, with the same corners.
    g.fillRoundedRectangle(toComponent(area), cornerSize);
}

void WaveformCanvas::drawText(const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                              bool useEllipses) const
{
    if (!turned)
    {
        g.drawText(text, area, justification, useEllipses);
        return;
    }
    // The state is restored on return; otherwise later fills, already in component coordinates,
    // would be turned a second time.
    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(juce::AffineTransform(0.0f, -1.0f, width, 1.0f, 0.0f, 0.0f));
    g.drawText(text, area, justification, useEllipses);
}

void WaveformCanvas::drawImageAt(const juce::Image& image, const juce::Image& turnedImage, int x, int y) const
{
    if (!turned)
    {
        g.drawImageAt(image, x, y);
        return;
    }
    const auto place =
        toComponent(juce::Rectangle<int>(x, y, image.getWidth(), image.getHeight()).toFloat()).toNearestInt();
    g.drawImageAt(turnedImage, place.getX(), place.getY());
}

juce::Image WaveformCanvas::turn(const juce::Image& image)
{
    if (!image.isValid())
        return {};
    const int w = image.getWidth(), h = image.getHeight();
    // Width and height swap. The image starts uncleared because the loop below writes every pixel,
    // and it keeps the source's format so pixels can be copied as bytes.
    juce::Image turnedImage(image.getFormat(), h, w, false, juce::SoftwareImageType());
    const juce::Image::BitmapData from(image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(turnedImage, juce::Image::BitmapData::writeOnly);
    // Turned pixel (tx, ty) shows image pixel (ty, h - 1 - tx).
    for (int ty = 0; ty < w; ++ty)
        for (int tx = 0; tx < h; ++tx)
            std::memcpy(to.getPixelPointer(tx, ty), from.getPixelPointer(ty, h - 1 - tx), (size_t)to.pixelStride);
    return turnedImage;
}
} // namespace zorvan
