#include "app/controllers/KeyboardPanel.h"
#include "app/panels/PanelWindow.h"
#include "app/theme/Theme.h"
#include "app/view/PerformanceView.h"
#include "app/view/ShortcutsPanel.h"

namespace zorvan
{
namespace
{
// What a window centred on the view keeps clear of the screen's edges (12 on each side),
// and room for the native title bar above the window's content.
constexpr int screenMargins = 24;
constexpr int titleBarAllowance = 40;
} // namespace

bool PerformanceView::keyPressed(const juce::KeyPress& key)
{
    // A field being typed in keeps its keys, also the ones it does not use itself.
    if (dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;
    const auto* command = keyboardMap.commandFor(key);
    if (command == nullptr)
        return false;
    const juce::String action(command->action);
    if (action.startsWith("app."))
        return handleAppCommand(action.fromFirstOccurrenceOf(".", false, false));
    handleMidiAction(action.replace("deck#", "deck" + juce::String(keyboardDeck())), command->value);
    return true;
}

int PerformanceView::keyboardDeck() const
{
    const int deckCount = fourDecks ? 4 : 2;
    return masterDeck >= 1 && masterDeck <= deckCount ? masterDeck : 1;
}

bool PerformanceView::handleAppCommand(const juce::String& command)
{
    const int deckCount = fourDecks ? 4 : 2;
    auto pointKeyboardAt = [this](int deck)
    {
        setMasterDeck(deck);
        setStatusMessage("keyboard on deck " + juce::String(deck));
    };

    if (command == "browser")
        cratesButton.triggerClick();
    else if (command == "deckCount")
        fourDecksButton.triggerClick();
    else if (command == "record")
        recButton.triggerClick();
    else if (command == "files")
        showFilesPanel();
    else if (command == "audio")
        showAudioMenu();
    else if (command == "midi")
        showMidiMenu();
    else if (command == "mode")
        applyUiMode(theme::currentMode() == theme::UiMode::easy ? theme::UiMode::pro : theme::UiMode::easy);
    else if (command == "shortcuts")
        showShortcutsPanel();
    else if (command == "suggest")
        showNextSuggestion();
    else if (command == "keyboard")
        showKeyboardPanel();
    else if (command == "nextDeck")
        pointKeyboardAt(keyboardDeck() % deckCount + 1);
    else if (command.startsWith("deck") && command.substring(4).containsOnly("0123456789") && command.length() > 4)
    {
        const int deck = command.substring(4).getIntValue();
        if (deck < 1 || deck > deckCount)
            return false;
        pointKeyboardAt(deck);
    }
    else
        return false;
    return true;
}

void PerformanceView::showKeyboardPanel()
{
    if (bringForward(keyboardWindow))
        return;
    auto panel = std::make_unique<KeyboardPanel>(keyboardMap);
    // The window dies before the view (closePanelWindows), so the panel may hold it.
    panel->onChange = [this]
    {
        keyboardMap.save();
        if (auto* sheet = shortcutsWindow.getComponent(); sheet != nullptr && sheet->isVisible())
            sheet->repaint();
    };
    keyboardWindow = new PanelWindow("Keyboard shortcuts", panel.release(), *this, true);
}

void PerformanceView::showShortcutsPanel()
{
    if (bringForward(shortcutsWindow))
        return;
    // The sheet is taller than many screens (1152 for the whole table): on a shorter one
    // it scrolls inside a window that fits, where a window sized to it would be cut off
    // by the screen and hide its last sections.
    auto sheet = std::make_unique<ShortcutsPanel>(keyboardMap);
    auto scroller = std::make_unique<juce::Viewport>();
    scroller->setScrollBarsShown(true, false);
    // Read-only, like the sheet itself: the window takes no keys and leaves the focus where
    // it was.
    scroller->setWantsKeyboardFocus(false);
    const int room = getParentMonitorArea().getHeight() - screenMargins - titleBarAllowance;
    const int height = juce::jlimit(1, sheet->getHeight(), room);
    const int width = sheet->getWidth() + (height < sheet->getHeight() ? scroller->getScrollBarThickness() : 0);
    scroller->setViewedComponent(sheet.release(), true);
    scroller->setSize(width, height);
    shortcutsWindow = new PanelWindow("Keyboard", scroller.release(), *this, false);
}
} // namespace zorvan
