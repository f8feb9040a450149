/*
 * Shows audio routing as a clickable grid, with a row for each source and a column for each pair
 * of device channels. Everything drawn comes from the snapshot `shown`, which refresh pulls
 * through the `state` hook. A click on a cell or a preset goes out through `route` or
 * `applyPreset`, the text that comes back becomes the footer's status, and a refresh follows. Rows
 * and columns are derived afresh from the snapshot and the chosen tab, and indices into them hold
 * only until either changes. Painting and hit testing share the geometry constants, so a change to
 * one must suit the other.
 */
#include "app/panels/mixer/RoutingPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/devices/RoutingSource.h"

#include <cmath>
#include <cstring>

// Geometry of the grid, in pixels from the panel's top left: the grid starts 8 in and
// 82 down; its first 38 pixels hold the device and pair headings, so rows start at 120,
// 26 each; the first 150 pixels of a row hold its caption, so columns start at 158.
namespace zorvan
{
namespace
{
constexpr int inset = 8;
constexpr int gridTop = 82;
constexpr int headingBand = 38;
constexpr int rowsTop = gridTop + headingBand;
constexpr int rowHeight = 26;
constexpr int captionWidth = 150;
constexpr int columnsLeft = inset + captionWidth;
// The strip at the bottom that holds the status text; the grid and its hit test both end above it.
constexpr int footerHeight = 22;

// Built from UTF-8 bytes explicitly, because a juce::String made from a plain char pointer expects
// ASCII.
const juce::String middleDot = juce::String::fromUTF8("\xc2\xb7");

// Microphones, line inputs and timecode arrive; everything else leaves.
bool isInputSource(int source)
{
    // A range test, so it depends on the order of the enumerators: a source added between these
    // two counts as an input.
    return source >= MIC_1 && source <= TIMECODE_4;
}

// The channel's name without its side: "Speaker L" gives "Speaker", "Mon 3" gives "Mon".
juce::String withoutSide(const juce::String& name)
{
    // Each side suffix carries its separator, so "Control" does not lose its last letter. Case is
    // ignored and the first match ends the search; only a name without a side loses its trailing
    // digits, and a name made of digits alone becomes empty.
    const auto trimmed = name.trim();
    for (const char* side : {" Left", " Right", " L", " R", " (L)", " (R)", "-L", "-R", "_L", "_R"})
        if (trimmed.endsWithIgnoreCase(side))
            return trimmed.dropLastCharacters((int)std::strlen(side)).trim();
    return trimmed.trimCharactersAtEnd("0123456789").trim();
}
} // namespace

// The buttons hold no logic of their own: both presets go through presetChosen and both tabs
// through setShowingInputs. setSize comes last and runs resized, which places them.
RoutingPanel::RoutingPanel()
{
    internalButton.setTooltip("master on outputs 1-2, PFL cue on 3-4");
    externalButton.setTooltip("deck A on 1-2, deck B on 3-4, master unrouted so nothing is limited");
    outputsButton.setTooltip("where each bus leaves by");
    inputsButton.setTooltip("where the mic and timecode arrive on");
    internalButton.onClick = [this] { presetChosen(0); };
    externalButton.onClick = [this] { presetChosen(1); };
    outputsButton.onClick = [this] { setShowingInputs(false); };
    inputsButton.onClick = [this] { setShowingInputs(true); };
    for (auto* button : {&internalButton, &externalButton, &outputsButton, &inputsButton})
    {
        // A click must not flip a tab by itself; setShowingInputs sets both toggle states
        // together, so exactly one is lit.
        button->setClickingTogglesState(false);
        addAndMakeVisible(*button);
    }
    outputsButton.setToggleState(true, juce::dontSendNotification);
    setSize(860, 460);
}

// Without a `state` hook the last snapshot stays. A new snapshot replaces the rows and devices, so
// references into the old one must not be used after this call.
void RoutingPanel::refresh()
{
    if (state)
        shown = state();
    repaint();
}

// Rig 0 is the internal preset and 1 the external one. The grid is refreshed whatever the answer
// says, so it shows the routes as they are now.
void RoutingPanel::presetChosen(int rig)
{
    if (applyPreset)
        status = applyPreset(rig);
    refresh();
}

void RoutingPanel::setShowingInputs(bool inputs)
{
    showingInputs = inputs;
    outputsButton.setToggleState(!inputs, juce::dontSendNotification);
    inputsButton.setToggleState(inputs, juce::dontSendNotification);
    // The hover indices count the rows and columns of the tab being left and would point at other
    // cells in the new one.
    hoverRow = hoverColumn = -1;
    repaint();
}

// Gives positions in `shown.rows`, not the rows themselves, in snapshot order. If only the second
// of three rows is an input, the outputs tab gets {0, 2} and the inputs tab {1}; entry k belongs
// to the k-th row on screen.
std::vector<int> RoutingPanel::getVisibleRows() const
{
    std::vector<int> visible;
    for (size_t i = 0; i < shown.rows.size(); ++i)
        if (isInputSource(shown.rows[i].source) == showingInputs)
            visible.push_back((int)i);
    return visible;
}

// Lists the pairs device by device, so a device's columns stay next to each other, which the
// headings rely on.
std::vector<RoutingPanel::Column> RoutingPanel::getColumns() const
{
    std::vector<Column> columns;
    for (size_t index = 0; index < shown.devices.size(); ++index)
    {
        const auto& device = shown.devices[index];
        const int count = showingInputs ? device.inputs : device.outputs;
        // Channels count from 0 in steps of two. A last channel without a partner gets no column:
        // 5 outputs give the pairs starting at 0 and 2, and a device with fewer than two channels
        // gives none.
        for (int channel = 0; channel + 1 < count; channel += 2)
            columns.push_back({(int)index, device.id, channel, device.open});
    }
    return columns;
}

juce::Rectangle<int> RoutingPanel::gridBounds() const
{
    const auto bounds = getLocalBounds();
    return {bounds.getX() + inset, bounds.getY() + gridTop, juce::jmax(bounds.getWidth() - 2 * inset, 0),
            juce::jmax(bounds.getHeight() - gridTop - footerHeight, 0)};
}

// Shares the width right of the captions evenly: at 860 wide that is 694 px, so 8 columns get 86
// each. With 40 the share would be 17, so the minimum of 28 applies and the grid runs past the
// right edge. No columns gives 1, so that a caller can divide by the result.
int RoutingPanel::columnWidth() const
{
    const auto count = (int)getColumns().size();
    if (count == 0)
        return 1;
    return juce::jmax(28, (juce::jmax(getWidth() - 2 * inset, 0) - captionWidth) / count);
}

// The middle of the box that cellBounds gives, within half a pixel. With columns of 86, row 0 and
// column 1 give (287, 133).
juce::Point<float> RoutingPanel::cellCentre(int visibleRow, int column) const
{
    const int w = columnWidth();
    return {(float)(columnsLeft + column * w + w / 2), (float)(rowsTop + 13 + visibleRow * rowHeight)};
}

// Both results start at -1 and are written together at the very end, so a caller gets either a
// complete cell or none.
void RoutingPanel::hitTestCell(juce::Point<float> point, int& visibleRow, int& column) const
{
    visibleRow = column = -1;
    const auto bounds = getLocalBounds();
    const int left = bounds.getX(), top = bounds.getY();
    // Floor rather than a cast, since a cast rounds towards zero and would turn -0.5, just outside
    // the panel, into 0.
    const int x = (int)std::floor(point.x), y = (int)std::floor(point.y);
    const int gridWidth = juce::jmax(bounds.getWidth() - 2 * inset, 0);
    const int gridBottom = top + gridTop + juce::jmax(bounds.getHeight() - gridTop, footerHeight) - footerHeight;
    if (x < left + inset || y < top + gridTop || x >= left + inset + gridWidth || y >= gridBottom)
        return;

    const auto columns = getColumns();
    // The heading band lies inside the grid but holds no cells.
    if (columns.empty() || y - (top + gridTop) < headingBand)
        return;
    const int row = (y - top - rowsTop) / rowHeight;
    // The caption test must come before the division below: integer division rounds towards zero,
    // so a point at x 150 would otherwise come out as column 0.
    if (row >= (int)getVisibleRows().size() || x - (left + inset) < captionWidth)
        return;
    // A column's whole width counts, including the margins around its box. With columns of 86, x
    // 250 gives (250 - 158) / 86, which is column 1.
    const int col = (x - left - columnsLeft) / columnWidth();
    if (col >= (int)columns.size())
        return;
    visibleRow = row;
    column = col;
}

// Names a pair only when both channels share a telling name: "Speaker L" and "Speaker R" give
// "Speaker". "Output 1" and "Output 2" agree too but only on a generic word, so they give nothing,
// as do names under three letters and pairs beyond the end of the list.
juce::String RoutingPanel::pairName(const juce::StringArray& names, int first)
{
    if (first < 0 || first + 1 >= names.size())
        return {};
    const auto a = withoutSide(names[first]);
    const auto b = withoutSide(names[first + 1]);
    if (a.length() < 3 || !a.equalsIgnoreCase(b))
        return {};
    for (const char* generic : {"Output channel", "Input channel", "Output", "Input"})
        if (a.equalsIgnoreCase(generic))
            return {};
    return a;
}

// A source can feed several pairs: its main route, which counts only while `routed` is set, and
// the entries in `extra`.
bool RoutingPanel::isRoutedCell(const Row& row, const Column& column) const
{
    if (row.routed && row.device == column.device && row.channel == column.channel)
        return true;
    for (const auto& [device, channel] : row.extra)
        if (device == column.device && channel == column.channel)
            return true;
    return false;
}

// The box inside a cell, with 3 px free on each side and 4 above and below its 18 px height.
// paintRows and setHover both use it, so the area invalidated matches the area drawn.
juce::Rectangle<int> RoutingPanel::cellBounds(int visibleRow, int column, int width)
{
    return {161 + column * width, rowsTop + visibleRow * rowHeight + 4, width - 6, 18};
}

// Only the cells that change are repainted: a wide grid takes milliseconds to draw whole.
void RoutingPanel::setHover(int row, int column)
{
    // Mouse moves within one cell end here and cost no repaint.
    if (row == hoverRow && column == hoverColumn)
        return;
    // The old cell is invalidated before the fields are overwritten, then the new one. The extra
    // pixel covers the soft edge of the outline.
    if (hoverRow >= 0 && hoverColumn >= 0)
        repaint(cellBounds(hoverRow, hoverColumn, columnWidth()).expanded(1));
    hoverRow = row;
    hoverColumn = column;
    if (hoverRow >= 0 && hoverColumn >= 0)
        repaint(cellBounds(hoverRow, hoverColumn, columnWidth()).expanded(1));
}

void RoutingPanel::mouseMove(const juce::MouseEvent& event)
{
    int row = -1, column = -1;
    hitTestCell(event.position, row, column);
    setHover(row, column);
}

void RoutingPanel::mouseExit(const juce::MouseEvent&)
{
    setHover(-1, -1);
}

// A click routes the source to the pair, or clears the route if the cell already has it. A row
// without a bus only explains itself in the footer.
void RoutingPanel::mouseDown(const juce::MouseEvent& event)
{
    int visibleRow = -1, columnIndex = -1;
    hitTestCell(event.position, visibleRow, columnIndex);
    if (visibleRow < 0 || columnIndex < 0)
        return;

    // Goes through the visible list because the screen row is not the snapshot row once the other
    // tab's sources are left out.
    const auto& row = shown.rows[(size_t)getVisibleRows()[(size_t)visibleRow]];
    if (!row.hasBus)
    {
        status = row.name + (showingInputs ? " is not read yet" : " has no bus behind it yet");
        repaint();
        return;
    }
    if (!route)
        return;

    // Taken by value, since the list it comes from ends with this statement. Routes are cleared
    // with the complement of the channel, which is negative for channel 0 as well: 0 becomes -1
    // and 4 becomes -5, where a minus sign could not mark 0.
    const auto column = getColumns()[(size_t)columnIndex];
    // The complement asks the owner to clear that one route.
    const int channel = isRoutedCell(row, column) ? ~column.channel : column.channel;
    // Copied: the owner's answer may come with a new snapshot.
    const auto source = static_cast<RoutingSource>(row.source);
    status = route(source, column.device, channel);
    refresh();
}

// The presets sit at the right edge, 126 + 8 + 126 making the 260 px, with the external one
// outermost as it is cut first. The tabs start from the left.
void RoutingPanel::resized()
{
    const int w = getWidth();
    auto presets = juce::Rectangle<int>(inset, 10, juce::jmax(w - 2 * inset, 0), 22);
    presets = panels::cutRight(presets, 260);
    externalButton.setBounds(panels::cutRight(presets, 126));
    panels::cutRight(presets, 8);
    internalButton.setBounds(panels::cutRight(presets, 126));

    auto tabs = juce::Rectangle<int>(inset, 40, juce::jmax(w - 2 * inset, 0), 22);
    outputsButton.setBounds(panels::cutLeft(tabs, 80));
    panels::cutLeft(tabs, 6);
    inputsButton.setBounds(panels::cutLeft(tabs, 80));
}

void RoutingPanel::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll(theme::background);

    g.setColour(theme::text);
    g.setFont(juce::Font(theme::textHeight(13.0f), juce::Font::bold));
    g.drawText("Routing", inset, 6, juce::jmax(w - 2 * inset, 0), 16, juce::Justification::centredLeft, true);
    const auto separator = "   " + middleDot + "   ";
    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(11.0f)));
    g.drawText(juce::String((int)shown.devices.size()) + " device(s)" + separator +
                   "rig: " + (shown.rig.isNotEmpty() ? shown.rig : juce::String("none")) + separator +
                   (showingInputs ? "showing what arrives" : "showing what leaves"),
               inset, 22, juce::jmax(w - 2 * inset, 0), 14, juce::Justification::centredLeft, true);

    // Built once and handed to both painters, so the headings and the cells work from the same
    // list.
    const auto columns = getColumns();
    if (columns.empty())
    {
        g.setColour(theme::textDim);
        g.setFont(juce::Font(theme::textHeight(12.0f)));
        g.drawText(showingInputs ? "No card here has inputs to read from." : "No output pairs to route to.",
                   gridBounds(), juce::Justification::centred, true);
    }
    else
    {
        paintHeadings(g, columns);
        paintRows(g, columns, w);
    }

    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(11.0f)));
    // The last answer or explanation stays until another replaces it; the usage hint returns only
    // when the status is empty.
    g.drawText(
        status.isNotEmpty()
            ? status
            : juce::String("click a pair to route a source, the same pair again to clear it; * is the master clock"),
        10, h - footerHeight, juce::jmax(w - 20, 0), footerHeight, juce::Justification::centredLeft, true);
}

void RoutingPanel::paintHeadings(juce::Graphics& g, const std::vector<Column>& columns) const
{
    const int cw = columnWidth();
    // Each pass covers one device by running `end` to the first column of another, then draws a
    // single band across the run. Devices with 4 and 2 outputs have columns 0, 0, 1 by device,
    // giving a band of two columns and a band of one.
    for (size_t first = 0; first < columns.size();)
    {
        size_t end = first;
        while (end < columns.size() && columns[end].deviceIndex == columns[first].deviceIndex)
            ++end;
        const auto& device = shown.devices[(size_t)columns[first].deviceIndex];
        const int b = (int)first, c = (int)(end - first);

        g.setColour(device.open ? theme::panelRaised : theme::panel);
        g.fillRect(159 + b * cw, gridTop + 2, c * cw - 2, 16);
        // The master clock's colour wins over the open state, so a master that is closed is still
        // accented.
        g.setColour(device.master ? theme::accent : device.open ? theme::text : theme::textFaint);
        g.setFont(juce::Font(theme::textHeight(10.0f), device.master ? juce::Font::bold : juce::Font::plain));
        juce::String name = device.name;
        if (device.master)
            name = "* " + name;
        if (device.bluetooth)
            name = "BT " + name;
        g.drawText(name, 162 + b * cw, gridTop, juce::jmax(c * cw - 8, 0), 20, juce::Justification::centredLeft, true);
        first = end;
    }

    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    for (size_t k = 0; k < columns.size(); ++k)
    {
        const auto& column = columns[k];
        const auto& device = shown.devices[(size_t)column.deviceIndex];
        // Channels are shown counting from 1: the pair starting at 2 reads "3-4".
        auto text = juce::String(column.channel + 1) + "-" + juce::String(column.channel + 2);
        const auto name = pairName(showingInputs ? device.inputNames : device.outputNames, column.channel);
        if (name.isNotEmpty())
            text << " " << name;
        g.drawFittedText(text, 160 + (int)k * cw, gridTop + 20, juce::jmax(cw - 4, 0), 18, juce::Justification::centred,
                         1, 0.6f);
    }
}

void RoutingPanel::paintRows(juce::Graphics& g, const std::vector<Column>& columns, int w) const
{
    const int cw = columnWidth();
    // The lowest top at which a row still fits whole above the footer. At 460 high it is 412,
    // which leaves room for 12 rows; later ones are not drawn.
    const int lastTop = gridTop + gridBounds().getHeight() - rowHeight;
    const auto visible = getVisibleRows();

    // Every cell has the same shape: it is made and stroked once and then only moved,
    // which keeps a grid of several hundred cells to a fraction of the time.
    const auto shape = cellBounds(0, 0, cw).withPosition(0, 0).toFloat();
    juce::Path fill, outline;
    fill.addRoundedRectangle(shape, 3.0f);
    juce::Path edge;
    // Drawn half a pixel in, so that a stroke 1 px wide stays inside the shape.
    edge.addRoundedRectangle(shape.reduced(0.5f), 3.0f);
    juce::PathStrokeType(1.0f).createStrokedPath(outline, edge);

    for (size_t k = 0; k < visible.size(); ++k)
    {
        const int top = rowsTop + (int)k * rowHeight;
        if (top > lastTop)
            break;
        const auto& row = shown.rows[(size_t)visible[k]];
        if (k % 2 == 1)
        {
            g.setColour(theme::panel);
            g.fillRect(inset, top, juce::jmax(w - 2 * inset, 0), rowHeight);
        }
        g.setColour(row.hasBus ? theme::text : theme::textFaint);
        g.setFont(juce::Font(theme::textHeight(12.0f)));
        g.drawText(row.name, 12, top, 142, rowHeight, juce::Justification::centredLeft, true);

        const auto outlineColour = row.hasBus ? theme::outline : theme::outline.withAlpha(0.4f);
        for (size_t l = 0; l < columns.size(); ++l)
        {
            const auto cell = cellBounds((int)k, (int)l, cw);
            if (cell.getX() >= w)
                break; // a wide grid runs past the edge
            // Skips cells outside the area being redrawn, which is what makes the small repaints
            // of setHover cheap.
            if (!g.clipRegionIntersects(cell.expanded(1)))
                continue;
            const auto at = juce::AffineTransform::translation((float)cell.getX(), (float)cell.getY());
            // A routed cell keeps its accent under the mouse, and a row without a bus shows no
            // hover. The outline goes on last, over either fill.
            if (isRoutedCell(row, columns[l]))
            {
                g.setColour(theme::accent);
                g.fillPath(fill, at);
            }
            else if (row.hasBus && (int)k == hoverRow && (int)l == hoverColumn)
            {
                g.setColour(theme::panelRaised);
                g.fillPath(fill, at);
            }
            g.setColour(outlineColour);
            g.fillPath(outline, at);
        }
    }
}
} // namespace zorvan
