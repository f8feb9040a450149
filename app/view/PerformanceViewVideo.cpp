/*
 * Offers two popup menus and carries out the pick: one plays a video's sound on a deck and its
 * picture on a further display, the other sets deck and microphone effects. Item ids carry the
 * whole choice, so the code that builds a menu and the code that handles it must agree on their
 * arithmetic. A video goes from chooser to reader to deck, and only then to a new projector
 * window, of which the view holds one at a time. Menus and chooser answer later, so their
 * callbacks first check that the view still exists.
 */
#include "app/panels/deck/FxPanel.h"
#include "app/panels/video/ProjectorWindow.h"
#include "app/view/PerformanceView.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/formats/FfmpegProgram.h"
#include "engine/mixer/FxUnit.h"

namespace zorvan
{
namespace
{
// A video id is 40 + 4 * deck + display: deck 1 on display 1 is 45, deck 4 on display 3 is 59. The
// offset is 40 and not 44 because decks count from 1.
enum VideoItem
{
    closeProjectorItem = 32,
    firstVideo = 44, // deck 1, display 0: deck blocks are four ids wide
    lastVideo = 59,
};

// A deck's block holds displays 1 to 3; the main display (0) plays no video.
constexpr int extraDisplaysPerDeck = 3;

enum EffectsItem
{
    microphoneEffects1 = 90,
    microphoneEffects2 = 91,
};

// Deck numbers outside 1 to 4 are clamped: 2 gives B, 0 gives A and 9 gives D.
juce::String deckLetter(int deck)
{
    return juce::String::charToString((juce::juce_wchar)('A' + juce::jlimit(1, 4, deck) - 1));
}

juce::PopupMenu::Options anchoredTo(juce::Component* anchor)
{
    auto options = juce::PopupMenu::Options();
    return anchor != nullptr ? options.withTargetComponent(anchor) : options.withMousePosition();
}
} // namespace

void PerformanceView::addVideoItems(juce::PopupMenu& menu)
{
    addVideoItems(menu, ProjectorWindow::listDisplays());
}

// Takes the display names as an argument, main display first, so the items depend only on them and
// on the view's state. While a projector window exists, closing it is the one thing offered.
void PerformanceView::addVideoItems(juce::PopupMenu& menu, const juce::StringArray& displays)
{
    if (projectorWindow != nullptr)
    {
        menu.addItem(closeProjectorItem, "Close the projector");
        // A dismissed menu answers 0, so a row that cannot be picked takes -1.
        menu.addItem(-1, "   " + projectorWindow->getStatus(), false);
        return;
    }
    if (displays.size() <= 1)
    {
        menu.addItem(-1, "Projector: no second display", false);
        return;
    }
    juce::PopupMenu play;
    for (int deck = 1; deck <= (fourDecks ? 4 : 2); ++deck)
    {
        juce::PopupMenu deckMenu;
        // A fourth extra display would take the next deck's first id.
        for (int display = 1; display < displays.size() && display <= extraDisplaysPerDeck; ++display)
            deckMenu.addItem(40 + 4 * deck + display, displays[display]);
        play.addSubMenu("Deck " + deckLetter(deck) + "...", deckMenu);
    }
    menu.addSubMenu("Play a video on...", play);
}

// Answers true when the id belongs to the video items, even if nothing starts. For 50, (50 - 40) /
// 4 is deck 2 and 50 % 4 is display 2. A dismissed menu's 0 lies outside the range and answers
// false.
bool PerformanceView::handleVideoChoice(int id)
{
    if (id == closeProjectorItem)
    {
        closeProjector();
        return true;
    }
    if (id < firstVideo || id > lastVideo)
        return false;
    // A multiple of four, such as 48, would mean display 0: it is claimed but plays nothing.
    if (id % 4 != 0)
        loadVideoOntoDeck((id - 40) / 4, id % 4);
    return true;
}

void PerformanceView::showVideoMenu(juce::Component* anchor)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Video");
    addVideoItems(menu);
    // The call returns at once and the choice comes later, when the view may be gone; the
    // SafePointer is then null.
    menu.showMenuAsync(anchoredTo(anchor),
                       [view = juce::Component::SafePointer<PerformanceView>(this)](int chosen)
                       {
                           if (view != nullptr)
                               view->handleVideoChoice(chosen);
                       });
}

void PerformanceView::loadVideoOntoDeck(int deck, int display)
{
    // Held in a member because the chooser has to outlive this call: a local one would be
    // destroyed before the user answers.
    fileChooser = std::make_unique<juce::FileChooser>("A video for deck " + deckLetter(deck),
                                                      juce::File::getSpecialLocation(juce::File::userMoviesDirectory),
                                                      "*.mp4;*.mov;*.m4v;*.avi;*.mkv;*.webm", true, false);
    fileChooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [view = juce::Component::SafePointer<PerformanceView>(this), deck, display](const juce::FileChooser& chooser)
        {
            if (view != nullptr)
                view->readVideo(deck, display, chooser.getResult());
        });
}

void PerformanceView::readVideo(int deck, int display, const juce::File& video)
{
    // A cancelled chooser.
    if (!video.existsAsFile())
        return;
    // One read at a time: a second video is refused, not queued, and has to be picked again.
    if (videoReader.isReading())
    {
        setStatusMessage("still reading " + videoReader.readingFile().getFileName());
        return;
    }
    setStatusMessage("reading the audio out of " + video.getFileName() + "...");
    // The reader goes with the view and drops an answer that comes later.
    videoReader.read(video, [this, deck, display, video](const juce::File& audio, const juce::String& error)
                     { videoAudioRead(deck, display, video, audio, error); });
}

void PerformanceView::videoAudioRead(int deck, int display, const juce::File& video, const juce::File& audio,
                                     const juce::String& error)
{
    // The audio file decides success, not the error text. On failure neither the deck nor a
    // projector already open is touched.
    if (!audio.existsAsFile())
    {
        setStatusMessage(error);
        juce::Logger::writeToLog("video: " + error);
        return;
    }
    auto& target = deckFor(deck);
    loadFileIntoDeck(target, audio);

    // The assignment destroys a projector that is still open, for instance when a second video was
    // chosen before the first one's window appeared.
    projectorWindow = std::make_unique<ProjectorWindow>(ffmpegProgram());
    auto* window = projectorWindow.get();
    // Never deleted inside its own close: the deletion comes through the message queue,
    // and only takes the window that closed (a newer one may stand in its place).
    window->onClosed = [view = juce::Component::SafePointer<PerformanceView>(this), window]
    {
        juce::MessageManager::callAsync(
            [view, window]
            {
                if (view != nullptr && view->projectorWindow.get() == window)
                    view->projectorWindow.reset();
            });
    };
    if (window->show(target, video, display))
    {
        setStatusMessage(video.getFileName() + " on deck " + deckLetter(deck) + ", picture on the projector");
        return;
    }
    // The window is dropped, but the deck keeps the audio it was given above, which is what the
    // message tells the user.
    projectorWindow.reset();
    setStatusMessage("the audio loaded, but that video would not open");
}

void PerformanceView::closeProjector()
{
    if (projectorWindow == nullptr)
        return;
    // If this runs onClosed, the deletion it queues finds that projectorWindow no longer holds
    // this window, and leaves the member alone.
    projectorWindow->closeButtonPressed();
    projectorWindow.reset();
    setStatusMessage("projector closed");
}

//==============================================================================
juce::PopupMenu PerformanceView::buildEffectsMenu() const
{
    juce::PopupMenu menu;
    // Decks 1 and 2 only. The tens of an id give the deck and the units the item, so Echo on deck
    // 2 is 22.
    for (int deck = 1; deck <= 2; ++deck)
    {
        auto* panel = fxPanels[(size_t)deck - 1].get();
        if (panel == nullptr)
            continue;
        const int base = deck * 10;
        // Read once, so that Echo and Filter cannot both be ticked, or both be clear, if the mode
        // changes in between.
        const bool echo = panel->getUnit().mode.load() == FxUnit::echoMode;
        menu.addSectionHeader("Deck " + deckLetter(deck));
        menu.addItem(base + 1, "Effect on", true, panel->controlState("fx.on") > 0.5f);
        menu.addItem(base + 2, "Echo", true, echo);
        menu.addItem(base + 3, "Filter", true, !echo);
    }
    if (micChannels[0] != nullptr)
    {
        menu.addSeparator();
        menu.addItem(microphoneEffects1, "Microphone 1 effects...");
    }
    if (micChannels[1] != nullptr)
    {
        // When both microphones exist, the branch above has already drawn the line.
        if (micChannels[0] == nullptr)
            menu.addSeparator();
        menu.addItem(microphoneEffects2, "Microphone 2 effects...");
    }
    return menu;
}

void PerformanceView::showEffectsMenu(juce::Component* anchor)
{
    buildEffectsMenu().showMenuAsync(anchoredTo(anchor),
                                     [view = juce::Component::SafePointer<PerformanceView>(this)](int chosen)
                                     {
                                         if (view != nullptr)
                                             view->handleEffectsChoice(chosen);
                                     });
}

void PerformanceView::handleEffectsChoice(int id)
{
    if (id == microphoneEffects1 || id == microphoneEffects2)
    {
        showMicPanel(id - microphoneEffects1);
        return;
    }
    // Keeps the index below at 0 or 1: 23 gives 23 / 10 - 1 = 1. Without this, a dismissed menu's
    // 0 would wrap round to a huge index.
    if (id < 10 || id > 29)
        return;
    auto* panel = fxPanels[(size_t)(id / 10) - 1].get();
    if (panel == nullptr)
        return;
    switch (id % 10)
    {
    case 1:
        // Switching on goes through the panel as an action, while the two modes below are stored
        // straight into the unit.
        panel->applyAction("fx.on", 1.0f);
        break;
    case 2:
        panel->getUnit().mode.store(FxUnit::echoMode);
        break;
    case 3:
        panel->getUnit().mode.store(FxUnit::filterMode);
        break;
    default:
        break;
    }
}
} // namespace zorvan
