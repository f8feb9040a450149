/*
 * Probes videos with ffmpeg and streams their frames as raw BGRA pictures from a child process.
 * start() records a request under a new generation number, and the thread in run() replaces its
 * child whenever that number differs from the one it is working on. Finished frames go into a few
 * slots, from which takeFrameUpTo picks by clock time. Slots, request and end or failure state are
 * shared under one lock, and results of an outdated generation are dropped. When the slots are
 * full, reading stops and the full pipe holds ffmpeg back.
 */
#include "engine/formats/VideoFrameReader.h"

#include "engine/foundation/StopAndJoin.h"
#include "engine/foundation/ToolProcess.h"

#include <cmath>

namespace zorvan
{
namespace
{
constexpr int probeTimeoutMs = 10000;
constexpr int idleWaitMs = 50;
constexpr int pollMs = 20;

// "00:01:02.50" as seconds; 0 for anything else ("N/A").
double clockTextSeconds(const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens(text.trim(), ":", "");
    if (parts.size() != 3 || !parts[0].containsOnly("0123456789") || !parts[1].containsOnly("0123456789"))
        return 0.0;
    const double seconds = parts[2].getDoubleValue();
    // "00:01:02.50" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5; "N/A" has a single part and was turned
    // away above.
    return parts[0].getIntValue() * 3600.0 + parts[1].getIntValue() * 60.0 + (std::isfinite(seconds) ? seconds : 0.0);
}

// The "160x90" of a stream line's comma-separated fields ("..., 160x90 [SAR 1:1 ...], ...").
bool streamSize(const juce::String& line, int& width, int& height)
{
    for (const auto& field :
         juce::StringArray::fromTokens(line.fromFirstOccurrenceOf(" Video: ", false, false), ",", "()[]"))
    {
        const auto word = field.trim().upToFirstOccurrenceOf(" ", false, false);
        const auto w = word.upToFirstOccurrenceOf("x", false, false), h = word.fromFirstOccurrenceOf("x", false, false);
        // Skips fields that are not plain digits on both sides of an "x". Refusing a leading 0
        // keeps a hexadecimal tag such as 0x3163 from passing as a size, and the five-digit limit
        // keeps the numbers within an int.
        if (w.isEmpty() || h.isEmpty() || !w.containsOnly("0123456789") || !h.containsOnly("0123456789") ||
            w.startsWith("0") || w.length() > 5 || h.length() > 5)
            continue;
        width = w.getIntValue();
        height = h.getIntValue();
        return width > 0 && height > 0;
    }
    return false;
}

juce::String lastLineOf(const juce::String& text)
{
    auto lines = juce::StringArray::fromLines(text);
    lines.removeEmptyStrings();
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1].trim();
}
} // namespace

VideoFrameReader::Probe VideoFrameReader::parseProbe(const juce::String& report, const juce::File& video)
{
    Probe probe;
    const auto path = video.getFullPathName();
    for (const auto& raw : juce::StringArray::fromLines(report))
    {
        const auto line = raw.trim();
        // ffmpeg reports an unreadable input either as "path: reason" or as "Error opening
        // input...". The path and its ": " are cut off, so the user sees the short file name with
        // the reason.
        if (line.startsWith(path + ": ") || line.startsWith("Error opening input"))
        {
            probe.error =
                video.getFileName() + ": " + (line.startsWith(path) ? line.substring(path.length() + 2) : line);
            return probe;
        }
        if (line.startsWith("Duration: "))
            probe.durationSeconds = clockTextSeconds(
                line.fromFirstOccurrenceOf("Duration: ", false, false).upToFirstOccurrenceOf(",", false, false));
        // A cover picture of an audio file is no video to show.
        if (probe.width == 0 && line.startsWith("Stream #") && line.contains(" Video: ") &&
            !line.contains("(attached pic)"))
            streamSize(line, probe.width, probe.height);
    }
    // ok is set only past this point, so a caller that sees ok can rely on a positive width and
    // height. The duration may still be 0 when the report gave none.
    if (probe.width <= 0 || probe.height <= 0)
    {
        probe.error = "no video stream in " + video.getFileName();
        return probe;
    }
    probe.ok = true;
    return probe;
}

VideoFrameReader::Probe VideoFrameReader::probe(const juce::File& tool, const juce::File& video)
{
    Probe failed;
    if (!tool.existsAsFile())
    {
        failed.error = "no ffmpeg at " + tool.getFullPathName() + ", so videos cannot be shown";
        return failed;
    }
    ToolProcess child;
    // With no output file named, ffmpeg describes the input and exits with an error. The
    // description goes to its error stream, hence the merged output, and the exit code is not
    // consulted.
    if (!child.start({tool.getFullPathName(), "-hide_banner", "-nostdin", "-i", video.getFullPathName()},
                     ToolProcess::Errors::merged))
    {
        failed.error = "could not start ffmpeg";
        return failed;
    }
    juce::MemoryBlock output;
    const auto startedAt = juce::Time::getMillisecondCounter();
    while (child.isRunning())
    {
        child.readAvailable(output);
        if (juce::Time::getMillisecondCounter() - startedAt > (juce::uint32)probeTimeoutMs)
        {
            child.kill();
            failed.error =
                "ffmpeg took more than " + juce::String(probeTimeoutMs / 1000) + " s to read " + video.getFileName();
            return failed;
        }
        child.waitForOutput(pollMs);
    }
    // The child may have written its last lines after the final read in the loop.
    child.readAvailable(output);
    return parseProbe(output.toString(), video);
}

// Fits the picture within the largest size, keeping its shape and never enlarging it. Sides are
// rounded down to even numbers, at least 2: at scale 1, 161 by 91 becomes 160 by 90. A size that
// is not positive gives a default Size.
VideoFrameReader::Size VideoFrameReader::frameSizeFor(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    const double scale = juce::jmin(1.0, (double)largestWidth / width, (double)largestHeight / height);
    const auto even = [](double v) { return juce::jmax(2, (int)std::floor(v / 2.0) * 2); };
    return {even(width * scale), even(height * scale)};
}

VideoFrameReader::VideoFrameReader(juce::File toolToRun) : juce::Thread("projector video"), tool(std::move(toolToRun))
{
}

VideoFrameReader::~VideoFrameReader()
{
    // The thread uses this object's members, so it must have ended before they are destroyed.
    stop();
}

// Also serves as seek: each call replaces the previous request. Slots are only marked empty and
// keep their buffers for reuse. Clearing them in the same locked step as the new generation means
// no frame of the old run can be taken afterwards.
void VideoFrameReader::start(const juce::File& video, double positionSeconds, int width, int height)
{
    {
        const juce::ScopedLock sl(lock);
        request.video = video;
        request.position = juce::jmax(0.0, positionSeconds);
        request.size = {juce::jmax(2, width), juce::jmax(2, height)};
        ++request.generation;
        for (auto& slot : slots)
            slot.full = false;
        failureText.clear();
        failed = false;
        ended = false;
    }
    // The request is in place before the thread starts, so its first pass finds it. If the thread
    // already runs, notify() cuts its wait short.
    if (!isThreadRunning())
        startThread();
    notify();
}

void VideoFrameReader::stop()
{
    stopAndJoin(*this);
}

VideoFrameReader::Size VideoFrameReader::frameSize() const
{
    const juce::ScopedLock sl(lock);
    // This is the size last asked for, perhaps before its first frame exists. Frames waiting in
    // the slots have this size too, because start() empties them.
    return request.size;
}

juce::String VideoFrameReader::failure() const
{
    const juce::ScopedLock sl(lock);
    return failureText;
}

// Hands over the newest frame that is due and drops the older ones, so a slow caller skips frames
// instead of falling behind. With frames at 1.00, 1.04 and 1.08 and the clock at 1.05, it returns
// 1.04, frees 1.00 and keeps 1.08. False leaves pixels and frameSeconds unchanged.
bool VideoFrameReader::takeFrameUpTo(double clockSeconds, std::vector<std::uint8_t>& pixels, double& frameSeconds)
{
    bool taken = false;
    {
        const juce::ScopedLock sl(lock);
        int newest = -1;
        // The extra 0.001 s lets a frame through when rounding puts its time a hair after the
        // clock.
        for (int i = 0; i < framesAhead; ++i)
            if (slots[i].full && slots[i].seconds <= clockSeconds + 0.001 &&
                (newest < 0 || slots[i].seconds > slots[newest].seconds))
                newest = i;
        if (newest >= 0)
        {
            for (auto& slot : slots)
                if (slot.full && slot.seconds <= slots[newest].seconds)
                    slot.full = false;
            // Swapping avoids copying the picture; the caller's old buffer stays in the slot and
            // is reused by the thread.
            pixels.swap(slots[newest].pixels);
            frameSeconds = slots[newest].seconds;
            taken = true;
        }
    }
    if (taken)
        notify(); // a buffer is free again
    return taken;
}

// The caller must hold the lock.
int VideoFrameReader::freeSlot() const
{
    for (int i = 0; i < framesAhead; ++i)
        if (!slots[i].full)
            return i;
    return -1;
}

// The run that failed may have been replaced meanwhile: its failure then says nothing
// about the picture being asked for.
void VideoFrameReader::fail(const juce::String& why, int generation)
{
    const juce::ScopedLock sl(lock);
    if (request.generation != generation)
        return;
    failureText = why;
    failed = true;
}

std::unique_ptr<ToolProcess> VideoFrameReader::startChild(const Request& run)
{
    if (!tool.existsAsFile())
    {
        fail("no ffmpeg at " + tool.getFullPathName(), run.generation);
        return {};
    }
    const auto w = juce::String(run.size.width), h = juce::String(run.size.height);
    // "-ss" before "-i" seeks in the input, so the first frame out is the one at the requested
    // position. The filter fixes the rate and fits the picture into the exact size with centred
    // bars: 640x480 into 1280x720 becomes 960x720 with 160 columns on each side. Every frame
    // therefore has the same byte count, which run() relies on to cut the stream. Its rate of 25
    // has to agree with framesPerSecond, from which the frame times are computed.
    const juce::StringArray arguments{tool.getFullPathName(),
                                      "-hide_banner",
                                      "-loglevel",
                                      "error",
                                      "-nostdin",
                                      "-ss",
                                      juce::String(run.position, 3),
                                      "-i",
                                      run.video.getFullPathName(),
                                      "-an",
                                      "-sn",
                                      "-vf",
                                      "fps=25,scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w +
                                          ":" + h + ":-1:-1",
                                      "-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      "bgra",
                                      "-"};
    auto child = std::make_unique<ToolProcess>();
    // Messages of the previous child must not be reported as this run's failure.
    lastErrorLine.clear();
    errorTail.clear();
    // The pixels travel on standard output, so error text has to stay on its own stream or it
    // would shift every following frame.
    if (!child->start(arguments, ToolProcess::Errors::separate))
    {
        fail("could not start ffmpeg", run.generation);
        return {};
    }
    ++started;
    childPid = child->processId();
    return child;
}

// Also drains the error pipe, so it has to be called regularly while the child runs.
void VideoFrameReader::keepLastErrorLine(ToolProcess& child)
{
    juce::MemoryBlock fresh;
    if (child.readAvailableErrors(fresh) == 0)
        return;
    errorTail += fresh.toString();
    if (const auto line = lastLineOf(errorTail); line.isNotEmpty())
        lastErrorLine = line;
    // Only a line still being written is kept for the next read.
    errorTail = errorTail.substring(errorTail.lastIndexOfChar('\n') + 1);
}

// The output has ended: the end of the video, or a failure that closes the picture.
void VideoFrameReader::finishChild(ToolProcess& child, int generation)
{
    // The pipe can close shortly before the process exits, so it gets up to 2 s to finish before
    // it is killed; the exit code is read after that.
    child.waitForExit(2000);
    if (child.isRunning())
        child.kill();
    keepLastErrorLine(child);
    if (!child.endedBySignal() && child.exitCode() == 0)
    {
        const juce::ScopedLock sl(lock);
        // ended means no more frames will be produced; the last ones may still be waiting in the
        // slots.
        if (request.generation == generation)
            ended = true;
        return;
    }
    if (lastErrorLine.isNotEmpty())
        fail(lastErrorLine, generation);
    else if (child.endedBySignal())
        fail("ffmpeg was stopped (signal " + juce::String(child.exitCode() - 128) + ")", generation);
    else
        fail("ffmpeg ended with code " + juce::String(child.exitCode()), generation);
}

// Each pass does one step: adopt a new request, idle, wait for a free slot, read, or handle the
// end. Returning to the top after each step lets a seek or a stop take effect quickly.
void VideoFrameReader::run()
{
    std::unique_ptr<ToolProcess> child;
    bool finished = true; // no child, or its output has ended
    int generation = 0;
    Request current;
    std::vector<std::uint8_t> frame;
    size_t filled = 0;
    std::int64_t frameIndex = 0;

    while (!threadShouldExit())
    {
        {
            const juce::ScopedLock sl(lock);
            // Copied under the lock, so the rest of the pass works on a consistent request without
            // holding it.
            if (request.generation != generation)
                current = request;
        }
        if (current.generation != generation)
        {
            child.reset(); // kills and reaps the previous child
            childPid = 0;
            generation = current.generation;
            // Four bytes per BGRA pixel: 1280 by 720 needs 3686400 bytes. A partly read frame of
            // the old run is discarded by resetting filled.
            frame.assign((size_t)current.size.width * (size_t)current.size.height * 4, 0);
            filled = 0;
            frameIndex = 0;
            child = startChild(current);
            // A child that could not start leaves the thread idle until another request comes;
            // fail() has already recorded the reason.
            finished = child == nullptr;
            continue;
        }
        if (finished)
        {
            wait(idleWaitMs);
            continue;
        }

        int slot = -1;
        {
            const juce::ScopedLock sl(lock);
            // The slot stays free after the lock is released, because only this thread fills slots
            // and the others only empty them.
            slot = freeSlot();
        }
        if (slot < 0)
        {
            // ffmpeg may still write messages while its pictures are not being read; draining them
            // keeps the error pipe from filling.
            keepLastErrorLine(*child);
            wait(pollMs); // the picture takes a frame, or a new run is asked for
            continue;
        }

        // A read may return only part of a frame, so filled keeps the position until the whole
        // picture is there.
        const size_t read = child->readInto(frame.data() + filled, frame.size() - filled);
        if (read > 0)
        {
            filled += read;
            if (filled < frame.size())
                continue;
            filled = 0;
            // Times are counted from the requested position: at 25 frames per second, frame index
            // 3 of a run from 10.0 s gets 10.12 s.
            const double seconds = current.position + (double)frameIndex++ / framesPerSecond;
            {
                const juce::ScopedLock sl(lock);
                if (request.generation != generation)
                    continue; // a seek came in meanwhile: this frame belongs to the old run
                auto& target = slots[slot];
                // The slot takes the full picture and gives its old buffer back for the next one,
                // with no copy under the lock.
                target.pixels.swap(frame);
                target.seconds = seconds;
                target.full = true;
            }
            // The buffer that came back may be the picture's old one, of another size.
            frame.resize((size_t)current.size.width * (size_t)current.size.height * 4);
            continue;
        }
        // Asked only after a read brought nothing, so data still in the pipe is used first. An
        // incomplete last frame is never shown.
        if (child->hasOutputEnded())
        {
            finishChild(*child, generation);
            finished = true;
            continue;
        }
        keepLastErrorLine(*child);
        child->waitForOutput(pollMs);
    }
    // Ends a child that is still running when the thread is told to exit.
    child.reset();
    childPid = 0;
}
} // namespace zorvan
