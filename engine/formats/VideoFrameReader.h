#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorvan
{
class ToolProcess;

// The pictures of a video file as raw frames, decoded by the outside ffmpeg, for the
// projector: 25 frames a second, scaled and padded to a given size, 4 bytes a pixel in
// B, G, R, A order (the byte order of an ARGB image on this machine), rows top first
// with no gap between them. Frame k of a run started at position p belongs to
// p + k / 25 seconds of the video.
//
// Threading contract:
// - One reader thread ("projector video") owns the ffmpeg child. It reads whole frames
//   into a few buffers ahead of the picture and stops reading when they are full; the
//   full pipe then holds ffmpeg back, so the child never runs far ahead.
// - The message thread asks for runs (start), takes frames (takeFrameUpTo) and stops
//   the reader (stop, the destructor), which kills the child and joins the thread.
// - Frames change hands under one small lock, by swapping buffers: no frame is copied
//   or allocated while it is held.
// - The state getters may be called from any thread.
class VideoFrameReader : private juce::Thread
{
public:
    static constexpr double framesPerSecond = 25.0;
    static constexpr int largestWidth = 1280, largestHeight = 720;

    // What `ffmpeg -i` says of a file.
    struct Probe
    {
        bool ok = false;
        int width = 0, height = 0;    // of the first video stream
        double durationSeconds = 0.0; // 0 when ffmpeg names none
        juce::String error;           // why not, for a log line
    };

    // Runs `tool -hide_banner -i <video>` once (killed after 10 s). Fails without the
    // tool, on ffmpeg's error line about the file, and without a video stream. Any
    // thread; it waits for the tool.
    static Probe probe(const juce::File& tool, const juce::File& video);

    // Reads a probe from ffmpeg's report on standard error. Pure.
    static Probe parseProbe(const juce::String& report, const juce::File& video);

    struct Size
    {
        int width = 0, height = 0;
    };
    // The frame size for a picture shown at width x height: that size, made smaller to
    // fit in 1280 x 720 if need be (keeping its shape), in even numbers. Pure.
    static Size frameSizeFor(int width, int height);

    explicit VideoFrameReader(juce::File tool);
    ~VideoFrameReader() override;

    // Message thread. Reads `video` from positionSeconds on at the given frame size, in
    // a new child; the frames of any earlier run are dropped.
    void start(const juce::File& video, double positionSeconds, int width, int height);

    // Message thread. Kills the child and joins the reader thread.
    void stop();

    // Message thread. Swaps the newest waiting frame at or before clockSeconds into
    // `pixels` (which then holds width x height x 4 bytes) and drops the older ones;
    // frames after the clock stay. False when no such frame is waiting.
    bool takeFrameUpTo(double clockSeconds, std::vector<std::uint8_t>& pixels, double& frameSeconds);

    // Any thread.
    Size frameSize() const;
    bool hasFailed() const { return failed.load(); }
    // ffmpeg's last error line (or why the child could not run), once it has failed.
    juce::String failure() const;
    // The current run read the video to its end.
    bool reachedEnd() const { return ended.load(); }
    int childrenStarted() const { return started.load(); }
    int childProcessId() const { return childPid.load(); }

private:
    static constexpr int framesAhead = 4;

    struct Request
    {
        juce::File video;
        double position = 0.0;
        Size size;
        int generation = 0;
    };

    struct Slot
    {
        std::vector<std::uint8_t> pixels;
        double seconds = 0.0;
        bool full = false;
    };

    void run() override;
    std::unique_ptr<ToolProcess> startChild(const Request& request);
    void finishChild(ToolProcess& child, int generation);
    void keepLastErrorLine(ToolProcess& child);
    int freeSlot() const;
    void fail(const juce::String& why, int generation);

    const juce::File tool;
    juce::CriticalSection lock; // the request, the slots and the failure text
    Request request;
    Slot slots[framesAhead];
    juce::String failureText;
    juce::String lastErrorLine; // reader thread
    juce::String errorTail;     // reader thread: standard error not yet read to a line end
    std::atomic<bool> failed{false};
    std::atomic<bool> ended{false};
    std::atomic<int> started{0};
    std::atomic<int> childPid{0};
};
} // namespace zorvan
