#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
// A side window of the program's screens. Unlike a launched dialog it is not modal: the
// decks, the mixer and the library stay in reach while it is open. Closing it (its
// close button or Escape) hides it at once and deletes it, with its panel, on the next
// message; whoever opened it deletes the ones still open when it goes.
// Message thread only.
class PanelWindow : public juce::DialogWindow
{
public:
    // Takes ownership of the content, centres the window on `centreAround` and shows it.
    PanelWindow(const juce::String& title, juce::Component* content, juce::Component& centreAround, bool resizable);

    void closeButtonPressed() override;
    bool escapeKeyPressed() override;
};

// True when the window is open and was brought forward. A window closed a moment ago
// (hidden, its deletion posted) is deleted here instead, so a new one can take its place.
bool bringForward(juce::Component::SafePointer<juce::DialogWindow>& window);

// Deletes every panel window still on the desktop. At quit, the ones whose opener let
// them outlive it (the about window outlives the view) belong to no one, and JUCE needs
// every window gone before it shuts down.
void deleteRemainingPanelWindows();
} // namespace zorvan
