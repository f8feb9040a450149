#pragma once

#include "engine/foundation/ToolProcess.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace zorvan
{
// Pushes the broadcast to an RTMP ingest service by running ffmpeg: a still picture
// (or a plain dark frame) as video, the application's own local WAV stream as audio,
// H.264 + AAC in FLV to the RTMP address. A watcher thread turns ffmpeg's output into a
// one-line status.
//
// The stream key is part of the RTMP address. It goes to ffmpeg's argument list and
// nowhere else: every address in a status or log line is shown through describeTarget,
// and any rtmp:// or rtmps:// address (or the key itself) in ffmpeg's own lines is
// masked before the line is kept or logged.
//
// Threading: start, stop, isRunning and getStatus on one owner thread (the broadcast
// server's thread; the message thread in self-tests). The watcher thread only reads the
// process output and writes the status under the status lock. videoEncoder probes once
// on whichever thread calls first and blocks it meanwhile (up to a minute).
class RtmpStreamer
{
public:
    struct Options
    {
        juce::String localStream; // the address ffmpeg reads the audio from
        juce::String rtmpAddress; // including the stream key
        juce::File stillImage;    // may be empty or missing
        int videoBitrateKbps = 1500;
        int audioBitrateKbps = 192;
        int framesPerSecond = 15;
    };

    struct VideoEncoder
    {
        juce::String name; // empty when none works
        juce::StringArray options;
        bool hardware = false;
    };

    class Watcher;

    RtmpStreamer();
    ~RtmpStreamer();

    RtmpStreamer(const RtmpStreamer&) = delete;
    RtmpStreamer& operator=(const RtmpStreamer&) = delete;

    // Any thread.
    static juce::File toolFile();
    static bool isAvailable();
    static const VideoEncoder& videoEncoder();
    // The address with its last path part shown as "<key>"; "rtmp" for an address with
    // no "/" after its first character.
    static juce::String describeTarget(const juce::String& rtmpAddress);
    // A line of ffmpeg output with every RTMP address described as above and any
    // occurrence of the address's key replaced, so that it can be shown or logged.
    static juce::String maskLine(const juce::String& line, const juce::String& rtmpAddress);

    // Owner thread. Returns the status text to show.
    juce::String start(const Options& options);
    void stop();
    bool isRunning();

    // Any thread.
    juce::String getStatus() const;

    // The argument list start() runs (the first entry is the ffmpeg path).
    static juce::StringArray argumentsFor(const Options& options, const VideoEncoder& encoder);

private:
    std::unique_ptr<ToolProcess> process;
    std::unique_ptr<Watcher> watcher;
    juce::CriticalSection statusLock;
    juce::String status{"not streaming"};
};
} // namespace zorvan
