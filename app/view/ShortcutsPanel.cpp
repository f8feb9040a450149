/*
 * Draws a sheet of the keyboard commands, one row each with its key and label, under a heading
 * wherever the group changes. The height is worked out at construction from the same bands that
 * paint() later cuts off the top, so the two have to change together. Keys are looked up while
 * painting, not stored in advance.
 */
#include "app/view/ShortcutsPanel.h"

#include "app/theme/Theme.h"

#include <cstring>

namespace zorvan
{
namespace
{
constexpr int margin = 18;
// Includes headingGap: of the 32, 10 stay empty above the heading and 22 hold its text.
constexpr int sectionBand = 32;
constexpr int headingGap = 10;
constexpr int rowBand = 21;
constexpr int keyColumn = 150;

// A row opens a section when its group differs from the row before it.
bool opensSection(int index)
{
    // Index 0 is settled first, so the row before it is never read. A group whose rows are not
    // adjacent would get a second heading.
    const auto* commands = KeyboardMap::commands();
    return index == 0 || std::strcmp(commands[index].group, commands[index - 1].group) != 0;
}
} // namespace

ShortcutsPanel::ShortcutsPanel(const KeyboardMap& mapToShow) : map(mapToShow)
{
    setSize(sheetWidth, sheetHeight());
}

int ShortcutsPanel::sheetHeight()
{
    int sections = 0;
    for (int i = 0; i < KeyboardMap::numCommands(); ++i)
        sections += opensSection(i) ? 1 : 0;
    // The 36 is the margin above and below. Ten commands in two sections need 36 + 210 + 64 = 310.
    return 36 + rowBand * KeyboardMap::numCommands() + sectionBand * sections;
}

float ShortcutsPanel::headingHeight()
{
    // Follows the font scale but stops at 11: a scale of 1 gives 11, a scale of 1.5 gives 15.
    return juce::jmax(11.0f, 10.0f * theme::fontScale);
}

float ShortcutsPanel::rowHeight()
{
    return juce::jmax(11.0f, 12.0f * theme::fontScale);
}

void ShortcutsPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
    auto area = getLocalBounds().reduced(margin);
    const auto* commands = KeyboardMap::commands();
    for (int i = 0; i < KeyboardMap::numCommands(); ++i)
    {
        const auto& command = commands[i];
        if (opensSection(i))
        {
            auto band = area.removeFromTop(juce::jmin(sectionBand, area.getHeight()));
            band.removeFromTop(juce::jmin(headingGap, band.getHeight()));
            g.setColour(theme::textFaint);
            g.setFont(juce::Font(headingHeight(), juce::Font::bold));
            g.drawText(juce::String(command.group).toUpperCase(), band, juce::Justification::bottomLeft, true);
        }
        // Limited to the height that is left, so rows past the bottom of a shorter panel get an
        // empty area.
        auto row = area.removeFromTop(juce::jmin(rowBand, area.getHeight()));
        const auto keyArea = row.removeFromLeft(juce::jmin(keyColumn, row.getWidth()));
        // A command without a key still gets its row, with a faint "none" in the key column.
        const auto key = map.keyFor(command.id);
        g.setColour(key.isValid() ? theme::accent : theme::textFaint);
        g.setFont(juce::Font(rowHeight(), juce::Font::bold));
        g.drawText(key.isValid() ? key.getTextDescription() : juce::String("none"), keyArea,
                   juce::Justification::centredLeft, true);
        g.setColour(theme::text);
        g.setFont(juce::Font(rowHeight()));
        g.drawText(command.label, row, juce::Justification::centredLeft, true);
    }
}
} // namespace zorvan
