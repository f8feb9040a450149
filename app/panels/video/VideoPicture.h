#pragma once

#include "engine/formats/VideoFrameReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace zorvan
{
// A video's picture, decoded by the outside ffmpeg (VideoFrameReader) and drawn over
// the component's whole area: the player the projector window drives, with the calls
// a video player offers (load, play, stop, position, speed). It has no sound.
//
// The picture runs on a clock of its own: the position where it was last put plus the
// time since, times the speed. A new position restarts the reader there at once; a new
// speed only restarts the clock from where it is. The clock is not held at the video's
// end: past it the last frame stays. A 50 Hz timer takes the newest decoded frame that
// is not ahead of the clock and scales it to the screen; paint only copies it out.
//
// Message thread only.
class VideoPicture : public juce::Component, private juce::Timer
{
public:
    // The ffmpeg to run (tests name one that is missing).
    explicit VideoPicture(juce::File tool);
    ~VideoPicture() override;

    // Reads the file's size and length with ffmpeg; fails, with why, when it has no
    // picture to show. Closes any earlier video.
    juce::Result load(const juce::File& file);
    // Stops reading (the ffmpeg child ends and its thread is joined); the last picture
    // stays on screen.
    void closeVideo();
    bool isVideoOpen() const { return open; }
    juce::File getCurrentVideoFile() const { return video; }
    double getVideoDuration() const { return probe.durationSeconds; }

    void play();
    void stop();
    bool isPlaying() const { return playing; }
    void setPlayPosition(double seconds);
    double getPlayPosition() const;
    void setPlaySpeed(double newSpeed);
    double getPlaySpeed() const { return speed; }

    // The video time of the frame on screen, -1 before the first.
    double getShownFrameSeconds() const { return shownSeconds; }
    // How many frames have reached the screen since the video was loaded.
    int getFramesShown() const { return framesShown; }
    // True from a new position until a frame has reached the screen since, while the
    // reader can still give one (not at the video's end, not failed).
    bool isSeekPending() const;
    int childrenStarted() const { return reader.childrenStarted(); }
    int childProcessId() const { return reader.childProcessId(); }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void startReading(double seconds);
    void scaleFrameToScreen();

    juce::File tool;
    VideoFrameReader reader;
    juce::File video;
    VideoFrameReader::Probe probe;
    bool open = false, reading = false, playing = false;
    double anchorPosition = 0.0, anchorMs = 0.0, speed = 1.0;

    std::vector<std::uint8_t> frame; // the last frame taken, as the reader wrote it
    VideoFrameReader::Size frameSize;
    double shownSeconds = -1.0;
    int framesShown = 0;
    int framesShownAtSeek = -1;     // framesShown when the last new position was set
    juce::Image screen;             // the frame scaled to the component
    std::vector<int> sourceColumns; // for each screen column, its frame column
    int columnsFrameWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VideoPicture)
};
} // namespace zorvan
