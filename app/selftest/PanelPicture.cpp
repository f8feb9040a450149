/*
 * Renders a component off screen under a temporary look-and-feel, saves the image as a PNG in the
 * data folder and can log the outcome as a row of a report.
 */
#include "app/selftest/PanelPicture.h"

#include "app/selftest/CheckReport.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/foundation/DataFolders.h"

namespace zorvan::selftest
{
namespace
{
constexpr size_t pictureBufferBytes = 32768;

juce::Image snapshotWithTheApplicationsLook(juce::Component& panel)
{
    theme::ZorvanLookAndFeel look;
    panel.setLookAndFeel(&look);
    auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    // Cleared while the look still exists: the panel outlives it.
    panel.setLookAndFeel(nullptr);
    return image;
}
} // namespace

PanelPicture writePicture(const juce::Image& image, const juce::File& file)
{
    PanelPicture picture;
    picture.width = image.getWidth();
    picture.height = image.getHeight();
    picture.file = file;
    // JUCE's file stream opens an existing file at its end, so without this the new PNG would land
    // behind the old one.
    file.deleteFile();

    juce::FileOutputStream out(file, pictureBufferBytes);
    picture.opened = out.openedOk();
    if (picture.opened)
    {
        picture.written = image.isValid() && juce::PNGImageFormat().writeImageToStream(image, out);
        // Buffered bytes can still fail on their way to the disk, so the status counts only after
        // the flush.
        out.flush();
        picture.written = picture.written && out.getStatus().wasOk();
    }
    return picture;
}

PanelPicture drawPanelPicture(juce::Component& panel, const juce::String& fileName)
{
    const auto folder = dataDirectory();
    // A failure here is not tested; it shows up as a picture that could not be opened.
    folder.createDirectory();
    return writePicture(snapshotWithTheApplicationsLook(panel), folder.getChildFile(fileName));
}

bool drawPanelPicture(juce::Component& panel, const juce::String& fileName, const juce::String& rowText,
                      CheckReport& report, const juce::String& unwritableRow)
{
    const auto picture = drawPanelPicture(panel, fileName);
    if (!picture.opened && unwritableRow.isNotEmpty())
        report.fail(unwritableRow);
    else
        report.check(picture.written, rowText + picture.file.getFullPathName());
    return picture.written;
}
} // namespace zorvan::selftest
