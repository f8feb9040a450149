/*
 * Runs the broadcast side of the view: the destinations window, the password prompt, and the two
 * GO LIVE buttons with their menu. A station is known throughout by its index in the destination
 * list, which is read from the settings afresh whenever it is needed. A click on GO LIVE ends a
 * running broadcast, opens the window or the station menu, asks for a missing password, or goes
 * live. After a change to the list the code writes it first and then calls reloadStations. The
 * hooks may be unset, so each is tested or given a fallback.
 */
#include "app/panels/PanelWindow.h"
#include "app/panels/broadcast/BroadcastPanel.h"
#include "app/theme/Theme.h"
#include "app/view/PerformanceView.h"
#include "engine/broadcast/BroadcastServer.h"
#include "engine/foundation/AppSettings.h"
#include "engine/mixer/MixerGraph.h"

namespace zorvan
{
namespace
{
using Stations = BroadcastServer::DestinationList;

constexpr juce::juce_wchar hiddenCharacter = 0x25cf; // a black circle per character

enum GoLiveItem
{
    goLiveNow = 1,
    openDestinations = 2,
    firstStation = 100,
};

// A station counts as set up once it has a host; the GO LIVE click and its menu pass over the
// others.
bool isSetUp(const BroadcastServer::Destination& station)
{
    return station.host.isNotEmpty();
}

// Decides the wording only: an RTMP station's secret is called a stream key, any other's a
// password.
bool isRtmp(const BroadcastServer::Destination& station)
{
    return station.type == BroadcastServer::DestinationType::rtmp;
}
} // namespace

//==============================================================================
// The password editor with an eye at its right that shows or hides what was typed.
class PerformanceView::PasswordField : public juce::Component
{
public:
    class Eye : public juce::Button
    {
    public:
        Eye() : juce::Button("show password") {}

        void paintButton(juce::Graphics& g, bool highlighted, bool down) override
        {
            const auto area = getLocalBounds().toFloat().reduced(1.0f);
            // Too small to draw in, as when the field has been squeezed to almost nothing.
            if (area.getWidth() < 8.0f || area.getHeight() < 8.0f)
                return;
            g.setColour(highlighted || down ? theme::panelRaised.brighter(0.15f) : theme::panelRaised);
            g.fillRoundedRectangle(area, 3.0f);
            g.setColour(theme::outline);
            g.drawRoundedRectangle(area, 3.0f, 1.0f);

            const bool on = getToggleState();
            const auto eye =
                juce::Rectangle<float>(area.getWidth() * 0.64f, area.getHeight() * 0.36f).withCentre(area.getCentre());
            juce::Path outline;
            outline.startNewSubPath(eye.getX(), eye.getCentreY());
            // Two curves between the corners form the lids. A quadratic curve rises halfway to its
            // control point, so with the point 1.05 eye heights from the centre line the lid peaks
            // at 0.525, just past the edge of the eye rectangle.
            outline.quadraticTo(eye.getCentreX(), eye.getY() - 0.55f * eye.getHeight(), eye.getRight(),
                                eye.getCentreY());
            outline.quadraticTo(eye.getCentreX(), eye.getBottom() + 0.55f * eye.getHeight(), eye.getX(),
                                eye.getCentreY());
            g.setColour(on ? theme::accent : theme::text);
            g.strokePath(outline, juce::PathStrokeType(1.4f));
            const float pupil = 0.75f * eye.getHeight();
            g.fillEllipse(juce::Rectangle<float>(pupil, pupil).withCentre(eye.getCentre()));
            // The stroke through the eye appears while the password is visible, when the next
            // press hides it.
            if (on)
                g.drawLine(eye.getX() + 1.0f, eye.getBottom() + 3.0f, eye.getRight() - 1.0f, eye.getY() - 3.0f, 1.6f);
        }
    };

    PasswordField()
    {
        editor.setPasswordCharacter(hiddenCharacter);
        // Return and Escape must pass through the editor to reach the prompt, where they are the
        // shortcuts of Save and Cancel.
        editor.setEscapeAndReturnKeysConsumed(false);
        editor.setFont(juce::Font(theme::textHeight(14.0f)));
        addAndMakeVisible(editor);

        eye.setClickingTogglesState(true);
        eye.setTooltip("show the password");
        eye.onClick = [this]
        {
            const bool shown = eye.getToggleState();
            // A password character of 0 makes the editor show plain text.
            editor.setPasswordCharacter(shown ? 0 : hiddenCharacter);
            eye.setTooltip(shown ? "hide the password" : "show the password");
            // The click may take the focus to the eye; giving it back lets typing go on.
            editor.grabKeyboardFocus();
        };
        addAndMakeVisible(eye);
        setSize(340, 28);
    }

    void resized() override
    {
        const int w = getWidth(), h = getHeight();
        // At the starting size of 340 by 28 the eye is 34 wide and the editor gets 340 - 34 - 4 =
        // 302. In a very narrow field the eye takes the whole width and the editor's is held at 0.
        const int eyeWidth = juce::jmin(w, h + 6);
        eye.setBounds(w - eyeWidth, 0, eyeWidth, h);
        editor.setBounds(0, 0, juce::jmax(w - eyeWidth - 4, 0), h);
    }

    juce::TextEditor editor;
    Eye eye;
};

// Lives here because deleting needs the complete class, which is defined only in this source file.
void PerformanceView::PasswordFieldDeleter::operator()(PasswordField* field) const
{
    delete field;
}

//==============================================================================
void PerformanceView::showBroadcastPanel()
{
    if (bringForward(broadcastDialog))
        return;
    auto panel = std::make_unique<BroadcastPanel>();
    // The window dies before the view (closePanelWindows), so the hooks may hold it.
    panel->isStationLive = [this](int station) { return askHook(isStationLive, false, station); };
    // Each hook is asked when the panel calls, not when the window opens, so one that is set or
    // replaced later still counts.
    panel->stationStatus = [this](int station) { return askHook(stationStatus, juce::String(), station); };
    panel->setStationLive = [this](int station, bool on)
    {
        if (setStationLive)
            setStationLive(station, on);
    };
    panel->goLive = [this]
    {
        const auto text = askHook(goLive, juce::String());
        setStatusMessage(text);
        return text;
    };
    panel->stopLive = [this]
    {
        const auto text = askHook(stopLive, juce::String());
        setStatusMessage(text);
        return text;
    };
    panel->editStationPassword = [this](int station) { promptForSourcePassword(station); };
    panel->hasStationPassword = [this](int station) { return askHook(hasStationPassword, false, station); };
    panel->streamLevelChanged = [this](float dB)
    {
        mixer->broadcastLevelDb.store(juce::jlimit(-24.0f, 0.0f, dB));
        // The settings file writes it with its own delayed save.
        appSettings().setValue("broadcastLevelDb", dB);
    };
    panel->destinationsChanged = [this](const std::vector<BroadcastServer::Destination>&)
    {
        // The panel has already written the list to the settings.
        if (reloadStations)
            reloadStations();
    };
    // The level shown comes from the mixer's live value, not from the settings.
    panel->setStreamLevel(mixer->broadcastLevelDb.load());
    // The release hands the panel over to the window as its content; getBroadcastPanel finds it
    // again from there.
    broadcastDialog = new PanelWindow("Broadcast destinations", panel.release(), *this, false);
}

// Null while the window is closed, so callers test the result before they refresh the panel.
BroadcastPanel* PerformanceView::getBroadcastPanel() const
{
    return broadcastDialog != nullptr ? dynamic_cast<BroadcastPanel*>(broadcastDialog->getContentComponent()) : nullptr;
}

//==============================================================================
void PerformanceView::promptForSourcePassword(int station)
{
    // Kept for passwordPromptClosed, which runs much later and has to know whose secret was typed.
    // A negative value means the general source password.
    passwordStation = station;
    juce::String heading = "Source password", detail;
    if (station >= 0)
    {
        const auto stations = BroadcastServer::readDestinationsFromSettings();
        // An index past the end of the list keeps the plain heading without a station description.
        if ((size_t)station < stations.size())
        {
            detail = stations[(size_t)station].describe();
            if (isRtmp(stations[(size_t)station]))
                heading = "Stream key";
        }
    }
    const auto title = detail.isEmpty() ? heading : heading + " - " + detail;

    // A prompt still open goes without storing anything.
    passwordPrompt.reset();
    passwordPrompt = std::make_unique<juce::AlertWindow>(
        title,
        "Saved encrypted on this computer for this station, not in the settings file. Press the eye to see it. "
        "Leave empty to forget it.",
        juce::MessageBoxIconType::NoIcon);
    // The window does not own its custom component, so the old field is freed only now, after the
    // old window that displayed it is gone.
    passwordField.reset(new PasswordField());
    // Filling in a stored password sends no change notification. The text is selected below, so
    // typing replaces it at once.
    if (station >= 0 && stationPassword)
        passwordField->editor.setText(stationPassword(station), juce::dontSendNotification);
    passwordPrompt->addCustomComponent(passwordField.get());
    passwordPrompt->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
    passwordPrompt->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // The one modal window of the view: it waits for a password and nothing else. It
    // runs without a nested message loop and is not deleted on dismissal: the view
    // deletes it with its field once the answer is taken.
    passwordPrompt->enterModalState(true,
                                    juce::ModalCallbackFunction::create(
                                        [view = juce::Component::SafePointer<PerformanceView>(this)](int result)
                                        {
                                            if (view != nullptr)
                                                view->passwordPromptClosed(result);
                                        }),
                                    false);
    passwordField->editor.grabKeyboardFocus();
    passwordField->editor.selectAll();
}

void PerformanceView::passwordPromptClosed(int result)
{
    // A prompt replaced by a newer one answers too (cancelled) once it is gone; the
    // newer one, still waiting, is not the one that closed.
    if (passwordPrompt == nullptr || passwordPrompt->isCurrentlyModal(false))
        return;
    // The text leaves the editor here and goes only to the secret store.
    auto secret = passwordField->editor.getText();
    // The text is copied out before this point because the editor goes away with the field. The
    // window is destroyed first, then the field it displays.
    passwordField->editor.clear();
    passwordPrompt.reset();
    passwordField.reset();
    // Only Save returns 1; Cancel and any other way out store nothing. An empty text that was
    // saved does go on to the store hook, as the prompt offers.
    if (result != 1)
        return;

    if (passwordStation >= 0 && storeStationPassword)
    {
        setStatusMessage(storeStationPassword(passwordStation, secret));
        if (auto* panel = getBroadcastPanel())
            panel->refresh();
    }
    else if (storeSourcePassword)
    {
        // Reached with the station -1 that the audio menu passes for its source password.
        setStatusMessage(storeSourcePassword(secret));
    }
    // Drops the local copy as soon as the hook has had it.
    secret.clear();
}

juce::TextEditor* PerformanceView::getPasswordEditor() const
{
    return passwordField != nullptr ? &passwordField->editor : nullptr;
}

juce::Button* PerformanceView::getPasswordEye() const
{
    return passwordField != nullptr ? &passwordField->eye : nullptr;
}

//==============================================================================
void PerformanceView::buildGoLiveButtons()
{
    // Both buttons share one handler, and each passes itself along so that the station menu opens
    // at the one that was clicked.
    for (auto* button : {&goLiveButton, &zvGoLiveButton})
    {
        button->setTooltip("go live on your broadcast stations - END LIVE takes them all off air");
        button->setColour(juce::TextButton::buttonOnColourId, theme::danger);
        button->onClick = [this, button] { goLiveClicked(button); };
    }
    addAndMakeVisible(goLiveButton);
    // Shown only by the alternative layout.
    addChildComponent(zvGoLiveButton);
}

// Turns the counts into text and light without touching a button. With 3 wanted and 1 live it
// gives END LIVE, lit, "on air on 1 of 3"; with 2 wanted and none live it gives END LIVE, unlit
// and marked as connecting; with none wanted, GO LIVE.
PerformanceView::GoLiveLook PerformanceView::goLiveLook(GoLiveState state)
{
    GoLiveLook look;
    if (state.wanted < 1)
    {
        look.text = "GO LIVE";
        look.tooltip = "go live on your broadcast stations";
    }
    else
    {
        look.text = "END LIVE";
        look.tooltip = state.live > 0 ? "on air on " + juce::String(state.live) + " of " + juce::String(state.wanted) +
                                            " - press to end"
                                      : juce::String("connecting - press to stop trying");
    }
    look.on = state.live > 0;
    look.connecting = state.wanted >= 1 && state.live <= 0;
    return look;
}

void PerformanceView::refreshGoLiveButtons()
{
    const auto look = goLiveLook(askHook(goLiveState, GoLiveState{}));
    for (auto* button : {&goLiveButton, &zvGoLiveButton})
    {
        // Set only what differs: the 12 Hz refresh repaints nothing while nothing changes.
        if (button->getButtonText() != look.text)
            button->setButtonText(look.text);
        if (button->getToggleState() != look.on)
            button->setToggleState(look.on, juce::dontSendNotification);
        // The normal colour is taken from the look and feel, not from the button: the button's own
        // findColour would return the connecting tint set earlier, and the tint would never go
        // away.
        const auto colour = look.connecting ? theme::accent.withAlpha(0.45f)
                                            : button->getLookAndFeel().findColour(juce::TextButton::buttonColourId);
        if (button->findColour(juce::TextButton::buttonColourId) != colour)
            button->setColour(juce::TextButton::buttonColourId, colour);
        if (button->getTooltip() != look.tooltip)
            button->setTooltip(look.tooltip);
    }
}

void PerformanceView::goLiveClicked(juce::Component* button)
{
    // The test is on wanted, not live, so a click while the stations are still connecting also
    // stops them.
    if (goLiveState && goLiveState().wanted > 0)
    {
        if (stopLive)
            setStatusMessage(stopLive());
        refreshGoLiveButtons();
        return;
    }

    auto stations = BroadcastServer::readDestinationsFromSettings();
    std::vector<int> setUp;
    // Keeps positions in the full list, since the password hooks expect those. If only the second
    // station has a host, setUp holds the single value 1.
    for (size_t i = 0; i < stations.size(); ++i)
        if (isSetUp(stations[i]))
            setUp.push_back((int)i);

    if (setUp.empty())
    {
        setStatusMessage("no station set up yet - add one, then GO LIVE");
        showBroadcastPanel();
        return;
    }
    // With several stations the choice is left to the menu, and nothing goes live on this click.
    if (setUp.size() > 1)
    {
        showGoLiveMenu(button);
        return;
    }

    const int only = setUp.front();
    auto& station = stations[(size_t)only];
    if (hasStationPassword && hasStationPassword(only))
    {
        // goLive takes no station, so the tick has to be written and reloaded before it is called.
        if (!station.enabled)
        {
            station.enabled = true;
            BroadcastServer::writeDestinationsToSettings(stations);
            if (reloadStations)
                reloadStations();
        }
        if (goLive)
            setStatusMessage(goLive());
        refreshGoLiveButtons();
        return;
    }
    setStatusMessage("set the " + juce::String(isRtmp(station) ? "stream key" : "password") + " for " +
                     station.describe() + ", then GO LIVE");
    // Saving the password does not start the broadcast; GO LIVE has to be pressed again.
    promptForSourcePassword(only);
}

// Lists the stations that are set up, ticked when enabled. One without a password can still be
// ticked, but its label says what is missing and it does not count as ready.
juce::PopupMenu PerformanceView::buildGoLiveMenu() const
{
    const auto stations = BroadcastServer::readDestinationsFromSettings();
    juce::PopupMenu menu;
    menu.addSectionHeader("Tick the stations to go live on");
    int ready = 0;
    for (size_t i = 0; i < stations.size(); ++i)
    {
        const auto& station = stations[i];
        if (!isSetUp(station))
            continue;
        // Without the hook no station counts as having a password, and GO LIVE stays disabled.
        const bool hasPassword = hasStationPassword && hasStationPassword((int)i);
        auto text = station.describe();
        if (!hasPassword)
            text += isRtmp(station) ? "   (no stream key)" : "   (no password)";
        // The id follows the position in the full list, gaps included: with stations 0 and 2 set
        // up, the ids are 100 and 102.
        menu.addItem(firstStation + (int)i, text, true, station.enabled);
        // Ticked and with a password: this number appears on the GO LIVE item, and at 0 the item
        // is disabled.
        ready += station.enabled && hasPassword ? 1 : 0;
    }
    menu.addSeparator();
    if (ready == 0)
        menu.addItem(goLiveNow, "GO LIVE  (tick a station first)", false);
    else
        menu.addItem(goLiveNow, "GO LIVE on " + juce::String(ready) + (ready == 1 ? " station" : " stations"));
    menu.addItem(openDestinations, "Broadcast destinations...");
    return menu;
}

void PerformanceView::showGoLiveMenu(juce::Component* button)
{
    // The menu answers later, when the view or the button may be gone, so both are held weakly. A
    // lost button reaches the handler as null.
    buildGoLiveMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(button),
                                    [view = juce::Component::SafePointer<PerformanceView>(this),
                                     at = juce::Component::SafePointer<juce::Component>(button)](int chosen)
                                    {
                                        if (view != nullptr)
                                            view->handleGoLiveChoice(chosen, at.getComponent());
                                    });
}

void PerformanceView::handleGoLiveChoice(int id, juce::Component* button)
{
    if (id == goLiveNow)
    {
        if (goLive)
            setStatusMessage(goLive());
        refreshGoLiveButtons();
        return;
    }
    if (id == openDestinations)
    {
        showBroadcastPanel();
        return;
    }
    // A dismissed menu answers 0 and ends here; otherwise it would open again below and could not
    // be closed.
    if (id < firstStation)
        return;

    auto stations = BroadcastServer::readDestinationsFromSettings();
    const auto index = (size_t)(id - firstStation);
    // A station that left the settings while the menu was open changes nothing.
    if (index < stations.size() && isSetUp(stations[index]))
    {
        // The tick is the station's enabled setting itself, so it is saved at once and survives
        // even if GO LIVE is never pressed.
        stations[index].enabled = !stations[index].enabled;
        BroadcastServer::writeDestinationsToSettings(stations);
        if (reloadStations)
            reloadStations();
        // An open destinations window shows the same list and has to follow the new tick.
        if (auto* panel = getBroadcastPanel())
            panel->refresh();
    }
    // Back at once, so several stations can be ticked in a row.
    if (button != nullptr)
        showGoLiveMenu(button);
}
} // namespace zorvan
