#pragma once

#include "app/panels/library/LibraryJobs.h"
#include "app/panels/library/LibraryTrackIndex.h"
#include "engine/library/database/SmartCrateFilter.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/export/CdjExport.h"
#include "engine/library/export/Drives.h"
#include "engine/library/export/UsbExporter.h"
#include "engine/library/import/ImportJobs.h"
#include "engine/services/streaming/StreamingLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvan
{
class StreamingProvider;

// The track browser of the performance screen: a top bar (MENU, AUTO MIX, FILES, search,
// the count line, LOAD A and LOAD B), the crate list on the left (the collection, smart
// crates, crates and the crates of each plugged-in external drive), a drag bar, and the
// nine-column track table over the selected crate row.
//
// Sources by topic: LibraryPanel.cpp (construction, crate list, drives, navigation,
// layout), LibraryPanelTable.cpp (filter, sort, cells, played marks, loading),
// LibraryPanelDragDrop.cpp (drops onto crates, reorder, the moved-files check),
// LibraryPanelMenus.cpp, LibraryPanelJobs.cpp (the first listing, imports, re-reading
// names, identify, exports, backup) and LibraryPanelSmartCrates.cpp.
//
// Threading: every member runs on the message thread. The jobs run on detached threads
// (std::thread, detached) with copies of the records and the library pointer; they post
// progress and results back to a SafePointer of the panel. The identify worker reads
// only `stopIdentifying` and the jobs' shared liveness flag; the first listing builds its
// records and index on its worker and hands them over whole. The destructor waits for
// running jobs, because the library is deleted after the panel.
class LibraryPanel : public juce::Component,
                     public juce::DragAndDropTarget,
                     public juce::TableListBoxModel,
                     public juce::TableHeaderComponent::Listener,
                     public juce::Timer
{
public:
    static constexpr int rowHeight = 23;
    static constexpr int headerHeight = 24;

    // One row of the crate list.
    struct CrateRow
    {
        int kind = 0; // 0 ALL TRACKS, 1 smart crate, 2 crate, 3 drive header, 4 section header
        int id = 0;
        juce::String name;
        juce::String query;
        int count = 0;
        juce::String driveRoot;
    };

    // One planned smart crate (the file browser's plans).
    struct CrateSpec
    {
        juce::String name;
        juce::String rule;
    };

    // The library may be null and must outlive the panel.
    explicit LibraryPanel(TrackLibrary* library);
    ~LibraryPanel() override;

    //==============================================================================
    // Hooks the owner fills; an empty hook is skipped.
    std::function<void(const juce::String& path, int deck)> loadTrack; // deck 0: the owner chooses
    std::function<void(const juce::String&)> showStatus;
    std::function<juce::String(const juce::String& path)> separateStems;
    std::function<juce::String(const juce::StringArray& paths)> separateStemsForAll;
    std::function<juce::String(const juce::String& path)> suggestCensorMarks;
    std::function<juce::String(const juce::StringArray&)> suggestCensorMarksForAll;
    std::function<juce::String(const juce::String& path)> getLyrics;
    std::function<juce::String(const juce::StringArray&)> getLyricsForAll;
    std::function<int(const juce::String& path)> stemStateOf; // 2 cached, 1 queued or running, 0
    // Changes whenever stemStateOf may answer otherwise for some track. Without it, a
    // STEMS sort asks stemStateOf again at every keystroke.
    std::function<juce::uint64()> stemStatesVersion;
    std::function<juce::String(const juce::StringArray&)> analyseTracks;
    std::function<juce::String(const juce::StringArray&)> reanalyseTracks;
    std::function<int(const juce::String& path)> analysisStateOf;  // 2 running, 1 queued, 0
    std::function<float(const juce::String& path)> stemProgressOf; // 0..1, -1 when not queued
    std::function<juce::String()> onToggleAutoMix;                 // starts or stops auto mix
    std::function<bool()> isAutoMixOn;
    std::function<void()> showFiles;

    //==============================================================================
    // Operations of the owner.
    void refreshColours();
    // Rebuilds the crate list and selects the same crate row again (reloading its tracks).
    void refresh();
    // Reloads the selected crate row's tracks, keeping the table's scroll position.
    void reloadTracks();
    // True while the whole library's first listing is read on a worker: the panel lists
    // nothing in its constructor, so that opening the screens never waits on a big
    // library (nor delays the audio start behind them). ALL TRACKS and the smart crates
    // fill when it arrives.
    bool isListingLibrary() const { return listingInBackground; }
    void moveSelection(int delta);
    juce::String focusCrates();
    juce::String toggleBrowseFocus();
    void refreshAutoMix();
    void loadSelected(int deck);
    bool revealTrack(const juce::String& path);
    void markPlayed(const juce::String& path);
    void clearPlayed();
    bool hasBeenPlayed(const juce::String& path) const { return playedPaths.count(path) > 0; }
    // Imports a folder, then creates the planned smart crates (the file browser's plans).
    void importFolderThenCreateCrates(const juce::File& folder, const std::vector<CrateSpec>& plan);
    // Opens the smart-crate editor filled with a name and a rule.
    void newSmartCrateFrom(const juce::String& name, const juce::String& rule);

    //==============================================================================
    // Crate list (LibraryPanel.cpp).
    void rebuildCrateRows();
    void selectCrateRow(int row, bool selectInList);
    const CrateRow* selectedCrate() const;
    std::vector<CrateRow> selectedCrates() const;
    void setStatus(const juce::String& text);
    std::map<juce::String, drives::Drive> scanDrives() const;
    void drivesChanged(const std::map<juce::String, drives::Drive>& previous);
    bool isOnConnectedDrive(const juce::String& path) const;
    bool isOpen() const { return library != nullptr && library->isOpen(); }

    // Track table (LibraryPanelTable.cpp).
    int getNumRows() override { return (int)visibleRows.size(); }
    void applyFilter();
    void sortVisibleRows();
    const TrackLibrary::LibraryTrack* trackForRow(int row) const;
    juce::StringArray listedTrackPaths() const;
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;
    void cellClicked(int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked(int row, int columnId, const juce::MouseEvent&) override;
    void tableColumnsChanged(juce::TableHeaderComponent*) override;
    void tableColumnsResized(juce::TableHeaderComponent*) override;
    void tableSortOrderChanged(juce::TableHeaderComponent*) override {}
    void saveColumnLayout();

    // Drag and drop, reorder, moved files (LibraryPanelDragDrop.cpp).
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;
    bool isInterestedInDragSource(const SourceDetails&) override;
    void itemDragMove(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails&) override;
    int crateRowAt(juce::Point<int> position) const;
    bool canReorderTracks() const;
    int trackInsertIndexAt(juce::Point<int> position) const;
    void reorderTrack(const juce::String& path, int insertIndex);
    void checkForMovedFiles();
    void askToForget(const juce::StringArray& paths, const juce::String& lead);

    // Menus (LibraryPanelMenus.cpp): each is built apart from showing it, and each
    // choice goes through one function, so both can be driven without a popup.
    void showMenu();
    void showCrateContextMenu();
    void showTrackMenu(int row);
    juce::PopupMenu buildMenu() const;
    juce::PopupMenu buildCrateContextMenu() const;
    juce::PopupMenu buildTrackMenu(int row) const;
    void menuItemChosen(int id);
    void crateMenuItemChosen(int id);
    // The track menu keeps what it acts on by value.
    struct TrackMenuTarget
    {
        juce::String path;
        juce::File file;
        int crateId = 0;
        juce::String crateName;
        bool plainCrate = false;
    };
    TrackMenuTarget trackMenuTargetFor(int row) const;
    void trackMenuItemChosen(int id, const TrackMenuTarget& target);
    void confirmDeleteSelectedCrates();
    void backUpLibrary();

    // Jobs (LibraryPanelJobs.cpp).
    void startSeratoImport();
    void startVirtualDjImport();
    void startRekordboxImport();
    // The rekordbox import after the chooser: nothing unless the file exists.
    void importRekordboxFile(const juce::File& file);
    void importFinished(const ImportSummary& summary);
    void startReparse();
    void startIdentify();
    void identifyFinished(const RepairSummary& summary);
    void startUsbExport(bool forCdj);
    void runExport(const juce::File& destination, bool forCdj);
    void exportFinished(const ExportResult& result);
    void exportFinished(const CdjExport::Result& result);
    // Tests hand in a provider answering from memory; null goes back to MusicBrainz.
    void setIdentifyProviderForTests(StreamingProvider* provider) { identifyProviderForTests = provider; }

    // Smart crates (LibraryPanelSmartCrates.cpp).
    static const char* const kRuleHelp;
    void editSmartCrate(const CrateRow* row, const juce::String& name, const juce::String& rule);
    juce::String createSmartCrate(const juce::String& name, const juce::String& rule);

    //==============================================================================
    // For the owner and the tests.
    int getSelectedRow() const { return trackTable.getSelectedRow(); }
    juce::String pathOfRow(int row) const;
    juce::TableListBox& getTrackList() { return trackTable; }
    juce::ListBox& getCrateList() { return crateList; }
    juce::TextEditor& getSearchBox() { return searchBox; }
    juce::Label& getStatusLabel() { return statusLabel; }
    juce::TextButton& getAutoMixButton() { return autoMixButton; }
    const std::vector<CrateRow>& getCrateRows() const { return crateRows; }
    int getSelectedCrateRow() const { return selectedCrateRow; }
    bool isImporting() const { return importing; }
    bool isExporting() const { return exporting; }
    bool isIdentifying() const { return identifying; }
    bool isCheckingMovedFiles() const { return checkingMovedFiles; }
    int getDropCrateRow() const { return dropCrateRow; }
    int getDropInsertIndex() const { return dropInsertIndex; }
    juce::AlertWindow* getForgetDialog() const { return forgetDialog.get(); }
    juce::AlertWindow* getDeleteDialog() const { return deleteDialog.get(); }
    juce::AlertWindow* getSmartCrateEditor() const { return smartCrateEditor.get(); }
    int runningJobs() const { return jobs->running(); }

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    class CrateListModel : public juce::ListBoxModel
    {
    public:
        explicit CrateListModel(LibraryPanel& owner) : panel(owner) {}
        int getNumRows() override;
        void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked(int row, const juce::MouseEvent&) override;
        void backgroundClicked(const juce::MouseEvent&) override;
        void selectedRowsChanged(int lastRowSelected) override;
        void deleteKeyPressed(int) override;

    private:
        LibraryPanel& panel;
    };

    class CrateResizer : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit CrateResizer(LibraryPanel& owner) : panel(owner) {}
        void paint(juce::Graphics&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;

    private:
        LibraryPanel& panel;
        int widthAtDragStart = 150;
    };

    // A dialog's close: true when `window` is still the one the holder owns, which is
    // then let go and deleted once its modal callback has returned. False for a window
    // that a newer one replaced (it was deleted with the replacement).
    static bool releaseDialog(std::unique_ptr<juce::AlertWindow>& holder, juce::AlertWindow* window);
    // Validates, stores and measures one smart crate without refreshing the crate list;
    // `everything` is the whole library, listed on first need, so a plan of several
    // crates lists it once. `stored` says whether the smart crate was saved.
    juce::String storeSmartCrate(const juce::String& name, const juce::String& rule,
                                 std::optional<std::vector<TrackLibrary::LibraryTrack>>& everything, bool& stored);
    // Hands the paths to a hook that takes many tracks and reports its line; false when
    // the hook is empty or there are no paths.
    using ManyTracksHook = std::function<juce::String(const juce::StringArray&)>;
    bool reportFor(const ManyTracksHook& hook, const juce::StringArray& paths);
    void addColumns();
    void restoreColumnLayout(const juce::String& stored);
    void autoMixClicked();
    void loadTracksOf(const CrateRow& row);
    // The background listing (LibraryPanelJobs.cpp): started by the constructor, and again
    // when the library changed while it was read.
    void listLibraryInBackground();
    // Starts one job thread; the panel's destructor waits for it.
    void launchJob(std::function<void()> body);
    // An import on a job thread, with the importing flag set meanwhile.
    using ImportJob = std::function<ImportSummary(TrackLibrary&, const ImportStopTest&)>;
    void startImport(const juce::String& firstLine, ImportJob import);
    StreamingProvider* identifyProvider() const;

    int dropCrateRow = -1;
    int dropInsertIndex = -1;
    bool checkingMovedFiles = false;
    std::unique_ptr<juce::AlertWindow> forgetDialog;
    TrackLibrary* library;
    std::vector<CrateRow> crateRows;
    std::map<juce::String, drives::Drive> knownDrives;
    int offlineCount = 0;
    std::vector<TrackLibrary::LibraryTrack> loadedTracks;
    std::vector<int> visibleRows;
    bool browsingCrates = false;
    int sortColumnId = 0;
    std::set<juce::String> playedPaths;
    bool sortForwards = true;
    SmartCrateFilter smartFilter;
    bool smartFilterValid = false;
    CrateListModel crateModel{*this};
    CrateResizer crateResizer{*this};
    int crateWidth = 150;
    juce::ListBox crateList{"crates", &crateModel};
    juce::TableListBox trackTable{"tracks", this};
    juce::TextEditor searchBox;
    juce::Label statusLabel;
    juce::TextButton menuButton{"MENU"};
    juce::TextButton autoMixButton{"AUTO MIX"};
    juce::TextButton filesButton{"FILES"};
    juce::TextButton loadAButton{"LOAD A"};
    juce::TextButton loadBButton{"LOAD B"};
    std::unique_ptr<juce::AlertWindow> smartCrateEditor;
    std::unique_ptr<juce::AlertWindow> deleteDialog;
    int selectedCrateRow = 0;
    bool importing = false;
    bool exporting = false;
    bool identifying = false;
    std::atomic<bool> stopIdentifying{false};
    std::unique_ptr<juce::FileChooser> exportChooser;
    std::unique_ptr<juce::FileChooser> rekordboxChooser;

    // What depends only on the loaded records (search text, drive roots, sort keys),
    // computed once per load or per sort column.
    LibraryTrackIndex trackIndex;
    std::vector<char> smartMatches; // per loaded track: the smart crate's rule matches it
    // The rows a search works from: every loaded track that the smart rule and the
    // plugged-in drives let through, in display order, sorted once per load, sort change or
    // change of drives, and in the STEMS order once per stemStatesVersion. A search keeps
    // this order, so a keystroke never sorts, except by STEMS without a version, whose
    // order is then made afresh at each keystroke.
    std::vector<int> orderedRows;
    bool orderedRowsCurrent = false;
    juce::uint64 orderedStemsVersion = 0;
    bool stemOrderStale() const;
    // The search text the rows were filtered by, and the texts typed on the way to it with
    // their rows, so that a backspace finds its rows again instead of searching every
    // track.
    std::string filteredNeedle;
    std::vector<int> matchedRows; // the rows holding it, in the order of orderedRows
    std::vector<std::pair<std::string, std::vector<int>>> narrowedFrom;
    void orderRows();
    void filterRows(const std::string& needle);
    // Paints what a keystroke or a click changed now rather than at the window's next frame.
    void showNow();
    // The whole library as listed for ALL TRACKS and the smart crates, with its index, put
    // aside while a crate is shown: going back needs no new listing while the library's
    // listing generation is unchanged.
    struct WholeLibrary
    {
        bool listed = false;
        juce::uint64 generation = 0;
        std::vector<TrackLibrary::LibraryTrack> tracks;
        LibraryTrackIndex index;
    };
    WholeLibrary parkedLibrary;
    void libraryListed(WholeLibrary listing);
    bool listingInBackground = false;
    int staleListings = 0;          // listings that arrived after a change of the library
    bool waitingForListing = false; // the shown row lists the library, which is still being read
    bool loadedWholeLibrary = false;
    juce::uint64 loadedGeneration = 0;
    // Running jobs and the liveness flag they share with the panel.
    std::shared_ptr<LibraryJobs> jobs = std::make_shared<LibraryJobs>();
    StreamingProvider* identifyProviderForTests = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibraryPanel)
};
} // namespace zorvan
