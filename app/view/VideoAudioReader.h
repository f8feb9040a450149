#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace zorvan
{
// Reads a video's soundtrack (an outside ffmpeg run of up to two minutes) off the
// message thread, one video at a time, so the screen and the controllers, whose
// actions are posted to the message thread, keep going meanwhile. The answer comes
// back on the message thread, and never after the reader is gone.
//
// Threading: `read`, `isReading` and `readingFile` on the message thread; the extractor
// runs on the reader's own thread.
class VideoAudioReader : private juce::Thread
{
public:
    // The soundtrack's file, or a missing file with the error set (VideoAudio::extract).
    using Extractor = std::function<juce::File(const juce::File& video, juce::String& error)>;
    using Done = std::function<void(const juce::File& audio, const juce::String& error)>;

    VideoAudioReader();
    // Waits for a running extraction (it ends within the extractor's own time limit).
    ~VideoAudioReader() override;

    // Starts reading; false, with nothing started, while another video is being read.
    bool read(const juce::File& video, Done done);
    bool isReading() const { return reading; }
    // The video being read; a missing file when none is.
    juce::File readingFile() const { return reading ? video : juce::File(); }

    // Tests put a fake in place before reading.
    Extractor extractor;

private:
    void run() override;

    bool reading = false;
    juce::File video;
    Done whenDone;
    // Cleared when the reader goes: an answer posted meanwhile is dropped.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};
} // namespace zorvan
