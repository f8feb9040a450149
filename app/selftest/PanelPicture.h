#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan::selftest
{
class CheckReport;

// What became of one panel picture.
struct PanelPicture
{
    juce::File file;
    bool opened = false;  // the file could be opened for writing
    bool written = false; // and the PNG writer succeeded
    int width = 0, height = 0;
};

// Writes the image as a PNG file, deleting an old file of that name first (its folder
// must exist). Message thread.
PanelPicture writePicture(const juce::Image& image, const juce::File& file);

// Draws the panel's whole local bounds, child components included, at scale 1 into the
// named PNG file in the data folder; an old file of that name is deleted first. The
// panel is drawn with the application's look-and-feel, set on it for the drawing only:
// the self-tests run before the application makes it the default. The panel need not be
// on the desktop. Message thread.
PanelPicture drawPanelPicture(juce::Component& panel, const juce::String& fileName);

// The same, logged as one check row of the report: rowText + the file's full path, or,
// when the file could not be opened and unwritableRow is given, that text. Returns
// whether the picture was written.
bool drawPanelPicture(juce::Component& panel, const juce::String& fileName, const juce::String& rowText,
                      CheckReport& report, const juce::String& unwritableRow = {});
} // namespace zorvan::selftest
