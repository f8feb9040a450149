#include "app/view/PerformanceView.h"

#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/AppSettings.h"

namespace zorvan
{
namespace
{
constexpr int vocalStem = 3;
// A deck whose vocals stand above this still sings; at it or below it counts as out.
constexpr float vocalsHeard = 0.5f;

struct Labels
{
    const char* text;
    const char* tooltip;
};

constexpr Labels tabLabels[] = {
    {"PERFORMANCE", "the decks get most of the window"},
    {"LIBRARY", "the crates and the tracks get most of the window"},
    {"SAMPLER", "the sample banks"},
    {"EFFECTS", "which effect each column runs, and the microphones' effects"},
    {"VIDEO", "play a video on the projector, or close it"},
    {"SETTINGS", "everything else"},
};

constexpr Labels actionLabels[] = {
    {"AUTOMIX", "near the end of a record, the next one in the list is synced and crossfaded in"},
    {"KARAOKE", "the vocal out of every deck"},
    {"REC", "record the master output"},
    {"SAMPLER", "the sample banks"},
    {"SLICER", "the pads on both decks play the bar in slices"},
    {"AUTOPLAY", "no mixing: when a record ends, the next one in the list starts"},
};

// Each button of a row gets its text and tooltip and joins the view hidden.
template <size_t count>
void label(juce::Component& owner, std::array<juce::TextButton, count>& row, const Labels (&labels)[count])
{
    for (size_t i = 0; i < count; ++i)
    {
        row[i].setButtonText(labels[i].text);
        row[i].setTooltip(labels[i].tooltip);
        owner.addChildComponent(row[i]);
    }
}
} // namespace

void PerformanceView::buildNavTabs()
{
    label(*this, navTabs, tabLabels);
    // Square on both sides: the six read as one joined row.
    for (auto& tab : navTabs)
        tab.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    navTabs[0].onClick = [this] { setLibraryShare(0.15); };
    navTabs[1].onClick = [this] { setLibraryShare(0.85); };
    navTabs[2].onClick = [this] { showSamplerPanel(); };
    navTabs[3].onClick = [this] { showEffectsMenu(&navTabs[3]); };
    navTabs[4].onClick = [this] { showVideoMenu(&navTabs[4]); };
    navTabs[5].onClick = [this] { showSettingsPanel(); };
}

// The share is stored as it is: 0.15 and 0.85 are the ends the resizer keeps too.
void PerformanceView::setLibraryShare(double share)
{
    browserFraction = share;
    appSettings().setValue("browserFraction", share);
    appSettings().saveIfNeeded();
    resized();
    refreshZvButtons();
}

// No action button lights itself on a click: its light mirrors the engine, set by
// refreshZvButtons after the action and on every tick.
void PerformanceView::buildActionBar()
{
    label(*this, actionButtons, actionLabels);
    for (auto& button : actionButtons)
        button.setEnabled(true);
    colourActionBar();

    const auto showing = [this](juce::String (PerformanceView::*toggle)())
    {
        return [this, toggle]
        {
            setStatusMessage((this->*toggle)());
            refreshZvButtons();
        };
    };
    actionButtons[0].onClick = showing(&PerformanceView::toggleAutoMix);
    actionButtons[1].onClick = showing(&PerformanceView::toggleKaraoke);
    actionButtons[2].onClick = [this]
    {
        toggleRecording();
        refreshZvButtons();
    };
    actionButtons[3].onClick = [this] { showSamplerPanel(); };
    actionButtons[4].onClick = showing(&PerformanceView::toggleSlicer);
    actionButtons[5].onClick = showing(&PerformanceView::toggleAutoPlay);
}

// The lit colours follow the palette, which the first UI mode sets after the bar is built.
// The lit share tab takes the accent too: the look's own lit shade barely differs from
// an unlit tab.
void PerformanceView::colourActionBar()
{
    for (size_t i : {0, 1, 4, 5})
        actionButtons[i].setColour(juce::TextButton::buttonOnColourId, theme::accent);
    actionButtons[2].setColour(juce::TextButton::buttonOnColourId, theme::danger);
    for (auto& tab : navTabs)
        tab.setColour(juce::TextButton::buttonOnColourId, theme::accent);
}

bool PerformanceView::karaokeOn() const
{
    for (auto* deck : decks)
        if (deck->getStemLevel(vocalStem) > vocalsHeard)
            return false;
    return true;
}

// Every deck, shown or not and with stems or not, takes the level: a deck brought on
// screen or loaded later sings (or not) like the others.
juce::String PerformanceView::toggleKaraoke()
{
    const bool vocalsOut = !karaokeOn();
    for (auto* deck : decks)
        deck->setStemLevel(vocalStem, vocalsOut ? 0.0f : 1.0f);
    juce::Logger::writeToLog(juce::String("karaoke: ") + (vocalsOut ? "vocals out" : "vocals back"));
    return vocalsOut ? "karaoke on - vocals out on every deck" : "karaoke off - vocals back";
}

bool PerformanceView::slicerOn() const
{
    return deckPanels[0]->controlState("mode.slicer") >= 0.5f && deckPanels[1]->controlState("mode.slicer") >= 0.5f;
}

// Decks 1 and 2 only: the pair the action bar plays.
juce::String PerformanceView::toggleSlicer()
{
    const bool on = slicerOn();
    for (int n = 1; n <= 2; ++n)
        handleMidiAction("deck" + juce::String(n) + (on ? ".mode.hotcue" : ".mode.slicer"), 1.0f);
    return on ? "pads back to hot cues" : "slicer on both decks";
}
} // namespace zorvan
