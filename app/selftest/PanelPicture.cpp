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

PanelPicture drawPanelPicture(juce::Component& panel, const juce::String& fileName)
{
    PanelPicture picture;
    const auto image = snapshotWithTheApplicationsLook(panel);
    picture.width = image.getWidth();
    picture.height = image.getHeight();

    const auto folder = dataDirectory();
    folder.createDirectory();
    picture.file = folder.getChildFile(fileName);
    picture.file.deleteFile();

    juce::FileOutputStream out(picture.file, pictureBufferBytes);
    picture.opened = out.openedOk();
    if (picture.opened)
    {
        picture.written = image.isValid() && juce::PNGImageFormat().writeImageToStream(image, out);
        out.flush();
        picture.written = picture.written && out.getStatus().wasOk();
    }
    return picture;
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
