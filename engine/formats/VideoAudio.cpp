/*
 * Extracts a video's soundtrack through ffmpeg and keeps it as a cached WAV file. extract looks
 * for a usable cache entry first and otherwise runs ffmpeg into a work file beside it, which is
 * then moved into place. Success is judged by the run having ended in time and by the size of the
 * file, and the first line of ffmpeg's output becomes the error for the user.
 */
#include "engine/formats/VideoAudio.h"

#include "engine/formats/FfmpegProgram.h"
#include "engine/foundation/DataFolders.h"
#include "engine/foundation/ToolProcess.h"

namespace zorvan
{
namespace
{
// At 44100 Hz, 16-bit stereo, a second takes 176400 bytes, so 1024 bytes are under 6 ms of sound:
// a file this small is treated as no soundtrack.
constexpr juce::int64 kSmallestUsableBytes = 1024;

bool isUsable(const juce::File& cacheFile)
{
    return cacheFile.existsAsFile() && cacheFile.getSize() > kSmallestUsableBytes;
}

// ffmpeg writes here first and the result is moved into place only when it is whole,
// so a run cut short (a crash, a kill) never leaves a truncated soundtrack that would
// later pass as a cache hit. The extension stays ".wav" so ffmpeg still picks WAV.
juce::File workFileFor(const juce::File& cacheFile)
{
    return cacheFile.getSiblingFile(cacheFile.getFileNameWithoutExtension() + ".partial.wav");
}

// Three outcomes: started false means no process; started without finished means it was killed at
// the deadline and output holds our own message; finished means only that it ended by itself, with
// output holding its text.
struct Run
{
    bool started = false;
    bool finished = false;
    juce::String output;
};

// Drains ffmpeg's output while it runs, so it never stalls on a full pipe, and kills it
// when the deadline passes.
Run runFfmpeg(const juce::StringArray& arguments)
{
    Run run;
    ToolProcess process;
    if (!process.start(arguments))
        return run;
    run.started = true;

    juce::MemoryBlock output;
    const auto started = juce::Time::getMillisecondCounter();
    for (;;)
    {
        process.readAvailable(output);
        if (!process.isRunning())
            break;
        if (juce::Time::getMillisecondCounter() - started > (juce::uint32)VideoAudio::timeoutMs)
        {
            process.kill();
            run.output = "ffmpeg did not finish within " + juce::String(VideoAudio::timeoutMs / 1000) + " s";
            return run;
        }
        juce::Thread::sleep(10);
    }
    // Picks up what ffmpeg wrote between the last read and its exit, often the error itself.
    process.readAvailable(output);
    run.finished = true;
    run.output = output.toString();
    return run;
}
} // namespace

bool VideoAudio::looksLikeVideo(const juce::File& file)
{
    static const juce::StringArray extensions{".mp4", ".mov", ".m4v", ".avi", ".mkv", ".webm"};
    return extensions.contains(file.getFileExtension().toLowerCase());
}

juce::File VideoAudio::directory()
{
    const auto folder = dataDirectory().getChildFile("video-audio");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File VideoAudio::cacheFileFor(const juce::File& video)
{
    // An edited video changes size or time and so gets another name.
    const auto key = video.getFullPathName() + "|" + juce::String(video.getSize()) + "|" +
                     juce::String(video.getLastModificationTime().toMilliseconds());
    return directory().getChildFile(juce::String::toHexString(key.hashCode64()) + ".wav");
}

juce::File VideoAudio::extract(const juce::File& video, juce::String& error)
{
    if (!video.existsAsFile())
    {
        error = "no such file: " + video.getFileName();
        return {};
    }

    const auto cacheFile = cacheFileFor(video);
    // Checked before ffmpeg is looked for, so soundtracks already extracted load even where the
    // program is absent. error is left untouched on success.
    if (isUsable(cacheFile))
        return cacheFile;

    if (!ffmpegProgram().existsAsFile())
    {
        error = "this build has no ffmpeg, so video files cannot be loaded";
        return {};
    }

    const auto work = workFileFor(cacheFile);
    // An entry that got here is missing or too small, so it is cleared out of the way of the move
    // below.
    cacheFile.deleteFile();
    work.deleteFile();

    const auto run = runFfmpeg({ffmpegProgram().getFullPathName(), "-hide_banner", "-loglevel", "error", "-nostdin",
                                "-y", "-i", video.getFullPathName(), "-vn", "-acodec", "pcm_s16le", "-ar", "44100",
                                "-ac", "2", work.getFullPathName()});
    if (!run.started)
    {
        error = "could not start ffmpeg";
        return {};
    }

    // The order matters: the move is tried only for a finished run with a usable file. A failed
    // move falls through to the cleanup like any other failure.
    if (run.finished && isUsable(work) && work.moveFileTo(cacheFile))
    {
        juce::Logger::writeToLog("video: audio extracted from " + video.getFileName() + " to " +
                                 cacheFile.getFileName());
        return cacheFile;
    }

    work.deleteFile();
    cacheFile.deleteFile();
    // A timeout arrives here too, with its message in output. Silence from ffmpeg gives the
    // general text.
    const auto firstLine = run.output.upToFirstOccurrenceOf("\n", false, false).trim();
    error = firstLine.isNotEmpty() ? firstLine : juce::String("no audio could be read from that file");
    return {};
}
} // namespace zorvan
