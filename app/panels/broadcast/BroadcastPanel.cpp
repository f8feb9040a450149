/*
 * Keeps a list of broadcast stations in step with the settings and with one row per station, and
 * passes the on-air controls to the owner's callbacks. refresh() reads the settings into
 * destinations, has rebuildRows() add the rows that are lacking, then lets the rows pull their
 * data; applyAndNotify() goes the other way. Rows and destinations share an index, and after
 * refresh() the two lists are equally long. Live state is not kept here: a timer asks the owner
 * for it and updates the buttons.
 */
#include "app/panels/broadcast/BroadcastPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"

namespace zorvan
{
namespace
{
// Also the slot from which keepReachable() starts to act on a run of unused slots, so it has to
// agree with the settings reader.
constexpr int minimumRows = 5;
constexpr int headerHeight = 52;
constexpr int panelWidth = 980;
constexpr int footerButtonHeight = 28;
constexpr int footerGap = 8;

} // namespace

BroadcastPanel::BroadcastPanel()
{
    addStationButton.setTooltip("another station, as many as you want");
    addStationButton.onClick = [this]
    {
        destinations.push_back(Destination{});
        // The row must exist before refresh(), which replaces destinations from the settings and
        // pads it only up to the number of rows. With the two calls swapped, the blank station
        // would vanish again.
        rebuildRows();
        refresh();
    };

    goLiveButton.setColour(juce::TextButton::buttonColourId, theme::danger.withAlpha(0.35f));
    goLiveButton.setTooltip("connect every station switched ON, at once");
    goLiveButton.onClick = [this]
    {
        if (goLive)
            goLive(); // the owner shows the result in its own status line
    };

    offAirButton.setTooltip("drop every station");
    offAirButton.onClick = [this]
    {
        if (stopLive)
            stopLive();
    };

    levelLabel.setText("STREAM LEVEL", juce::dontSendNotification);
    levelLabel.setFont(juce::Font(theme::textHeight(10.0f), juce::Font::bold));
    levelLabel.setColour(juce::Label::textColourId, theme::textDim);
    levelLabel.setJustificationType(juce::Justification::centredRight);

    levelSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    levelSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 64, 22);
    levelSlider.setTextBoxIsEditable(true);
    levelSlider.setRange(-24.0, 0.0, 0.5);
    levelSlider.setValue(0.0, juce::dontSendNotification);
    levelSlider.setTextValueSuffix(" dB");
    levelSlider.setNumDecimalPlacesToDisplay(1);
    levelSlider.setDoubleClickReturnValue(true, 0.0);
    levelSlider.setTooltip("how loud the broadcast is, without changing the room - 0 dB is as loud as the room; "
                           "double-click for 0");
    levelSlider.onValueChange = [this]
    {
        if (streamLevelChanged)
            streamLevelChanged((float)levelSlider.getValue());
    };

    for (juce::Component* control :
         {static_cast<juce::Component*>(&addStationButton), static_cast<juce::Component*>(&goLiveButton),
          static_cast<juce::Component*>(&offAirButton), static_cast<juce::Component*>(&levelLabel),
          static_cast<juce::Component*>(&levelSlider)})
        addAndMakeVisible(*control);

    // Creates the five minimum rows first, so that refresh() pads a shorter stored list up to
    // them.
    rebuildRows();
    refresh();
    startTimerHz(4);
}

BroadcastPanel::~BroadcastPanel()
{
    stopTimer();
}

void BroadcastPanel::refresh()
{
    destinations = BroadcastServer::readDestinationsFromSettings();
    // A row added by "+ ADD STATION" has nothing in the settings until its server is typed.
    while (destinations.size() < rows.size())
        destinations.push_back(Destination{});
    // Handles the opposite case: seven stored stations with five rows make two more rows here,
    // before the loop below fills them.
    rebuildRows();
    for (auto& row : rows)
        row->pull();
    repaint();
}

void BroadcastPanel::rebuildRows()
{
    const int wanted = juce::jmax((int)destinations.size(), minimumRows);
    for (int index = (int)rows.size(); index < wanted; ++index)
    {
        rows.push_back(std::make_unique<Row>(*this, index));
        addAndMakeVisible(*rows.back());
    }
    // The 96 is the header's 52, a gap of 8, the 28 of the footer buttons and 8 below them. Five
    // rows give 310 + 96 = 406.
    const int height = rowHeight * wanted + 96;
    // setSize() does not call resized() when the size stays the same, so the layout is then run by
    // hand.
    if (getWidth() == panelWidth && getHeight() == height)
        resized();
    else
        setSize(panelWidth, height);
}

void BroadcastPanel::setStreamLevel(float dB)
{
    // The slider limits and rounds the value to its range: -30 shows as -24, and -6.3 as -6.5.
    levelSlider.setValue(dB, juce::dontSendNotification);
}

void BroadcastPanel::applyAndNotify()
{
    // Written before the callback, so an owner that reads the settings from it finds the new list.
    BroadcastServer::writeDestinationsToSettings(destinations);
    if (destinationsChanged)
        destinationsChanged(destinations);
}

int BroadcastPanel::liveCount() const
{
    if (!isStationLive)
        return 0;
    int live = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (isStationLive((int)i))
            ++live;
    return live;
}

int BroadcastPanel::keepReachable(int index)
{
    // A row without a server is itself unused and has nothing to move. Past this point
    // destinations needs a row for each element, since rows are reached by the same index.
    if (index < 0 || index >= (int)destinations.size() || destinations[(size_t)index].host.isEmpty())
        return index;
    // The reader's walk: slots from 1, ending once three unused ones follow slot 5.
    int unusedInARow = 0;
    // Slots count from 1, so slot s is element s - 1 and the walk covers just the elements before
    // index. With servers in elements 0 and 1 and a new one in element 5, slots 3 to 5 are unused;
    // at slot 5 the run reaches 3 and the station moves to element 2. An index below 5 never
    // moves.
    for (int slot = 1; slot <= index; ++slot)
    {
        unusedInARow = destinations[(size_t)slot - 1].host.isEmpty() ? unusedInARow + 1 : 0;
        if (slot >= minimumRows && unusedInARow >= 3)
        {
            int free = 0;
            // Needs no bounds check, because the run just counted guarantees an unused element
            // before index.
            while (destinations[(size_t)free].host.isNotEmpty())
                ++free;
            // The unused entry goes to the old place, so both rows must show their data afresh.
            // Callers have to carry on with the returned index.
            std::swap(destinations[(size_t)free], destinations[(size_t)index]);
            rows[(size_t)free]->pull();
            rows[(size_t)index]->pull();
            return free;
        }
    }
    return index;
}

void BroadcastPanel::timerCallback()
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& button = rows[i]->goLiveButton;
        // Without the callback each station counts as off air.
        const bool live = isStationLive && isStationLive((int)i);
        if (button.getToggleState() != live)
            button.setToggleState(live, juce::dontSendNotification);
        button.setButtonText(live ? "ON AIR" : "GO LIVE");
    }
    repaint(); // the rows' status lines too
}

void BroadcastPanel::resized()
{
    const int w = getWidth();
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds(0, headerHeight + (int)i * rowHeight, w, rowHeight);

    const int footerTop = headerHeight + (int)rows.size() * rowHeight + footerGap;
    auto footer = juce::Rectangle<int>(10, footerTop, juce::jmax(w - 20, 0), footerButtonHeight);
    // Of the footer's 960 pixels, the left side takes 280 + 10 + 110 and the right side 300 + 6 +
    // 100. That leaves 154, or 134 for the add button after its two gaps.
    goLiveButton.setBounds(panels::cutLeft(footer, 280));
    panels::cutLeft(footer, 10);
    offAirButton.setBounds(panels::cutLeft(footer, 110));
    levelSlider.setBounds(panels::cutRight(footer, 300));
    panels::cutRight(footer, 6);
    levelLabel.setBounds(panels::cutRight(footer, 100));
    // "+ ADD STATION" takes the room between OFF AIR and the level label.
    panels::cutLeft(footer, 10);
    panels::cutRight(footer, 10);
    addStationButton.setBounds(footer);
}

void BroadcastPanel::paint(juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll(theme::background);

    g.setColour(theme::text);
    g.setFont(juce::Font(theme::textHeight(13.0f), juce::Font::bold));
    g.drawText("Broadcast destinations", 10, 8, juce::jmax(w - 20, 0), 16, juce::Justification::centredLeft, true);

    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    g.drawText("As many stations as you want. ON includes one in Go Live; a station with no server is an unused slot.",
               10, 24, juce::jmax(w - 20, 0), 20, juce::Justification::centredLeft, true);

    // Asked afresh at each paint; the timer's repaint keeps the figure at most about a quarter of
    // a second behind.
    const int live = liveCount();
    g.setColour(live >= 1 ? theme::good : theme::textFaint);
    g.setFont(juce::Font(theme::textHeight(12.0f), juce::Font::bold));
    g.drawText(live < 1 ? juce::String("off air") : juce::String(live) + " ON AIR", 10, 8, juce::jmax(w - 20, 0), 36,
               juce::Justification::centredRight, true);
}
} // namespace zorvan
