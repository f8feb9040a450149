#pragma once

#include "tests/support/GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A parent for one panel that notes every area the panel asks to have redrawn, in the
// panel's coordinates, exactly as it would reach the window. No window system is
// involved, so nothing else (an expose event, another window) is noted, and nothing is
// redrawn unless the message loop runs the panel's own timers.
namespace zorvan::paneltest
{
class RepaintProbe : public juce::Component
{
public:
    RepaintProbe(juce::Component& panel, int width, int height)
    {
        testkit::ensureGuiEnvironment();
        setSize(width, height);
        addAndMakeVisible(panel);
        panel.setBounds(0, 0, width, height);
        setVisible(true);
        setCachedComponentImage(new Recorder(*this)); // owned by the component
        forget();
    }

    void forget()
    {
        asked = {};
        requests = 0;
    }

    juce::Rectangle<int> asked; // the union of the areas asked for since forget()
    int requests = 0;

private:
    struct Recorder : juce::CachedComponentImage
    {
        explicit Recorder(RepaintProbe& probeToTell) : probe(probeToTell) {}
        void paint(juce::Graphics&) override {}
        bool invalidateAll() override { return note(probe.getLocalBounds()); }
        bool invalidate(const juce::Rectangle<int>& area) override { return note(area); }
        void releaseResources() override {}

        bool note(juce::Rectangle<int> area)
        {
            probe.asked = probe.asked.isEmpty() ? area : probe.asked.getUnion(area);
            ++probe.requests;
            return true;
        }

        RepaintProbe& probe;
    };
};
} // namespace zorvan::paneltest
