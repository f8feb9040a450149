#include "app/panels/video/ProjectorWindow.h"

#include "engine/deck/DeckProcessor.h"

#include <cmath>

namespace zorvan
{
ProjectorWindow::ProjectorWindow(juce::File tool)
    : juce::DocumentWindow("ZORVAN DECK - projector", juce::Colours::black, juce::DocumentWindow::closeButton, true),
      video(std::move(tool))
{
    // No frame, no title and no button: the picture is all there is to see.
    setUsingNativeTitleBar(false);
    setTitleBarHeight(0);
    setAlwaysOnTop(true);
    setOpaque(true);
    video.setOpaque(true);
    setContentNonOwned(&video, false);
}

ProjectorWindow::~ProjectorWindow()
{
    stopTimer();
    clearContentComponent();
}

std::vector<ProjectorWindow::DisplayArea> ProjectorWindow::desktopDisplays()
{
    std::vector<DisplayArea> displays;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        displays.push_back({display.totalArea, display.isMain});
    return displays;
}

juce::StringArray ProjectorWindow::describeDisplays(const std::vector<DisplayArea>& displays)
{
    juce::StringArray lines;
    for (size_t i = 0; i < displays.size(); ++i)
        lines.add(juce::String((int)i + 1) + ": " + juce::String(displays[i].area.getWidth()) + "x" +
                  juce::String(displays[i].area.getHeight()) + (displays[i].main ? "  (main)" : "  (projector)"));
    return lines;
}

juce::StringArray ProjectorWindow::listDisplays()
{
    return describeDisplays(desktopDisplays());
}

bool ProjectorWindow::show(DeckProcessor& deckToFollow, const juce::File& fileToShow, int display)
{
    deck = &deckToFollow;
    file = fileToShow;
    corrections = 0;
    lastSpeed = 1.0;
    hasLastTick = false;

    const auto loaded = video.load(file);
    if (loaded.failed())
    {
        juce::Logger::writeToLog("projector: " + loaded.getErrorMessage());
        return false;
    }
    const auto displays = desktopDisplays();
    if (displays.empty())
    {
        juce::Logger::writeToLog("projector: no display to show " + file.getFileName() + " on");
        return false;
    }
    display = juce::jlimit(0, (int)displays.size() - 1, display);
    setBounds(displays[(size_t)display].area);
    setVisible(true);
    toFront(true);

    video.setPlayPosition(deck->getPositionSeconds());
    if (deck->getPlaybackState() == 1)
        video.play();
    juce::Logger::writeToLog("projector: " + file.getFileName() + " on display " + juce::String(display + 1) +
                             ", following the deck");
    startTimerHz(10);
    return true;
}

void ProjectorWindow::closeButtonPressed()
{
    stopTimer();
    video.stop();
    video.closeVideo(); // the ffmpeg child ends here, not when the window is deleted
    setVisible(false);
    if (onClosed)
        onClosed();
}

juce::String ProjectorWindow::getStatus() const
{
    if (deck == nullptr)
        return "not running";
    const auto dot = "  " + juce::String::fromUTF8("\xc2\xb7") + "  ";
    return file.getFileName() + dot + "drift " + juce::String(drift * 1000.0) + " ms" + dot +
           juce::String(corrections) + " correction(s)";
}

double ProjectorWindow::expectedDeckPosition(double nowMs) const
{
    if (!lastTickPlaying)
        return lastDeckPosition;
    return lastDeckPosition + (nowMs - lastTickMs) / 1000.0 * lastSpeed;
}

void ProjectorWindow::timerCallback()
{
    if (deck == nullptr || !video.isVideoOpen())
        return;
    const double position = deck->getPositionSeconds();
    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    drift = position - video.getPlayPosition();
    // Every new position restarts ffmpeg. On a machine where that takes longer than the
    // deck takes to drift off again, moving again before the last move has shown its
    // first frame would restart it without end and the picture would stand still; so
    // that frame is waited for, unless the deck itself has jumped since the last tick.
    // The jump is read from the deck's own move, never from the drift: a picture clock
    // that runs on while a slow ffmpeg starts would otherwise look like a jump.
    const bool deckJumped = hasLastTick && std::abs(position - expectedDeckPosition(nowMs)) >= jumpSeconds;
    lastDeckPosition = position;
    lastTickMs = nowMs;
    lastTickPlaying = deck->getPlaybackState() == 1;
    hasLastTick = true;
    const bool waitingForFrame = video.isSeekPending() && !deckJumped;
    const bool off = std::abs(drift) > offBySeconds && !waitingForFrame;

    if (deck->getPlaybackState() != 1)
    {
        if (video.isPlaying())
            video.stop();
        if (off)
            video.setPlayPosition(position); // following a paused deck is no correction
        return;
    }

    if (!video.isPlaying())
        video.play();
    const double speed = std::pow(2.0, deck->getPitch() / 1200.0);
    if (std::abs(speed - lastSpeed) > 0.001)
    {
        video.setPlaySpeed(speed);
        lastSpeed = speed;
    }
    if (off)
    {
        video.setPlayPosition(position);
        ++corrections;
    }
}
} // namespace zorvan
