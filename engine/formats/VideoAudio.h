#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// Turns a music video's soundtrack into a WAV file (16-bit, 44100 Hz, stereo) with the
// outside ffmpeg, so that a deck can play it, and keeps it in the "video-audio" cache
// folder of the data folder so the same video loads at once the next time.
//
// The cache entry is named by a hash of the video's exact path, size and modification
// time: a video replaced under the same name never plays the old soundtrack. The cache
// is never pruned.
//
// Threading: no state; any thread. extract runs ffmpeg synchronously (up to 120 s).
class VideoAudio
{
public:
    VideoAudio() = delete;

    // ".mp4", ".mov", ".m4v", ".avi", ".mkv" or ".webm", in any letter case.
    static bool looksLikeVideo(const juce::File& file);

    // The cache folder, created when missing.
    static juce::File directory();

    // The cache entry of a video (not created).
    static juce::File cacheFileFor(const juce::File& video);

    // The soundtrack's WAV file, or an empty File with error set to a line for the user.
    static juce::File extract(const juce::File& video, juce::String& error);

    // ffmpeg runs at most this long before it is killed and the extraction fails.
    static constexpr int timeoutMs = 120000;
};
} // namespace zorvan
