/*
 * Shows the library's tracks as a list and turns a double-click or Return into a load request to
 * the owner. `reloadTracks` fills `loadedTracks`, and row numbers in painting, selection and
 * lookup index that vector, so the list has to be updated whenever it changes. Played marks are
 * kept by path, not by row, so they survive a reload. Headings and rows take their cells from the
 * same column table, which keeps them aligned. Loading, status text and auto mix go out through
 * the owner's hooks, each tested before it is called.
 */
#include "app/panels/LibraryPanel.h"

#include "app/theme/Theme.h"

namespace zorvan
{
namespace
{
// The columns shown so far, as shares of the row's width.
struct Column
{
    const char* heading;
    float share;
    juce::Justification justification;
};
const Column columns[] = {
    {"TITLE", 0.36f, juce::Justification::centredLeft}, {"ARTIST", 0.30f, juce::Justification::centredLeft},
    {"BPM", 0.11f, juce::Justification::centredRight},  {"KEY", 0.10f, juce::Justification::centred},
    {"TIME", 0.13f, juce::Justification::centredRight},
};

std::vector<juce::Rectangle<int>> columnCells(int width, int height)
{
    std::vector<juce::Rectangle<int>> cells;
    int x = 0;
    for (size_t i = 0; i < std::size(columns); ++i)
    {
        // The last column takes what is left, so rounding leaves no gap: at width 501 the first
        // four get 180, 150, 55 and 50, and the last gets 66 where its own share would round to
        // 65.
        const int w = i + 1 == std::size(columns) ? width - x : juce::roundToInt(columns[i].share * (float)width);
        cells.emplace_back(x, 0, juce::jmax(0, w), height);
        x += w;
    }
    return cells;
}

float textHeight()
{
    return juce::jmax(11.0f, 13.0f * theme::fontScale);
}

// The last component of a path or key, without making a File of it.
juce::String lastComponent(const juce::String& path)
{
    // A path without a slash comes back whole.
    return path.fromLastOccurrenceOf("/", false, false);
}

juce::String timeText(double seconds)
{
    if (seconds <= 0.0)
        return "-";
    // Fractions are dropped and minutes don't roll over into hours: 125.9 s reads 2:05 and 3725 s
    // reads 62:05.
    const auto whole = (int)seconds;
    return juce::String::formatted("%d:%02d", whole / 60, whole % 60);
}
} // namespace

LibraryPanel::LibraryPanel(TrackLibrary* trackLibrary) : library(trackLibrary)
{
    trackList.setModel(this);
    trackList.setRowHeight(rowHeight);
    // Transparent, so the panel's own background and its empty-list note show through.
    trackList.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    trackList.setColour(juce::ListBox::outlineColourId, theme::outline);
    trackList.setOutlineThickness(1);
    addAndMakeVisible(trackList);

    // JUCE flips the button's light before `onClick` runs, so `autoMixClicked` has to put it right
    // afterwards.
    autoMixButton.setClickingTogglesState(true);
    autoMixButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    autoMixButton.setTooltip("play the crate through on its own, beatmatched, until you take a deck back");
    autoMixButton.onClick = [this] { autoMixClicked(); };
    addAndMakeVisible(autoMixButton);
    reloadTracks();
}

void LibraryPanel::autoMixClicked()
{
    if (!onToggleAutoMix)
    {
        // With nobody to switch auto mix, the click's own flip is undone.
        autoMixButton.setToggleState(false, juce::dontSendNotification);
        return;
    }
    const auto text = onToggleAutoMix();
    // The light follows what `isAutoMixOn` reports, not the click, so a start that didn't succeed
    // doesn't stay lit.
    refreshAutoMix();
    if (text.isNotEmpty())
        status(text);
}

void LibraryPanel::refreshAutoMix()
{
    if (isAutoMixOn)
        autoMixButton.setToggleState(isAutoMixOn(), juce::dontSendNotification);
}

LibraryPanel::~LibraryPanel()
{
    // This object is the list's model; detaching it keeps the list from calling back while the
    // panel is being destroyed.
    trackList.setModel(nullptr);
}

void LibraryPanel::status(const juce::String& text)
{
    if (showStatus)
        showStatus(text);
}

juce::String LibraryPanel::pathOfRow(int row) const
{
    if (row < 0 || row >= (int)loadedTracks.size())
        return {};
    return loadedTracks[(size_t)row].path;
}

void LibraryPanel::reloadTracks()
{
    // Read before the content changes, because the update may move the view.
    const auto scroll = trackList.getVerticalPosition();
    loadedTracks = library != nullptr ? library->listTracks(-1) : std::vector<TrackLibrary::LibraryTrack>{};
    trackList.updateContent();
    trackList.setVerticalPosition(scroll);
    // New tracks can arrive under unchanged row numbers, so the rows are redrawn explicitly.
    trackList.repaint();
}

void LibraryPanel::moveSelection(int delta)
{
    const int rows = getNumRows();
    if (delta == 0 || rows == 0)
        return;
    // No selection is reported as -1 and counts as row 0. With 10 rows, row 8 and a delta of 5
    // give 13, which is limited to 9.
    const int from = juce::jmax(0, trackList.getSelectedRow());
    // Widened, so a huge step count cannot overflow.
    const int row = (int)juce::jlimit<juce::int64>(0, rows - 1, (juce::int64)from + delta);
    trackList.selectRow(row);
    trackList.scrollToEnsureRowIsOnscreen(row);
}

juce::String LibraryPanel::toggleBrowseFocus()
{
    if (getNumRows() > 0 && trackList.getSelectedRow() < 0)
        trackList.selectRow(0);
    return "browsing tracks";
}

juce::String LibraryPanel::focusCrates()
{
    return "browsing tracks";
}

void LibraryPanel::loadSelected(int deck)
{
    // Without a selection the row is -1, for which `pathOfRow` returns an empty path, and the hook
    // isn't called.
    const auto path = pathOfRow(trackList.getSelectedRow());
    if (path.isEmpty() || !loadTrack)
        return;
    loadTrack(path, deck);
}

bool LibraryPanel::revealTrack(const juce::String& path)
{
    if (path.isEmpty())
        return false;
    for (int row = 0; row < getNumRows(); ++row)
    {
        if (loadedTracks[(size_t)row].path == path)
        {
            trackList.selectRow(row);
            trackList.scrollToEnsureRowIsOnscreen(row);
            return true;
        }
    }
    return false;
}

void LibraryPanel::markPlayed(const juce::String& path)
{
    // `insert` reports false in `second` for a path already in the set, so a repeated mark neither
    // repaints nor sends another status line.
    if (path.isEmpty() || !playedPaths.insert(path).second)
        return;
    trackList.repaint();
    status("played: " + lastComponent(path));
}

void LibraryPanel::clearPlayed()
{
    if (playedPaths.empty())
        return;
    playedPaths.clear();
    trackList.repaint();
    status("play history cleared - nothing is marked as played");
}

void LibraryPanel::listBoxItemDoubleClicked(int row, const juce::MouseEvent&)
{
    // Selected first, because `loadSelected` reads the list's selection and not this row; deck 0
    // leaves the choice to the owner.
    trackList.selectRow(row);
    loadSelected(0);
}

void LibraryPanel::returnKeyPressed(int row)
{
    trackList.selectRow(row);
    loadSelected(0);
}

void LibraryPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask for rows beyond the end of the list.
    if (row < 0 || row >= getNumRows())
        return;
    const auto& track = loadedTracks[(size_t)row];
    const bool played = hasBeenPlayed(track.path);

    // A selected row keeps its selection fill even when played, so only this full-strength strip
    // at the right edge shows the mark; an unselected played row gets a red tint and a softer
    // strip.
    juce::Colour mark = theme::danger;
    if (selected)
    {
        g.fillAll(theme::accent.withAlpha(0.22f));
        g.setColour(theme::accent);
        g.fillRect(0, 0, 3, height);
    }
    else
    {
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

    const auto defaultColour = selected ? theme::text : theme::textDim;
    const bool analysed = track.analysedBpm > 0.0;
    // The analysed tempo wins. Otherwise `track.bpm` is shown with a star, as in 128.0*, and a
    // dash stands for neither.
    const double bpm = analysed ? track.analysedBpm : track.bpm;
    const auto keyText = track.camelotKey.isNotEmpty() ? track.camelotKey : track.key;
    // Texts, colours and cells are read by the same index, so both arrays must keep the order of
    // `columns`.
    const juce::String texts[] = {track.title, track.artist,
                                  bpm > 0.0 ? juce::String(bpm, 1) + (analysed ? "" : "*") : juce::String("-"), keyText,
                                  timeText(track.durationSeconds)};
    const juce::Colour colours[] = {theme::text, defaultColour, analysed ? theme::accent : theme::textFaint,
                                    track.camelotKey.isNotEmpty() ? theme::accent : theme::textFaint, defaultColour};

    g.setFont(juce::Font(textHeight()));
    const auto cells = columnCells(width, height);
    for (size_t i = 0; i < cells.size(); ++i)
    {
        g.setColour(colours[i]);
        g.drawText(texts[i], cells[i].reduced(6, 0), columns[i].justification, true);
    }
}

void LibraryPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
    auto area = getLocalBounds();
    area.removeFromTop(barHeight);
    auto header = area.removeFromTop(headerHeight);
    g.setColour(theme::panelRaised);
    g.fillRect(header);
    g.setFont(juce::Font(juce::jmax(11.0f, 10.0f * theme::fontScale), juce::Font::bold));
    g.setColour(theme::textDim);
    const auto cells = columnCells(header.getWidth(), header.getHeight());
    // The cells start at y 0, so they are moved down to the header.
    for (size_t i = 0; i < cells.size(); ++i)
        g.drawText(columns[i].heading, cells[i].translated(0, header.getY()).reduced(6, 0),
                   columns[i].justification, true);

    if (getNumRows() == 0)
    {
        g.setColour(theme::textFaint);
        g.setFont(juce::Font(textHeight()));
        g.drawText(library != nullptr ? "no tracks in the library yet" : "the library is not available",
                   getLocalBounds().withTrimmedTop(barHeight + headerHeight), juce::Justification::centred, true);
    }
}

void LibraryPanel::resized()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromTop(barHeight);
    autoMixButton.setBounds(bar.removeFromLeft(76).reduced(2, 3));
    // These heights must match the ones `paint` cuts off, or the headings would slip under the
    // list.
    trackList.setBounds(area.withTrimmedTop(headerHeight));
}
} // namespace zorvan
