/*
 * Drives the view's go-live buttons, station menu, password prompt, line-in capture and routing
 * panel, and checks the status text, stored settings and hook calls that result. Small fakes fill
 * the view's hooks with lambdas that record calls or return canned answers, so a test sets the
 * fake's state, acts on the view and then reads both sides. Stations travel through the
 * application settings, which the tests share and therefore clean up, as they do the process-wide
 * logger and default look. Many effects arrive through the message loop, so it has to run between
 * an action and the check on it.
 */
#include "app/panels/broadcast/BroadcastPanel.h"
#include "app/panels/inputs/LineInPanel.h"
#include "app/panels/mixer/RoutingPanel.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/broadcast/BroadcastServer.h"
#include "engine/devices/RoutingSource.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/SecretStore.h"
#include "engine/mixer/LineInput.h"
#include "tests/view/ViewRig.h"

#include <map>

namespace zorvan
{
namespace
{
using testkit::runMessageLoopFor;
using testkit::runMessageLoopUntil;
using testkit::ViewOnScreen;
using testkit::ViewRig;
using Station = BroadcastServer::Destination;

// Leaves the type at the struct's default, which the prompt test expects to be asked for a "Source
// password". The mount comes from the label in lower case without spaces: "Club Night" gives
// "/clubnight".
Station icecast(const juce::String& label, bool enabled)
{
    Station station;
    station.label = label;
    station.host = "127.0.0.1";
    station.mount = "/" + label.toLowerCase().removeCharacters(" ");
    station.enabled = enabled;
    return station;
}

// Leaves enabled at its default. The menu test relies on that being off: with this station and a
// ticked Icecast one, it expects "GO LIVE on 1 station".
Station rtmp(const juce::String& label)
{
    Station station;
    station.label = label;
    station.type = BroadcastServer::DestinationType::rtmp;
    station.host = "a.rtmp.youtube.com";
    station.mount = "/live2";
    return station;
}

// Replaces the whole stored list, so an empty list clears what an earlier step left. A station's
// position here is the index the password hooks receive.
void keepStations(const BroadcastServer::DestinationList& stations)
{
    BroadcastServer::writeDestinationsToSettings(stations);
}

// The station hooks as the shell fills them, over a map of passwords.
struct FakeStations
{
    // The hooks capture this, so the object has to stay at the same address for as long as the
    // view may call them.
    explicit FakeStations(PerformanceView& view)
    {
        view.hasStationPassword = [this](int station) { return passwords.count(station) > 0; };
        // The count check comes first because operator[] on a map inserts a missing entry. Merely
        // reading an unknown station would then make hasStationPassword answer true for it.
        view.stationPassword = [this](int station)
        { return passwords.count(station) > 0 ? passwords[station] : juce::String(); };
        view.storeStationPassword = [this](int station, juce::String password)
        {
            // An empty password is the request to forget. Indexes start at 0 but messages count
            // from 1, so index 0 is reported as "station 1".
            if (password.isEmpty())
            {
                passwords.erase(station);
                return juce::String("password forgotten for station " + juce::String(station + 1));
            }
            passwords[station] = password;
            return juce::String("password saved for station " + juce::String(station + 1));
        };
        view.storeSourcePassword = [this](juce::String password)
        {
            source = password;
            return juce::String("source password saved");
        };
        view.reloadStations = [this] { ++reloads; };
        view.goLive = [this]
        {
            ++goLives;
            return juce::String("going live on 1 station");
        };
        view.stopLive = [this]
        {
            ++stops;
            return juce::String("off air");
        };
        // Reads the state at the moment of the call, so a test can change the field and then
        // refresh the view without setting the hook again.
        view.goLiveState = [this] { return state; };
    }

    std::map<int, juce::String> passwords;
    juce::String source;
    // Call counts rather than flags, so a test can tell one call from two, and can show that a
    // later step added none.
    int reloads = 0, goLives = 0, stops = 0;
    PerformanceView::GoLiveState state;
};

// A key as the window system delivers it: offered to the focused component, then to
// each parent until one takes it (the dialog takes Return and Escape for its buttons).
void press(juce::Component& target, const juce::KeyPress& key)
{
    // Returns as soon as a component takes the key, before asking for its parent, because the
    // handler may have started closing the window. A key nobody takes fails the test instead of
    // passing unnoticed.
    for (auto* c = &target; c != nullptr; c = c->getParentComponent())
        if (c->keyPressed(key))
            return;
    ADD_FAILURE() << "nothing took " << key.getTextDescription();
}

// Every line logged while it exists.
struct CapturedLog : juce::Logger
{
    // JUCE has one current logger for the process. The destructor sets none rather than the
    // previous one, so two of these must not overlap: when the inner one ended, the outer one
    // would stop receiving lines.
    CapturedLog() { juce::Logger::setCurrentLogger(this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// Empties the stored stations on both sides of each test, since they live in the application
// settings and would otherwise carry over into the next test. Other settings a test writes are its
// own to remove.
class GoLive : public ::testing::Test
{
protected:
    void SetUp() override { keepStations({}); }
    void TearDown() override { keepStations({}); }
};

TEST_F(GoLive, TheButtonsLookFollowsTheStations)
{
    // The state pairs the stations wanted with those on air: {2, 1} reads "on air on 1 of 2".
    struct Row
    {
        PerformanceView::GoLiveState state;
        const char* text;
        const char* tooltip;
        bool on, connecting;
    };
    // The second count decides between on and connecting: {2, 0} is connecting, {2, 1} is on
    // although one station is still absent. The order matters too, as an on-air row follows the
    // connecting one.
    const Row rows[] = {
        {{0, 0}, "GO LIVE", "go live on your broadcast stations", false, false},
        {{2, 0}, "END LIVE", "connecting - press to stop trying", false, true},
        {{2, 1}, "END LIVE", "on air on 1 of 2 - press to end", true, false},
        {{1, 1}, "END LIVE", "on air on 1 of 1 - press to end", true, false},
    };
    ViewRig rig;
    auto& view = *rig.view;
    FakeStations stations(view);
    for (const auto& row : rows)
    {
        // The chosen look is checked apart from the buttons, so a failure shows whether the choice
        // or its transfer to the buttons went wrong.
        const auto look = PerformanceView::goLiveLook(row.state);
        EXPECT_EQ(look.text, row.text);
        EXPECT_EQ(look.tooltip, row.tooltip);
        EXPECT_EQ(look.on, row.on);
        EXPECT_EQ(look.connecting, row.connecting);

        stations.state = row.state;
        view.refreshGoLiveButtons();
        // Both buttons must follow the state, including the one that is hidden in this layout, as
        // checked after the loop.
        for (auto* button : {&view.getGoLiveButton(), &view.getZvGoLiveButton()})
        {
            EXPECT_EQ(button->getButtonText(), row.text);
            EXPECT_EQ(button->getTooltip(), row.tooltip);
            EXPECT_EQ(button->getToggleState(), row.on);
            const auto colour = button->findColour(juce::TextButton::buttonColourId);
            // Outside the connecting state the button has to show the look and feel's own colour.
            // The row after {2, 0} would fail here if the 45 % accent tint were left on the
            // button.
            if (row.connecting)
                EXPECT_EQ(colour, theme::accent.withAlpha(0.45f));
            else
                EXPECT_EQ(colour, button->getLookAndFeel().findColour(juce::TextButton::buttonColourId));
        }
    }
    EXPECT_TRUE(view.getGoLiveButton().isVisible());
    EXPECT_FALSE(view.getZvGoLiveButton().isVisible());

    // Stations wanted: a press ends it all.
    stations.state = {2, 1};
    // triggerClick posts the click to the message loop instead of running it at once, so the stop
    // count has to be waited for.
    view.getGoLiveButton().triggerClick();
    EXPECT_TRUE(runMessageLoopUntil([&] { return stations.stops == 1; }, 2000));
    EXPECT_EQ(view.getLastStatus(), "off air");
}

TEST_F(GoLive, APressGoesLiveOnTheOneStationOrAsksWhatIsMissing)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    FakeStations stations(view);

    // None set up: say so and open the destinations.
    view.goLiveClicked(&view.getGoLiveButton());
    EXPECT_EQ(view.getLastStatus(), "no station set up yet - add one, then GO LIVE");
    ASSERT_NE(view.getBroadcastDialog(), nullptr);
    EXPECT_EQ(view.getBroadcastDialog()->getName(), "Broadcast destinations");
    EXPECT_FALSE(view.getBroadcastDialog()->isResizable());
    // The destinations window opens without going modal, unlike the password prompt further down.
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
    runMessageLoopFor(100);
    testkit::savePicture(testkit::screenWithWindows(view, {view.getBroadcastDialog()}), "window-broadcast.png");
    view.getBroadcastDialog()->closeButtonPressed();
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getBroadcastDialog() == nullptr; }, 3000));

    // One station with its password, switched off: switched on, kept, then live.
    keepStations({icecast("Club Night", false)});
    // Filed under index 0 to match the station's place in the list just stored.
    stations.passwords[0] = "hackme";
    view.goLiveClicked(&view.getGoLiveButton());
    // Read back from the settings, where the station was written as switched off, so this proves
    // the press stored the change and did not just act on it in memory.
    EXPECT_TRUE(BroadcastServer::readDestinationsFromSettings()[0].enabled);
    EXPECT_EQ(stations.reloads, 1);
    EXPECT_EQ(stations.goLives, 1);
    EXPECT_EQ(view.getLastStatus(), "going live on 1 station");
    EXPECT_EQ(view.getBroadcastDialog(), nullptr);

    // One RTMP station without its key: say which, and ask for it.
    keepStations({rtmp("My Channel")});
    // Passwords are filed by position, so the one left at index 0 would count as the new station's
    // stream key and the press would go live.
    stations.passwords.clear();
    view.goLiveClicked(&view.getGoLiveButton());
    EXPECT_EQ(view.getLastStatus(), "set the stream key for My Channel, then GO LIVE");
    ASSERT_NE(view.getPasswordPrompt(), nullptr);
    EXPECT_EQ(view.getPasswordPrompt()->getName(), "Stream key - My Channel");
    // Still the one call from the step before, so this press did not go live.
    EXPECT_EQ(stations.goLives, 1);
    // The prompt is the one modal window.
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 1);
    runMessageLoopFor(100);
    {
        auto* prompt = view.getPasswordPrompt();
        auto shot = view.createComponentSnapshot(view.getLocalBounds());
        juce::Graphics g(shot);
        // The prompt is a separate window, so its picture is drawn into the view's at the
        // difference of their screen positions: a prompt at x 500 over a view at x 100 lands at
        // 400.
        g.drawImageAt(prompt->createComponentSnapshot(prompt->getLocalBounds()),
                      prompt->getScreenX() - view.getScreenX(), prompt->getScreenY() - view.getScreenY());
        testkit::savePicture(shot, "window-stream-key.png");
    }
    // Sent from the text editor, the key has to climb to a parent that cancels the prompt.
    press(*view.getPasswordEditor(), juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getPasswordPrompt() == nullptr; }, 3000));
    EXPECT_TRUE(stations.passwords.empty());
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
}

TEST_F(GoLive, TwoStationsOfferTheMenuOfStations)
{
    theme::ZorvanLookAndFeel look;
    // The default look is a plain pointer to this local object. The inner block destroys the view
    // and its windows first, then the default is reset, and the look goes last.
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        ViewRig rig;
        ViewOnScreen onScreen(*rig.view);
        auto& view = *rig.view;
        FakeStations stations(view);

        keepStations({icecast("Club Night", false), rtmp("My Channel")});
        // Station entries are numbered 100 plus their index, clear of the fixed entries 1 and 2.
        // With no station ticked, GO LIVE stays listed but is switched off and says why.
        EXPECT_EQ(testkit::menuLines(view.buildGoLiveMenu()),
                  juce::StringArray({"## Tick the stations to go live on", "100 Club Night   (no password)",
                                     "101 My Channel   (no stream key)", "--",
                                     "1 GO LIVE  (tick a station first) (off)", "2 Broadcast destinations..."}));

        // With a password stored and the station enabled, the note about the missing password
        // gives way to the tick. The second station is still off, so the count is 1.
        stations.passwords[0] = "pw";
        keepStations({icecast("Club Night", true), rtmp("My Channel")});
        EXPECT_EQ(testkit::menuLines(view.buildGoLiveMenu())[1], "100 Club Night [x]");
        EXPECT_EQ(testkit::menuLines(view.buildGoLiveMenu())[4], "1 GO LIVE on 1 station");

        // The press shows the menu at the button.
        view.goLiveClicked(&view.getGoLiveButton());
        // The menu window appears some time after the press, so it is polled for before its
        // picture is taken.
        ASSERT_TRUE(runMessageLoopUntil([&] { return testkit::openMenuWindow(view) != nullptr; }, 3000));
        runMessageLoopFor(200);
        auto* menu = testkit::openMenuWindow(view);
        ASSERT_NE(menu, nullptr);
        const auto image = menu->createComponentSnapshot(menu->getLocalBounds());
        testkit::savePicture(image.rescaled(image.getWidth() * 2, image.getHeight() * 2), "menu-go-live.png");
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
        runMessageLoopFor(100);

        // Ticking the second station keeps it and reloads the stations.
        view.handleGoLiveChoice(101, nullptr);
        auto kept = BroadcastServer::readDestinationsFromSettings();
        EXPECT_TRUE(kept[0].enabled);
        EXPECT_TRUE(kept[1].enabled);
        EXPECT_EQ(stations.reloads, 1);
        // A station that left the settings meanwhile: nothing changes, the menu comes back.
        view.handleGoLiveChoice(105, &view.getGoLiveButton());
        EXPECT_EQ(stations.reloads, 1);
        EXPECT_EQ(BroadcastServer::readDestinationsFromSettings().size(), kept.size());
        // dismissAllActiveMenus returns true when a menu was open, so polling it both waits for
        // the menu to come back and closes it.
        EXPECT_TRUE(runMessageLoopUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 2000));
        view.handleGoLiveChoice(1, nullptr);
        EXPECT_EQ(stations.goLives, 1);
        view.handleGoLiveChoice(2, nullptr);
        EXPECT_NE(view.getBroadcastDialog(), nullptr);
        runMessageLoopFor(100);
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST_F(GoLive, TheBroadcastPanelReachesTheStationHooksAndTheLevel)
{
    ViewRig rig;
    auto& view = *rig.view;
    FakeStations stations(view);
    view.showBroadcastPanel();
    auto* panel = view.getBroadcastPanel();
    ASSERT_NE(panel, nullptr);

    struct Level
    {
        float asked, gain;
    };
    // The mixer's gain is held between -24 and 0 dB while the setting keeps the level as asked: 3
    // gives a gain of 0 but is stored as 3. The sample values are exact in binary, so plain
    // equality works.
    for (const auto& level : {Level{3.0f, 0.0f}, Level{-30.0f, -24.0f}, Level{-6.0f, -6.0f}})
    {
        panel->streamLevelChanged(level.asked);
        EXPECT_EQ(rig.mixer.broadcastLevelDb.load(), level.gain);
        EXPECT_EQ(appSettings().getDoubleValue("broadcastLevelDb"), (double)level.asked);
    }
    // The hook's answer goes two ways, back to the panel and into the view's status.
    EXPECT_EQ(panel->goLive(), "going live on 1 station");
    EXPECT_EQ(view.getLastStatus(), "going live on 1 station");
    panel->destinationsChanged({});
    EXPECT_EQ(stations.reloads, 1);
    // The password button opens the prompt for that station.
    panel->editStationPassword(0);
    ASSERT_NE(view.getPasswordPrompt(), nullptr);
    // Asked again while it is open: the first goes, and its late answer does not close
    // the second.
    panel->editStationPassword(0);
    // Gives the first prompt's late answer time to arrive. Without this run the checks below could
    // pass before that answer had a chance to close the second prompt.
    runMessageLoopFor(200);
    ASSERT_NE(view.getPasswordPrompt(), nullptr);
    EXPECT_TRUE(view.getPasswordPrompt()->isCurrentlyModal());
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 1);
    view.getPasswordPrompt()->exitModalState(0);
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getPasswordPrompt() == nullptr; }, 3000));
    // The fixture resets just the stations, so this setting is removed by hand.
    appSettings().removeValue("broadcastLevelDb");
}

// The password goes from the prompt to the desktop's secret store and nowhere else: not
// to the log, not to the settings file, not to the screen.
TEST_F(GoLive, ThePasswordPromptSavesForgetsAndNeverShowsTheSecret)
{
    // Accents, quotes, angle brackets, a backslash and a character beyond 16 bits test that the
    // text survives storage unchanged. It starts with plain ASCII so that the searches at the end
    // can find it in escaped text too.
    const juce::String secret = u8"s3cr\u00e9t \"with\" 'quotes' & <angles> \\ \U0001F3A7";
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    // Every line anything logs while the prompt is used.
    CapturedLog logged;
    const auto key = BroadcastServer::passwordKeyFor(0);
    // The store can hold an entry from an earlier run, which would make the check after Escape
    // fail.
    SecretStore::forget(key);
    // Goes to the real store instead of a map. The status text depends on what the store returns,
    // so "password saved" further down also confirms that the write reported success.
    view.storeStationPassword = [](int station, juce::String password)
    {
        const auto name = BroadcastServer::passwordKeyFor(station);
        if (password.isEmpty())
            return SecretStore::forget(name) ? juce::String("password forgotten") : juce::String("not forgotten");
        return SecretStore::write(name, password) ? juce::String("password saved") : juce::String("not saved");
    };
    view.stationPassword = [](int station) { return SecretStore::read(BroadcastServer::passwordKeyFor(station)); };
    keepStations({icecast("Club Night", true)});

    // Escape stores nothing.
    view.promptForSourcePassword(0);
    ASSERT_NE(view.getPasswordEditor(), nullptr);
    EXPECT_EQ(view.getPasswordPrompt()->getName(), "Source password - Club Night");
    // Typed before Escape, so the empty store afterwards shows that entered text was dropped, not
    // that there was nothing to save.
    view.getPasswordEditor()->setText(secret);
    press(*view.getPasswordEditor(), juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getPasswordPrompt() == nullptr; }, 3000));
    EXPECT_EQ(SecretStore::read(key), "");

    // Return saves; the characters are hidden until the eye is pressed.
    view.promptForSourcePassword(0);
    auto* editor = view.getPasswordEditor();
    editor->setText(secret);
    EXPECT_EQ(editor->getPasswordCharacter(), (juce::juce_wchar)0x25cf);
    view.getPasswordEye()->triggerClick();
    // The eye's click is also posted, so the loop runs before the character is read. Zero means
    // the editor draws the text itself; any other value is drawn in place of each letter.
    runMessageLoopFor(50);
    EXPECT_EQ(editor->getPasswordCharacter(), 0);
    EXPECT_EQ(view.getPasswordEye()->getTooltip(), "hide the password");
    view.getPasswordEye()->triggerClick();
    runMessageLoopFor(50);
    EXPECT_EQ(editor->getPasswordCharacter(), (juce::juce_wchar)0x25cf);
    runMessageLoopFor(100);
    {
        auto* prompt = view.getPasswordPrompt();
        testkit::savePicture(prompt->createComponentSnapshot(prompt->getLocalBounds()), "window-password.png");
    }
    press(*editor, juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getPasswordPrompt() == nullptr; }, 3000));
    EXPECT_EQ(SecretStore::read(key), secret);
    EXPECT_EQ(view.getLastStatus(), "password saved");

    // Asked again, the stored one is in the field (hidden); an empty one forgets.
    view.promptForSourcePassword(0);
    // getText returns the real text even while the editor draws it hidden.
    EXPECT_EQ(view.getPasswordEditor()->getText(), secret);
    view.getPasswordEditor()->setText("");
    press(*view.getPasswordEditor(), juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getPasswordPrompt() == nullptr; }, 3000));
    EXPECT_EQ(SecretStore::read(key), "");
    EXPECT_EQ(view.getLastStatus(), "password forgotten");

    // Settings may still be waiting in memory. Writing them out first makes the file search below
    // cover everything set during the test.
    appSettings().saveIfNeeded();
    // Searches for the ASCII start alone, since the full text could be missed where quotes or
    // accents are written in escaped form.
    for (const auto& line : logged.lines)
        EXPECT_FALSE(line.contains("s3cr")) << line;
    EXPECT_FALSE(appSettings().getFile().loadFileAsString().contains("s3cr"));
    EXPECT_FALSE(view.getLastStatus().contains("s3cr"));
}

//==============================================================================
// The capture hooks as the shell fills them: a recording that only runs while the line
// input is on, and a file that is kept only when it lasted a second.
struct FakeCapture
{
    // Keeps a reference to the line input and hands out hooks that capture this, so both objects
    // must last as long as the view can call the hooks.
    FakeCapture(PerformanceView& view, LineInput& line, juce::File recording) : input(line), file(recording)
    {
        view.startCapture = [this](int)
        {
            // A refusal leaves capturing false, so the next press counts as a new start and not as
            // a stop.
            if (!input.isEnabled())
                return juce::String("switch the line input on first");
            capturing = true;
            return juce::String("capturing line in 1");
        };
        view.stopCapture = [this]
        {
            capturing = false;
            // Capturing ends either way, but the length decides the result: 2.5 s returns the
            // recording, 0.5 s an empty File, which the view reports as too short to load.
            return seconds >= 1.0 ? file : juce::File();
        };
        view.isCapturing = [this] { return capturing; };
        view.captureSeconds = [this] { return seconds; };
    }
    LineInput& input;
    juce::File file;
    bool capturing = false;
    // Set by the test, not measured, so lengths on both sides of the one-second limit need no
    // waiting.
    double seconds = 0.0;
};

TEST(LineInCapture, AnyDecksButtonStopsTheCaptureAndItLandsOnTheDeckItWasFor)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    LineInput line;
    line.prepare(48000.0, 512);
    const auto recording = rig.track("capture 21-04.wav", 3.0);
    FakeCapture capture(view, line, recording);
    view.lineInputs = {&line, nullptr};
    // Set before the panel opens, which is then expected to offer four decks.
    view.setFourDeckMode(true);

    view.showLineInPanel(0);
    ASSERT_NE(view.getLineInDialog(0), nullptr);
    EXPECT_EQ(view.getLineInDialog(0)->getName(), "Line in 1");
    auto* panel = dynamic_cast<LineInPanel*>(view.getLineInDialog(0)->getContentComponent());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->deckCount(), 4);

    // The input is off: nothing starts.
    EXPECT_EQ(panel->captureToDeck(1), "switch the line input on first");
    // Decks count from 1, with 1 as deck A and 3 as deck C, which leaves 0 to mean that no capture
    // is running.
    EXPECT_EQ(view.getCaptureDeck(), 0);

    // On, captured for deck A, stopped by deck C's button: the take lands on deck A.
    panel->onEnabledChanged(true);
    EXPECT_TRUE(appSettings().getBoolValue("lineIn1On", false));
    // The start hook asks the input itself whether it is on, so this has to come before the
    // capture.
    line.setEnabled(true);
    EXPECT_EQ(panel->captureToDeck(1), "capturing line in 1");
    EXPECT_EQ(view.getCaptureDeck(), 1);
    EXPECT_EQ(panel->captureDeck(), 1);
    EXPECT_TRUE(panel->isCapturing());
    capture.seconds = 2.5;
    // While a capture runs, a press on any deck's button means stop. The deck noted at the start
    // decides where the take goes, so the 3 passed here does not.
    EXPECT_EQ(panel->captureToDeck(3), "captured capture 21-04.wav to deck A");
    EXPECT_EQ(view.getLastStatus(), "captured capture 21-04.wav to deck A");
    EXPECT_EQ(view.getCaptureDeck(), 0);
    // The load finishes later, so it is waited for. Deck C is looked at afterwards, when a wrongly
    // placed take would have had time to show.
    EXPECT_TRUE(rig.waitForTrack(1, recording));
    EXPECT_TRUE(rig.deck(3).getCurrentTrackPath().empty());

    // Half a second: nothing kept, no deck touched.
    capture.seconds = 0.5;
    // The same call starts and then stops, depending on whether a capture is running.
    EXPECT_EQ(panel->captureToDeck(2), "capturing line in 1");
    EXPECT_EQ(panel->captureToDeck(2), "capture too short to load");
    EXPECT_TRUE(rig.deck(2).getCurrentTrackPath().empty());

    // No capture hooks at all.
    view.startCapture = nullptr;
    // No capture is running here, so the press would be a start, and the view has to notice the
    // empty hook before calling it.
    EXPECT_EQ(view.toggleCapture(1, 0), "capture unavailable");
    runMessageLoopFor(100);
    testkit::savePicture(testkit::screenWithWindows(view, {view.getLineInDialog(0)}), "window-line-in.png");
    view.getLineInDialog(0)->closeButtonPressed();
    runMessageLoopFor(100);
    appSettings().removeValue("lineIn1On");
    // The input, the fake and the look are locals that the view still points to. The pointers are
    // cleared and the view destroyed while all three exist, and the default look is reset last.
    view.lineInputs = {};
    rig.view.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST(Routing, ThePanelRoutesThroughTheHookOnceTheEngineRuns)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    // Before the engine start: a plain answer, nothing logged.
    {
        // Kept in its own block so that this log is gone before the next one is installed.
        CapturedLog logged;
        auto early = view.makeRoutingPanel();
        EXPECT_EQ(early->route((RoutingSource)1, 0, 2), "routing is not available until the audio engine has started");
        EXPECT_EQ(view.getLastStatus(), "routing is not available until the audio engine has started");
        EXPECT_TRUE(logged.lines.isEmpty()) << logged.lines.joinIntoString("\n");
    }

    std::vector<std::tuple<int, int, int>> routed;
    int pulls = 0;
    view.routingState = [&]
    {
        ++pulls;
        RoutingPanel::State state;
        state.rig = "internal mixer";
        return state;
    };
    view.routeSource = [&](RoutingSource source, int device, int channel)
    {
        routed.emplace_back((int)source, device, channel);
        // A fixed answer, not worked out from the channel. The test follows this text through the
        // panel, the log and the status.
        return juce::String("master on outputs 3-4");
    };
    CapturedLog logged;
    {
        auto panel = view.makeRoutingPanel();
        // Making the panel asks for the routing state exactly once, so what it shows is there
        // before any route is chosen.
        EXPECT_EQ(pulls, 1);
        EXPECT_EQ(panel->shownState().rig, "internal mixer");
        EXPECT_EQ(panel->route((RoutingSource)1, 0, 2), "master on outputs 3-4");
        EXPECT_EQ(routed, (std::vector<std::tuple<int, int, int>>{{1, 0, 2}}));
    }
    // One route gives one log line, holding the source, device and channel that reached the hook
    // and then its answer. The status carries the answer alone.
    EXPECT_EQ(logged.lines, juce::StringArray({"routing: source 1 -> device 0, channel 2 : master on outputs 3-4"}));
    EXPECT_EQ(view.getLastStatus(), "master on outputs 3-4");

    view.showRoutingPanel();
    ASSERT_NE(view.getRoutingDialog(), nullptr);
    EXPECT_EQ(view.getRoutingDialog()->getName(), "Routing");
    EXPECT_TRUE(view.getRoutingDialog()->isResizable());
    // Asked for again while the dialog is open, which must not leave a modal window behind.
    view.showRoutingPanel();
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
    runMessageLoopFor(100);
    testkit::savePicture(testkit::screenWithWindows(view, {view.getRoutingDialog()}), "window-routing.png");
}
} // namespace
} // namespace zorvan
