/*
 * Supplies the card picture from the data folder, painting it from the embedded splash only when
 * no usable file is there.
 */
#include "app/resources/StreamCard.h"

#include "app/resources/Artwork.h"
#include "engine/foundation/DataFolders.h"

#include <juce_graphics/juce_graphics.h>

namespace zorvan
{
juce::File ensureStreamCard()
{
    const auto card = dataDirectory().getChildFile("stream-card.png");
    if (card.existsAsFile() && card.getSize() > 0)
        return card;

    card.getParentDirectory().createDirectory();
    juce::Image picture(juce::Image::RGB, 1280, 720, true);
    {
        // The inner block ends the Graphics object before the picture is encoded.
        juce::Graphics g(picture);
        g.fillAll(juce::Colour(0xff1a1a1au));
        // The 1600 x 900 splash shrinks by 0.8 and fills the card exactly; if it can't be decoded,
        // the card stays plain grey.
        const auto splash = juce::ImageFileFormat::loadFrom(zorvandeck_splash_png, (size_t)zorvandeck_splash_pngSize);
        if (splash.isValid())
            g.drawImage(splash, picture.getBounds().toFloat(),
                        juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
    // Removes an empty leftover, so that the stream starts a new file.
    card.deleteFile();
    juce::FileOutputStream stream(card, 32768);
    if (stream.openedOk())
    {
        juce::PNGImageFormat().writeImageToStream(picture, stream);
        stream.flush();
    }
    return card;
}
} // namespace zorvan
