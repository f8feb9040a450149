/*
 * Runs one extraction at a time on a worker thread and posts the answer to the message thread,
 * where the busy flag and the callback are handled.
 */
#include "app/view/VideoAudioReader.h"

#include "engine/formats/VideoAudio.h"

#include <juce_events/juce_events.h>

namespace zorvan
{
VideoAudioReader::VideoAudioReader() : juce::Thread("video audio"), extractor(&VideoAudio::extract) {}

VideoAudioReader::~VideoAudioReader()
{
    alive->store(false);
    stopThread(-1);
}

bool VideoAudioReader::read(const juce::File& file, Done done)
{
    if (reading)
        return false;
    // The last run posted its answer as its final act; its thread is at most returning.
    waitForThreadToExit(-1);
    reading = true;
    video = file;
    whenDone = std::move(done);
    startThread();
    return true;
}

void VideoAudioReader::run()
{
    juce::String error;
    const auto audio = extractor ? extractor(video, error) : juce::File();
    juce::MessageManager::callAsync(
        [this, flag = alive, audio, error]
        {
            if (!flag->load())
                return;
            reading = false;
            // The flag is cleared and the callback moved out before the call, so the callback can
            // itself start the next read without its new callback being wiped.
            auto done = std::move(whenDone);
            whenDone = nullptr;
            if (done)
                done(audio, error);
        });
}
} // namespace zorvan
