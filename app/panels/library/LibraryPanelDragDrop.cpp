/*
 * Lets tracks be dragged into crates or to a new place within a crate, and finds library tracks
 * whose files have moved on disk. A drag carries one track path as a string; while it hovers, the
 * crate row or the gap between tracks under it is kept in two members that are -1 when there is no
 * target. A drop then adds the track to a crate or rewrites the crate's order. The disk check runs
 * in a job and hands its counts to the message thread, which reports them or asks whether to
 * forget what is missing.
 */
#include "app/panels/library/LibraryPanel.h"

#include "app/theme/Theme.h"
#include "engine/foundation/StreamingUri.h"

#include <unordered_set>

namespace zorvan
{
namespace
{
// A path without a slash comes back whole, and one that ends in a slash gives an empty name, which
// is why findMovedFiles tests for an empty name.
juce::String fileNameOf(const juce::String& path)
{
    return path.fromLastOccurrenceOf("/", false, false);
}

juce::String quoted(const juce::String& text)
{
    return "\"" + text + "\"";
}

// Streaming tracks and files found in place count in none of these. Any other path ends up in
// exactly one of the three.
struct MovedFiles
{
    int relocated = 0;
    juce::StringArray stillMissing;
    int leftAlone = 0;
};

struct StringHash
{
    size_t operator()(const juce::String& text) const { return (size_t)text.hash(); }
};

// The body of the moved-files check (a job thread): every library path on a connected
// drive is looked at; a missing file is searched for by its name in the folders that
// hold other library tracks and in their parents. A file that is already a library
// track is never taken: relocating onto it would overwrite that track's analysis, cues,
// grid and loop.
MovedFiles findMovedFiles(TrackLibrary& library)
{
    MovedFiles result;
    const auto paths = library.listAllPaths();
    const auto connected = drives::connected();
    // Holds exact path strings and grows as tracks are relocated below, so it also covers files
    // claimed during this run.
    std::unordered_set<juce::String, StringHash> libraryPaths(paths.begin(), paths.end());

    juce::StringArray presentFolders, missing;
    for (const auto& path : paths)
    {
        if (isStreamingPath(path))
            continue;
        // An unplugged drive says nothing about its files, so these tracks are counted but neither
        // searched for nor offered for forgetting. A path with no root goes on to the disk test.
        const auto root = drives::rootOf(path);
        if (root.isNotEmpty() && connected.count(root) == 0)
        {
            ++result.leftAlone;
            continue;
        }
        const juce::File file(path);
        // A path that is not absolute counts as missing whatever the disk holds, and is then
        // searched for by its name.
        if (juce::File::isAbsolutePath(path) && file.existsAsFile())
            presentFolders.addIfNotAlreadyThere(file.getParentDirectory().getFullPathName());
        else
            missing.add(path);
    }

    // The search goes one level up and does not descend: a track present in /Music/House adds
    // /Music/House and /Music, but not /Music/Techno. Folders are tried in this order and the
    // first usable match wins.
    juce::StringArray searchFolders;
    for (const auto& folder : presentFolders)
    {
        searchFolders.addIfNotAlreadyThere(folder);
        searchFolders.addIfNotAlreadyThere(juce::File(folder).getParentDirectory().getFullPathName());
    }

    for (const auto& path : missing)
    {
        const auto name = fileNameOf(path);
        bool moved = false;
        for (const auto& folderPath : searchFolders)
        {
            const juce::File folder(folderPath);
            if (name.isEmpty() || !folder.isDirectory())
                continue;
            // getChildFile resolves parts such as "..", so the result is compared with the name to
            // make sure it is still a child of this folder called exactly that.
            const auto candidate = folder.getChildFile(name);
            if (candidate.getFileName() != name || !candidate.existsAsFile())
                continue;
            const auto newPath = candidate.getFullPathName();
            if (libraryPaths.count(newPath) > 0)
                continue; // another track's file, not this one moved
            // A refused relocation ends the search too: the loop is left either way, and the track
            // is then listed as still missing.
            if (library.relocateTrack(path, newPath))
            {
                // Two missing tracks can share a file name. Once the first has taken /Music/a.mp3,
                // this entry makes the second skip that file and try the remaining folders.
                libraryPaths.insert(newPath);
                moved = true;
            }
            break;
        }
        if (moved)
            ++result.relocated;
        else
            result.stillMissing.add(path);
    }
    return result;
}
} // namespace

//==============================================================================
// Drag source and drop target

juce::var LibraryPanel::getDragSourceDescription(const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty())
        return {};
    // With several rows selected, the first one alone is dragged. The empty value returned for no
    // track tells JUCE not to start a drag.
    const auto* track = trackForRow(rows[0]);
    if (track == nullptr)
        return {};
    return track->path;
}

bool LibraryPanel::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.isString() && details.description.toString().isNotEmpty();
}

// Takes a position in panel coordinates. Kind 2 is an ordinary crate; other rows give -1 because
// tracks cannot be dropped on them.
int LibraryPanel::crateRowAt(juce::Point<int> position) const
{
    if (!crateList.getBounds().contains(position))
        return -1;
    const auto local = position - crateList.getPosition();
    const int row = crateList.getRowContainingPosition(local.x, local.y);
    if (row < 0 || row >= (int)crateRows.size() || crateRows[(size_t)row].kind != 2)
        return -1;
    return row;
}

// A row's place on screen equals its place in the crate only when the list is neither sorted nor
// filtered. With 40 tracks loaded and 12 visible, gap 5 on screen would say nothing about position
// 5 in the crate.
bool LibraryPanel::canReorderTracks() const
{
    const auto* row = selectedCrate();
    return row != nullptr && row->kind == 2 && sortColumnId == 0 && visibleRows.size() == loadedTracks.size();
}

int LibraryPanel::trackInsertIndexAt(juce::Point<int> position) const
{
    const auto* viewport = trackTable.getViewport();
    if (!trackTable.getBounds().contains(position) || viewport == nullptr || trackTable.getRowHeight() <= 0)
        return -1;
    const int rowHeightNow = trackTable.getRowHeight();
    // Adding the scroll offset makes y count from the top of the whole list rather than from the
    // part in view.
    const int y = position.y + viewport->getViewPositionY() - trackTable.getY() - trackTable.getHeaderHeight();
    if (y < 0)
        return 0;
    // Gives a gap, not a row: half a row is added so that the nearer edge wins. With 24 pixel
    // rows, y = 11 gives gap 0, y = 12 gives 1 and y = 36 gives 2. Below the last row it is the
    // row count, meaning the end.
    return juce::jmin((y + rowHeightNow / 2) / rowHeightNow, (int)visibleRows.size());
}

void LibraryPanel::itemDragMove(const SourceDetails& details)
{
    const int c = crateRowAt(details.localPosition);
    if (c != dropCrateRow)
    {
        dropCrateRow = c;
        crateList.repaint();
    }
    // A crate row under the pointer takes precedence, so the two drop targets are not set
    // together.
    const int i = canReorderTracks() && c == -1 ? trackInsertIndexAt(details.localPosition) : -1;
    if (i != dropInsertIndex)
    {
        dropInsertIndex = i;
        // The insert line is painted by the panel itself, so repainting the table alone would not
        // be enough.
        repaint();
    }
}

void LibraryPanel::itemDragExit(const SourceDetails&)
{
    dropCrateRow = -1;
    dropInsertIndex = -1;
    crateList.repaint();
    repaint();
}

void LibraryPanel::paintOverChildren(juce::Graphics& g)
{
    const auto* viewport = trackTable.getViewport();
    if (dropInsertIndex < 0 || viewport == nullptr)
        return;
    const int top = trackTable.getY() + trackTable.getHeaderHeight();
    // The reverse of trackInsertIndexAt: with 24 pixel rows scrolled by 10, gap 3 lies 62 pixels
    // below the header. A gap scrolled out of view is not drawn.
    const int y = top + trackTable.getRowHeight() * dropInsertIndex - viewport->getViewPositionY();
    if (y < top - 1 || y > trackTable.getBottom())
        return;
    g.setColour(theme::accent);
    g.fillRect(trackTable.getX() + 2, y - 1, trackTable.getWidth() - 4, 2);
}

void LibraryPanel::itemDropped(const SourceDetails& details)
{
    const int c = crateRowAt(details.localPosition);
    // The gap comes from the last itemDragMove and must be read before the reset below. Resetting
    // here clears the markers on every way out of this method.
    const int d = dropInsertIndex;
    dropCrateRow = -1;
    dropInsertIndex = -1;
    crateList.repaint();
    repaint();
    const auto path = details.description.toString();

    if (c < 0)
    {
        // A gap is set only while the order may be changed, so the rest of this branch just
        // explains a refused drop on the table. Drops elsewhere pass silently.
        if (d >= 0)
        {
            if (path.isNotEmpty())
                reorderTrack(path, d);
            return;
        }
        if (!trackTable.getBounds().contains(details.localPosition))
            return;
        const auto* shown = selectedCrate();
        if (shown != nullptr && shown->kind == 2)
            setStatus(sortColumnId != 0
                          ? "click the sorted column header off first - a sorted list is not the crate order"
                          : "clear the search first - the order cannot be set from a filtered list");
        else
            setStatus("only a crate has an order to change - not ALL TRACKS or a smart crate");
        return;
    }

    if (!isOpen() || path.isEmpty())
        return;
    const auto target = crateRows[(size_t)c];
    const auto* shown = selectedCrate();
    // Adding comes before removing, so a failure halfway leaves the track in both crates rather
    // than in neither.
    if (!library->addTrackToCrate(target.id, path))
    {
        setStatus("could not add to " + quoted(target.name));
        return;
    }
    // The drop is a move only when another ordinary crate is shown and the command key is up. If
    // the removal fails, the status says "added to", which is then what happened.
    bool moved = false;
    if (!juce::ModifierKeys::currentModifiers.isCommandDown() && shown != nullptr && shown->kind == 2 &&
        shown->id != target.id)
        moved = library->removeTrackFromCrate(shown->id, path);
    setStatus(fileNameOf(path) + (moved ? " moved to " : " added to ") + quoted(target.name));
    refresh();
}

void LibraryPanel::reorderTrack(const juce::String& path, int insertIndex)
{
    const auto* shown = selectedCrate();
    if (shown == nullptr || !isOpen())
        return;
    const int crateId = shown->id;
    auto order = listedTrackPaths();
    const int old = order.indexOf(path);
    if (old < 0)
        return;
    order.remove(old);
    // Taking the track out shifts later gaps down by one. In A B C D, moving A to gap 3 gives
    // destination 2 and B C A D; moving D to gap 1 needs no correction and gives A D B C.
    const int destination = juce::jlimit(0, order.size(), insertIndex > old ? insertIndex - 1 : insertIndex);
    // The gaps on both sides of the track end here: for a track at 1, gap 1 stays 1 and gap 2
    // becomes 1.
    if (destination == old)
    {
        setStatus("already there");
        return;
    }
    order.insert(destination, path);
    if (!library->setCrateOrder(crateId, order))
    {
        setStatus("could not save the new order");
        return;
    }
    setStatus(fileNameOf(path) + " moved to " + juce::String(destination + 1) + " of " + juce::String(order.size()));
    refresh();
    revealTrack(path);
}

//==============================================================================
// The moved-files check

void LibraryPanel::checkForMovedFiles()
{
    if (!isOpen() || checkingMovedFiles)
        return;
    checkingMovedFiles = true;
    setStatus("checking the library against the disk...");
    // The job carries this pointer but does not look through it; it is tested on the message
    // thread. The library is reached by its own pointer, which has to stay valid until the job
    // ends.
    juce::Component::SafePointer<LibraryPanel> panel(this);
    auto* lib = library;
    launchJob(
        [panel, lib]
        {
            auto result = std::make_shared<MovedFiles>(findMovedFiles(*lib));
            juce::MessageManager::callAsync(
                [panel, result]
                {
                    if (panel == nullptr)
                        return;
                    panel->checkingMovedFiles = false;
                    panel->refresh();
                    const auto note = result->leftAlone >= 1 ? juce::String(result->leftAlone) +
                                                                   " on drives not plugged in were left alone"
                                                             : juce::String();
                    if (result->relocated >= 1 || !result->stillMissing.isEmpty())
                    {
                        // With 2 relocated and 3 left alone the lead reads "2 tracks found where
                        // they had moved to; 3 on drives not plugged in were left alone". With
                        // missing tracks alone it is just the note, possibly empty.
                        auto lead = note;
                        if (result->relocated >= 1)
                        {
                            lead = juce::String(result->relocated) + (result->relocated == 1
                                                                          ? " track found where it had moved to"
                                                                          : " tracks found where they had moved to");
                            if (note.isNotEmpty())
                                lead << "; " << note;
                        }
                        if (!result->stillMissing.isEmpty())
                            panel->askToForget(result->stillMissing, lead);
                        else
                            panel->setStatus(lead);
                    }
                    else
                    {
                        panel->setStatus(note.isNotEmpty()
                                             ? "every track on the drives plugged in is where it should be - " + note
                                             : juce::String("every track in the library is where it should be"));
                    }
                });
        });
}

void LibraryPanel::askToForget(const juce::StringArray& paths, const juce::String& lead)
{
    juce::String message;
    if (lead.isNotEmpty())
        message << lead << ".\n\n";
    // Eight names at most are shown: 11 missing tracks list 8 and then "... and 3 more". The paths
    // handed to removeTracks are not shortened.
    const int count = paths.size();
    message << count << (count == 1 ? " track is no longer on disk" : " tracks are no longer on disk");
    for (int i = 0; i < juce::jmin(8, count); ++i)
        message << "\n  " << fileNameOf(paths[i]);
    if (count > 8)
        message << "\n  ... and " << (count - 8) << " more";
    message << "\n\nForget them? Crates and smart crates stop counting them."
            << "\nNothing on disk is touched - there is nothing there to touch."
            << "\n\nIf a drive is simply unplugged, leave them and run this again once it is back.";

    forgetDialog =
        std::make_unique<juce::AlertWindow>("Tracks not found", message, juce::MessageBoxIconType::WarningIcon);
    forgetDialog->addButton("Forget them", 1);
    forgetDialog->addButton("Leave them", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<LibraryPanel> panel(this);
    auto* window = forgetDialog.get();
    // The last argument is false because forgetDialog owns the window; JUCE must not delete it as
    // well. Escape returns 0, and nothing but 1 removes tracks.
    forgetDialog->enterModalState(true,
                                  juce::ModalCallbackFunction::create(
                                      [panel, window, paths](int result)
                                      {
                                          if (panel == nullptr || !releaseDialog(panel->forgetDialog, window))
                                              return;
                                          // The library is tested again because it can have been
                                          // closed while the question was open.
                                          if (result != 1 || panel->library == nullptr)
                                              return;
                                          const int n = panel->library->removeTracks(paths);
                                          panel->refresh();
                                          panel->setStatus(juce::String(n) +
                                                           (n == 1 ? " track forgotten" : " tracks forgotten"));
                                      }),
                                  false);
}
} // namespace zorvan
