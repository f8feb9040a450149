/*
 * Lists the commands of a KeyboardMap and turns a click followed by a key press into a new
 * binding. buildRows() flattens the command table into headings and command rows, and painting
 * asks the map for each key, so the rows hold no copy that could go stale. The state between click
 * and key is captureRow: -1 when idle, otherwise the row that waits. A click sets it, and
 * keyPressed() uses and clears it. Edits end with a repaint and then onChange. The map is held by
 * reference and must outlive the panel.
 */
#include "app/controllers/KeyboardPanel.h"

#include "app/theme/Theme.h"

#include <algorithm>

namespace zorvan
{
namespace
{
float textSize(float base)
{
    // The floor keeps small text legible: at a font scale of 1 the headings' 10 becomes 11, while
    // 12 stays 12.
    return std::max(base * theme::fontScale, 11.0f);
}
} // namespace

KeyboardPanel::KeyboardPanel(KeyboardMap& mapToEdit) : map(mapToEdit)
{
    // The rows must exist before the list gets its model and asks how many there are.
    buildRows();

    list.setModel(this);
    list.setRowHeight(24);
    list.setColour(juce::ListBox::backgroundColourId, theme::background);
    list.setColour(juce::ListBox::outlineColourId, theme::outline);
    addAndMakeVisible(list);

    hint.setFont(juce::Font(textSize(12.0f), juce::Font::plain));
    hint.setColour(juce::Label::textColourId, theme::textDim);
    hint.setText(idleHint(), juce::dontSendNotification);
    addAndMakeVisible(hint);

    resetButton.setTooltip("put every key back to the one it shipped with");
    resetButton.onClick = [this] { resetAll(); };
    addAndMakeVisible(resetButton);

    unbindButton.setTooltip("leave the selected row with no key at all");
    unbindButton.onClick = [this] { unbindSelected(); };
    addAndMakeVisible(unbindButton);

    // Lets beginCapture() take the keyboard focus, without which the awaited key would not arrive
    // here.
    setWantsKeyboardFocus(true);
    // Triggers resized(), so it follows the setup of the child components.
    setSize(620, 560);
}

KeyboardPanel::~KeyboardPanel()
{
    // The panel is its own list's model, so it detaches before its members start to go and the
    // list can no longer call into it.
    list.setModel(nullptr);
}

juce::String KeyboardPanel::idleHint()
{
    return "Click a row, then press the key you want.";
}

void KeyboardPanel::buildRows()
{
    rows.clear();
    juce::String group;
    for (int i = 0; i < KeyboardMap::numCommands(); ++i)
    {
        const auto* command = KeyboardMap::commands() + i;
        // Relies on the table keeping each group together: 44 commands in six groups give 50 rows,
        // with the first command at row 1. The test for i == 0 gives the first group a heading
        // whatever its name.
        if (i == 0 || group != command->group)
        {
            group = command->group;
            rows.add({nullptr, group});
        }
        rows.add({command, {}});
    }
}

int KeyboardPanel::getNumRows()
{
    return rows.size();
}

void KeyboardPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for rows past the last one when it has space left to fill.
    if (!juce::isPositiveAndBelow(row, rows.size()))
        return;
    const auto& r = rows.getReference(row);

    if (r.command == nullptr)
    {
        g.setColour(theme::textFaint);
        g.setFont(juce::Font(textSize(10.0f), juce::Font::bold));
        g.drawText(r.text.toUpperCase(), 10, 0, std::max(width - 20, 0), height, juce::Justification::centredLeft,
                   true);
        return;
    }

    if (selected)
    {
        g.setColour(theme::panelRaised);
        g.fillRect(0, 0, width, height);
    }

    const int w = std::max(width - 20, 0);
    // The key column takes up to 190 pixels and the label gets the rest. A row 596 wide gives w =
    // 576 and a label of 386; a row 100 wide gives w = 80, all of it for the key.
    const int k = std::min(w, 190);
    g.setColour(theme::text);
    g.setFont(juce::Font(textSize(12.0f), juce::Font::plain));
    g.drawText(r.command->label, 10, 0, w - k, height, juce::Justification::centredLeft, true);

    const auto key = map.keyFor(r.command->id);
    juce::String keyText;
    juce::Colour keyColour;
    bool bold = false;
    // The waiting row shows the prompt even if it has a key, since the next press replaces that
    // key. Elsewhere, keys that differ from the default stand out in another colour.
    if (row == captureRow)
    {
        keyText = "press a key...";
        keyColour = theme::accent;
        bold = true;
    }
    else if (key.isValid())
    {
        keyText = key.getTextDescription();
        keyColour = map.isDefault(r.command->id) ? theme::text : theme::good;
    }
    else
    {
        keyText = "none";
        keyColour = theme::textFaint;
    }
    g.setColour(keyColour);
    g.setFont(juce::Font(textSize(12.0f), bold ? juce::Font::bold : juce::Font::plain));
    g.drawText(keyText, 10 + w - k, 0, k, height, juce::Justification::centredRight, true);
}

void KeyboardPanel::listBoxItemClicked(int row, const juce::MouseEvent&)
{
    // Clicking a heading also cancels a capture. Clicking another command row moves the capture
    // there without stopping it first.
    if (!juce::isPositiveAndBelow(row, rows.size()) || rows.getReference(row).command == nullptr || row == captureRow)
    {
        stopCapture();
        return;
    }
    beginCapture(row);
}

void KeyboardPanel::beginCapture(int row)
{
    captureRow = row;
    // Takes the focus from the list, which would otherwise use arrow and page keys for its own
    // selection before they could be bound.
    grabKeyboardFocus();
    hint.setText("Press the key for this. Click the row again to cancel.", juce::dontSendNotification);
    list.repaint();
}

void KeyboardPanel::stopCapture()
{
    captureRow = -1;
    hint.setText(idleHint(), juce::dontSendNotification);
    list.repaint();
}

bool KeyboardPanel::keyPressed(const juce::KeyPress& key)
{
    // With no row waiting the key is declined, so JUCE can offer it to the parent components.
    if (!juce::isPositiveAndBelow(captureRow, rows.size()))
        return false;

    const auto* command = rows.getReference(captureRow).command;
    if (command == nullptr)
    {
        stopCapture();
        return true;
    }
    // Swallowed while the capture goes on waiting for a usable key.
    if (!key.isValid())
        return true;

    // Must be looked up before setKey(), which takes the key away from its owner.
    const auto* previousOwner = map.commandFor(key);
    map.setKey(command->id, key);
    // Resets the hint to its idle text, so the "taken from" message has to be set after it.
    stopCapture();
    refresh();
    if (previousOwner != nullptr && previousOwner != command)
        hint.setText(key.getTextDescription() + " taken from: " + previousOwner->label, juce::dontSendNotification);
    if (onChange)
        onChange();
    return true;
}

void KeyboardPanel::refresh()
{
    list.updateContent();
    list.repaint();
    repaint();
}

void KeyboardPanel::resetAll()
{
    stopCapture();
    map.resetToDefaults();
    refresh();
    if (onChange)
        onChange();
}

void KeyboardPanel::unbindSelected()
{
    // This is the list's own selection, which outlasts a capture and can also rest on a heading;
    // headings have nothing to unbind.
    const int row = list.getSelectedRow();
    if (!juce::isPositiveAndBelow(row, rows.size()) || rows.getReference(row).command == nullptr)
        return;
    stopCapture();
    map.clearKey(rows.getReference(row).command->id);
    refresh();
    if (onChange)
        onChange();
}

void KeyboardPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
}

void KeyboardPanel::resized()
{
    // At the initial 620 x 560 the margins leave 596 x 536. The hint takes 26 from the top and the
    // button strip 40 from the bottom, 8 of it a gap, which leaves the list 470 high. The std::min
    // calls keep each slice within what is left when the panel is small.
    auto area = getLocalBounds().reduced(12);
    hint.setBounds(area.removeFromTop(std::min(26, area.getHeight())));
    auto buttons = area.removeFromBottom(std::min(40, area.getHeight()));
    buttons.removeFromTop(std::min(8, buttons.getHeight()));
    resetButton.setBounds(buttons.removeFromLeft(std::min(170, buttons.getWidth())));
    buttons.removeFromLeft(std::min(8, buttons.getWidth()));
    unbindButton.setBounds(buttons.removeFromLeft(std::min(90, buttons.getWidth())));
    list.setBounds(area);
}
} // namespace zorvan
