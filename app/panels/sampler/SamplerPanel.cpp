/*
 * Turns clicks on the sampler screen into calls on the shared Sampler and shows its state back. A
 * pad press goes from padStateChanged to hit, which records, loads, stops or plays depending on
 * the armed flag and on what the sampler says about that pad. REC only sets the flag; the next pad
 * hit starts the take, and a second REC press ends it and leads on to saveRecording. Files are
 * chosen through one chooser, whose callbacks load or save and then set the status line. Twenty
 * times a second timerCallback copies the sampler's state onto the buttons, so playback or a take
 * that ends by itself shows up too.
 */
#include "app/panels/sampler/SamplerPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/sampler/Sampler.h"

namespace zorvan
{
namespace
{
// In the order of SampleSource: entry n is the source with value n and has combo id n + 1, so
// "Deck A" is entry 1, id 2 and sampleFromDeck1. Reordering one without the others would record
// the wrong source.
const char* const sourceNames[] = {"Master", "Deck A", "Deck B", "Deck C", "Deck D", "Mic 1", "Mic 2"};

// Pads count from 0 in code and from 1 on screen: pad 0 reads "1".
juce::String padNumber(int pad)
{
    return juce::String(pad + 1);
}
} // namespace

SamplerPanel::SamplerPanel(Sampler& s) : sampler(s)
{
    for (int pad = 0; pad < 8; ++pad)
    {
        auto& button = pads[(size_t)pad];
        button.setButtonText(padNumber(pad));
        button.setColour(juce::TextButton::buttonOnColourId, theme::accent);
        // Listens to state changes rather than clicks because a button's click comes on release,
        // and a pad has to sound on the press.
        button.onStateChange = [this, pad] { padStateChanged(pad); };
        // Lets a right click on a pad reach the panel's mouseDown, which otherwise hears only
        // clicks on the panel itself.
        button.addMouseListener(this, false);
        addAndMakeVisible(button);
    }

    recButton.setTooltip("record what the source below is playing onto the next empty pad");
    recButton.setColour(juce::TextButton::buttonOnColourId, theme::danger);
    recButton.onClick = [this] { toggleRecording(); };
    addAndMakeVisible(recButton);

    // Ids start at 1 because a ComboBox keeps 0 for "nothing selected".
    for (int id = 1; id <= 7; ++id)
        sourceBox.addItem(sourceNames[id - 1], id);
    sourceBox.setTooltip("what a recording listens to: a deck on its own, the mic, or the whole mix");
    sourceBox.setSelectedId(1, juce::dontSendNotification);
    sourceBox.onChange = [this]
    {
        if (!onSourceChanged)
            return;
        juce::Logger::writeToLog("sampler: source is now " + sourceBox.getText());
        onSourceChanged(sourceForComboId(sourceBox.getSelectedId()));
    };
    addAndMakeVisible(sourceBox);

    loadButton.setTooltip("put a sound on the next empty pad");
    // The pad is settled when LOAD is clicked and stays the target while the chooser is open. With
    // no empty pad left it is pad 8.
    loadButton.onClick = [this] { chooseFor(nextEmptySlot()); };
    addAndMakeVisible(loadButton);

    loopButton.setTooltip("new pads loop until stopped, rather than playing once");
    // Nothing is sent to the sampler here: hit reads the toggle when it triggers a pad, so
    // flipping it leaves a pad that is already sounding as it was.
    loopButton.setClickingTogglesState(true);
    loopButton.setColour(juce::TextButton::buttonOnColourId, theme::good);
    addAndMakeVisible(loopButton);

    stopButton.setTooltip("silence every pad");
    stopButton.setColour(juce::TextButton::buttonOnColourId, theme::danger);
    stopButton.onClick = [this] { sampler.stopAll(); };
    addAndMakeVisible(stopButton);

    level.setSliderStyle(juce::Slider::LinearHorizontal);
    level.setTextBoxStyle(juce::Slider::TextBoxRight, false, 58, 18);
    level.setTextBoxIsEditable(true);
    level.setRange(-24.0, 12.0, 0.1);
    level.setTextValueSuffix(" dB");
    level.setColour(juce::Slider::trackColourId, theme::accent);
    // Comes after setRange, since a slider limits its value to the current range, and sends no
    // notification, so opening the panel does not write the gain back.
    level.setValue(sampler.gainDb.load(), juce::dontSendNotification);
    level.onValueChange = [this] { sampler.gainDb.store((float)level.getValue()); };
    addAndMakeVisible(level);

    // One bit per feed: a mask of 5 lights Master (1) and Stream (4). applyDestinations packs the
    // same bits, so the two must change together.
    const int mask = sampler.destinations.load();
    const struct
    {
        juce::TextButton& button;
        const char* tooltip;
        int bit;
    } feeds[] = {{masterToggle, "into the room's mix", 1},
                 {boothToggle, "into the booth feed", 2},
                 {streamToggle, "out to listeners", 4}};
    for (const auto& feed : feeds)
    {
        feed.button.setTooltip(feed.tooltip);
        feed.button.setClickingTogglesState(true);
        feed.button.setColour(juce::TextButton::buttonOnColourId, theme::accent);
        feed.button.setToggleState((mask & feed.bit) != 0, juce::dontSendNotification);
        // The button has already flipped its toggle state when onClick runs, so applyDestinations
        // reads the new one.
        feed.button.onClick = [this] { applyDestinations(); };
        addAndMakeVisible(feed.button);
    }

    // Calls resized at once, so it comes after the children are set up.
    setSize(420, 300);
    startTimerHz(20);
}

SamplerPanel::~SamplerPanel()
{
    // The Timer base is destroyed after the members, so the ticks that read them are ended here
    // first.
    stopTimer();
    for (auto& pad : pads)
        pad.removeMouseListener(this);
}

SampleSource SamplerPanel::sourceForComboId(int id)
{
    // Id 6 gives value 5, sampleFromMic1; id 0, no selection, is raised to 1 and gives the master.
    return (SampleSource)(juce::jlimit(1, 7, id) - 1);
}

void SamplerPanel::setStatus(const juce::String& text)
{
    status = text;
    repaint();
}

void SamplerPanel::padStateChanged(int pad)
{
    auto& button = pads[(size_t)pad];
    const bool down = button.isDown();
    // Fires once per press, on the press; a popup-menu click belongs to onRightClick.
    // A click quicker than a repaint makes the button flash its down state after the
    // release: that is no press, so a press also needs the mouse button held.
    if (down && !padWasDown[(size_t)pad] && button.isMouseButtonDown() &&
        !juce::ModifierKeys::currentModifiers.isPopupMenu())
        hit(pad);
    // Stored even when the press was refused, so a popup-menu press is not taken for a new one at
    // a later state change.
    padWasDown[(size_t)pad] = down;
}

void SamplerPanel::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() && onRightClick)
        onRightClick();
}

// The order of the tests matters: armed comes first, so a pad that already holds a sound is
// recorded onto instead of played.
void SamplerPanel::hit(int pad)
{
    if (pad < 0 || pad >= 8)
        return;
    if (armed)
    {
        // Cleared whether or not the take starts, so after a failure the next hit plays again and
        // REC has to be pressed anew.
        armed = false;
        if (sampler.startRecording(pad))
            status = "recording onto pad " + padNumber(pad) + "...";
        else
            status = "could not record onto pad " + padNumber(pad);
        recButton.setToggleState(sampler.isRecording(), juce::dontSendNotification);
        repaint();
        return;
    }
    if (!sampler.hasSample(pad))
    {
        chooseFor(pad);
        return;
    }
    // Only a looping pad is stopped by a hit; a one-shot that is still sounding is triggered
    // again.
    if (sampler.isPlaying(pad) && sampler.isLooping(pad))
    {
        sampler.stop(pad);
        return;
    }
    sampler.setLooping(pad, loopButton.getToggleState());
    sampler.trigger(pad, 0);
}

void SamplerPanel::toggleRecording()
{
    if (sampler.isRecording())
    {
        // Read while the take is still running, since the slot is needed afterwards for the status
        // and the save.
        const int slot = sampler.recordingSlot();
        const bool captured = sampler.stopRecording();
        status =
            captured ? "recorded onto pad " + padNumber(slot) : juce::String("nothing recorded - the pad is unchanged");
        recButton.setToggleState(false, juce::dontSendNotification);
        repaint();
        if (captured)
            saveRecording(slot);
        return;
    }
    if (armed)
    {
        armed = false;
        status = "recording cancelled";
        recButton.setToggleState(false, juce::dontSendNotification);
        repaint();
        return;
    }
    // Nothing is recorded yet: hit starts the take on the pad it is given.
    armed = true;
    recButton.setToggleState(true, juce::dontSendNotification);
    setStatus("hit a pad to record onto it");
}

void SamplerPanel::saveRecording(int pad)
{
    const auto proposed = Sampler::recordingsFolder().getChildFile(
        "recording " + juce::Time::getCurrentTime().formatted("%Y-%m-%d %H-%M-%S") + ".wav");
    const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::warnAboutOverwriting;
    chooser.open(*this, {"Name this recording", proposed, "*.wav", flags},
                 [this, pad](const juce::File& file)
                 {
                     // An empty File means the chooser was cancelled.
                     if (file == juce::File())
                         status = "not saved - pad " + padNumber(pad) + " holds it until it is replaced";
                     else if (sampler.saveSlot(pad, file))
                     {
                         // Renamed only after a successful save, so a failed one leaves the pad's
                         // name alone; the next tick puts the new name on the button.
                         sampler.setName(pad, Sampler::displayNameFor(file));
                         status = "saved as " + file.getFileNameWithoutExtension();
                         juce::Logger::writeToLog("sampler: slot " + padNumber(pad) + " saved to " +
                                                  file.getFullPathName());
                     }
                     else
                         status = "could not save " + file.getFileName();
                     repaint();
                 });
}

void SamplerPanel::chooseFor(int pad)
{
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser.open(
        *this,
        {"Sound for pad " + padNumber(pad), Sampler::recordingsFolder(), "*.wav;*.aif;*.aiff;*.mp3;*.flac", flags},
        [this, pad](const juce::File& file)
        {
            if (file == juce::File())
                return;
            if (sampler.load(pad, file))
            {
                sampler.logLoaded(pad);
                status = Sampler::displayNameFor(file) + " on pad " + padNumber(pad);
            }
            else
                status = "could not read " + file.getFileName();
            repaint();
        });
}

int SamplerPanel::nextEmptySlot() const
{
    // Stops before slot 7, which is the answer whether it is empty or not.
    for (int slot = 0; slot < 7; ++slot)
        if (!sampler.hasSample(slot))
            return slot;
    return 7;
}

void SamplerPanel::applyDestinations()
{
    // Each feed has its own bit, so adding equals or-ing: Master and Stream give 1 + 4 = 5, all
    // off gives 0.
    const int mask = (masterToggle.getToggleState() ? 1 : 0) + (boothToggle.getToggleState() ? 2 : 0) +
                     (streamToggle.getToggleState() ? 4 : 0);
    sampler.destinations.exchange(mask);
}

void SamplerPanel::timerCallback()
{
    for (int pad = 0; pad < 8; ++pad)
    {
        auto& button = pads[(size_t)pad];
        button.setToggleState(sampler.isPlaying(pad), juce::dontSendNotification);
        const auto name = sampler.hasSample(pad) ? sampler.getName(pad) : juce::String();
        const auto text = name.isNotEmpty() ? name : padNumber(pad);
        if (button.getButtonText() != text)
            button.setButtonText(text);
    }

    // While armed, REC is lit with no take running, which the branch below would mistake for a
    // take that had ended. Skipping it also keeps the "hit a pad" prompt.
    if (!armed)
    {
        if (sampler.isRecording())
        {
            status = "recording pad " + juce::String(sampler.recordingSlot() + 1) + " - " +
                     juce::String(sampler.getRecordedSeconds(), 1) + "s";
            recButton.setToggleState(true, juce::dontSendNotification);
        }
        else if (recButton.getToggleState())
        {
            // The sampler ended the take itself: its 30-second buffer is full.
            recButton.setToggleState(false, juce::dontSendNotification);
            // Reached once per take, as REC has just gone dark. A take ended by toggleRecording
            // darkens REC itself and does not come here.
            sampler.stopRecording();
            status = "recording stopped at the 30 second limit";
        }
    }
    repaint();
}

void SamplerPanel::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const int W = juce::jmax(w - 20, 0);

    // Strips are cut from both ends of this row and what remains is the title's: at a width of
    // 420, 60 pixels.
    auto buttons = juce::Rectangle<int>(x + 10, y + 6, W, 20);
    recButton.setBounds(panels::cutLeft(buttons, 52));
    panels::cutLeft(buttons, 6);
    sourceBox.setBounds(panels::cutLeft(buttons, 92));
    panels::cutLeft(buttons, 10);
    stopButton.setBounds(panels::cutRight(buttons, 56));
    panels::cutRight(buttons, 6);
    loopButton.setBounds(panels::cutRight(buttons, 54));
    panels::cutRight(buttons, 6);
    loadButton.setBounds(panels::cutRight(buttons, 52));
    // The title stands in the gap between the source and the buttons, never under REC.
    titleBand = buttons.withTrimmedRight(6).withY(y + 8).withHeight(16);

    auto rest = juce::Rectangle<int>(x, y + 24, w, juce::jmax(0, h - 24));
    panels::cutTop(rest, 10);
    auto padArea = panels::cutTop(rest, 120).withX(x + 10).withWidth(W);
    std::array<juce::Rectangle<int>, 2> rows;
    rows[0] = panels::cutTop(padArea, 54);
    panels::cutTop(padArea, 12);
    rows[1] = panels::cutTop(padArea, 54);
    for (int row = 0; row < 2; ++row)
    {
        auto cells = rows[(size_t)row];
        const int rowHeight = cells.getHeight();
        for (int column = 0; column < 4; ++column)
        {
            // Each column takes its share of what is left, so rounding loses no pixels: a W of 402
            // gives 100, 100, 101 and 101.
            const int width = column == 0   ? W / 4
                              : column == 1 ? cells.getWidth() / 3
                              : column == 2 ? cells.getWidth() / 2
                                            : cells.getWidth();
            const auto cell = panels::cutLeft(cells, width);
            // A 54-pixel row gives a 36-pixel button, leaving 15 below it for the 12-pixel name
            // that paint draws.
            pads[(size_t)(row * 4 + column)].setBounds(
                cell.getX() + 3, cell.getY() + 3, juce::jmax(0, cell.getWidth() - 6), juce::jmax(0, rowHeight - 18));
        }
    }
    panels::cutTop(rest, 6);
    level.setBounds(panels::cutTop(rest, 22).withX(x + 10).withWidth(W));

    auto whole = bounds;
    auto toggles = panels::cutBottom(whole, 30);
    panels::cutLeft(toggles, 10);
    toggles = toggles.reduced(0, 4);
    masterToggle.setBounds(panels::cutLeft(toggles, 78));
    panels::cutLeft(toggles, 6);
    boothToggle.setBounds(panels::cutLeft(toggles, 78));
    panels::cutLeft(toggles, 6);
    streamToggle.setBounds(panels::cutLeft(toggles, 78));

    // Sits just above the toggles: 250 to 266 at a height of 300. In a very low panel it shrinks
    // at the top edge instead of leaving it; a height of 40 leaves 6 pixels.
    statusBand = {x + 10, juce::jmax(y, y + h - 34 - 16), W, juce::jmin(16, juce::jmax(0, h - 34))};
}

void SamplerPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);

    g.setColour(theme::text);
    g.setFont(juce::Font(theme::textHeight(13.0f), juce::Font::bold));
    g.drawFittedText("Sampler", titleBand, juce::Justification::centredLeft, 1, 0.7f);

    g.setColour(theme::accent);
    // Children are painted over the panel, so the ring lies outside the button, within the 3-pixel
    // inset that resized leaves.
    for (int pad = 0; pad < 8; ++pad)
        if (sampler.isPlaying(pad))
            g.drawRoundedRectangle(pads[(size_t)pad].getBounds().expanded(2).toFloat(), 4.0f, 2.0f);

    g.setFont(juce::Font(theme::textHeight(9.0f)));
    for (int pad = 0; pad < 8; ++pad)
    {
        const auto bounds = pads[(size_t)pad].getBounds();
        const juce::Rectangle<int> under(bounds.getX(), bounds.getBottom(), bounds.getWidth(), 12);
        const bool full = sampler.hasSample(pad);
        g.setColour(full ? theme::textDim : theme::textFaint);
        g.drawText(full ? sampler.getName(pad) : juce::String("empty"), under, juce::Justification::centred, true);
    }

    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    // The hint shows until the first status message.
    g.drawText(status.isNotEmpty() ? status : juce::String("hit a pad to play it; an empty pad asks for a sound"),
               statusBand, juce::Justification::centredLeft, true);
}
} // namespace zorvan
