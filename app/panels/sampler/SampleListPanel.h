#pragma once

#include "app/panels/PanelFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zorvan
{
class Sampler;

// Every slot of the sampler as a scrolling grid of rows: play a slot, load, rename,
// loop or clear it from its menu, drag its grip to reorder the slots, add a folder of
// samples at once. Every change of content, name or order is written back to the bank
// folder, so that its files in name order give the slots in order. Slots 0 to 7 are
// the sampler panel's pads and carry a pad tag. Rows are only ever added.
//
// Message thread only. Menus, the rename window and the choosers answer
// asynchronously; an answer after the panel is gone does nothing.
class SampleListPanel : public juce::Component, private juce::Timer
{
public:
    // One user-facing status line at a time.
    std::function<void(const juce::String&)> onStatus;

    explicit SampleListPanel(Sampler& sampler);
    ~SampleListPanel() override;

    // One row per slot; names, enabled states and layout follow the sampler.
    void refresh();
    // Saves the bank folder; says so when that fails. False on failure.
    bool persist();
    void loadInto(int slot);
    void loadFolder();
    void renameSlot(int slot);
    // A folder picked by the folder chooser: loads its samples into the first empty
    // slots, in path order.
    void loadFolderChosen(const juce::File& folder);

    void dragTo(const juce::MouseEvent& event);
    void endDrag(bool dropInside);
    int dropIndexFor(juce::Point<int> inHolder) const;
    juce::Rectangle<int> cellFor(int slot) const;

    // Menus: building and carrying out an answer (0, dismissed, does nothing).
    enum RowMenuId
    {
        rowLoad = 1,
        rowRename = 2,
        rowLoop = 3,
        rowClear = 4,
    };
    enum PanelMenuId
    {
        addFolder = 1,
        reloadBank = 2,
        openBank = 3,
        clearAll = 4,
    };
    juce::PopupMenu rowMenuFor(int slot) const;
    void applyRowChoice(int slot, int id);
    juce::PopupMenu panelMenu() const;
    void applyPanelChoice(int id);

    int getDragSource() const { return dragSource; }
    int getDropIndex() const { return dropIndex; }
    int numRows() const;
    int numColumns() const { return columns; }
    juce::Viewport& getViewport() { return viewport; }
    juce::Component& getRow(int slot);

    PanelFileChooser chooser;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;

    class Row;
    class RowHolder;

private:
    void timerCallback() override;
    void say(const juce::String& text);
    void showRowMenu(Row& row);
    void showPanelMenu();

    int columns = 1;
    int cellWidth = 0;
    Sampler& sampler;
    juce::Viewport viewport;
    std::unique_ptr<RowHolder> holder;
    int dragSource = -1;
    int dropIndex = -1;
    juce::TextButton addButton{"+ ADD SAMPLE"};
    std::unique_ptr<juce::AlertWindow> renameWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SampleListPanel)
};
} // namespace zorvan
