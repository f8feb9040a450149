/*
 * Builds a performance view over four decks, a mixer, a library and a recorder for the view tests,
 * and takes it all down again. The constructor first clears leftovers on disk, then prepares the
 * audio objects, and creates the view last because it is handed references to them; the destructor
 * undoes this in reverse. The free helpers show the view on the desktop, compose a picture with
 * its dialog windows, find an open menu, query the database and send mouse events. Results that
 * arrive late are met by running the message loop for a time or until a condition holds.
 */
#include "tests/view/ViewRig.h"

#include "app/theme/Theme.h"
#include "engine/formats/StemCache.h"
#include "engine/foundation/AppSettings.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace zorvan::testkit
{
void forgetViewSettings()
{
    for (const char* key : {"fourDecks", "libraryVisible", "browserOnTop", "browserFraction", "broadcastLevelDb",
                            "autoMixLeadSeconds", "autoMixFadeSeconds", "proMode", "lyricsOnWaveform",
                            "censorMarksEnabled", "censorLeadInSeconds", "sr2Skin", "skinDevice"})
        appSettings().removeValue(key);
    // Writes the removals out now, so that the file holds no value of an earlier test.
    appSettings().saveIfNeeded();
}

ViewOnScreen::ViewOnScreen(PerformanceView& v) : view(&v)
{
    // The position is set before the window exists, so the window opens at the corner.
    v.setTopLeftPosition(0, 0);
    v.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    v.setVisible(true);
    // The window system's messages about the new window are handled here, before the test goes on.
    runMessageLoopFor(50);
}

ViewOnScreen::~ViewOnScreen()
{
    // The SafePointer is null once the view is deleted, so a test may destroy the view before this
    // object.
    if (view != nullptr)
        view->removeFromDesktop();
}

juce::Image screenWithWindows(PerformanceView& view, std::initializer_list<juce::DialogWindow*> windows)
{
    auto image = view.createComponentSnapshot(view.getLocalBounds());
    juce::Graphics g(image);
    for (auto* window : windows)
    {
        if (window == nullptr || !window->isVisible())
            continue;
        // Both positions are on the screen, so the difference is the place in the image: a window
        // at (420, 300) over a view at (100, 50) lands at (320, 250), its title strip from y 226
        // to 250.
        const auto at = window->getScreenPosition() - view.getScreenPosition();
        const auto title = juce::Rectangle<int>(at.x, at.y - 24, window->getWidth(), 24);
        g.setColour(theme::panelRaised);
        g.fillRect(title);
        g.setColour(theme::text);
        g.setFont(14.0f);
        g.drawText(window->getName(), title, juce::Justification::centred);
        g.drawImageAt(window->createComponentSnapshot(window->getLocalBounds()), at.x, at.y);
        g.setColour(theme::outline);
        g.drawRect(title.getUnion(window->getBounds().withPosition(at)), 1);
    }
    return image;
}

juce::Component* openMenuWindow(const juce::Component& besides)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent(i);
        // Dialogs and tooltips are desktop windows too and have to be told apart from a menu by
        // type. The first match in the desktop's order is returned.
        if (window != &besides && window->isVisible() && dynamic_cast<juce::DialogWindow*>(window) == nullptr &&
            dynamic_cast<juce::TooltipWindow*>(window) == nullptr && window->getWidth() > 0)
            return window;
    }
    return nullptr;
}

juce::String sqlite(const juce::String& query)
{
    juce::ChildProcess process;
    // The query travels as one argument with no shell between, so its quotes and spaces need no
    // escaping.
    const juce::StringArray command{"sqlite3", TrackLibrary::getDefaultDatabaseFile().getFullPathName(), query};
    EXPECT_TRUE(process.start(command));
    // The output is read before waiting: a program that fills the pipe would otherwise stall until
    // the timeout.
    const auto output = process.readAllProcessOutput().trim();
    process.waitForProcessToFinish(10000);
    return output;
}

ViewRig::ViewRig()
{
    ensureGuiEnvironment();
    // Comes before the first step that changes files, since the next lines remove settings and
    // delete stem files.
    expectPrivateHome();
    forgetViewSettings();
    // A waveform showing a track asks for its lyrics: the lookups go nowhere instead of
    // to the public service (a refused connection on this machine).
    ::setenv("ZORVAN_LYRICS_URL", "http://127.0.0.1:9", 0);
    // The rig's folder may reuse an earlier rig's name: no stem file of an earlier
    // test's track may stand for one of this test's.
    for (const auto& stemFile : StemCache::directory().findChildFiles(juce::File::findFiles, false))
        stemFile.deleteFile();
    mixer.prepare(48000.0, 512);
    for (int n = 1; n <= 4; ++n)
    {
        decks[(size_t)n - 1] = std::make_unique<DeckProcessor>(n);
        decks[(size_t)n - 1]->prepare(48000.0, 512);
    }
    // The render keeps plain pointers to the decks, which therefore have to exist before it and
    // outlive it.
    render = std::make_unique<PacedRender>(std::vector<DeckProcessor*>{&deck(1), &deck(2), &deck(3), &deck(4)}, 48000.0,
                                           512);
    EXPECT_TRUE(library.open(TrackLibrary::getDefaultDatabaseFile()));
    view = std::make_unique<PerformanceView>(deck(1), deck(2), deck(3), deck(4), mixer, &library, &recorder);
    view->setSize(1440, 900);
    // The library's first listing arrives from a worker, as the DJ sees the table fill.
    EXPECT_TRUE(runMessageLoopUntil([this] { return !view->getLibraryPanel().isListingLibrary(); }, 10000));
}

ViewRig::~ViewRig()
{
    view.reset();
    // The decks stop while the render still pulls blocks, because a stopping transport waits for
    // the next one. The render may go only after this loop.
    for (auto& deckToStop : decks)
        deckToStop->stop();
    render.reset();
    for (auto& deckToStop : decks)
    {
        deckToStop->joinAllAnalysis();
        deckToStop->releaseResources();
    }
    // Posted load results for the decks are dropped by their alive flags.
    runMessageLoopFor(20);
    library.close();
}

juce::File ViewRig::track(const juce::String& name, double seconds)
{
    // An existing file is returned as it is: asking for the same name with another length gives
    // the first length.
    auto file = folder.file(name);
    if (!file.existsAsFile())
    {
        EXPECT_TRUE(fixtures::writeWav(file, fixtures::tone(440.0, seconds, 48000.0), 48000.0));
    }
    return file;
}

void ViewRig::loadNow(int n, const juce::File& file, int playbackState)
{
    // A failed load ends this method only; the test itself carries on with the deck not started.
    ASSERT_TRUE(deck(n).loadTrack(file.getFullPathName().toStdString()));
    if (playbackState == 1)
        deck(n).play();
    else if (playbackState == 2)
    {
        deck(n).play();
        deck(n).pause();
    }
}

void ViewRig::listTracks(int count)
{
    for (int i = 0; i < count; ++i)
    {
        // No audio file is written; a row is just a path with its tags. Two-digit numbers keep the
        // names in numeric order up to 99, and artists repeat every five rows, so tracks 2 and 7
        // share one.
        TrackLibrary::ExternalTrack row;
        row.path = folder.file("listed " + juce::String(i).paddedLeft('0', 2) + ".wav").getFullPathName();
        row.title = "Listed track " + juce::String(i).paddedLeft('0', 2);
        row.artist = "Artist " + juce::String(i % 5);
        ASSERT_TRUE(library.fillMissingMetadata(row));
    }
    view->getLibraryPanel().reloadTracks();
}

bool ViewRig::waitForTrack(int n, const juce::File& file, int timeoutMs)
{
    const auto wanted = file.getFullPathName().toStdString();
    return runMessageLoopUntil([&] { return deck(n).getCurrentTrackPath() == wanted; }, timeoutMs);
}

void clickThroughPeer(juce::Component& target, juce::ModifierKeys button)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "no window to click in";
        return;
    }
    const auto at = peer->getComponent().getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
    // The clock runs on across calls. A first click presses at 1416 and leaves at 1448, the next
    // presses at 1864, so 448 ms lie between two presses.
    static juce::int64 time = 1000;
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent(mouse, at, {}, 0.0f, 0.0f, time += 400);
    // Code that asks for the global modifiers during the press has to see the button, and must no
    // longer see it at the release.
    juce::ModifierKeys::currentModifiers = button;
    peer->handleMouseEvent(mouse, at, button, 0.0f, 0.0f, time += 16);
    juce::ModifierKeys::currentModifiers = {};
    peer->handleMouseEvent(mouse, at, {}, 0.0f, 0.0f, time += 16);
    peer->handleMouseEvent(mouse, {1.0f, 1.0f}, {}, 0.0f, 0.0f, time += 16);
}
} // namespace zorvan::testkit
