#pragma once

#include "app/panels/video/VideoPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zorvan
{
class DeckProcessor;

// Plays a video's picture over the whole of a chosen display (a projector, a second
// screen) while its soundtrack plays on a deck, and keeps it in step with that deck:
// its transport, its position and its pitch. Ten times a second it compares the deck's
// position with the picture's; the picture is moved when they are more than 0.12 s
// apart, and a move while the deck plays counts as a correction. One window shows one
// file for one deck for its whole life; the owner deletes it once closed.
//
// Message thread only.
class ProjectorWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    // Called when the window is closed; the owner deletes the window (later, not from
    // inside this call).
    std::function<void()> onClosed;

    // The ffmpeg to decode with (tests name one that is missing).
    explicit ProjectorWindow(juce::File tool);
    ~ProjectorWindow() override;

    struct DisplayArea
    {
        juce::Rectangle<int> area; // the display's total area
        bool main = false;
    };

    // One line per display of the desktop, "1: 1920x1080  (main)", "2: 1280x720
    // (projector)"; line i is display i - 1 of show().
    static juce::StringArray listDisplays();
    static juce::StringArray describeDisplays(const std::vector<DisplayArea>& displays);

    // Shows the file's picture on the display (clamped to the ones there are), following
    // the deck. False, with a "projector: " log line when the video would not open, or
    // when there is no display.
    bool show(DeckProcessor& deck, const juce::File& file, int display);

    void closeButtonPressed() override;

    // No border: the picture reaches every edge of the display.
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }

    // "not running" before show(); else the file's name, the drift and the corrections.
    juce::String getStatus() const;

    // Follows the deck; the timer calls it ten times a second.
    void timerCallback() override;

    VideoPicture video;
    DeckProcessor* deck = nullptr;
    juce::File file;
    int corrections = 0;
    double drift = 0.0;     // deck position minus picture position at the last tick
    double lastSpeed = 1.0; // the play speed last given to the picture

    static constexpr double offBySeconds = 0.12;
    // A deck move this far from where it was heading at the last tick (a cue, a seek, a
    // loop's wrap) is followed even while the last move has not shown its frame.
    static constexpr double jumpSeconds = 2.0;

private:
    // Where the deck would stand now had it gone on from the last tick at its speed.
    double expectedDeckPosition(double nowMs) const;

    bool hasLastTick = false, lastTickPlaying = false;
    double lastDeckPosition = 0.0, lastTickMs = 0.0;
    static std::vector<DisplayArea> desktopDisplays();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProjectorWindow)
};
} // namespace zorvan
