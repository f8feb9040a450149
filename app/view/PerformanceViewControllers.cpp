/*
 * Connects MIDI and HID controllers to the performance view and runs the mapping menu, factory
 * adoption and guided learning. Input arrives through hub callbacks set in wireControllers, is
 * routed to the deck on that controller side, and then acts on the view; the lights ask for their
 * state through the same routing. Mapping changes go to the hub's map, the mapping file and, for
 * factory mappings, the settings. Guided learning is a chain of delayed calls: startGuidedLearn
 * arms a step, controlLearned posts the next, and advanceGuidedLearn ends when guidedSteps is
 * empty. closeControllers undoes the wiring.
 */
#include "app/controllers/MidiFeedback.h"
#include "app/theme/Theme.h"
#include "app/view/PerformanceView.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/AppSettings.h"

namespace zorvan
{
namespace
{
// The version of the factory-mapping adoption; a model adopted by an older one is
// adopted again.
constexpr int adoptionVersion = 5;

// What a guided mapping asks for, in order.
const juce::StringArray& guidedActions()
{
    static const juce::StringArray ids{
        "deck1.playpause",  "deck1.cue",          "deck1.jog",          "deck1.jog.touch",    "deck1.pitch",
        "deck2.playpause",  "deck2.cue",          "deck2.jog",          "deck2.jog.touch",    "deck2.pitch",
        "mixer.crossfader", "mixer.deck1.volume", "mixer.deck2.volume", "mixer.deck1.eq.low", "mixer.deck2.eq.low"};
    return ids;
}

// The hands are still on the controller while its newest message is younger than this.
constexpr juce::uint32 letGoMs = 400;
// How long advanceGuidedLearn waits before it looks again whether the controller has gone quiet.
constexpr int letGoPollMs = 150;
constexpr int nextStepDelayMs = 250;

// Ids below 100 are the fixed entries. learnBase and addBase each start a block indexed by
// MidiMap::knownActions(), so 103 learns action 3 and 1103 adds a control to that same action. The
// blocks stay apart for up to 1000 actions. PopupMenu reports 0 when it is dismissed, so no entry
// may use 0.
enum MidiMenuItem
{
    connectItem = 1,
    disconnectItem = 2,
    forgetItem = 3,
    watchItem = 4,
    guidedItem = 5,
    stopGuidedItem = 6,
    factoryItem = 7,
    shortcutsItem = 8,
    learnBase = 100,
    addBase = 1100,
};

// The mapping file copied beside itself under a new ending, replacing an older copy.
void backUpMapping(const juce::String& ending)
{
    // Callers run this before they overwrite the mapping file; afterwards the old bindings would
    // be gone. With no file yet there is nothing to keep and the call does nothing.
    const auto file = MidiMap::getDefaultFile();
    if (file.existsAsFile())
        file.copyFileTo(file.getSiblingFile(file.getFileNameWithoutExtension() + "-before-" + ending + ".xml"));
}

// The model's factory mapping in place of the hub's: saved as the mapping file and noted
// in the settings. The number of its controls, or -1 when it did not load (then nothing
// changed).
int installFactoryMapping(MidiControlHub& hub, const juce::String& model)
{
    // A copy is filled, so a profile that fails to load leaves the hub's map, the file and the
    // settings as they were.
    auto map = hub.getMap();
    if (model.isEmpty() || !map.loadFactoryProfile(model))
        return -1;
    // Counted before the map is moved into the hub, after which it may no longer be read.
    const int controls = (int)map.bindings.size();
    map.save(MidiMap::getDefaultFile());
    hub.setMap(std::move(map));
    // adoptFactoryProfile compares both values. Noting them here means that a reconnect of the
    // same model does not replace changes the user has made since.
    auto& settings = appSettings();
    settings.setValue("midiProfile", model);
    settings.setValue("midiProfileVersion", adoptionVersion);
    settings.saveIfNeeded();
    return controls;
}
} // namespace

// ---- Wiring ---------------------------------------------------------------------------

void PerformanceView::wireControllers()
{
    midiHub.onAction = [this](const juce::String& action, float value)
    { handleMidiAction(routeToControllerSide(action), value); };
    // The result tells the hub whether the move was used as a scratch.
    midiHub.onRelative = [this](const juce::String& action, float delta) { return scratchFromInput(action, delta); };
    midiHub.onConfirmMove =
        [this](const MidiBinding& binding, const juce::String& current, std::function<void(bool)> answer)
    { confirmMove(binding, current, std::move(answer)); };
    midiHub.onLearned = [this](const juce::String& action, const juce::String& control)
    { controlLearned(action, control); };

    // With no bindings yet, the monitor starts on, so a first controller shows its messages at
    // once. The environment variable turns it on in spite of existing bindings.
    midiWatch =
        midiHub.getMap().bindings.empty() || juce::SystemStats::getEnvironmentVariable("ZORVAN_MIDI_WATCH", "0") == "1";
    midiHub.monitorEnabled.exchange(midiWatch);
    midiHub.onMonitor = [this](const juce::String& line)
    {
        // Learning keeps its banner and status readable.
        if (midiHub.getLearnTarget().isNotEmpty())
            return;
        juce::Logger::writeToLog("midi in: " + line);
        setStatusMessage(line);
    };
    // A controller plugged in later gets its factory mapping through midiDevicesChanged instead.
    if (midiHub.openAllDevices() > 0)
        adoptFactoryProfile();

    // Set before the devices are opened, so that a change reported during opening already has a
    // receiver.
    hidHub.onDeviceChanged = [this](const juce::String& name, bool connected)
    {
        const auto text = name + (connected ? " connected" : " unplugged");
        juce::Logger::writeToLog("hid: " + text);
        setStatusMessage(text);
    };
    if (const int open = hidHub.openAllDevices(); open > 0)
        juce::Logger::writeToLog("hid: " + juce::String(open) + " device(s) open - " +
                                 hidHub.getOpenDeviceNames().joinIntoString(", "));

    midiDeviceConnection.start([this] { midiDevicesChanged(); });

    if (juce::SystemStats::getEnvironmentVariable("ZORVAN_NO_LIGHTS", "0") == "1")
        juce::Logger::writeToLog("midi: lights off (ZORVAN_NO_LIGHTS)");
    else
    {
        // The lights route their actions as the input does, so a button's light shows the deck
        // that the button works on. When they are switched off, lights stays null and its users
        // must test for that.
        lights = std::make_unique<MidiFeedback>([this](const juce::String& action) { return lightState(action); },
                                                [this](int channel, float& left, float& right)
                                                { lightLevels(channel, left, right); });
        lights->padColour = [this](const juce::String& action) { return padColourFor(routeToControllerSide(action)); };
    }

    learnBanner.setAlwaysOnTop(true);
    // The banner lies over the other controls, so clicks have to pass through it and its children.
    learnBanner.setInterceptsMouseClicks(false, false);
    // The font follows the theme scale but stays at 11 or more: a scale of 0.5 would give 7 and is
    // raised to 11.
    learnBanner.setFont(juce::Font(juce::jmax(14.0f * theme::fontScale, 11.0f), juce::Font::bold));
    learnBanner.setJustificationType(juce::Justification::centred);
    learnBanner.setMinimumHorizontalScale(0.6f);
    learnBanner.setColour(juce::Label::textColourId, theme::accent);
    learnBanner.setColour(juce::Label::backgroundColourId, theme::background.withAlpha(0.92f));
    learnBanner.setColour(juce::Label::outlineColourId, theme::accent);
    // Added hidden; showLearnBanner makes it visible.
    addChildComponent(learnBanner);
}

void PerformanceView::closeControllers()
{
    // These callbacks capture the view, so they are detached before the devices close and no late
    // message calls into a view that is being torn down.
    midiHub.onAction = nullptr;
    midiHub.onRelative = nullptr;
    midiHub.onMonitor = nullptr;
    midiHub.onLearned = nullptr;
    midiHub.onConfirmMove = nullptr;
    juce::Logger::writeToLog("view: closing - HID inputs");
    hidHub.onDeviceChanged = nullptr;
    hidHub.closeDevices();
    juce::Logger::writeToLog("view: closing - MIDI inputs");
    midiHub.closeDevices();
    midiDeviceConnection.stop();
    closeSkin();
    juce::Logger::writeToLog("view: closing - controller lights");
    // The light callbacks read the view's decks and mixer, so the lights must end while those
    // still exist.
    lights.reset();
    juce::Logger::writeToLog("view: closing - lights closed");
}

void PerformanceView::setControllerClock(MidiControlHub::Clock clock)
{
    // The view and the hub need the same clock: advanceGuidedLearn subtracts the hub's message
    // time from the view's current time. The copy comes first because the next line moves the
    // clock away.
    controllerClock = clock;
    midiHub.setClock(std::move(clock));
}

// ---- Input ----------------------------------------------------------------------------

bool PerformanceView::scratchFromInput(const juce::String& action, float delta)
{
    // Routing comes first, since the deck named by the controller may stand for another one on
    // that side. The loop then looks for the routed deck: "deck3.jog" matches at n = 3 and uses
    // index 2.
    const auto id = routeToControllerSide(action);
    for (int n = 1; n <= 4; ++n)
    {
        const juce::String deck = "deck" + juce::String(n);
        if (id != deck + ".jog" && id != deck + ".jog.scratch")
            continue;
        // A grid edit takes the jog: the move goes to the deck panel, summed.
        if (deckPanels[(size_t)n - 1]->isEditingGrid())
            return false;
        auto& target = *decks[(size_t)n - 1];
        // Without a hand on the platter the jog is no scratch, and false hands the move back to
        // the caller.
        if (!target.isPlatterHeld())
            return false;
        target.scratchBySteps(delta);
        return true;
    }
    return false;
}

float PerformanceView::lightState(const juce::String& action) const
{
    return controlState(routeToControllerSide(action));
}

void PerformanceView::lightLevels(int channel, float& left, float& right) const
{
    // Channels 1 and 2 show whichever decks their sides currently control, channel 3 shows strip
    // 3, and other values fall to strip 4. Strips count from 1 but the mixer readout from 0, so a
    // right side on deck 4 makes channel 2 read index 3.
    int strip = 4;
    if (channel == 1)
        strip = sideDecks.deckOf(ControllerSides::left);
    else if (channel == 2)
        strip = sideDecks.deckOf(ControllerSides::right);
    else if (channel == 3)
        strip = 3;
    const auto level = mixerPanel.stripReadout(strip - 1);
    left = level.left;
    right = level.right;
}

void PerformanceView::midiDevicesChanged()
{
    // Done ahead of the early return, so the lights are refreshed even when the list of inputs has
    // not changed.
    if (lights != nullptr)
        lights->refreshDevice();
    if (!midiHub.deviceListChanged())
        return;
    // Read before reopening, because the difference between the two lists names the newcomers.
    // From {A} to {A, B} the status says "B connected"; from {A} to {A} it says "MIDI reconnected
    // - 1 control surface".
    const auto before = midiHub.getOpenDeviceNames();
    const int open = midiHub.openAllDevices();
    if (open < 1)
        setStatusMessage("the control surface was unplugged");
    else
    {
        auto added = midiHub.getOpenDeviceNames();
        for (const auto& name : before)
            added.removeString(name);
        setStatusMessage(added.isEmpty()
                             ? "MIDI reconnected - " + juce::String(open) + " control surface" + (open == 1 ? "" : "s")
                             : added.joinIntoString(", ") + " connected");
        // Comes after the status message, so that an adoption can replace it with its own.
        adoptFactoryProfile();
    }
    // Reached after an unplug as well as a connection, so the skin follows both.
    applySr2SkinForDevices();
}

// ---- Factory mappings -----------------------------------------------------------------

juce::String PerformanceView::factoryModelOf(const juce::StringArray& openInputs)
{
    // When several inputs have a factory profile, the last one in the list wins. The result is
    // empty when none has.
    juce::String model;
    for (const auto& name : openInputs)
        if (const auto found = MidiMap::factoryProfileFor(name); found.isNotEmpty())
            model = found;
    return model;
}

void PerformanceView::adoptFactoryProfile()
{
    adoptFactoryProfile(midiHub.getOpenDeviceNames());
}

void PerformanceView::adoptFactoryProfile(const juce::StringArray& openInputs)
{
    const auto model = factoryModelOf(openInputs);
    if (model.isEmpty())
        return;
    auto& settings = appSettings();
    // Skips a model already adopted at this version or a newer one. A stored 4 is adopted again, 5
    // is not, and a missing version reads 0. A guided mapping leaves this note in place, so it
    // outlives a reconnect of the noted model.
    if (settings.getValue("midiProfile") == model && settings.getIntValue("midiProfileVersion", 0) >= adoptionVersion)
        return;
    // The install overwrites the mapping file, so the copy has to be made first.
    backUpMapping(model);
    const int controls = installFactoryMapping(midiHub, model);
    if (controls < 0)
        return;
    juce::Logger::writeToLog("midi: adopted the " + model + " factory mapping (" + juce::String(controls) +
                             " controls); the previous mapping was kept beside it");
    setStatusMessage(model + " connected - factory mapping loaded (" + juce::String(controls) + " controls)");
}

// ---- The MIDI menu --------------------------------------------------------------------

juce::PopupMenu PerformanceView::buildMidiMenu(const juce::StringArray& available, const juce::StringArray& open) const
{
    juce::PopupMenu menu;
    // The device and count rows are disabled and serve as information; -1 matches no case in
    // handleMidiChoice.
    for (const auto& name : available)
        menu.addItem(-1, name + (open.contains(name) ? "  (connected)" : ""), false);
    if (available.isEmpty())
        menu.addItem(-1, "No MIDI devices found", false);
    menu.addItem(-1, juce::String(midiHub.messageCount.load()) + " messages received", false);
    menu.addSeparator();
    menu.addItem(connectItem, open.isEmpty() ? "Connect controllers" : "Reconnect controllers");
    menu.addItem(disconnectItem, "Disconnect", !open.isEmpty());
    menu.addSeparator();
    // Offered for open devices, not merely available ones, as the choice looks the model up among
    // the open inputs again.
    if (const auto model = factoryModelOf(open); model.isNotEmpty())
        menu.addItem(factoryItem, "Load the " + model + " factory mapping");
    const bool anyInput = !available.isEmpty();
    menu.addItem(guidedItem, "Map my controller  (guided, 13 controls)", anyInput);
    if (isGuidedLearnRunning())
        menu.addItem(stopGuidedItem, "Stop guided mapping");

    // One copy serves the whole menu, so its entries all describe the same state of the map.
    const auto map = midiHub.getMap();
    juce::PopupMenu learn, add;
    const auto& known = MidiMap::knownActions();
    for (int i = 0; i < known.size(); ++i)
    {
        // An action may have several controls; they are joined with " + " inside one pair of
        // brackets.
        juce::StringArray controls;
        for (const auto& binding : map.bindings)
            if (binding.action == known[i])
                controls.add(binding.describeControl());
        auto text = MidiMap::describeAction(known[i]);
        if (!controls.isEmpty())
            text << "   [" << controls.joinIntoString(" + ") << "]";
        // Both submenus use the same index i into knownActions(), which handleMidiChoice recovers
        // by subtracting the base.
        learn.addItem(learnBase + i, text);
        add.addItem(addBase + i, text);
    }
    menu.addSubMenu("Learn one control", learn, anyInput);
    menu.addSubMenu("Add another control to", add, anyInput);
    menu.addItem(watchItem, "Watch incoming MIDI", anyInput, midiWatch);
    menu.addItem(forgetItem, "Forget all mappings", !map.bindings.empty());
    menu.addSeparator();
    menu.addItem(shortcutsItem, "Keyboard shortcuts...");
    return menu;
}

void PerformanceView::showMidiMenu()
{
    auto menu = buildMidiMenu(MidiControlHub::getAvailableDeviceNames(), midiHub.getOpenDeviceNames());
    // The menu answers later, when the view may already be deleted; the safe pointer then reads
    // null and the choice is dropped.
    juce::Component::SafePointer<PerformanceView> alive(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition(),
                       [alive](int id)
                       {
                           if (alive != nullptr)
                               alive->handleMidiChoice(id);
                       });
}

void PerformanceView::handleMidiChoice(int id)
{
    auto& settings = appSettings();
    switch (id)
    {
    case connectItem:
        setStatusMessage(midiHub.openAllDevices() < 1 ? juce::String("no MIDI devices found")
                                                      : "MIDI: " + midiHub.getOpenDeviceNames().joinIntoString(", "));
        return;
    case disconnectItem:
        midiHub.closeDevices();
        setStatusMessage("MIDI disconnected");
        return;
    case forgetItem:
        // The hub and the file are both emptied so they agree. Removing the profile note lets
        // adoptFactoryProfile load the factory mapping again when it next runs with a known model.
        midiHub.clearMap();
        MidiMap().save(MidiMap::getDefaultFile());
        settings.removeValue("midiProfile");
        settings.saveIfNeeded();
        setStatusMessage("MIDI mappings cleared");
        return;
    case watchItem:
        // The text is chosen from the old state, before the switch is flipped.
        setStatusMessage(midiWatch ? "MIDI monitor off" : "watching MIDI - move a control");
        midiWatch = !midiWatch;
        midiHub.monitorEnabled.exchange(midiWatch);
        return;
    case guidedItem:
        startGuidedLearn();
        return;
    case stopGuidedItem:
        // Controls learned so far stay mapped; the backup is not brought back. A step already
        // posted still fires, and the running test in advanceGuidedLearn ends it.
        guidedSteps.clear();
        midiHub.startLearning({}, false);
        midiHub.guidedMapping.exchange(false);
        setStatusMessage("guided mapping stopped");
        learnBanner.setVisible(false);
        return;
    case factoryItem:
    {
        // The device may have gone while the menu was open. The model is then empty, the install
        // returns -1 and nothing changes.
        const auto model = factoryModelOf(midiHub.getOpenDeviceNames());
        const int controls = installFactoryMapping(midiHub, model);
        if (controls < 0)
            return;
        setStatusMessage(model + " factory mapping loaded - " + juce::String(controls) + " controls");
        return;
    }
    case shortcutsItem:
        showShortcutsPanel();
        return;
    default:
        break;
    }
    // A dismissed menu (0) ends here, as do the information rows.
    if (id < learnBase)
        return;
    // The add block lies above the learn block, so it is tested first: 1103 gives index 3 with
    // adding set, 103 gives index 3 without it.
    const bool adding = id >= addBase;
    const int index = id - (adding ? addBase : learnBase);
    const auto& known = MidiMap::knownActions();
    if (index < 0 || index >= known.size())
        return;
    const auto action = known[index];
    const auto description = MidiMap::describeAction(action);
    midiHub.startLearning(action, adding);
    setStatusMessage((adding ? "ADDING TO  " : "LEARNING  ") + description +
                     "  --  now move that control on the controller");
    showLearnBanner((adding ? "ADDING TO:  " : "LEARNING:  ") + description.toUpperCase() +
                    "\nNOW MOVE THAT CONTROL ON THE CONTROLLER");
}

// ---- Learning -------------------------------------------------------------------------

void PerformanceView::controlLearned(const juce::String& action, const juce::String& control)
{
    const auto description = MidiMap::describeAction(action);
    setStatusMessage(control + "  ->  " + description);
    showLearnBanner("LEARNED\n" + description.toUpperCase() + "  <-  " + control);
    // The last step leaves no ids to learn but still has the finish to come.
    if (!isGuidedLearnRunning())
    {
        hideLearnBannerSoon(1500);
        return;
    }
    // The pause keeps the "LEARNED" banner readable before the next step replaces it.
    advanceGuidedLearnAfter(nextStepDelayMs);
}

void PerformanceView::confirmMove(const MidiBinding& binding, const juce::String& current,
                                  std::function<void(bool)> answer)
{
    // The texts are built now and captured by value, because the dialog closes after this call has
    // returned and the references may no longer be valid.
    const auto control = binding.describeControl();
    const auto now = MidiMap::describeAction(current);
    const auto wanted = MidiMap::describeAction(binding.action);
    juce::Component::SafePointer<PerformanceView> alive(this);
    auto closed = [alive, answer = std::move(answer), control, now](int result)
    {
        // 1 is the "Move it" button; cancelling gives 0 and keeps the old binding.
        answer(result == 1);
        if (result == 1 || alive == nullptr)
            return;
        alive->setStatusMessage(control + " kept as " + now);
        // Even with no delay the banner stays if a learn is still armed, so the user can try
        // another control.
        alive->hideLearnBannerSoon(0);
    };
    juce::AlertWindow::showOkCancelBox(
        juce::MessageBoxIconType::WarningIcon, "That control is already mapped",
        control + " is " + now + ".\n\nMove it to " + wanted + "? Then it will no longer be " + now + ".", "Move it",
        "Keep it", this, juce::ModalCallbackFunction::create(std::move(closed)));
}

void PerformanceView::startGuidedLearn()
{
    guidedSteps = guidedActions();
    guidedTotal = guidedSteps.size();
    // A guided mapping starts from nothing; the mapping it replaces is kept beside the
    // file, so a stray click does not throw every binding away.
    backUpMapping("guided");
    midiHub.clearMap();
    MidiMap().save(MidiMap::getDefaultFile());
    // Must be set before the first advance, which otherwise takes the mapping for stopped and
    // returns.
    midiHub.guidedMapping.exchange(true);
    advanceGuidedLearn();
}

void PerformanceView::advanceGuidedLearn()
{
    // A step posted before the mapping was stopped.
    if (!isGuidedLearnRunning())
        return;
    // Empty while still running means the last step has been learned, so this is the regular
    // finish.
    if (guidedSteps.isEmpty())
    {
        // An empty action disarms learning; hideLearnBannerSoon leaves the banner up as long as
        // there is a learn target.
        midiHub.startLearning({}, false);
        midiHub.guidedMapping.exchange(false);
        setStatusMessage("mapping finished - " + juce::String(guidedTotal) + " controls learned");
        showLearnBanner("MAPPING FINISHED\n" + juce::String(guidedTotal) + " CONTROLS LEARNED");
        hideLearnBannerSoon(2000);
        return;
    }
    // Trailing messages from the last control could be learned for the next step, so it waits for
    // silence. With the newest message at 700 and the clock at 1000, 300 is below 400 and it polls
    // again; 150 ms later the gap is 450 and the step starts. A time of 0 counts as no message yet
    // and skips the wait.
    const auto newest = midiHub.lastMessageMs.load();
    if (newest != 0 && controllerClock() - newest < letGoMs)
    {
        setStatusMessage("let go of the controller...");
        showLearnBanner("LET GO OF THE CONTROLLER...");
        advanceGuidedLearnAfter(letGoPollMs);
        return;
    }
    const auto id = guidedSteps[0];
    guidedSteps.remove(0);
    // Counted after the removal: with 15 steps, the first leaves 14 and shows as step 1.
    const int step = guidedTotal - guidedSteps.size();
    const auto description = MidiMap::describeAction(id);
    midiHub.startLearning(id, false);
    const auto progress = "STEP " + juce::String(step) + " of " + juce::String(guidedTotal);
    setStatusMessage(progress + "   move:  " + description);
    // The banner names the control in full; the narrow status line keeps only the count,
    // which it shows whole (its tooltip holds the whole line).
    statusLabel.setText(progress, juce::dontSendNotification);
    showLearnBanner("STEP " + juce::String(step) + " OF " + juce::String(guidedTotal) +
                    "\nMOVE:  " + description.toUpperCase());
}

void PerformanceView::advanceGuidedLearnAfter(int milliseconds)
{
    // The timer cannot be cancelled from here, so it has to cope with a deleted view, and
    // advanceGuidedLearn with a stopped mapping.
    juce::Component::SafePointer<PerformanceView> alive(this);
    juce::Timer::callAfterDelay(milliseconds,
                                [alive]
                                {
                                    if (alive != nullptr)
                                        alive->advanceGuidedLearn();
                                });
}

void PerformanceView::showLearnBanner(const juce::String& text)
{
    learnBanner.setText(text, juce::dontSendNotification);
    learnBanner.setVisible(true);
    // Raised without taking the keyboard focus.
    learnBanner.toFront(false);
}

void PerformanceView::hideLearnBannerSoon(int milliseconds)
{
    juce::Component::SafePointer<PerformanceView> alive(this);
    // The learn target is tested when the delay ends, not when it is posted, so a banner shown for
    // a learn started in between survives an older hide.
    juce::Timer::callAfterDelay(milliseconds,
                                [alive]
                                {
                                    // A learn armed meanwhile keeps its banner.
                                    if (alive != nullptr && alive->midiHub.getLearnTarget().isEmpty())
                                        alive->learnBanner.setVisible(false);
                                });
}
} // namespace zorvan
