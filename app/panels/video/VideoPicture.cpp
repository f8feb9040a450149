#include "app/panels/video/VideoPicture.h"

#include <cstring>

namespace zorvan
{
namespace
{
constexpr int frameTimerHz = 50;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

VideoPicture::VideoPicture(juce::File toolToRun) : tool(toolToRun), reader(std::move(toolToRun))
{
    setOpaque(true);
}

VideoPicture::~VideoPicture()
{
    stopTimer();
    reader.stop();
}

juce::Result VideoPicture::load(const juce::File& file)
{
    closeVideo();
    probe = VideoFrameReader::probe(tool, file);
    if (!probe.ok)
        return juce::Result::fail(probe.error);
    video = file;
    open = true;
    reading = false;
    playing = false;
    anchorPosition = 0.0;
    anchorMs = nowMs();
    speed = 1.0;
    framesShown = 0;
    framesShownAtSeek = -1;
    startTimerHz(frameTimerHz);
    return juce::Result::ok();
}

void VideoPicture::closeVideo()
{
    if (open)
        anchorPosition = getPlayPosition();
    stopTimer();
    reader.stop();
    open = reading = playing = false;
}

void VideoPicture::startReading(double seconds)
{
    const auto size = getWidth() > 0 && getHeight() > 0 ? VideoFrameReader::frameSizeFor(getWidth(), getHeight())
                                                        : VideoFrameReader::frameSizeFor(probe.width, probe.height);
    reader.start(video, seconds, size.width, size.height);
    reading = true;
}

void VideoPicture::play()
{
    if (!open || playing)
        return;
    if (!reading)
        startReading(anchorPosition);
    anchorMs = nowMs();
    playing = true;
}

void VideoPicture::stop()
{
    if (!playing)
        return;
    anchorPosition = getPlayPosition();
    playing = false;
}

double VideoPicture::getPlayPosition() const
{
    if (!playing)
        return anchorPosition;
    return anchorPosition + (nowMs() - anchorMs) * 0.001 * speed;
}

void VideoPicture::setPlayPosition(double seconds)
{
    if (!open)
        return;
    // The clock moves at once, so whoever compares it with a deck sees the new place
    // before the first frame of it arrives.
    anchorPosition = juce::jmax(0.0, seconds);
    anchorMs = nowMs();
    framesShownAtSeek = framesShown;
    startReading(anchorPosition);
}

bool VideoPicture::isSeekPending() const
{
    return open && reading && framesShown == framesShownAtSeek && !reader.reachedEnd() && !reader.hasFailed();
}

void VideoPicture::setPlaySpeed(double newSpeed)
{
    anchorPosition = getPlayPosition();
    anchorMs = nowMs();
    speed = juce::jmax(0.0, newSpeed);
}

void VideoPicture::timerCallback()
{
    if (reader.hasFailed())
    {
        juce::Logger::writeToLog("projector: the video stopped - " + reader.failure());
        closeVideo();
        return;
    }
    if (!reading)
        return;
    double seconds = 0.0;
    if (!reader.takeFrameUpTo(getPlayPosition(), frame, seconds))
        return;
    frameSize = reader.frameSize();
    if (frame.size() != (size_t)frameSize.width * (size_t)frameSize.height * 4)
        return; // a frame of a run of another size, already superseded
    shownSeconds = seconds;
    ++framesShown;
    scaleFrameToScreen();
    repaint();
}

void VideoPicture::resized()
{
    screen = {};
    sourceColumns.clear();
    if (!frame.empty())
        scaleFrameToScreen(); // a paused picture keeps showing its frame
    if (reading && open)
    {
        const auto wanted = VideoFrameReader::frameSizeFor(getWidth(), getHeight());
        if (wanted.width != reader.frameSize().width || wanted.height != reader.frameSize().height)
            startReading(getPlayPosition());
    }
}

// Nearest-neighbour scaling into an image of the component's size, done once per new
// frame: paint then only copies it out. The image has no alpha, as the window's own
// has none, so that copy is a plain copy of rows rather than a blend of every pixel. A
// screen row that takes the same frame row as the one above it is copied whole.
void VideoPicture::scaleFrameToScreen()
{
    const int width = getWidth(), height = getHeight();
    const int fw = frameSize.width, fh = frameSize.height;
    if (width <= 0 || height <= 0 || fw <= 0 || fh <= 0)
        return;
    if (screen.getWidth() != width || screen.getHeight() != height)
        screen = juce::Image(juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    if ((int)sourceColumns.size() != width || columnsFrameWidth != fw)
    {
        columnsFrameWidth = fw;
        sourceColumns.resize((size_t)width);
        for (int x = 0; x < width; ++x)
            sourceColumns[(size_t)x] = (int)((juce::int64)x * fw / width) * 4;
    }

    juce::Image::BitmapData out(screen, juce::Image::BitmapData::writeOnly);
    const int stride = out.pixelStride;
    int previousRow = -1;
    for (int y = 0; y < height; ++y)
    {
        auto* line = out.getLinePointer(y);
        const int row = (int)((juce::int64)y * fh / height);
        if (row == previousRow)
        {
            std::memcpy(line, out.getLinePointer(y - 1), (size_t)width * (size_t)stride);
            continue;
        }
        previousRow = row;
        // B, G, R of each B, G, R, A frame pixel: the byte order of an RGB image here.
        const auto* source = frame.data() + (size_t)row * (size_t)fw * 4;
        for (int x = 0; x < width; ++x)
            std::memcpy(line + x * stride, source + sourceColumns[(size_t)x], 3);
    }
}

void VideoPicture::paint(juce::Graphics& g)
{
    if (!screen.isValid())
    {
        g.fillAll(juce::Colours::black);
        return;
    }
    if (screen.getWidth() == getWidth() && screen.getHeight() == getHeight())
        g.drawImageAt(screen, 0, 0);
    else
        g.drawImage(screen, getLocalBounds().toFloat());
}
} // namespace zorvan
