/*
 * Opens the settings, about and beat mapping windows, runs the help menu and finds the PDF
 * documents it offers. A window request first goes to bringForward with the member that remembers
 * the window, and a new one is built only when that returns false. Settings changes come back
 * through onSettingChanged, which applies the ones the view handles and then passes the key on. A
 * help choice travels from the popup menu to handleHelpChoice, which opens a panel, calls a hook
 * or searches the disk through findDocument.
 */
#include "app/panels/AboutPanel.h"
#include "app/panels/PanelWindow.h"
#include "app/panels/SettingsPanel.h"
#include "app/panels/deck/BeatGridEditor.h"
#include "app/theme/Theme.h"
#include "app/view/PerformanceView.h"
#include "engine/foundation/AppSettings.h"

namespace zorvan
{
namespace
{
// The ids start at 1 because a popup menu reports 0 when it is dismissed without a choice.
enum HelpItem
{
    userGuide = 1,
    ownersManual = 2,
    keyboardShortcuts = 3,
    aboutItem = 4,
};

// How many folders above the program's own a "docs" folder is looked for in.
constexpr int docsLevelsUp = 5;
} // namespace

void PerformanceView::showSettingsPanel()
{
    if (bringForward(settingsDialog))
        return;
    auto panel = std::make_unique<SettingsPanel>();
    // The window dies before the view (closePanelWindows), so the hooks may hold it.
    panel->onSettingChanged = [this](const juce::String& key) { onSettingChanged(key); };
    panel->onSoundCard = [this] { showAudioMenu(); };
    panel->onController = [this] { showMidiMenu(); };
    panel->onRouting = [this] { showRoutingPanel(); };
    panel->onBroadcast = [this] { showBroadcastPanel(); };
    panel->onSourcePassword = [this] { promptForSourcePassword(-1); };
    if (openShortcuts)
        panel->onKeys = [this]
        {
            // Tested again because the hook may have been cleared between building the panel and
            // the click.
            if (openShortcuts)
                openShortcuts();
        };
    settingsDialog = new PanelWindow("Settings", panel.release(), *this, true);
}

void PerformanceView::onSettingChanged(const juce::String& key)
{
    // The setting is expected to be stored already: the key says only what changed, and the value
    // is read back from the settings. The outer hook hears of the change after the view has
    // applied it.
    if (key == "lyricsOnWaveform")
        applyLyricsSetting();
    else if (key == "proMode")
        applyUiMode(appSettings().getBoolValue("proMode", false) ? theme::UiMode::pro : theme::UiMode::easy);
    if (settingChanged)
        settingChanged(key);
}

void PerformanceView::showAboutPanel()
{
    if (bringForward(aboutDialog))
        return;
    // The about window holds nothing of the view: it may outlive it.
    aboutDialog = new PanelWindow("About ZORVAN DECK", new AboutPanel(), *this, false);
}

void PerformanceView::showBeatGridEditor()
{
    if (bringForward(beatGridDialog))
        return;
    std::vector<DeckProcessor*> shown{decks[0], decks[1]};
    // Decks 3 and 4 join only while four decks are on. The list is fixed when the editor is built,
    // so a later switch does not change an open window.
    if (fourDecks)
    {
        shown.push_back(decks[2]);
        shown.push_back(decks[3]);
    }
    auto editor = std::make_unique<BeatGridEditor>(std::move(shown));
    editor->setSize(900, 420);
    beatGridDialog = new PanelWindow("Beat mapping", editor.release(), *this, true);
}

//==============================================================================
juce::PopupMenu PerformanceView::buildHelpMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(userGuide, "User guide");
    menu.addItem(ownersManual, "Owner's manual");
    menu.addSeparator();
    menu.addItem(keyboardShortcuts, "Keyboard shortcuts...", openShortcuts != nullptr);
    menu.addItem(aboutItem, "About ZORVAN DECK...");
    return menu;
}

void PerformanceView::showHelpMenu()
{
    // The menu returns at once and answers later, so the callback holds the view weakly. A
    // dismissed menu answers 0, which falls through to the default case.
    buildHelpMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&helpButton),
                                  [view = juce::Component::SafePointer<PerformanceView>(this)](int chosen)
                                  {
                                      if (view != nullptr)
                                          view->handleHelpChoice(chosen);
                                  });
}

void PerformanceView::handleHelpChoice(int id)
{
    switch (id)
    {
    case userGuide:
        openDocument("ZORVAN-DECK-User-Guide.pdf", "user guide");
        break;
    case ownersManual:
        openDocument("ZORVAN-DECK-Owners-Manual.pdf", "owner's manual");
        break;
    case keyboardShortcuts:
        if (openShortcuts)
            openShortcuts();
        break;
    case aboutItem:
        showAboutPanel();
        break;
    default:
        break;
    }
}

juce::File PerformanceView::findDocument(const juce::File& programFolder, const juce::String& fileName)
{
    // Tries the program's folder, then "docs" in up to five of its parents. For a program in
    // /zorvan/build/bin that is bin/x.pdf, build/docs/x.pdf, zorvan/docs/x.pdf and so on, and the
    // nearest match wins. At the root, the parent is the root itself, so the remaining rounds
    // repeat the same test.
    auto folder = programFolder;
    auto candidate = folder.getChildFile(fileName);
    // The program's own folder holds the file itself, never a "docs" folder of it.
    for (int up = 0; up < docsLevelsUp && !candidate.existsAsFile(); ++up)
    {
        folder = folder.getParentDirectory();
        candidate = folder.getChildFile("docs").getChildFile(fileName);
    }
    // The loop also ends when its levels run out, so the last candidate has to be tested once
    // more.
    return candidate.existsAsFile() ? candidate : juce::File();
}

void PerformanceView::openDocument(const juce::String& fileName, const juce::String& displayName,
                                   const juce::File& startFolder)
{
    // An empty start folder stands for the folder of the running program; another one moves the
    // whole search.
    const auto programFolder =
        startFolder != juce::File()
            ? startFolder
            : juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    const auto document = findDocument(programFolder, fileName);
    if (document == juce::File())
    {
        setStatusMessage("the " + displayName + " is not installed - reinstall to get it back");
        return;
    }
    // An unset hook and a hook that returns false end in the same message.
    if (!startDocument || !startDocument(document))
        setStatusMessage("no PDF viewer opened the " + displayName);
}
} // namespace zorvan
