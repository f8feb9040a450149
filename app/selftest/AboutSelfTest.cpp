/*
 * Renders the about panel off to a picture file and logs the result with its path and size,
 * between a start and an end line.
 */
#include "app/panels/AboutPanel.h"
#include "app/selftest/PanelPicture.h"
#include "app/selftest/PanelSelfTests.h"
#include "app/selftest/SelfTestReport.h"

// The about panel at its own size, drawn to "about-panel.png".
namespace zorvan
{
void runAboutTest()
{
    selftest::log("=== about ===");
    {
        AboutPanel panel;
        const auto picture = selftest::drawPanelPicture(panel, "about-panel.png");
        // Passes only if the picture was both opened and written.
        selftest::log(juce::String(picture.opened && picture.written ? "  ok   " : "  FAIL ") +
                      "about panel drawn to " + picture.file.getFullPathName() + "  (" + juce::String(picture.width) +
                      " x " + juce::String(picture.height) + ")");
    }
    selftest::log("=== end about ===");
}
} // namespace zorvan
