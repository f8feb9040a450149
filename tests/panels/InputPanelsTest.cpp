// The microphone panel with its insert editors, and the line-in panel: their controls
// driven as a user drives them, read back from the engine objects' atomics.
#include "app/panels/inputs/InsertEditor.h"
#include "app/panels/inputs/LineInPanel.h"
#include "app/panels/inputs/MicPanel.h"
#include "app/theme/Theme.h"
#include "engine/mixer/LineInput.h"
#include "engine/mixer/MicChannel.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvan
{
namespace
{
// The engine objects in both fixtures are prepared with this rate and block size, and speak()
// generates its voice to match, so the three have to stay in step.
constexpr double rate = 48000.0;
constexpr int block = 512;

// A sine voice fed through the channel as the render callback would.
void speak(MicChannel& mic, float amplitude, int blocks)
{
    // The buffer is refilled for each block, so whatever process() may leave in it does not carry
    // over into the next one.
    std::vector<float> voice(block);
    // Static, so that the sine runs on without a jump between blocks and between calls. At 200 Hz
    // and 48000 samples a second one cycle takes 240 samples, which does not divide a block of
    // 512; restarting the phase per block would put a click at each block edge.
    static double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& sample : voice)
        {
            sample = amplitude * (float)std::sin(phase);
            phase += juce::MathConstants<double>::twoPi * 200.0 / rate;
        }
        mic.process(voice.data(), voice.data(), block);
    }
}

// GoogleTest builds a new fixture for each test, so each one begins with a freshly prepared
// channel. The channel is a member and the panels are locals of the test bodies, so the channel
// outlives the panels that point at it.
class MicPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::ensureGuiEnvironment();
        mic.prepare(rate, block);
    }

    // Presses and releases at the button's centre, converted to the panel's coordinates so that it
    // also works for buttons nested in child components. The callers check the result straight
    // away, with no message loop in between, unlike the tests that use triggerClick.
    void click(MicPanel& panel, juce::Button& button, paneltest::OnDesktop& desktop)
    {
        desktop.press(panel.getLocalPoint(&button, button.getLocalBounds().getCentre()).toFloat());
        desktop.release();
    }

    MicChannel mic;
};

TEST_F(MicPanelTest, SlidersWriteTheChannelsSettings)
{
    MicPanel panel(mic, "Microphone 1");
    // Each row pairs a slider with a function that reads the engine value it should write, so a
    // slider wired to the wrong setting fails under its own name. The expected value differs from
    // the one set where the slider rounds or limits it: 120.4 ms becomes 120 with a step of 1, and
    // 5 ms becomes 50, the lower end of its range.
    const struct
    {
        const char* name;
        MicPanel::Labelled& control;
        double value;
        std::function<float()> read;
        float expected;
    } cases[] = {
        {"gain", panel.gain, 7.5, [&] { return mic.gainDb.load(); }, 7.5f},
        {"low", panel.low, -12.0, [&] { return mic.getEqDb(0); }, -12.0f},
        {"mid", panel.mid, 3.3, [&] { return mic.getEqDb(1); }, 3.3f},
        {"high", panel.high, 26.0, [&] { return mic.getEqDb(2); }, 26.0f},
        {"duck by", panel.duckBy, -30.0, [&] { return mic.duckDepthDb.load(); }, -30.0f},
        {"opens at", panel.opensAt, -55.5, [&] { return mic.thresholdDb.load(); }, -55.5f},
        {"duck in", panel.duckIn, 5.0, [&] { return mic.attackMs.load(); }, 5.0f},
        {"duck in, rounded to its step", panel.duckIn, 120.4, [&] { return mic.attackMs.load(); }, 120.0f},
        {"back over", panel.backOver, 1500.0, [&] { return mic.releaseMs.load(); }, 1500.0f},
        {"back over, held to its range", panel.backOver, 5.0, [&] { return mic.releaseMs.load(); }, 50.0f},
    };
    for (const auto& c : cases)
    {
        // The synchronous notification runs the slider's callback before setValue returns; an
        // asynchronous one would leave the old value for the read on the next line.
        c.control.slider.setValue(c.value, juce::sendNotificationSync);
        EXPECT_NEAR(c.read(), c.expected, 1e-4) << c.name;
    }
    EXPECT_EQ(panel.duckIn.unit, " ms");
    EXPECT_EQ(panel.duckIn.slider.getInterval(), 1.0);
    EXPECT_NEAR(panel.gain.slider.getInterval(), 0.1, 1e-9);
}

TEST_F(MicPanelTest, TogglesTalkAndTheDestinationMask)
{
    MicPanel panel(mic, "Microphone 1");
    paneltest::OnDesktop desktop(panel, 560, 520);
    // Records each report in order, so a missing, repeated or swapped notification shows up as
    // well as a wrong final state.
    std::vector<bool> told;
    panel.onEnabledChanged = [&told](bool on) { told.push_back(on); };

    click(panel, panel.onButton, desktop);
    EXPECT_TRUE(mic.enabled.load());
    click(panel, panel.onButton, desktop);
    EXPECT_FALSE(mic.enabled.load());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));

    // Talk acts on the press and on the release, not on the click.
    panel.talkButton.setState(juce::Button::buttonDown);
    // Read between the two state changes, because talk has to be on while the button is still
    // down; a handler for completed clicks would set it too late.
    EXPECT_TRUE(mic.talk.load());
    panel.talkButton.setState(juce::Button::buttonOver);
    EXPECT_FALSE(mic.talk.load());
    const auto talk = panel.getLocalPoint(&panel.talkButton, panel.talkButton.getLocalBounds().getCentre()).toFloat();
    desktop.press(talk);
    EXPECT_TRUE(mic.talk.load()) << "held down with the mouse";
    desktop.release();
    EXPECT_FALSE(mic.talk.load());

    click(panel, panel.insertRows[2].onButton, desktop);
    EXPECT_TRUE(mic.inserts.slot(2).enabled.load());
    mic.inserts.slot(3).enabled = true; // switched elsewhere
    // The slot was changed directly in the engine, so the row's button has to pick the new state
    // up from there on a refresh.
    panel.refreshInsertRows();
    EXPECT_TRUE(panel.insertRows[3].onButton.getToggleState());

    // Runs through all eight combinations: Master counts 1, Booth 2 and Stream 4, so mask 5 is
    // Master and Stream without Booth. The buttons are set without notification, which leaves
    // applyDestinations() to do the writing by itself. The loop ends on 7, and the mouse click
    // below relies on that.
    for (int mask = 0; mask < 8; ++mask)
    {
        panel.masterButton.setToggleState((mask & 1) != 0, juce::dontSendNotification);
        panel.boothButton.setToggleState((mask & 2) != 0, juce::dontSendNotification);
        panel.streamButton.setToggleState((mask & 4) != 0, juce::dontSendNotification);
        panel.applyDestinations();
        EXPECT_EQ(mic.destinations.load(), mask);
    }
    click(panel, panel.boothButton, desktop);
    EXPECT_EQ(mic.destinations.load(), 5) << "from 7, Booth off by the mouse";

    // A new panel has to take its buttons from the channel's mask and not write a default of its
    // own over it.
    mic.destinations = MicChannel::toBooth;
    MicPanel second(mic, "Microphone 2");
    EXPECT_FALSE(second.masterButton.getToggleState());
    EXPECT_TRUE(second.boothButton.getToggleState());
    EXPECT_FALSE(second.streamButton.getToggleState());
}

TEST_F(MicPanelTest, ClosingReleasesTalkAndTheEditorsAndAnOpenEditorIsBroughtForward)
{
    // Both are held by pointer because the test destroys them midway. The desktop helper was given
    // the panel, so it is created after it and reset before it.
    auto panel = std::make_unique<MicPanel>(mic, "Microphone 1");
    auto desktop = std::make_unique<paneltest::OnDesktop>(*panel, 560, 520);
    click(*panel, panel->insertRows[1].editButton, *desktop);
    auto* first = panel->getEditorWindow(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "Microphone 1 - Flanger");
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0) << "the decks stay in reach";

    click(*panel, panel->insertRows[1].editButton, *desktop);
    EXPECT_EQ(panel->getEditorWindow(1), first) << "the open editor is brought forward";
    // Counts the top-level windows: a second click that opened another editor would make this 3.
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 2) << "the panel and one editor";

    // Closed by the user: the same click then opens a fresh one.
    first->closeButtonPressed();
    // Closing takes effect through the message loop, so the slot is not empty until the loop has
    // run. From here on the pointer first must not be used again.
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return panel->getEditorWindow(1) == nullptr; }, 2000));
    click(*panel, panel->insertRows[1].editButton, *desktop);
    ASSERT_NE(panel->getEditorWindow(1), nullptr);
    EXPECT_TRUE(panel->getEditorWindow(1)->isVisible());
    // Slots run from 0 to 3. Slot 2 opens a second editor, while -1 and 4 fall just outside either
    // end and must be ignored, which leaves three windows: the panel and two editors.
    panel->openInsertEditor(2);
    panel->openInsertEditor(-1);
    panel->openInsertEditor(4);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 3);

    // A SafePointer turns null when its component is deleted, so the windows can still be asked
    // about after the panel has gone. Plain pointers would dangle there.
    juce::Component::SafePointer<juce::DialogWindow> flanger(panel->getEditorWindow(1));
    juce::Component::SafePointer<juce::DialogWindow> delay(panel->getEditorWindow(2));
    delay->closeButtonPressed(); // hidden, its deletion still posted when the panel goes
    // Talk is left pressed on purpose: no release will arrive once the button is destroyed, so the
    // panel has to clear the flag on its way out or the channel would stay in talk.
    panel->talkButton.setState(juce::Button::buttonDown);
    ASSERT_TRUE(mic.talk.load());
    desktop.reset();
    panel.reset();
    EXPECT_FALSE(mic.talk.load()) << "a held Talk button never outlives the panel";
    EXPECT_EQ(flanger.getComponent(), nullptr);
    EXPECT_EQ(delay.getComponent(), nullptr);
    testkit::runMessageLoopFor(50); // the posted deletion finds nothing left to delete
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 0);
}

TEST_F(MicPanelTest, MeterFollowsThePeakAndTalkLightsWhileDucking)
{
    MicPanel panel(mic, "Microphone 1");
    EXPECT_EQ(panel.levelText(), "silent");
    mic.enabled = true;
    // Forty blocks of 512 samples are about 0.43 s of voice, enough here for the detector to start
    // ducking. A sine of amplitude 0.3 peaks at 20 * log10(0.3), about -10.5 dB, hence the text
    // starting with \"-10.\" below.
    speak(mic, 0.3f, 40);
    ASSERT_TRUE(mic.duckingActive.load());
    // Called directly, so the test does not depend on when the panel's timer would fire.
    panel.timerCallback();
    EXPECT_TRUE(panel.talkButton.getToggleState());
    EXPECT_FALSE(mic.talk.load()) << "lit by the detector, not held";
    EXPECT_TRUE(panel.levelText().startsWith("-10.")) << panel.levelText();
    EXPECT_TRUE(panel.levelText().endsWith(" dB   " + juce::String::fromUTF8("\xc2\xb7") + "   music at -12.0 dB"))
        << panel.levelText();

    // With the peak gone, one tick keeps 0.8 of the level shown before: 0.5 would go to 0.4, then
    // to 0.32. A meter that followed the peak directly would drop to 0 at once.
    mic.peak = 0.0f;
    const float shown = panel.shownLevel;
    panel.timerCallback();
    EXPECT_NEAR(panel.shownLevel, 0.8f * shown, 1e-6f) << "falls smoothly";
}

TEST_F(MicPanelTest, InsertStatusTexts)
{
    MicPanel panel(mic, "Microphone 1");
    const juce::String dot = "   " + juce::String::fromUTF8("\xc2\xb7") + "   ";
    // The expectations build on one another: each setting stays in place for the lines after it.
    // The delay adds its part once its own slot is on; until then the text is a plain count.
    EXPECT_EQ(panel.insertStatus(), "none in the way");
    mic.inserts.slot(0).enabled = true;
    EXPECT_EQ(panel.insertStatus(), "1 on");
    mic.inserts.slot(2).enabled = true;
    EXPECT_EQ(panel.insertStatus(), "2 on" + dot + "delay has no tempo yet");
    mic.inserts.bpm = 120.0;
    // A beat at 120 BPM is 500 ms and the delay starts at a quarter beat, hence 125 ms. With
    // beatSync off below, the tempo no longer counts and the delay's own time of 250 ms is shown.
    EXPECT_EQ(panel.insertStatus(), "2 on" + dot + "delay 125 ms");
    mic.inserts.slot(2).beatSync = false;
    EXPECT_EQ(panel.insertStatus(), "2 on" + dot + "delay 250 ms");
}

TEST_F(MicPanelTest, InsertEditorsSizesStatusesAndBeatButtons)
{
    const int heights[] = {92, 230, 218, 230};
    for (int slot = 0; slot < 4; ++slot)
    {
        InsertEditor editor(mic.inserts, slot);
        EXPECT_EQ(editor.getWidth(), 320);
        EXPECT_EQ(editor.getHeight(), heights[slot]) << InsertRack::nameFor(InsertRack::typeFor(slot));
        // The sync button is a member of each editor but is added to the delay's alone, so having
        // a parent is what tells whether it is in use.
        EXPECT_EQ(editor.syncButton.getParentComponent() != nullptr, slot == InsertRack::Delay);
    }

    InsertEditor filter(mic.inserts, 0);
    const struct
    {
        double percent;
        const char* status;
    } cutoffs[] = {{47, "low pass"}, {49, "open"}, {50, "open"}, {51, "open"}, {53, "high pass"}, {0, "low pass"}};
    for (const auto& c : cutoffs)
    {
        filter.rows[0]->slider.setValue(c.percent, juce::sendNotificationSync);
        EXPECT_NEAR(mic.inserts.slot(0).filterCutoff.load(), c.percent / 100.0, 1e-6);
        EXPECT_EQ(filter.statusText(), c.status) << c.percent << " %";
    }

    InsertEditor reverb(mic.inserts, 3);
    EXPECT_EQ(reverb.statusText(), "");
    reverb.rows[2]->slider.setValue(40.0, juce::sendNotificationSync);
    EXPECT_NEAR(mic.inserts.slot(3).reverbWidth.load(), 0.4f, 1e-6f);
    InsertEditor flanger(mic.inserts, 1);
    // The slider starts at the channel's own rate, and unlike the percentage rows it passes its
    // number on unscaled: 2.5 stays 2.5 Hz.
    EXPECT_DOUBLE_EQ(flanger.rows[0]->slider.getValue(), 0.3);
    flanger.rows[0]->slider.setValue(2.5, juce::sendNotificationSync);
    EXPECT_NEAR(mic.inserts.slot(1).flangerRateHz.load(), 2.5f, 1e-6f);

    auto& delay = mic.inserts.slot(2);
    InsertEditor editor(mic.inserts, 2);
    EXPECT_EQ(editor.statusText(), "no tempo on the master deck yet");
    // A tempo of 20 is too low to be used and reads the same as none at all.
    mic.inserts.bpm = 20.0;
    EXPECT_EQ(editor.statusText(), "no tempo on the master deck yet");
    mic.inserts.bpm = 120.0;
    EXPECT_EQ(editor.statusText(), "125 ms  at 120.0 BPM");
    EXPECT_TRUE(editor.beatButtons[1].getToggleState()) << "1/4 lit for the default quarter beat";
    EXPECT_FALSE(editor.rows[0]->slider.isEnabled()) << "Time is greyed in beat mode";

    editor.beatButtons[2].triggerClick();
    testkit::runMessageLoopFor(50);
    // Half a beat at 120 BPM is 250 ms, twice the quarter beat shown before. The button that was
    // lit has to go out, since one length holds at a time.
    EXPECT_FLOAT_EQ(delay.delayBeats.load(), 0.5f);
    EXPECT_TRUE(editor.beatButtons[2].getToggleState());
    EXPECT_FALSE(editor.beatButtons[1].getToggleState());
    EXPECT_EQ(editor.statusText(), "250 ms  at 120.0 BPM");

    editor.syncButton.triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_FALSE(delay.beatSync.load());
    for (auto& button : editor.beatButtons)
    {
        // Without sync the beat lengths have no meaning, so the buttons are neither usable nor
        // lit, and the Time slider takes over.
        EXPECT_FALSE(button.isEnabled());
        EXPECT_FALSE(button.getToggleState());
    }
    EXPECT_TRUE(editor.rows[0]->slider.isEnabled());
    editor.rows[0]->slider.setValue(333.0, juce::sendNotificationSync);
    EXPECT_EQ(editor.statusText(), "333 ms") << "no BPM part without sync";

    // Choosing a beat length implies beat mode: sync was switched off above and has to come back
    // on without a separate click.
    editor.applyDelayBeats(1.0f);
    EXPECT_TRUE(delay.beatSync.load());
    EXPECT_TRUE(editor.syncButton.getToggleState());
    EXPECT_TRUE(editor.beatButtons[3].getToggleState());
    delay.delayBeats = 0.75f;
    editor.refreshDelayButtons();
    for (auto& button : editor.beatButtons)
        EXPECT_FALSE(button.getToggleState()) << "a length no button stands for lights none";
}

TEST_F(MicPanelTest, ScreenshotOfADuckingMicrophone)
{
    // Declared before the panel so that the look is in place when the panel is built and is still
    // there while the panel is torn down.
    paneltest::ApplicationLook look;
    mic.enabled = true;
    mic.gainDb = 6.0f;
    mic.inserts.slot(2).enabled = true;
    mic.inserts.slot(3).enabled = true;
    mic.inserts.bpm = 124.0;
    speak(mic, 0.2f, 40);
    MicPanel panel(mic, "Microphone 1");
    paneltest::OnDesktop desktop(panel, 560, 520);
    // Waits for the panel to light Talk by itself, which shows that its timer runs on the desktop
    // and that the picture is taken after the meter has been updated.
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return panel.talkButton.getToggleState(); }, 2000));
    const auto shot = paneltest::snapshot(panel);
    paneltest::saveScreenshot(shot, "mic-panel-ducking.png");
    EXPECT_TRUE(paneltest::near(shot.getPixelAt(15, 37), theme::accent)) << "a ducking meter is in the accent colour";

    for (int slot = 0; slot < 4; ++slot)
    {
        InsertEditor editor(mic.inserts, slot);
        paneltest::saveScreenshot(paneltest::snapshot(editor),
                                  "insert-editor-" + InsertRack::nameFor(InsertRack::typeFor(slot)).toLowerCase() +
                                      ".png");
    }
}

//==============================================================================
class LineInPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::ensureGuiEnvironment();
        input.prepare(rate, block);
    }

    LineInput input;
};

// The number of buttons is the deck count held between 2 and 4, so 0 decks show 2 and 9 show 4. A
// running capture can raise it: with 2 decks and a capture to deck 4, all four appear, so that the
// one that stops it stays in reach.
TEST_F(LineInPanelTest, CaptureButtonsFollowTheDeckCountAndTheRunningCapture)
{
    LineInPanel panel(input, "Line in 1");
    const struct
    {
        int decks;
        bool capturing;
        int captureDeck;
        int shown;
        int width;
        // Capture decks count from 1. Deck 7 has no button, and a deck reported while nothing is
        // capturing is ignored; neither lights a button or adds one.
        int lit; // 0 for none
    } cases[] = {
        {2, false, 0, 2, 130, 0}, {4, false, 0, 4, 102, 0}, {3, false, 0, 3, 130, 0}, {2, true, 4, 4, 102, 4},
        {4, true, 1, 4, 102, 1},  {2, true, 0, 2, 130, 0},  {0, false, 0, 2, 130, 0}, {9, false, 0, 4, 102, 0},
        {2, true, 7, 2, 130, 0},  {2, false, 3, 2, 130, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.decks) + " decks, capturing " + juce::String((int)c.capturing) + " to " +
                     juce::String(c.captureDeck));
        panel.deckCount = [&c] { return c.decks; };
        panel.isCapturing = [&c] { return c.capturing; };
        panel.captureDeck = [&c] { return c.captureDeck; };
        panel.updateCaptureButtons();
        EXPECT_EQ(panel.shownCaptureButtons, c.shown);
        for (int i = 0; i < 4; ++i)
        {
            auto& button = *panel.captureButtons[i];
            const char letter = (char)('A' + i);
            EXPECT_EQ(button.isVisible(), i < c.shown);
            EXPECT_EQ(button.getToggleState(), i + 1 == c.lit);
            EXPECT_EQ(button.getButtonText(),
                      (i + 1 == c.lit ? "Stop -> " : "Capture to ") + juce::String::charToString(letter));
            if (i < c.shown)
            {
                // Buttons are 10 px apart, starting at x = 10. Four at 130 px would end at 560,
                // past the 460 px panel used in the tests below; at 102 px the last one ends at
                // 448.
                EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(10 + i * (c.width + 10), 178, c.width, 26));
            }
        }
    }
}

TEST_F(LineInPanelTest, TempoDifferenceAndCaptureTexts)
{
    const struct
    {
        float incoming, deck;
        const char* difference;
        const char* percent;
        juce::Colour colour;
    } cases[] = {
        {126.0f, 120.0f, "+6.00", "+5.00 %", theme::text}, {130.0f, 120.0f, "+10.00", "+8.33 %", theme::danger},
        {120.1f, 120.0f, "+0.10", "+0.08 %", theme::good}, {110.0f, 120.0f, "-10.00", "-8.33 %", theme::danger},
        {120.0f, 120.0f, "+0.00", "+0.00 %", theme::good},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(LineInPanel::differenceText(c.incoming, c.deck), c.difference);
        EXPECT_EQ(LineInPanel::percentText(c.incoming, c.deck), c.percent);
        EXPECT_EQ(LineInPanel::differenceColour(c.incoming, c.deck), c.colour) << c.incoming;
    }

    const struct
    {
        double seconds;
        const char* text;
    } times[] = {{65.0, "capturing  1:05"},
                 {0.0, "capturing  0:00"},
                 {-4.0, "capturing  0:00"},
                 {59.99, "capturing  0:59"},
                 {3600.0, "capturing  60:00"}};
    for (const auto& t : times)
        EXPECT_EQ(LineInPanel::capturingText(t.seconds), t.text);

    LineInPanel panel(input, "Line in 1");
    EXPECT_EQ(panel.statusText(), "tempo is read over the last 12 seconds");
    bool capturing = true;
    panel.isCapturing = [&capturing] { return capturing; };
    panel.captureSeconds = [] { return 65.4; };
    EXPECT_EQ(panel.statusText(), "capturing  1:05");
    // The running time hides other messages, so capturing has to end before the reply from
    // captureToDeck can be seen. Button index 1 is passed on as deck 2.
    capturing = false;
    panel.captureToDeck = [](int deck) { return "capture started for deck " + juce::String(deck); };
    panel.captureButtons[1]->triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(panel.statusText(), "capture started for deck 2");
}

TEST_F(LineInPanelTest, ControlsWriteTheInputAndEmptyCallbacksDoNothing)
{
    LineInPanel panel(input, "Line in 2");
    paneltest::OnDesktop desktop(panel, 460, 306);
    std::vector<bool> told;
    panel.onEnabledChanged = [&told](bool on) { told.push_back(on); };
    const auto click = [&](juce::Button& button)
    {
        desktop.press(panel.getLocalPoint(&button, button.getLocalBounds().getCentre()).toFloat());
        desktop.release();
    };
    click(panel.onButton);
    EXPECT_TRUE(input.isEnabled());
    click(panel.onButton);
    EXPECT_FALSE(input.isEnabled());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));

    panel.gain.setValue(-7.3, juce::sendNotificationSync);
    EXPECT_NEAR(input.gainDb.load(), -7.3f, 1e-5f);
    click(panel.streamButton);
    // Master is on from the start, so adding Stream gives 1 + 2 = 3, and taking Master away leaves
    // 2. Stream counts 2 here but 4 in the microphone's mask, so the two masks are not
    // interchangeable.
    EXPECT_EQ(input.destinations.load(), 3);
    click(panel.masterButton);
    EXPECT_EQ(input.destinations.load(), 2);

    // No capture callback: the buttons show and do nothing.
    EXPECT_EQ(panel.shownCaptureButtons, 2);
    click(*panel.captureButtons[0]);
    EXPECT_EQ(panel.statusText(), "tempo is read over the last 12 seconds");
}

TEST_F(LineInPanelTest, ScreenshotOfFourCaptureButtons)
{
    paneltest::ApplicationLook look;
    input.setEnabled(true);
    std::vector<float> beat(block, 0.3f);
    input.process(beat.data(), beat.data(), block);
    input.detectedBpm = 126.0f;
    {
        LineInPanel panel(input, "Line in 1");
        panel.masterBpm = [] { return 120.0f; };
        panel.deckCount = [] { return 4; };
        panel.isCapturing = [] { return true; };
        panel.captureDeck = [] { return 3; };
        panel.captureSeconds = [] { return 65.0; };
        paneltest::OnDesktop desktop(panel, 460, 306);
        // Neither updateCaptureButtons() nor timerCallback() is called here; the panel has to
        // notice the four decks on its own timer.
        EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return panel.shownCaptureButtons == 4; }, 5000))
            << panel.shownCaptureButtons;
        paneltest::saveScreenshot(paneltest::snapshot(panel), "linein-panel-capturing.png");

        // Clears the callbacks while the panel is alive, so the next tick has to cope with empty
        // ones before the second picture is taken.
        panel.isCapturing = nullptr;
        input.setEnabled(false);
        panel.masterBpm = nullptr;
        panel.timerCallback();
        paneltest::saveScreenshot(paneltest::snapshot(panel), "linein-panel-off.png");
    }
}
} // namespace
} // namespace zorvan
