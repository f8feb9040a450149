/*
 * Shows the sampler's slots as a scrolling grid and turns clicks, menu choices and drags into
 * calls on the sampler. Each Row stands for one slot index for good: a move changes what the
 * sampler holds in the slots, and refresh then rewrites the texts on the rows. The panel keeps the
 * drag state (dragSource, dropIndex), which a Row starts, dragTo updates, RowHolder paints as a
 * marker and endDrag clears. Content changes must be followed by refresh, because the timer only
 * follows which slots are playing. The grid geometry comes from resized and is shared by cellFor,
 * dropIndexFor and the marker.
 */
#include "app/panels/sampler/SampleListPanel.h"

#include "app/theme/Theme.h"
#include "engine/sampler/Sampler.h"

#include <cmath>

namespace zorvan
{
namespace
{
constexpr int cellHeight = 22;
constexpr int gripWidth = 15;
// Used both as the file chooser's filter and for the folder scan, so the two accept the same
// extensions.
const char* const samplePatterns = "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg";

// Slots count from 0 in the code and from 1 on screen: slot 7 reads "8".
juce::String slotNumber(int slot)
{
    return juce::String(slot + 1);
}
} // namespace

// ---- Row ----------------------------------------------------------------------------

class SampleListPanel::Row : public juce::Component
{
public:
    Row(SampleListPanel& owner, int slotIndex) : panel(owner), slot(slotIndex)
    {
        playButton.setTooltip(
            "play this sample - right-click for load, rename and clear, drag the grip on the left to move it");
        playButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
        playButton.onClick = [this]
        {
            // The click that ends a right-press on the button only opened the menu.
            if (menuFromButton)
            {
                menuFromButton = false;
                return;
            }
            panel.sampler.trigger(slot, 0);
        };
        // The button covers most of the row, so the row also listens to it. Its events arrive in
        // the same handlers, with eventComponent telling the two apart.
        playButton.addMouseListener(this, false);
        addAndMakeVisible(playButton);
    }

    ~Row() override { playButton.removeMouseListener(this); }

    void mouseDown(const juce::MouseEvent& event) override
    {
        if (event.mods.isPopupMenu())
        {
            if (event.eventComponent == &playButton)
                menuFromButton = true;
            panel.showRowMenu(*this);
            return;
        }
        // A right-press released off the button produces no click to use up the flag. Clearing it
        // here keeps the next ordinary click from being swallowed.
        menuFromButton = false;
        // event.x is relative to eventComponent, so it measures the grip only when the press hit
        // the row itself. Empty slots cannot be dragged, and paint draws their rows without a
        // grip.
        if (event.eventComponent == this && event.x <= gripWidth && panel.sampler.hasSample(slot))
        {
            dragging = true;
            panel.dragSource = slot;
            // The target starts as the source, so a press and release without movement moves
            // nothing.
            panel.dropIndex = slot;
            setMouseCursor(juce::MouseCursor::DraggingHandCursor);
            repaint();
            return;
        }
        dragging = false;
    }

    void mouseDrag(const juce::MouseEvent& event) override
    {
        if (dragging)
            panel.dragTo(event);
    }

    void mouseUp(const juce::MouseEvent& event) override
    {
        if (!dragging)
            return;
        dragging = false;
        setMouseCursor(juce::MouseCursor::NormalCursor);
        repaint();
        // A release outside the visible list cancels the move, even if the last target was valid.
        const auto atViewport = event.getEventRelativeTo(&panel.viewport).getPosition();
        panel.endDrag(panel.viewport.getLocalBounds().contains(atViewport));
    }

    void resized() override
    {
        // A pad row 130 pixels wide gives the button 78, starting at x 16: 4 go to the margins, 14
        // to the grip and 34 to the pad tag. The jmin calls keep narrow rows from taking more than
        // there is.
        auto area = getLocalBounds().reduced(2);
        area.removeFromLeft(juce::jmin(14, area.getWidth()));
        if (slot < 8)
            area.removeFromRight(juce::jmin(34, area.getWidth()));
        playButton.setBounds(area);
    }

    void paint(juce::Graphics& g) override
    {
        const auto w = getWidth(), h = getHeight();
        g.setColour(slot < 8 ? theme::panelRaised.withAlpha(0.5f) : theme::panel);
        g.fillRect(0, 1, w, h - 2);

        if (panel.sampler.hasSample(slot))
        {
            g.setColour(dragging ? theme::accent : theme::textFaint);
            const float left = (float)juce::jmin(w, 16) / 2.0f - 4.0f;
            const float centre = (float)h / 2.0f;
            // Three bars of 1.5 pixels, 4 apart, span from -4.75 to 4.75 and so sit evenly around
            // the centre line.
            for (const float offset : {-4.75f, -0.75f, 3.25f})
                g.fillRect(left, centre + offset, 8.0f, 1.5f);
        }
        if (slot < 8)
        {
            g.setColour(theme::textFaint);
            g.setFont(juce::Font(theme::textHeight(8.0f), juce::Font::bold));
            const auto tag = juce::Rectangle<int>(juce::jmax(0, w - 34), 0, juce::jmin(34, w), h).reduced(2, 0);
            // Squeezed rather than cut when the scaled font is wider than the strip.
            g.drawFittedText("PAD " + slotNumber(slot), tag, juce::Justification::centredRight, 1, 0.6f);
        }
    }

    SampleListPanel& panel;
    // Also the row's index in RowHolder::rows; it stays the same when samples are reordered.
    const int slot;
    juce::TextButton playButton;
    bool menuFromButton = false;
    bool dragging = false;
};

// ---- Row holder ---------------------------------------------------------------------

class SampleListPanel::RowHolder : public juce::Component
{
public:
    explicit RowHolder(SampleListPanel& owner) : panel(owner) {}

    // Reached only where no row covers the holder, such as the unused cells after the last slot.
    void mouseDown(const juce::MouseEvent& event) override
    {
        if (event.mods.isPopupMenu())
            panel.showPanelMenu();
    }

    // Where the dragged slot will land: before the target when it moves towards the
    // start, after it when it moves towards the end.
    void paintOverChildren(juce::Graphics& g) override
    {
        const int source = panel.dragSource, drop = panel.dropIndex;
        if (source < 0 || drop < 0 || source == drop)
            return;
        g.setColour(theme::accent);
        const int columns = juce::jmax(1, panel.columns);
        if (columns > 1)
        {
            // With several columns the marker is a vertical bar at the target cell's edge. For
            // cells 100 wide in 3 columns, moving slot 1 to 5 gives x 200 + 100 = 300, the right
            // edge; moving 5 to 1 gives 100, the left edge.
            int x = panel.cellWidth * (drop % columns) + (source < drop ? panel.cellWidth : 0);
            // One pixel back centres the 3-pixel bar on the edge, and the upper limit keeps it
            // visible at the holder's right side.
            x = x <= 0 ? 0 : juce::jmin(x - 1, getWidth() - 2);
            g.fillRect(x, cellHeight * (drop / columns), 3, cellHeight);
        }
        else
        {
            // With one column the marker lies across the list: moving slot 0 to 2 puts it at 22 *
            // 3 = 66, below the target, before the same one-pixel shift and limit.
            int y = cellHeight * (source < drop ? drop + 1 : drop);
            y = y == 0 ? 0 : juce::jmin(y - 1, getHeight() - 2);
            g.fillRect(0, y, getWidth(), 3);
        }
    }

    SampleListPanel& panel;
    // Owns the rows. The position in the array equals the slot number, which getRow relies on.
    juce::OwnedArray<Row> rows;
};

// ---- Panel --------------------------------------------------------------------------

SampleListPanel::SampleListPanel(Sampler& s) : sampler(s), holder(std::make_unique<RowHolder>(*this))
{
    // False leaves ownership with the holder pointer, so the viewport does not delete the
    // component.
    viewport.setViewedComponent(holder.get(), false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    addButton.setTooltip("another sample, as many as you want");
    addButton.onClick = [this]
    {
        // The slot is added before a file is chosen, so cancelling the chooser leaves an empty
        // slot behind. refresh gives it a row first.
        const int slot = sampler.addSlot();
        refresh();
        loadInto(slot);
    };
    addAndMakeVisible(addButton);

    refresh();
    startTimerHz(8);
}

SampleListPanel::~SampleListPanel()
{
    stopTimer();
    renameWindow.reset();
    // The holder is declared after the viewport and is therefore destroyed before it, so it is
    // detached while both still exist.
    viewport.setViewedComponent(nullptr, false);
}

int SampleListPanel::numRows() const
{
    return holder->rows.size();
}

// The slot must be from 0 to numRows() - 1; there is no check before the pointer is dereferenced.
juce::Component& SampleListPanel::getRow(int slot)
{
    return *holder->rows[slot];
}

void SampleListPanel::say(const juce::String& text)
{
    if (onStatus)
        onStatus(text);
}

void SampleListPanel::refresh()
{
    // The new row's index is read before the row is added: with 6 rows and 8 slots this makes rows
    // 6 and 7.
    while (holder->rows.size() < sampler.getNumSlots())
        holder->addAndMakeVisible(holder->rows.add(new Row(*this, holder->rows.size())));
    for (auto* row : holder->rows)
    {
        const bool full = sampler.hasSample(row->slot);
        const auto text = full ? sampler.getName(row->slot) : juce::String("empty");
        if (row->playButton.getButtonText() != text)
            row->playButton.setButtonText(text);
        row->playButton.setEnabled(full);
        row->repaint();
    }
    // Called directly because new rows change the holder's height although the panel's own size
    // stays the same.
    resized();
    repaint();
}

// Callers that report a success do so before calling this, so a failure message comes after
// theirs.
bool SampleListPanel::persist()
{
    if (sampler.saveBank())
        return true;
    say("the bank folder could not be updated - the log says which file");
    return false;
}

void SampleListPanel::loadInto(int slot)
{
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser.open(*this,
                 {"Load a sample into slot " + slotNumber(slot), Sampler::recordingsFolder(), samplePatterns, flags},
                 [this, slot](const juce::File& file)
                 {
                     // An empty File means that nothing was picked; the slot stays as it was.
                     if (file == juce::File())
                         return;
                     if (sampler.load(slot, file))
                     {
                         sampler.logLoaded(slot);
                         sampler.setName(slot, Sampler::displayNameFor(file));
                         say(Sampler::displayNameFor(file) + " loaded into slot " + slotNumber(slot));
                         persist();
                     }
                     else
                         say("could not read " + file.getFileName());
                     // Runs after a failed load too, so the row shows whatever the sampler now
                     // holds.
                     refresh();
                 });
}

void SampleListPanel::loadFolder()
{
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    chooser.open(*this, {"Choose a folder of samples", Sampler::recordingsFolder(), {}, flags},
                 [this](const juce::File& folder) { loadFolderChosen(folder); });
}

void SampleListPanel::loadFolderChosen(const juce::File& folder)
{
    if (!folder.isDirectory())
        return;

    juce::Array<juce::File> files;
    // The false keeps the scan to the folder itself, without its subfolders.
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, samplePatterns, juce::File::findFiles,
                                                           juce::File::FollowSymlinks::yes))
        files.add(entry.getFile());
    // Directory iteration promises no useful order. This one ignores case but compares digits as
    // text, so "10.wav" comes before "2.wav".
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0; });

    int loaded = 0, unread = 0;
    for (const auto& file : files)
    {
        // The search restarts at 0 for every file, so gaps fill first and a slot still empty after
        // a failed load is offered again. With slots 0 and 2 full out of four, three readable
        // files go to slots 1 and 3 and then to a newly added one.
        int slot = 0;
        while (slot < sampler.getNumSlots() && sampler.hasSample(slot))
            ++slot;
        if (slot >= sampler.getNumSlots())
            slot = sampler.addSlot();
        if (sampler.load(slot, file))
        {
            sampler.logLoaded(slot);
            sampler.setName(slot, Sampler::displayNameFor(file));
            ++loaded;
        }
        else
            ++unread;
    }
    refresh();

    juce::StringArray parts;
    if (loaded > 0)
        parts.add("loaded " + juce::String(loaded));
    if (unread > 0)
        parts.add(juce::String(unread) + " could not be read");
    say(parts.isEmpty() ? juce::String("no samples in that folder") : parts.joinIntoString(", "));
    // The bank is saved once for the whole folder, and not at all if nothing was loaded.
    if (loaded > 0)
        persist();
}

void SampleListPanel::renameSlot(int slot)
{
    // Assigning here also destroys a rename window that is still open.
    renameWindow =
        std::make_unique<juce::AlertWindow>("Rename", "What is this sample called?", juce::MessageBoxIconType::NoIcon);
    renameWindow->addTextEditor("name", sampler.getName(slot));
    renameWindow->addButton("Rename", 1, juce::KeyPress(juce::KeyPress::returnKey));
    renameWindow->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    // The final false argument stops JUCE from deleting the window when it is dismissed, since
    // renameWindow owns it; the callback resets it instead.
    renameWindow->enterModalState(true,
                                  juce::ModalCallbackFunction::create(
                                      [panel = juce::Component::SafePointer<SampleListPanel>(this), slot](int result)
                                      {
                                          if (panel == nullptr || panel->renameWindow == nullptr)
                                              return;
                                          // The text has to be copied out before the window is
                                          // destroyed below.
                                          const auto text = panel->renameWindow->getTextEditorContents("name").trim();
                                          // Cancel and Escape return 0. A name that is blank after
                                          // trimming is dropped as well, and the old one stays.
                                          if (result == 1 && text.isNotEmpty())
                                          {
                                              panel->sampler.setName(slot, text);
                                              panel->persist();
                                          }
                                          panel->renameWindow.reset();
                                          panel->refresh();
                                      }),
                                  false);
}

// Takes a point in the holder's coordinates and clamps it to an existing slot. With 3 columns of
// 100 pixels, (250, 30) is column 2 of row 1, so slot 5; with only five slots it becomes 4.
int SampleListPanel::dropIndexFor(juce::Point<int> at) const
{
    const int cols = juce::jmax(1, columns);
    // Before the first layout cellWidth can be 0, which must not become a divisor.
    const int width = cellWidth < 2 ? 1 : cellWidth;
    const int column = juce::jlimit(0, cols - 1, at.x / width);
    const int row = juce::jmax(0, at.y / cellHeight);
    return juce::jlimit(0, juce::jmax(0, numRows() - 1), column + cols * row);
}

// The reverse of dropIndexFor: slot 5 in 3 columns of 100 pixels lies at (200, 22).
juce::Rectangle<int> SampleListPanel::cellFor(int slot) const
{
    const int cols = juce::jmax(1, columns);
    return {cellWidth * (slot % cols), cellHeight * (slot / cols), cellWidth, cellHeight};
}

void SampleListPanel::dragTo(const juce::MouseEvent& event)
{
    const auto inViewport = event.getEventRelativeTo(&viewport).getPosition();
    // Scrolls when the pointer comes within one cell height of the viewport's edge, by at most 12
    // pixels a call.
    viewport.autoScroll(inViewport.x, inViewport.y, cellHeight, 12);
    const int index = dropIndexFor(event.getEventRelativeTo(holder.get()).getPosition());
    if (index != dropIndex)
    {
        dropIndex = index;
        holder->repaint();
    }
}

void SampleListPanel::endDrag(bool dropInside)
{
    const int source = dragSource, target = dropIndex;
    // Cleared before any return, so the marker also disappears after a cancelled or refused move.
    dragSource = dropIndex = -1;
    holder->repaint();
    if (!dropInside || source < 0 || target < 0 || source == target)
        return;

    // Read before the move, because afterwards the source index may hold another sample.
    const auto name = sampler.getName(source);
    if (!sampler.moveSlot(source, target))
    {
        say("could not move " + name + " - stop the recording first");
        return;
    }
    refresh();
    say(name + " moved to " + (target < 8 ? "pad " : "slot ") + slotNumber(target));
    persist();
}

// An empty slot offers only loading; the other items are shown but disabled.
juce::PopupMenu SampleListPanel::rowMenuFor(int slot) const
{
    const bool full = sampler.hasSample(slot);
    const bool loops = sampler.isLooping(slot);
    juce::PopupMenu menu;
    menu.addSectionHeader(full ? sampler.getName(slot) : "slot " + slotNumber(slot) + " - empty");
    menu.addItem(rowLoad, full ? "Load a different file..." : "Load a file...");
    menu.addItem(rowRename, "Rename...", full);
    menu.addItem(rowLoop, loops ? "Stop looping" : "Loop", full, loops);
    menu.addSeparator();
    menu.addItem(rowClear, "Clear", full);
    return menu;
}

void SampleListPanel::applyRowChoice(int slot, int id)
{
    switch (id)
    {
    case rowLoad:
        loadInto(slot);
        return;
    case rowRename:
        renameSlot(slot);
        return;
    case rowLoop:
        // Flips the state found when the answer arrives, not the one the menu displayed.
        sampler.setLooping(slot, !sampler.isLooping(slot));
        return;
    case rowClear:
        // The bank folder keeps the file: only the slot is emptied.
        sampler.clearSlot(slot);
        refresh();
        return;
    default:
        return;
    }
}

juce::PopupMenu SampleListPanel::panelMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(addFolder, "Add a folder of samples...");
    menu.addSeparator();
    menu.addItem(reloadBank, "Reload the bank folder");
    menu.addItem(openBank, "Open the bank folder");
    menu.addSeparator();
    menu.addItem(clearAll, "Clear every slot");
    return menu;
}

void SampleListPanel::applyPanelChoice(int id)
{
    switch (id)
    {
    case addFolder:
        loadFolder();
        return;
    case reloadBank:
    {
        const int n = sampler.loadBank();
        // Needed before the status line, as reloading can change any slot's name or content.
        refresh();
        say(n < 1 ? juce::String("nothing in the bank folder") : "bank reloaded - " + juce::String(n) + " sample(s)");
        return;
    }
    case openBank:
        Sampler::bankFolder().revealToUser();
        return;
    case clearAll:
        sampler.clearBank();
        refresh();
        say("bank cleared - the files are still there");
        return;
    default:
        return;
    }
}

// showMenuAsync returns before a choice is made, so the callback keeps a copy of the slot number
// and a SafePointer, not the row reference.
void SampleListPanel::showRowMenu(Row& row)
{
    rowMenuFor(row.slot).showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&row),
        [panel = juce::Component::SafePointer<SampleListPanel>(this), slot = row.slot](int id)
        {
            if (panel != nullptr)
                panel->applyRowChoice(slot, id);
        });
}

void SampleListPanel::showPanelMenu()
{
    panelMenu().showMenuAsync(juce::PopupMenu::Options().withMousePosition(),
                              [panel = juce::Component::SafePointer<SampleListPanel>(this)](int id)
                              {
                                  if (panel != nullptr)
                                      panel->applyPanelChoice(id);
                              });
}

// Covers the bare margins around the list and the button; rows and holder handle their own
// right-clicks.
void SampleListPanel::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        showPanelMenu();
}

void SampleListPanel::timerCallback()
{
    for (auto* row : holder->rows)
    {
        const bool playing = sampler.isPlaying(row->slot);
        // A toggle with notification would count as a click and run onClick, which triggers the
        // sample. Hence dontSendNotification.
        if (row->playButton.getToggleState() != playing)
            row->playButton.setToggleState(playing, juce::dontSendNotification);
    }
}

void SampleListPanel::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    addButton.setBounds(x + 4, y + h - 24, juce::jmax(0, w - 8), 16);
    // In a panel 200 pixels high the list runs from 4 to 172 and the button from 176 to 192.
    viewport.setBounds(x + 4, y + 4, juce::jmax(0, w - 8), juce::jmax(0, h - 8 - 24));

    // The scroll bar's width is always set aside, so the columns do not change when the bar
    // appears or goes.
    const int gridWidth = juce::jmax(1, viewport.getWidth() - viewport.getScrollBarThickness());
    // A grid 280 wide gives 280 / 130 = 2 columns of 140 pixels; anything under 260 gives one.
    columns = juce::jmax(1, gridWidth / 130);
    cellWidth = gridWidth / columns;
    // Rounds up so a partly filled last row counts: 5 slots in 2 columns need 3 rows, 66 pixels.
    const int gridRows = (holder->rows.size() + columns - 1) / columns;
    holder->setSize(gridWidth, juce::jmax(1, gridRows * cellHeight));
    for (auto* row : holder->rows)
        row->setBounds(cellFor(row->slot));
}

void SampleListPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
    g.setColour(theme::outline);
    g.drawRect(getLocalBounds(), 1);
}
} // namespace zorvan
