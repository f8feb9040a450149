/*
 * Buttons and the tempo slider send named actions through one callback, and a timer asks a second
 * callback for their state, so the controls show what the application reports and not what was
 * clicked. The jog wheel is different: it works on the deck directly. The header text also comes
 * straight from the deck, and the timer repaints it only when something shown there has changed.
 * Layout cuts the header and transport rows first, then the slider and mode buttons, and gives the
 * platter what remains.
 */
#include "app/panels/deck/ZvDeckPanel.h"

#include "app/panels/ActionReadback.h"
#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
const juce::Colour buttonBackground(0xff2a2b30);

juce::String trackName(const std::string& path)
{
    // An empty path stays an empty name, which the callers turn into "no track loaded".
    return path.empty() ? juce::String() : juce::File(juce::String(path)).getFileNameWithoutExtension();
}

// Tenths of a second, truncated, kept to a range an int64 holds; 0 for no number.
juce::int64 tenthsOf(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    return (juce::int64)(juce::jlimit(-1.0e15, 1.0e15, seconds) * 10.0);
}
} // namespace

ZvDeckPanel::ZvDeckPanel(int number, DeckProcessor& deckToShow, Act act, Read read)
    : deckNumber(number), deck(deckToShow), actCallback(std::move(act)), readCallback(std::move(read)),
      colour(panels::deckColour(number))
{
    addButton(sync, "SYNC", "sync", juce::Colour(0xff3aa0ff), "match this deck to the master");
    addButton(keyLock, "KEY LOCK", "keylock", juce::Colour(0xffe8342c), "hold the key while the tempo moves");
    addButton(slip, "SLIP", "slip", juce::Colour(0xffb26bff), "the record keeps running underneath");
    addButton(censor, "CENSOR", "censor", juce::Colour(0xffe8342c), "mask a word - hold it");
    // Must follow addButton, which installs the ordinary click handler that this call removes.
    makeHeld(censor, "censor");
    addButton(cue, "CUE", "cue", juce::Colour(0xffff9f1a), "back to the cue point");
    addButton(play, "PLAY", "playpause", juce::Colour(0xff39d353), "play or pause");
    addButton(brake, "MT", "brake", colour, "stop the record as a hand would");
    addButton(select, "CTRL", "select", colour,
              "put the controller on this deck - its side's play, cue, platter, pads and fader");
    // addButton has just made it visible. It stays hidden, and takes no room in the transport row,
    // until setSelectable turns it on.
    select.setVisible(false);

    // Created here because resized uses it without a null check.
    jog = std::make_unique<JogWheel>(deck, deckNumber);
    addAndMakeVisible(*jog);

    tempo.setSliderStyle(juce::Slider::LinearVertical);
    tempo.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // An interval of 0 means no steps, so the tempo moves continuously.
    tempo.setRange(0.0, 1.0, 0.0);
    // Set silently and before onValueChange exists, so creating the panel does not send a pitch to
    // the deck.
    tempo.setValue(0.5, juce::dontSendNotification);
    tempo.setDoubleClickReturnValue(true, 0.5);
    tempo.setColour(juce::Slider::thumbColourId, colour);
    tempo.setColour(juce::Slider::trackColourId, theme::outline);
    tempo.setColour(juce::Slider::backgroundColourId, juce::Colours::black);
    tempo.setTooltip("tempo - double-click for zero");
    // The top of the travel is the fastest: the slider's 1 sends 0.
    tempo.onValueChange = [this] { send("pitch", (float)(1.0 - tempo.getValue())); };
    addAndMakeVisible(tempo);

    startTimerHz(timerHz);
}

ZvDeckPanel::~ZvDeckPanel()
{
    stopTimer();
}

juce::String ZvDeckPanel::act(const juce::String& suffix) const
{
    // For deck 2, "sync" becomes "deck2.sync". Sending and reading back both build their names
    // here, so the two cannot drift apart.
    return "deck" + juce::String(deckNumber) + "." + suffix;
}

void ZvDeckPanel::send(const juce::String& suffix, float value) const
{
    if (actCallback)
        actCallback(act(suffix), value);
}

// Gives a button its look and a handler that sends 1 on each click. The row colour is the text
// colour when off and the background when on, with black text over it.
void ZvDeckPanel::addButton(juce::TextButton& button, const juce::String& label, const juce::String& suffix,
                            juce::Colour rowColour, const juce::String& tooltip)
{
    button.setButtonText(label);
    button.setTooltip(tooltip);
    button.setColour(juce::TextButton::buttonColourId, buttonBackground);
    button.setColour(juce::TextButton::buttonOnColourId, rowColour);
    button.setColour(juce::TextButton::textColourOffId, rowColour);
    button.setColour(juce::TextButton::textColourOnId, juce::Colours::black);
    // What lights a button is the read-back, never the click.
    button.setClickingTogglesState(false);
    button.onClick = [this, suffix] { send(suffix, 1.0f); };
    addAndMakeVisible(button);
}

void ZvDeckPanel::makeHeld(juce::TextButton& button, const juce::String& suffix)
{
    // Otherwise the release would count as a click and send another 1.
    button.onClick = nullptr;
    // Every change of the button's look comes here: hover, and also the brief "down"
    // flash JUCE shows after a click too quick to have been painted. Only a change of
    // the pointer's hold is sent, so one press gives one 1 and its release one 0.
    button.onStateChange = [this, &button, suffix]
    {
        const bool down = button.isDown() && button.isMouseButtonDown();
        // The hold is remembered in a single field, so this works for one held button per panel; a
        // second one would need a field of its own.
        if (down == censorDown)
            return;
        // Stored before sending, so a state change raised during the send is compared with the new
        // hold and not sent twice.
        censorDown = down;
        send(suffix, down ? 1.0f : 0.0f);
    };
}

void ZvDeckPanel::setSelectable(bool selectable)
{
    if (select.isVisible() == selectable)
        return;
    select.setVisible(selectable);
    // The panel's size is unchanged, so the transport row has to be divided again by hand.
    resized();
}

juce::String ZvDeckPanel::clock(double seconds)
{
    if (!std::isfinite(seconds))
        return "--:--.-";
    // Whole tenths first, so that the seconds and their tenth come from one rounding.
    const auto tenths = std::abs(tenthsOf(seconds));
    const auto whole = tenths / 10;
    return juce::String(seconds < 0.0 ? "-" : "") + juce::String(whole / 60) + ":" +
           juce::String(whole % 60).paddedLeft('0', 2) + "." + juce::String(tenths % 10);
}

juce::String ZvDeckPanel::tempoText() const
{
    // An empty deck keeps a grid tempo of its own; there is no track to have a tempo.
    const double length = deck.getTrackLengthSeconds();
    const float bpm = deck.getCurrentBPM();
    const bool shown = std::isfinite(length) && length > 0.0 && std::isfinite(bpm) && bpm > 0.0f;
    return shown ? juce::String(bpm, 2) : juce::String("--.--");
}

juce::String ZvDeckPanel::timeText() const
{
    const double length = deck.getTrackLengthSeconds();
    if (!std::isfinite(length) || length <= 0.0)
        return "--:--.- / --:--.-";
    // The first time is negative and counts up to zero: 60 s into a 200 s track reads "-2:20.0 /
    // 3:20.0".
    return clock(deck.getPositionSeconds() - length) + " / " + clock(length);
}

juce::String ZvDeckPanel::nameText() const
{
    const auto name = trackName(deck.getCurrentTrackPath());
    return name.isEmpty() ? juce::String("no track loaded") : name;
}

juce::String ZvDeckPanel::keyText() const
{
    const int shift = deck.keyShiftSemitones.load();
    if (shift == 0)
        return "key: as recorded";
    return "key " + juce::String(shift > 0 ? "+" : "") + juce::String(shift);
}

void ZvDeckPanel::timerCallback()
{
    readBack();
    followDeck();
}

void ZvDeckPanel::readBack()
{
    if (!readCallback)
        return;
    // The suffixes must match those given to addButton. The brake button is not listed, so the
    // read-back never lights it.
    const std::pair<juce::TextButton*, const char*> lights[] = {
        {&sync, "sync"},      {&keyLock, "keylock"}, {&slip, "slip"},     {&censor, "censor"},
        {&play, "playpause"}, {&cue, "cue"},         {&select, "select"},
    };
    for (const auto& [button, suffix] : lights)
        panels::lightFromReadback(*button, readCallback(act(suffix)));
    // While the mouse holds the slider, the read-back would pull it out from under the pointer. 1
    // minus the value undoes the inversion made when sending, so a pitch of 0 puts the slider at
    // the top.
    if (!tempo.isMouseButtonDown())
        panels::followReadback(tempo, 1.0 - (double)readCallback(act("pitch")));
}

void ZvDeckPanel::followDeck()
{
    // Everything the header shows is compared in the form it is shown in, with times in whole
    // tenths, so a stopped deck causes no repaints. A new item in the header needs its own
    // comparison here, or it will go stale.
    const auto name = trackName(deck.getCurrentTrackPath());
    const auto tenths = tenthsOf(deck.getPositionSeconds());
    const auto tempoShown = tempoText();
    const int keyShift = deck.keyShiftSemitones.load();
    const auto lengthTenths = tenthsOf(deck.getTrackLengthSeconds());
    if (name == shownName && tenths == shownTenths && tempoShown == shownTempo && keyShift == shownKeyShift &&
        lengthTenths == shownLengthTenths)
        return;
    shownName = name;
    shownTenths = tenths;
    shownTempo = tempoShown;
    shownKeyShift = keyShift;
    shownLengthTenths = lengthTenths;
    // Only the header strip; the buttons, slider and platter repaint themselves.
    repaint(getLocalBounds().withHeight(std::min(getHeight(), headerHeight)));
}

void ZvDeckPanel::resized()
{
    auto area = getLocalBounds().reduced(6);
    panels::cutTop(area, 34); // the painted header
    // The transport row is cut from the bottom before the body is measured, so it keeps its height
    // on a low panel and the platter shrinks instead.
    layOutTransport(panels::cutBottom(area, 34));
    panels::cutBottom(area, 6);
    auto body = area;

    tempo.setBounds(panels::cutLeft(body, 26));
    // Takes its strip off the right of body, so the platter's space is only known after this call.
    layOutModeButtons(body);

    // The platter: the largest square between the slider and the buttons, 6 px clear of each.
    const auto space = body.reduced(std::min(6, body.getWidth() / 2), 0);
    const int side = std::max(0, std::min(space.getWidth(), space.getHeight()));
    jog->setBounds(juce::Rectangle<int>(side, side).withCentre(space.getCentre()));
}

void ZvDeckPanel::layOutModeButtons(juce::Rectangle<int>& body)
{
    juce::TextButton* const modes[] = {&sync, &keyLock, &slip, &censor};
    const int height = body.getHeight();
    if (height >= columnBodyHeight)
    {
        // Multiplying before dividing spreads the lost pixels: a height of 150 puts the tops at 0,
        // 37, 75 and 112 instead of leaving a gap at the bottom.
        const auto column = panels::cutRight(body, 62);
        for (int i = 0; i < 4; ++i)
            modes[i]->setBounds(
                juce::Rectangle<int>(column.getX(), column.getY() + i * height / 4, column.getWidth(), height / 4)
                    .reduced(0, 2));
        return;
    }
    // Low decks: SYNC and KEY LOCK over SLIP and CENSOR.
    const auto block = panels::cutRight(body, 124);
    // 124 px is two cells of 62, the width of the single column, so the labels have the same room
    // in both layouts.
    const int cellWidth = block.getWidth() / 2, cellHeight = height / 2;
    // i % 2 picks the column and i / 2 the row. The margin is capped at half the cell, so a tiny
    // cell cannot get a negative size.
    for (int i = 0; i < 4; ++i)
        modes[i]->setBounds(juce::Rectangle<int>(block.getX() + (i % 2) * cellWidth,
                                                 block.getY() + (i / 2) * cellHeight, cellWidth, cellHeight)
                                .reduced(std::min(2, cellWidth / 2), std::min(2, cellHeight / 2)));
}

void ZvDeckPanel::layOutTransport(juce::Rectangle<int> row)
{
    const auto place = [](juce::TextButton& button, juce::Rectangle<int> share)
    { button.setBounds(share.reduced(std::min(2, share.getWidth() / 2), 0)); };
    if (select.isVisible())
        place(select, panels::cutLeft(row, row.getWidth() / 5));
    // Measured after the select button has taken its fifth, with play getting whatever is left. At
    // 300 px that gives 60, 60, 60 and 120 with the select button, and 75, 75 and 150 without it.
    const int quarter = row.getWidth() / 4;
    place(brake, panels::cutLeft(row, quarter));
    place(cue, panels::cutLeft(row, quarter));
    place(play, row);
}

void ZvDeckPanel::paint(juce::Graphics& g)
{
    panels::paintPanelBody(g, getLocalBounds().toFloat());

    auto header = getLocalBounds().reduced(8, 0).withTrimmedTop(4);
    header.setHeight(std::max(0, std::min(getHeight(), headerHeight) - 8));
    auto left = header;
    // The tempo and time get 130 px, but at most half the header, so a narrow panel still has room
    // for the track name.
    auto right = panels::cutRight(left, std::min(header.getWidth() / 2, 130));
    panels::cutRight(left, std::min(8, left.getWidth()));
    const int half = header.getHeight() / 2;
    // The lower half is what remains below the upper one, so it takes the odd pixel.
    const auto upperRight = right.withHeight(half), lowerRight = right.withTrimmedTop(half);
    const auto upperLeft = left.withHeight(half), lowerLeft = left.withTrimmedTop(half);

    const auto draw = [&g](const juce::String& text, juce::Rectangle<int> area, float size, bool bold, juce::Colour ink,
                           juce::Justification justification)
    {
        g.setFont(juce::Font(theme::textHeight(size), bold ? juce::Font::bold : juce::Font::plain));
        g.setColour(ink);
        // The last argument lets JUCE shorten text that does not fit with an ellipsis, which long
        // track names need.
        g.drawText(text, area, justification, true);
    };
    draw(tempoText(), upperRight, 15.0f, true, colour, juce::Justification::centredRight);
    draw(timeText(), lowerRight, 11.0f, false, theme::textDim, juce::Justification::centredRight);
    // Reads the bare name instead of nameText, because an empty one also changes the colour.
    const auto name = trackName(deck.getCurrentTrackPath());
    draw(name.isEmpty() ? juce::String("no track loaded") : name, upperLeft, 14.0f, true,
         name.isEmpty() ? theme::textFaint : theme::text, juce::Justification::centredLeft);
    draw(keyText(), lowerLeft, 11.0f, false, theme::textDim, juce::Justification::centredLeft);
}
} // namespace zorvan
