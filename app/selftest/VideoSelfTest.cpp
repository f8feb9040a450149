#include "app/selftest/CheckReport.h"
#include "app/selftest/ConnectionSelfTests.h"
#include "app/selftest/ScratchFolder.h"
#include "app/selftest/SelfTestTools.h"
#include "engine/broadcast/RtmpStreamer.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/formats/VideoAudio.h"

// A music video follows the road of any track: its soundtrack is extracted (once, then
// from the cache) and a deck plays the result. Without a clip of the user's, a
// five-second one is made, and deleted again afterwards.
namespace zorvan
{
namespace
{
constexpr int clipTimeoutMs = 60000;
constexpr juce::int64 smallestSoundtrack = 1025;

// Makes a five-second blue picture with a 440 Hz tone. Empty text on success, else the
// verdict row's text.
juce::String makeClip(const juce::File& clip)
{
    const auto tool = RtmpStreamer::toolFile();
    if (!tool.existsAsFile())
        return "no ffmpeg, and no clip given";
    clip.deleteFile();
    const auto& encoder = RtmpStreamer::videoEncoder();
    if (encoder.name.isEmpty())
        return "no H.264 encoder, and no clip given";

    juce::StringArray arguments{tool.getFullPathName(),
                                "-hide_banner",
                                "-loglevel",
                                "error",
                                "-nostdin",
                                "-y",
                                "-f",
                                "lavfi",
                                "-i",
                                "color=c=blue:s=320x180:r=25",
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=f=440",
                                "-t",
                                "5",
                                "-c:v",
                                encoder.name};
    arguments.addArray(encoder.options);
    arguments.addArray(juce::StringArray{"-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip.getFullPathName()});
    juce::String output;
    int exitCode = 0;
    selftest::runTool(arguments, clipTimeoutMs, output, exitCode);
    return {};
}
} // namespace

void runVideoTest(const juce::String& clipPath)
{
    selftest::CheckReport tally("video on a deck", "video");
    const selftest::ScratchFolder scratch;

    // A relative path counts from the working folder; a word such as "1" names no file
    // there and asks for a clip to be made.
    auto clip = juce::File::getCurrentWorkingDirectory().getChildFile(clipPath);
    const bool given = clip.existsAsFile();
    if (!given)
    {
        clip = scratch.file("zorvan-video-test.mp4");
        if (const auto failure = makeClip(clip); failure.isNotEmpty())
        {
            tally.fail(failure);
            tally.finish();
            return;
        }
    }

    const bool exists = clip.existsAsFile();
    const bool video = VideoAudio::looksLikeVideo(clip);
    juce::String error;
    juce::File soundtrack;
    bool audio = false, cached = false, loaded = false;
    double length = 0.0;
    if (exists)
    {
        soundtrack = VideoAudio::extract(clip, error);
        audio = soundtrack.existsAsFile() && soundtrack.getSize() >= smallestSoundtrack;
    }
    if (audio)
    {
        juce::String secondError;
        cached = VideoAudio::extract(clip, secondError) == soundtrack;

        DeckProcessor deck(1);
        deck.prepare(48000.0, 512);
        loaded = deck.loadTrack(soundtrack.getFullPathName().toStdString());
        length = loaded ? deck.getTrackLengthSeconds() : 0.0;
    }

    tally.check(exists, "there is a clip to work with");
    tally.check(video, "it is recognised as a video container");
    tally.check(audio, "audio comes out of it - JUCE cannot open an MP4 itself");
    tally.check(cached, "and is cached, so loading it again costs nothing");
    tally.check(loaded, "a deck loads the result like any other track");
    tally.check(length > 3.0 && length < 8.0, "and knows its length, which is what the picture follows");

    const auto soundtrackBytes = soundtrack.existsAsFile() ? soundtrack.getSize() : (juce::int64)0;
    juce::String line = "  " + clip.getFileName() + " -> " + juce::String(soundtrackBytes / 1024) + " KB of WAV, " +
                        juce::String(length, 2) + " s on the deck";
    if (error.isNotEmpty())
        line << "   (" << error << ")";
    juce::Logger::writeToLog(line);

    if (!given)
        clip.deleteFile();
    tally.finish();
}
} // namespace zorvan
