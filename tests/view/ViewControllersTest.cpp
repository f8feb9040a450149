/*
 * Drives the controller side of the view end to end: notes, controller messages and action names
 * go in, and decks, lights, meters, menus, banners and mapping files are read back. Most tests
 * build a ViewRig, call its view or the view's MIDI hub, then pump the message loop until the
 * effect shows. A mapping lives both in the hub and in the default mapping file, and a test sets
 * whichever the path under test reads. Environment variables and the default look are
 * process-wide, so the tests that set them also clear them.
 */
#include "app/controllers/MidiFeedback.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/foundation/AppSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/view/ViewRig.h"

#include <cstdlib>
#include <thread>

namespace zorvan
{
namespace
{
using testkit::runMessageLoopFor;
using testkit::runMessageLoopUntil;
using testkit::ViewOnScreen;
using testkit::ViewRig;

// Makes a note binding on channel 1, where the tests send their keys, so note(40, ...) answers
// noteOn(1, 40, 100).
MidiBinding note(int number, const juce::String& action)
{
    MidiBinding b;
    b.kind = MidiBinding::Kind::note;
    b.channel = 1;
    b.number = number;
    b.action = action;
    return b;
}

// Overwrites the default mapping file. A failed save marks the test as failed but returns from
// this helper alone, so the caller runs on.
void saveMapping(std::initializer_list<MidiBinding> bindings)
{
    MidiMap map;
    map.bindings.assign(bindings.begin(), bindings.end());
    ASSERT_TRUE(map.save(MidiMap::getDefaultFile()));
}

// The texts of a menu's items, sub-menus included, as "text" or "sub/text".
juce::StringArray itemTexts(const juce::PopupMenu& menu, const juce::String& prefix = {})
{
    juce::StringArray texts;
    // The iterator stays on one level and the recursion goes down by hand, since each level has to
    // add its own title to the prefix.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            texts.addArray(itemTexts(*item.subMenu, prefix + item.text + "/"));
        else if (!item.isSeparator)
            texts.add(prefix + item.text);
    }
    return texts;
}

// Looks through sub-menus too and returns the first item with the id, or null. The pointer leads
// into the menu itself, so the menu has to outlive it unchanged.
const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID == id)
            return &it.getItem();
    return nullptr;
}

TEST(Controllers, ASideOnDeckThreeReachesItsDeckItsLightsAndItsMeter)
{
    ViewRig rig;
    auto& view = *rig.view;
    view.setFourDeckMode(true);
    const auto track = rig.track("Side.wav", 6.0);
    rig.loadNow(3, track);
    rig.loadNow(1, track);
    // Selecting deck 3 puts it on the left side, and from here the left side's controls, though
    // still bound as deck1, act on deck 3.
    view.handleMidiAction("deck3.select", 1.0f);
    ASSERT_EQ(view.getSideDecks().deckOf(ControllerSides::left), 3);

    auto& hub = view.getMidiHub();
    hub.dispatch(note(11, "deck1.play"), 1.0f);
    EXPECT_TRUE(runMessageLoopUntil([&] { return rig.deck(3).getPlaybackState() == 1; }, 3000));
    EXPECT_EQ(rig.deck(1).getPlaybackState(), 0);
    // Deck 1's light shows deck 3.
    EXPECT_FLOAT_EQ(view.lightState("deck1.play"), view.controlState("deck3.play"));
    // Deck 3 plays and deck 1 stands, so a light still reading deck 1 would differ; without this
    // the equality above would prove little.
    EXPECT_NE(view.lightState("deck1.play"), view.controlState("deck1.play"));

    // Meter channel 1 reads channel 3's strip; 2 the right side's; 3 reads 3; others 4.
    float left = -1.0f, right = -1.0f;
    // Strips count from zero and channels from one: with deck 3 on the left, channel 1 reads strip
    // 2, and channel 9, which belongs to no deck, falls to strip 3.
    for (const auto& [channel, strip] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{3, 2}, std::pair{9, 3}})
    {
        view.lightLevels(channel, left, right);
        const auto expected = view.mixerPanel.stripReadout(strip);
        EXPECT_FLOAT_EQ(left, expected.left) << channel;
        EXPECT_FLOAT_EQ(right, expected.right) << channel;
    }
    rig.deck(3).stop();
    view.setFourDeckMode(false);
}

TEST(Controllers, AJogScratchesFromItsInputThreadOnlyWhileThePlatterIsHeld)
{
    ViewRig rig;
    auto& view = *rig.view;
    const auto track = rig.track("Jog.wav", 8.0);
    rig.loadNow(1, track);

    // Calls from a real second thread and returns whether the view took the movement. The join
    // comes before consumed is read, so the plain bool needs no lock.
    auto offerFromInputThread = [&](const juce::String& action, float delta)
    {
        bool consumed = false;
        std::thread input([&] { consumed = view.scratchFromInput(action, delta); });
        input.join();
        return consumed;
    };

    EXPECT_FALSE(offerFromInputThread("deck1.jog", 4.0f)); // not held: the hub sums it
    view.handleMidiAction("deck1.jog.touch", 1.0f);
    ASSERT_TRUE(rig.deck(1).isPlatterHeld());
    EXPECT_TRUE(offerFromInputThread("deck1.jog", 4.0f));
    EXPECT_TRUE(offerFromInputThread("deck1.jog.scratch", -2.0f));
    EXPECT_FALSE(offerFromInputThread("deck1.pitch", 1.0f));
    EXPECT_FALSE(offerFromInputThread("mixer.crossfader", 1.0f));
    view.handleMidiAction("deck1.jog.touch", 0.0f);

    // With grid adjust held the jog edits the grid, on the message thread.
    view.handleMidiAction("deck1.grid.adjust", 1.0f);
    EXPECT_FALSE(offerFromInputThread("deck1.jog", 4.0f));
    view.handleMidiAction("deck1.grid.adjust", 0.0f);
}

TEST(Controllers, AFactoryMappingIsAdoptedOncePerModelAndVersion)
{
    testkit::LogCapture log;
    ViewRig rig;
    auto& view = *rig.view;
    const auto models = MidiMap::getFactoryModels();
    ASSERT_FALSE(models.empty());
    const auto model = models.front().model;
    const juce::String device = model + " MIDI 1";
    ASSERT_EQ(MidiMap::factoryProfileFor(device), model);

    auto& settings = appSettings();
    const auto mapping = MidiMap::getDefaultFile();
    const auto backup = mapping.getSiblingFile("midi-mapping-before-" + model + ".xml");

    // One saved state of the two settings and whether it leads to adoption. A null savedModel
    // stands for the model under test, whose name is known only at run time.
    struct Case
    {
        const char* what;
        const char* savedModel;
        int savedVersion;
        bool adopts;
    };
    // Adoption is skipped only when both marks match: this model with version 5 is left alone,
    // this model with version 4 is adopted again, and so is another model with version 5.
    const Case cases[] = {
        {"never adopted", "", 0, true},
        {"adopted by this version", nullptr, 5, false},
        {"adopted by version 4", nullptr, 4, true},
        {"another model adopted", "Some Other Deck", 5, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The old mapping has a single binding in the file and in the hub, so its size tells it
        // from the larger factory mapping.
        saveMapping({note(60, "deck1.play")});
        view.getMidiHub().setMap(
            []
            {
                MidiMap m;
                m.bindings.push_back(note(60, "deck1.play"));
                return m;
            }());
        backup.deleteFile();
        settings.setValue("midiProfile", c.savedModel == nullptr ? model : juce::String(c.savedModel));
        settings.setValue("midiProfileVersion", c.savedVersion);
        view.setStatusMessage("before");

        view.adoptFactoryProfile(juce::StringArray{"Some Keyboard", device});
        if (!c.adopts)
        {
            EXPECT_FALSE(backup.exists());
            EXPECT_EQ(view.getMidiHub().getMap().bindings.size(), 1u);
            EXPECT_EQ(view.getLastStatus(), "before");
            continue;
        }
        const auto bindings = view.getMidiHub().getMap().bindings.size();
        EXPECT_GT(bindings, 1u);
        ASSERT_TRUE(backup.existsAsFile());
        // The backup must hold the old single binding while the default file already holds as many
        // new ones as the hub.
        MidiMap kept;
        ASSERT_TRUE(kept.load(backup));
        ASSERT_EQ(kept.bindings.size(), 1u);
        EXPECT_EQ(kept.bindings[0].action, "deck1.play");
        MidiMap saved;
        ASSERT_TRUE(saved.load(mapping));
        EXPECT_EQ(saved.bindings.size(), bindings);
        EXPECT_EQ(settings.getValue("midiProfile"), model);
        EXPECT_EQ(settings.getIntValue("midiProfileVersion"), 5);
        const auto count = juce::String((int)bindings);
        EXPECT_EQ(view.getLastStatus(), model + " connected - factory mapping loaded (" + count + " controls)");
        EXPECT_TRUE(log.hasLine("midi: adopted the " + model + " factory mapping (" + count +
                                " controls); the previous mapping was kept beside it"));

        // Again: nothing changes.
        backup.deleteFile();
        // The first call saved the model and version, so the same device must now change neither
        // the files nor the status.
        view.setStatusMessage("after");
        view.adoptFactoryProfile(juce::StringArray{device});
        EXPECT_FALSE(backup.exists());
        EXPECT_EQ(view.getLastStatus(), "after");
    }

    // Device names without a model decide nothing.
    settings.removeValue("midiProfile");
    // With no saved model and no bindings, nothing but the names can hold adoption back.
    view.getMidiHub().clearMap();
    view.adoptFactoryProfile(juce::StringArray{"", "Midi Through Port-0", "\"; rm -rf /"});
    EXPECT_TRUE(view.getMidiHub().getMap().bindings.empty());
    EXPECT_EQ(settings.getValue("midiProfile"), "");
}

TEST(Controllers, TheMidiMenuListsTheControlsBoundToEachAction)
{
    ViewRig rig;
    auto& view = *rig.view;
    MidiMap map;
    map.bindings = {note(11, "deck1.play"), note(12, "deck1.play"), note(13, "deck1.cue")};
    view.getMidiHub().setMap(map);

    auto menu = view.buildMidiMenu({"Deck Controller"}, {"Deck Controller"});
    const auto texts = itemTexts(menu);
    const auto play = MidiMap::describeAction("deck1.play") + "   [" + note(11, "").describeControl() + " + " +
                      note(12, "").describeControl() + "]";
    EXPECT_TRUE(texts.contains("Learn one control/" + play)) << texts.joinIntoString("\n");
    EXPECT_TRUE(texts.contains("Add another control to/" + play));
    EXPECT_TRUE(texts.contains("Deck Controller  (connected)"));
    EXPECT_TRUE(texts.contains("Map my controller  (guided, 13 controls)"));
    EXPECT_TRUE(texts.contains("Reconnect controllers"));
    EXPECT_TRUE(texts.contains("Keyboard shortcuts..."));
    const auto* forget = findItem(menu, 3);
    ASSERT_NE(forget, nullptr);
    EXPECT_TRUE(forget->isEnabled);

    // On screen, as the DJ sees it with the controller plugged in.
    {
        ViewOnScreen onScreen(view);
        // The menu opens without blocking, so its window is waited for. Its going is awaited too,
        // before the block takes the view off the screen.
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&view));
        ASSERT_TRUE(runMessageLoopUntil([&] { return testkit::openMenuWindow(view) != nullptr; }, 3000));
        auto* shown = testkit::openMenuWindow(view);
        ASSERT_NE(shown, nullptr);
        testkit::savePicture(shown->createComponentSnapshot(shown->getLocalBounds()), "menu-midi.png");
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE(runMessageLoopUntil([&] { return testkit::openMenuWindow(view) == nullptr; }, 3000));
    }

    // No input: said so, and nothing to learn from.
    view.getMidiHub().clearMap();
    const auto none = view.buildMidiMenu({}, {});
    EXPECT_TRUE(itemTexts(none).contains("No MIDI devices found"));
    EXPECT_TRUE(itemTexts(none).contains("Connect controllers"));
    for (const int id : {3, 4, 5, 2})
    {
        const auto* item = findItem(none, id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_FALSE(item->isEnabled) << id;
    }

    // A learn armed from the menu; its banner.
    view.handleMidiChoice(100);
    const auto first = MidiMap::knownActions()[0];
    EXPECT_EQ(view.getMidiHub().getLearnTarget(), first);
    EXPECT_TRUE(view.getLearnBanner().isVisible());
    EXPECT_TRUE(view.getLearnBanner().getText().startsWith("LEARNING:  "));
    // Id 100 armed a learn for the first known action; 99, one below it, matches nothing and must
    // leave the armed target alone.
    view.handleMidiChoice(99); // nothing
    EXPECT_EQ(view.getMidiHub().getLearnTarget(), first);
    view.getMidiHub().startLearning({}, false);
}

TEST(Controllers, AGuidedMappingKeepsTheOldMappingAndWalksItsFifteenSteps)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    // The view reads its controller time from this counter, which moves only where the test adds
    // to it, so the quiet between steps does not depend on the machine's speed.
    std::atomic<juce::uint32> clock{100000};
    view.setControllerClock([&] { return clock.load(); });
    saveMapping({note(60, "deck1.play"), note(61, "deck2.play")});
    const auto backup = MidiMap::getDefaultFile().getSiblingFile("midi-mapping-before-guided.xml");
    backup.deleteFile();

    view.handleMidiChoice(5);
    ASSERT_TRUE(view.isGuidedLearnRunning());
    MidiMap kept;
    ASSERT_TRUE(kept.load(backup));
    EXPECT_EQ(kept.bindings.size(), 2u);
    MidiMap now;
    ASSERT_TRUE(now.load(MidiMap::getDefaultFile()));
    EXPECT_TRUE(now.bindings.empty());
    EXPECT_TRUE(view.getMidiHub().guidedMapping.load());

    auto& hub = view.getMidiHub();
    // The banner as each learn leaves it: it reads "LEARNED" only until the next step is
    // armed a quarter of a second later, which a loaded machine can pass before the test
    // looks again.
    juce::StringArray learnedBanners;
    // The capture copies the view's handler before the assignment replaces it. It is called first,
    // so the banner already shows its result when the text is recorded; left out, the view would
    // not hear of the learn.
    hub.onLearned = [&, viewLearned = hub.onLearned](const juce::String& action, const juce::String& control)
    {
        viewLearned(action, control);
        learnedBanners.add(view.getLearnBanner().getText());
    };
    juce::uint32 lastLearnSent = 0;
    for (int step = 1; step <= 15; ++step)
    {
        SCOPED_TRACE(step);
        ASSERT_TRUE(runMessageLoopUntil([&] { return view.getLearnBanner().getText().startsWith("STEP "); }, 3000));
        EXPECT_EQ(view.getLearnBanner().getText().upToFirstOccurrenceOf("\n", false, false),
                  "STEP " + juce::String(step) + " OF 15");
        if (step == 1)
        {
            testkit::savePicture(view.createComponentSnapshot(view.getLocalBounds()), "learn-banner.png");
            // The banner names the control; the narrow status line shows the count whole,
            // the whole line in its tooltip.
            const auto& label = view.getStatusLabel();
            EXPECT_EQ(view.getLastStatus(), "STEP 1 of 15   move:  " + MidiMap::describeAction("deck1.playpause"));
            EXPECT_EQ(label.getText(), "STEP 1 of 15");
            EXPECT_LE(label.getFont().getStringWidthFloat(label.getText()),
                      (float)(label.getWidth() - label.getBorderSize().getLeftAndRight()));
            EXPECT_EQ(const_cast<juce::Label&>(label).getTooltip(), view.getLastStatus());
        }
        // The last step too: the run ends only once its control is learned.
        EXPECT_TRUE(view.isGuidedLearnRunning());
        // A fresh control each step; the hands stay on it a moment.
        clock += 1000;
        // A jog is learned from a controller, every other step from a key.
        const bool jogStep = hub.getLearnTarget().endsWith(".jog");
        lastLearnSent = juce::Time::getMillisecondCounter();
        // The numbers follow the step, keys from 21 and controllers from 71, so no control comes
        // twice and none is already mapped.
        hub.handleIncomingMidiMessage(nullptr, jogStep ? juce::MidiMessage::controllerEvent(1, 70 + step, 65)
                                                       : juce::MidiMessage::noteOn(1, 20 + step, (juce::uint8)100));
        ASSERT_TRUE(runMessageLoopUntil([&] { return learnedBanners.size() == step; }, 3000));
        EXPECT_TRUE(learnedBanners[step - 1].startsWith("LEARNED")) << learnedBanners[step - 1];
        if (step == 3)
        {
            // Still moving: the next step waits until the controller is quiet.
            hub.lastMessageMs.store(clock.load());
            ASSERT_TRUE(runMessageLoopUntil(
                [&] { return view.getLearnBanner().getText() == "LET GO OF THE CONTROLLER..."; }, 3000));
            runMessageLoopFor(400);
            EXPECT_EQ(view.getLearnBanner().getText(), "LET GO OF THE CONTROLLER...");
        }
        // Half a second of quiet lets the next step be armed. At step 3 the last message was put
        // at 104000, the clock's own time, and this moves the clock to 104500, so the warning can
        // go.
        clock += 500;
    }
    ASSERT_TRUE(
        runMessageLoopUntil([&] { return view.getLearnBanner().getText().startsWith("MAPPING FINISHED"); }, 3000));
    EXPECT_EQ(view.getLastStatus(), "mapping finished - 15 controls learned");
    // 15 and not 17: the run began with an empty mapping, so the two old bindings are in the
    // backup alone.
    EXPECT_EQ(hub.getMap().bindings.size(), 15u);
    EXPECT_FALSE(hub.guidedMapping.load());
    EXPECT_FALSE(view.isGuidedLearnRunning());
    EXPECT_TRUE(hub.getLearnTarget().isEmpty());
    // The banner stays up two seconds, then goes. Timed by the moment it is hidden,
    // counted from the last learn, which came before it was shown: a slow machine can
    // only make that later, never fail it.
    auto& banner = const_cast<juce::Label&>(view.getLearnBanner());
    EXPECT_TRUE(banner.isVisible());
    struct HideWatch : juce::ComponentListener
    {
        void componentVisibilityChanged(juce::Component& component) override
        {
            if (!component.isVisible() && hiddenAt == 0)
                hiddenAt = juce::Time::getMillisecondCounter();
        }
        juce::uint32 hiddenAt = 0;
    } watch;
    banner.addComponentListener(&watch);
    EXPECT_TRUE(runMessageLoopUntil([&] { return watch.hiddenAt != 0; }, 15000));
    // The watch is a local and the banner belongs to the view, so the listener has to go first.
    banner.removeComponentListener(&watch);
    // Unsigned subtraction gives the right span even if the counter wraps in between; 1990 leaves
    // 10 ms below the two seconds.
    EXPECT_GE(watch.hiddenAt - lastLearnSent, 1990u);
}

// The box a DJ sees, in the application's look: its warning sign whole, in the column
// left of the title and the text.
void expectWholeWarningSign(const juce::Image& box)
{
    juce::Rectangle<int> sign;
    // Grows a rectangle around every clearly red pixel. Right and bottom lie one past the last
    // pixel, so red at (20, 30) and (60, 70) gives 20, 30 to 61, 71. Red elsewhere in the box
    // would widen it too.
    for (int y = 0; y < box.getHeight(); ++y)
        for (int x = 0; x < box.getWidth(); ++x)
            if (const auto c = box.getPixelAt(x, y); c.getRed() > 150 && c.getGreen() < 110 && c.getBlue() < 110)
                sign =
                    sign.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : sign.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    ASSERT_FALSE(sign.isEmpty()) << "no warning sign";
    // A sign cut off by an edge would reach that edge, so these margins show it to be whole.
    EXPECT_GE(sign.getX(), 8);
    EXPECT_GE(sign.getY(), 24);
    EXPECT_LE(sign.getRight(), 80) << "the sign reaches under the text";
    EXPECT_LE(sign.getBottom(), box.getHeight() - 8);
}

TEST(Controllers, KeepItLeavesTheOldBinding)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    // The default look is a bare pointer to a local. This guard is built after the look and before
    // the rig, so on each way out, a failed ASSERT included, the rig goes first, then the pointer
    // is cleared, then the look dies.
    struct LookBack
    {
        ~LookBack() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
    } lookBack;
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    auto& hub = view.getMidiHub();
    MidiMap map;
    map.bindings = {note(40, "deck1.play")};
    hub.setMap(map);

    // Key 40 already plays deck 1, so teaching it to cue brings up the question instead of a new
    // binding.
    hub.startLearning("deck1.cue", false);
    hub.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 40, (juce::uint8)100));
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
                    box = alert;
            return box != nullptr;
        },
        3000));
    EXPECT_EQ(box->getName(), "That control is already mapped");
    juce::TextButton* keep = nullptr;
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == "Keep it")
            keep = button;
    ASSERT_NE(keep, nullptr);
    const auto picture = box->createComponentSnapshot(box->getLocalBounds());
    testkit::savePicture(picture, "learn-confirm-move.png");
    expectWholeWarningSign(picture);
    // triggerClick posts the click and returns at once, so the result is read after the status
    // line has changed.
    keep->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getLastStatus().contains(" kept as "); }, 3000));
    ASSERT_EQ(hub.getMap().bindings.size(), 1u);
    EXPECT_EQ(hub.getMap().bindings[0].action, "deck1.play");
    EXPECT_EQ(view.getLastStatus(),
              note(40, "").describeControl() + " kept as " + MidiMap::describeAction("deck1.play"));
}
TEST(Controllers, LightsAndTheMonitorFollowTheEnvironmentAndTheMapping)
{
    struct Case
    {
        const char* noLights;
        bool mapped;
        const char* watch;
        bool lightsMade, watching;
    };
    // Of these values only "1" turns the lights off; "0", "yes" and an unset variable leave them
    // on. The monitor runs when its variable is "1" or when the mapping is empty: in the first row
    // "0" does not stop it.
    const Case cases[] = {
        {"1", false, "0", false, true},
        {"0", true, "0", true, false},
        {"yes", true, "1", true, true},
        {nullptr, true, nullptr, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.noLights == nullptr ? "unset" : c.noLights) + (c.mapped ? " mapped" : " empty"));
        // Both variables and the mapping file are set before the rig is built, because they are
        // read while the view is made; the log is opened before it to catch the line.
        c.noLights == nullptr ? unsetenv("ZORVAN_NO_LIGHTS") : setenv("ZORVAN_NO_LIGHTS", c.noLights, 1);
        c.watch == nullptr ? unsetenv("ZORVAN_MIDI_WATCH") : setenv("ZORVAN_MIDI_WATCH", c.watch, 1);
        if (c.mapped)
            saveMapping({note(60, "deck1.play")});
        else
            MidiMap::getDefaultFile().deleteFile();
        testkit::LogCapture log;
        ViewRig rig;
        EXPECT_EQ(rig.view->getLights() != nullptr, c.lightsMade);
        EXPECT_EQ(log.hasLine("midi: lights off (ZORVAN_NO_LIGHTS)"), !c.lightsMade);
        EXPECT_EQ(rig.view->isMidiWatchOn(), c.watching);
        EXPECT_EQ(rig.view->getMidiHub().monitorEnabled.load(), c.watching);
    }
    // The environment belongs to the whole process, so values left here would reach later tests.
    unsetenv("ZORVAN_NO_LIGHTS");
    unsetenv("ZORVAN_MIDI_WATCH");
}

TEST(Controllers, ThePortWatchSpeaksOnlyOfAChange)
{
    juce::StringArray ports{"in:a", "out:a"};
    // The watcher asks this function for the ports, so the test plugs and unplugs by editing the
    // list and calls check itself rather than wait.
    MidiDeviceWatcher watcher([&] { return ports; });
    int told = 0;
    watcher.start([&] { ++told; });
    EXPECT_TRUE(watcher.isWatching());
    watcher.check();
    EXPECT_EQ(told, 0);
    ports.add("in:b");
    watcher.check();
    // Nothing changed since the call before, so the count stays at 1: a change is told once.
    watcher.check();
    EXPECT_EQ(told, 1);
    ports.remove(0);
    watcher.check();
    EXPECT_EQ(told, 2);
    watcher.stop();
    EXPECT_FALSE(watcher.isWatching());
    ports.clear();
    // Emptying the list is a change, yet a stopped watcher tells nothing.
    watcher.check();
    EXPECT_EQ(told, 2);
}
} // namespace
} // namespace zorvan
