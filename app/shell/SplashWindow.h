#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The borderless picture that stands in the middle of the screen while the main window
// builds the engine. It stays at least 1.5 s after it appeared when it closes by itself,
// a click closes it at once, closing is a 350 ms fade, and then it deletes itself: the
// creator keeps no pointer to it. Message thread only.
class SplashWindow : public juce::Component, private juce::Timer
{
public:
    explicit SplashWindow(const juce::Image& picture);
    ~SplashWindow() override;

    // Sizes and centres the splash on the primary display, puts it on screen in front of
    // everything without taking focus, and records when it appeared.
    void showCentred();

    // Brings the splash to the front again and, unless it is already closing, schedules
    // the close for 1.5 s after it appeared (at once when that has passed).
    void scheduleClose();

    bool isClosing() const { return closing; }

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;

    static constexpr int minimumShowMs = 1500;
    static constexpr int fadeMs = 350;

private:
    void timerCallback() override;

    juce::Image image;
    juce::uint32 shownAt = 0;
    bool closing = false;
};
