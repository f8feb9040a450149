#pragma once

#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/deck/DeckProcessor.h"
#include "tests/deck/DeckHarness.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What the panel tests share: a deck loaded with an analysed click track, a component
// put on the desktop so that mouse events go through the real dispatch, pixel probes
// and screenshots.
namespace zorvan::paneltest
{
// A 20-second click track at 120 BPM (first beat at 0.25 s), loaded and analysed.
struct LoadedDeck
{
    explicit LoadedDeck(double seconds = 20.0, int deckNumber = 1);

    decktest::DeckFixture fixture;
    DeckProcessor& deck;
};

// Planes where every slice is low-only, mid-only or high-only, with a given peak per
// slice, published through the deck's waveform so that the screens draw them.
std::shared_ptr<WaveformAnalyzer::WaveformData> craftedWaveform(int slices, float peak);
void publish(DeckProcessor& deck, std::shared_ptr<WaveformAnalyzer::WaveformData> data);

// A component of the given size in its own window on the (Xvfb) desktop; events are
// injected through its peer as the window system would deliver them.
class OnDesktop
{
public:
    OnDesktop(juce::Component& component, int width, int height);
    ~OnDesktop();

    // Press, drag in steps and release, in component coordinates.
    void press(juce::Point<float> at, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void dragTo(juce::Point<float> to, int steps = 4);
    void release();
    // Two quick clicks in one place, as the window system delivers a double-click.
    void doubleClick(juce::Point<float> at);
    void move(juce::Point<float> to);
    void wheel(juce::Point<float> at, float deltaX, float deltaY);
    void magnify(juce::Point<float> at, float scale);

    juce::ComponentPeer& peer();

private:
    void send(juce::Point<float> at, juce::ModifierKeys buttons);

    juce::Component& component;
    juce::Point<float> last;
    juce::ModifierKeys held;
    juce::int64 time = 1000;
};

// The component painted by the software renderer, as the snapshot a user would see.
juce::Image snapshot(juce::Component& component);

// A picture for a person to look at: in the test's data folder and, when
// ZORVAN_SCREENSHOT_DIR is set, there too.
void saveScreenshot(const juce::Image& image, const juce::String& name);

// The application's look-and-feel as the default while it lives, for screenshots that
// show a screen as the program draws it.
struct ApplicationLook
{
    ApplicationLook() { juce::LookAndFeel::setDefaultLookAndFeel(&look); }
    ~ApplicationLook() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
    theme::ZorvanLookAndFeel look;
};

// True when the colours differ by at most the tolerance in each channel.
bool near(juce::Colour a, juce::Colour b, int tolerance = 6);

// How many pixels of the area are near the ink (within the tolerance in each channel).
int inkIn(const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink, int tolerance = 40);
} // namespace zorvan::paneltest
