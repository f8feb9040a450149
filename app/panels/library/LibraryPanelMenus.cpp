/*
 * Builds the library panel's menu-button, crate and track popups and carries out what the user
 * picks from them. A build method turns the current selection, the visible rows and the optional
 * hooks into enabled or greyed items; showFor displays the menu without blocking, and the chosen
 * id later arrives at the matching handler. Item ids are the contract between a builder and its
 * handler, and each menu numbers its own, so 1 means a different action in each. State can change
 * while a menu is open, so handlers test again what they depend on. Deleting crates goes through a
 * modal confirmation that works on ids captured when it opened.
 */
#include "app/panels/library/LibraryPanel.h"

#include "engine/foundation/StreamingUri.h"
#include "engine/services/streaming/ProviderRegistry.h"

namespace zorvan
{
namespace
{
juce::String quoted(const juce::String& text)
{
    return "\"" + text + "\"";
}

juce::String fileNameOf(const juce::String& path)
{
    // Without a slash the whole string comes back, so a bare name passes through unchanged;
    // "/music/a.mp3" gives "a.mp3".
    return path.fromLastOccurrenceOf("/", false, false);
}

// Shows a menu under a component; the choice reaches the panel only while it exists.
void showFor(LibraryPanel& owner, juce::PopupMenu menu, juce::Component& target,
             std::function<void(LibraryPanel&, int)> chosen)
{
    // showMenuAsync returns at once, so the panel may be destroyed before the user picks. The
    // SafePointer then turns null, where a captured reference would dangle.
    juce::Component::SafePointer<LibraryPanel> panel(&owner);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target),
                       [panel, chosen = std::move(chosen)](int id)
                       {
                           // Dismissing the menu delivers id 0. The handlers have no case for 0,
                           // so it falls into their default branch and does nothing.
                           if (panel != nullptr)
                               chosen(*panel, id);
                       });
}
} // namespace

//==============================================================================
// MENU button

juce::PopupMenu LibraryPanel::buildMenu() const
{
    const bool open = isOpen();
    const auto* row = selectedCrate();
    // Kind 1 marks a smart crate, the one sort that has a rule to edit. With another kind
    // selected, or none, item 2 stays greyed under the generic label.
    const bool smartSelected = row != nullptr && row->kind == 1;
    const int n = (int)selectedCrates().size();
    const int N = (int)visibleRows.size();
    const auto* track = trackForRow(trackTable.getSelectedRow());

    juce::PopupMenu menu;
    menu.addItem(1, "New smart crate...", open);
    menu.addItem(2, "Edit " + quoted(smartSelected ? row->name : juce::String("smart crate")) + "...",
                 open && smartSelected);
    // One or no crate gives "Delete crate", greyed when nothing is selected; three selected give
    // "Delete 3 crates".
    menu.addItem(3, n < 2 ? juce::String("Delete crate") : "Delete " + juce::String(n) + " crates", open && n >= 1);
    menu.addSeparator();
    menu.addItem(12, checkingMovedFiles ? "Checking..." : "Check for moved or missing files...",
                 open && !checkingMovedFiles);
    menu.addSeparator();
    // The three import items share the importing flag, so while one import runs all of them read
    // "Importing..." and are disabled.
    menu.addItem(4, importing ? "Importing..." : "Import Serato library...", open && !importing);
    menu.addItem(7, importing ? "Importing..." : "Import rekordbox collection (XML)...", open && !importing);
    menu.addItem(8, importing ? "Importing..." : "Import VirtualDJ library...", open && !importing);
    menu.addSeparator();
    // Both export items need an open library, no export in progress and at least one visible row.
    // N counts the rows listed now, not the whole library.
    const bool canExport = open && !exporting && N >= 1;
    menu.addItem(6, exporting ? juce::String("Exporting...") : "Export these " + juce::String(N) + " tracks to USB...",
                 canExport);
    menu.addItem(10,
                 exporting ? juce::String("Exporting...")
                           : "Export these " + juce::String(N) + " tracks for CDJ (untested)...",
                 canExport);
    // Items 11 and 15 act on the selected track and depend on a hook that may be unset. A missing
    // track changes the label as well as greying the item; a missing hook only greys it.
    menu.addItem(11,
                 track != nullptr ? "Separate stems: " + juce::File(track->path).getFileName()
                                  : juce::String("Separate stems (select a track first)"),
                 track != nullptr && separateStems != nullptr);
    menu.addItem(15,
                 track != nullptr ? "Suggest censor marks: " + juce::File(track->path).getFileName()
                                  : juce::String("Suggest censor marks (select a track first)"),
                 track != nullptr && suggestCensorMarks != nullptr);
    menu.addSeparator();
    menu.addItem(14, "Re-read these " + juce::String(N) + " filenames", open && N >= 1);
    // Rounds 8 * N / 60 up to whole minutes, with a floor of 1. For N = 10 that is 139 / 60 = 2;
    // for N = 0 it is 59 / 60 = 0, raised to 1.
    const int minutes = juce::jmax(1, (8 * N + 59) / 60);
    // While identifying is set the item stays enabled even if the list has become empty, so the
    // stop entry remains reachable. Both labels send id 13 to startIdentify.
    menu.addItem(13,
                 identifying ? juce::String("Stop identifying")
                             : "Identify these " + juce::String(N) + " tracks with MusicBrainz (~" +
                                   juce::String(minutes) + " min)...",
                 open && (identifying || N >= 1));
    menu.addSeparator();
    menu.addItem(5, "Reload library", open);
    menu.addItem(9, "Back up library now", open);
    return menu;
}

void LibraryPanel::showMenu()
{
    showFor(*this, buildMenu(), menuButton, [](LibraryPanel& p, int id) { p.menuItemChosen(id); });
}

// Cases follow the menu's layout rather than numeric order. An id changed here must change in
// buildMenu too, or the item will trigger another action or none.
void LibraryPanel::menuItemChosen(int id)
{
    switch (id)
    {
    case 1:
        editSmartCrate(nullptr, {}, {});
        break;
    case 2:
        // The crate selection is read afresh, since it may differ from what it was when the menu
        // was built. If it is no longer a smart crate, nothing opens.
        if (const auto* row = selectedCrate(); row != nullptr && row->kind == 1)
        {
            const auto copy = *row;
            editSmartCrate(&copy, {}, {});
        }
        break;
    case 3:
        confirmDeleteSelectedCrates();
        break;
    case 12:
        checkForMovedFiles();
        break;
    case 4:
        startSeratoImport();
        break;
    case 7:
        startRekordboxImport();
        break;
    case 8:
        startVirtualDjImport();
        break;
    // Ids 6 and 10 share one export routine; the flag is true for the CDJ item and false for the
    // plain USB one.
    case 6:
        startUsbExport(false);
        break;
    case 10:
        startUsbExport(true);
        break;
    case 11:
    case 15:
    {
        // The track is whichever row is selected at the moment of choosing. If none is, the case
        // ends without touching the status line.
        const auto* track = trackForRow(trackTable.getSelectedRow());
        if (track == nullptr)
            break;
        // Binding by reference avoids copying the std::function. It may be empty, and calling an
        // empty one throws, hence the test before the call.
        const auto& hook = id == 11 ? separateStems : suggestCensorMarks;
        if (hook)
            setStatus(hook(track->path));
        break;
    }
    case 14:
        startReparse();
        break;
    case 13:
        startIdentify();
        break;
    case 5:
        if (isOpen())
            refresh();
        break;
    case 9:
        backUpLibrary();
        break;
    default:
        break;
    }
}

// Runs a hook over many tracks and shows the text it returns as the status. True means the hook
// was called, not that its work succeeded; callers use it to decide whether to redraw. An unset
// hook or an empty list returns false and leaves the status alone.
bool LibraryPanel::reportFor(const ManyTracksHook& hook, const juce::StringArray& paths)
{
    if (!hook || paths.isEmpty())
        return false;
    setStatus(hook(paths));
    return true;
}

//==============================================================================
// Crate list menu

juce::PopupMenu LibraryPanel::buildCrateContextMenu() const
{
    const auto selected = selectedCrates();
    const int n = (int)selected.size();
    const int N = (int)visibleRows.size();
    juce::PopupMenu menu;
    if (n == 0)
    {
        // Id -1 belongs to an information line. It is disabled, so it can't be chosen and needs no
        // case in the handler.
        menu.addItem(-1, "no crate selected", false);
    }
    else if (n == 1)
    {
        menu.addSectionHeader(selected.front().name);
        if (selected.front().kind == 1)
            menu.addItem(1, "Edit rule...");
        // The bulk items are offered for a single selected crate, yet their count and their work
        // come from the visible track rows.
        menu.addItem(6, "Analyse all " + juce::String(N) + " for fast loading", N >= 1 && analyseTracks != nullptr);
        menu.addItem(7, "Re-analyse all " + juce::String(N) + " (discard cached grids)",
                     N >= 1 && reanalyseTracks != nullptr);
        menu.addItem(5, "Separate all " + juce::String(N) + " into stems", N >= 1 && separateStemsForAll != nullptr);
        menu.addItem(15, "Suggest censor marks for all " + juce::String(N),
                     N >= 1 && suggestCensorMarksForAll != nullptr);
        menu.addItem(2, "Delete");
    }
    else
    {
        menu.addSectionHeader(juce::String(n) + " crates");
        menu.addItem(2, "Delete " + juce::String(n) + " crates");
    }
    menu.addSeparator();
    // Counts smart (1) and plain (2) crates and passes over rows of other kinds: kinds 0, 1, 2, 2
    // give C = 3.
    const int C = (int)std::count_if(crateRows.begin(), crateRows.end(),
                                     [](const CrateRow& row) { return row.kind == 1 || row.kind == 2; });
    menu.addItem(4, "Select all " + juce::String(C) + " crates", C >= 1);
    menu.addItem(3, "New smart crate...");
    return menu;
}

void LibraryPanel::showCrateContextMenu()
{
    showFor(*this, buildCrateContextMenu(), crateList, [](LibraryPanel& p, int id) { p.crateMenuItemChosen(id); });
}

void LibraryPanel::crateMenuItemChosen(int id)
{
    // Captured once by reference in the lambda below. That is fine because the lambda runs and
    // dies within this call.
    const auto listed = listedTrackPaths();
    const auto report = [this, &listed](const ManyTracksHook& hook) { return reportFor(hook, listed); };
    switch (id)
    {
    case 1:
    {
        const auto selected = selectedCrates();
        // The edit goes ahead if exactly one smart crate is still selected. The pointer refers to
        // the local vector, which suffices because editSmartCrate copies the name and query into
        // its text fields before returning.
        if (selected.size() == 1 && selected.front().kind == 1)
            editSmartCrate(&selected.front(), {}, {});
        break;
    }
    case 6:
    case 5:
    case 15:
        if (report(id == 6 ? analyseTracks : id == 5 ? separateStemsForAll : suggestCensorMarksForAll))
            repaint();
        break;
    case 7:
        if (report(reanalyseTracks))
        {
            // The scroll position is read before the crate is selected again and restored
            // afterwards, so reloading its rows does not lose the user's place in the list.
            const auto scroll = trackTable.getVerticalPosition();
            selectCrateRow(selectedCrateRow, false);
            trackTable.setVerticalPosition(scroll);
        }
        break;
    case 2:
        confirmDeleteSelectedCrates();
        break;
    case 4:
        // Row 0 is left out: with five rows this selects 1 to 4. Fewer than two rows would make
        // the range empty, so the call is skipped.
        if (crateRows.size() >= 2)
            crateList.selectRangeOfRows(1, (int)crateRows.size() - 1, false);
        break;
    case 3:
        editSmartCrate(nullptr, {}, {});
        break;
    default:
        break;
    }
}

//==============================================================================
// Track menu

LibraryPanel::TrackMenuTarget LibraryPanel::trackMenuTargetFor(int row) const
{
    // Takes a snapshot of what a track menu needs, so the choice can be carried out without
    // looking the row up again. For a row with no track the path stays empty, which
    // trackMenuItemChosen takes as "do nothing".
    TrackMenuTarget target;
    const auto* track = trackForRow(row);
    if (track == nullptr)
        return target;
    target.path = track->path;
    // juce::File expects an absolute path, and a streaming address is not one. For those the file
    // stays default-constructed, and existsAsFile on it is false.
    if (juce::File::isAbsolutePath(track->path))
        target.file = juce::File(track->path);
    if (const auto* crate = selectedCrate())
    {
        target.crateId = crate->id;
        target.crateName = crate->name;
        // Kind 2 is a crate with its own track list, so a track can be removed from it. A smart
        // crate's content follows from its rule.
        target.plainCrate = crate->kind == 2;
    }
    return target;
}

juce::PopupMenu LibraryPanel::buildTrackMenu(int row) const
{
    juce::PopupMenu menu;
    const auto* track = trackForRow(row);
    // An unknown row yields an empty menu; showTrackMenu tests for this first and shows nothing.
    if (track == nullptr)
        return menu;
    const auto target = trackMenuTargetFor(row);
    const int N = (int)visibleRows.size();
    const bool streaming = isStreamingPath(track->path);

    // Falls back to the last part of the path when the track has no title.
    menu.addSectionHeader(track->title.isNotEmpty() ? track->title : fileNameOf(track->path));
    menu.addItem(1, "Load onto deck A");
    menu.addItem(2, "Load onto deck B");
    menu.addSeparator();
    menu.addItem(3, "Separate into stems", separateStems != nullptr);
    menu.addItem(6, "Separate all " + juce::String(N) + " listed into stems", N >= 1 && separateStemsForAll != nullptr);
    menu.addItem(7, "Suggest censor marks", suggestCensorMarks != nullptr);
    menu.addItem(8, "Suggest censor marks for all " + juce::String(N) + " listed",
                 N >= 1 && suggestCensorMarksForAll != nullptr);
    menu.addItem(9, "Get lyrics", getLyrics != nullptr);
    menu.addItem(10, "Get lyrics for all " + juce::String(N) + " listed", N >= 1 && getLyricsForAll != nullptr);
    menu.addSeparator();
    if (target.plainCrate)
        menu.addItem(4, "Remove from " + quoted(target.crateName));
    menu.addItem(5, "Show in Finder", !streaming && target.file.existsAsFile());
    // At most one note is added, and the missing-file note wins over the streaming one.
    if (isMissingLocalFile(track->path))
        menu.addItem(-1, "the file is no longer at this path", false);
    else if (streaming)
        menu.addItem(-1, "streams from " + streamingServiceName(track->path), false);
    return menu;
}

void LibraryPanel::showTrackMenu(int row)
{
    if (trackForRow(row) == nullptr)
        return;
    // The target is captured by value, so sorting or reloading the table while the menu is open
    // can't redirect the choice to another track.
    const auto target = trackMenuTargetFor(row);
    showFor(*this, buildTrackMenu(row), trackTable,
            [target](LibraryPanel& p, int id) { p.trackMenuItemChosen(id, target); });
}

void LibraryPanel::trackMenuItemChosen(int id, const TrackMenuTarget& target)
{
    if (target.path.isEmpty())
        return;
    // The "all listed" actions use the rows listed when the choice is made, unlike the
    // single-track actions, which use the captured target.
    const auto listed = listedTrackPaths();
    const auto reportOne = [this, &target](const std::function<juce::String(const juce::String&)>& hook)
    {
        if (hook)
            setStatus(hook(target.path));
    };
    const auto reportAll = [this, &listed](const ManyTracksHook& hook) { return reportFor(hook, listed); };
    switch (id)
    {
    case 1:
    case 2:
        // The item id doubles as the deck argument: 1 for deck A, 2 for deck B. Renumbering these
        // two items would load onto the wrong deck.
        if (loadTrack)
            loadTrack(target.path, id);
        break;
    case 3:
        reportOne(separateStems);
        break;
    case 6:
        if (reportAll(separateStemsForAll))
            repaint();
        break;
    case 7:
        reportOne(suggestCensorMarks);
        break;
    case 8:
        reportAll(suggestCensorMarksForAll);
        break;
    case 9:
        reportOne(getLyrics);
        break;
    case 10:
        reportAll(getLyricsForAll);
        break;
    case 4:
        // The tests run left to right, so the library is not touched unless the crate is plain and
        // the library open. The message and refresh follow only when the removal returns true.
        if (target.plainCrate && isOpen() && library->removeTrackFromCrate(target.crateId, target.path))
        {
            setStatus("removed from " + quoted(target.crateName) + " - the track is still in the library");
            refresh();
        }
        break;
    case 5:
        // Checked again because the file may have been moved or deleted since the menu was built.
        if (!isStreamingPath(target.path) && target.file.existsAsFile())
            target.file.revealToUser();
        break;
    default:
        break;
    }
}

//==============================================================================
// Deleting crates

void LibraryPanel::confirmDeleteSelectedCrates()
{
    if (!isOpen())
        return;
    const auto selected = selectedCrates();
    const int n = (int)selected.size();
    if (n == 0)
    {
        setStatus("nothing selected to delete");
        return;
    }
    juce::String description;
    if (n == 1)
    {
        description = quoted(selected.front().name);
    }
    else
    {
        description << n << " crates";
        // Names at most eight crates to keep the dialog short: with 11 selected, eight names are
        // followed by "... and 3 more".
        for (int i = 0; i < juce::jmin(n, 8); ++i)
            description << "\n  " << selected[(size_t)i].name;
        if (n > 8)
            description << "\n  ... and " << (n - 8) << " more";
    }

    // Smart and plain crates are deleted through different library calls, so each id has to travel
    // with its kind.
    struct Doomed
    {
        int id;
        bool smart;
    };
    std::vector<Doomed> doomed;
    // Copying ids now fixes what will be deleted to what the dialog lists, even if the selection
    // changes while it is open.
    for (const auto& crate : selected)
        doomed.push_back({crate.id, crate.kind == 1});

    deleteDialog = std::make_unique<juce::AlertWindow>(
        n == 1 ? "Delete crate" : "Delete crates",
        "Delete " + description + "?\n\nThe tracks stay in the library. Only the grouping goes.",
        juce::MessageBoxIconType::WarningIcon);
    deleteDialog->addButton("Delete", 1, juce::KeyPress(juce::KeyPress::returnKey));
    deleteDialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<LibraryPanel> panel(this);
    // The raw pointer identifies which dialog the callback belongs to, as deleteDialog may hold a
    // newer one by then.
    auto* window = deleteDialog.get();
    // The last argument, false, tells JUCE not to delete the window on dismissal. The unique_ptr
    // owns it, so true would free it twice.
    deleteDialog->enterModalState(true,
                                  juce::ModalCallbackFunction::create(
                                      [panel, window, doomed](int result)
                                      {
                                          if (panel == nullptr || !releaseDialog(panel->deleteDialog, window))
                                              return;
                                          // The library may have been closed while the dialog was
                                          // up, so it is tested again before any delete.
                                          if (result != 1 || !panel->isOpen())
                                              return;
                                          // Counts the deletes that returned true, so the status
                                          // can report fewer crates than were selected.
                                          int k = 0;
                                          for (const auto& crate : doomed)
                                              if (crate.smart ? panel->library->deleteSmartCrate(crate.id)
                                                              : panel->library->deleteCrate(crate.id))
                                                  ++k;
                                          // Rows shift once crates are gone, and the old index
                                          // could name another crate or lie past the end. It is
                                          // reset before refresh rebuilds the list.
                                          panel->selectedCrateRow = 0;
                                          panel->refresh();
                                          panel->setStatus(k == 1 ? juce::String("deleted 1 crate")
                                                                  : "deleted " + juce::String(k) + " crates");
                                      }),
                                  false);
}
} // namespace zorvan
