/*
 * Builds a DJ mixer's controls (channel strips of two or four decks, a master column and a
 * crossfader) and keeps them in step with state held elsewhere. A moved slider or clicked cue
 * button goes out through send() under a string id; the timer reads the same ids back and moves
 * the controls to match, so changes made elsewhere show up too. The same tick polls levels and
 * repaints the meters that moved. resized() works out the rectangles for labels and meters that
 * paint() later draws, so a change of the channel count has to lay out again before it paints.
 */
#include "app/panels/mixer/ZvMixerPanel.h"

#include "app/panels/ActionReadback.h"
#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
// Dark ground of an unlit cue button; cueOrange is its text when unlit and its fill when lit.
const juce::Colour buttonBackground(0xff2a2b30);
const juce::Colour cueOrange(0xffff9f1a);

// Height in pixels of the text strip under each knob, and of the A and B row beneath the
// crossfader; resized() and paint() both count on it.
constexpr int labelHeight = 11;
// The least row height that sizing assumes, label included: 23 less the 11 of the label leaves a
// knob of 12 pixels, if the width allows it.
constexpr int minimumRowHeight = 23;

// The position in this table is the knob index used throughout: channelKnobId(), channelDefaults
// and the constructor's test for index 4 follow the same order, so a reordering has to touch them
// all.
const char* const channelLabelTexts[ZvMixerPanel::knobsPerChannel] = {"TRIM", "HI", "MID", "LOW", "FILTER"};
// Shares its order with masterKnobIds and masterDefaults; an entry moved in one has to move in the
// others.
const char* const masterLabelTexts[ZvMixerPanel::masterKnobCount] = {"MASTER", "PHONES", "CUE/MIX", "BOOTH"};
const char* const masterKnobIds[ZvMixerPanel::masterKnobCount] = {"mixer.master", "mixer.headphones",
                                                                  "mixer.headphones.mix", "mixer.booth"};
// Each value is both the position a knob starts at and the one a double-click returns it to.
constexpr float channelDefaults[ZvMixerPanel::knobsPerChannel] = {0.75f, 0.5f, 0.5f, 0.5f, 0.5f};
constexpr float masterDefaults[ZvMixerPanel::masterKnobCount] = {0.8f, 0.6f, 0.5f, 0.8f};

// Turns a deck number from 1 to 4 into an array index, pulling strays to the nearest deck: 0 gives
// index 0 and 9 gives index 3, so the accessors stay inside their arrays.
int channelIndex(int channel)
{
    return juce::jlimit(1, 4, channel) - 1;
}

juce::String channelKnobId(int channel, int index)
{
    const auto deck = "deck" + juce::String(channel);
    switch (index)
    {
    case 0:
        return "mixer." + deck + ".trim";
    case 1:
        return "mixer." + deck + ".eq.high";
    case 2:
        return "mixer." + deck + ".eq.mid";
    case 3:
        return "mixer." + deck + ".eq.low";
    default:
        return deck + ".fx.filter"; // the deck's effect unit, not the mixer
    }
}

// A grid of knobs, each with its label under it: columns and knob size for an area.
struct KnobGrid
{
    // The size is the side of the square knob alone; layOutGrid() adds the label's height to get a
    // row.
    int columns = 1;
    int size = 0;
};

// One column unless two give a larger knob, three only when they give a larger one still.
KnobGrid chooseGrid(juce::Rectangle<int> area, bool master)
{
    // Rows needed for one, two and three columns, that is the knob count divided by the columns
    // and rounded up: five channel knobs take 5, 3 or 2 rows, four master knobs 4, 2 or 2.
    static constexpr int channelRows[] = {5, 3, 2};
    static constexpr int masterRows[] = {4, 2, 2};
    const auto sizeFor = [&](int columns)
    {
        const int rows = (master ? masterRows : channelRows)[columns - 1];
        // A knob is limited by its row's height without the label and by its column's width. For a
        // channel area 90 wide and 200 high, one column gives min(40 - 11, 90) = 29, two give
        // min(66 - 11, 45) = 45 and three give min(100 - 11, 30) = 30, so two columns win.
        return std::min(std::max(minimumRowHeight, area.getHeight() / rows) - labelHeight, area.getWidth() / columns);
    };
    KnobGrid grid{1, sizeFor(1)};
    // The comparison is strict, so on a tie the grid with fewer columns stays.
    for (const int columns : {2, 3})
        if (sizeFor(columns) > grid.size)
            grid = {columns, sizeFor(columns)};
    grid.size = std::max(0, grid.size);
    return grid;
}

// Lays the knobs out in rows from the top; a row short of knobs spreads them wider, and
// rows that find no height left give their knobs none.
void layOutGrid(juce::Slider* const* knobs, juce::Rectangle<int>* labels, int count, juce::Rectangle<int> area,
                bool master)
{
    // The outer loop has no step of its own: the inner one advances `placed` once per knob, and
    // inRow is at least 1 while knobs remain, which also keeps the division by it valid.
    const auto grid = chooseGrid(area, master);
    int y = area.getY();
    for (int placed = 0; placed < count;)
    {
        // Clipping to the height left keeps y from passing the bottom of the area. Because of the
        // minimum row height the rows can ask for more than there is, and then the last ones
        // shrink, down to zero.
        const int rowHeight = std::max(0, std::min(grid.size + labelHeight, area.getBottom() - y));
        const int inRow = std::min(grid.columns, count - placed);
        // Divides by the knobs really in this row. Five knobs in two columns fall as 2, 2 and 1,
        // and the last one is centred across the whole width.
        const int cellWidth = area.getWidth() / inRow;
        const int knobHeight = std::max(0, rowHeight - labelHeight);
        for (int cell = 0; cell < inRow; ++cell, ++placed)
        {
            const juce::Rectangle<int> above(area.getX() + cell * cellWidth, y, std::max(0, cellWidth), knobHeight);
            // The grid size caps the side, so a knob in a wider, short row is no bigger than the
            // others.
            const int side = std::max(0, std::min({cellWidth, grid.size, knobHeight}));
            knobs[placed]->setBounds(juce::Rectangle<int>(side, side).withCentre(above.getCentre()));
            // The label gets what the knob leaves of the row: 11 pixels normally, or the whole row
            // when it is lower than that, the knob then having no height.
            labels[placed] =
                juce::Rectangle<int>(above.getX(), above.getBottom(), above.getWidth(), rowHeight - knobHeight);
        }
        y += rowHeight;
    }
}
} // namespace

// Builds all four decks whatever the view shows; the last two are hidden rather than created on
// demand, so switching the view keeps their controls and handlers.
ZvMixerPanel::ZvMixerPanel(Act act, Read read, Levels levels)
    : actCallback(std::move(act)), readCallback(std::move(read)), levelsCallback(std::move(levels))
{
    for (int channel = 1; channel <= 4; ++channel)
    {
        const int c = channel - 1;
        for (int k = 0; k < knobsPerChannel; ++k)
        {
            const auto id = channelKnobId(channel, k);
            // Ids lie in one flat array, five per deck: deck 3's MID knob is at 2 * 5 + 2 = 12.
            // readBack(), knobId() and the label rectangles use the same formula.
            channelIds[(size_t)(c * knobsPerChannel + k)] = id;
            const juce::String label(channelLabelTexts[k]);
            // The filter, index 4, takes the deck's colour, the other knobs silver.
            addKnob(channelKnobs[(size_t)c][(size_t)k], id, channelDefaults[k],
                    k == 4 ? panels::deckColour(channel) : theme::silver,
                    label.toLowerCase() + " on deck " + juce::String(channel) + " - double-click to centre");
        }

        auto& fader = faders[(size_t)c];
        const auto volumeId = "mixer.deck" + juce::String(channel) + ".volume";
        fader.setSliderStyle(juce::Slider::LinearVertical);
        fader.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        fader.setRange(0.0, 1.0, 0.0);
        // Set without notification, so building the panel sends no volume to the callback.
        fader.setValue(1.0, juce::dontSendNotification);
        fader.setColour(juce::Slider::thumbColourId, panels::deckColour(channel));
        fader.setColour(juce::Slider::backgroundColourId, juce::Colours::black);
        fader.setTooltip("channel fader, deck " + juce::String(channel));
        // The handler refers to the fader inside the panel's own array, so it must not outlive the
        // panel, and it holds its own copy of the id because the local string ends with this loop
        // pass.
        fader.onValueChange = [this, &fader, volumeId] { send(volumeId, (float)fader.getValue()); };
        addAndMakeVisible(fader);

        auto& cue = cueButtons[(size_t)c];
        const auto cueId = "mixer.deck" + juce::String(channel) + ".cue";
        cue.setButtonText("CUE");
        cue.setTooltip("hear deck " + juce::String(channel) + " in the headphones");
        cue.setColour(juce::TextButton::buttonColourId, buttonBackground);
        cue.setColour(juce::TextButton::buttonOnColourId, cueOrange);
        cue.setColour(juce::TextButton::textColourOffId, cueOrange);
        cue.setColour(juce::TextButton::textColourOnId, juce::Colours::black);
        cue.setClickingTogglesState(false); // lit by the read-back
        // Sends 1 on each click, whether the button is lit or not; its light changes when
        // readBack() next runs.
        cue.onClick = [this, cueId] { send(cueId, 1.0f); };
        addAndMakeVisible(cue);
    }

    for (int k = 0; k < masterKnobCount; ++k)
    {
        masterIds[(size_t)k] = masterKnobIds[k];
        addKnob(masterKnobs[(size_t)k], masterKnobIds[k], masterDefaults[k], theme::accent,
                juce::String(masterLabelTexts[k]).toLowerCase());
    }

    crossfaderSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    crossfaderSlider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    crossfaderSlider.setRange(0.0, 1.0, 0.0);
    crossfaderSlider.setValue(0.5, juce::dontSendNotification);
    crossfaderSlider.setDoubleClickReturnValue(true, 0.5);
    crossfaderSlider.setColour(juce::Slider::thumbColourId, theme::text);
    crossfaderSlider.setColour(juce::Slider::backgroundColourId, juce::Colours::black);
    crossfaderSlider.setTooltip("crossfader - double-click to centre");
    crossfaderSlider.onValueChange = [this] { send("mixer.crossfader", (float)crossfaderSlider.getValue()); };
    addAndMakeVisible(crossfaderSlider);

    // Has to come after the loop, since addAndMakeVisible() has just shown decks 3 and 4 and this
    // hides them again.
    setFourChannels(false);
    // Started last, when every control and id that a tick touches is in place.
    startTimerHz(timerHz);
}

ZvMixerPanel::~ZvMixerPanel()
{
    // Ends the ticks before the controls and callbacks they use are destroyed.
    stopTimer();
}

// Sets up a rotary knob from 0 to 1 with an interval of 0, meaning no snapping to steps. The
// default is applied silently, and the handler captures the id by value because the parameter is
// only a reference to the caller's string.
void ZvMixerPanel::addKnob(juce::Slider& knob, const juce::String& id, float defaultValue, juce::Colour colour,
                           const juce::String& tooltip)
{
    knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    knob.setRange(0.0, 1.0, 0.0);
    knob.setValue(defaultValue, juce::dontSendNotification);
    knob.setDoubleClickReturnValue(true, defaultValue);
    knob.setColour(juce::Slider::rotarySliderFillColourId, colour);
    knob.setColour(juce::Slider::rotarySliderOutlineColourId, theme::outline);
    knob.setColour(juce::Slider::thumbColourId, theme::text);
    knob.setTooltip(tooltip);
    knob.onValueChange = [this, &knob, id] { send(id, (float)knob.getValue()); };
    addAndMakeVisible(knob);
}

void ZvMixerPanel::send(const juce::String& id, float value) const
{
    // An empty std::function throws when called, so a panel built without this callback just drops
    // the change.
    if (actCallback)
        actCallback(id, value);
}

// Both arguments are clamped, so a reference always comes back: knob(0, 9) is deck 1's filter.
juce::Slider& ZvMixerPanel::knob(int channel, int index)
{
    return channelKnobs[(size_t)channelIndex(channel)][(size_t)juce::jlimit(0, knobsPerChannel - 1, index)];
}

juce::Slider& ZvMixerPanel::fader(int channel)
{
    return faders[(size_t)channelIndex(channel)];
}

juce::TextButton& ZvMixerPanel::cueButton(int channel)
{
    return cueButtons[(size_t)channelIndex(channel)];
}

juce::Slider& ZvMixerPanel::masterKnob(int index)
{
    return masterKnobs[(size_t)juce::jlimit(0, masterKnobCount - 1, index)];
}

juce::String ZvMixerPanel::knobId(int channel, int index) const
{
    return channelIds[(size_t)(channelIndex(channel) * knobsPerChannel + juce::jlimit(0, knobsPerChannel - 1, index))];
}

// Empty for decks 3 and 4 in the two-channel view, where setFourChannels() clears them and
// resized() leaves them alone.
juce::Rectangle<int> ZvMixerPanel::meterArea(int channel) const
{
    return meters[(size_t)channelIndex(channel)];
}

juce::Rectangle<int> ZvMixerPanel::knobLabelArea(int channel, int index) const
{
    return channelLabels[(size_t)(channelIndex(channel) * knobsPerChannel +
                                  juce::jlimit(0, knobsPerChannel - 1, index))];
}

juce::Rectangle<int> ZvMixerPanel::masterLabelArea(int index) const
{
    return masterLabels[(size_t)juce::jlimit(0, masterKnobCount - 1, index)];
}

// The level last drawn, which can differ from the latest reading by up to meterStep.
float ZvMixerPanel::shownLevel(int channel) const
{
    return shownLevels[(size_t)channelIndex(channel)];
}

bool ZvMixerPanel::isSegmentLit(float level, int segment)
{
    // Segments count from 1, and the factor lights the top one at a level of 0.95, short of full
    // scale; the others scale with it, so a segment halfway up lights at 0.475.
    return level >= 0.95f * (float)segment / (float)meterSegments;
}

void ZvMixerPanel::setFourChannels(bool four)
{
    fourChannels = four;
    for (int c = 2; c < 4; ++c)
    {
        for (auto& k : channelKnobs[(size_t)c])
            k.setVisible(four);
        faders[(size_t)c].setVisible(four);
        cueButtons[(size_t)c].setVisible(four);
        // An empty rectangle marks a meter as not shown, and paint() skips it; in the four-channel
        // view the resized() below fills it in again.
        meters[(size_t)c] = {};
    }
    // Called directly because the panel's own size has not changed, so JUCE would not ask for a
    // new layout.
    resized();
    repaint();
}

void ZvMixerPanel::timerCallback()
{
    readBack();
    followLevels();
}

void ZvMixerPanel::readBack()
{
    // Without a read callback the controls stay where the user or the defaults put them.
    if (!readCallback)
        return;
    // A control under the mouse is not even asked: the hand that holds it decides.
    const auto follow = [this](juce::Slider& slider, const juce::String& id)
    {
        if (!slider.isMouseButtonDown())
            panels::followReadback(slider, (double)readCallback(id));
    };
    // Hidden decks are not polled; after a switch to four channels they catch up on the next tick.
    for (int channel = 1; channel <= shownChannels(); ++channel)
    {
        const int c = channel - 1;
        for (int k = 0; k < knobsPerChannel; ++k)
            follow(channelKnobs[(size_t)c][(size_t)k], channelIds[(size_t)(c * knobsPerChannel + k)]);
        follow(faders[(size_t)c], "mixer.deck" + juce::String(channel) + ".volume");
        // Needs no check for a held mouse, since a click does not toggle the button and there is
        // no drag to fight with.
        panels::lightFromReadback(cueButtons[(size_t)c], readCallback("mixer.deck" + juce::String(channel) + ".cue"));
    }
    for (int k = 0; k < masterKnobCount; ++k)
        follow(masterKnobs[(size_t)k], masterIds[(size_t)k]);
    follow(crossfaderSlider, "mixer.crossfader");
}

void ZvMixerPanel::followLevels()
{
    if (!levelsCallback)
        return;
    for (int channel = 1; channel <= shownChannels(); ++channel)
    {
        // Zeroed for each channel, so a callback that writes nothing reads as silence and not as
        // the previous deck's level.
        float left = 0.0f, right = 0.0f;
        levelsCallback(channel, left, right);
        // The louder side drives the meter. A NaN must not get through: every comparison with it
        // is false, so the test below would store it and repaint on each tick.
        const float level = std::max(std::isfinite(left) ? left : 0.0f, std::isfinite(right) ? right : 0.0f);
        auto& shown = shownLevels[(size_t)(channel - 1)];
        // Compares with the level on screen and not with the last reading, so a slow drift of tiny
        // changes adds up until it passes the step and is drawn.
        if (std::abs(level - shown) <= meterStep)
            continue;
        shown = level;
        repaint(meters[(size_t)(channel - 1)]);
    }
}

void ZvMixerPanel::resized()
{
    const int width = getWidth(), height = getHeight();
    const int inner = std::max(0, width - 16);
    const int channels = shownChannels();
    // The master column takes one share of the width beside the channels, held between 46 and 76
    // pixels. At a width of 400, inner is 384: two channels give 96, cut to 76, and groups of 154;
    // four give 64 and groups of 160.
    const int masterWidth = std::min(76, std::max(46, inner / (channels + 2)));
    const int groupWidth = std::max(0, (inner - masterWidth) / 2);
    const int stripTop = 6;
    // The 51 is the 6 above the strips plus 45 at the bottom for the crossfader and its letters.
    const int stripHeight = std::max(0, height - 51);

    // The top works out at height - 39 and the bottom at height - 19: 6 pixels below the strips
    // and 2 above the row of letters that paint() draws.
    crossfaderSlider.setBounds(26, height - 6 - labelHeight - 24 + 2, std::max(0, width - 52), 20);

    // The part of a strip for cue button, fader and meter. It is 70 for low strips, then a third,
    // which is also 70 at 210 so nothing jumps, and stops growing at 150. A strip of 300 gives it
    // 100 and the knobs 200.
    const int lowerHeight = stripHeight < 210 ? 70 : std::min(stripHeight / 3, 150);
    const int knobAreaHeight = std::max(0, stripHeight - lowerHeight);

    const auto layOutStrip = [&](int channel, juce::Rectangle<int> strip)
    {
        const int c = channel - 1;
        // layOutGrid() takes pointers so that it can serve both a deck's knobs and the master's.
        juce::Slider* knobs[knobsPerChannel];
        for (int k = 0; k < knobsPerChannel; ++k)
            knobs[k] = &channelKnobs[(size_t)c][(size_t)k];
        auto lower = strip;
        const auto knobArea = panels::cutTop(lower, knobAreaHeight);
        layOutGrid(knobs, &channelLabels[(size_t)(c * knobsPerChannel)], knobsPerChannel, knobArea, false);

        // At most 16 pixels high, and less, down to none, when the lower part runs short.
        const juce::Rectangle<int> cue(lower.getX() + 4, lower.getY() + 1, std::max(0, lower.getWidth() - 8),
                                       std::max(0, std::min(lower.getHeight(), 18) - 2));
        cueButtons[(size_t)c].setBounds(cue);

        // The meter stands on the side that faces the master column.
        const int restTop = std::min(cue.getBottom() + 4, lower.getBottom());
        // restTop was held to the bottom of the strip, so this height cannot go negative. With a
        // lower part of 100 the cue button ends at 17, the rest starts at 21 and the fader gets
        // 79.
        const juce::Rectangle<int> rest(lower.getX(), restTop, lower.getWidth(), lower.getBottom() - restTop);
        const bool meterOnRight = channel == 1 || channel == 3;
        const int meterX = (meterOnRight ? strip.getRight() - 8 : strip.getX()) + 2;
        meters[(size_t)c] = juce::Rectangle<int>(meterX, rest.getY() + 2, 8, std::max(0, rest.getHeight() - 4));
        // Taking the meter's 8 pixels off its side first centres the fader in what is left, not in
        // the whole strip.
        const auto faderSpace = meterOnRight ? rest.withTrimmedRight(std::min(8, rest.getWidth()))
                                             : rest.withTrimmedLeft(std::min(8, rest.getWidth()));
        const int faderWidth = std::max(0, std::min(30, strip.getWidth() - 8));
        faders[(size_t)c].setBounds(
            juce::Rectangle<int>(faderWidth, rest.getHeight()).withCentre(faderSpace.getCentre()).withY(rest.getY()));
    };

    const int leftX = 8, masterX = leftX + groupWidth, rightX = masterX + masterWidth;
    if (channels == 2)
    {
        layOutStrip(1, {leftX, stripTop, groupWidth, stripHeight});
        layOutStrip(2, {rightX, stripTop, groupWidth, stripHeight});
    }
    else
    {
        // Two pixels come off each strip to make the gap of 4 between them: a group of 160 holds
        // 78 + 4 + 78.
        const int stripWidth = std::max(0, groupWidth / 2 - 2);
        // From left to right the decks stand 3, 1, master, 2, 4, so decks 1 and 2 stay next to the
        // master column in both views.
        layOutStrip(3, {leftX, stripTop, stripWidth, stripHeight});
        layOutStrip(1, {leftX + stripWidth + 4, stripTop, stripWidth, stripHeight});
        layOutStrip(2, {rightX, stripTop, stripWidth, stripHeight});
        layOutStrip(4, {rightX + stripWidth + 4, stripTop, stripWidth, stripHeight});
    }

    juce::Slider* masters[masterKnobCount];
    for (int k = 0; k < masterKnobCount; ++k)
        masters[k] = &masterKnobs[(size_t)k];
    // Given the same height as the channels' knob areas, so the master knobs end level with them;
    // the column's lower part stays empty.
    layOutGrid(masters, masterLabels.data(), masterKnobCount, {masterX, stripTop, masterWidth, knobAreaHeight}, true);
}

void ZvMixerPanel::paint(juce::Graphics& g)
{
    panels::paintPanelBody(g, getLocalBounds().toFloat());

    g.setFont(juce::Font(theme::textHeight(9.0f), juce::Font::bold));
    g.setColour(theme::textDim);
    const auto label = [&g](const juce::String& text, juce::Rectangle<int> area)
    {
        // Areas are empty when a row found no height; otherwise the text keeps to one line and may
        // be squeezed to 60 percent of its width before it is cut short.
        if (!area.isEmpty())
            g.drawFittedText(text, area, juce::Justification::centred, 1, 0.6f);
    };
    // Stops at the shown channels because label rectangles, unlike meters, are not cleared when
    // decks 3 and 4 are hidden.
    for (int c = 0; c < shownChannels(); ++c)
        for (int k = 0; k < knobsPerChannel; ++k)
            label(channelLabelTexts[k], channelLabels[(size_t)(c * knobsPerChannel + k)]);
    for (int k = 0; k < masterKnobCount; ++k)
        label(masterLabelTexts[k], masterLabels[(size_t)k]);

    for (int c = 0; c < shownChannels(); ++c)
        if (!meters[(size_t)c].isEmpty())
            paintMeter(g, meters[(size_t)c], shownLevels[(size_t)c]);

    g.setFont(juce::Font(theme::textHeight(10.0f), juce::Font::bold));
    g.setColour(theme::textDim);
    // Matches the bottom margin that resized() leaves under the crossfader; the two have to change
    // together.
    const int rowY = getHeight() - 6 - labelHeight;
    g.drawText("A", juce::Rectangle<int>(8, rowY, 20, labelHeight), juce::Justification::centredLeft, false);
    g.drawText("B", juce::Rectangle<int>(getWidth() - 28, rowY, 20, labelHeight), juce::Justification::centredRight,
               false);
}

void ZvMixerPanel::paintMeter(juce::Graphics& g, juce::Rectangle<int> area, float level) const
{
    g.setColour(juce::Colours::black);
    g.fillRect(area);
    const auto meter = area.toFloat();
    const float pitch = meter.getHeight() / (float)meterSegments;
    for (int k = 1; k <= meterSegments; ++k)
    {
        // Green-to-red style zones by position: segments 1 to 10, 11 to 13, then the rest. Unlit
        // segments keep a faint tint of their colour, so the scale stays readable in silence.
        const auto colour = k <= 10 ? theme::good : k <= 13 ? theme::accent : theme::danger;
        g.setColour(isSegmentLit(level, k) ? colour : colour.withAlpha(0.12f));
        // Segment 1 is at the bottom. Each fills the middle 60 percent of its pitch: at a pitch of
        // 5 pixels, segment 1 runs from 1 to 4 pixels above the meter's foot, leaving 2 between
        // neighbours.
        g.fillRect(juce::Rectangle<float>(meter.getX(), meter.getBottom() - (float)k * pitch + 0.2f * pitch,
                                          meter.getWidth(), 0.6f * pitch));
    }
}
} // namespace zorvan
