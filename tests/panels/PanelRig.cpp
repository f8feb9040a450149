/*
 * Loads a deck with a generated click track, sends mouse events into a component's window and
 * looks at painted pixels. OnDesktop keeps its own clock, last position and held buttons; its
 * mouse methods pass through send, which moves the clock on, so the order of calls decides how
 * clicks and drags are understood. The drawing helpers paint a component into an image in memory
 * and count pixels close to a given colour.
 */
#include "tests/panels/PanelRig.h"

#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zorvan::paneltest
{
// The deck reference points into the fixture, which is declared first in the struct and so already
// exists here.
LoadedDeck::LoadedDeck(double seconds, int) : deck(*fixture.deck)
{
    testkit::ensureGuiEnvironment();
    const auto track =
        fixture.writeTrack("clicks.wav", fixtures::clickTrack(120.0, seconds, decktest::deviceRate, 0.25));
    EXPECT_TRUE(fixture.load(track));
    // Waits until the analysis is done, so a test can use its results straight away.
    deck.waitForAnalysis();
}

std::shared_ptr<WaveformAnalyzer::WaveformData> craftedWaveform(int slices, float peak)
{
    auto data = std::make_shared<WaveformAnalyzer::WaveformData>();
    data->numSlices = slices;
    data->peakLevel = peak;
    for (auto* plane : {&data->peakL, &data->peakR, &data->rmsL, &data->rmsR, &data->low, &data->mid, &data->high})
        plane->assign((size_t)slices, 0.0f);
    // With 10 slices, i * 3 / 10 gives 4 low, 3 mid and 3 high slices. With no slices the loop
    // doesn't run, so nothing is divided by zero. Each slice gets the same peak on the left and
    // half of it on the right; the rms planes stay at zero.
    for (int i = 0; i < slices; ++i)
    {
        // Thirds of the track: low only, mid only, high only; the peak rises along each.
        const int third = i * 3 / slices;
        (third == 0 ? data->low : third == 1 ? data->mid : data->high)[(size_t)i] = 1.0f;
        data->peakL[(size_t)i] = peak;
        data->peakR[(size_t)i] = peak * 0.5f;
    }
    return data;
}

void publish(DeckProcessor& deck, std::shared_ptr<WaveformAnalyzer::WaveformData> data)
{
    // An atomic store lets a thread that loads the pointer atomically see either the old data or
    // the new, never a half-written pointer.
    std::atomic_store(&deck.waveform, std::move(data));
}

OnDesktop::OnDesktop(juce::Component& c, int width, int height) : component(c)
{
    testkit::ensureGuiEnvironment();
    component.setBounds(40, 40, width, height);
    component.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    component.setVisible(true);
    // Gives the window time to appear before the first event.
    testkit::runMessageLoopFor(50);
}

OnDesktop::~OnDesktop()
{
    component.removeFromDesktop();
}

juce::ComponentPeer& OnDesktop::peer()
{
    auto* p = component.getPeer();
    // A reference can't be null, so a component without a window ends the run here.
    if (p == nullptr)
        std::abort();
    return *p;
}

void OnDesktop::send(juce::Point<float> at, juce::ModifierKeys buttons)
{
    // Each event comes 16 ms after the one before, about one screen frame. The position is kept
    // for the drag or release that follows.
    time += 16;
    last = at;
    peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, buttons, 0.0f, 0.0f, time);
}

void OnDesktop::press(juce::Point<float> at, juce::ModifierKeys buttons)
{
    send(at, {}); // arrive first, as a real pointer does
    time += 400;  // far from any earlier click: never a double-click
    held = buttons;
    // JUCE code can also ask for the current modifiers outside an event, so they are set to match
    // the buttons sent.
    juce::ModifierKeys::currentModifiers = buttons;
    send(at, buttons);
}

void OnDesktop::dragTo(juce::Point<float> to, int steps)
{
    // Copied first, because each send changes last. From y 10 to 70 in 4 steps the events are at
    // 25, 40, 55 and 70, so the drag ends exactly on its target.
    const auto from = last;
    for (int i = 1; i <= steps; ++i)
        send(from + (to - from) * ((float)i / (float)steps), held);
}

void OnDesktop::release()
{
    held = {};
    juce::ModifierKeys::currentModifiers = {};
    // The buttons going from held to none at the same position is what makes this a mouse-up.
    send(last, {});
}

void OnDesktop::doubleClick(juce::Point<float> at)
{
    press(at);
    release();
    // The second click can't use press, whose 400 ms pause would make it a separate click.
    held = juce::ModifierKeys::leftButtonModifier;
    juce::ModifierKeys::currentModifiers = held;
    send(at, held); // 16 ms after the first: well inside the double-click time
    release();
}

void OnDesktop::move(juce::Point<float> to)
{
    send(to, {});
}

void OnDesktop::wheel(juce::Point<float> at, float deltaX, float deltaY)
{
    // The pointer arrives first, so the component under it is known before the wheel turns.
    move(at);
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    time += 16;
    peer().handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, time, details);
}

void OnDesktop::magnify(juce::Point<float> at, float scale)
{
    move(at);
    time += 16;
    peer().handleMagnifyGesture(juce::MouseInputSource::InputSourceType::mouse, at, time, scale);
}

juce::Image snapshot(juce::Component& component)
{
    // At least one pixel each way, so a component without a size still gives a valid image.
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()), juce::jmax(1, component.getHeight()),
                      true, juce::SoftwareImageType());
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

void saveScreenshot(const juce::Image& image, const juce::String& name)
{
    // A picture that wasn't written, or is nearly empty, fails the 1000-byte limit.
    EXPECT_GT(testkit::savePicture(image, name).getSize(), 1000);
}

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    // Alpha isn't compared, only red, green and blue.
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

int inkIn(const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink, int tolerance)
{
    int count = 0;
    // Parts of the area outside the image are cut off and count as no ink.
    const auto inside = area.getIntersection(image.getBounds());
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            count += near(image.getPixelAt(x, y), ink, tolerance) ? 1 : 0;
    return count;
}
} // namespace zorvan::paneltest
