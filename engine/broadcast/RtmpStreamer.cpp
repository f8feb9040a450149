/*
 * Runs ffmpeg as a child process that combines the local stream with a still picture or a plain
 * colour and sends the result to an RTMP address. start() takes the encoder chosen by test runs,
 * launches the child and gives it to a Watcher thread, which turns ffmpeg's output into the status
 * text. Both sides share that text under statusLock. The watcher refers to the process object, so
 * stop() kills the child, joins the watcher and only then destroys the process.
 */
#include "engine/broadcast/RtmpStreamer.h"

#include "engine/formats/FfmpegProgram.h"
#include "engine/foundation/StopAndJoin.h"

#include <vector>

namespace zorvan
{
namespace
{
constexpr int kProbeTimeoutMs = 10000;
constexpr int kWatcherIdleMs = 100;
constexpr size_t kWatcherReadBytes = 2047;
// Keys shorter than this are not searched for as plain text: replacing every "ab" in a
// line would only garble it.
constexpr int kShortestMaskedKey = 4;

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// An ffmpeg encoder with the options it is probed with; the same options go into the real stream,
// so the probe tests them too.
struct Candidate
{
    const char* name;
    juce::StringArray options;
    bool hardware;
};

// Hardware encoders first; libx264 last, so a machine without a GPU still streams.
std::vector<Candidate> candidates()
{
    return {{"h264_videotoolbox", {"-realtime", "true"}, true},
            {"h264_nvenc", {"-preset", "p4", "-tune", "ll"}, true},
            {"h264_qsv", {"-preset", "veryfast"}, true},
            {"h264_amf", {"-quality", "balanced", "-usage", "transcoding"}, true},
            {"libopenh264", {}, false},
            {"libx264", {"-preset", "veryfast", "-tune", "zerolatency"}, false}};
}

// Encodes a single small black frame and throws the result away. An encoder can be built into
// ffmpeg and still fail for want of a GPU or driver, so only a real run that exits with 0 counts.
bool encoderWorks(const Candidate& candidate)
{
    juce::StringArray arguments{RtmpStreamer::toolFile().getFullPathName(),
                                "-hide_banner",
                                "-loglevel",
                                "error",
                                "-nostdin",
                                "-f",
                                "lavfi",
                                "-i",
                                "color=c=black:s=256x144:r=5",
                                "-frames:v",
                                "1",
                                "-c:v",
                                candidate.name};
    arguments.addArray(candidate.options);
    arguments.addArray(juce::StringArray{"-f", "null", "-"});

    ToolProcess probe;
    if (!probe.start(arguments))
        return false;

    // Drained while waiting so a chatty failure never fills the pipe and stalls.
    juce::MemoryBlock output;
    const auto started = juce::Time::getMillisecondCounter();
    while (probe.isRunning())
    {
        probe.readAvailable(output);
        // Unsigned subtraction gives the right elapsed time even when the millisecond counter
        // wraps around.
        if (juce::Time::getMillisecondCounter() - started >= (juce::uint32)kProbeTimeoutMs)
        {
            probe.kill();
            return false;
        }
        juce::Thread::sleep(10);
    }
    return probe.exitCode() == 0;
}

// Returns the first candidate that passes, or an empty name when none does, which start() checks
// for. The probes run one after another, so six that all time out take about a minute.
RtmpStreamer::VideoEncoder probeVideoEncoder()
{
    RtmpStreamer::VideoEncoder none;
    if (!RtmpStreamer::toolFile().existsAsFile())
    {
        log("rtmp: no ffmpeg, so no video encoder");
        return none;
    }

    for (const auto& candidate : candidates())
    {
        if (encoderWorks(candidate))
        {
            log(juce::String("rtmp: video encoder is ") + candidate.name +
                (candidate.hardware ? " (hardware)" : " (software)"));
            return {candidate.name, candidate.options, candidate.hardware};
        }
        log(juce::String("rtmp: ") + candidate.name + " unavailable here");
    }
    log("rtmp: no working H.264 encoder - RTMP is unavailable");
    return none;
}

// The text after the last slash: "app/abc123" gives "abc123". An address without a slash, or
// ending in one, gives an empty key, which maskLine() skips as too short.
juce::String keyOf(const juce::String& rtmpAddress)
{
    const int lastSlash = rtmpAddress.lastIndexOfChar('/');
    return lastSlash > 0 ? rtmpAddress.substring(lastSlash + 1) : juce::String();
}

// A log line may wrap an address in quotes or angle brackets; stopping there keeps them out of the
// masked part.
bool endsAddress(juce::juce_wchar character)
{
    return juce::CharacterFunctions::isWhitespace(character) || character == '\'' || character == '"' ||
           character == '<' || character == '>';
}
} // namespace

// Keeps the latest progress or trouble line from ffmpeg as the status. The process, lock and
// status string are references to the streamer's own, while the address is a copy.
class RtmpStreamer::Watcher : public juce::Thread
{
public:
    Watcher(ToolProcess& process, juce::CriticalSection& statusLock, juce::String& status,
            const juce::String& rtmpAddress)
        : juce::Thread("rtmp watcher"), process(process), statusLock(statusLock), status(status),
          rtmpAddress(rtmpAddress)
    {
    }

    // Joins in this destructor because run() still uses the members below; by the time the base
    // destructor runs they are gone.
    ~Watcher() override { zorvan::stopAndJoin(*this); }

    void run() override
    {
        while (!threadShouldExit())
        {
            juce::MemoryBlock chunk;
            if (process.readAvailable(chunk, kWatcherReadBytes) == 0)
            {
                if (!process.isRunning())
                {
                    // Whatever it wrote just before it ended is still in the pipe.
                    if (process.readAvailable(chunk, kWatcherReadBytes) > 0)
                        handle(chunk);
                    break;
                }
                // Unlike a plain sleep, wait() can be ended early by a notify.
                wait(kWatcherIdleMs);
                continue;
            }
            handle(chunk);
        }

        const juce::ScopedLock sl(statusLock);
        // Replaces only a progress line, which would suggest a live stream. A trouble line stays,
        // since it may explain why ffmpeg ended.
        if (status.startsWith("frame="))
            status = "ffmpeg stopped";
    }

private:
    // Each read is handled by itself: a line split across two reads counts as two.
    void handle(const juce::MemoryBlock& chunk)
    {
        // ffmpeg redraws its progress with carriage returns; as newlines, each update becomes a
        // line of its own.
        const auto text = juce::String::fromUTF8(static_cast<const char*>(chunk.getData()), (int)chunk.getSize())
                              .replaceCharacter('\r', '\n');
        for (auto line : juce::StringArray::fromLines(text))
        {
            line = line.trim();
            if (line.isEmpty())
                continue;
            const bool progress = line.startsWith("frame=");
            if (!progress && !isTrouble(line))
                continue;

            // Masking comes first because both the status and the log receive this text.
            const auto shown = maskLine(line, rtmpAddress);
            {
                const juce::ScopedLock sl(statusLock);
                status = shown;
            }
            // Progress repeats for as long as the stream runs, so it updates the status but stays
            // out of the log.
            if (!progress)
                log("rtmp: " + shown);
        }
    }

    // A substring test that ignores case: "Connection refused" matches, and so does a harmless
    // line that happens to contain one of the words.
    static bool isTrouble(const juce::String& line)
    {
        for (const auto* word : {"error", "failed", "unable", "invalid", "refused"})
            if (line.containsIgnoreCase(word))
                return true;
        return false;
    }

    ToolProcess& process;
    juce::CriticalSection& statusLock;
    juce::String& status;
    const juce::String rtmpAddress;
};

RtmpStreamer::RtmpStreamer() = default;

RtmpStreamer::~RtmpStreamer()
{
    stop();
}

juce::File RtmpStreamer::toolFile()
{
    return ffmpegProgram();
}

bool RtmpStreamer::isAvailable()
{
    return toolFile().existsAsFile();
}

// The static is initialised once, so the first caller waits for the probes and later ones get the
// stored answer. A result of "none" is kept as well, until the application restarts.
const RtmpStreamer::VideoEncoder& RtmpStreamer::videoEncoder()
{
    static const VideoEncoder chosen = probeVideoEncoder();
    return chosen;
}

// Swaps the last path segment for a marker, so "app/abc123" becomes "app/<key>". Without a usable
// slash only "rtmp" is returned, so nothing of the address is shown.
juce::String RtmpStreamer::describeTarget(const juce::String& rtmpAddress)
{
    const int lastSlash = rtmpAddress.lastIndexOfChar('/');
    if (lastSlash < 1)
        return "rtmp";
    return rtmpAddress.substring(0, lastSlash) + "/<key>";
}

// Works in two passes. The first shortens every RTMP address found in the line, whichever stream
// it belongs to; the second replaces this stream's key where it appears apart from an address.
juce::String RtmpStreamer::maskLine(const juce::String& line, const juce::String& rtmpAddress)
{
    juce::String masked;
    int position = 0;
    for (;;)
    {
        const int plain = line.indexOfIgnoreCase(position, "rtmp://");
        const int secure = line.indexOfIgnoreCase(position, "rtmps://");
        // Takes the scheme that comes first. A missing one is -1, so a bare minimum of -1 and 12
        // would wrongly report that there is no address.
        const int start = (plain < 0) ? secure : (secure < 0 ? plain : juce::jmin(plain, secure));
        if (start < 0)
            break;

        int end = start;
        while (end < line.length() && !endsAddress(line[end]))
            ++end;
        auto address = line.substring(start, end);
        juce::String trailing;
        // Punctuation after an address belongs to the sentence. From "app/abc123:" the colon is
        // peeled off and put back behind the masked address.
        while (address.isNotEmpty() && juce::String(":,;.").containsChar(address.getLastCharacter()))
        {
            trailing = juce::String::charToString(address.getLastCharacter()) + trailing;
            address = address.dropLastCharacters(1);
        }
        masked << line.substring(position, start) << describeTarget(address) << trailing;
        position = end;
    }
    masked << line.substring(position);

    const auto key = keyOf(rtmpAddress);
    if (key.length() >= kShortestMaskedKey)
        masked = masked.replace(key, "<key>");
    return masked;
}

// The order matters: ffmpeg applies options to the next input or output named after them. Picture
// options therefore precede the first -i, and encoding options follow both inputs, just before the
// address.
juce::StringArray RtmpStreamer::argumentsFor(const Options& options, const VideoEncoder& encoder)
{
    juce::StringArray arguments{
        toolFile().getFullPathName(), "-hide_banner", "-loglevel", "warning", "-stats", "-nostdin"};

    if (options.stillImage.existsAsFile())
        arguments.addArray(
            juce::StringArray{"-loop", "1", "-framerate", "2", "-i", options.stillImage.getFullPathName()});
    else
        arguments.addArray(juce::StringArray{"-f", "lavfi", "-i", "color=c=0x1a1a1a:s=1280x720:r=2"});

    arguments.addArray(juce::StringArray{"-i", options.localStream});
    arguments.addArray(juce::StringArray{"-c:v", encoder.name});
    arguments.addArray(encoder.options);

    const auto kbps = [](int value) { return juce::String(value) + "k"; };
    // A keyframe interval of twice the frame rate means one at least every two seconds: 60 frames
    // at 30 fps. The rate buffer likewise holds two seconds of video. -shortest ends the output
    // with the local stream, because the picture never ends.
    arguments.addArray(juce::StringArray{"-pix_fmt",  "yuv420p",
                                         "-r",        juce::String(options.framesPerSecond),
                                         "-g",        juce::String(options.framesPerSecond * 2),
                                         "-b:v",      kbps(options.videoBitrateKbps),
                                         "-maxrate",  kbps(options.videoBitrateKbps),
                                         "-bufsize",  kbps(options.videoBitrateKbps * 2),
                                         "-c:a",      "aac",
                                         "-b:a",      kbps(options.audioBitrateKbps),
                                         "-ar",       "44100",
                                         "-ac",       "2",
                                         "-shortest", "-f",
                                         "flv",       options.rtmpAddress});
    return arguments;
}

// Returns a sentence for success and failure alike, so callers need isRunning() to tell them
// apart. A running stream is stopped first, even when one of the checks then fails.
juce::String RtmpStreamer::start(const Options& options)
{
    stop();

    if (!isAvailable())
        return "no ffmpeg beside the application - RTMP is unavailable in this build";
    const auto& encoder = videoEncoder();
    if (encoder.name.isEmpty())
        return "no H.264 encoder on this machine - RTMP needs a GPU encoder or openh264";
    if (options.rtmpAddress.isEmpty())
        return "no RTMP address";
    if (options.localStream.isEmpty())
        return "the local stream is not running";

    auto child = std::make_unique<ToolProcess>();
    if (!child->start(argumentsFor(options, encoder)))
        return "could not start ffmpeg";
    process = std::move(child);

    // Set before the watcher starts, so it cannot overwrite the first line the watcher reports.
    const auto shown = "streaming to " + describeTarget(options.rtmpAddress);
    {
        const juce::ScopedLock sl(statusLock);
        status = shown;
    }

    watcher = std::make_unique<Watcher>(*process, statusLock, status, options.rtmpAddress);
    watcher->startThread();

    log("rtmp: " + shown);
    return shown;
}

void RtmpStreamer::stop()
{
    bool killed = false;
    if (process != nullptr && process->isRunning())
    {
        process->kill();
        killed = true;
    }
    watcher.reset();
    process.reset();
    if (killed)
        log("rtmp: stopped");

    // Taken only after the watcher has been joined: run() needs this lock on its way out, so
    // holding it during the join would deadlock. Writing last also keeps the watcher from
    // replacing this text.
    const juce::ScopedLock sl(statusLock);
    status = "not streaming";
}

// Turns false when ffmpeg exits by itself, although the process object remains until stop().
bool RtmpStreamer::isRunning()
{
    return process != nullptr && process->isRunning();
}

// Copies under the lock because the watcher may be assigning the string at that moment.
juce::String RtmpStreamer::getStatus() const
{
    const juce::ScopedLock sl(statusLock);
    return status;
}
} // namespace zorvan
