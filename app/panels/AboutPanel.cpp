/*
 * Turns the facts about a computer into two lists of labelled lines, then shows them as a painted
 * report or as text for the clipboard. The constructor fills both lists before it sets the height,
 * because the height is worked out from their length. Painting and the text report read the same
 * lists, so the screen and the clipboard agree on labels, values and shortfalls. Nothing is
 * measured again later: a panel left open keeps showing what it was built with.
 */
#include "app/panels/AboutPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/resources/Artwork.h"
#include "app/shell/ZorvanDeckApplication.h"
#include "app/theme/Theme.h"

namespace zorvan
{
namespace
{
constexpr int lineHeight = 22;
// Shown as 1400 / 1024 = 1.4 GB, while the verdict asks for twice as much, 2800 MB.
constexpr int stemsNeedMegabytes = 1400;

// Below 1024 the figure stays in whole megabytes; from there it is gigabytes with one decimal, so
// 1023 gives "1023 MB" and 1536 gives "1.5 GB".
juce::String memoryText(int megabytes)
{
    return megabytes < 1024 ? juce::String(megabytes) + " MB" : juce::String(megabytes / 1024.0, 1) + " GB";
}
} // namespace

AboutPanel::AboutPanel(const MachineFacts& machine, const void* wordmarkPng, size_t wordmarkBytes)
{
    addAndMakeVisible(copyButton);
    // A null pointer selects the embedded picture and its size, whatever size was passed along
    // with it.
    if (wordmarkPng == nullptr)
    {
        wordmarkPng = zorvandeck_wordmark_png;
        wordmarkBytes = (size_t)zorvandeck_wordmark_pngSize;
    }
    wordmark = juce::ImageFileFormat::loadFrom(wordmarkPng, wordmarkBytes);
    addRequirements(machine);
    addThisMachine(machine);
    copyButton.onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard(asText());
        copyButton.setButtonText("COPIED");
        // The panel may be closed before the delay ends, so the callback holds a SafePointer,
        // which turns null when the component is deleted.
        juce::Timer::callAfterDelay(copiedForMs,
                                    [panel = juce::Component::SafePointer<AboutPanel>(this)]
                                    {
                                        if (panel != nullptr)
                                            panel->copyButton.setButtonText("COPY");
                                    });
    };
    // The 226 covers what paint() and resized() lay out besides the list rows: 40 of margins, 54
    // wordmark, three gaps of 10, three single rows of 22 (version and two titles), 26 for the
    // button and 10 to spare. Change a height there and this sum must follow. Four lines in both
    // lists give 226 + 22 * 8 = 402.
    setSize(520, 226 + lineHeight * (int)(requirements.size() + machineLines.size()));
}

// The operating system and the audio drivers are this build's own: Linux, through ALSA
// or JACK.
void AboutPanel::addRequirements(const MachineFacts& machine)
{
    requirements.push_back({"Linux", "64-bit", machine.linux && machine.sixtyFourBit ? 1 : 2});
    requirements.push_back({"Window", juce::String(960) + " x " + juce::String(620) + " minimum", 0});
    requirements.push_back({"Audio", "ALSA or JACK", 0});
    // A machine with 2048 MB could hold the 1400 MB but is still marked short, as half its memory
    // must be enough.
    requirements.push_back({"Stems", juce::String(stemsNeedMegabytes / 1024.0, 1) + " GB while separating",
                            machine.memoryMegabytes >= 2 * stemsNeedMegabytes ? 1 : 2});
}

void AboutPanel::addThisMachine(const MachineFacts& machine)
{
    machineLines.push_back({"System", machine.systemName, 0});
    // The vendor stands in for a blank model name; with both blank the row is left out and the
    // panel is one row shorter.
    const auto processor = machine.cpuModel.trim().isNotEmpty() ? machine.cpuModel.trim() : machine.cpuVendor.trim();
    if (processor.isNotEmpty())
        machineLines.push_back({"Processor", processor, 0});
    machineLines.push_back(
        {"Cores", juce::String(machine.physicalCores) + " physical, " + juce::String(machine.logicalCores) + " logical",
         0});
    machineLines.push_back({"Memory", memoryText(machine.memoryMegabytes), 0});
}

juce::String AboutPanel::asText() const
{
    juce::StringArray lines;
    lines.add("ZORVAN DECK " + ZorvanDeckApplication::versionWithBuild());
    lines.add({});
    lines.add("Needs");
    // Just a shortfall is marked in the text; a met requirement reads the same as one without a
    // verdict.
    for (const auto& line : requirements)
        lines.add("  " + line.label + ": " + line.value + (line.status == 2 ? "   [short]" : ""));
    lines.add({});
    lines.add("This machine");
    for (const auto& line : machineLines)
        lines.add("  " + line.label + ": " + line.value);
    return lines.joinIntoString("\n");
}

void AboutPanel::resized()
{
    auto area = getLocalBounds().reduced(20);
    auto corner = panels::cutBottom(area, 26);
    copyButton.setBounds(panels::cutRight(corner, 86));
}

// Takes its rows off the top of the caller's area, so the next section starts right below the last
// row drawn here.
void AboutPanel::paintSection(juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& title,
                              const std::vector<Line>& lines) const
{
    g.setColour(theme::textDim);
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    g.drawText(title.toUpperCase(), panels::cutTop(area, lineHeight), juce::Justification::centredLeft, true);
    for (const auto& line : lines)
    {
        auto row = panels::cutTop(area, lineHeight);
        g.setColour(theme::textDim);
        g.setFont(juce::Font(13.0f));
        g.drawText(line.label, panels::cutLeft(row, 96), juce::Justification::centredLeft, true);
        // Cut off even when there is no verdict, so that values have the same width in both lists:
        // 480 - 96 - 54 = 330 pixels.
        const auto verdict = panels::cutRight(row, 54);
        if (line.status != 0)
        {
            g.setColour(line.status == 1 ? theme::good : theme::danger);
            g.setFont(juce::Font(13.0f, juce::Font::bold));
            g.drawText(line.status == 1 ? "OK" : "SHORT", verdict, juce::Justification::centredRight, true);
        }
        g.setColour(theme::text);
        g.setFont(juce::Font(13.0f));
        g.drawText(line.value, row, juce::Justification::centredLeft, true);
    }
}

// Fixed sizes: the panel is its own document and does not follow the text size setting.
void AboutPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
    auto area = getLocalBounds().reduced(20);

    const auto top = panels::cutTop(area, 54);
    // Without a valid picture the 54 pixels stay blank, which keeps the rest in place and the
    // fixed height right.
    if (wordmark.isValid())
        g.drawImage(wordmark, top.toFloat(),
                    juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    panels::cutTop(area, 10);

    g.setColour(theme::text);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.drawText(ZorvanDeckApplication::versionWithBuild(), panels::cutTop(area, lineHeight),
               juce::Justification::centred, true);
    panels::cutTop(area, 10);

    paintSection(g, area, "Needs", requirements);
    panels::cutTop(area, 10);
    paintSection(g, area, "This machine", machineLines);
}
} // namespace zorvan
