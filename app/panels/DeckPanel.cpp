/*
 * Shows one deck and passes the user's hand on to it. Play, pause and pitch go straight to the
 * deck processor, while loading, sync and master go out through hooks that the owner sets. Clicks,
 * fader moves and named actions meet in the same few methods, so a hardware controller and the
 * mouse have the same effect. In the other direction refreshFromDeck copies the deck's state into
 * the controls without notification, so that showing a state never triggers it again. The fader's
 * value is the pitch with its sign turned round, and pitchPercent and setPitchPercent convert
 * between the two.
 */
#include "app/panels/DeckPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"

#include <cmath>

namespace zorvan
{
namespace
{
// The text size setting scales the base, but no text gets smaller than 11: a base of 10 at scale 1
// still gives 11.
float scaledHeight(float base)
{
    return juce::jmax(base * theme::fontScale, 11.0f);
}


void styleLabel(juce::Label& label, juce::Colour colour, juce::Justification justification, float height)
{
    label.setFont(juce::Font(height));
    label.setColour(juce::Label::textColourId, colour);
    label.setJustificationType(justification);
}

// A w x h rectangle centred in the slice; it keeps its size when the slice is smaller.
juce::Rectangle<int> boxIn(juce::Rectangle<int> slice, int w, int h)
{
    // In a slice that is too small the offset turns negative and the box sticks out evenly on both
    // sides: 60 high in a slice of 40 starts 10 above it.
    return {slice.getX() + (slice.getWidth() - w) / 2, slice.getY() + (slice.getHeight() - h) / 2, w, h};
}
} // namespace

// The toggle state picks the colours, whereas `lit` picks between the play and pause glyphs, so
// the two have to be kept in step by whoever sets them. A pressed button darkens even when the
// mouse is over it.
void DeckPanel::RoundButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    // Two pixels less than the shorter side leave room for the outline, and the floor of 0 keeps a
    // tiny button from getting a negative diameter.
    const auto diameter =
        juce::jmin(juce::jmax(bounds.getWidth() - 2.0f, 0.0f), juce::jmax(bounds.getHeight() - 2.0f, 0.0f));
    const auto circle = juce::Rectangle<float>(diameter, diameter).withCentre(bounds.getCentre());
    const bool on = getToggleState();

    auto fill = on ? colour : theme::panelRaised;
    if (down)
        fill = fill.darker(0.25f);
    else if (highlighted)
        fill = fill.brighter(0.15f);
    g.setColour(fill);
    g.fillEllipse(circle);
    g.setColour(on ? colour.brighter(0.4f) : theme::outline);
    g.drawEllipse(circle, 1.2f);

    g.setColour(on ? theme::background : theme::text);
    const auto centre = circle.getCentre();
    if (backGlyph)
    {
        // A bar and two triangles pointing left, centred as one group. For a diameter of 60 the
        // glyph is 18 high, a triangle 11.2 wide, the gap 1.8 and the bar 2.5, 26.6 in total; the
        // bar's floor of 1.5 keeps it visible on small buttons.
        const auto glyph = 0.3f * diameter;
        const auto triangle = 0.62f * glyph;
        const auto gap = 0.16f * triangle;
        const auto bar = juce::jmax(0.22f * triangle, 1.5f);
        const auto total = bar + 2.0f * triangle + gap;
        auto x = centre.x - total / 2.0f;
        const auto top = centre.y - glyph / 2.0f;
        g.fillRect(x, top, bar, glyph);
        x += bar;
        for (int i = 0; i < 2; ++i)
        {
            juce::Path arrow;
            arrow.addTriangle(x, centre.y, x + triangle, top, x + triangle, top + glyph);
            g.fillPath(arrow);
            x += triangle + gap;
        }
    }
    else if (playGlyph)
    {
        const auto size = 0.36f * diameter;
        if (lit)
        {
            const auto barWidth = 0.3f * size;
            const auto gap = 0.24f * size;
            const auto left = centre.x - (2.0f * barWidth + gap) / 2.0f;
            g.fillRect(left, centre.y - size / 2.0f, barWidth, size);
            g.fillRect(left + barWidth + gap, centre.y - size / 2.0f, barWidth, size);
        }
        else
        {
            const auto width = 0.86f * size;
            // A triangle's centre of mass lies a third of the way from its flat side, so centring
            // its box would make it look too far left; the shift of 0.12 of the width makes up for
            // most of that.
            const auto left = centre.x - width / 2.0f + 0.12f * width;
            juce::Path triangle;
            triangle.addTriangle(left, centre.y - size / 2.0f, left, centre.y + size / 2.0f, left + width, centre.y);
            g.fillPath(triangle);
        }
    }
    else
    {
        // The diameter sets the height within 7 to 12 before the text scale applies: 60 asks for
        // 16.8 and gets 12.
        const auto height = juce::jmax(juce::jlimit(7.0f, 12.0f, 0.28f * diameter) * theme::fontScale, 11.0f);
        g.setFont(juce::Font(height, juce::Font::bold));
        g.drawFittedText(label, circle.reduced(0.16f * diameter).toNearestInt(), juce::Justification::centred, 1, 0.7f);
    }
}

juce::Font DeckPanel::WordLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return juce::Font(scaledHeight(11.0f), juce::Font::bold);
}

DeckPanel::DeckPanel(DeckProcessor& deckToShow, int number)
    : deck(deckToShow), deckNumber(number), deckColour(panels::deckColour(number))
{
    // The hooks are tested at the moment of the click, so the owner may set them after
    // construction or leave them empty.
    loadButton.onClick = [this]
    {
        if (onLoad)
            onLoad();
    };
    addAndMakeVisible(loadButton);

    playButton.playGlyph = true;
    playButton.colour = theme::good;
    // Asks the deck, not the button's look, which way to go; a look that lags behind the deck
    // cannot reverse the click.
    playButton.onClick = [this]
    {
        if (isPlaying())
            deck.pause();
        else
            deck.play();
        refreshFromDeck();
    };
    addAndMakeVisible(playButton);

    syncButton.colour = deckColour;
    syncButton.setTooltip("lock this deck's tempo and beats to the master deck");
    // The button's look is left alone here; it changes when setSyncActive is called.
    syncButton.onClick = [this]
    {
        if (onSync)
            onSync();
    };
    addAndMakeVisible(syncButton);

    // A click flips the look at once but leaves isMaster as it was; setIsMaster then brings both
    // together.
    masterButton.setClickingTogglesState(true);
    masterButton.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    masterButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    masterButton.setColour(juce::TextButton::textColourOnId, theme::gold);
    masterButton.setColour(juce::TextButton::textColourOffId, theme::textFaint);
    masterButton.setLookAndFeel(&wordLookAndFeel);
    masterButton.onClick = [this]
    {
        if (onMaster)
            onMaster();
    };
    addAndMakeVisible(masterButton);

    titleLabel.setText("no track loaded", juce::dontSendNotification);
    styleLabel(titleLabel, theme::text, juce::Justification::centredLeft, scaledHeight(14.0f));
    titleLabel.setMinimumHorizontalScale(0.8f);
    addAndMakeVisible(titleLabel);

    pitchSlider.setSliderStyle(juce::Slider::LinearVertical);
    pitchSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // A vertical slider has its maximum at the top, and the pitch is the negated value, so pulling
    // the fader down speeds the deck up. The range and start value are set before onValueChange,
    // so they do not reach the deck as a move.
    pitchSlider.setRange(-tempoRange, tempoRange, 0.01);
    pitchSlider.setValue(0.0, juce::dontSendNotification);
    pitchSlider.setDoubleClickReturnValue(true, 0.0);
    pitchSlider.getProperties().set("faderDetent", 0.5);
    pitchSlider.setColour(juce::Slider::thumbColourId, deckColour);
    pitchSlider.onValueChange = [this] { pitchMoved(); };
    addAndMakeVisible(pitchSlider);

    styleLabel(pitchLabel, theme::textDim, juce::Justification::centred, scaledHeight(11.0f));
    addAndMakeVisible(pitchLabel);

    refreshFromDeck();
    startTimerHz(timerHz);
    refreshFromDeck();
}

DeckPanel::~DeckPanel()
{
    stopTimer();
    // The button must let go of the look-and-feel before that member is destroyed.
    masterButton.setLookAndFeel(nullptr);
}

bool DeckPanel::isPlaying() const
{
    return deck.getPlaybackState() == 1;
}

// Sets the look without notification, so being told who is master does not call onMaster again.
void DeckPanel::setIsMaster(bool master)
{
    isMaster = master;
    masterButton.setToggleState(master, juce::dontSendNotification);
}

double DeckPanel::pitchPercent() const
{
    return -pitchSlider.getValue();
}

// Drops a value that is no number and clamps the rest: +10 % in a range of 8 puts the slider at
// -8, which is +8 %. The synchronous notification runs pitchMoved before this returns, if the
// slider's value changed.
void DeckPanel::setPitchPercent(double percent)
{
    if (!std::isfinite(percent))
        return;
    pitchSlider.setValue(juce::jlimit(-tempoRange, tempoRange, -percent), juce::sendNotificationSync);
}

// Steps 8, 16, 50 and back to 8. A pitch that fits the new range is kept; +20 % going from 50 to 8
// becomes +8 %.
void DeckPanel::cycleTempoRange()
{
    // Read before setRange, since the comparison below needs the value from before any clamping.
    const auto value = pitchSlider.getValue();
    tempoRange = tempoRange < 12.0 ? 16.0 : (tempoRange < 30.0 ? 50.0 : 8.0);
    pitchSlider.setRange(-tempoRange, tempoRange, 0.01);
    pitchSlider.setValue(juce::jlimit(-tempoRange, tempoRange, value), juce::sendNotificationSync);
    // setRange may already have clamped the value without telling: the deck follows.
    if (std::abs(pitchSlider.getValue() - value) > 0.0)
        pitchMoved();
    if (onStatus)
        onStatus("deck " + juce::String(deckNumber) + ": tempo range +/-" + juce::String((int)tempoRange) + "%");
}

void DeckPanel::setSyncActive(bool active)
{
    syncButton.setToggleState(active, juce::dontSendNotification);
    syncButton.repaint();
}

void DeckPanel::pitchMoved()
{
    const auto value = pitchSlider.getValue();
    // Converts percent to cents, 1200 to an octave: slider -8 gives 1200 * log2(1.08), about +133,
    // and slider +50 gives -1200. The widest range of 50 keeps the logarithm's argument at 0.5 or
    // more.
    deck.setPitch((float)(1200.0 * std::log2(1.0 - value / 100.0)));
    refreshFromDeck();
}

juce::uint32 DeckPanel::padColour(int) const
{
    return 0;
}

// True means the action's name is known, even if nothing had to be done, such as "play" on a
// playing deck. "pitch" takes a position from 0 to 1 with 0.5 as no change, so 0.75 in a range of
// 8 is +4 %. "pitch.nudge" adds 0.05 % per unit to the present pitch.
bool DeckPanel::applyAction(const juce::String& action, float value)
{
    // A button's own click runs, posted like a mouse click, so every input plays the
    // deck exactly as the mouse does.
    if (action == "playpause")
        playButton.triggerClick();
    else if (action == "play")
    {
        if (!isPlaying())
            playButton.triggerClick();
    }
    else if (action == "stop")
    {
        if (isPlaying())
            playButton.triggerClick();
    }
    else if (action == "master")
    {
        // Switches the look on where a mouse click would flip it, so repeating the action does not
        // turn it off.
        masterButton.setToggleState(true, juce::dontSendNotification);
        if (onMaster)
            onMaster();
    }
    else if (action == "sync")
    {
        if (onSync)
            onSync();
    }
    else if (action == "tempo.range")
        cycleTempoRange();
    else if (action == "pitch")
        setPitchPercent(tempoRange * (2.0 * juce::jlimit(0.0, 1.0, (double)value) - 1.0));
    else if (action == "pitch.nudge")
        setPitchPercent(pitchPercent() + 0.05 * (double)value);
    else
        return false;
    return true;
}

float DeckPanel::controlState(const juce::String& action) const
{
    if (action == "playpause" || action == "play")
        return isPlaying() ? 1.0f : 0.0f;
    if (action == "master")
        return isMaster ? 1.0f : 0.0f;
    if (action == "sync")
        return isSyncActive() ? 1.0f : 0.0f;
    if (action == "tempo.range")
        return tempoRange > 8.0 ? 1.0f : 0.0f;
    // The inverse of the "pitch" action: +4 % in a range of 8 gives (4 + 8) / 16 = 0.75, the
    // position that would set it.
    if (action == "pitch")
        return (float)juce::jlimit(0.0, 1.0, (pitchPercent() + tempoRange) / (2.0 * tempoRange));
    return 0.0f;
}

void DeckPanel::refreshFromDeck()
{
    const bool playing = isPlaying();
    if (playing != playButton.lit)
    {
        playButton.lit = playing;
        playButton.repaint();
    }
    // paint() draws the frame from this copy, so the frame and the play button show the state of
    // the same refresh.
    if (playing != playingShown)
        playingShown = playing;
    playButton.setToggleState(playing, juce::dontSendNotification);

    const auto path = juce::String::fromUTF8(deck.getCurrentTrackPath().c_str());
    // The last path component, without making a File: a streaming key is no path.
    const auto name = path.fromLastOccurrenceOf("/", false, false).upToLastOccurrenceOf(".", false, false);
    // "/music/a.b.mp3" shows as "a.b". A name that is all extension, as in "/music/.wav", would
    // leave nothing, so the full path is shown.
    titleLabel.setText(path.isEmpty() ? juce::String("no track loaded") : (name.isEmpty() ? path : name),
                       juce::dontSendNotification);
    // Adding 0 turns a negative zero into a plain one.
    pitchLabel.setText(juce::String(pitchPercent() + 0.0, 2) + " %", juce::dontSendNotification);
    repaint();
}

void DeckPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::panel);
    g.setColour(deckColour);
    g.fillRect(0, 0, getWidth(), 3);

    g.setColour(theme::textFaint);
    g.setFont(juce::Font(scaledHeight(10.0f), juce::Font::bold));
    const auto caption =
        (theme::currentMode() == theme::UiMode::pro ? "DECK Pro " : "DECK ") + juce::String(deckNumber);
    g.drawText(caption, 8, 6, 90, 12, juce::Justification::centredLeft, true);

    // Drawn last, over the colour strip: the playing frame covers two of the strip's three rows,
    // the other frame one.
    if (playingShown)
    {
        g.setColour(theme::gold);
        g.drawRect(getLocalBounds(), 2);
    }
    else
    {
        g.setColour(theme::silver);
        g.drawRect(getLocalBounds(), 1);
    }
}

void DeckPanel::resized()
{
    // The full layout's outer frame: the title row, the side column on the outer edge
    // and the transport column on the inner one. Until the rest of the panel arrives
    // the present controls close up: LOAD heads the side column, the pitch fader fills
    // it down to its readout, and PLAY sits at the foot of the transport column.
    const bool pro = theme::currentMode() == theme::UiMode::pro;
    auto area = getLocalBounds().reduced(8);
    area.removeFromTop(12);

    auto top = area.removeFromTop(36);
    top.removeFromRight(86); // tempo and key readouts
    masterButton.setBounds(top.removeFromRight(58).reduced(1, 2));
    top.removeFromRight(4);
    titleLabel.setBounds(top);
    area.removeFromTop(juce::jmin(area.getHeight(), 6));

    const int sideWidth = juce::jmin(area.getWidth(), pro ? 48 : 56);
    // Left and right decks mirror each other, which puts the fader on the outer edge of both.
    auto side = isLeftDeck() ? area.removeFromLeft(sideWidth) : area.removeFromRight(sideWidth);
    loadButton.setBounds(side.removeFromTop(22).reduced(2, 1));
    side.removeFromTop(juce::jmin(side.getHeight(), 2));
    // The readout takes its row from the bottom first, and the fader gets what is left.
    pitchLabel.setBounds(side.removeFromBottom(juce::jmin(side.getHeight(), 13)));
    pitchSlider.setBounds(side.reduced(6, 2));

    const int transportWidth = juce::jmin(area.getWidth() / 3, pro ? 64 : 72);
    auto transport = isLeftDeck() ? area.removeFromRight(transportWidth) : area.removeFromLeft(transportWidth);
    const int h = transport.getHeight() > 150 ? transport.getHeight() - 46 : transport.getHeight();
    // Sizes three circles to share the column. A height of 200 gives h = 154 and (154 - 46) / 3 =
    // 36; tall columns stop at 60 and short ones at 28, where boxIn lets the circle overhang its
    // slot.
    const int diameter = juce::jlimit(28, 60, juce::jmin((h - 46) / 3, transportWidth - 8));
    transport.removeFromBottom(juce::jmin(transport.getHeight(), 22)); // BRAKE's row
    // Slots are taken from the bottom up, 6 pixels taller than the circle, so the order of these
    // cuts is the order on screen: PLAY lowest, SYNC two slots above it.
    playButton.setBounds(
        boxIn(transport.removeFromBottom(juce::jmin(transport.getHeight(), diameter + 6)), diameter, diameter));
    transport.removeFromBottom(juce::jmin(transport.getHeight(), diameter + 6)); // CUE's slot
    syncButton.setBounds(
        boxIn(transport.removeFromBottom(juce::jmin(transport.getHeight(), diameter + 6)), diameter, diameter));
}
} // namespace zorvan
