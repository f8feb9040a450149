/*
 * Keeps the track browser's state in one chain: the connected drives decide which crate rows
 * exist, the selected crate row decides which records are loaded, and the filter decides which of
 * those the table shows. Nearly every change enters through `selectCrateRow`, which loads the
 * row's records, matches a smart rule against them and ends in `applyFilter`. A change of drives
 * normally keeps the loaded records and only rebuilds the rows and filters again. `knownDrives`
 * must be current before the rows are rebuilt, and `selectedCrateRow` must be set before the list
 * widget is told, because the widget calls back into the panel.
 */
#include "app/panels/library/LibraryPanel.h"

#include "app/theme/Theme.h"
#include "engine/foundation/AppSettings.h"

#include <cmath>
#include <thread>

namespace zorvan
{
namespace
{
constexpr int minimumCrateWidth = 90;

juce::String describeWithFlag(const drives::Drive& drive)
{
    return drive.describe() + (drive.external ? " (external)" : " (internal)");
}

// Kinds 3 and 4 are captions without tracks of their own, so selection and keyboard steps move
// past them.
bool isHeader(int kind)
{
    return kind == 3 || kind == 4;
}
} // namespace

LibraryPanel::LibraryPanel(TrackLibrary* trackLibrary) : library(trackLibrary)
{
    // A stored width under 90 goes back to the default 150 rather than being raised to 90. There
    // is no upper check here, since `resized` limits the list to half of the panel's inner width.
    const int storedWidth = appSettings().getIntValue("browserCrateWidth", 150);
    crateWidth = storedWidth < minimumCrateWidth ? 150 : storedWidth;

    crateResizer.setTooltip("drag to widen the crates - long names are cut off, not missing");
    crateResizer.setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    addAndMakeVisible(crateResizer);
    crateList.setRowHeight(rowHeight);
    crateList.setMultipleSelectionEnabled(true);
    crateList.setClickingTogglesRowSelection(false);
    addAndMakeVisible(crateList);

    trackTable.setHeaderHeight(headerHeight);
    trackTable.setRowHeight(rowHeight);
    addColumns();
    const auto storedColumns = appSettings().getValue("browserColumns", {});
    if (storedColumns.isNotEmpty())
        restoreColumnLayout(storedColumns);
    trackTable.getHeader().addListener(this);
    addAndMakeVisible(trackTable);

    searchBox.setTextToShowWhenEmpty("search title, artist, genre...", theme::textFaint);
    // The filter runs first, so that the immediate repaint already shows the rows for the new
    // text.
    searchBox.onTextChange = [this]
    {
        applyFilter();
        showNow();
    };
    addAndMakeVisible(searchBox);

    menuButton.setTooltip("import a library, or build a crate from a rule");
    menuButton.onClick = [this] { showMenu(); };
    addAndMakeVisible(menuButton);

    autoMixButton.setClickingTogglesState(true);
    autoMixButton.setTooltip("play the crate through on its own, beatmatched, until you take a deck back");
    autoMixButton.onClick = [this] { autoMixClicked(); };
    addAndMakeVisible(autoMixButton);

    filesButton.setTooltip("browse the computer's own files - anything not imported yet");
    filesButton.onClick = [this]
    {
        // The hook is tested at each click, not at construction, so the owner may fill it after
        // the panel is built.
        if (showFiles)
            showFiles();
    };
    addAndMakeVisible(filesButton);

    statusLabel.setFont(juce::Font(juce::jmax(11.0f, 10.0f * theme::fontScale)));
    statusLabel.setJustificationType(juce::Justification::centredRight);
    addAndMakeVisible(statusLabel);

    loadAButton.onClick = [this] { loadSelected(1); };
    loadBButton.onClick = [this] { loadSelected(2); };
    addAndMakeVisible(loadAButton);
    addAndMakeVisible(loadBButton);

    refreshColours();

    // The drives must be known before `refresh` builds the rows: a crate whose drives are all
    // missing from `knownDrives` gets no row.
    knownDrives = scanDrives();
    juce::StringArray described;
    for (const auto& [root, drive] : knownDrives)
        described.add(describeWithFlag(drive));
    juce::Logger::writeToLog("library: drives - " +
                             (described.isEmpty() ? juce::String("none") : described.joinIntoString(", ")));

    // The crate list at once; the whole library's listing is read on a worker and shown
    // when it arrives.
    listLibraryInBackground();
    // Nothing is selected yet, so `refresh` falls back to row 0, the COLLECTION header, and
    // `selectCrateRow` steps on to row 1, ALL TRACKS. It runs after the background listing has
    // been started, so that this row waits for the worker instead of listing the library on the
    // message thread.
    refresh();
    startTimer(2000);
}

LibraryPanel::~LibraryPanel()
{
    stopTimer();
    trackTable.getHeader().removeListener(this);

    // Jobs keep the library pointer, and the library is deleted right after the screens:
    // stop identifying, tell the jobs the panel is gone, and wait for them. Their
    // results are dropped.
    stopIdentifying = true;
    jobs->alive = false;
    // The count is read only to decide on the log line. It cannot grow from 0 afterwards, because
    // jobs are begun on the message thread, which is busy here.
    if (const int running = jobs->running(); running > 0)
    {
        juce::Logger::writeToLog("library: waiting for " + juce::String(running) + " job(s) to finish");
        jobs->waitForAll();
    }

    forgetDialog.reset();
    deleteDialog.reset();
    smartCrateEditor.reset();
    exportChooser.reset();
    rekordboxChooser.reset();
    // Both lists let go of their models while the panel is still whole; the table's model is the
    // panel itself.
    crateList.setModel(nullptr);
    trackTable.setModel(nullptr);
}

// The job is counted on the calling thread, before its thread exists, so the destructor can never
// read 0 for a job that is launched but not yet running. The thread holds its own share of the
// `LibraryJobs` object, because the panel may be destroyed while the thread is still returning
// from `end`. `body` must not throw: an exception leaving a `std::thread` ends the process.
void LibraryPanel::launchJob(std::function<void()> body)
{
    auto shared = jobs;
    shared->begin();
    // Not juce::Thread::launch: its thread deletes itself when the job ends, and a short
    // job can end while the launching thread still holds the thread's start lock.
    std::thread(
        [shared, body = std::move(body)]
        {
            body();
            // Once this brings the count to 0 the destructor goes on and the library may be
            // deleted, so no work on the library may follow it.
            shared->end();
        })
        .detach();
}

bool LibraryPanel::releaseDialog(std::unique_ptr<juce::AlertWindow>& holder, juce::AlertWindow* window)
{
    if (window == nullptr || holder.get() != window)
        return false;
    // Ownership is given up without deleting, which leaves the holder free for a new dialog at
    // once. The window itself is deleted by a later message, as its own callback may still be
    // running on it.
    holder.release();
    juce::MessageManager::callAsync([window] { delete window; });
    return true;
}

void LibraryPanel::showNow()
{
    // The window would paint at its next frame, up to a frame later; what the DJ typed or
    // clicked is shown at once instead (only what needs painting is painted).
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}

void LibraryPanel::setStatus(const juce::String& text)
{
    if (showStatus)
        showStatus(text);
}

//==============================================================================
void LibraryPanel::refreshColours()
{
    // The casts give both lists one common type, which the braced list needs in order to be
    // deduced.
    for (juce::ListBox* box : {static_cast<juce::ListBox*>(&crateList), static_cast<juce::ListBox*>(&trackTable)})
    {
        box->setColour(juce::ListBox::backgroundColourId, theme::background);
        box->setColour(juce::ListBox::outlineColourId, theme::outline);
    }
    auto& header = trackTable.getHeader();
    header.setColour(juce::TableHeaderComponent::backgroundColourId, theme::panel);
    header.setColour(juce::TableHeaderComponent::outlineColourId, theme::outline);
    header.setColour(juce::TableHeaderComponent::textColourId, theme::textDim);
    searchBox.setColour(juce::TextEditor::backgroundColourId, theme::background);
    searchBox.setColour(juce::TextEditor::outlineColourId, theme::outline);
    searchBox.setColour(juce::TextEditor::textColourId, theme::text);
    // The placeholder takes its colour as an argument rather than from a colour id, so the text
    // has to be set again after a theme change.
    searchBox.setTextToShowWhenEmpty("search title, artist, genre...", theme::textFaint);
    statusLabel.setColour(juce::Label::textColourId, theme::textDim);
    autoMixButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    loadAButton.setColour(juce::TextButton::buttonOnColourId, theme::deck1);
    loadBButton.setColour(juce::TextButton::buttonOnColourId, theme::deck2);
    repaint();
}

// The button has already flipped itself when this runs. Without a hook it is flipped back; with
// one it is set to what `isAutoMixOn` reports, so a start that did not happen leaves it unlit. If
// `isAutoMixOn` is empty, the flipped state stays.
void LibraryPanel::autoMixClicked()
{
    if (!onToggleAutoMix)
    {
        autoMixButton.setToggleState(false, juce::dontSendNotification);
        return;
    }
    const auto line = onToggleAutoMix();
    if (isAutoMixOn)
        autoMixButton.setToggleState(isAutoMixOn(), juce::dontSendNotification);
    if (line.isNotEmpty())
        setStatus(line);
}

void LibraryPanel::refreshAutoMix()
{
    if (isAutoMixOn)
        autoMixButton.setToggleState(isAutoMixOn(), juce::dontSendNotification);
}

//==============================================================================
// Crate rows

void LibraryPanel::rebuildCrateRows()
{
    // Rebuilding does not touch `selectedCrateRow`, which may then point at a different row, and
    // it invalidates pointers from `selectedCrate`. `refresh` and `drivesChanged` therefore copy
    // what identifies the row first and look it up again afterwards. Each header is added only
    // with at least one row below it, and `selectCrateRow` relies on that when it steps off a
    // header.
    crateRows.clear();
    crateRows.push_back({4, 0, "COLLECTION", {}, 0, {}});
    crateRows.push_back({0, 0, "ALL TRACKS", {}, 0, {}});
    if (!isOpen())
        return;

    const auto smart = library->listSmartCrates();
    if (!smart.empty())
    {
        crateRows.push_back({4, 0, "SMART LISTS", {}, 0, {}});
        for (const auto& crate : smart)
            crateRows.push_back({1, crate.id, crate.name, crate.query, 0, {}});
    }

    const auto crateDrives = library->listCrateDrives();
    std::vector<CrateRow> plain;
    std::map<juce::String, std::vector<CrateRow>> byDrive;
    for (const auto& crate : library->listCrates())
    {
        CrateRow row{2, crate.id, crate.name, {}, crate.trackCount, {}};
        const auto found = crateDrives.find(crate.id);
        // A crate without an entry in the map is tied to no drive and is listed whatever is
        // plugged in.
        if (found == crateDrives.end())
        {
            plain.push_back(row);
            continue;
        }
        const auto& roots = found->second;
        const bool anyConnected =
            std::any_of(roots.begin(), roots.end(), [this](const juce::String& r) { return knownDrives.count(r) > 0; });
        // A crate is left out only when none of its drives is connected. With tracks on two drives
        // and one of them present, it stays in the list.
        if (!anyConnected)
            continue;
        // Only a crate that lives wholly on one external drive goes under that drive's header. One
        // spread over two drives, or on a single internal drive, falls through to the plain CRATES
        // section.
        if (roots.size() == 1)
        {
            const auto drive = knownDrives.find(*roots.begin());
            if (drive != knownDrives.end() && drive->second.external)
            {
                row.driveRoot = drive->first;
                byDrive[drive->first].push_back(row);
                continue;
            }
        }
        plain.push_back(row);
    }

    if (!plain.empty())
    {
        crateRows.push_back({4, 0, "CRATES", {}, 0, {}});
        crateRows.insert(crateRows.end(), plain.begin(), plain.end());
    }
    // std::map orders the roots by their text, case-sensitively.
    for (const auto& [root, rows] : byDrive)
    {
        // `at` cannot throw, because `byDrive` only gets roots that were found in `knownDrives`.
        // The number on this header counts crates, not tracks.
        crateRows.push_back({3, 0, knownDrives.at(root).describe(), {}, (int)rows.size(), root});
        crateRows.insert(crateRows.end(), rows.begin(), rows.end());
    }
}

// The pointer leads into `crateRows` and is valid only until the rows are next rebuilt. Null means
// the index lies outside the list, as before the first build.
const LibraryPanel::CrateRow* LibraryPanel::selectedCrate() const
{
    if (selectedCrateRow < 0 || selectedCrateRow >= (int)crateRows.size())
        return nullptr;
    return &crateRows[(size_t)selectedCrateRow];
}

// Reads the list widget's own selection, which can hold several rows, while `selectedCrateRow` is
// the single row whose tracks are shown. Headers and ALL TRACKS are dropped, and copies are
// returned, so the result outlives a rebuild.
std::vector<LibraryPanel::CrateRow> LibraryPanel::selectedCrates() const
{
    std::vector<CrateRow> result;
    const auto selection = crateList.getSelectedRows();
    for (int i = 0; i < selection.size(); ++i)
    {
        const int row = selection[i];
        if (row >= 0 && row < (int)crateRows.size())
        {
            const auto& crate = crateRows[(size_t)row];
            if (crate.kind == 1 || crate.kind == 2)
                result.push_back(crate);
        }
    }
    return result;
}

void LibraryPanel::refresh()
{
    int kind = 0, id = 0;
    juce::String name;
    if (const auto* row = selectedCrate())
    {
        kind = row->kind;
        id = row->id;
        name = row->name;
    }
    rebuildCrateRows();
    crateList.updateContent();

    int found = 0;
    for (size_t i = 0; i < crateRows.size(); ++i)
    {
        const auto& row = crateRows[i];
        // Smart crates and crates are matched by id, so a renamed one is found again. The other
        // kinds all carry id 0 and are told apart by name. If nothing matches, `found` stays 0 and
        // the selection ends on ALL TRACKS.
        const bool same = row.kind == kind && ((kind == 1 || kind == 2) ? row.id == id : row.name == name);
        if (same)
        {
            found = (int)i;
            break;
        }
    }
    selectCrateRow(found, true);
}

// Fills `loadedTracks` and `trackIndex` for one row. The library must be open, and the caller must
// have cleared `smartFilterValid` and `waitingForListing`, because this only ever turns them on.
void LibraryPanel::loadTracksOf(const CrateRow& row)
{
    if (row.kind == 1)
    {
        juce::String error;
        smartFilter = SmartCrateFilter::parse(row.query, error);
        smartFilterValid = !smartFilter.isEmpty();
        if (!smartFilterValid)
            setStatus("rule \"" + row.name + "\": " + error);
    }

    if (row.kind == 2)
    {
        // The full listing is moved aside rather than copied. Clearing `loadedWholeLibrary`
        // records that `loadedTracks` now holds a single crate, so going from one crate to the
        // next does not overwrite the parked listing with crate tracks.
        if (loadedWholeLibrary)
        {
            parkedLibrary.listed = true;
            parkedLibrary.generation = loadedGeneration;
            parkedLibrary.tracks = std::move(loadedTracks);
            parkedLibrary.index = std::move(trackIndex);
            loadedWholeLibrary = false;
        }
        loadedTracks = library->listTracks(row.id);
        trackIndex.load(loadedTracks);
        return;
    }

    // ALL TRACKS and the smart crates list the whole library; a listing taken since the
    // last change of the library is still what listing again would give. (The generation
    // is read first: a change made while listing shows at the next load.)
    const auto generation = library->getListingGeneration();
    // Going from ALL TRACKS to a smart crate usually ends here: the same records stay loaded and
    // only the rule applied to them changes.
    if (loadedWholeLibrary && loadedGeneration == generation)
        return;
    // A listing parked at generation 7 is taken back only while the library still reports 7; at 8
    // it is passed over and the library is read again. The index moves with its records, so it
    // need not be computed anew.
    if (!loadedWholeLibrary && parkedLibrary.listed && parkedLibrary.generation == generation)
    {
        loadedTracks = std::move(parkedLibrary.tracks);
        trackIndex = std::move(parkedLibrary.index);
        trackIndex.attach(loadedTracks);
    }
    else if (listingInBackground)
    {
        // Shown when the worker's listing arrives (libraryListed).
        loadedTracks.clear();
        trackIndex.load(loadedTracks);
        loadedWholeLibrary = false;
        waitingForListing = true;
        return;
    }
    else
    {
        loadedTracks = library->listTracks(-1);
        trackIndex.load(loadedTracks);
    }
    // Whatever is still parked has either been moved out or is out of date, so it is emptied and
    // its memory freed.
    parkedLibrary = {};
    loadedWholeLibrary = true;
    loadedGeneration = generation;
}

// Makes `row` the shown crate row and reloads its tracks. The index is clamped, so an outdated or
// negative one is accepted. `selectInList` is false when the list widget already has the right
// selection, because selecting there again would reduce a multiple selection to one row.
void LibraryPanel::selectCrateRow(int row, bool selectInList)
{
    const int n = (int)crateRows.size();
    row = juce::jlimit(0, juce::jmax(0, n - 1), row);
    selectedCrateRow = row;
    if (n > 0 && isHeader(crateRows[(size_t)row].kind))
    {
        // One step is enough, since two headers never follow each other. The step goes back only
        // when the header is the last row.
        row = row + 1 < n ? row + 1 : juce::jmax(0, row - 1);
        // This is stored before `selectRow`, which calls `selectedRowsChanged` at once. That
        // callback compares its row with `selectedCrateRow` and would otherwise start a second
        // load inside this one.
        selectedCrateRow = row;
        crateList.selectRow(row, true, true);
    }
    else if (selectInList && n > 0)
    {
        crateList.selectRow(row, true, true);
    }

    // Both flags belong to the previous row. Left set, the old rule would be matched against the
    // new row's tracks.
    smartFilterValid = false;
    waitingForListing = false;
    if (isOpen() && row < n)
    {
        loadTracksOf(crateRows[(size_t)row]);
    }
    else
    {
        loadedTracks.clear();
        loadedWholeLibrary = false;
        parkedLibrary = {};
        trackIndex.load(loadedTracks);
    }
    // A smart crate's rule depends only on each record: matched once per load.
    smartMatches.assign(loadedTracks.size(), 0);
    // Without a valid rule the marks stay 0, which covers plain crates, ALL TRACKS and a rule that
    // did not parse.
    if (smartFilterValid)
        for (size_t i = 0; i < loadedTracks.size(); ++i)
            smartMatches[i] = smartFilter.matches(loadedTracks[i]) ? 1 : 0;
    // `orderedRows` was made from the previous load, so it has to be marked outdated before
    // `applyFilter` uses it.
    orderedRowsCurrent = false;
    applyFilter();
}

void LibraryPanel::reloadTracks()
{
    const auto scroll = trackTable.getVerticalPosition();
    selectCrateRow(selectedCrateRow, false);
    trackTable.setVerticalPosition(scroll);
}

//==============================================================================
// Navigation

void LibraryPanel::moveSelection(int delta)
{
    if (delta == 0)
        return;
    // The same step moves through crates or through tracks, depending on `browsingCrates`.
    if (browsingCrates)
    {
        const int rows = (int)crateRows.size();
        if (rows == 0)
            return;
        // Widened, so a huge step count cannot overflow.
        int r = (int)juce::jlimit<juce::int64>(0, rows - 1, (juce::int64)selectedCrateRow + delta);
        // A step that lands on a header goes one further in the same direction. From ALL TRACKS at
        // row 1, +1 lands on a header at row 2 and goes on to row 3, while -1 lands on row 0, runs
        // off the list and leaves the selection as it was.
        if (isHeader(crateRows[(size_t)r].kind))
        {
            r += delta > 0 ? 1 : -1;
            if (r < 0 || r >= rows)
                return;
        }
        selectCrateRow(r, true);
        crateList.scrollToEnsureRowIsOnscreen(r);
        return;
    }
    const int rows = getNumRows();
    if (rows == 0)
        return;
    // With no track selected the table reports -1, and the step then counts from row 0.
    const int from = juce::jmax(0, trackTable.getSelectedRow());
    const int r = (int)juce::jlimit<juce::int64>(0, rows - 1, (juce::int64)from + delta);
    trackTable.selectRow(r);
    trackTable.scrollToEnsureRowIsOnscreen(r);
}

juce::String LibraryPanel::focusCrates()
{
    browsingCrates = true;
    crateList.scrollToEnsureRowIsOnscreen(selectedCrateRow);
    return "browsing crates";
}

juce::String LibraryPanel::toggleBrowseFocus()
{
    browsingCrates = !browsingCrates;
    if (!browsingCrates)
    {
        // Makes sure there is a selected row to step from, without moving a selection that already
        // exists.
        if (getNumRows() > 0 && trackTable.getSelectedRow() < 0)
            trackTable.selectRow(0);
        return "browsing tracks";
    }
    crateList.scrollToEnsureRowIsOnscreen(selectedCrateRow);
    return "browsing crates";
}

//==============================================================================
// Drives

std::map<juce::String, drives::Drive> LibraryPanel::scanDrives() const
{
    auto fresh = drives::connected();
    for (auto& [root, drive] : fresh)
    {
        // The external flag is carried over while the same name sits at the same root, so
        // `isExternal` is asked only about new drives. Another drive that takes over a root under
        // a different name is asked about afresh.
        const auto known = knownDrives.find(root);
        if (known != knownDrives.end() && known->second.name == drive.name)
            drive.external = known->second.external;
        else
            drive.external = drives::isExternal(root);
    }
    return fresh;
}

void LibraryPanel::timerCallback()
{
    auto fresh = scanDrives();
    // Both maps are sorted by root, so comparing them pair by pair is enough, and passing both end
    // iterators makes differing sizes count as a change.
    const bool same = std::equal(fresh.begin(), fresh.end(), knownDrives.begin(), knownDrives.end(),
                                 [](const auto& a, const auto& b)
                                 {
                                     return a.first == b.first && a.second.root == b.second.root &&
                                            a.second.name == b.second.name && a.second.external == b.second.external;
                                 });
    if (same)
        return;
    // The new drives are in place before `drivesChanged` runs, because it and the functions it
    // calls read them from the member; the old ones are passed along for comparison.
    auto previous = std::move(knownDrives);
    knownDrives = std::move(fresh);
    drivesChanged(previous);
}

// Adjusts the panel to a new set of drives without listing tracks again, unless the shown crate
// has disappeared. A drive that only changed its name counts as neither plugged in nor unplugged,
// but its header is still rebuilt.
void LibraryPanel::drivesChanged(const std::map<juce::String, drives::Drive>& previous)
{
    juce::StringArray pluggedIn, unplugged, logged;
    for (const auto& [root, drive] : knownDrives)
        if (previous.count(root) == 0)
        {
            pluggedIn.add(drive.describe());
            logged.add("+ " + describeWithFlag(drive));
        }
    for (const auto& [root, drive] : previous)
        if (knownDrives.count(root) == 0)
        {
            unplugged.add(drive.describe());
            logged.add("- " + drive.describe());
        }
    if (!logged.isEmpty())
        juce::Logger::writeToLog("library: drives changed - " + logged.joinIntoString(", "));

    if (!isOpen())
        return;

    int kind = 0, id = 0;
    if (const auto* row = selectedCrate())
    {
        kind = row->kind;
        id = row->id;
    }
    // The track is remembered by path, because its row number changes when tracks of other drives
    // appear or vanish above it.
    const auto* selectedTrack = trackForRow(trackTable.getSelectedRow());
    const juce::String selectedPath = selectedTrack != nullptr ? selectedTrack->path : juce::String();

    rebuildCrateRows();
    crateList.updateContent();
    int found = -1;
    for (size_t i = 0; i < crateRows.size(); ++i)
        if (crateRows[i].kind == kind && ((kind != 1 && kind != 2) || crateRows[i].id == id))
        {
            found = (int)i;
            break;
        }
    if (found >= 0)
    {
        // Set before the list is told, so that `selectedRowsChanged` sees no change and does not
        // reload the tracks.
        selectedCrateRow = found;
        crateList.selectRow(found, true, true);
        orderedRowsCurrent = false; // other drives: other rows
        applyFilter();
        if (selectedPath.isNotEmpty())
            for (int r = 0; r < getNumRows(); ++r)
                if (loadedTracks[(size_t)visibleRows[(size_t)r]].path == selectedPath)
                {
                    trackTable.selectRow(r);
                    trackTable.scrollToEnsureRowIsOnscreen(r);
                    break;
                }
    }
    else
    {
        // The shown crate went away with its drive. Row 0 is a header, so this ends on ALL TRACKS.
        selectCrateRow(0, true);
    }

    juce::StringArray parts;
    if (!pluggedIn.isEmpty())
        parts.add(pluggedIn.joinIntoString(", ") + " plugged in");
    if (!unplugged.isEmpty())
        parts.add(unplugged.joinIntoString(", ") + " unplugged - its tracks are hidden until it is back");
    if (!parts.isEmpty())
        setStatus(parts.joinIntoString("; "));
}

bool LibraryPanel::isOnConnectedDrive(const juce::String& path) const
{
    const auto root = drives::rootOf(path);
    // A path for which no drive root can be told counts as connected, so it is never hidden for a
    // missing drive.
    return root.isEmpty() || knownDrives.count(root) > 0;
}

//==============================================================================
// Crate list model

int LibraryPanel::CrateListModel::getNumRows()
{
    return (int)panel.crateRows.size();
}

void LibraryPanel::CrateListModel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int)panel.crateRows.size())
        return;
    const auto& crate = panel.crateRows[(size_t)row];
    const float small = juce::jmax(11.0f, 11.0f * theme::fontScale);
    // The count ends 8 px from the right edge, in a box 30 px wide or as wide as its text
    // needs (a collection of 50,000 tracks must not read 5000).
    const auto countBoxFor = [&](const juce::String& count)
    {
        // Rounded up with one pixel to spare, so the number is not cut. In a row 150 px wide, a
        // count measuring 33.2 px gets a 35 px box starting at x = 107, and a name starting at x =
        // 8 may then be 95 px wide.
        const int needed = (int)std::ceil(juce::Font(small).getStringWidthFloat(count)) + 1;
        const int boxWidth = juce::jmax(30, needed);
        return juce::Rectangle<int>(width - 8 - boxWidth, 0, boxWidth, height);
    };
    // Up to 36 px from the right edge as always, and 4 px clear of a widened count.
    const auto nameWidthFrom = [&](int x, const juce::Rectangle<int>& countBox)
    { return juce::jmin(width - 36, countBox.getX() - 4) - x; };

    // Headers are finished here and return, so they never show the selection or drop tint.
    if (isHeader(crate.kind))
    {
        g.fillAll(theme::panelRaised);
        g.setColour(theme::accent.withAlpha(0.8f));
        g.fillRect(0, height - 1, width, 1);
        g.setColour(theme::accent);
        g.setFont(juce::Font(small, juce::Font::bold));
        const auto text = crate.kind == 3 ? "EXTERNAL  " + crate.name.toUpperCase() : crate.name.toUpperCase();
        const auto count = crate.count >= 1 ? juce::String(crate.count) : juce::String();
        const auto countBox = countBoxFor(count);
        g.drawText(text, 8, 0, nameWidthFrom(8, countBox), height, juce::Justification::centredLeft, true);
        if (count.isNotEmpty())
        {
            g.setColour(theme::textFaint);
            g.setFont(juce::Font(small));
            g.drawText(count, countBox, juce::Justification::centredRight, false);
        }
        return;
    }

    if (selected)
    {
        g.fillAll(theme::accent.withAlpha(0.22f));
        g.setColour(theme::accent);
        g.fillRect(0, 0, 3, height);
    }
    if (row == panel.dropCrateRow)
    {
        g.fillAll(theme::good.withAlpha(0.25f));
        g.setColour(theme::good);
        g.drawRect(0, 0, width, height, 2);
    }

    juce::Colour colour = theme::textDim;
    if (crate.kind == 1)
        colour = theme::accent.brighter(selected ? 0.4f : 0.0f);
    else if (crate.kind == 0 || selected)
        colour = theme::text;
    g.setColour(colour);
    g.setFont(juce::Font(juce::jmax(11.0f, 13.0f * theme::fontScale),
                         crate.kind == 0 ? juce::Font::bold : juce::Font::plain));
    juce::String count;
    // A crate shows its stored track count. The other kinds have none, so only the selected one
    // shows a number: the rows now in the table, after search and drives.
    if (crate.kind == 2)
        count = juce::String(crate.count);
    else if (selected)
        count = juce::String(panel.getNumRows());
    const auto countBox = countBoxFor(count);
    const auto text = crate.kind == 1 ? "* " + crate.name : crate.name;
    // Crates listed under a drive's header are indented.
    const int textX = crate.driveRoot.isEmpty() ? 8 : 20;
    g.drawText(text, textX, 0, nameWidthFrom(textX, countBox), height, juce::Justification::centredLeft, true);

    if (count.isNotEmpty())
    {
        g.setColour(theme::textFaint);
        g.setFont(juce::Font(small));
        g.drawText(count, countBox, juce::Justification::centredRight, false);
    }
}

void LibraryPanel::CrateListModel::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    if (!event.mods.isPopupMenu())
        return;
    // A right click inside the selection keeps all of it, so the menu can act on several crates;
    // one outside selects just that row.
    if (!panel.crateList.isRowSelected(row))
        panel.crateList.selectRow(row, true, true);
    panel.showCrateContextMenu();
}

void LibraryPanel::CrateListModel::backgroundClicked(const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        panel.showCrateContextMenu();
}

void LibraryPanel::CrateListModel::selectedRowsChanged(int lastRowSelected)
{
    // Ignores an emptied selection, which leaves the current tracks shown, and the echo of a
    // selection the panel made itself.
    if (lastRowSelected >= 0 && lastRowSelected != panel.selectedCrateRow)
    {
        panel.selectCrateRow(lastRowSelected, false);
        panel.showNow();
    }
}

void LibraryPanel::CrateListModel::deleteKeyPressed(int)
{
    panel.confirmDeleteSelectedCrates();
}

//==============================================================================
// Drag bar and layout

void LibraryPanel::CrateResizer::paint(juce::Graphics& g)
{
    g.setColour(theme::outline);
    // The grip is 15 % of the height, at most 60 px: 45 px at a height of 300, and 60 px from 400
    // upwards.
    const float length = juce::jmin(0.15f * (float)getHeight(), 60.0f);
    const float top = ((float)getHeight() - length) * 0.5f;
    const float cx = (float)getWidth() * 0.5f;
    g.fillRect(cx - 1.5f, top, 1.0f, length);
    g.fillRect(cx + 1.0f, top, 1.0f, length);
}

void LibraryPanel::CrateResizer::mouseDown(const juce::MouseEvent&)
{
    // The drag distance is measured from where the drag began, so it must be added to the width at
    // that moment and not to the one already changed.
    widthAtDragStart = panel.crateWidth;
}

void LibraryPanel::CrateResizer::mouseDrag(const juce::MouseEvent& event)
{
    // Keeps the upper limit from falling below the lower one: a panel 160 px wide has a half of
    // 80, and the limit becomes 90.
    const int widest = juce::jmax(minimumCrateWidth, panel.getWidth() / 2);
    panel.crateWidth = juce::jlimit(minimumCrateWidth, widest, widthAtDragStart + event.getDistanceFromDragStartX());
    appSettings().setValue("browserCrateWidth", panel.crateWidth);
    // The panel's own bounds have not changed, so nothing else would lay out the children again.
    panel.resized();
}

void LibraryPanel::resized()
{
    // Space is handed out in order, so what comes last shrinks first. The right side takes 300 px
    // and the left buttons with their gaps 214, so the search box has its full 260 only from an
    // inner width of 774, and nothing at 514 or below.
    auto area = getLocalBounds().reduced(6);
    const int W = juce::jmax(0, area.getWidth());
    auto bar = area.removeFromTop(juce::jmin(area.getHeight(), 24));

    const auto right = [&bar](int width) { return bar.removeFromRight(juce::jmin(width, bar.getWidth())); };
    const auto left = [&bar](int width) { return bar.removeFromLeft(juce::jmin(width, bar.getWidth())); };
    loadBButton.setBounds(right(70).reduced(1));
    right(4);
    loadAButton.setBounds(right(70).reduced(1));
    right(8);
    statusLabel.setBounds(right(140));
    right(8);
    menuButton.setBounds(left(64).reduced(1));
    left(6);
    autoMixButton.setBounds(left(76).reduced(1));
    left(6);
    filesButton.setBounds(left(56).reduced(1));
    left(6);
    searchBox.setBounds(left(260));

    area.removeFromTop(juce::jmin(6, area.getHeight()));
    // Only the width used for layout is limited; `crateWidth` keeps the chosen value. With 300
    // chosen and an inner width of 500 the list gets 250, and it returns to 300 once the window is
    // wide enough.
    const int listWidth =
        juce::jmin(W, juce::jlimit(minimumCrateWidth, juce::jmax(minimumCrateWidth, W / 2), crateWidth));
    crateList.setBounds(area.removeFromLeft(listWidth));
    crateResizer.setBounds(area.removeFromLeft(juce::jmin(6, area.getWidth())));
    trackTable.setBounds(area);
}

void LibraryPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::panel);
    g.setColour(theme::outline);
    g.drawRect(getLocalBounds(), 1);
}
} // namespace zorvan
