#pragma once

#include "engine/library/TrackLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

namespace zorvan
{
// The track browser. So far it holds the collection as one list (every track the
// library knows, by artist then title), with selection, keyboard and controller
// navigation, loading onto a deck, revealing a track and the played marks of this run.
// The crate list, search, sortable columns, menus and jobs are not there yet; with no
// crates, navigation always moves through the tracks.
//
// Threading: message thread only. The library serialises its own calls.
class LibraryPanel : public juce::Component, private juce::ListBoxModel
{
public:
    static constexpr int rowHeight = 23;
    static constexpr int headerHeight = 24;
    static constexpr int barHeight = 28; // the button bar above the column headings

    // The library may be null and must outlive the panel.
    explicit LibraryPanel(TrackLibrary* library);
    ~LibraryPanel() override;

    // Hooks the owner fills; an empty hook is skipped.
    // Loads the path onto a deck: 0 lets the owner choose, 1 to 4 name a deck.
    std::function<void(const juce::String& path, int deck)> loadTrack;
    std::function<void(const juce::String&)> showStatus;
    // AUTO MIX: switches auto mix and returns the status line; reports whether it runs.
    std::function<juce::String()> onToggleAutoMix;
    std::function<bool()> isAutoMixOn;

    // Sets AUTO MIX's light from `isAutoMixOn`, without notification.
    void refreshAutoMix();

    // Reads the tracks again, keeping the list's scroll position.
    void reloadTracks();
    // Moves the selection by delta rows from the selected row (row 0 when none), within
    // the list, and scrolls it into view; nothing for 0 or an empty list.
    void moveSelection(int delta);
    // Navigation between crates and tracks; with no crate list both stay on the tracks.
    juce::String toggleBrowseFocus();
    juce::String focusCrates();
    // Hands the selected row's path and the deck to `loadTrack`; nothing without a row.
    void loadSelected(int deck);
    // Selects and shows the first row holding exactly this path; false when none does.
    bool revealTrack(const juce::String& path);
    // Played marks of this run (kept in memory only).
    void markPlayed(const juce::String& path);
    void clearPlayed();
    bool hasBeenPlayed(const juce::String& path) const { return playedPaths.count(path) > 0; }

    // For the owner and the tests.
    int getNumRows() override { return (int)loadedTracks.size(); }
    int getSelectedRow() const { return trackList.getSelectedRow(); }
    juce::String pathOfRow(int row) const;
    juce::ListBox& getTrackList() { return trackList; }
    juce::TextButton& getAutoMixButton() { return autoMixButton; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override;
    void returnKeyPressed(int row) override;
    void status(const juce::String& text);
    void autoMixClicked();

    TrackLibrary* library;
    std::vector<TrackLibrary::LibraryTrack> loadedTracks;
    std::set<juce::String> playedPaths;
    juce::ListBox trackList;
    juce::TextButton autoMixButton{"AUTO MIX"};
};
} // namespace zorvan
