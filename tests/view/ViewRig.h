#pragma once

#include "app/view/PerformanceView.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/mixer/MixerGraph.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/PacedRender.h"
#include "tests/support/TestSupport.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>

namespace zorvan::testkit
{
// The performance screen over a real engine with no sound card: four prepared decks, a
// mixer graph, the track library in the test's HOME and a master recorder. A paced
// render (PacedRender) stands in for the sound card and pulls a block from every deck at
// the real block rate, so a playing deck stops at once (its transport waits for the
// next block) and a playing track advances as it would on air; it can record the decks. The layout settings are put
// back to their defaults first, since the settings file is shared by every test of the program.
class ViewRig
{
public:
    ViewRig();
    ~ViewRig();

    // A stereo tone written once into the rig's folder under that name; long enough by
    // default to keep playing through any test.
    juce::File track(const juce::String& name, double seconds = 10.0);
    // Loads the file onto deck n (1..4) at once, then plays or pauses it as asked.
    void loadNow(int n, const juce::File& file, int playbackState = 0);
    // Adds listed tracks to the library (as a tag reader would) and reloads the list.
    void listTracks(int count);
    // Waits until deck n holds the path; true when it did within the time.
    bool waitForTrack(int n, const juce::File& file, int timeoutMs = 5000);

    DeckProcessor& deck(int n) { return *decks[(size_t)n - 1]; }

    TempFolder folder;
    MixerGraph mixer;
    std::array<std::unique_ptr<DeckProcessor>, 4> decks;
    TrackLibrary library;
    Recorder recorder;
    std::unique_ptr<PacedRender> render;
    std::unique_ptr<PerformanceView> view;
};

// The view in a window of its own at the top left of the screen, so that the windows it
// opens are centred on it as on a DJ's screen.
struct ViewOnScreen
{
    explicit ViewOnScreen(PerformanceView& v);
    ~ViewOnScreen();
    juce::Component::SafePointer<PerformanceView> view;
};

// The view as the DJ sees it: its snapshot with each open window's snapshot drawn where
// the window stands, under a title strip with the window's title.
juce::Image screenWithWindows(PerformanceView& view, std::initializer_list<juce::DialogWindow*> windows);

// The pop-up menu on the desktop (a visible window beside the view that is no dialog
// window); null when none is open. Ask again after running the loop: menus come and go.
juce::Component* openMenuWindow(const juce::Component& besides);

// A click on the middle of target through its window's peer, as the window system
// delivers it, then the pointer moved away so the next click on that spot is its own.
void clickThroughPeer(juce::Component& target, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier);

// Settings the view reads at construction, back to "not set".
void forgetViewSettings();

// What the sqlite3 program prints for a query on the rig's library.db.
juce::String sqlite(const juce::String& query);
} // namespace zorvan::testkit
