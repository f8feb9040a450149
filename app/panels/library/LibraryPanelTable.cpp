/*
 * Orders, filters and paints the track table of the library panel. Tracks travel as indexes into
 * loadedTracks through three lists: orderRows() builds orderedRows from the crate, the known
 * drives and the sort column, filterRows() cuts it down to matchedRows, and visibleRows is the
 * copy the table shows. trackForRow() turns a table row back into a track for painting, menus and
 * loading. When the order is out of date, orderRows() has to run before filterRows(), because it
 * also resets the search state that filterRows() builds on.
 */
#include "app/panels/library/LibraryPanel.h"

#include "app/theme/Theme.h"
#include "engine/foundation/AppSettings.h"

#include <algorithm>

namespace zorvan
{
namespace
{
struct ColumnSpec
{
    // The header, the stored layout, the sort and paintCell() all go by this id, so renumbering a
    // column would apply saved layouts to the wrong one.
    int id;
    const char* title;
    // Widths are in pixels. A maximum of -1 means no upper limit, which restoreColumnLayout()
    // tests as maximum > 0.
    int width, minimum, maximum, flags;
};

constexpr int movable = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable |
                        juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu |
                        juce::TableHeaderComponent::sortable; // 31
// Without the draggable and column menu flags, GRID and STEMS can't be dragged to another place or
// hidden from the header's menu.
constexpr int fixed = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable |
                      juce::TableHeaderComponent::sortable; // 19

// The order here is the default order from left to right, used until a stored layout is restored.
const ColumnSpec columnSpecs[] = {
    {1, "TITLE", 240, 100, -1, movable}, {2, "ARTIST", 170, 80, -1, movable}, {3, "BPM", 60, 50, 90, movable},
    {4, "KEY", 50, 40, 70, movable},     {5, "TIME", 56, 46, 80, movable},    {6, "GENRE", 120, 60, -1, movable},
    {7, "SOURCE", 80, 60, -1, movable},  {8, "GRID", 52, 44, 70, fixed},      {9, "STEMS", 84, 70, 110, fixed},
};

// The last component of a path or key, without making a File of it.
juce::String fileNameOf(const juce::String& path)
{
    // With no slash in the text JUCE gives back the whole text, so a bare name comes through
    // unchanged.
    return path.fromLastOccurrenceOf("/", false, false);
}

juce::String timeText(double seconds)
{
    // Zero or less counts as an unknown length and shows a dash instead of 0:00.
    if (seconds <= 0.0)
        return "-";
    // Fractions are cut, not rounded, and minutes run on past an hour: 215.7 gives 215 and "3:35",
    // 3600 gives "60:00".
    const auto whole = (int)seconds;
    return juce::String::formatted("%d:%02d", whole / 60, whole % 60);
}

bool isWholeNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    // The length limit allows at most nine characters, so a number that passes fits an int when it
    // is read afterwards.
    return trimmed.isNotEmpty() && trimmed.trimCharactersAtStart("-").containsOnly("0123456789") &&
           trimmed.length() < 10;
}

// A stored layout is restored only when it is one this panel wrote: the right root, every
// column one of ours once, with a number for its width and a visible flag. Anything else
// (a foreign or damaged text) leaves the default columns.
bool isOurColumnLayout(const juce::String& stored)
{
    const auto xml = juce::parseXMLIfTagMatches(stored, "TABLELAYOUT");
    if (xml == nullptr)
        return false;
    std::set<int> seen;
    for (auto* column : xml->getChildIterator())
    {
        if (!column->hasTagName("COLUMN") || !isWholeNumber(column->getStringAttribute("id")) ||
            !isWholeNumber(column->getStringAttribute("width")) || !column->hasAttribute("visible"))
            return false;
        // An id outside 1 to 9 has no entry in columnSpecs, and insert() reports a repeated id
        // through its second member. Either one refuses the whole layout, not just that column.
        const int id = column->getIntAttribute("id");
        if (id < 1 || id > 9 || !seen.insert(id).second)
            return false;
    }
    // The sort column is optional. Its range is not checked here but after the restore, in
    // restoreColumnLayout().
    if (xml->hasAttribute("sortedCol") && !isWholeNumber(xml->getStringAttribute("sortedCol")))
        return false;
    // A right root with no columns under it is refused too.
    return !seen.empty();
}
} // namespace

void LibraryPanel::addColumns()
{
    auto& header = trackTable.getHeader();
    for (const auto& spec : columnSpecs)
        header.addColumn(spec.title, spec.id, spec.width, spec.minimum, spec.maximum, spec.flags);
}

// Expects addColumns() to have run, since a stored layout rearranges columns the header already
// has. A refused text returns before the header is touched.
void LibraryPanel::restoreColumnLayout(const juce::String& stored)
{
    if (!isOurColumnLayout(stored))
        return;
    auto& header = trackTable.getHeader();
    header.restoreFromString(stored);
    // Widths back inside each column's limits, whatever was stored.
    for (const auto& spec : columnSpecs)
    {
        const int width = header.getColumnWidth(spec.id);
        // The lower limit is applied last. BPM stored as 500 gives min(90, 500) = 90, then max(50,
        // 90) = 90; TITLE stored as 20 has no upper limit and gives max(100, 20) = 100.
        const int limited = juce::jmax(spec.minimum, spec.maximum > 0 ? juce::jmin(spec.maximum, width) : width);
        if (limited != width)
            header.setColumnWidth(spec.id, limited);
    }
    // Column 0 means no sorting, so the rows stay in load order. It is the fallback for a stored
    // sort column that is not in the table.
    if (const int sorted = header.getSortColumnId(); sorted < 0 || sorted > 9)
        header.setSortColumnId(0, true);
}

void LibraryPanel::saveColumnLayout()
{
    // toString() writes the same TABLELAYOUT text that isOurColumnLayout() checks. It holds the
    // order, widths, visibility and sort column together, so any header change saves the whole
    // layout.
    appSettings().setValue("browserColumns", trackTable.getHeader().toString());
}

void LibraryPanel::tableColumnsChanged(juce::TableHeaderComponent*)
{
    saveColumnLayout();
}

void LibraryPanel::tableColumnsResized(juce::TableHeaderComponent*)
{
    saveColumnLayout();
}

//==============================================================================
// Filter and sort

void LibraryPanel::applyFilter()
{
    // The needle has to go through the same folding as the indexed texts, or capitals typed in the
    // search box would match nothing.
    const auto needle = LibraryTrackIndex::foldForSearch(searchBox.getText().trim());
    // Ordering is the costly step and doesn't depend on the search text, so a plain keystroke
    // skips it and goes straight to filterRows().
    if (!orderedRowsCurrent || stemOrderStale())
        orderRows();
    filterRows(needle);

    auto count =
        waitingForListing ? juce::String("reading the library...") : juce::String((int)visibleRows.size()) + " tracks";
    // offlineCount comes from orderRows(), so it covers the whole crate and doesn't shrink with
    // the search, while the track count does.
    if (offlineCount > 0)
        count << ", " << offlineCount << " offline";
    statusLabel.setText(count, juce::dontSendNotification);
    statusLabel.setTooltip(offlineCount > 0
                               ? juce::String(offlineCount) +
                                     " more are on a drive that is not plugged in, and come back when it is"
                               : juce::String());
    // updateContent() makes the table take up a changed row count. The repaint is needed as well,
    // since the same number of rows can now stand for other tracks.
    trackTable.updateContent();
    trackTable.repaint();
    crateList.repaint();
}

void LibraryPanel::orderRows()
{
    const auto* row = selectedCrate();
    // Kind 1 is the crate whose rows come from smartMatches, which is indexed by loaded track and
    // so has to be as long as loadedTracks while smartFilterValid is set.
    const bool smart = row != nullptr && row->kind == 1;
    orderedRows.clear();
    orderedRows.reserve(loadedTracks.size());
    offlineCount = 0;
    // A smart crate without a valid filter leaves the list empty instead of showing the whole
    // library.
    if (!smart || smartFilterValid)
    {
        for (size_t i = 0; i < loadedTracks.size(); ++i)
        {
            if (smart && smartMatches[i] == 0)
                continue;
            const auto& root = trackIndex.driveRootOf(i);
            // An empty root means the path is on no removable drive the index recognised, so such
            // a track is listed whatever is plugged in.
            if (root.isNotEmpty() && knownDrives.count(root) == 0)
            {
                ++offlineCount;
                continue;
            }
            orderedRows.push_back((int)i);
        }
    }
    // A stable sort of every row once: the rows of any search, taken from this order, are
    // then in the order sorting them would give. STEMS follows a hook: without its
    // version it sorts per search.
    if (sortColumnId == 9 && stemStatesVersion)
        orderedStemsVersion = stemStatesVersion();
    // The version is stored before the states are read, so if it moves on during the sort,
    // stemOrderStale() sees the difference at the next applyFilter(). For column 0 the index
    // returns at once and load order stays.
    if (sortColumnId != 9 || stemStatesVersion)
        trackIndex.sort(orderedRows, sortColumnId, sortForwards, stemStateOf);
    orderedRowsCurrent = true;
    // The kept search steps hold rows in the old order, so they are dropped. With an empty
    // filteredNeedle and all rows matched, the state is that of an empty search, and the next
    // filterRows() narrows from there.
    narrowedFrom.clear();
    filteredNeedle.clear();
    matchedRows = orderedRows;
}

// Keeps filteredNeedle, matchedRows and narrowedFrom in step: matchedRows holds the rows for
// filteredNeedle, and narrowedFrom the shorter texts typed on the way with their rows. Typing "a",
// "ab", "abc" leaves steps for "", "a" and "ab"; going back to "a" takes its rows and drops that
// step and the ones after it.
void LibraryPanel::filterRows(const std::string& needle)
{
    if (needle.empty())
    {
        matchedRows = orderedRows;
        narrowedFrom.clear();
    }
    else if (needle == filteredNeedle)
    {
        // Same text (the rows were filtered by it already).
    }
    else if (needle.size() > filteredNeedle.size() && needle.find(filteredNeedle) != std::string::npos)
    {
        // Typing on: the rows that hold the longer text are among those matched now.
        auto narrower = trackIndex.rowsContaining(matchedRows, needle);
        // The old rows are moved out under the old text, so this has to come after the search that
        // reads them and before the new rows are put in place.
        narrowedFrom.emplace_back(filteredNeedle, std::move(matchedRows));
        matchedRows = std::move(narrower);
    }
    else
    {
        // A backspace back to a text typed on the way finds its rows kept; anything else
        // searches every row.
        auto earlier = std::find_if(narrowedFrom.begin(), narrowedFrom.end(),
                                    [&needle](const auto& step) { return step.first == needle; });
        if (earlier != narrowedFrom.end())
        {
            matchedRows = std::move(earlier->second);
            // The found step goes too, since its rows were just moved out and its text becomes the
            // current one.
            narrowedFrom.erase(earlier, narrowedFrom.end());
        }
        else
        {
            narrowedFrom.clear();
            // The search starts from orderedRows, not matchedRows, because the new text may match
            // rows the old one had ruled out.
            matchedRows = trackIndex.rowsContaining(orderedRows, needle);
        }
    }
    filteredNeedle = needle;

    // A copy, so that sorting the visible rows below leaves matchedRows in its own order for the
    // next narrowing step.
    visibleRows = matchedRows;
    // Without a version the hook's states may have changed since the last key, so they are
    // asked again.
    if (sortColumnId == 9 && !stemStatesVersion)
        sortVisibleRows();
}

bool LibraryPanel::stemOrderStale() const
{
    // Without a version hook this is false, and filterRows() sorts by stem state on each call
    // instead.
    return sortColumnId == 9 && stemStatesVersion && stemStatesVersion() != orderedStemsVersion;
}

void LibraryPanel::sortVisibleRows()
{
    if (sortColumnId == 0)
        return;
    trackIndex.sort(visibleRows, sortColumnId, sortForwards, stemStateOf);
}

void LibraryPanel::sortOrderChanged(int newSortColumnId, bool isForwards)
{
    sortColumnId = newSortColumnId;
    sortForwards = isForwards;
    // Every row in the new order, then the search again over it.
    orderedRowsCurrent = false;
    // orderRows() clears filteredNeedle. Otherwise the unchanged search text would take the "same
    // text" branch in filterRows() and keep the rows in the old order.
    orderRows();
    filterRows(LibraryTrackIndex::foldForSearch(searchBox.getText().trim()));
    trackTable.updateContent();
    trackTable.repaint();
}

// Returns null for a row outside the list, including the -1 of an empty selection, and for an
// index past the loaded tracks. The pointer goes into loadedTracks, so it must not be kept across
// a change of that vector.
const TrackLibrary::LibraryTrack* LibraryPanel::trackForRow(int row) const
{
    if (row < 0 || row >= (int)visibleRows.size())
        return nullptr;
    const int index = visibleRows[(size_t)row];
    if (index < 0 || index >= (int)loadedTracks.size())
        return nullptr;
    return &loadedTracks[(size_t)index];
}

juce::String LibraryPanel::pathOfRow(int row) const
{
    const auto* track = trackForRow(row);
    return track != nullptr ? track->path : juce::String();
}

juce::StringArray LibraryPanel::listedTrackPaths() const
{
    // The paths come in the order shown, after search and sort, so offline tracks and rows the
    // search hides are not among them.
    juce::StringArray paths;
    paths.ensureStorageAllocated((int)visibleRows.size());
    for (int row = 0; row < (int)visibleRows.size(); ++row)
        if (const auto* track = trackForRow(row))
            paths.add(track->path);
    return paths;
}

//==============================================================================
// Painting

void LibraryPanel::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    const auto* track = trackForRow(row);
    const bool played = track != nullptr && hasBeenPlayed(track->path);
    // A selected row keeps the full colour for its played mark, as the red tint below is drawn on
    // unselected rows only.
    juce::Colour mark = theme::danger;
    if (selected)
    {
        g.fillAll(theme::accent.withAlpha(0.22f));
        g.setColour(theme::accent);
        g.fillRect(0, 0, 3, height);
    }
    else
    {
        // The stripe goes down first, so the tint of a played row lies over it and the striping
        // still shows through.
        if (row % 2 == 1)
            g.fillAll(theme::panel.withAlpha(0.45f));
        if (played)
        {
            g.fillAll(theme::danger.withAlpha(0.16f));
            mark = theme::danger.withAlpha(0.8f);
        }
    }
    if (played)
    {
        g.setColour(mark);
        g.fillRect(width - 3, 0, 3, height);
    }
}

// Picks text, colour and alignment by column, then lets the stem state change the colour before
// one shared drawing step at the end. Only STEMS with a job under way draws itself and returns
// early.
void LibraryPanel::paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    const auto* found = trackForRow(row);
    if (found == nullptr)
        return;
    const auto& track = *found;
    const auto defaultColour = selected ? theme::text : theme::textDim;
    const bool analysed = track.analysedBpm > 0.0;
    const juce::Font font(juce::jmax(11.0f, 13.0f * theme::fontScale));

    juce::String text;
    juce::Colour colour = defaultColour;
    auto justification = juce::Justification::centredLeft;
    switch (columnId)
    {
    case 1:
        text = track.title;
        colour = theme::text;
        break;
    case 2:
        text = track.artist;
        break;
    case 3:
    {
        const double bpm = LibraryTrackIndex::numberValue(track, 3);
        // A star marks a tempo that was not measured by analysis: 128 with no analysed value shows
        // as "128.0*", and no tempo at all as "-".
        text = bpm > 0.0 ? juce::String(bpm, 1) + (analysed ? "" : "*") : juce::String("-");
        colour = analysed ? theme::accent : theme::textFaint;
        justification = juce::Justification::centredRight;
        break;
    }
    case 4:
        text = LibraryTrackIndex::textValue(track, 4);
        // The accent colour is for a real camelotKey. Text that fell back to the plain key field
        // stays faint.
        colour = track.camelotKey.isNotEmpty() ? theme::accent : theme::textFaint;
        justification = juce::Justification::centred;
        break;
    case 5:
        text = timeText(track.durationSeconds);
        justification = juce::Justification::centredRight;
        break;
    case 6:
        text = track.genre;
        break;
    case 7:
        text = track.source;
        colour = theme::textFaint;
        break;
    case 8:
        justification = juce::Justification::centred;
        if (analysed)
        {
            text = "grid";
            colour = theme::good;
        }
        else if (analysisStateOf)
        {
            // State 2 shows dots, any other state but 0 shows "queued", and 0 leaves the cell
            // blank through the empty text check below.
            const int state = analysisStateOf(track.path);
            if (state == 2)
            {
                text = "...";
                colour = theme::accent;
            }
            else if (state != 0)
            {
                text = "queued";
                colour = theme::textDim;
            }
        }
        break;
    case 9:
    {
        justification = juce::Justification::centred;
        // Below zero means no job, and a missing hook counts as that. Zero is a job still waiting,
        // and above zero is the finished share.
        const float progress = stemProgressOf ? stemProgressOf(track.path) : -1.0f;
        // Finished stems win over any progress value, and the break sends the word through the
        // shared drawing below.
        if (stemStateOf && stemStateOf(track.path) == 2)
        {
            text = "stems";
            colour = theme::stems;
            break;
        }
        if (progress < 0.0f)
            return;
        g.setColour(theme::outline);
        g.drawRoundedRectangle(6.0f, 7.0f, (float)juce::jmax(0, width - 12), (float)juce::jmax(0, height - 14), 2.0f,
                               1.0f);
        juce::String label = "waiting";
        juce::Colour labelColour = theme::textDim;
        if (progress > 0.0f)
        {
            g.setColour(theme::stems.withAlpha(0.8f));
            // The bar lies one pixel inside the outline and grows with progress: in an 84 pixel
            // cell at 0.5 it is (84 - 14) * 0.5 = 35 wide, with the label "50%".
            g.fillRoundedRectangle(7.0f, 8.0f, (float)juce::jmax(0, width - 14) * progress,
                                   (float)juce::jmax(0, height - 16), 1.5f);
            label = juce::String((int)(100.0f * progress)) + "%";
            labelColour = theme::text;
        }
        g.setColour(labelColour);
        g.setFont(juce::Font(juce::jmax(11.0f, 10.0f * theme::fontScale)));
        g.drawText(label, 0, 0, width, height, juce::Justification::centred, false);
        return;
    }
    default:
        return;
    }

    // This colours the whole row, not just STEMS. State 1 also puts a star before the title.
    if (stemStateOf)
    {
        const int state = stemStateOf(track.path);
        if (state == 1)
        {
            colour = theme::accent;
            if (columnId == 1)
                text = "* " + text;
        }
        else if (state == 2)
        {
            // Text that was faint gets a weaker stems colour, so an unanalysed tempo or the source
            // still stands back from the rest.
            colour = colour == theme::textFaint ? theme::stems.withAlpha(0.6f) : theme::stems;
        }
    }
    if (text.isEmpty())
        return;
    g.setColour(colour);
    // The narrow GRID column's state words are drawn smaller rather than cut short.
    g.setFont(columnId == 8 ? theme::fontToFit(font, text, (float)(width - 12)) : font);
    g.drawText(text, 6, 0, width - 12, height, justification, true);
}

//==============================================================================
// Clicks, loading, reveal and played marks

void LibraryPanel::cellClicked(int row, int, const juce::MouseEvent& event)
{
    if (!event.mods.isPopupMenu())
        return;
    // A right click on a row that is already selected keeps the selection as it is, since
    // selectRow() would drop the other rows.
    if (!trackTable.isRowSelected(row))
        trackTable.selectRow(row);
    showTrackMenu(row);
}

void LibraryPanel::cellDoubleClicked(int row, int, const juce::MouseEvent&)
{
    // loadSelected() reads the table's selection and takes no row, so the row has to be selected
    // first.
    trackTable.selectRow(row);
    loadSelected(0);
}

void LibraryPanel::loadSelected(int deck)
{
    const auto* track = trackForRow(trackTable.getSelectedRow());
    if (track == nullptr || !loadTrack)
        return;
    loadTrack(track->path, deck);
}

bool LibraryPanel::revealTrack(const juce::String& path)
{
    if (path.isEmpty())
        return false;
    for (int row = 0; row < getNumRows(); ++row)
    {
        // Compares against visible rows only, so a track hidden by the search or left out as
        // offline gives false and the selection stays. With the same path listed twice, the first
        // row wins.
        if (loadedTracks[(size_t)visibleRows[(size_t)row]].path == path)
        {
            trackTable.selectRow(row);
            trackTable.scrollToEnsureRowIsOnscreen(row);
            return true;
        }
    }
    return false;
}

void LibraryPanel::markPlayed(const juce::String& path)
{
    // insert() reports whether the path was new, so marking a track again neither repaints nor
    // writes over the status text.
    if (path.isEmpty() || !playedPaths.insert(path).second)
        return;
    trackTable.repaint();
    setStatus("played: " + fileNameOf(path));
}

void LibraryPanel::clearPlayed()
{
    if (playedPaths.empty())
        return;
    playedPaths.clear();
    trackTable.repaint();
    setStatus("play history cleared - nothing is marked as played");
}
} // namespace zorvan
