/*
 * Drives the view's keyboard handling from the key press to its visible result. Presses go through
 * the window's peer, the view's KeyboardMap turns them into commands, and the checks read the
 * decks, the buttons, the status text or the windows that open. Much of this happens on later
 * messages, so the tests run the message loop before they look. The window tests then rebind one
 * command in the editor and follow the change into the saved settings and the pixels of the open
 * key sheet. Theme mode and font scale are shared by the whole program, so the tests put them
 * back.
 */
#include "app/controllers/KeyboardPanel.h"
#include "app/theme/Theme.h"
#include "app/view/ShortcutsPanel.h"
#include "engine/foundation/AppSettings.h"
#include "tests/view/ViewRig.h"

#include <cmath>

namespace zorvan
{
namespace
{
using testkit::openMenuWindow;
using testkit::runMessageLoopFor;
using testkit::runMessageLoopUntil;
using testkit::ViewOnScreen;
using testkit::ViewRig;

// A key as the window system hands it over: through the window's peer to whatever has
// the focus, and up its parents until one uses it.
bool press(juce::Component& inWindow, const juce::KeyPress& key)
{
    // A component that is not on screen has no peer. The press then counts as unused instead of
    // crashing, and an EXPECT_TRUE around it fails.
    auto* peer = inWindow.getPeer();
    if (peer == nullptr)
        return false;
    return peer->handleKeyPress(key);
}

// The id has to exist in KeyboardMap, because the result of find is dereferenced unchecked. What
// comes back is the default key and not the current binding, so the tests that use it first reset
// the view's map.
juce::KeyPress keyOf(const char* commandId)
{
    return KeyboardMap::find(commandId)->defaultKey();
}

// How many pixels of the area are close to the colour.
int pixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            // The distance is the sum of the three channel differences, from 0 to 765, and alpha
            // is ignored. Ten steps off in each channel gives 30 and counts as near; 14 in each
            // gives 42 and does not.
            const int difference = std::abs(pixel.getRed() - colour.getRed()) +
                                   std::abs(pixel.getGreen() - colour.getGreen()) +
                                   std::abs(pixel.getBlue() - colour.getBlue());
            count += difference < 40 ? 1 : 0;
        }
    return count;
}

// Where the sheet draws a command's row: 18 in, below the sections and rows above it.
juce::Rectangle<int> sheetRowOf(const juce::String& id)
{
    // Repeats the sheet's layout arithmetic: 32 pixels for a heading and 21 for a row. The first
    // command lands at 18 + 32 = 50 and a second one in the same group at 71. An unknown id gives
    // an empty rectangle. If the sheet's spacing changes, these numbers must change with it.
    int y = 18;
    for (int i = 0; i < KeyboardMap::numCommands(); ++i)
    {
        const auto& command = KeyboardMap::commands()[i];
        // A heading is counted wherever the group differs from that of the command before, so the
        // commands of a group have to stand together in the map. Testing i == 0 first keeps index
        // -1 from being read.
        if (i == 0 || juce::String(command.group) != KeyboardMap::commands()[i - 1].group)
            y += 32;
        if (id == command.id)
            return {18, y, ShortcutsPanel::sheetWidth - 36, 21};
        y += 21;
    }
    return {};
}

TEST(Keyboard, DeckKeysReachTheMasterDeckWhileItIsOnScreenElseDeckOne)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    // The presses below use default keys, so the view's map must hold the defaults too.
    view.getKeyboardMap().resetToDefaults();
    const auto track = rig.track("Keys.wav", 6.0);
    rig.loadNow(1, track);
    rig.loadNow(3, track);

    // Master 3 with two decks on screen: the keys reach deck 1, never the hidden deck 3.
    view.setMasterDeck(3);
    EXPECT_EQ(view.keyboardDeck(), 1);
    EXPECT_TRUE(press(view, keyOf("transport.play")));
    // The key's effect needs the message loop, so the state is polled for up to three seconds. As
    // the checks here use them, 0 is stopped, 1 is playing and 2 is paused.
    EXPECT_TRUE(runMessageLoopUntil([&] { return rig.deck(1).getPlaybackState() == 1; }, 3000));
    // Deck 3 also holds a track. Running the loop a little longer gives a press that wrongly
    // reached it time to show.
    runMessageLoopFor(100);
    EXPECT_EQ(rig.deck(3).getPlaybackState(), 0);
    // The stop key acts as a click on PLAY while the deck plays: deck 1 pauses where it is.
    EXPECT_TRUE(press(view, keyOf("transport.stop")));
    EXPECT_TRUE(runMessageLoopUntil([&] { return rig.deck(1).getPlaybackState() == 2; }, 3000));

    // With four decks the same key reaches deck 3.
    view.setFourDeckMode(true);
    EXPECT_EQ(view.keyboardDeck(), 3);
    EXPECT_TRUE(press(view, keyOf("transport.play")));
    EXPECT_TRUE(runMessageLoopUntil([&] { return rig.deck(3).getPlaybackState() == 1; }, 3000));
    // Deck 1 must still be paused: the second press of the play key went to deck 3 alone.
    EXPECT_EQ(rig.deck(1).getPlaybackState(), 2);
    rig.deck(3).stop();

    // A key nothing is bound to travels on.
    EXPECT_FALSE(view.keyPressed(juce::KeyPress('q', juce::ModifierKeys::altModifier, 0)));
    view.setFourDeckMode(false);
}

TEST(Keyboard, TheDeckCommandsStepAndPointTheKeyboard)
{
    ViewRig rig;
    auto& view = *rig.view;
    // Runs nextDeck count times and collects the deck the keyboard points at after each step, so
    // that the wrap from the last deck to the first shows in the sequence.
    auto steps = [&](int count)
    {
        juce::Array<int> seen;
        for (int i = 0; i < count; ++i)
        {
            EXPECT_TRUE(view.handleAppCommand("nextDeck"));
            seen.add(view.keyboardDeck());
        }
        return seen;
    };

    view.setMasterDeck(1);
    // With two decks on screen the step wraps after deck 2.
    EXPECT_EQ(steps(3), juce::Array<int>({2, 1, 2}));
    EXPECT_EQ(view.getLastStatus(), "keyboard on deck 2");
    view.setFourDeckMode(true);
    view.setMasterDeck(1);
    EXPECT_EQ(steps(4), juce::Array<int>({2, 3, 4, 1}));
    view.setMasterDeck(3);
    view.setFourDeckMode(false);
    // Master 3 is hidden in two-deck mode and the keyboard stands on deck 1, so one step leads to
    // deck 2 and not to deck 4.
    EXPECT_EQ(steps(1), juce::Array<int>({2}));

    struct Case
    {
        const char* command;
        bool fourDecks;
        bool runs;
        int deckAfter;
    };
    // The rows build on each other, because a refused command must leave the deck of the row
    // before. With two decks deck3 is refused and the master stays 2; deck5, deck0 and the
    // malformed names leave it at 4. Reordering the rows changes the expected decks.
    const Case cases[] = {
        {"deck2", false, true, 2}, {"deck3", false, false, 2}, {"deck3", true, true, 3},
        {"deck4", true, true, 4},  {"deck5", true, false, 4},  {"deck0", true, false, 4},
        {"deck", true, false, 4},  {"deckX", true, false, 4},  {"nothing", true, false, 4},
    };
    view.setMasterDeck(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        view.setFourDeckMode(c.fourDecks);
        EXPECT_EQ(view.handleAppCommand(c.command), c.runs);
        EXPECT_EQ(view.getMasterDeck(), c.deckAfter);
        if (c.runs)
        {
            EXPECT_EQ(view.getLastStatus(), "keyboard on deck " + juce::String(c.deckAfter));
        }
    }
    view.setFourDeckMode(false);
}

TEST(Keyboard, EachApplicationCommandDoesWhatItsKeySays)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    view.getKeyboardMap().resetToDefaults();

    // Through the keys, as the DJ presses them; the buttons' own clicks arrive on the
    // next message.
    const bool libraryShown = view.isLibraryVisible();
    EXPECT_TRUE(press(view, keyOf("app.browser")));
    EXPECT_TRUE(runMessageLoopUntil([&] { return view.isLibraryVisible() != libraryShown; }, 2000));
    // The second press brings back the state found at the start, so the pair works whether the
    // library began shown or hidden.
    EXPECT_TRUE(press(view, keyOf("app.browser")));
    EXPECT_TRUE(runMessageLoopUntil([&] { return view.isLibraryVisible() == libraryShown; }, 2000));

    // "deckCount" is no deck number.
    EXPECT_TRUE(press(view, keyOf("app.deckCount")));
    // The name begins like deck2 or deck3, yet the key must switch the four-deck mode, and the
    // button must show the same state.
    EXPECT_TRUE(runMessageLoopUntil([&] { return view.isFourDeckMode(); }, 2000));
    EXPECT_TRUE(view.getFourDecksButton().getToggleState());
    EXPECT_TRUE(press(view, keyOf("app.deckCount")));
    EXPECT_TRUE(runMessageLoopUntil([&] { return !view.isFourDeckMode(); }, 2000));

    // The sound card is open, as the engine leaves the recorder once a device runs.
    rig.recorder.prepare(48000.0, 2);
    EXPECT_TRUE(press(view, keyOf("app.record")));
    EXPECT_TRUE(runMessageLoopUntil([&] { return rig.recorder.isRecording(); }, 2000));
    EXPECT_TRUE(view.getRecButton().getToggleState());
    EXPECT_TRUE(press(view, keyOf("app.record")));
    EXPECT_TRUE(runMessageLoopUntil([&] { return !rig.recorder.isRecording(); }, 2000));
    EXPECT_TRUE(view.getLastStatus().startsWith("recorded "));

    const auto before = theme::currentMode();
    EXPECT_TRUE(press(view, keyOf("app.mode")));
    EXPECT_NE(theme::currentMode(), before);
    // The mode is read straight after the press, with no message loop in between. It belongs to
    // the whole program, so the second press also restores it for later tests.
    EXPECT_TRUE(press(view, keyOf("app.mode")));
    EXPECT_EQ(theme::currentMode(), before);

    EXPECT_TRUE(press(view, keyOf("app.suggest")));
    // No track has been loaded in this rig, so there is nothing to base a suggestion on.
    EXPECT_TRUE(view.getLastStatus().startsWith("nothing to suggest yet"));

    // Each window takes the focus; the DJ clicks back on the main screen to go on.
    EXPECT_TRUE(press(view, keyOf("app.files")));
    EXPECT_NE(view.getFilesDialog(), nullptr);
    view.grabKeyboardFocus();
    EXPECT_TRUE(press(view, keyOf("app.shortcuts")));
    EXPECT_NE(view.getShortcutsWindow(), nullptr);
    view.grabKeyboardFocus();
    EXPECT_TRUE(press(view, keyOf("app.keyboard")));
    EXPECT_NE(view.getKeyboardWindow(), nullptr);
    view.grabKeyboardFocus();
    // A modal window would block input to the main screen, which has to stay playable while these
    // three are open.
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);

    // These two keys open popup menus. Each menu is dismissed and seen to be gone before the next
    // key, otherwise openMenuWindow could find the previous one.
    for (const auto* menuKey : {"app.audio", "app.midi"})
    {
        SCOPED_TRACE(menuKey);
        EXPECT_TRUE(press(view, keyOf(menuKey)));
        EXPECT_TRUE(runMessageLoopUntil([&] { return openMenuWindow(view) != nullptr; }, 3000));
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE(runMessageLoopUntil([&] { return openMenuWindow(view) == nullptr; }, 3000));
    }
}

TEST(Keyboard, AFocusedTextFieldKeepsItsKeys)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    view.getKeyboardMap().resetToDefaults();
    const auto track = rig.track("Typing.wav", 4.0);
    rig.loadNow(1, track);

    juce::TextEditor field;
    field.setBounds(0, 0, 200, 24);
    view.addAndMakeVisible(field);
    field.grabKeyboardFocus();
    // Without the focus the checks below would pass or fail for the wrong reason, so the test
    // stops here.
    ASSERT_TRUE(field.hasKeyboardFocus(false));

    // The sheet's F1 is not used by the field, and still not taken by the view.
    EXPECT_FALSE(view.keyPressed(keyOf("app.shortcuts")));
    EXPECT_EQ(view.getShortcutsWindow(), nullptr);
    // The press enters through the peer and reaches the focused field first. Deck 1 holds a track,
    // so a key that leaked on to a transport command could start it, and the 200 ms of messages
    // give that time to show.
    press(view, juce::KeyPress('p', {}, 'p'));
    runMessageLoopFor(200);
    EXPECT_EQ(field.getText(), "p");
    EXPECT_EQ(rig.deck(1).getPlaybackState(), 0);
    view.removeChildComponent(&field);
}

TEST(KeyboardWindows, TheSheetListsEveryKeyAndFollowsTheEditor)
{
    ViewRig rig;
    ViewOnScreen onScreen(*rig.view);
    auto& view = *rig.view;
    view.getKeyboardMap().resetToDefaults();
    // Saving the defaults first gives the settings a known text, against which the editor's later
    // changes can be told.
    view.getKeyboardMap().save();

    view.showShortcutsPanel();
    auto* sheetWindow = view.getShortcutsWindow();
    ASSERT_NE(sheetWindow, nullptr);
    EXPECT_EQ(sheetWindow->getName(), "Keyboard");
    EXPECT_FALSE(sheetWindow->isResizable());
    auto* scroller = dynamic_cast<juce::Viewport*>(sheetWindow->getContentComponent());
    ASSERT_NE(scroller, nullptr);
    auto* sheet = dynamic_cast<ShortcutsPanel*>(scroller->getViewedComponent());
    ASSERT_NE(sheet, nullptr);
    // The 44 rows take 44 × 21 = 924 of the 1152 pixels, which leaves 228 for the rest of the
    // sheet. Adding a command or a group means updating these figures.
    EXPECT_EQ(KeyboardMap::numCommands(), 44);
    EXPECT_EQ(sheet->getWidth(), 460);
    EXPECT_EQ(sheet->getHeight(), 1152);
    // The screen here is 1080 high: the window stays on it, and the sheet scrolls down to
    // its last row.
    const auto screen = view.getParentMonitorArea();
    EXPECT_TRUE(screen.contains(sheetWindow->getScreenBounds())) << sheetWindow->getScreenBounds().toString();
    EXPECT_LT(scroller->getHeight(), sheet->getHeight());
    EXPECT_TRUE(scroller->getVerticalScrollBar().isVisible());
    // The vertical scroll bar takes width from the viewport, and the whole sheet must still fit
    // beside it.
    EXPECT_GE(scroller->getViewWidth(), sheet->getWidth());
    // Asks for a position past the end and relies on the viewport to limit it. With a view 900
    // pixels high the top would settle at 1152 - 900 = 252.
    scroller->setViewPosition(0, sheet->getHeight());
    EXPECT_EQ(scroller->getViewArea().getBottom(), sheet->getHeight());
    EXPECT_TRUE(scroller->getViewArea().contains(sheetRowOf("app.shortcuts")));
    runMessageLoopFor(100);
    testkit::savePicture(sheetWindow->createComponentSnapshot(sheetWindow->getLocalBounds()),
                         "window-key-sheet-end.png");
    scroller->setViewPosition(0, 0);
    view.showShortcutsPanel();
    // Asking again while the window is open must give the same window and not a second one.
    EXPECT_EQ(view.getShortcutsWindow(), sheetWindow);

    view.showKeyboardPanel();
    auto* editorWindow = view.getKeyboardWindow();
    ASSERT_NE(editorWindow, nullptr);
    EXPECT_EQ(editorWindow->getName(), "Keyboard shortcuts");
    EXPECT_TRUE(editorWindow->isResizable());
    auto* editor = dynamic_cast<KeyboardPanel*>(editorWindow->getContentComponent());
    ASSERT_NE(editor, nullptr);
    view.showKeyboardPanel();
    EXPECT_EQ(view.getKeyboardWindow(), editorWindow);
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
    runMessageLoopFor(100);
    testkit::savePicture(sheet->createComponentSnapshot(sheet->getLocalBounds()), "window-key-sheet.png");
    testkit::savePicture(testkit::screenWithWindows(view, {editorWindow}), "window-key-editor.png");

    // Editor rows can lack a command, so a row's index is not the command's index in KeyboardMap
    // and has to be searched for. If nothing matches, -1 stops the test before it reaches
    // beginCapture.
    int stopRow = -1;
    for (int r = 0; r < editor->getRows().size(); ++r)
        if (auto* command = editor->getRows()[r].command;
            command != nullptr && juce::String(command->id) == "transport.stop")
            stopRow = r;
    ASSERT_GE(stopRow, 0);
    const auto stopArea = sheetRowOf("transport.stop");
    // Only the left 150 pixels of the row are examined, so that colours drawn further right do not
    // count as the key's.
    const auto keyColumn = stopArea.withWidth(150);

    // A new key: saved at once, drawn on the open sheet in the accent colour.
    const juce::KeyPress newKey('J', juce::ModifierKeys::ctrlModifier, 0);
    // While a capture runs, the next key becomes the row's binding. It is handed to the editor
    // directly, so the result does not depend on which window has the focus.
    editor->beginCapture(stopRow);
    EXPECT_TRUE(editor->keyPressed(newKey));
    EXPECT_TRUE(appSettings().getValue("keyboardMap").contains("transport.stop=" + newKey.getTextDescription()));
    auto picture = sheet->createComponentSnapshot(sheet->getLocalBounds());
    // Text drawn in a colour leaves a varying number of near pixels, so the checks use thresholds
    // instead of exact counts.
    EXPECT_GT(pixelsNear(picture, keyColumn, theme::accent), 8);

    // Unbound: "none" in the faint colour, and saved so.
    editor->getList().selectRow(stopRow);
    // triggerClick delivers the click as a message, so the loop has to run before the result can
    // be checked.
    editor->getUnbindButton().triggerClick();
    runMessageLoopFor(100);
    // The newline directly after the equals sign is what proves the binding empty; without it a
    // bound key would match as well.
    EXPECT_TRUE(appSettings().getValue("keyboardMap").contains("transport.stop=\n"));
    EXPECT_FALSE(view.getKeyboardMap().keyFor("transport.stop").isValid());
    picture = sheet->createComponentSnapshot(sheet->getLocalBounds());
    EXPECT_LT(pixelsNear(picture, keyColumn, theme::accent), 3);
    EXPECT_GT(pixelsNear(picture, keyColumn, theme::textFaint), 5);

    // Every key back: saved, and the sheet shows the default again.
    editor->getResetButton().triggerClick();
    runMessageLoopFor(100);
    EXPECT_TRUE(appSettings().getValue("keyboardMap").contains("transport.stop=S\n"));
    picture = sheet->createComponentSnapshot(sheet->getLocalBounds());
    EXPECT_GT(pixelsNear(picture, keyColumn, theme::accent), 8);

    editorWindow->closeButtonPressed();
    sheetWindow->closeButtonPressed();
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return view.getKeyboardWindow() == nullptr && view.getShortcutsWindow() == nullptr; }, 5000));
    // Closed windows are built anew; the view goes with both open.
    view.showShortcutsPanel();
    view.showKeyboardPanel();
    EXPECT_NE(view.getShortcutsWindow(), nullptr);
    EXPECT_NE(view.getKeyboardWindow(), nullptr);
}

TEST(KeyboardWindows, TheSheetsFontsFollowTheFontScale)
{
    const float saved = theme::fontScale;
    struct Case
    {
        float scale, heading, row;
    };
    // The figures fit a base of 10 for headings and 12 for rows, multiplied by the scale and held
    // at 11 or more: 10 × 2 = 20 and 12 × 2 = 24, while 10 × 1 and 12 × 0.5 are both raised to 11.
    for (const auto& c : {Case{1.0f, 11.0f, 12.0f}, Case{2.0f, 20.0f, 24.0f}, Case{0.5f, 11.0f, 11.0f}})
    {
        theme::fontScale = c.scale;
        EXPECT_FLOAT_EQ(ShortcutsPanel::headingHeight(), c.heading);
        EXPECT_FLOAT_EQ(ShortcutsPanel::rowHeight(), c.row);
    }
    // The scale is shared by the program. The loop uses EXPECT, so a failed case still gets as far
    // as this restore.
    theme::fontScale = saved;
}
} // namespace
} // namespace zorvan
