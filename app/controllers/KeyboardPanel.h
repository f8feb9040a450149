#pragma once

#include "app/controllers/KeyboardMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zorvan
{
// The editor of the keyboard shortcuts: every command of the map under its group
// heading, with its key. Click a row and press a key to bind it (any key, Escape
// included; a second click on the waiting row cancels), unbind the selected row, or put
// every key back. Edits the map it is given and calls onChange after every change; the
// owner saves the map. Message thread only.
class KeyboardPanel : public juce::Component, public juce::ListBoxModel
{
public:
    struct Row
    {
        const KeyboardMap::Command* command = nullptr; // null for a group heading
        juce::String text;                             // the group name of a heading
    };

    explicit KeyboardPanel(KeyboardMap& mapToEdit);
    ~KeyboardPanel() override;

    std::function<void()> onChange;

    void buildRows();
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;

    void beginCapture(int row);
    void stopCapture();
    bool keyPressed(const juce::KeyPress& key) override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // For the owner's tests and dialogs.
    const juce::Array<Row>& getRows() const { return rows; }
    int getCaptureRow() const { return captureRow; }
    juce::String getHintText() const { return hint.getText(); }
    juce::ListBox& getList() { return list; }
    juce::TextButton& getResetButton() { return resetButton; }
    juce::TextButton& getUnbindButton() { return unbindButton; }

private:
    static juce::String idleHint();
    void refresh();
    void resetAll();
    void unbindSelected();

    KeyboardMap& map;
    juce::Array<Row> rows;
    juce::ListBox list{"keyboard"};
    juce::TextButton resetButton{"Reset all to defaults"};
    juce::TextButton unbindButton{"Unbind"};
    juce::Label hint;
    int captureRow = -1;
};
} // namespace zorvan
