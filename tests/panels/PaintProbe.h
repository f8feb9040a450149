#pragma once

#include "tests/support/GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A window on the (Xvfb) desktop holding one panel, which notes the area of every paint
// the window system makes in it: what a change of the panel made the screen redraw.
// The panel must not be opaque (the window's own paint is how the areas are seen).
namespace zorvan::paneltest
{
class PaintProbe : public juce::Component
{
public:
    PaintProbe(juce::Component& panel, int width, int height)
    {
        testkit::ensureGuiEnvironment();
        addAndMakeVisible(panel);
        panel.setBounds(0, 0, width, height);
        setBounds(40, 40, width, height);
        addToDesktop(juce::ComponentPeer::windowIsTemporary);
        setVisible(true);
        settle();
    }
    ~PaintProbe() override { removeFromDesktop(); }

    void paint(juce::Graphics& g) override
    {
        painted = painted.isEmpty() ? g.getClipBounds() : painted.getUnion(g.getClipBounds());
        ++paints;
    }

    // Lets the window draw what is pending, then forgets it.
    void settle()
    {
        testkit::runMessageLoopFor(150);
        forget();
    }
    void forget()
    {
        painted = {};
        paints = 0;
    }
    // What was drawn after the window system has had time to draw what is pending.
    juce::Rectangle<int> drawnSoon()
    {
        testkit::runMessageLoopFor(150);
        return painted;
    }

    juce::Rectangle<int> painted;
    int paints = 0;
};
} // namespace zorvan::paneltest
