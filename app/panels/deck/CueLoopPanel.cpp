/*
 * Shows one deck's eight pads and its loop buttons, and turns presses into named actions.
 * actionHook receives names such as "deck2.loop.in" with a value, and stateHook answers such names
 * with a number, where more than 0.5 means on. refresh() copies those answers to the buttons and
 * remembers what it last showed, so that only a change touches a button. A mode picked from the
 * header menu goes the same way round: it is sent as an action and shown once stateHook reports
 * it.
 */
#include "app/panels/deck/CueLoopPanel.h"

#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"

namespace zorvan
{
// The order matters: menu item i + 1 is row i, currentMode() takes the first row reported on, and
// row 0 is the fallback. The ids become part of the action names.
const CueLoopPanel::ModeRow CueLoopPanel::kModes[6] = {
    {"hotcue", "HOT CUE", 0xffff9f1a}, {"loop", "CUE LOOP", 0xff39d353}, {"stems", "STEMS", 0xff2ec4b6},
    {"roll", "ROLL", 0xff3aa0ff},      {"slicer", "SLICER", 0xffe8342c}, {"sampler", "SAMPLER", 0xffb26bff},
};

namespace
{
constexpr juce::uint32 loopColour = 0xff39d353;
}

CueLoopPanel::CueLoopPanel(int number, ActionHook action, StateHook state)
    : deckNumber(number), actionHook(std::move(action)), stateHook(std::move(state))
{
    for (int i = 0; i < 8; ++i)
    {
        const auto letter = juce::String::charToString((juce::juce_wchar)('A' + i));
        padColours[(size_t)i] = DeckProcessor::defaultCueColour(i);
        addButton(pads[(size_t)i], letter, "hotcue." + juce::String(i + 1), padColours[(size_t)i],
                  "hot cue " + letter + " - set it where the record is, or jump to it");
        padTexts[(size_t)i] = {};
        auto& pad = pads[(size_t)i];
        // Drops the click handler addButton() installed, which would send a second 1 when the
        // mouse button is let go.
        pad.onClick = nullptr;
        // Down and up each send the pad's action once; hover changes send nothing, nor
        // does the down state a button flashes after a click quicker than a repaint.
        pad.onStateChange = [this, i]
        {
            auto& p = pads[(size_t)i];
            const bool down = p.isDown() && p.isMouseButtonDown();
            if (down == padSeenDown[(size_t)i])
                return;
            // Stored before the hook runs, so a state change the hook causes doesn't send the same
            // press again.
            padSeenDown[(size_t)i] = down;
            // The name stays hotcue.N in every mode, with 1 for the press and 0 for the release.
            if (actionHook)
                actionHook(act("hotcue." + juce::String(i + 1)), down ? 1.0f : 0.0f);
        };
    }
    addButton(halveButton, "1/2X", "loop.halve", loopColour, "halve the loop");
    addButton(doubleButton, "2X", "loop.double", loopColour, "double the loop");
    addButton(inButton, "IN", "loop.in", loopColour, "loop in");
    addButton(outButton, "OUT", "loop.out", loopColour, "loop out");
    addButton(autoButton, "AUTO", "loop.auto", loopColour, "loop over the beats set here");
    addButton(exitButton, "EXIT", "loop.exit", loopColour, "leave the loop");
    startTimerHz(timerHz);
}

CueLoopPanel::~CueLoopPanel()
{
    stopTimer();
}

void CueLoopPanel::addButton(juce::TextButton& button, const juce::String& text, const juce::String& action,
                             juce::uint32 colour, const juce::String& tooltip)
{
    button.setButtonText(text);
    button.setTooltip(tooltip);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff2a2b30));
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(colour));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(colour));
    button.setColour(juce::TextButton::textColourOnId, juce::Colours::black);
    // Sends 1 for a click and no 0 after it, unlike the pads.
    button.onClick = [this, action]
    {
        if (actionHook)
            actionHook(act(action), 1.0f);
    };
    addAndMakeVisible(button);
}

// 0 to 5 are halve, double, in, out, auto and exit. Other numbers are clamped, so 9 gives EXIT.
juce::TextButton& CueLoopPanel::getLoopButton(int i)
{
    juce::TextButton* buttons[] = {&halveButton, &doubleButton, &inButton, &outButton, &autoButton, &exitButton};
    return *buttons[juce::jlimit(0, 5, i)];
}

juce::String CueLoopPanel::act(const juce::String& name) const
{
    return "deck" + juce::String(deckNumber) + "." + name;
}

// An unknown id gives the HOT CUE row, so the caller gets a label and a colour either way.
const CueLoopPanel::ModeRow& CueLoopPanel::rowFor(const juce::String& id)
{
    for (const auto& row : kModes)
        if (id == row.id)
            return row;
    return kModes[0];
}

juce::String CueLoopPanel::currentMode() const
{
    if (!stateHook)
        return "hotcue";
    for (const auto& row : kModes)
        if (stateHook(act("mode." + juce::String(row.id))) > 0.5f)
            return row.id;
    return "hotcue";
}

// At most 13 px high, the strip resized() keeps free above the pads. Painting, the click test and
// the menu's position share it, so they stay aligned.
juce::Rectangle<int> CueLoopPanel::headerArea() const
{
    auto area = getLocalBounds().reduced(4);
    area.setWidth(juce::jmax(area.getWidth(), 0));
    area.setHeight(juce::jmax(area.getHeight(), 0));
    return area.withHeight(juce::jmax(0, juce::jmin(getHeight() - 8, 13)));
}

void CueLoopPanel::refresh()
{
    if (!stateHook)
        return;
    const auto mode = currentMode();
    // paint() titles the header from shownMode, so a new mode is stored there and just that strip
    // is redrawn; the pads are updated one by one below.
    if (mode != shownMode)
    {
        shownMode = mode;
        repaint(headerArea());
    }
    const bool hotCue = mode == "hotcue";
    for (int i = 0; i < 8; ++i)
    {
        const auto action = act("hotcue." + juce::String(i + 1));
        auto& pad = pads[(size_t)i];
        // Letters A to H stand in for the hook's labels in hot cue mode and when no label hook is
        // set.
        const auto label =
            hotCue || !padLabelHook ? juce::String::charToString((juce::juce_wchar)('A' + i)) : padLabelHook(i);
        if (label != padTexts[(size_t)i])
        {
            padTexts[(size_t)i] = label;
            pad.setButtonText(label);
        }
        const bool lit = stateHook(action) > 0.5f;
        if (lit != padLit[(size_t)i])
        {
            padLit[(size_t)i] = lit;
            pad.setToggleState(lit, juce::dontSendNotification);
        }
        // Outside hot cue mode all eight pads take the mode's colour. In it the colour hook is
        // asked for each pad, and an answer of 0, or no hook, gives that pad's default.
        juce::uint32 colour = rowFor(mode).colour;
        if (hotCue)
        {
            const auto hooked = padColourHook ? padColourHook(action) : 0u;
            colour = hooked != 0 ? hooked : DeckProcessor::defaultCueColour(i);
        }
        if (colour != padColours[(size_t)i])
        {
            padColours[(size_t)i] = colour;
            pad.setColour(juce::TextButton::buttonOnColourId, juce::Colour(colour));
            pad.setColour(juce::TextButton::textColourOffId, juce::Colour(colour));
        }
    }
    const bool autoOn = stateHook(act("loop.auto")) > 0.5f;
    if (autoOn != autoLit)
    {
        autoLit = autoOn;
        autoButton.setToggleState(autoOn, juce::dontSendNotification);
    }
}

void CueLoopPanel::showModeMenu()
{
    juce::PopupMenu menu;
    const auto mode = currentMode();
    for (int i = 0; i < 6; ++i)
        menu.addItem(i + 1, kModes[i].label, true, mode == kModes[i].id);
    // The answer comes after this method has returned, and the panel may be gone by then; safe is
    // null in that case.
    juce::Component::SafePointer<CueLoopPanel> safe(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(localAreaToGlobal(headerArea())),
                       [safe](int result)
                       {
                           if (safe != nullptr)
                               safe->applyModeMenuResult(result);
                       });
}

// 0 means the menu was dismissed. 1 to 6 pick kModes[result - 1], so 3 sends mode.stems. shownMode
// isn't set here: the header follows when refresh() sees the new mode reported.
void CueLoopPanel::applyModeMenuResult(int result)
{
    if (result <= 0 || result > 6 || !actionHook)
        return;
    actionHook(act("mode." + juce::String(kModes[result - 1].id)), 1.0f);
}

void CueLoopPanel::mouseDown(const juce::MouseEvent& e)
{
    if (headerArea().contains(e.getPosition()))
        showModeMenu();
}

void CueLoopPanel::paint(juce::Graphics& g)
{
    const auto box = juce::Rectangle<float>(0.0f, 0.0f, juce::jmax(0.0f, (float)getWidth() - 1.0f),
                                            juce::jmax(0.0f, (float)getHeight() - 1.0f));
    g.setColour(theme::panel);
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(theme::outline);
    // The half pixel puts the 1 px line on whole pixels, and the box is 1 px smaller than the
    // panel so that the shifted line isn't clipped.
    g.drawRoundedRectangle(box.translated(0.5f, 0.5f), 4.0f, 1.0f);

    g.setFont(juce::Font(juce::jmax(theme::fontScale * 10.0f, 11.0f), juce::Font::bold));
    const auto& row = rowFor(shownMode);
    g.setColour(shownMode == "hotcue" ? theme::textDim : juce::Colour(row.colour));
    g.drawText(juce::String(row.label) + " " + juce::String::charToString((juce::juce_wchar)0x25be), headerArea(),
               juce::Justification::centredLeft, true);
    g.setColour(theme::textDim);
    g.drawText("LOOP", loopLabelArea, juce::Justification::centredLeft, true);
}

void CueLoopPanel::resized()
{
    auto area = getLocalBounds().reduced(4);
    area.setSize(juce::jmax(area.getWidth(), 0), juce::jmax(area.getHeight(), 0));
    const int w = area.getWidth();
    // Takes no more than is left, so a panel that is too low ends in empty areas, not negative
    // ones.
    const auto take = [&area](int n) { return area.removeFromTop(juce::jlimit(0, area.getHeight(), n)); };

    take(13);
    const int r = area.getHeight();
    // 19 is the gap of 6 and the LOOP label of 13 taken below, so pads and loop buttons share the
    // rest evenly. A panel 140 px high leaves 119 under the header: p is 50, which makes two pad
    // rows of 25, and 50 remain for three loop rows of 16.
    const int p = juce::jmin(juce::jmax(0, (r - 19) / 2), r);
    auto block = take(p);
    const int rowHeight = p / 2;
    const int column = juce::jmax(w / 4, 1);
    for (int row = 0; row < 2; ++row)
    {
        auto line = block.removeFromTop(juce::jlimit(0, block.getHeight(), rowHeight));
        for (int c = 0; c < 4; ++c)
            pads[(size_t)(row * 4 + c)].setBounds(
                line.removeFromLeft(juce::jlimit(0, line.getWidth(), column)).reduced(1));
    }
    take(6);
    loopLabelArea = take(13);
    const int l = area.getHeight();
    const int h = juce::jmax(l / 3, 1);
    juce::TextButton* rows[3][2] = {{&halveButton, &doubleButton}, {&inButton, &outButton}, {&autoButton, &exitButton}};
    for (auto& pair : rows)
    {
        auto line = take(h);
        pair[0]->setBounds(line.removeFromLeft(w / 2).reduced(1));
        pair[1]->setBounds(line.reduced(1));
    }
}
} // namespace zorvan
