/*
 * Drives the row of performance pads, whose meaning depends on padMode: hot cues, loops, stems,
 * loop roll, slicer or sampler. Mouse and controller input meet in two handlers: padPressed acts
 * at once for roll, slicer and sampler, padClicked acts on a full click for the other three, and
 * each ignores the other's modes. Roll and slicer share one held-pad state, which remembers where
 * and when the hold began so that endHeldPad can land the track afterwards. Labels, colours and
 * heldState are worked out afresh from the deck and the callbacks.
 */
#include "app/panels/deck/DeckPanel.h"

#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/sampler/Sampler.h"

#include <cmath>

namespace zorvan
{
// Lengths in beats at normal size; presses multiply them by 2 to the power of padPower. Each name
// table must stay in step with the beat table above it.
const double DeckPanel::kLoopPadBeats[padCount] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
const char* const DeckPanel::kLoopPadNames[padCount] = {"1/8", "1/4", "1/2", "1", "2", "4", "8", "16"};
const double DeckPanel::kRollBeats[padCount] = {0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0};
const char* const DeckPanel::kRollNames[padCount] = {"1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4"};

namespace
{
// The first four names follow the deck's stem indices 0 to 3, and the next two are the presets in
// stemPad. The second table serves while the deck has no separated stems.
const char* const stemNames[] = {"DRUMS", "BASS", "OTHER", "VOCAL", "ACAP", "INST", "", ""};
const char* const liveStemNames[] = {"DRUMS", "BASS", "MUSIC", "VOCAL", "ACAP", "INST", "", ""};

const char* padTooltip(DeckPanel::PadMode mode)
{
    switch (mode)
    {
    case DeckPanel::hotCue:
        return "click to set or jump, right-click to clear";
    case DeckPanel::loop:
        return "sets a loop of this many beats";
    case DeckPanel::stems:
        return "mutes a stem; ACAP leaves the vocal, INST takes it away";
    case DeckPanel::loopRoll:
        return "hold to roll, let go to land where the track would be";
    case DeckPanel::slicer:
        return "hold to loop this eighth of the current 16 beats";
    case DeckPanel::sampler:
    default:
        return "plays this sampler slot; hitting it again starts it over";
    }
}

// A held pad gets a brighter fill and black text whatever its mode asked for.
void colourPad(juce::TextButton& pad, juce::Colour fill, juce::Colour text, bool held)
{
    if (held)
    {
        fill = fill.brighter(0.7f);
        text = juce::Colours::black;
    }
    pad.setColour(juce::TextButton::buttonColourId, fill);
    pad.setColour(juce::TextButton::textColourOffId, text);
}

// Sets all four levels together, in the deck's index order: drums, bass, other, vocals.
void setStems(DeckProcessor& deck, float drums, float bass, float other, float vocals)
{
    deck.setStemLevel(0, drums);
    deck.setStemLevel(1, bass);
    deck.setStemLevel(2, other);
    deck.setStemLevel(3, vocals);
}
} // namespace

void DeckPanel::buildPads()
{
    for (int i = 0; i < padCount; ++i)
    {
        // One mouse press reaches both onStateChange and onClick; the mode decides which of them
        // acts, so a pad does not fire twice.
        auto* pad = pads.add(new PopupButton(juce::String(i + 1)));
        pad->onStateChange = [this, i] { padStateChanged(i); };
        pad->onClick = [this, i] { padClicked(i); };
        static_cast<PopupButton*>(pad)->onPopup = [this, i] { showPadMenu(i); };
        addAndMakeVisible(pad);
    }
}

void DeckPanel::setPadMode(PadMode mode)
{
    // Out-of-range modes are clamped. Mode buttons are matched by index, so their order must
    // follow the enum values.
    padMode = (PadMode)juce::jlimit(0, 5, (int)mode);
    for (int i = 0; i < modeButtons.size(); ++i)
        modeButtons[i]->setToggleState(i == padMode, juce::dontSendNotification);
    // The release checks only accept roll and slicer mode. If the hold were left open while
    // changing to another mode, letting go would no longer end its loop.
    if (heldPadActive)
        endHeldPad();
    refreshPadLabels();
    refreshFromDeck();
}

// True while a separation should be shown instead of the stem names. The progress is left
// untouched if the deck already has stems or no callback is set, so callers start it at -1; a
// negative value from the callback means there is nothing to show.
bool DeckPanel::stemProgressShown(float& progress) const
{
    if (deck.hasStemsData() || !getStemProgress)
        return false;
    progress = getStemProgress();
    return progress >= 0.0f;
}

juce::String DeckPanel::padText(int pad) const
{
    switch (padMode)
    {
    case loop:
        return kLoopPadNames[pad];
    case loopRoll:
        return kRollNames[pad];
    case stems:
    {
        if (deck.hasStemsData())
            return stemNames[pad];
        float progress = -1.0f;
        if (stemProgressShown(progress))
        {
            // While separating, the first pad carries the figure, such as 50% for 0.5 or WAIT at
            // zero, and the others go blank.
            if (pad != 0)
                return {};
            return progress > 0.0f ? juce::String((int)(progress * 100.0f)) + "%" : juce::String("WAIT");
        }
        return liveStemNames[pad];
    }
    case sampler:
    {
        // Both callbacks must be set and the pad loaded before a name is asked for; otherwise the
        // pad reads S1, S2 and so on.
        const auto name = isPadLoaded && isPadLoaded(pad) && getPadName ? getPadName(pad) : juce::String();
        return name.isNotEmpty() ? name : "S" + juce::String(pad + 1);
    }
    case hotCue:
    case slicer:
    default:
        return juce::String(pad + 1);
    }
}

void DeckPanel::refreshPadLabels()
{
    for (int i = 0; i < padCount; ++i)
    {
        pads[i]->setButtonText(padText(i));
        pads[i]->setTooltip(padTooltip(padMode));
    }
}

juce::String DeckPanel::padLabel(int pad) const
{
    if (pad < 0 || pad >= padCount)
        return {};
    return pads[pad]->getButtonText();
}

// Zero means no colour: another mode, an unset cue or a pad out of range.
juce::uint32 DeckPanel::padColour(int pad) const
{
    if (padMode != hotCue || pad < 0 || pad >= padCount)
        return 0;
    const auto cue = deck.getCue(pad);
    return cue.set ? cue.colour : 0;
}

void DeckPanel::padStateChanged(int pad)
{
    // Hover changes come here too: only a change of the down state counts, and only a
    // mouse that holds the pad: a click quicker than a repaint makes the button flash
    // its down state once more after the release, and a posted click flashes it too.
    const bool down = pads[pad]->isDown() && pads[pad]->isMouseButtonDown();
    // padShownDown follows the mouse alone. padDown is also written by padAction, so comparing
    // against that one would let a controller press hide or fake a mouse change.
    if (down == padShownDown[(size_t)pad])
        return;
    padShownDown[(size_t)pad] = down;
    padDown[(size_t)pad] = down;
    if (down)
        padPressed(pad);
    else if (heldPadActive && heldPad == pad && (padMode == loopRoll || padMode == slicer))
        endHeldPad();
}

void DeckPanel::padPressed(int pad)
{
    // Handles the modes that act on the way down; hot cue, loop and stems fall through without
    // effect.
    if (pad < 0 || pad >= padCount)
        return;
    if (padMode == loopRoll)
    {
        // A new roll replaces a held one; its landing point is the one taken first.
        const bool alreadyHeld = heldPadActive;
        // With padPower at 1, the 1/8 pad rolls 2 * 0.125 = 0.25 beats. If the deck refuses the
        // loop, the held state stays as it was.
        if (deck.setBeatLoop(std::pow(2.0, padPower) * kRollBeats[pad]))
        {
            if (!alreadyHeld)
            {
                // Position and clock are taken together, as landAfterHold later needs both.
                heldStartSeconds = positionSeconds();
                heldStartMs = now();
            }
            heldPadActive = true;
            heldPad = pad;
            refreshFromDeck();
        }
        else
            juce::Logger::writeToLog("deck " + juce::String(deckNumber) + ": loop roll needs an analysed beat grid");
    }
    else if (padMode == slicer)
        startSlice(pad);
    else if (padMode == sampler)
    {
        if (onFirePad)
            onFirePad(pad);
    }
}

void DeckPanel::padReleased(int pad)
{
    // Only the pad that owns the hold can end it. If pad 5 took over from pad 3, letting go of pad
    // 3 changes nothing.
    if (heldPadActive && heldPad == pad && (padMode == loopRoll || padMode == slicer))
        endHeldPad();
}

void DeckPanel::endHeldPad()
{
    // Ends the hold without looking at the mode, because setPadMode calls this after the mode has
    // changed. A stopped deck is not moved; a playing one lands from the position and time noted
    // at the first press.
    heldPadActive = false;
    heldPad = -1;
    deck.clearLoop();
    if (isPlaying())
        landAfterHold(heldStartSeconds, heldStartMs);
    refreshFromDeck();
}

// Splits the track into 16-beat windows counted from the first beat, and each window into eight
// slices. It returns false, leaving the outputs alone, without an analysis or a positive tempo.
bool DeckPanel::sliceBounds(int pad, double& start, double& length, double& windowStart) const
{
    const auto analysis = deck.getBeatDetection();
    if (analysis == nullptr || !(analysis->bpm > 0.0f))
        return false;
    const double window = 16.0 * 60.0 / analysis->bpm;
    length = window / 8.0;
    const double first = analysis->firstBeatSeconds;
    // At 120 bpm a window lasts 8 s and a slice 1 s. With the first beat at 0.5 and the playhead
    // at 10.5, floor(10 / 8) is 1, so the window starts at 8.5 and pad index 2 at 10.5. Ahead of
    // the first beat the floor goes negative, which picks an earlier window.
    windowStart = first + std::floor((positionSeconds() - first) / window) * window;
    start = windowStart + pad * length;
    return true;
}

void DeckPanel::startSlice(int pad)
{
    double start = 0.0, length = 0.0, windowStart = 0.0;
    if (!sliceBounds(pad, start, length, windowStart) || trackRate() <= 0.0)
    {
        juce::Logger::writeToLog("deck " + juce::String(deckNumber) + ": slicer needs an analysed beat grid");
        return;
    }
    // A window ahead of the first beat can start before zero. The loop end is derived from the
    // clamped start, so the slice keeps its full length.
    start = juce::jmax(start, 0.0);
    if (!heldPadActive)
    {
        // Must come before the seek below, or the landing would be reckoned from the slice instead
        // of from where the track was. A second slice pressed during a hold keeps the first
        // landing point.
        heldStartSeconds = positionSeconds();
        heldStartMs = now();
    }
    heldPadActive = true;
    heldPad = pad;
    seekSeconds(start);
    deck.setLoop(start, start + length);
    deck.setLoopActive(true);
    refreshFromDeck();
}

int DeckPanel::currentSlice() const
{
    double start = 0.0, length = 0.0, windowStart = 0.0;
    // For pad 0 the start equals the window start, so only the length and window matter here.
    if (!sliceBounds(0, start, length, windowStart) || !(length > 0.0))
        return -1;
    const auto s = (int)std::floor((positionSeconds() - windowStart) / length);
    // The playhead lies inside its own window, but rounding at the edges could still give an index
    // just outside, which becomes -1.
    return s >= 0 && s < padCount ? s : -1;
}

// Works with or without separated stems, as long as a track is loaded. The first four pads toggle
// one stem around 0.5, the next two set a whole mix, and the remaining ones change no level.
void DeckPanel::stemPad(int pad)
{
    const bool separated = deck.hasStemsData();
    if (!separated && !(lengthSeconds() > 0.0))
    {
        status("deck " + juce::String(deckNumber) + ": no track loaded");
        return;
    }
    if (pad < 4)
        deck.setStemLevel(pad, deck.getStemLevel(pad) > 0.5f ? 0.0f : 1.0f);
    else if (pad == 4)
        setStems(deck, 0.0f, 0.0f, 0.0f, 1.0f);
    else if (pad == 5)
        setStems(deck, 1.0f, 1.0f, 1.0f, 0.0f);
    juce::String line = "Deck " + juce::String(deckNumber) + ": stems " + (separated ? "" : "(live split) ");
    const char* names[] = {"drums ", " bass ", " other ", " vocal "};
    for (int i = 0; i < 4; ++i)
        line << names[i] << juce::String(deck.getStemLevel(i), 1);
    juce::Logger::writeToLog(line);
}

void DeckPanel::padClicked(int pad)
{
    switch (padMode)
    {
    case hotCue:
        // A set cue is jumped to, and a stopped deck is started through its play button; an unset
        // one is stored instead.
        if (deck.getCue(pad).set)
        {
            deck.jumpToCue(pad);
            if (!isPlaying())
                playButton.triggerClick();
        }
        else
            deck.setCue(pad, "");
        break;
    case loop:
        if (!deck.setBeatLoop(std::pow(2.0, padPower) * kLoopPadBeats[pad]))
            juce::Logger::writeToLog("deck " + juce::String(deckNumber) + ": beat loop needs an analysed beat grid");
        break;
    case stems:
        stemPad(pad);
        break;
    case loopRoll:
    case slicer:
    case sampler:
    default:
        // These modes have already acted in padPressed when the pad went down.
        return;
    }
    refreshFromDeck();
}

// Controller entry point, where a value above 0.5 is a press. The pad number is not checked here,
// so callers must pass a valid index.
void DeckPanel::padAction(int pad, float value)
{
    const bool press = value > 0.5f;
    padDown[(size_t)pad] = press;
    if (press)
    {
        if (padMode == loopRoll || padMode == slicer || padMode == sampler)
            padPressed(pad);
        else
            pads[pad]->triggerClick();
    }
    else if (padMode == loopRoll || padMode == slicer)
        padReleased(pad);
    refreshFromDeck();
}

bool DeckPanel::applyPadAction(const juce::String& action, float value)
{
    // Accepts only the plain form of a pad number, counted from 1. The text must match the number
    // written back, so "3" gives 3, while "03", "3x" and "0" give 0, meaning invalid.
    const auto padNumber = [](const juce::String& text)
    {
        const int n = text.getIntValue();
        return n >= 1 && n <= padCount && text == juce::String(n) ? n : 0;
    };
    // Despite its name, this action presses pad n in whatever mode is active, not only for hot
    // cues.
    if (action.startsWith("hotcue."))
    {
        const int n = padNumber(action.substring(7));
        if (n == 0)
            return false;
        padAction(n - 1, value);
        return true;
    }
    if (action.startsWith("pad.shift."))
    {
        const int n = padNumber(action.substring(10));
        if (n == 0)
            return false;
        // With shift, a press stops the slot in sampler mode and clears the cue in hot cue mode;
        // the other modes treat it as a normal press.
        if (padMode == sampler)
        {
            if (value > 0.5f && onStopPad)
                onStopPad(n - 1);
        }
        else if (padMode == hotCue)
        {
            if (value > 0.5f)
            {
                deck.clearCue(n - 1);
                refreshPadLabels();
                refreshFromDeck();
            }
        }
        else
            padAction(n - 1, value);
        return true;
    }
    if (action == "pad.param.up" || action == "pad.param.down")
    {
        // The power runs from -3 to 3, so the factor goes from 0.125 to 8. It counts for later
        // presses; a loop already running keeps its length.
        padPower = juce::jlimit(-3, 3, padPower + (action == "pad.param.up" ? 1 : -1));
        const auto factor = std::pow(2.0, padPower);
        status("deck " + juce::String(deckNumber) + ": roll and loop pads x" +
               (padPower < 0 ? juce::String(factor, 3) : juce::String((int)factor)));
        refreshPadLabels();
        return true;
    }
    if (action.startsWith("mode."))
    {
        const auto name = action.substring(5);
        // The order must match both the mode values and modeButtons, since the position found here
        // is used as the button index.
        const char* names[] = {"hotcue", "loop", "stems", "roll", "slicer", "sampler"};
        int index = padMode;
        for (int i = 0; i < 6; ++i)
            if (name == names[i])
                index = i;
        modeButtons[index]->triggerClick();
        return true;
    }
    return false;
}

// Gives 1 for a lit pad and 0 otherwise. A pad that is down counts as lit in any mode; after that
// the mode's own state decides.
float DeckPanel::heldState(int pad) const
{
    if (padDown[(size_t)pad])
        return 1.0f;
    bool on = false;
    switch (padMode)
    {
    case hotCue:
        on = deck.getCue(pad).set;
        break;
    case loop:
    {
        const auto loopState = deck.getLoop();
        // Compares with the scaled length, so a 2-beat loop lights the "2" pad at power 0 and the
        // "1" pad at power 1. The shortest length is 0.125 / 8 = 0.015625 beats, so a tolerance of
        // 0.001 cannot match two pads.
        on = loopState.active && std::abs(loopState.lengthBeats - std::pow(2.0, padPower) * kLoopPadBeats[pad]) < 0.001;
        break;
    }
    case stems:
        on = pad < 4 && deck.getStemLevel(pad) > 0.5f;
        break;
    case loopRoll:
        on = heldPadActive && heldPad == pad;
        break;
    case slicer:
        on = currentSlice() == pad;
        break;
    case sampler:
    default:
        on = isPadLoaded && isPadLoaded(pad);
        break;
    }
    return on ? 1.0f : 0.0f;
}

void DeckPanel::refreshPadColours()
{
    // The STEMS and SAMPLER texts follow the separation and the sampler.
    if (padMode == stems || padMode == sampler)
        for (int i = 0; i < padCount; ++i)
            pads[i]->setButtonText(padText(i));

    const auto loopState = deck.getLoop();
    float progress = -1.0f;
    const bool separating = padMode == stems && stemProgressShown(progress);
    // Worked out once before the loop, since the playing slice is the same for all the pads.
    const int slice = padMode == slicer ? currentSlice() : -1;
    for (int i = 0; i < padCount; ++i)
    {
        auto fill = theme::panelRaised;
        auto text = theme::text;
        switch (padMode)
        {
        case hotCue:
        {
            const auto cue = deck.getCue(i);
            if (cue.set)
            {
                fill = juce::Colour(cue.colour).withAlpha(0.85f);
                text = juce::Colours::black;
            }
            else
                text = theme::textFaint;
            break;
        }
        case loop:
            if (loopState.active &&
                std::abs(loopState.lengthBeats - std::pow(2.0, padPower) * kLoopPadBeats[i]) < 0.001)
            {
                fill = theme::accent;
                text = juce::Colours::black;
            }
            break;
        case stems:
            if (separating)
            {
                // The pads act as a progress bar in eighths: at 0.5 the first four are filled,
                // their thresholds being 0.125 to 0.5. The small allowance absorbs float rounding
                // at a threshold.
                const bool filled = progress > 0.0f && progress >= (float)(i + 1) / 8.0f - 0.001f;
                fill = filled ? theme::stems.withAlpha(0.75f) : theme::panelRaised;
                text = filled ? juce::Colours::black : theme::textFaint;
            }
            else if (i < 4 && deck.getStemLevel(i) > 0.5f)
            {
                fill = deckColour.withAlpha(0.75f);
                text = juce::Colours::black;
            }
            else
                text = i < 6 ? theme::text : theme::textFaint;
            break;
        case loopRoll:
            if (heldPadActive && heldPad == i)
            {
                fill = deckColour;
                text = juce::Colours::black;
            }
            break;
        case slicer:
            // The held slice gets the full deck colour, and the slice under the playhead a fainter
            // one when it is not the held pad.
            if (heldPadActive && heldPad == i)
            {
                fill = deckColour;
                text = juce::Colours::black;
            }
            else if (slice == i)
                fill = deckColour.withAlpha(0.35f);
            break;
        case sampler:
        default:
            text = isPadLoaded && isPadLoaded(i) ? theme::text : theme::textFaint;
            break;
        }
        colourPad(*pads[i], fill, text, padDown[(size_t)i]);
    }
}

//==============================================================================
juce::PopupMenu DeckPanel::buildPadMenu(int pad) const
{
    // Each mode uses its own range of numbers: 10 to 13 for cues, 20 to 23 for the sampler and 30
    // to 33 for stems. Number 40 is shared by the three loop modes, where it does the same thing.
    juce::PopupMenu menu;
    switch (padMode)
    {
    case hotCue:
    {
        menu.addSectionHeader("Hot cue " + juce::String(pad + 1));
        if (deck.getCue(pad).set)
        {
            menu.addItem(10, "Jump here");
            menu.addItem(11, "Move to playhead");
            menu.addItem(12, "Clear");
        }
        else
            menu.addItem(11, "Set to playhead");
        menu.addSeparator();
        menu.addItem(13, "Clear all hot cues");
        break;
    }
    case loop:
        menu.addSectionHeader("Loops");
        menu.addItem(40, "Leave the loop");
        break;
    case stems:
        menu.addSectionHeader("Stems");
        if (deck.hasStemsData())
        {
            menu.addItem(30, "All stems on");
            menu.addItem(31, "Vocal only");
            menu.addItem(32, "Instrumental");
        }
        else
            menu.addItem(33, "Separate this track...");
        break;
    case loopRoll:
        menu.addSectionHeader("Loop roll");
        menu.addItem(40, "Leave the loop");
        break;
    case slicer:
        menu.addSectionHeader("Slicer");
        menu.addItem(40, "Leave the loop");
        break;
    case sampler:
    default:
    {
        const bool loaded = isPadLoaded && isPadLoaded(pad);
        const auto name = loaded && getPadName ? getPadName(pad) : juce::String();
        menu.addSectionHeader(name.isNotEmpty() ? name : "Sampler " + juce::String(pad + 1));
        menu.addItem(20, loaded ? "Replace sample..." : "Load a sample...");
        if (loaded)
        {
            menu.addItem(21, "Loop", true, isPadLooping && isPadLooping(pad));
            menu.addSeparator();
            menu.addItem(22, "Clear");
        }
        menu.addSeparator();
        menu.addItem(23, "Show all samples...", (bool)onShowSampleBank);
        break;
    }
    }
    return menu;
}

void DeckPanel::showPadMenu(int pad)
{
    if (pad < 0 || pad >= padCount)
        return;
    // The menu outlives this call, so the callback must not rely on the panel still existing.
    juce::Component::SafePointer<DeckPanel> safe(this);
    buildPadMenu(pad).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(pads[pad]),
                                    [safe, pad](int result)
                                    {
                                        if (safe != nullptr)
                                            safe->applyPadMenuResult(pad, result);
                                    });
}

void DeckPanel::applyPadMenuResult(int pad, int result)
{
    if (pad < 0 || pad >= padCount)
        return;
    switch (result)
    {
    case 0:
        // Zero is a dismissed menu, so nothing needs redrawing.
        return;
    case 10:
        deck.jumpToCue(pad);
        break;
    case 11:
        deck.setCue(pad, "");
        break;
    case 12:
        deck.clearCue(pad);
        break;
    case 13:
        for (int i = 0; i < padCount; ++i)
            deck.clearCue(i);
        break;
    case 20:
        if (onLoadPadFile)
            openSampleChooser(pad);
        // The chooser is asynchronous and refreshes the panel from its own callback.
        return;
    case 21:
        if (onSetPadLoop && isPadLooping)
            onSetPadLoop(pad, !isPadLooping(pad));
        break;
    case 22:
        if (onClearPad)
            onClearPad(pad);
        break;
    case 23:
        if (onShowSampleBank)
            onShowSampleBank();
        break;
    case 30:
        setStems(deck, 1.0f, 1.0f, 1.0f, 1.0f);
        break;
    case 31:
        setStems(deck, 0.0f, 0.0f, 0.0f, 1.0f);
        break;
    case 32:
        setStems(deck, 1.0f, 1.0f, 1.0f, 0.0f);
        break;
    case 33:
        // Both handlers are needed, since the text that onSeparate returns goes straight to
        // onStatus.
        if (onSeparate && onStatus)
            onStatus(onSeparate());
        break;
    case 40:
        deck.setLoopActive(false);
        break;
    default:
        break;
    }
    refreshFromDeck();
}

void DeckPanel::openSampleChooser(int pad)
{
    // Held in a member because the chooser must stay alive until its callback has run; a local one
    // would be destroyed as soon as this method returned.
    fileChooser = std::make_unique<juce::FileChooser>("Load a sample into pad " + juce::String(pad + 1),
                                                      Sampler::recordingsFolder(),
                                                      "*.wav;*.aiff;*.aif;*.mp3;*.flac;*.ogg", true, false);
    juce::Component::SafePointer<DeckPanel> safe(this);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [safe, pad](const juce::FileChooser& chooser)
                             {
                                 if (safe == nullptr)
                                     return;
                                 const auto file = chooser.getResult();
                                 // A cancelled chooser gives an empty file, which fails this test.
                                 // The handler is checked again because it may have been removed
                                 // while the dialog was open.
                                 if (file.existsAsFile() && safe->onLoadPadFile)
                                     safe->onLoadPadFile(pad, file);
                                 safe->refreshFromDeck();
                             });
}
} // namespace zorvan
